#include "app/purchasing/company_schema.h"

#include "engine/components/database_component.h"
#include "engine/components/query_component.h"
#include "engine/components/session_component.h"

namespace app {

namespace {

// Runs Script on a session of its own, so that the database name chosen here
// never meets one of the caller's.
void RunScript(const std::string &Folder, std::string_view Script) {
    engine::TDUVUZOSession session;
    session.SetAutoSessionName(true);
    session.Open();
    engine::TDUVUZODatabase database(&session);
    database.SetDatabaseName("schema");
    database.SetDirectory(Folder);
    engine::TDUVUZOQuery query;
    query.SetParamCheck(false);
    database.Execute(std::string(Script), nullptr, &query);
    query.Close();
    database.Close();
}

} // namespace

void InstallCompanySchema(const std::string &Folder) {
    RunScript(Folder, CompanySchemaScript());
}

void InstallLocalTables(const std::string &Folder) {
    RunScript(Folder, LocalTablesScript());
}

} // namespace app
