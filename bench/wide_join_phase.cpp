/*
 * Builds the same six tables in two databases, one for the engine and one for SQLite, and runs one
 * join text against both. The rows come from fixed arithmetic and both sides total them through
 * AddRow, so hits and checksums can be compared directly. The load functions use a short-lived
 * side to fill a folder; the make functions then open that folder again for the measured run. On
 * the engine side Join has to come before Notes, which runs the statement Join left prepared.
 */
#include "wide_join_phase.h"

#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "engine/cursors/data_cursor.h"
#include "engine/sessions/data_directory.h"
#include "engine/sessions/data_session.h"
#include "engine/sql/query_statement.h"
#include "engine_setup.h"

namespace bench {

namespace {

constexpr int Tables = 6;
// Indexed from 0 while tables are numbered from 1, so w1 has Rows[0] = 92 rows and w6 has Rows[5]
// = 111.
constexpr int Rows[Tables] = {92, 129, 104, 117, 98, 111};

// Row k of table t (from 1): its key and the columns a, b, c and x.
std::vector<int> RowOf(int Table, int Key) {
    // The moduli bound the values: a is 0 to 11, b 0 to 8, c 0 to 10 and x 0 to 12. Row 1 of table
    // 1 is {1, 8, 7, 4, 12}. The conditions in JoinSql are chosen from these ranges, so changing a
    // modulus changes how many rows the join yields.
    return {Key, (Key * 7 + Table) % 12, (Key * 5 + 2 * Table) % 9, (Key * 3 + Table) % 11, (Key * 11 + Table) % 13};
}

std::vector<std::string> CreateStatements() {
    std::vector<std::string> statements;
    for (int t = 1; t <= Tables; ++t) {
        const std::string name = "w" + std::to_string(t);
        statements.push_back("CREATE TABLE " + name +
                             " (k INTEGER, a INTEGER, b INTEGER, c INTEGER, x INTEGER, PRIMARY KEY (k))");
        for (int k = 1; k <= Rows[t - 1]; ++k) {
            // The separator goes in only once values holds something, which gives "1, 8, 7, 4, 12"
            // for the first row of w1.
            std::string values;
            for (int value : RowOf(t, k))
                values += (values.empty() ? "" : ", ") + std::to_string(value);
            statements.push_back("INSERT INTO " + name + " VALUES (" + values + ")");
        }
    }
    return statements;
}

// The links alternate between a and b, so each table joins only its neighbours. As an example of
// the narrowing, w1.x IN (1, 4, 7, 10) keeps 28 of the 92 rows of w1: keys 1 to 91 take each of
// the 13 values of x seven times, and key 92 gives 12.
const char *const JoinSql = "SELECT w1.k, w2.k, w3.k, w4.k, w5.k, w6.k FROM w1, w2, w3, w4, w5, w6"
                            " WHERE w1.a = w2.a AND w2.b = w3.b AND w3.a = w4.a AND w4.b = w5.b AND w5.a = w6.a"
                            " AND w1.x IN (1, 4, 7, 10) AND (w2.x = 2 OR w2.c IN (3, 5)) AND w3.x IN (0, 3, 6, 9, 12)"
                            " AND (w4.c = 1 OR w4.x IN (2, 8)) AND w5.x IN (1, 2, 3, 4, 5)"
                            " AND (w6.c IN (0, 7) OR w6.x = 11)";

// The runs of the join each phase makes.
constexpr int Runs = 2;

// The weights 1 to 6 make keys in swapped columns show: 1 and 2 in the first two columns add 1 + 4
// = 5, while 2 and 1 add 2 + 2 = 4. The terms are small whole numbers, which a double adds
// exactly, so the order in which a side returns its rows does not matter.
void AddRow(PhaseResult &Result, const int64_t (&Keys)[Tables]) {
    ++Result.Hits;
    for (int t = 0; t < Tables; ++t)
        Result.Checksum += static_cast<double>((t + 1) * Keys[t]);
}

using namespace engine;

class EngineJoin : public WideJoinSide {
public:
    // The private folder lies inside the database folder and is created before the session is
    // pointed at it.
    explicit EngineJoin(const std::string &Folder) {
        const std::string privateFolder = Folder + "/private";
        std::filesystem::create_directories(privateFolder);
        FSession = StartDataSession(Engine());
        FSession->SetPrivateDirectory(privateFolder);
        FDatabase = FSession->OpenDataDirectory("wide", Folder, false);
    }

    // Serves the loading statements as well as a join whose rows nobody reads, so a null result is
    // accepted here, unlike in Execute.
    void Run(const std::string &Sql) {
        TQueryStatement statement(*FDatabase);
        statement.PrepareStatement(Sql);
        TDataCursor *result = nullptr;
        statement.ExecuteStatement(result, 0, {}, false, FPlan);
    }

    PhaseResult Join(const Workload &) override {
        // Kept in a member rather than a local because Notes executes it again later. Preparing
        // happens once per call, outside the loop over the runs.
        FStatement = std::make_unique<TQueryStatement>(*FDatabase);
        FStatement->PrepareStatement(JoinSql);
        PhaseResult result;
        for (int run = 0; run < Runs; ++run) {
            TDataCursor &cursor = Execute(false);
            std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
            cursor.SetToBegin();
            // Any return other than 0 ends the run.
            while (cursor.GetNextRecord(record.data()) == 0) {
                int64_t keys[Tables] = {};
                for (int t = 0; t < Tables; ++t) {
                    int32_t key = 0;
                    bool blank = false;
                    // Engine fields count from 1, hence t + 1. The value arrives in a 32-bit
                    // variable and is widened afterwards for AddRow.
                    cursor.GetField(static_cast<uint16_t>(t + 1), record.data(), &key, blank);
                    keys[t] = key;
                }
                AddRow(result, keys);
            }
        }
        return result;
    }

    int64_t CacheBytes() override { return EngineCacheBytes(); }

    std::string Notes() override {
        // Executes with the plan flag set so that FPlan holds the plan when it is read below; the
        // cursor is ignored. FStatement is null until Join has run.
        Execute(true);
        return "  " + std::string(JoinSql) + "\n" + FPlan;
    }

private:
    TDataCursor &Execute(bool Plan) {
        TDataCursor *result = nullptr;
        FStatement->ExecuteStatement(result, 0, {}, Plan, FPlan);
        if (result == nullptr)
            throw std::runtime_error("the wide join gave no result");
        return *result;
    }

    TDataSession *FSession = nullptr;
    TDataDirectory *FDatabase = nullptr;
    std::unique_ptr<TQueryStatement> FStatement;
    std::string FPlan;
};

class SqliteJoin : public WideJoinSide {
public:
    explicit SqliteJoin(const std::string &Folder) {
        if (sqlite3_open((Folder + "/wide.db").c_str(), &FDb) != SQLITE_OK)
            throw std::runtime_error("cannot open the SQLite database");
    }
    ~SqliteJoin() override { sqlite3_close(FDb); }

    void Exec(const std::string &Sql) {
        char *error = nullptr;
        if (sqlite3_exec(FDb, Sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            // The message is copied before sqlite3_free releases the buffer it lives in.
            const std::string message = error != nullptr ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error(message + " in " + Sql);
        }
    }

    PhaseResult Join(const Workload &) override {
        sqlite3_stmt *statement = Prepare(JoinSql);
        PhaseResult result;
        for (int run = 0; run < Runs; ++run) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                int64_t keys[Tables] = {};
                for (int t = 0; t < Tables; ++t)
                    keys[t] = sqlite3_column_int64(statement, t);
                AddRow(result, keys);
            }
            // A reset puts the prepared statement back at its start, so the second run needs no
            // new prepare.
            sqlite3_reset(statement);
        }
        sqlite3_finalize(statement);
        return result;
    }

    int64_t CacheBytes() override { return 2 << 20; }

    std::string Notes() override {
        std::string notes;
        sqlite3_stmt *plan = Prepare(std::string("EXPLAIN QUERY PLAN ") + JoinSql);
        // Column 3 of EXPLAIN QUERY PLAN is the readable detail text; the columns before it are
        // numbers.
        while (sqlite3_step(plan) == SQLITE_ROW)
            notes += "    " + std::string(reinterpret_cast<const char *>(sqlite3_column_text(plan, 3))) + "\n";
        sqlite3_finalize(plan);
        return notes;
    }

private:
    // The caller owns the returned statement and must finalize it, since sqlite3_close refuses to
    // close a connection that still has one.
    sqlite3_stmt *Prepare(const std::string &Sql) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(FDb, Sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(FDb));
        return statement;
    }

    sqlite3 *FDb = nullptr;
};

} // namespace

void LoadWideJoinEngine(const std::string &Folder) {
    EngineJoin side(Folder);
    for (const std::string &statement : CreateStatements())
        side.Run(statement);
    // The first result a private folder holds makes its lock file, durably,
    // once in the folder's life: the join run here leaves the folder as a
    // database in use has it, so that the timed runs do not pay that each.
    side.Run(JoinSql);
}

void LoadWideJoinSqlite(const std::string &Folder) {
    SqliteJoin side(Folder);
    // One transaction spans all 657 statements (6 tables and 651 rows), which spares a commit for
    // each insert. If one throws, closing the connection rolls the whole load back. A folder
    // already loaded makes the first CREATE TABLE fail.
    side.Exec("BEGIN");
    for (const std::string &statement : CreateStatements())
        side.Exec(statement);
    side.Exec("COMMIT");
}

std::unique_ptr<WideJoinSide> MakeWideJoinEngine(const std::string &Folder) {
    return std::make_unique<EngineJoin>(Folder);
}

std::unique_ptr<WideJoinSide> MakeWideJoinSqlite(const std::string &Folder) {
    return std::make_unique<SqliteJoin>(Folder);
}

} // namespace bench
