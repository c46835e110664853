// A prepared SELECT executed again and again keeps its WHERE filter between
// executions and only puts the new parameter values in: whatever the values,
// the indexes or the rows do meanwhile, each execution gives the rows, in
// the order, that the same statement prepared afresh gives.
#include <gtest/gtest.h>

#include "statement_fixture.h"

namespace engine::testing {
namespace {

const ParamValue Null{};

// p: k 1..24; x (indexed) 1 for most rows, a few others and NULLs; s
// (indexed) short texts, some sharing their first letters.
class PreparedWhere : public StatementTest {
protected:
    void SetUp() override {
        StatementTest::SetUp();
        JoinTable table{"p", {{"x", dtInteger, 0, true}, {"s", dtString, 10, true}}, {}};
        const char *texts[] = {"ab", "abc", "b", "ba", "c", "abd", "bb", "a"};
        for (int i = 1; i <= 24; ++i) {
            JoinValue x = i % 7 == 0 ? JoinValue{} : i % 5 == 0 ? JoinValue{i} : JoinValue{1};
            table.Rows.push_back({x, std::string(texts[i % 8])});
        }
        MakeTable(table);
    }

    std::vector<TextRow> Run(TQueryStatement &Statement, const std::vector<ParamValue> &Params) {
        TDataCursor *result = nullptr;
        std::string plan;
        const TProcedureParams packed = PackParams(Params);
        Statement.ExecuteStatement(result, static_cast<uint16_t>(Params.size()), packed, false, plan);
        return result != nullptr ? RowsOf(*result) : std::vector<TextRow>{};
    }
};

TEST_F(PreparedWhere, EveryExecutionGivesWhatAFreshPrepareGives) {
    struct Case {
        const char *Sql;
        std::vector<std::vector<ParamValue>> Runs;
    };
    const std::vector<Case> cases = {
        // Most rows, none, one, NULL, and a value that is no integer.
        {"SELECT k, x FROM p WHERE x = ?",
         {{IntParam(1)},
          {IntParam(99)},
          {IntParam(10)},
          {Null},
          {IntParam(1)},
          {FloatParam(2.5)},
          {FloatParam(10)},
          {IntParam(15)}}},
        {"SELECT k FROM p WHERE x >= ? AND x < ?",
         {{IntParam(1), IntParam(3)},
          {IntParam(0), IntParam(100)},
          {IntParam(50), IntParam(60)},
          {Null, IntParam(5)},
          {IntParam(5), IntParam(16)}}},
        // Prefixes of other lengths, everything, a prefix longer than the
        // column, an exact text.
        {"SELECT k, s FROM p WHERE s LIKE ?",
         {{TextParam("ab%")},
          {TextParam("a%")},
          {TextParam("%")},
          {TextParam("abcdefghijkl%")},
          {TextParam("b%")},
          {TextParam("c%")},
          {TextParam("ba")}}},
        // Texts shorter and longer than the first, empty, and too long for
        // the column.
        {"SELECT k FROM p WHERE s = ? OR x = ?",
         {{TextParam("ba"), IntParam(1)},
          {TextParam("b"), IntParam(99)},
          {TextParam("abcdefghijkl"), IntParam(5)},
          {TextParam(""), Null},
          {TextParam("abc"), IntParam(20)}}},
        // A temporary order, and an aggregate over the filter.
        {"SELECT s, k FROM p WHERE x <> ? AND k > ? ORDER BY s DESC",
         {{IntParam(1), IntParam(3)}, {IntParam(99), IntParam(20)}, {Null, IntParam(0)}, {IntParam(5), IntParam(5)}}},
        {"SELECT COUNT(*), SUM(k) FROM p WHERE x = ?", {{IntParam(1)}, {IntParam(99)}, {IntParam(20)}, {Null}}},
        // The value is worked out from the parameter before it is a key.
        {"SELECT k FROM p WHERE x = ? + 4", {{IntParam(-3)}, {IntParam(6)}, {IntParam(500)}, {IntParam(1)}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Sql);
        TQueryStatement &kept = PrepareText(c.Sql);
        for (const auto &params : c.Runs) {
            SCOPED_TRACE("run " + std::to_string(&params - c.Runs.data() + 1));
            TQueryStatement fresh(Database());
            fresh.PrepareStatement(c.Sql);
            EXPECT_EQ(Run(kept, params), Run(fresh, params));
        }
        // Same-shaped values in a row took the kept filter up again.
        EXPECT_GT(kept.DataQuery().FWherePlansKept, 0);
    }
}

TEST_F(PreparedWhere, AnIndexAddedOrDeletedBetweenExecutionsMakesANewPlan) {
    TQueryStatement &kept = PrepareText("SELECT k FROM p EXCLUSIVE WHERE x = ? AND s = ?");
    TDataQuery &query = kept.DataQuery();
    TDataCursor &source = *query.MasterSourceTable()->GetDataCursor();
    // The statement reads its table; this test changes the indexes under it
    // through its own exclusive cursor, the only one that can.
    source.SetReadOnly(false);
    const std::vector<TextRow> expected = {{"1"}, {"9"}, {"17"}};
    EXPECT_EQ(Run(kept, {IntParam(1), TextParam("abc")}), expected);
    EXPECT_EQ(Run(kept, {IntParam(1), TextParam("abc")}), expected);
    EXPECT_EQ(query.FWherePlansMade, 1);
    EXPECT_EQ(query.FWherePlansKept, 1);

    source.DeleteIndex("Byx");
    EXPECT_EQ(Run(kept, {IntParam(1), TextParam("abc")}), expected);
    EXPECT_EQ(query.FWherePlansMade, 2);
    source.DeleteIndex("Bys");
    // Nothing left to key: no filter, every row read.
    EXPECT_EQ(Run(kept, {IntParam(1), TextParam("abc")}), expected);
    EXPECT_EQ(Run(kept, {IntParam(1), TextParam("c")}), (std::vector<TextRow>{{"4"}, {"12"}}));

    TIndexDefinition byX;
    byX.IndexName = "Byx";
    byX.KeyFieldCount = 1;
    byX.KeyFields[0] = static_cast<uint16_t>(source.GetPhysicalFieldNumber("x"));
    source.AddSecondaryIndex(byX, false, false, false);
    const std::int64_t made = query.FWherePlansMade;
    EXPECT_EQ(Run(kept, {IntParam(1), TextParam("abc")}), expected);
    EXPECT_EQ(query.FWherePlansMade, made + 1);
    EXPECT_EQ(Run(kept, {IntParam(20), TextParam("c")}), (std::vector<TextRow>{{"20"}}));
    EXPECT_EQ(query.FWherePlansMade, made + 1);
}

TEST_F(PreparedWhere, RowsChangedByAnotherSessionShowAtTheNextExecution) {
    TQueryStatement &kept = PrepareText("SELECT k, s FROM p WHERE x = ?");
    EXPECT_EQ(Run(kept, {IntParam(10)}), (std::vector<TextRow>{{"10", "b"}}));
    TDataDirectory &other = Database(StartDataSession(Engine()));
    for (const char *change : {"UPDATE p SET x = 10 WHERE k = 1", "DELETE FROM p WHERE k = 10",
                               "INSERT INTO p (k, x, s) VALUES (30, 10, 'z')"}) {
        TQueryStatement statement(other);
        statement.PrepareStatement(change);
        TDataCursor *none = nullptr;
        std::string plan;
        statement.ExecuteStatement(none, 0, {}, false, plan);
    }
    EXPECT_EQ(Run(kept, {IntParam(10)}), (std::vector<TextRow>{{"1", "abc"}, {"30", "z"}}));
    EXPECT_EQ(kept.DataQuery().FWherePlansKept, 1);
}

} // namespace
} // namespace engine::testing
