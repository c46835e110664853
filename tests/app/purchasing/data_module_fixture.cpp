/*
 * Builds the data module's workstation from a template folder, filled once per suite with the
 * company schema and the local tables. SetUp copies it into the test's own folder and makes that
 * folder current, so that relative paths such as "dados" resolve there. A test then writes its
 * `path` row before it makes the module, and only after that can company SQL run, since it goes
 * through FDm.
 */
#include "data_module_fixture.h"

#include <filesystem>

#include "app/purchasing/company_schema.h"
#include "engine/components/database_component.h"
#include "engine/components/session_component.h"

namespace app::testing {

namespace fs = std::filesystem;

void Workstation::SetUpTestSuite() {
    // FRuntime belongs to a test object, and none exists yet in this static step, so the
    // installation brings a runtime of its own.
    engine::TComponentsRuntime runtime;
    Templates = new testsupport::TempFolder();
    fs::create_directory(Templates->File("dados"));
    InstallCompanySchema(Templates->File("dados"));
    InstallLocalTables(Templates->Path());
}

void Workstation::TearDownTestSuite() {
    delete Templates;
    Templates = nullptr;
}

void Workstation::SetUp() {
    fs::copy(Templates->Path(), FFolder.Path(), fs::copy_options::recursive);
    fs::create_directory(FFolder.File("dados/xml"));
    FCurrent.emplace(FFolder.Path());
}

void Workstation::TearDown() {
    // The module goes first, while the workstation's folder is still the current one.
    FDm.reset();
    FCurrent.reset();
}

void Workstation::LocalSql(const std::string &Sql) {
    engine::TDUVUZOSession session;
    session.SetSessionName("workstation");
    session.Open();
    engine::TDUVUZODatabase database(&session);
    database.SetDatabaseName("workstation");
    database.SetDirectory(FFolder.Path());
    engine::TDUVUZOQuery query;
    database.Execute(Sql, nullptr, &query);
    query.Close();
    database.Close();
}

void Workstation::WriteLocalPath(const std::string &Folder, const std::string &Local) {
    // Local goes in without quotes, so TRUE, FALSE or NULL reach the column as SQL and not as
    // text.
    LocalSql("INSERT INTO path (dados, local, preview) VALUES ('" + Folder + "', " + Local + ", TRUE)");
}

bool Workstation::CreateModule() {
    FDm = std::make_unique<Tdm>(FUi);
    return FDm->DataModuleCreate();
}

void Workstation::OpenLocalCompany() {
    WriteLocalPath();
    ASSERT_TRUE(CreateModule()) << (FUi.Messages.empty() ? "" : FUi.Messages[0]);
}

void Workstation::CompanyRows(std::span<const char *const> Rows) {
    OpenLocalCompany();
    for (const char *row : Rows)
        CompanySql(row);
}

void Workstation::CompanySql(const std::string &Sql) {
    FDm->qru.Close();
    FDm->qru.SetSQL(Sql);
    FDm->qru.ExecSQL();
    FDm->qru.Close();
}

} // namespace app::testing
