// A joined SELECT keeps each table's WHERE filter that no index serves (and
// its bitmap) between executions of the prepared statement. Whatever
// happens between executions (a change by this session, by another, by
// another process, an execution stopped halfway, one that writes its plan),
// each execution must give the rows, in the order, that the same statement
// prepared afresh gives.
#include <gtest/gtest.h>

#include "engine/sessions/data_session.h"
#include "statement_fixture.h"

namespace engine::testing {
namespace {

// Each table's condition is on columns without an index; the joins repeat
// values, so that a driver row meets several rows and the rows of equal
// keys show the order they were made in.
constexpr const char *JoinSql = "SELECT a.k, b.k, c.k FROM a, b, c WHERE a.x = b.x AND b.y = c.y"
                                " AND a.y IN (1, 3) AND (b.y = 2 OR b.x IN (0, 1)) AND c.x <> 2";

class KeptTableFilters : public StatementTest {
protected:
    void SetUp() override {
        StatementTest::SetUp();
        for (const char *name : {"a", "b", "c"}) {
            JoinTable table{name, {{"x", dtInteger}, {"y", dtInteger}}, {}};
            const int seed = name[0] - 'a' + 1;
            for (int i = 1; i <= 14; ++i)
                table.Rows.push_back({JoinValue{(i * seed) % 3}, JoinValue{(i + seed) % 4}});
            MakeTable(table);
        }
    }

    void TearDown() override {
        FPlain.reset();
        StatementTest::TearDown();
    }

    // Sql prepared twice: the statement under test (FRun) and its twin,
    // which keeps no filter. Both run the same executions, so that the
    // order of rows of equal keys (the order they were made in, which the
    // join order chosen at each execution sets) is comparable.
    void PrepareTwins(const std::string &Sql) {
        PrepareText(Sql);
        FPlain = std::make_unique<TQueryStatement>(Database());
        FPlain->PrepareStatement(Sql);
        FPlain->DataQuery().FKeepTableFilters = false;
    }

    // Executes both twins: the same rows in the same order, and some.
    void ExpectWhatTheTwinGives(const std::vector<ParamValue> &Params = {}, bool Plan = false) {
        TDataCursor *result = Execute(Params, Plan);
        ASSERT_NE(result, nullptr);
        const std::vector<TextRow> rows = RowsOf(*result);
        TDataCursor *plain = nullptr;
        std::string plan;
        FPlain->ExecuteStatement(plain, static_cast<uint16_t>(Params.size()), PackParams(Params), Plan, plan);
        ASSERT_NE(plain, nullptr);
        EXPECT_FALSE(rows.empty());
        EXPECT_EQ(rows, RowsOf(*plain));
        std::int64_t plainKept = 0;
        for (const auto &table : FPlain->DataQuery().FSourceTables)
            plainKept += table->FFiltersKept;
        EXPECT_EQ(plainKept, 0);
    }

    // Executions of the statement under test that took a kept filter up.
    std::int64_t FiltersKept() {
        std::int64_t kept = 0;
        for (const auto &table : FRun->DataQuery().FSourceTables)
            kept += table->FFiltersKept;
        return kept;
    }

    TDataDirectory &OtherSession() {
        TDataSession *session = StartDataSession(Engine());
        session->SetPrivateDirectory(FPrivate.Path());
        return Database(session);
    }

    std::unique_ptr<TQueryStatement> FPlain;
};

TEST_F(KeptTableFilters, EveryExecutionGivesWhatItGivesWithoutThem) {
    PrepareTwins(JoinSql);
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ExpectWhatTheTwinGives();
    }
    // Each of the three tables' filters, at the second and third runs.
    EXPECT_EQ(FiltersKept(), 6);
}

// Rows added, deleted and changed in each table between executions, by
// this session and by another: the execution after a change makes the
// changed table's filter anew, and gives the rows the change makes.
TEST_F(KeptTableFilters, AChangeBetweenExecutionsIsSeen) {
    for (const bool other : {false, true}) {
        SCOPED_TRACE(other ? "another session" : "this session");
        TDataDirectory &database = other ? OtherSession() : Database();
        // Each pass changes rows of its own.
        const auto row = [other](int First) { return std::to_string(other ? First + 1 : First); };
        PrepareTwins(JoinSql);
        ExpectWhatTheTwinGives();
        for (const std::string &change :
             {"INSERT INTO a (k, x, y) VALUES (" + row(50) + ", 1, 3)", "UPDATE b SET y = 2 WHERE k = " + row(5),
              "DELETE FROM c WHERE k = " + row(3), "UPDATE a SET y = 3 - y WHERE k = " + row(7),
              "INSERT INTO c (k, x, y) VALUES (" + row(50) + ", 0, 2)", "UPDATE b SET x = 2 - x WHERE k = " + row(9)}) {
            SCOPED_TRACE(change);
            ChangeIn(database, change);
            const std::int64_t kept = FiltersKept();
            ExpectWhatTheTwinGives();
            // The two tables the change left alone keep theirs.
            EXPECT_EQ(FiltersKept(), kept + 2);
        }
    }
}

// Another process's change between executions.
TEST_F(KeptTableFilters, AnotherProcessChangeIsSeen) {
    PrepareTwins(JoinSql);
    ExpectWhatTheTwinGives();
    ExpectWhatTheTwinGives();
    const std::vector<TextRow> before = RowsOf(*Execute());
    ExpectWhatTheTwinGives();
    ChangeInAnotherProcess({"UPDATE b SET y = 2, x = 1 WHERE k >= 9", "DELETE FROM a WHERE k = 4"});
    ExpectWhatTheTwinGives();
    EXPECT_NE(RowsOf(*Execute()), before);
}

// An execution stopped halfway, one that writes its plan (and rates its
// filters afresh) and one with a parameter (whose filters are made at
// every execution, as its values may differ) each leave the next
// execution its own rows.
TEST_F(KeptTableFilters, StoppedPlannedAndParameterExecutionsLeaveTheNextItsRows) {
    PrepareTwins(JoinSql);
    ExpectWhatTheTwinGives();
    FRun->SetAbortProgressCallback(0, [](TCallbackClientData, uint16_t Done, bool &Abort) { Abort = Done >= 30; });
    Execute();
    EXPECT_FALSE(FCompleted);
    FRun->SetAbortProgressCallback(0, nullptr);
    ExpectWhatTheTwinGives();
    ExpectWhatTheTwinGives({}, true);
    EXPECT_NE(FPlanText.find("UN-OPTIMIZED"), std::string::npos);
    ExpectWhatTheTwinGives();
    EXPECT_GT(FiltersKept(), 0);

    PrepareTwins(std::string(JoinSql) + " AND c.y <> ?");
    for (const int32_t value : {5, 2, 0, 2}) {
        SCOPED_TRACE(value);
        ExpectWhatTheTwinGives({IntParam(value)});
    }
    EXPECT_EQ(FiltersKept(), 0);
}

} // namespace
} // namespace engine::testing
