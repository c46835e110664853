// Grouped and single-row results end to end: every aggregate over groups
// and over the whole table, NULLs, aggregate expressions, running sums,
// HAVING, TOP and the caller's row limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "statement_fixture.h"

namespace engine::testing {
namespace {

// t: k 1..5; g 1, 1, 2, 2, 3; x 10, NULL, 5, 7, NULL; s "a", NULL, "b", "c",
// NULL; f 1, 2, 2, 4, NULL. e: empty.
class GroupedResults : public StatementTest {
protected:
    void SetUp() override {
        StatementTest::SetUp();
        MakeTable({"t",
                   {{"g", dtInteger}, {"x", dtInteger, 0, true}, {"s", dtString, 10}, {"f", dtFloat}},
                   {{1, 10, "a", 1.0}, {1, {}, {}, 2.0}, {2, 5, "b", 2.0}, {2, 7, "c", 4.0}, {3, {}, {}, {}}}});
        MakeTable({"e", {{"x", dtInteger, 0, true}}, {}});
    }
};

TEST_F(GroupedResults, AggregatesOverGroupsAndWholeTables) {
    struct Case {
        const char *Sql;
        std::vector<TextRow> Expected;
    };
    const std::vector<Case> cases = {
        {"SELECT COUNT(*), SUM(x) FROM e", {{"0", "NULL"}}},
        {"SELECT COUNT(*), COUNT(x), SUM(x), MIN(x), MAX(x), AVG(x) FROM t", {{"5", "3", "22", "5", "10", "7"}}},
        {"SELECT COUNT(x), SUM(x), MIN(x), MAX(x), AVG(x) FROM t WHERE g = 3", {{"0", "NULL", "NULL", "NULL", "NULL"}}},
        {"SELECT MIN(s), MAX(s) FROM t", {{"a", "c"}}},
        {"SELECT MIN(x) FROM t WHERE x IS NULL", {{"NULL"}}},
        {"SELECT g, COUNT(*), COUNT(x), SUM(x) FROM t GROUP BY g",
         {{"1", "2", "1", "10"}, {"2", "2", "2", "12"}, {"3", "1", "0", "NULL"}}},
        {"SELECT g, AVG(f), STDDEV(f) FROM t GROUP BY g",
         {{"1", "1.5", "0.707107"}, {"2", "3", "1.41421"}, {"3", "NULL", "NULL"}}},
        {"SELECT STDDEV(f) FROM t WHERE k = 1", {{"0"}}},
        {"SELECT g, LIST(s) FROM t GROUP BY g", {{"1", "a"}, {"2", "b,c"}, {"3", "NULL"}}},
        {"SELECT g, LIST(s, ';') FROM t GROUP BY g", {{"1", "a"}, {"2", "b;c"}, {"3", "NULL"}}},
        {"SELECT g, SUM(x) / COUNT(*) AS r FROM t GROUP BY g", {{"1", "5"}, {"2", "6"}, {"3", "NULL"}}},
        {"SELECT g, RUNSUM(f) FROM t GROUP BY g", {{"1", "3"}, {"2", "9"}, {"3", "9"}}},
        {"SELECT g, SUM(x) FROM t GROUP BY g HAVING SUM(x) > 10", {{"2", "12"}}},
        {"SELECT g, COUNT(*) FROM t GROUP BY g HAVING COUNT(*) = 2", {{"1", "2"}, {"2", "2"}}},
        {"SELECT g, COUNT(*) FROM t GROUP BY g HAVING COUNT(*) = 1", {{"3", "1"}}},
        {"SELECT g, RUNSUM(f) FROM t GROUP BY g HAVING RUNSUM(f) > 3", {{"2", "9"}, {"3", "9"}}},
        {"SELECT g, COUNT(*) FROM t GROUP BY g TOP 2", {{"1", "2"}, {"2", "2"}}},
        {"SELECT x, COUNT(*) FROM t GROUP BY x", {{"NULL", "2"}, {"5", "1"}, {"7", "1"}, {"10", "1"}}},
        {"SELECT g, COUNT(*) FROM t GROUP BY g ORDER BY g DESC", {{"3", "1"}, {"2", "2"}, {"1", "2"}}},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.Sql);
        EXPECT_EQ(Select(entry.Sql), entry.Expected);
    }
}

TEST_F(GroupedResults, CountOfAllRowsComesFromTheFilteredDriver) {
    struct Case {
        const char *Sql;
        const char *Count;
        // Conditions no index serves are scanned row by row.
        bool ReadsRows;
    };
    const std::vector<Case> cases = {
        {"SELECT COUNT(*) FROM t", "5", false},
        {"SELECT COUNT(*) FROM t WHERE x > 5", "2", false},
        {"SELECT COUNT(*) FROM t WHERE g = 2", "2", true},
        {"SELECT COUNT(*) FROM t WHERE g = 2 OR x = 10", "3", true},
        {"SELECT COUNT(*) FROM e", "0", false},
        {"SELECT COUNT(*) FROM t WHERE k IN (SELECT k FROM t WHERE g = 1)", "2", true},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.Sql);
        PrepareText(entry.Sql);
        TSourceTable &driver = *FRun->DataQuery().MasterSourceTable();
        EXPECT_EQ(RowsOf(*Execute()), (std::vector<TextRow>{{entry.Count}}));
        EXPECT_EQ(driver.FRecordsRead > 0, entry.ReadsRows);
    }
}

TEST_F(GroupedResults, MinAndMaxReadTheEndsOfAnIndexOnTheirColumn) {
    struct Case {
        const char *Sql;
        const char *Value;
    };
    const std::vector<Case> cases = {
        {"SELECT MIN(x) FROM t", "5"},
        {"SELECT MAX(x) FROM t", "10"},
        {"SELECT MAX(x) FROM t WHERE x < 9", "7"},
        {"SELECT MIN(x) FROM t WHERE x IS NULL", "NULL"},
        {"SELECT MIN(x) FROM e", "NULL"},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.Sql);
        PrepareText(entry.Sql);
        TSourceTable &driver = *FRun->DataQuery().MasterSourceTable();
        EXPECT_EQ(RowsOf(*Execute()), (std::vector<TextRow>{{entry.Value}}));
        EXPECT_EQ(driver.FRecordsRead, 0);
        EXPECT_TRUE(driver.GetDataCursor()->IsPhysicalNavigation());
    }
}

TEST_F(GroupedResults, HavingNeedsItsAggregateAmongTheColumns) {
    const RaisedError error = ErrorOf([&] { PrepareText("SELECT g FROM t GROUP BY g HAVING SUM(x) > 10"); });
    EXPECT_TRUE(error.Raised);
    EXPECT_EQ(error.Message.rfind("Expression in HAVING clause not found in source columns", 0), 0u) << error.Message;
}

TEST_F(GroupedResults, TheRowLimitCountsResultRows) {
    struct Case {
        const char *Sql;
        std::vector<TextRow> Expected;
    };
    const std::vector<Case> cases = {
        {"SELECT COUNT(*) FROM t", {{"5"}}},
        {"SELECT g, COUNT(*), SUM(x) FROM t GROUP BY g", {{"1", "2", "10"}}},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.Sql);
        PrepareText(entry.Sql, false, 1);
        EXPECT_EQ(RowsOf(*Execute()), entry.Expected);
    }
}

TEST_F(GroupedResults, ArithmeticOfTwoColumnsAggregatesAsTheEvaluatorWorksItOut) {
    // Sums, differences and products of two columns of one row with a float
    // among them, NULLs on either side, over groups and the whole table,
    // against the same argument times one, which the evaluator works out.
    // u holds rows for g 1 and 3 only: outer-joined, g 2 has no u row.
    MakeTable({"u", {{"g", dtInteger}, {"y", dtInteger, 0, true}, {"h", dtFloat}}, {{1, 3, 0.1}, {3, {}, 2.5}}});
    const char *arguments[] = {"x * f", "f * x", "x + f", "f - x", "f * f", "g - f", "u.y * u.h", "t.f * u.h"};
    for (const char *argument : arguments) {
        const std::string arg(argument), evaluated = "(" + arg + ") * 1";
        const auto query = [&](const std::string &A, bool Grouped) {
            return std::string(Grouped ? "SELECT t.g, " : "SELECT ") + "SUM(" + A + "), MIN(" + A + "), MAX(" + A +
                   "), AVG(" + A + "), COUNT(" + A + "), STDDEV(" + A + ") FROM t LEFT OUTER JOIN u ON u.g = t.g" +
                   (Grouped ? " GROUP BY 1" : "");
        };
        for (const bool grouping : {true, false}) {
            SCOPED_TRACE(query(arg, grouping));
            const std::vector<TextRow> quick = Select(query(arg, grouping));
            EXPECT_EQ(quick, Select(query(evaluated, grouping)));
            EXPECT_FALSE(quick.empty());
        }
    }
    // A float past a double's range is the evaluator's arithmetic error.
    MakeTable({"huge", {{"z", dtFloat}}, {{1e200}}});
    const RaisedError error = ErrorOf([&] { Select("SELECT SUM(z * z) FROM huge"); });
    EXPECT_TRUE(error.Raised);
    EXPECT_NE(error.Message.find("overflow"), std::string::npos) << error.Message;
}

TEST_F(GroupedResults, ASumLeavingItsColumnTypeIsRefusedByName) {
    // 300 x 300 SmallInt maxima: 90,000 values whose sum leaves Integer.
    std::vector<std::vector<JoinValue>> rows(300, std::vector<JoinValue>{32767});
    MakeTable({"big", {{"v", dtSmallInt}}, rows});
    const RaisedError error = ErrorOf([&] { Select("SELECT SUM(a.v) AS total FROM big a, big b"); });
    EXPECT_TRUE(error.Raised);
    EXPECT_EQ(error.Code, 11950u);
    EXPECT_NE(error.Message.find("total"), std::string::npos) << error.Message;
}

} // namespace
} // namespace engine::testing

namespace engine::testing {
namespace {

TEST_F(GroupedResults, DistinctKeepsOneRowPerVisibleValue) {
    struct Case {
        const char *Sql;
        std::vector<TextRow> Expected;
    };
    const std::vector<Case> cases = {
        {"SELECT DISTINCT g FROM t", {{"1"}, {"2"}, {"3"}}},
        {"SELECT DISTINCT s FROM t", {{"a"}, {"NULL"}, {"b"}, {"c"}}},
        {"SELECT DISTINCT g, f FROM t", {{"1", "1"}, {"1", "2"}, {"2", "2"}, {"2", "4"}, {"3", "NULL"}}},
        {"SELECT DISTINCT g FROM t TOP 2", {{"1"}, {"2"}}},
        {"SELECT DISTINCT g FROM t ORDER BY g DESC TOP 2", {{"3"}, {"2"}}},
        {"SELECT DISTINCT g, COUNT(*) FROM t GROUP BY g", {{"1", "2"}, {"2", "2"}, {"3", "1"}}},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.Sql);
        EXPECT_EQ(Select(entry.Sql), entry.Expected);
    }
}

TEST_F(GroupedResults, TheRowLimitCountsDistinctRows) {
    for (int32_t limit : {1, 2}) {
        SCOPED_TRACE(limit);
        PrepareText("SELECT DISTINCT g FROM t", false, limit);
        const std::vector<TextRow> expected =
            limit == 1 ? std::vector<TextRow>{{"1"}} : std::vector<TextRow>{{"1"}, {"2"}};
        EXPECT_EQ(RowsOf(*Execute()), expected);
    }
}

} // namespace
} // namespace engine::testing

namespace engine::testing {
namespace {

// w: 400 rows over 23 values of g, nullable whole numbers x, floats f and
// names s that a linguistic locale partly holds equal (accents never decide,
// Æ reads as AE, case does decide).
class GroupsPastTheMemoryBound : public StatementTest {
protected:
    void SetUp() override {
        StatementTest::SetUp();
        const std::vector<std::string> names = {"Jose",   "Jos\xE9", "JOSE",  "jose", "\xC6ther",
                                                "AEther", "Aether",  "Z\xE9", "Ze",   "ze"};
        std::vector<std::vector<JoinValue>> rows;
        for (int32_t i = 0; i < 400; ++i) {
            JoinValue x = i % 5 == 0 ? JoinValue{} : JoinValue{i * 13 % 41 - 10};
            rows.push_back({i * 7 % 23, x, (i * 31 % 97) / 4.0, names[static_cast<size_t>(i * 11 % 10)]});
        }
        MakeTable({"w", {{"g", dtInteger}, {"x", dtInteger}, {"f", dtFloat}, {"s", dtString, 10}}, rows});
    }

    // The rows of Sql with the groups allowed Bound bytes of memory, and
    // whether they moved to the result table on the way.
    std::vector<TextRow> Grouped(const std::string &Sql, std::size_t Bound, bool &Moved) {
        PrepareText(Sql);
        TDataQuery &query = FRun->DataQuery();
        query.FGroupMemoryBound = Bound;
        std::vector<TextRow> rows = RowsOf(*Execute());
        Moved = query.FGroupSpills > 0;
        return rows;
    }
};

TEST_F(GroupsPastTheMemoryBound, GiveTheRowsOfGroupsHeldInMemory) {
    const std::vector<std::string> queries = {
        "SELECT g, COUNT(*), COUNT(x), SUM(x), MIN(x), MAX(x), AVG(x), SUM(f), AVG(f), STDDEV(f) FROM w GROUP BY g",
        "SELECT s, COUNT(*), MIN(f), MAX(s), MIN(s) FROM w GROUP BY s LOCALE CODE 1046",
        "SELECT s, COUNT(*) FROM w GROUP BY s",
        "SELECT g, s, SUM(f), COUNT(*) FROM w GROUP BY g, s LOCALE CODE 1046",
        "SELECT x, COUNT(*) FROM w GROUP BY x",
        "SELECT g, COUNT(*), SUM(x) / COUNT(*) AS r FROM w GROUP BY g HAVING COUNT(*) > 17 ORDER BY 2 DESC",
        "SELECT g, RUNSUM(f), AVG(f) FROM w GROUP BY g HAVING RUNSUM(f) > 600",
        "SELECT g * 2 AS h, COUNT(*), MAX(f) FROM w GROUP BY 1 ORDER BY 2, 3 DESC TOP 9",
        "SELECT UPPER(s) AS u, COUNT(*), AVG(f) FROM w GROUP BY u LOCALE CODE 1046",
    };
    for (const std::string &sql : queries) {
        SCOPED_TRACE(sql);
        bool moved = true;
        const std::vector<TextRow> inMemory = Grouped(sql, TDataQuery::DefaultGroupMemoryBound, moved);
        EXPECT_FALSE(moved);
        EXPECT_FALSE(inMemory.empty());
        // 0: each group moves as the next one comes; the others move a few
        // groups at a time where there are enough of them.
        for (std::size_t bound : {std::size_t{0}, std::size_t{600}, std::size_t{1500}}) {
            SCOPED_TRACE(bound);
            EXPECT_EQ(Grouped(sql, bound, moved), inMemory);
            EXPECT_TRUE(moved || bound > 0);
        }
    }
}

TEST_F(GroupsPastTheMemoryBound, TextsTheLocaleHoldsEqualFormOneGroup) {
    bool moved = false;
    for (std::size_t bound : {TDataQuery::DefaultGroupMemoryBound, std::size_t{0}}) {
        SCOPED_TRACE(bound);
        const std::vector<TextRow> rows =
            Grouped("SELECT s, COUNT(*) FROM w GROUP BY s LOCALE CODE 1046", bound, moved);
        std::vector<std::string> counts;
        for (const TextRow &row : rows)
            counts.push_back(row.at(1));
        // Aether, AEther = Æther, jose, Jose = José, JOSE, ze, Ze = Zé.
        EXPECT_EQ(counts, (std::vector<std::string>{"40", "80", "40", "80", "40", "40", "80"}));
    }
    // Byte order: ten groups.
    EXPECT_EQ(Grouped("SELECT s, COUNT(*) FROM w GROUP BY s", TDataQuery::DefaultGroupMemoryBound, moved).size(), 10u);
}

TEST_F(GroupsPastTheMemoryBound, KeepTiesOfTheResultOrderInTheOrderFirstMet) {
    // Every value three times; 2 is counted three times before 1 is again,
    // so groups moved to the table while 1 and 2 differ must not be placed
    // by their counts then.
    std::vector<std::vector<JoinValue>> rows;
    for (int32_t v : {1, 2, 2, 2, 3, 4, 5, 1, 1, 3, 3, 4, 4, 5, 5})
        rows.push_back({v});
    MakeTable({"ties", {{"v", dtInteger}}, rows});
    // First met 4, 1, 5, 2, 3, each twice: an ascending count, sorted as a
    // number packed with its group, keeps them so.
    rows.clear();
    for (int32_t v : {4, 1, 5, 4, 2, 3, 1, 5, 3, 2})
        rows.push_back({v});
    MakeTable({"met", {{"v", dtInteger}}, rows});
    // Texts that differ only in case tie in an order that ignores case.
    MakeTable({"cased", {{"s", dtString, 3}}, {{"b"}, {"a"}, {"B"}, {"A"}, {"a"}}});
    const struct {
        std::string Sql;
        std::vector<TextRow> Expected;
    } cases[] = {
        {"SELECT v, COUNT(*) FROM ties GROUP BY v ORDER BY 2 DESC",
         {{"1", "3"}, {"2", "3"}, {"3", "3"}, {"4", "3"}, {"5", "3"}}},
        {"SELECT v, COUNT(*) FROM met GROUP BY v ORDER BY 2",
         {{"4", "2"}, {"1", "2"}, {"5", "2"}, {"2", "2"}, {"3", "2"}}},
        {"SELECT s, COUNT(*) FROM cased GROUP BY s ORDER BY s NOCASE",
         {{"a", "2"}, {"A", "1"}, {"b", "1"}, {"B", "1"}}},
    };
    for (const auto &c : cases)
        for (std::size_t bound : {TDataQuery::DefaultGroupMemoryBound, std::size_t{0}, std::size_t{170}}) {
            SCOPED_TRACE(c.Sql + " " + std::to_string(bound));
            bool moved = false;
            EXPECT_EQ(Grouped(c.Sql, bound, moved), c.Expected);
        }
}

TEST_F(GroupsPastTheMemoryBound, AnAbortKeepsTheGroupsOfEveryRowRead) {
    // The abort comes halfway: the groups hold the rows read up to it, the
    // row it came with included, and no other.
    FSession->SetProgress(25);
    const auto halfway = [](TCallbackClientData, uint16_t Percent, bool &Abort) { Abort = Percent >= 50; };
    // Plain rows show how many rows the abort lets through.
    PrepareText("SELECT g FROM w");
    FRun->SetAbortProgressCallback(0, halfway);
    const auto through = static_cast<int32_t>(RowsOf(*Execute()).size());
    EXPECT_FALSE(FCompleted);
    for (std::size_t bound : {TDataQuery::DefaultGroupMemoryBound, std::size_t{0}}) {
        SCOPED_TRACE(bound);
        PrepareText("SELECT g, COUNT(*), AVG(f) FROM w GROUP BY g");
        FRun->DataQuery().FGroupMemoryBound = bound;
        FRun->SetAbortProgressCallback(0, halfway);
        Execute();
        EXPECT_FALSE(FCompleted);
        std::map<std::string, int32_t> kept;
        int32_t read = 0;
        for (const TextRow &row : RowsOf(*FRun->ResultTable())) {
            kept[row.at(0)] = std::stoi(row.at(1));
            read += std::stoi(row.at(1));
        }
        std::map<std::string, int32_t> counts;
        for (int32_t i = 0; i < read; ++i)
            ++counts[std::to_string(i * 7 % 23)];
        EXPECT_EQ(kept, counts);
        EXPECT_EQ(read, through);
    }
}

TEST_F(GroupsPastTheMemoryBound, AStatementRunAgainStartsFromNoGroups) {
    PrepareText("SELECT g, COUNT(*), SUM(f) FROM w WHERE x < ? GROUP BY g");
    const std::vector<TextRow> few = RowsOf(*Execute({IntParam(-5)}));
    const std::vector<TextRow> many = RowsOf(*Execute({IntParam(100)}));
    EXPECT_EQ(RowsOf(*Execute({IntParam(-5)})), few);
    EXPECT_LT(few.size(), many.size());
    std::int64_t total = 0;
    for (const TextRow &row : many)
        total += std::stoll(row.at(1));
    EXPECT_EQ(total, 320);
}

TEST_F(GroupsPastTheMemoryBound, ThousandsOfGroupsAreEachFoundAgain) {
    // 2,503 groups met in a scattered order, two or three rows each: the
    // hash slots grow eight times on the way, each time with fewer bits of
    // the hash beside a group's number.
    constexpr int32_t Groups = 2503, Rows = 6000;
    std::vector<std::vector<JoinValue>> rows;
    std::map<int32_t, std::pair<int32_t, int64_t>> expected;
    std::vector<int32_t> met;
    for (int32_t i = 0; i < Rows; ++i) {
        const int32_t g = static_cast<int32_t>(std::int64_t{i} * 7919 % Groups) - 1250;
        rows.push_back({g, i});
        if (expected.count(g) == 0)
            met.push_back(g);
        ++expected[g].first;
        expected[g].second += i;
    }
    MakeTable({"many", {{"g", dtInteger}, {"v", dtInteger}}, rows});
    bool moved = true;
    const std::vector<TextRow> grouped =
        Grouped("SELECT g, COUNT(*), SUM(v) FROM many GROUP BY g", TDataQuery::DefaultGroupMemoryBound, moved);
    EXPECT_FALSE(moved);
    std::vector<TextRow> want;
    for (const auto &[g, counted] : expected)
        want.push_back({std::to_string(g), std::to_string(counted.first), std::to_string(counted.second)});
    EXPECT_EQ(grouped, want);
    // Ordered by their counts, the groups of one count stay in the order
    // first met: the sort of many finished groups keeps ties.
    std::stable_sort(met.begin(), met.end(),
                     [&](int32_t A, int32_t B) { return expected[A].first < expected[B].first; });
    want.clear();
    for (const int32_t g : met)
        want.push_back({std::to_string(g), std::to_string(expected[g].first)});
    EXPECT_EQ(Grouped("SELECT g, COUNT(*) FROM many GROUP BY g ORDER BY 2", TDataQuery::DefaultGroupMemoryBound, moved),
              want);
}

} // namespace
} // namespace engine::testing
