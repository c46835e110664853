// The desk's multi-statement changes: each statement is appended as a line
// to a script file in "temp" while the change is built (its look-ups and
// counters run meanwhile), and only the finished script runs, as one
// execution inside one transaction of the shared database. A change whose
// building fails leaves its file unrun in "temp".
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace engine {
class TDUVUZODatabase;
class TDUVUZOQuery;
} // namespace engine

namespace app {

// The current local time by rtl::CurrentClock, by a date-time pattern
// ("yyyy-mm-dd-hh-nn-ss-zzz" unless a change names its file otherwise).
std::string ScriptTimeStamp(std::string_view pattern = "yyyy-mm-dd-hh-nn-ss-zzz");

// prefix + number + "_" + ScriptTimeStamp() + ".txt", such as
// "baixa_compra_12_2024-03-05-18-30-15-250.txt".
std::string ScriptFileName(std::string_view prefix, std::string_view number);

class ScriptRunner {
public:
    // A script kept in the file `fileName` of "temp"; a file of that name
    // left there before is deleted.
    explicit ScriptRunner(std::string fileName);

    const std::string &FileName() const { return FFileName; }
    // The file's path under the current directory.
    std::string Path() const;

    // Appends one statement as a line (gravalog).
    void Add(std::string_view statement);

    // Loads the file into `query` and deletes it, then runs the script under
    // a transaction guard of `database`: prepared, executed and unprepared,
    // committed with a flush, the query's text cleared. A failing statement
    // rolls every change back and its error goes on. False, with nothing
    // run, when no statement was added.
    bool Run(engine::TDUVUZODatabase &database, engine::TDUVUZOQuery &query);
    // The same, for a change that holds only while the data it was built
    // from stands: `stillValid` runs inside the transaction before the
    // script (it may use `query`), so another workstation's change waits or
    // is seen. When it answers false the transaction is rolled back, nothing
    // is run and the result is false.
    bool Run(engine::TDUVUZODatabase &database, engine::TDUVUZOQuery &query, const std::function<bool()> &stillValid);

private:
    std::string FFileName;
};

} // namespace app
