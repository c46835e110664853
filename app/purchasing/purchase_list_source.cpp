#include "app/purchasing/purchase_list_source.h"

#include <stdexcept>

#include "app/purchasing/company_schema.h"
#include "app/purchasing/workstation_setup.h"
#include "engine/components/database_component.h"
#include "engine/components/session_component.h"
#include "engine/components/table_component.h"
#include "platform/db/data_links.h"
#include "platform/db/fields.h"

namespace app {

namespace {

std::unique_ptr<engine::TDUVUZOSession> OpenSession(const std::string &Name) {
    auto session = std::make_unique<engine::TDUVUZOSession>();
    session->SetSessionName(Name);
    session->Open();
    session->AddPassword(std::string(FirstTablePassword));
    session->AddPassword(std::string(SecondTablePassword));
    return session;
}

std::unique_ptr<engine::TDUVUZOTable> Table(const std::string &Session, const std::string &Database,
                                            const std::string &Name) {
    auto table = std::make_unique<engine::TDUVUZOTable>();
    table->SetSessionName(Session);
    table->SetDatabaseName(Database);
    table->SetTableName(Name);
    return table;
}

} // namespace

TPurchaseListSource::TPurchaseListSource(const std::string &LocalFolder) {
    FLocalSession = OpenSession("local");
    FLocal = std::make_unique<engine::TDUVUZODatabase>(FLocalSession.get());
    FLocal->SetDatabaseName("dblocal");
    FLocal->SetDirectory(LocalFolder);
    FPath = Table("local", "dblocal", "path");
    FPath->Open();
    db::TField *local = FPath->FieldByName("local");
    if (local->IsNull() || !local->AsBoolean())
        throw std::runtime_error("The table path names a database server; this version opens a local data folder only");

    FSession = OpenSession("sessao");
    FData = std::make_unique<engine::TDUVUZODatabase>(FSession.get());
    FData->SetDatabaseName("banco");
    FData->SetDirectory(DataFolderPath(LocalFolder, FPath->FieldByName("dados")->AsString()));
    FPurchases = Table("sessao", "banco", "compra");
    FPurchases->Open();
    FSource = std::make_unique<db::TDataSource>();
    FSource->AutoEdit = false;
    FSource->SetDataSet(FPurchases.get());
}

TPurchaseListSource::~TPurchaseListSource() {
    FSource.reset();
    FPurchases.reset();
    FPath.reset();
    FData.reset();
    FLocal.reset();
}

} // namespace app
