// The cursor benchmark's purchasing workload as SQL: the engine's
// statements against SQLite, with the engine's cursors beside them where
// the cursor benchmark does the same work, so that the SQL layer's own cost
// shows. Look-ups by code and by bar code, range sums, a GROUP BY over the
// purchase items, joins of purchase items to products and updates of
// stock and cost by code in one durable transaction, each statement
// prepared once and run with parameters. The databases are loaded once,
// untimed, by the cursor benchmark's loaders; every run of a phase happens
// in a child process of its own on a fresh copy (see phase_harness.h). At
// the end a table shows per phase SQLite's CPU time, the SQL side's and
// their ratio (target: at most 1), the cursor side's, whether the answers
// agree and each side's memory; then each query's plan on both sides and
// the form of the engine's result. BENCH_ROWS sets the number of products.
// A wide join of six small tables of its own follows the workload's phases
// (wide_join_phase.h).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cursor_workload.h"
#include "phase_harness.h"
#include "query_side.h"
#include "wide_join_phase.h"

namespace {

using namespace bench;

struct Phase {
    const char *Name;
    PhaseResult (QuerySide::*Query)(const Workload &);
    // The cursor benchmark's phase of the same work, or nullptr.
    PhaseResult (Side::*Cursor)(const Workload &);
};

const Phase Phases[] = {
    {"lookup_code", &QuerySide::LookUpCodes, &Side::LookUpCodes},
    {"lookup_bar_code", &QuerySide::LookUpBarCodes, &Side::LookUpBarCodes},
    {"range_sums", &QuerySide::SumRanges, &Side::SumRanges},
    {"group_items", &QuerySide::GroupItems, nullptr},
    {"join_items", &QuerySide::JoinItems, nullptr},
    {"update_stock", &QuerySide::UpdateStock, &Side::UpdateStock},
};

// Every SQL phase of either side must be no slower than SQLite.
constexpr double Target = 1.0;

const std::function<std::unique_ptr<QuerySide>(const std::string &)> MakeSql = MakeStatementSide;
const std::function<std::unique_ptr<QuerySide>(const std::string &)> MakeSqlite = MakeSqliteQuerySide;
const std::function<std::unique_ptr<Side>(const std::string &)> MakeCursor = MakeEngineSide;

// The engine's database serves its SQL side and its cursor side alike.
const std::string &EngineDatabase() {
    return LoadedOnce("quorvel", [](const std::string &Folder) { MakeEngineSide(Folder)->Load(TheWorkload()); });
}

const std::string &SqliteDatabase() {
    return LoadedOnce("sqlite", [](const std::string &Folder) { MakeSqliteSide(Folder)->Load(TheWorkload()); });
}

// The wide join's phase, over tables of its own.
constexpr const char *WideJoin = "wide_join";
const std::function<std::unique_ptr<WideJoinSide>(const std::string &)> MakeWideSql = MakeWideJoinEngine;
const std::function<std::unique_ptr<WideJoinSide>(const std::string &)> MakeWideSqlite = MakeWideJoinSqlite;

void RegisterPhases() {
    for (const Phase &p : Phases) {
        const std::string name = p.Name;
        RegisterRun(name + "/sql", [&p] { return TimePhase(FreshFolder(EngineDatabase()), MakeSql, p.Query); });
        RegisterRun(name + "/sqlite", [&p] { return TimePhase(FreshFolder(SqliteDatabase()), MakeSqlite, p.Query); });
        if (p.Cursor != nullptr)
            RegisterRun(name + "/cursor",
                        [&p] { return TimePhase(FreshFolder(EngineDatabase()), MakeCursor, p.Cursor); });
    }
    RegisterRun(std::string(WideJoin) + "/sql", [] {
        return TimePhase(FreshFolder(LoadedOnce("quorvel-wide", LoadWideJoinEngine)), MakeWideSql, &WideJoinSide::Join);
    });
    RegisterRun(std::string(WideJoin) + "/sqlite", [] {
        return TimePhase(FreshFolder(LoadedOnce("sqlite-wide", LoadWideJoinSqlite)), MakeWideSqlite,
                         &WideJoinSide::Join);
    });
}

void PrintTable(const std::string &LoadBefore) {
    std::printf("\nEngine SQL statements against SQLite, fastest run of each, ratio = sql / sqlite of the CPU times\n"
                "(user and system time of the phase's process; wall times in brackets); the engine's cursors\n"
                "doing the same work beside them, where the cursor benchmark has the phase; peak RSS above the\n"
                "process's start, with in brackets its part that no file backs (the rest is mapped file pages,\n"
                "the tables' among them, which the kernel's page cache holds for either side)\n");
    std::printf("load average before: %s, after: %s\n", LoadBefore.c_str(), LoadAverage().c_str());
    std::printf("%-16s %21s %21s %13s %-12s %21s %-9s %-10s %-21s\n", "phase", "sqlite CPU (wall)", "sql CPU (wall)",
                "ratio (wall)", "target", "cursor CPU (wall)", "checksums", "hits", "sql / sqlite peak RSS (unbacked)");
    std::vector<const char *> names;
    for (const Phase &p : Phases)
        names.push_back(p.Name);
    names.push_back(WideJoin);
    for (const char *name : names) {
        const ChildReport *sql = FastestRun(std::string(name) + "/sql");
        const ChildReport *sqlite = FastestRun(std::string(name) + "/sqlite");
        const ChildReport *cursor = FastestRun(std::string(name) + "/cursor");
        if (sql == nullptr || sqlite == nullptr)
            continue;
        const double ratio = sql->CpuSeconds / sqlite->CpuSeconds;
        const double wallRatio = sql->Seconds / sqlite->Seconds;
        char target[32];
        std::snprintf(target, sizeof target, "<= %.1f %s", Target, ratio <= Target ? "met" : "MISSED");
        const bool agree = Agree(*sql, *sqlite) && (cursor == nullptr || Agree(*cursor, *sqlite));
        std::printf("%-16s %21s %21s %5.2f (%5.2f) %-12s %21s %-9s %-10lld %-21s\n", name, Millis(*sqlite).c_str(),
                    Millis(*sql).c_str(), ratio, wallRatio, target, cursor != nullptr ? Millis(*cursor).c_str() : "-",
                    agree ? "agree" : "DIFFER", static_cast<long long>(sqlite->Hits), Peaks(*sql, *sqlite).c_str());
    }
    for (const char *name : names) {
        const ChildReport *sql = FastestRun(std::string(name) + "/sql");
        const ChildReport *sqlite = FastestRun(std::string(name) + "/sqlite");
        if (sql == nullptr || sqlite == nullptr)
            continue;
        std::printf("\n%s, the engine's plan:\n%s", name, sql->Notes);
        std::printf("%s, SQLite's EXPLAIN QUERY PLAN:\n%s", name, sqlite->Notes);
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
    return WorkloadMain(argc, argv, "sql-bench", RegisterPhases, PrintTable);
}
