// A join to a unique integer key keeps the target's columns in memory
// between executions of a prepared statement. Whatever changes the target
// between executions (this session, inside a transaction and after its
// rollback, another session, another cursor, another process, the table
// emptied and filled again), each execution must give the rows that the
// same statement gives reading the target through its index.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "engine/sessions/data_session.h"
#include "statement_fixture.h"

namespace engine::testing {
namespace {

constexpr const char *KeptSql = "SELECT o.k, t.k, t.w, t.s FROM o JOIN t ON t.k = o.v WHERE o.k BETWEEN ? AND ?";
constexpr const char *OuterSql = "SELECT o.k, t.w FROM o LEFT OUTER JOIN t ON t.k = o.v WHERE o.k BETWEEN ? AND ?";

class KeptJoin : public StatementTest {
protected:
    void SetUp() override {
        StatementTest::SetUp();
        // Outer rows repeat values, hold NULLs and values no target has.
        MakeTable({"o", {{"v", dtInteger}}, {{1}, {2}, {}, {2}, {5}, {99}, {3}, {4}, {1}, {}, {6}, {2}}});
        MakeTable({"t",
                   {{"w", dtInteger}, {"s", dtString, 10}, {"u", dtInteger}},
                   {{10, "a", 3}, {20, "b", {}}, {30, "c", 1}, {40, "d", 7}, {50, "e", 5}}});
    }

    static std::vector<TJoin *> JoinsOf(TQueryStatement &Statement) {
        std::vector<TJoin *> joins;
        for (const auto &table : Statement.DataQuery().FSourceTables)
            for (const auto &join : table->Joins())
                joins.push_back(join.get());
        return joins;
    }

    // The kept statement's table t (joins are made anew as the join order
    // is tried; the tables stay).
    TSourceTable &TableT() {
        for (const auto &table : FRun->DataQuery().FSourceTables)
            if (table->AliasName() == "t")
                return *table;
        throw std::logic_error("no table t");
    }

    // Whether the last execution of the kept statement joined t by its copy.
    bool KeptJoinUsed() {
        for (TJoin *join : JoinsOf(*FRun))
            if (join->FTargetTable == &TableT() && join->FKeptJoin)
                return true;
        return false;
    }

    // What Sql gives prepared afresh with no copy kept: the target read
    // through its index.
    std::vector<TextRow> ThroughTheIndex(const std::string &Sql, const std::vector<ParamValue> &Params) {
        TQueryStatement fresh(Database());
        fresh.PrepareStatement(Sql);
        for (const auto &table : fresh.DataQuery().FSourceTables)
            table->FKept.FMaxBytes = 0;
        TDataCursor *result = nullptr;
        std::string plan;
        fresh.ExecuteStatement(result, static_cast<uint16_t>(Params.size()), PackParams(Params), false, plan);
        for (TJoin *join : JoinsOf(fresh))
            EXPECT_FALSE(join->FKeptJoin);
        return result != nullptr ? RowsOf(*result) : std::vector<TextRow>{};
    }

    // Executes the kept statement (FRun, prepared from Sql) over a few
    // ranges of the outer rows, each giving what the index gives.
    void ExpectWhatTheIndexGives(const std::string &Sql) {
        for (const auto &[low, high] : {std::pair{1, 12}, std::pair{2, 5}, std::pair{9, 12}}) {
            SCOPED_TRACE(Sql + " over " + std::to_string(low) + ".." + std::to_string(high));
            const std::vector<ParamValue> params{IntParam(low), IntParam(high)};
            TDataCursor *result = Execute(params);
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(RowsOf(*result), ThroughTheIndex(Sql, params));
        }
    }

    // Sql run by a statement of its own (FRun stays).
    std::vector<TextRow> Fresh(const std::string &Sql) { return ThroughTheIndex(Sql, {}); }

    TDataDirectory &OtherSession() {
        TDataSession *session = StartDataSession(Engine());
        session->SetPrivateDirectory(FPrivate.Path());
        return Database(session);
    }
};

// Rows added, deleted, a key changed and a value changed between
// executions, by this session and by another: each execution after a
// change loads the copy again.
TEST_F(KeptJoin, AChangeBetweenExecutionsIsSeen) {
    const char *changes[] = {"INSERT INTO t (k, w, s) VALUES (6, 60, 'f')", "DELETE FROM t WHERE k = 2",
                             "UPDATE t SET k = 2 WHERE k = 4", "UPDATE t SET w = w + 1, s = 'x' WHERE k = 3"};
    for (const bool other : {false, true}) {
        SCOPED_TRACE(other ? "another session" : "this session");
        TDataDirectory &database = other ? OtherSession() : Database();
        for (const char *sql : {KeptSql, OuterSql}) {
            PrepareText(sql);
            ExpectWhatTheIndexGives(sql);
            EXPECT_TRUE(KeptJoinUsed());
            EXPECT_EQ(TableT().FKept.FLoads, 1);
            for (const char *change : changes) {
                SCOPED_TRACE(change);
                ChangeIn(database, change);
                const std::int64_t loads = TableT().FKept.FLoads;
                ExpectWhatTheIndexGives(sql);
                EXPECT_TRUE(KeptJoinUsed());
                EXPECT_EQ(TableT().FKept.FLoads, loads + 1);
            }
            // Back as the fixture made it, for the next pass.
            ChangeIn(database, "DELETE FROM t");
            for (const char *row :
                 {"1, 10, 'a', 3", "2, 20, 'b', NULL", "3, 30, 'c', 1", "4, 40, 'd', 7", "5, 50, 'e', 5"})
                ChangeIn(database, std::string("INSERT INTO t (k, w, s, u) VALUES (") + row + ")");
        }
    }
}

// A record changed through a cursor of this session: no statement, only
// the table's own write.
TEST_F(KeptJoin, AChangeThroughACursorIsSeen) {
    PrepareText(KeptSql);
    ExpectWhatTheIndexGives(KeptSql);
    TDataCursor &cursor = OpenKept("t");
    std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
    cursor.SetToBegin();
    ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
    ASSERT_EQ(cursor.GetCurrentRecord(record.data(), true), 0);
    const int32_t w = 77;
    cursor.PutField(2, record.data(), &w);
    cursor.ModifyRecord(record.data(), true, false, false);
    ExpectWhatTheIndexGives(KeptSql);
    EXPECT_EQ(Fresh("SELECT w FROM t WHERE w = 77"), (std::vector<TextRow>{{"77"}}));
    EXPECT_TRUE(KeptJoinUsed());
}

// Inside a transaction the copy is made from the transaction's records;
// after the rollback it is made again, even where a second transaction
// brings the files' stamps back to where the first had them (the rollback
// reads the headers of before).
TEST_F(KeptJoin, ATransactionAndItsRollbackAreSeen) {
    PrepareText(KeptSql);
    ExpectWhatTheIndexGives(KeptSql);
    for (const char *value : {"100", "200"}) {
        SCOPED_TRACE(value);
        ChangeIn(Database(), "START TRANSACTION");
        ChangeIn(Database(), std::string("UPDATE t SET w = ") + value + " WHERE k = 2");
        ExpectWhatTheIndexGives(KeptSql);
        EXPECT_EQ(Fresh("SELECT w FROM t WHERE k = 2"), (std::vector<TextRow>{{value}}));
        ChangeIn(Database(), "ROLLBACK");
    }
    ExpectWhatTheIndexGives(KeptSql);
    EXPECT_EQ(Fresh("SELECT w FROM t WHERE k = 2"), (std::vector<TextRow>{{"20"}}));
    EXPECT_TRUE(KeptJoinUsed());
}

// Emptied and filled with as many records of other values.
TEST_F(KeptJoin, ATableEmptiedAndFilledAgainIsSeen) {
    PrepareText(KeptSql);
    ExpectWhatTheIndexGives(KeptSql);
    ChangeIn(Database(), "DELETE FROM t");
    ExpectWhatTheIndexGives(KeptSql);
    for (const char *row : {"5, 1, 'p'", "4, 2, 'q'", "3, 3, 'r'", "2, 4, 's'", "1, 5, 't'"})
        ChangeIn(Database(), std::string("INSERT INTO t (k, w, s) VALUES (") + row + ")");
    ExpectWhatTheIndexGives(KeptSql);
    EXPECT_TRUE(KeptJoinUsed());
}

// A unique key with NULLs in it and keys spread wide (placed by hash, not
// by value): NULLs never match, the rest as the index finds them.
TEST_F(KeptJoin, AUniqueKeyWithNullsAndGaps) {
    ChangeIn(Database(), "CREATE UNIQUE INDEX ByU ON t (u)");
    ChangeIn(Database(), "INSERT INTO t (k, w, u) VALUES (6, 60, 1000000)");
    ChangeIn(Database(), "INSERT INTO t (k, w, u) VALUES (7, 70, -2000000000)");
    ChangeIn(Database(), "INSERT INTO o (k, v) VALUES (13, 1000000)");
    ChangeIn(Database(), "INSERT INTO o (k, v) VALUES (14, -2000000000)");
    const std::string sql = "SELECT o.k, t.k, t.w FROM o JOIN t ON t.u = o.v WHERE o.k BETWEEN ? AND ?";
    PrepareText(sql);
    for (const auto &[low, high] : {std::pair{1, 14}, std::pair{12, 14}}) {
        const std::vector<ParamValue> params{IntParam(low), IntParam(high)};
        TDataCursor *result = Execute(params);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(RowsOf(*result), ThroughTheIndex(sql, params));
    }
    EXPECT_TRUE(KeptJoinUsed());
    EXPECT_EQ(Fresh("SELECT o.k, t.k FROM o JOIN t ON t.u = o.v WHERE o.k >= 13"),
              (std::vector<TextRow>{{"13", "6"}, {"14", "7"}}));
}

// A condition on the target alone that an index of it serves narrows it
// through a filter of its own, other for each execution's value: the copy,
// made without the filter, must not answer for it.
TEST_F(KeptJoin, ATargetUnderAFilterIsReadThroughIt) {
    ChangeIn(Database(), "CREATE INDEX ByW ON t (w)");
    const std::string sql = "SELECT o.k, t.k, t.w FROM o JOIN t ON t.k = o.v WHERE o.k BETWEEN ? AND ? AND t.w >= ?";
    PrepareText(sql);
    for (const int32_t least : {25, 0, 45, 25}) {
        SCOPED_TRACE(least);
        const std::vector<ParamValue> params{IntParam(1), IntParam(12), IntParam(least)};
        TDataCursor *result = Execute(params);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(RowsOf(*result), ThroughTheIndex(sql, params));
    }
}

// Past the memory bound the target is read through its index, and the
// copy is not tried again until the table changes.
TEST_F(KeptJoin, PastTheBoundTheIndexAnswers) {
    PrepareText(KeptSql);
    TableT().FKept.FMaxBytes = 16;
    ExpectWhatTheIndexGives(KeptSql);
    EXPECT_FALSE(KeptJoinUsed());
    EXPECT_EQ(TableT().FKept.FLoads, 1);
    ChangeIn(Database(), "UPDATE t SET w = 0 WHERE k = 1");
    TableT().FKept.FMaxBytes = TKeptJoinValues::MaxBytes;
    ExpectWhatTheIndexGives(KeptSql);
    EXPECT_TRUE(KeptJoinUsed());
    EXPECT_EQ(TableT().FKept.FLoads, 2);
}

// A column of the target that the result columns do not name, read by the
// condition of an outer join on the target alone: each record is read
// whole, and the next load keeps the column. A grouped result reads its
// columns as the copy keeps them.
TEST_F(KeptJoin, AColumnOutsideTheCopyIsReadWhole) {
    for (const char *sql :
         {"SELECT o.k, t.w FROM o LEFT OUTER JOIN t ON t.k = o.v AND t.s <> 'c' WHERE o.k BETWEEN ? AND ?",
          "SELECT t.s, COUNT(*) FROM o JOIN t ON t.k = o.v WHERE o.k BETWEEN ? AND ? GROUP BY t.s"}) {
        PrepareText(sql);
        ExpectWhatTheIndexGives(sql);
        EXPECT_TRUE(KeptJoinUsed()) << sql;
        EXPECT_TRUE(TableT().FKept.Holds(3)) << sql;
    }
}

// Another process's change between executions.
TEST_F(KeptJoin, AnotherProcessChangeIsSeen) {
    PrepareText(KeptSql);
    ExpectWhatTheIndexGives(KeptSql);
    ChangeInAnotherProcess({"UPDATE t SET w = w * 3, s = 'z' WHERE k >= 2", "DELETE FROM t WHERE k = 4"});
    ExpectWhatTheIndexGives(KeptSql);
    EXPECT_EQ(Fresh("SELECT COUNT(*) FROM t WHERE s = 'z'"), (std::vector<TextRow>{{"3"}}));
    EXPECT_TRUE(KeptJoinUsed());
}

// A row added while the run's caller is called back joins the outer rows
// read after it: the copy stands no longer, the index answers.
TEST_F(KeptJoin, AChangeDuringTheRunReachesTheLaterOuterRows) {
    PrepareText("SELECT o.k, t.w FROM o JOIN t ON t.k = o.v NOJOINOPTIMIZE");
    bool inserted = false;
    FRun->SetAbortProgressCallback(0, [&](TCallbackClientData, uint16_t Done, bool &) {
        if (inserted || Done < 50)
            return;
        ChangeIn(Database(), "INSERT INTO t (k, w) VALUES (6, 60)");
        inserted = true;
    });
    TDataCursor *result = Execute();
    ASSERT_NE(result, nullptr);
    ASSERT_TRUE(inserted);
    // The outer row of v = 6 (k = 11) comes after the change.
    const std::vector<TextRow> rows = RowsOf(*result);
    EXPECT_NE(std::find(rows.begin(), rows.end(), TextRow{"11", "60"}), rows.end());
    EXPECT_EQ(rows, ThroughTheIndex("SELECT o.k, t.w FROM o JOIN t ON t.k = o.v NOJOINOPTIMIZE", {}));
}

} // namespace
} // namespace engine::testing
