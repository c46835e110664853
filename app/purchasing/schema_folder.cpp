/*
 * Gives access to the tables of one folder through a private session and database. The constructor
 * opens the session and registers the passwords, then ties the database to it. Table() hands out
 * components that find both by name, so they are to be used while this object lives.
 */
#include "app/purchasing/schema_folder.h"

#include "app/purchasing/company_schema.h"
#include "engine/components/database_component.h"
#include "engine/components/query_component.h"
#include "engine/components/session_component.h"
#include "engine/components/table_component.h"

namespace app {

TSchemaFolder::TSchemaFolder(const std::string &Folder) : FSession(std::make_unique<engine::TDUVUZOSession>()) {
    FSession->SetAutoSessionName(true);
    FSession->Open();
    FSession->AddPassword(std::string(FirstTablePassword));
    FSession->AddPassword(std::string(SecondTablePassword));
    FDatabase = std::make_unique<engine::TDUVUZODatabase>(FSession.get());
    FDatabase->SetDatabaseName("folder");
    FDatabase->SetDirectory(Folder);
}

TSchemaFolder::~TSchemaFolder() {
    FDatabase->Close();
    // The database was built on a raw pointer to the session, so it is destroyed before the
    // session closes.
    FDatabase.reset();
    FSession->Close();
}

void TSchemaFolder::Execute(std::string_view Script) {
    engine::TDUVUZOQuery query;
    query.SetParamCheck(false);
    FDatabase->Execute(std::string(Script), nullptr, &query);
    query.Close();
}

std::unique_ptr<engine::TDUVUZOTable> TSchemaFolder::Table(const std::string &Name) {
    auto table = std::make_unique<engine::TDUVUZOTable>();
    table->SetSessionName(FSession->SessionName());
    table->SetDatabaseName(FDatabase->DatabaseName());
    table->SetTableName(Name);
    return table;
}

// Asks a fresh, unopened component for each name; the result keeps the order of Names, and a name
// given twice is reported twice.
std::vector<std::string> TSchemaFolder::Missing(const std::vector<std::string> &Names) {
    std::vector<std::string> missing;
    for (const std::string &name : Names)
        if (!Table(name)->Exists())
            missing.push_back(name);
    return missing;
}

} // namespace app
