/*
 * Opens a database named "dados" in a temporary folder that is also the current directory, and
 * undoes both on destruction.
 */
#include "folder_database.h"

namespace app::testing {

FolderDatabase::FolderDatabase(const std::string &Sql) : FBefore(std::filesystem::current_path()) {
    std::filesystem::current_path(FData.Path());
    Database = std::make_unique<engine::TDUVUZODatabase>(nullptr);
    Database->SetDatabaseName("dados");
    Database->SetDirectory(FData.Path());
    Database->Open();
    Query.SetDatabaseName("dados");
    Run(Sql);
}

FolderDatabase::~FolderDatabase() {
    // The query lets go of the database before the database component is destroyed.
    Query.Close();
    Query.UnPrepare();
    Database.reset();
    std::filesystem::current_path(FBefore);
}

void FolderDatabase::Run(const std::string &Sql) {
    engine::TDUVUZOQuery query;
    query.SetDatabaseName("dados");
    query.SetSQL(Sql);
    query.ExecSQL();
}

} // namespace app::testing
