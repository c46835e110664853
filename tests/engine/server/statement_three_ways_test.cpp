// SQL statements that read, change and lay out tables, run the same on a
// local session, a remote one and a remote one enciphered and compressed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "engine/cursors/data_cursor.h"
#include "engine/remote/procedure_params.h"
#include "engine/remote/remote_session.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/tables/field_definition.h"
#include "engine/storage/values/data_types.h"
#include "three_way_fixture.h"

namespace engine::testing {
namespace {

const std::vector<std::string> Seed = {
    "CREATE TABLE t (k INTEGER, n VARCHAR(20), PRIMARY KEY (k))",
    "INSERT INTO t VALUES (1, 'one')",
    "INSERT INTO t VALUES (2, 'two')",
};

// Prepares and runs Text on a statement of its own; what the statement says
// of itself afterwards.
std::string Described(TDataDirectory &Database, const std::string &Text) {
    TQueryStatement statement(Database);
    statement.PrepareStatement(Text);
    TDataCursor *result = nullptr;
    std::string plan;
    statement.ExecuteStatement(result, 0, TProcedureParams{}, false, plan);
    std::ostringstream out;
    out << int(statement.StatementType()) << " " << statement.TableName() << " " << statement.RowsAffected() << "\n";
    return out.str();
}

TEST(StatementThreeWays, ChangesAndLayoutStatementsLeaveTheSameFiles) {
    ExpectSameEveryWay(Seed, [](TWayRun &Way) {
        TDataDirectory &database = Way.Database();
        std::string out;
        for (const char *text : {
                 "INSERT INTO t VALUES (3, 'three')",
                 "UPDATE t SET n = 'TWO' WHERE k >= 2",
                 "DELETE FROM t WHERE k = 1",
                 "CREATE TABLE v (a INTEGER, b MEMO, PRIMARY KEY (a))",
                 "INSERT INTO v VALUES (10, 'memo text')",
                 "ALTER TABLE t ADD COLUMN extra INTEGER",
                 "CREATE INDEX byname ON t (n)",
                 "OPTIMIZE TABLE t",
             })
            out += Described(database, text);
        return out;
    });
}

TEST(StatementThreeWays, AStartedTransactionRolledBackLeavesTheHashes) {
    ExpectSameEveryWay(Seed, [](TWayRun &Way) {
        TDataDirectory &database = Way.Database();
        std::string before = Way.FolderHashes();
        std::string out = Described(database, "START TRANSACTION WITH t");
        out += "in " + std::to_string(database.InTransaction()) + "\n";
        out += Described(database, "UPDATE t SET n = 'gone'");
        out += Described(database, "ROLLBACK");
        out += "in " + std::to_string(database.InTransaction()) + "\n";
        EXPECT_EQ(Way.FolderHashes(), before);
        return out;
    });
}

TEST(StatementThreeWays, OptimizeRepairAndAlterReportTheirProgressAndLog) {
    ExpectSameEveryWay(Seed, [](TWayRun &Way) {
        TDataDirectory &database = Way.Database();
        std::ostringstream out;
        for (const char *text : {"OPTIMIZE TABLE t", "REPAIR TABLE t", "VERIFY TABLE t",
                                 "ALTER TABLE t ADD COLUMN extra INTEGER", "UPDATE t SET n = 'all'"}) {
            TQueryStatement statement(database);
            statement.SetProgressCallback(
                0, [&](TCallbackClientData, uint16_t Percent) { out << "progress " << Percent << "\n"; });
            statement.SetSteppedProgressCallback(0, [&](TCallbackClientData, std::string &Step, uint16_t Percent) {
                out << Step << " " << Percent << "\n";
            });
            statement.SetLogCallback(0, [&](TCallbackClientData, std::string &Line) { out << "log " << Line << "\n"; });
            statement.SetAbortProgressCallback(
                0, [&](TCallbackClientData, uint16_t Percent, bool &) { out << "abortable " << Percent << "\n"; });
            statement.PrepareStatement(text);
            TDataCursor *result = nullptr;
            std::string plan;
            statement.ExecuteStatement(result, 0, TProcedureParams{}, false, plan);
            out << text << ": " << statement.RowsAffected() << "\n";
        }
        std::string text = out.str();
        EXPECT_NE(text.find("progress 100"), std::string::npos);
        EXPECT_NE(text.find("log "), std::string::npos);
        return text;
    });
}

// A procedure runs on the server only: the remote ways call it with a BLOB
// parameter and get back what it made of it, after its progress.
TEST(StatementThreeWays, AProcedureWithABlobRunsOnTheServer) {
    for (TWay way : {TWay::Remote, TWay::RemoteEncryptedCompressed}) {
        SCOPED_TRACE(WayName(way));
        TWayRun run(way, Seed);
        TConfiguration &configuration = run.Server().Server->Configuration();
        configuration.AddProcedure("reverse", "");
        configuration.AddProcedureUser("reverse", "ana", 1u << prExecute);
        run.Server().Engine.SetServerProcedureCallback(0, [](TCallbackClientData, TDataSession *Session,
                                                             const std::string &, const TProcedureParams &Params,
                                                             TProcedureParams &Results) {
            std::string status = "reversing";
            bool abort = false;
            Session->DoProcedureProgress(status, 40, abort);
            Results = Params;
            std::reverse(Results.Blobs[0].begin(), Results.Blobs[0].end());
        });
        std::string progress;
        run.Session().RemoteSession().SetProcedureProgressCallback(
            0, [&](TCallbackClientData, std::string &Status, uint16_t Percent, bool &) {
                progress += Status + " " + std::to_string(Percent);
            });
        TFieldDefinition definition{};
        definition.FieldNum = 1;
        definition.FieldName = "data";
        definition.DataType = dtBlob;
        definition.DataSize = BlobParamAreaSize - 1;
        TProcedureParams params;
        params.Definitions = {definition};
        params.Values.assign(BlobParamAreaSize, 0);
        params.Values[0] = 1;
        std::vector<uint8_t> blob(70000);
        for (size_t i = 0; i < blob.size(); ++i)
            blob[i] = static_cast<uint8_t>(i * 7);
        const auto length = static_cast<int32_t>(blob.size());
        std::memcpy(params.Values.data() + BlobParamLengthOffset, &length, sizeof length);
        params.Blobs = {blob};
        TProcedureParams results;
        run.Session().RemoteSession().CallRemoteProcedure("reverse", params, results);
        std::reverse(blob.begin(), blob.end());
        ASSERT_EQ(results.Blobs.size(), 1u);
        EXPECT_EQ(results.Blobs[0], blob);
        EXPECT_EQ(progress, "reversing 40");
        EXPECT_THROW(run.Session().RemoteSession().CallRemoteProcedure("other", params, results), EDUVUZOEngineError);
    }
}

// One integer parameter, as a caller packs it.
TProcedureParams IntegerParam(int32_t Value) {
    TFieldDefinition definition{};
    definition.DataType = dtInteger;
    definition.DataSize = sizeof Value;
    TProcedureParams params;
    params.Definitions = {definition};
    params.Values.assign(1 + sizeof Value, 1);
    std::memcpy(params.Values.data() + 1, &Value, sizeof Value);
    return params;
}

// The visible columns' names, then each row of a result from its first.
std::string Rows(TDataCursor &Result) {
    std::ostringstream out;
    for (uint16_t i = 1; i <= Result.FieldCount(); ++i)
        if (!Result.GetFieldDefinitionByPos(i)->Hidden)
            out << Result.GetFieldDefinitionByPos(i)->FieldName << " ";
    out << "|";
    std::vector<uint8_t> record(size_t(Result.RecordSize()));
    Result.SetToBegin();
    while (Result.GetNextRecord(record.data()) == 0) {
        for (uint16_t i = 1; i <= Result.FieldCount(); ++i) {
            const TFieldDefinition &field = *Result.GetFieldDefinitionByPos(i);
            if (field.Hidden)
                continue;
            std::vector<uint8_t> value(size_t(field.DataSize) + 8, 0);
            bool blank = false;
            Result.GetField(field.FieldNum, record.data(), value.data(), blank);
            if (blank) {
                out << " NULL";
            } else if (field.DataType == dtString) {
                out << " " << reinterpret_cast<const char *>(value.data());
            } else if (field.DataType == dtFloat) {
                double number = 0;
                std::memcpy(&number, value.data(), sizeof number);
                out << " " << number;
            } else {
                int32_t number = 0;
                std::memcpy(&number, value.data(), sizeof number);
                out << " " << number;
            }
        }
        out << ";";
    }
    return out.str();
}

// A SELECT prepared once, live or not, and run with each parameter value in
// turn: its kind and result flags, then per run the rows affected and the
// rows. A live result is the table itself: the first row of its last run is
// renamed through it.
TEST(StatementThreeWays, SelectsLiveAndCannedWithParametersGiveTheSameRows) {
    struct Case {
        const char *Text;
        bool WantLive;
    };
    const Case cases[] = {
        {"SELECT * FROM t WHERE k >= ?", true},
        {"SELECT n, k * 10 AS ten FROM t WHERE k <= ?", true},
        {"SELECT k, n FROM t WHERE k <> ? ORDER BY n", false},
        {"SELECT COUNT(*) AS c, MAX(k) AS top FROM t WHERE k > ?", false},
    };
    ExpectSameEveryWay(Seed, [&](TWayRun &Way) {
        TDataDirectory &database = Way.Database();
        Way.ExecuteSQL("INSERT INTO t VALUES (3, 'three')");
        std::ostringstream out;
        for (const Case &c : cases)
            try {
                TQueryStatement statement(database);
                statement.SetWantLiveResult(c.WantLive);
                statement.PrepareStatement(c.Text);
                out << c.Text << ": kind " << int(statement.StatementType()) << " live " << statement.IsLiveResult()
                    << " all " << statement.SelectAllColumns() << " params " << statement.ParametersCount() << "\n";
                TDataCursor *result = nullptr;
                for (int32_t value : {1, 2}) {
                    std::string plan;
                    statement.ExecuteStatement(result, 1, IntegerParam(value), false, plan);
                    if (result == nullptr)
                        return std::string("no result");
                    out << "  " << value << ": " << statement.RowsAffected() << " " << Rows(*result) << "\n";
                }
                if (statement.IsLiveResult() && statement.SelectAllColumns()) {
                    std::vector<uint8_t> record(size_t(result->RecordSize()));
                    result->SetToBegin();
                    if (result->GetNextRecord(record.data()) == 0 &&
                        result->GetCurrentRecord(record.data(), true) == 0) {
                        result->PutField(2, record.data(), "renamed");
                        result->ModifyRecord(record.data(), true, false, false);
                    }
                    out << "  after the change: " << Rows(*result) << "\n";
                }
            } catch (const EDUVUZOEngineError &e) {
                out << "raised " << e.what() << "\n";
            }
        return out.str();
    });
}

// The seed with five rows, keys 1 to 5.
const std::vector<std::string> FiveRows = {
    Seed[0],
    Seed[1],
    Seed[2],
    "INSERT INTO t VALUES (3, 'three')",
    "INSERT INTO t VALUES (4, 'four')",
    "INSERT INTO t VALUES (5, 'five')",
};

// The key of the result's next row, or "none".
std::string NextKey(TDataCursor &Result) {
    std::vector<uint8_t> record(size_t(Result.RecordSize()));
    if (Result.GetNextRecord(record.data()) != 0)
        return "none";
    int32_t key = 0;
    bool blank = false;
    Result.GetField(1, record.data(), &key, blank);
    return std::to_string(key);
}

// A canned result run again is read from the start of its new rows: right
// after the run, after a read of its first row only while the client read
// ahead several, and after a look at its first row followed by a new start.
TEST(StatementThreeWays, ACannedResultRunAgainIsReadFromItsNewStart) {
    ExpectSameEveryWay(FiveRows, [&](TWayRun &Way) {
        TQueryStatement statement(Way.Database());
        statement.PrepareStatement("SELECT k, n FROM t WHERE k >= ? ORDER BY k");
        std::ostringstream out;
        TDataCursor *result = nullptr;
        std::string plan;
        for (int32_t from : {1, 3, 2, 6, 4}) {
            statement.ExecuteStatement(result, 1, IntegerParam(from), false, plan);
            if (result == nullptr)
                return std::string("no result");
            result->SetRecordsToRead(3);
            out << from << ": first " << NextKey(*result) << ", all " << Rows(*result) << ", first again ";
            result->SetToBegin();
            out << NextKey(*result) << "\n";
        }
        return out.str();
    });
}

// A canned result's first read goes with its execution on a remote session:
// run with each parameter in turn and read from its start as a look-up reads
// it, it gives a local session's rows for none, one and more rows than one
// read brings, after an execution that failed, with progress asked for (the
// read then waits for the execution's reply), after a run read part-way,
// and after another session's insert. On a remote session the first row
// of a run that another left at its start costs no request of its own.
TEST(StatementThreeWays, ACannedResultsFirstReadGoesWithItsExecution) {
    ExpectSameEveryWay(FiveRows, [&](TWayRun &Way) {
        TQueryStatement statement(Way.Database());
        statement.PrepareStatement("SELECT k, n FROM t WHERE k >= ? ORDER BY k");
        const bool remote = Way.Way() != TWay::Local;
        int requests = 0;
        if (remote) {
            Way.Session().RemoteSession().SetTracing(true);
            Way.Session().RemoteSession().SetTraceCallback(0, [&](TCallbackClientData, const TDataTraceRecord &Record) {
                if (Record.EventType == TTraceEventType::teRequest)
                    ++requests;
            });
        }
        std::ostringstream out;
        TDataCursor *result = nullptr;
        std::string plan;
        auto run = [&](const TProcedureParams &Params) {
            try {
                statement.ExecuteStatement(result, 1, Params, false, plan);
            } catch (const EDUVUZOEngineError &e) {
                out << "raised " << e.ErrorCode() << "\n";
                return false;
            }
            return result != nullptr;
        };
        // The first row as a look-up reads it, and what that cost.
        auto first = [&](int &Cost) {
            const int before = requests;
            result->SetToBegin();
            std::string key = NextKey(*result);
            Cost = requests - before;
            return key;
        };
        auto lookUp = [&](const TProcedureParams &Params) {
            if (!run(Params))
                return;
            int cost = 0;
            out << "first " << first(cost) << ", all " << Rows(*result) << "\n";
            if (remote) {
                EXPECT_EQ(cost, 0) << out.str();
            }
        };
        if (!run(IntegerParam(1)))
            return std::string("no result");
        // Two records a read: five rows take three reads.
        result->SetRecordsToRead(2);
        out << "all " << Rows(*result) << "\n";
        for (int32_t from : {2, 5, 9, 1})
            lookUp(IntegerParam(from));
        // A value that does not fit its parameter: the execution fails and
        // the connection goes on.
        TProcedureParams bad = IntegerParam(1);
        bad.Definitions[0].DataType = dtString;
        bad.Definitions[0].DataSize = 400;
        bad.Values.assign(401, 'x');
        bad.Values[0] = 1;
        run(bad);
        if (!run(IntegerParam(3)))
            return out.str() + "no result";
        out << "after the failure: " << Rows(*result) << "\n";
        lookUp(IntegerParam(4));
        // Progress asked for: the read waits for the execution's reply.
        int progress = 0;
        statement.SetAbortProgressCallback(0, [&](TCallbackClientData, uint16_t, bool &) { ++progress; });
        if (run(IntegerParam(2))) {
            int cost = 0;
            out << "with progress: first " << first(cost) << ", all " << Rows(*result) << "\n";
            if (remote) {
                EXPECT_EQ(cost, 1);
            }
        }
        statement.SetAbortProgressCallback(0, nullptr);
        // A run read part-way, then run again.
        if (run(IntegerParam(1))) {
            int cost = 0;
            out << "part-way: " << first(cost) << " " << NextKey(*result) << "\n";
        }
        lookUp(IntegerParam(3));
        // Another session's insert between two runs.
        RunStatement(Way.OtherDatabase(), "INSERT INTO t VALUES (0, 'zero')");
        lookUp(IntegerParam(0));
        return out.str();
    });
}

} // namespace
} // namespace engine::testing
