// A database in a fresh folder, made the current directory for the test's
// time (queries keep their scratch files there), with a query on it: for
// tests that make their own small tables with SQL. Needs a live components
// run-time.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "engine/components/database_component.h"
#include "engine/components/query_component.h"
#include "temp_folder.h"

namespace app::testing {

class FolderDatabase {
public:
    explicit FolderDatabase(const std::string &Sql);
    ~FolderDatabase();
    // Runs statements separated by ";" on the database.
    void Run(const std::string &Sql);
    const std::string &Path() const { return FData.Path(); }

    std::unique_ptr<engine::TDUVUZODatabase> Database;
    engine::TDUVUZOQuery Query;

private:
    std::filesystem::path FBefore;
    testsupport::TempFolder FData;
};

} // namespace app::testing
