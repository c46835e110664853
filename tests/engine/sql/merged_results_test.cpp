// UNION, INTERSECT and EXCEPT end to end: each operator with and without
// ALL, chains applied left to right, ORDER BY, TOP and the row limit over
// the combined result, and the column checks of merged queries.
#include <gtest/gtest.h>

#include <algorithm>

#include "statement_fixture.h"

namespace engine::testing {
namespace {

// a.v 1, 1, 2, 2, 3, NULL; b.v 1, 1, 2, 4; c.v 2, 3, 4, 4. The texts and
// floats ride along for the columns of other types.
class MergedResults : public StatementTest {
protected:
    void SetUp() override {
        StatementTest::SetUp();
        MakeTable({"a",
                   {{"v", dtInteger}, {"s", dtString, 10}, {"f", dtFloat}},
                   {{1, "x", 1.0}, {1, "x", 1.0}, {2, "y", 2.0}, {2, "y", 2.5}, {3, "z", 3.0}, {{}, {}, {}}}});
        MakeTable({"b", {{"v", dtInteger}, {"s", dtString, 4}}, {{1, "x"}, {1, "x"}, {2, "w"}, {4, "y"}}});
        MakeTable({"c", {{"v", dtInteger}}, {{2}, {3}, {4}, {4}}});
    }

    // Whether the last statement's result table still has the index
    // "Merge" (it is made and dropped within one merge).
    bool HasMergeIndex() {
        TDataCursor &result = *FRun->DataQuery().FResultTable;
        TIndexHeader header;
        result.GetIndexHeader(header);
        for (uint8_t pos = 1; pos <= header.IndexCount; ++pos)
            if (result.GetIndexDefinition(pos).IndexName == "Merge")
                return true;
        return false;
    }

    static std::vector<TextRow> Sorted(std::vector<TextRow> Rows) {
        std::sort(Rows.begin(), Rows.end());
        return Rows;
    }
};

TEST_F(MergedResults, OperatorsAndChainsApplyLeftToRight) {
    struct Case {
        const char *Sql;
        // Rows of an unordered result compare as a multiset.
        bool Ordered;
        std::vector<TextRow> Expected;
    };
    const std::vector<Case> cases = {
        {"SELECT v FROM a UNION SELECT v FROM b", false, {{"1"}, {"2"}, {"3"}, {"4"}, {"NULL"}}},
        {"SELECT v FROM a UNION DISTINCT SELECT v FROM b", false, {{"1"}, {"2"}, {"3"}, {"4"}, {"NULL"}}},
        {"SELECT v FROM a UNION ALL SELECT v FROM b",
         false,
         {{"1"}, {"1"}, {"1"}, {"1"}, {"2"}, {"2"}, {"2"}, {"3"}, {"4"}, {"NULL"}}},
        {"SELECT v FROM a INTERSECT SELECT v FROM b", false, {{"1"}, {"2"}}},
        // 1 twice on both sides, 2 twice in a and once in b.
        {"SELECT v FROM a INTERSECT ALL SELECT v FROM b", false, {{"1"}, {"1"}, {"2"}}},
        {"SELECT v FROM a EXCEPT SELECT v FROM b", false, {{"3"}, {"NULL"}}},
        {"SELECT v FROM a EXCEPT ALL SELECT v FROM b", false, {{"2"}, {"3"}, {"NULL"}}},
        {"SELECT v FROM b EXCEPT SELECT v FROM a", false, {{"4"}}},
        {"SELECT v FROM c EXCEPT ALL SELECT v FROM b", false, {{"3"}, {"4"}}},
        // Each INTERSECT starts from unmarked rows, so C still applies.
        {"SELECT v FROM a INTERSECT SELECT v FROM b INTERSECT SELECT v FROM c", false, {{"2"}}},
        {"SELECT v FROM a INTERSECT ALL SELECT v FROM b INTERSECT ALL SELECT v FROM c", false, {{"2"}}},
        {"SELECT v FROM a INTERSECT SELECT v FROM b INTERSECT SELECT v FROM b", false, {{"1"}, {"2"}}},
        // Left to right, not INTERSECT first.
        {"SELECT v FROM a UNION SELECT v FROM b INTERSECT SELECT v FROM c", false, {{"2"}, {"3"}, {"4"}}},
        {"SELECT v FROM a EXCEPT SELECT v FROM b UNION SELECT v FROM c", false, {{"2"}, {"3"}, {"4"}, {"NULL"}}},
        {"SELECT v FROM a UNION ALL SELECT v FROM b UNION SELECT v FROM c",
         false,
         {{"1"}, {"2"}, {"3"}, {"4"}, {"NULL"}}},
        {"SELECT v FROM c UNION ALL SELECT v FROM c EXCEPT ALL SELECT v FROM b",
         false,
         {{"2"}, {"3"}, {"3"}, {"4"}, {"4"}, {"4"}}},
        // Several columns, texts of different widths, NULLs equal to NULLs.
        {"SELECT v, s FROM b UNION SELECT v, s FROM a",
         false,
         {{"1", "x"}, {"2", "w"}, {"2", "y"}, {"3", "z"}, {"4", "y"}, {"NULL", "NULL"}}},
        {"SELECT v, s FROM a INTERSECT SELECT v, s FROM b", false, {{"1", "x"}}},
        // A whole number meets the float it equals.
        {"SELECT f FROM a INTERSECT SELECT v FROM b", false, {{"1"}, {"2"}}},
        // Hidden columns of the members are neither counted nor copied.
        {"SELECT AVG(v) FROM a UNION ALL SELECT AVG(v) FROM b", false, {{"1"}, {"2"}}},
        {"SELECT v, COUNT(*) FROM a GROUP BY v UNION SELECT v, COUNT(*) FROM b GROUP BY v",
         false,
         {{"1", "2"}, {"2", "1"}, {"2", "2"}, {"3", "1"}, {"4", "1"}, {"NULL", "1"}}},
        {"SELECT v, SUM(v) / COUNT(*) FROM b GROUP BY v EXCEPT SELECT v, v FROM c", false, {{"1", "1"}}},
        {"SELECT v, v FROM c EXCEPT SELECT v, SUM(v) / COUNT(*) FROM b GROUP BY v", false, {{"3", "3"}}},
        {"SELECT DISTINCT v FROM a UNION ALL SELECT v FROM c",
         false,
         {{"1"}, {"2"}, {"2"}, {"3"}, {"3"}, {"4"}, {"4"}, {"NULL"}}},
        {"(SELECT v FROM b) UNION (SELECT v FROM c)", false, {{"1"}, {"2"}, {"3"}, {"4"}}},
        {"SELECT v FROM a WHERE v IN (SELECT v FROM b EXCEPT SELECT v FROM c)", false, {{"1"}, {"1"}}},
        // ORDER BY and TOP over the combined result.
        {"SELECT v FROM a UNION SELECT v FROM b ORDER BY v DESC", true, {{"4"}, {"3"}, {"2"}, {"1"}, {"NULL"}}},
        {"SELECT v FROM a UNION SELECT v FROM b ORDER BY 1 TOP 3", true, {{"NULL"}, {"1"}, {"2"}}},
        {"SELECT v FROM a UNION ALL SELECT v FROM c ORDER BY v DESC TOP 3", true, {{"4"}, {"4"}, {"3"}}},
        {"SELECT v FROM a EXCEPT SELECT v FROM b ORDER BY v TOP 1", true, {{"NULL"}}},
        {"SELECT v FROM a INTERSECT SELECT v FROM c ORDER BY v DESC TOP 0", true, {}},
        {"SELECT v, s FROM a UNION SELECT v, s FROM b ORDER BY s DESC, v",
         true,
         {{"3", "z"}, {"2", "y"}, {"4", "y"}, {"1", "x"}, {"2", "w"}, {"NULL", "NULL"}}},
        // A TOP before the first set keyword applies to the combined result
        // too; after the last member without ORDER BY it is that member's.
        {"SELECT v FROM c TOP 1 UNION ALL SELECT v FROM b ORDER BY v", true, {{"1"}}},
        {"SELECT v FROM c UNION ALL SELECT v FROM b TOP 1", false, {{"1"}, {"2"}, {"3"}, {"4"}, {"4"}}},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.Sql);
        std::vector<TextRow> rows;
        try {
            rows = Select(entry.Sql);
        } catch (const EDUVUZOEngineError &e) {
            ADD_FAILURE() << e.ErrorMessage();
            continue;
        }
        if (entry.Ordered)
            EXPECT_EQ(rows, entry.Expected);
        else
            EXPECT_EQ(Sorted(rows), Sorted(entry.Expected));
    }
}

// The caller's row limit counts rows of the combined result, not the first
// query's rows: a limit met before EXCEPT would leave too few.
TEST_F(MergedResults, TheRowLimitCountsCombinedRows) {
    struct Case {
        const char *Sql;
        int32_t Limit;
        std::vector<TextRow> Expected;
    };
    const std::vector<Case> cases = {
        {"SELECT v FROM a EXCEPT SELECT v FROM b ORDER BY v", 1, {{"NULL"}}},
        {"SELECT v FROM b EXCEPT SELECT v FROM a ORDER BY v", 1, {{"4"}}},
        {"SELECT v, COUNT(*) FROM a GROUP BY v EXCEPT SELECT v, 2 FROM b ORDER BY v", 2, {{"NULL", "1"}, {"3", "1"}}},
        {"SELECT v FROM c UNION ALL SELECT v FROM b ORDER BY v DESC", 3, {{"4"}, {"4"}, {"4"}}},
        {"SELECT v FROM c UNION SELECT v FROM b ORDER BY v", 0, {}},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.Sql);
        PrepareText(entry.Sql, false, entry.Limit);
        EXPECT_EQ(RowsOf(*Execute()), entry.Expected);
    }
}

// A prepared statement executed again merges from fresh member results and
// an empty result: the same rows, and no "Merge" index or mark left set.
TEST_F(MergedResults, ARepeatedExecutionGivesTheSameRows) {
    PrepareText("SELECT v FROM a INTERSECT SELECT v FROM b INTERSECT SELECT v FROM c UNION SELECT v FROM c ORDER BY v");
    const std::vector<TextRow> expected = {{"2"}, {"3"}, {"4"}};
    EXPECT_EQ(RowsOf(*Execute()), expected);
    EXPECT_EQ(RowsOf(*Execute()), expected);
    EXPECT_FALSE(HasMergeIndex());
    EXPECT_EQ(FRun->DataQuery().FResultTable->IndexPos(), 0);
}

// INTERSECT's hidden mark comes last, named with its column number; other
// set operations add none.
TEST_F(MergedResults, IntersectAddsOneHiddenMarkColumnLast) {
    struct Case {
        const char *Sql;
        const char *LastColumn;
        size_t Visible;
    };
    const std::vector<Case> cases = {
        {"SELECT v, AVG(v) FROM a GROUP BY v INTERSECT SELECT v, v FROM b", "Sys__Intersect__Mark5", 2},
        {"SELECT v FROM a UNION SELECT v FROM b INTERSECT ALL SELECT v FROM c", "Sys__Intersect__Mark2", 1},
        {"SELECT v FROM a EXCEPT SELECT v FROM b", "v", 1},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.Sql);
        PrepareText(entry.Sql);
        TDataCursor &result = *FRun->DataQuery().FResultTable;
        const TFieldDefinition &last = *result.GetFieldDefinitionByPos(result.FieldCount());
        EXPECT_EQ(last.FieldName, entry.LastColumn);
        EXPECT_EQ(ColumnNames(*Execute()).size(), entry.Visible);
    }
}

TEST_F(MergedResults, MembersWhoseColumnsDoNotMatchAreRefused) {
    MakeMemoTable("notes", {"n"});
    const std::string count =
        "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation must match";
    const std::string blob = "You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL clause on "
                             "queries containing BLOB columns";
    struct Case {
        std::string Sql;
        // A part of the message; empty when the statement is accepted.
        std::string Message;
    };
    const std::vector<Case> cases = {
        {"SELECT v FROM a UNION SELECT v, s FROM b", count},
        {"SELECT v, s FROM a EXCEPT SELECT v FROM b", count},
        {"SELECT v FROM a UNION SELECT v FROM b INTERSECT SELECT v, v FROM c", count},
        {"SELECT * FROM c INTERSECT SELECT * FROM b", count},
        {"SELECT v FROM a UNION SELECT s FROM b", "Expected"},
        {"SELECT s FROM a INTERSECT ALL SELECT v FROM b", "Expected"},
        {"SELECT m FROM notes UNION SELECT m FROM notes", blob},
        {"SELECT m FROM notes INTERSECT SELECT m FROM notes", blob},
        {"SELECT m FROM notes EXCEPT SELECT m FROM notes", blob},
        {"SELECT m FROM notes UNION ALL SELECT s FROM a", "Expected"},
        {"SELECT k FROM notes UNION ALL SELECT m FROM notes", "Expected"},
        {"SELECT m FROM notes UNION ALL SELECT m FROM notes", ""},
        {"SELECT v, f FROM a UNION SELECT k, v FROM b", ""},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.Sql);
        std::string failure;
        try {
            PrepareText(entry.Sql);
        } catch (const EDUVUZOEngineError &e) {
            failure = e.ErrorMessage();
            EXPECT_EQ(e.ErrorCode(), 11949);
            // The members' result tables go with the refused statement.
            FRun.reset();
            EXPECT_EQ(PrivateFiles(), std::vector<std::string>{});
        }
        if (entry.Message.empty())
            EXPECT_EQ(failure, "");
        else
            EXPECT_NE(failure.find(entry.Message), std::string::npos) << failure;
    }
}

// A member's number that the first query's column cannot hold is refused
// by name instead of being cut to its low bits; the failed merge leaves no
// "Merge" index, and the statement runs again.
TEST_F(MergedResults, MemberNumbersOutsideTheColumnTypeAreRefused) {
    struct Case {
        const char *Sql;
        const char *Column;
    };
    const std::vector<Case> cases = {
        {"SELECT CAST(v AS SMALLINT) AS n FROM a UNION SELECT v * 100000 FROM b", "n"},
        {"SELECT CAST(v AS SMALLINT) AS n FROM a UNION ALL SELECT -40000 FROM b", "n"},
        {"SELECT CAST(v AS WORD) AS n FROM a INTERSECT SELECT v - 2 FROM b", "n"},
        {"SELECT v FROM a EXCEPT SELECT CAST(v AS LARGEINT) * 10000000000 FROM b", "v"},
        {"SELECT v FROM a UNION ALL SELECT f * 1e12 FROM a", "v"},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.Sql);
        PrepareText(entry.Sql);
        for (int run = 0; run < 2; ++run) {
            try {
                Execute();
                ADD_FAILURE() << "accepted";
            } catch (const EDUVUZOEngineError &e) {
                EXPECT_EQ(e.ErrorCode(), 11950);
                EXPECT_NE(e.ErrorMessage().find(std::string("out of range for the column ") + entry.Column),
                          std::string::npos)
                    << e.ErrorMessage();
            }
            EXPECT_FALSE(HasMergeIndex());
        }
    }
    EXPECT_EQ(Select("SELECT CAST(v AS SMALLINT) FROM a WHERE v = 3 UNION ALL SELECT f * 2 FROM a WHERE v = 2"),
              (std::vector<TextRow>{{"3"}, {"4"}, {"5"}}));
}

// BLOBs of a UNION ALL member reach the combined result whole.
TEST_F(MergedResults, BlobsOfMembersAreCopiedWhole) {
    const std::string longText(3000, 'm');
    MakeMemoTable("notes", {longText, ""});
    EXPECT_EQ(Select("SELECT k, m FROM notes WHERE k = 2 UNION ALL SELECT k, m FROM notes ORDER BY k"),
              (std::vector<TextRow>{{"1", longText}, {"2", "NULL"}, {"2", "NULL"}}));
}

} // namespace
} // namespace engine::testing
