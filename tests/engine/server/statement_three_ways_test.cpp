// SQL statements that change tables and their layout, run the same on a
// local session, a remote one and a remote one enciphered and compressed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "engine/cursors/data_cursor.h"
#include "engine/remote/procedure_params.h"
#include "engine/remote/remote_session.h"
#include "engine/sql/query_statement.h"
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

} // namespace
} // namespace engine::testing
