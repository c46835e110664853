// A folder database on a session of its own, with both table passwords
// registered: what the schema installer and the setup program use to reach a
// folder without meeting a database or session name of their caller's.
// Needs a live components run-time.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class TDUVUZODatabase;
class TDUVUZOSession;
class TDUVUZOTable;
} // namespace engine

namespace app {

class TSchemaFolder {
public:
    explicit TSchemaFolder(const std::string &Folder);
    ~TSchemaFolder();
    TSchemaFolder(const TSchemaFolder &) = delete;
    TSchemaFolder &operator=(const TSchemaFolder &) = delete;

    // Runs a script of statements separated by ";".
    void Execute(std::string_view Script);
    // A closed table component on the folder.
    std::unique_ptr<engine::TDUVUZOTable> Table(const std::string &Name);
    // The tables of Names that the folder lacks.
    std::vector<std::string> Missing(const std::vector<std::string> &Names);

private:
    std::unique_ptr<engine::TDUVUZOSession> FSession;
    std::unique_ptr<engine::TDUVUZODatabase> FDatabase;
};

} // namespace app
