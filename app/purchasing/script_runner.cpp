/*
 * Collects statements in a file and later runs them as one script. The constructor clears the
 * ground, Add appends, and Run takes the file away before it opens the transaction. A script is
 * therefore consumed by its Run, whether it commits, fails or is found out of date.
 */
#include "app/purchasing/script_runner.h"

#include <filesystem>

#include "app/purchasing/text_files.h"
#include "engine/components/database_component.h"
#include "engine/components/query_component.h"
#include "engine/components/transaction_guard.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_exit.h"

namespace app {

std::string ScriptTimeStamp(std::string_view pattern) {
    return rtl::FormatDateTime(pattern, rtl::CurrentClock().NowLocal(), rtl::TFormatSettings::Invariant());
}

std::string ScriptFileName(std::string_view prefix, std::string_view number) {
    return std::string(prefix) + std::string(number) + "_" + ScriptTimeStamp() + ".txt";
}

ScriptRunner::ScriptRunner(std::string fileName) : FFileName(std::move(fileName)) {
    std::error_code error;
    // The error code overload does not throw, and a file that is not there is the normal case.
    std::filesystem::remove(Path(), error);
}

std::string ScriptRunner::Path() const {
    return PastaTemp() + FFileName;
}

void ScriptRunner::Add(std::string_view statement) {
    gravalog(statement, FFileName);
}

bool ScriptRunner::Run(engine::TDUVUZODatabase &database, engine::TDUVUZOQuery &query) {
    return Run(database, query, [] { return true; });
}

bool ScriptRunner::Run(engine::TDUVUZODatabase &database, engine::TDUVUZOQuery &query,
                       const std::function<bool()> &stillValid) {
    const std::string path = Path();
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return false;
    const std::string script = lertexto(path);
    // Deleted before anything runs, so the same statements cannot be executed a second time from a
    // leftover file. If the deletion fails, the change stops here with the database untouched.
    if (!std::filesystem::remove(path, error))
        throw rtl::EWriteError("Cannot delete file \"" + path + "\". " + error.message());
    engine::TTransactionGuard guard(database);
    if (!stillValid())
        return false;
    // stillValid may have left its own result open in this query.
    query.Close();
    query.SetSQL(script);
    {
        // The inner block ends before Commit, so the query is closed and unprepared first, also
        // when execution throws.
        rtl::TAtExit unprepare([&] {
            query.Close();
            query.UnPrepare();
        });
        query.Prepare();
        query.ExecSQL();
    }
    guard.Commit(true);
    query.SetSQL("");
    return true;
}

} // namespace app
