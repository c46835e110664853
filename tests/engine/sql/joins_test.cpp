#include <gtest/gtest.h>

#include <functional>

#include "join_fixture.h"

namespace engine::testing {
namespace {

// a: k 1..4, x (indexed) 1, 2, 2, NULL; y 10, 20, 30, 40.
// b: k 1..5, x (indexed) 2, 2, 3, NULL, 1; y 1, 2, 3, 4, 5.
// c: k 1..3, x (not indexed) 1, 5, NULL.
class Joins : public JoinTest {
protected:
    void SetUp() override {
        JoinTest::SetUp();
        const JoinColumn x{"x", dtInteger, 0, true}, y{"y", dtInteger};
        MakeTable({"a", {x, y}, {{1, 10}, {2, 20}, {2, 30}, {{}, 40}}});
        MakeTable({"b", {x, y}, {{2, 1}, {2, 2}, {3, 3}, {{}, 4}, {1, 5}}});
        MakeTable({"c", {{"x", dtInteger}}, {{1}, {5}, {{}}}});
    }
};

struct RowsCase {
    const char *Sql;
    std::vector<KeyRow> Expected;
};

TEST_F(Joins, StatementsYieldTheirCandidateRows) {
    const std::vector<RowsCase> cases = {
        // A WHERE equality joins; NULL keys join NULL keys under the
        // engine's rules.
        {"SELECT * FROM a, b WHERE a.x = b.x",
         {{"1", "5"}, {"2", "1"}, {"2", "2"}, {"3", "1"}, {"3", "2"}, {"4", "4"}}},
        {"SELECT * FROM a JOIN b ON b.x = a.x WHERE b.y > 1", {{"1", "5"}, {"2", "2"}, {"3", "2"}, {"4", "4"}}},
        // An INNER JOIN's one-table ON part filters like WHERE; a LEFT
        // OUTER JOIN's keeps the driver row.
        {"SELECT * FROM a INNER JOIN b ON a.x = b.x AND b.y = 1", {{"2", "1"}, {"3", "1"}}},
        {"SELECT * FROM a LEFT OUTER JOIN b ON a.x = b.x AND b.y = 1",
         {{"1", "-"}, {"2", "1"}, {"3", "1"}, {"4", "-"}}},
        {"SELECT * FROM a LEFT JOIN c ON c.x = a.x", {{"1", "1"}, {"2", "-"}, {"3", "-"}, {"4", "3"}}},
        // RIGHT OUTER keeps every row of its target.
        {"SELECT * FROM c RIGHT OUTER JOIN a ON c.x = a.x", {{"-", "2"}, {"-", "3"}, {"1", "1"}, {"3", "4"}}},
        // Three chained joins.
        {"SELECT * FROM a JOIN b ON b.x = a.x JOIN c ON c.x = b.y",
         {{"1", "5", "2"}, {"2", "1", "1"}, {"3", "1", "1"}}},
        {"SELECT * FROM a JOIN b ON b.x = a.x LEFT JOIN c ON c.x = a.k",
         {{"1", "5", "1"}, {"2", "1", "-"}, {"2", "2", "-"}, {"3", "1", "-"}, {"3", "2", "-"}, {"4", "4", "-"}}},
        {"SELECT * FROM a, b, c WHERE a.x = b.x AND c.x = b.k", {{"1", "5", "2"}, {"2", "1", "1"}, {"3", "1", "1"}}},
        // Conditions over several tables inside one side are scan conditions.
        {"SELECT * FROM a, b WHERE a.x = b.x + 1", {{"4", "4"}, {"2", "5"}, {"3", "5"}}},
        {"SELECT * FROM a, c WHERE a.x = 1 OR c.x = 5",
         {{"1", "1"}, {"1", "2"}, {"1", "3"}, {"2", "2"}, {"3", "2"}, {"4", "2"}}},
        {"SELECT * FROM a, c WHERE a.x = 2 AND c.x = 1", {{"2", "1"}, {"3", "1"}}},
        {"SELECT * FROM a, b WHERE a.k = 1 AND NOT (a.y = b.y * 10)", {{"1", "2"}, {"1", "3"}, {"1", "4"}, {"1", "5"}}},
        // Nothing joins through an outer miss, not even to a NULL key.
        {"SELECT * FROM a LEFT JOIN c ON c.x = a.x LEFT JOIN b ON b.x = c.x",
         {{"1", "1", "5"}, {"2", "-", "-"}, {"3", "-", "-"}, {"4", "3", "4"}}},
        // A side over two tables is evaluated per candidate row.
        {"SELECT * FROM a, b, c WHERE a.y + b.y = c.x * 11", {{"1", "1", "1"}}},
        // An unindexed condition on an index-joined table, tested on each
        // of its records as they are read.
        {"SELECT * FROM c, b WHERE c.x = b.x AND c.x = 1 AND b.y = 5", {{"1", "5"}}},
        {"SELECT * FROM c, b WHERE c.x = b.x AND c.x = 1 AND b.y = 4", {}},
        // A condition without a column sits on the driver.
        {"SELECT * FROM a, c WHERE 1 = 0", {}},
        // Through the unique key k each outer row meets one record at most:
        // matches, misses, NULLs and a match the ON part refuses.
        {"SELECT * FROM b JOIN a ON a.k = b.x NOJOINOPTIMIZE", {{"1", "2"}, {"2", "2"}, {"3", "3"}, {"5", "1"}}},
        {"SELECT * FROM b LEFT JOIN a ON a.k = b.x AND a.y > 15 NOJOINOPTIMIZE",
         {{"1", "2"}, {"2", "2"}, {"3", "3"}, {"4", "-"}, {"5", "-"}}},
        {"SELECT * FROM c LEFT JOIN a ON a.k = c.x NOJOINOPTIMIZE", {{"1", "1"}, {"2", "-"}, {"3", "-"}}},
    };
    for (const RowsCase &c : cases) {
        SCOPED_TRACE(c.Sql);
        std::vector<KeyRow> expected = c.Expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Rows(c.Sql), expected);
        // Read from the last candidate back, the same rows.
        EXPECT_EQ(Candidates(Prepare(c.Sql), true), expected);
    }
}

struct PlanCase {
    const char *Sql;
    std::vector<const char *> Lines;
    std::vector<const char *> Absent;
};

TEST_F(Joins, PlansGiveTheirVerdicts) {
    const std::vector<PlanCase> cases = {
        // The join, not a scan, connects the rows; the index of the target
        // rates it.
        {"SELECT * FROM a, b WHERE a.x = b.x",
         {"The a table (a) is joined to the b table (b) with the INNER JOIN expression: a.x = b.x",
          "a.x = b.x\n\nis OPTIMIZED", "The joins are already in optimal order"},
         {"Scan Expression Execution", "before any joins"}},
        {"SELECT * FROM c, a WHERE c.x = a.y", {"c.x = a.y\n\nis UN-OPTIMIZED"}, {}},
        // A smaller table whose reversed join uses an index becomes the driver.
        {"SELECT * FROM a, c WHERE a.x = c.x",
         {"The driver table is the c table (c) The c table", "c.x = a.x\n\nis OPTIMIZED"},
         {}},
        // An indexed condition filters its table; so does an unindexed one
        // on a table that each row before it reads whole (a cross join, or
        // a join no index serves), whatever it costs.
        {"SELECT * FROM a, c WHERE a.x = 2 AND c.x = 1",
         {"applied to the a table (a) before any joins", "applied to the c table (c) before any joins"},
         {"as the result set is generated"}},
        {"SELECT * FROM b, c WHERE b.y = c.x AND b.y = 1 AND c.x + 0 = 1",
         {"applied to the b table (b) before any joins", "applied to the c table (c) before any joins"},
         {"as the result set is generated"}},
        // An unindexed condition that would cost more than the filters
        // before it, on a table an index joins, is tested on each of the
        // table's records as they are read.
        {"SELECT * FROM c, b WHERE c.x = b.x AND c.x = 1 AND b.y = 5",
         {"applied to the c table (c) before any joins",
          "b.y = 5\n\nis UN-OPTIMIZED and will be applied to each candidate row in the b table (b)"},
         {}},
        // Equal costs keep the filter; equal record counts keep the order.
        {"SELECT * FROM c, d WHERE c.k = d.k AND c.x = 1 AND d.x + 0 = 1",
         {"applied to the c table (c) before any joins", "applied to the d table (d) before any joins",
          "The joins are already in optimal order"},
         {}},
        {"SELECT * FROM a, b WHERE a.x = b.x + 1",
         {"a.x = b.x + 1\n\nis UN-OPTIMIZED and will be applied to each candidate row"},
         {}},
        // A LEFT OUTER target's WHERE condition is never its filter.
        {"SELECT * FROM a LEFT JOIN b ON b.x = a.x WHERE b.y = 1", {"(b) being the target of an OUTER join"}, {}},
        // A smaller inner-joined table with an equally indexed condition
        // becomes the driver, unless told not to.
        {"SELECT * FROM b, a WHERE b.x = a.x",
         {"Optimized Join Ordering", "The driver table is the a table (a) The a table (a) is joined"},
         {}},
        {"SELECT * FROM b, a WHERE b.x = a.x NOJOINOPTIMIZE",
         {"The joins have not been attempted to be optimized due to the inclusion of the NOJOINOPTIMIZE clause"},
         {"Optimized Join Ordering"}},
        // A worse rating keeps the order: d.x has an index, b.y has none.
        {"SELECT * FROM b, d WHERE b.y = d.x", {"The joins are already in optimal order"}, {"Optimized"}},
        // Equal record counts: the table met first keeps its place.
        {"SELECT * FROM c, d WHERE c.x = d.x", {"The joins are already in optimal order"}, {}},
        // The target of an UPDATE stays the driver.
        {"UPDATE b SET y = 0 FROM b, a WHERE b.x = a.x", {"The joins are already in optimal order"}, {}},
    };
    MakeTable({"d", {{"x", dtInteger, 0, true}}, {{1}, {2}, {3}}});
    for (const PlanCase &c : cases) {
        SCOPED_TRACE(c.Sql);
        Candidates(Prepare(c.Sql, true));
        const std::string plan = PlanText();
        for (const char *line : c.Lines)
            EXPECT_NE(plan.find(line), std::string::npos) << line << "\n" << plan;
        for (const char *line : c.Absent)
            EXPECT_EQ(plan.find(line), std::string::npos) << line << "\n" << plan;
    }
}

TEST_F(Joins, ReorderingKeepsTheRows) {
    EXPECT_EQ(Rows("SELECT * FROM b, a WHERE b.x = a.x"), Rows("SELECT * FROM b, a WHERE b.x = a.x NOJOINOPTIMIZE"));
    EXPECT_EQ(Rows("SELECT * FROM b, a, c WHERE b.x = a.x AND c.x = a.k"),
              Rows("SELECT * FROM b, a, c WHERE b.x = a.x AND c.x = a.k NOJOINOPTIMIZE"));
}

// Join, scan and WHERE conditions reach the plan as text: the text parses
// back to the same condition.
TEST_F(Joins, PrintedConditionsParseBack) {
    TDataQuery &query = Prepare("SELECT * FROM a LEFT JOIN b ON b.x = a.x AND (b.y < 3 OR b.y > 4), c "
                                "WHERE c.x = a.y - 9 AND NOT (a.y IN (10, 20)) AND c.k >= 1");
    std::vector<const TExpToken *> conditions = {query.FWhereExpressionTokens.get(), query.FScanExpressionTokens.get()};
    for (const auto &table : query.FSourceTables) {
        conditions.push_back(table->FJoinScanTokens.get());
        for (const auto &join : table->Joins())
            conditions.push_back(join->FJoinTokens.get());
    }
    int printed = 0;
    for (const TExpToken *condition : conditions) {
        if (condition == nullptr)
            continue;
        ++printed;
        const std::string text = ExpressionToText(condition);
        TExpTree parsed(ParseTextTree(text));
        EXPECT_EQ(ExpressionToText(parsed.get()), text);
    }
    EXPECT_GE(printed, 4);
}

TEST(JoinOrderAcceptance, ANewOrderMayNotRateWorse) {
    struct Case {
        TOptimizeLevel Before, After;
        bool Kept;
    };
    const Case cases[] = {
        {olFull, olFull, true},    {olFull, olPartial, false},   {olFull, olNone, false},
        {olPartial, olFull, true}, {olPartial, olPartial, true}, {olPartial, olNone, false},
        {olNone, olFull, true},    {olNone, olPartial, true},    {olNone, olNone, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AcceptJoinOrder(c.Before, c.After), c.Kept) << int(c.Before) << " -> " << int(c.After);
}

TEST_F(Joins, BadJoinClausesAreRefused) {
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"SELECT * FROM a JOIN b ON b.x = c.x JOIN c ON c.k = a.k",
         "Table correlation name c in JOIN clause expression is invalid"},
        {"SELECT * FROM a JOIN b ON b.x = 1", "JOIN clause expression for table b is invalid"},
        {"UPDATE a SET y = 1 FROM a RIGHT JOIN b ON a.x = b.x", "b table cannot be the target of a RIGHT OUTER JOIN"},
    };
    for (const auto &[sql, message] : cases) {
        SCOPED_TRACE(sql);
        const RaisedError error = ErrorOf([&] { Prepare(sql); });
        ASSERT_TRUE(error.Raised);
        EXPECT_NE(error.Message.find(message), std::string::npos) << error.Message;
    }
}

// A correlation name may hold ";" and be long: it still names one table.
TEST_F(Joins, ConditionTablesAreSetsNotNames) {
    const std::string alias(120, 'q');
    TDataQuery &query = Prepare("SELECT * FROM a [a;b], b [" + alias + "] WHERE [a;b].x = 2 AND [" + alias +
                                    "].y = 1 AND [a;b].y = [a;b].y",
                                true);
    EXPECT_FALSE(query.FJoinedResult && query.FHasScanExpressions);
    EXPECT_EQ(Candidates(query), (std::vector<KeyRow>{{"2", "1"}, {"3", "1"}}));
    const std::string plan = PlanText();
    EXPECT_NE(plan.find("applied to the a table (a;b) before any joins"), std::string::npos) << plan;
    EXPECT_NE(plan.find("applied to the b table (" + alias + ") before any joins"), std::string::npos) << plan;
}

// A cycle in the join graph (a planning fault) ends every walk with an
// error instead of recursing for ever.
TEST_F(Joins, AJoinCycleIsAnInternalError) {
    TDataQuery &query = Prepare("SELECT * FROM a, b WHERE a.x = b.x");
    TSourceTable &a = *query.FSourceTables[0];
    TSourceTable &b = *query.FSourceTables[1];
    TSourceTable outsider(query);
    b.AddJoin(jtInner, ParseTextTree("b.y = a.y"), &a);
    query.VerifyJoins(true);
    const std::vector<std::pair<const char *, std::function<void()>>> walks = {
        {"BumpJoinOrders", [&] { a.BumpJoinOrders(); }},
        {"DependsUpon", [&] { a.Joins().front()->DependsUpon(outsider); }},
        {"ReverseJoin", [&] { query.ReverseJoin(jtInner, &a); }},
        {"JoinKindInChain", [&] { query.JoinKindInChain(jtLeftOuter, &a); }},
        {"FindJoinRoot", [&] { query.FindJoinRoot(&a); }},
    };
    for (const auto &[name, walk] : walks) {
        SCOPED_TRACE(name);
        const RaisedError error = ErrorOf([&] { walk(); });
        EXPECT_TRUE(error.Raised);
        EXPECT_EQ(error.Code, DUVUZO_SQLEXEC);
        EXPECT_NE(error.Message.find("Internal error: join optimization error"), std::string::npos) << error.Message;
    }
}

} // namespace
} // namespace engine::testing
