// A prepared SELECT executed again and again keeps its WHERE filter between
// executions and only puts the new parameter values in: whatever the values,
// the indexes or the rows do meanwhile, each execution gives the rows, in
// the order, that the same statement prepared afresh gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string_view>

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

    std::vector<TextRow> Run(TQueryStatement &Statement, const std::vector<ParamValue> &Params, bool Plan = false) {
        TDataCursor *result = Launch(Statement, Params, Plan);
        return result != nullptr ? RowsOf(*result) : std::vector<TextRow>{};
    }

    static TDataCursor *Launch(TQueryStatement &Statement, const std::vector<ParamValue> &Params, bool Plan = false) {
        TDataCursor *result = nullptr;
        std::string plan;
        const TProcedureParams packed = PackParams(Params);
        Statement.ExecuteStatement(result, static_cast<uint16_t>(Params.size()), packed, Plan, plan);
        return result;
    }

    // Each row's visible values as stored, read from the first on or from
    // the last back, in the result's order either way.
    static std::vector<std::vector<uint8_t>> RawRows(TDataCursor &Cursor, bool Backward) {
        std::vector<std::vector<uint8_t>> rows;
        std::vector<uint8_t> record(static_cast<size_t>(Cursor.RecordSize()));
        Backward ? Cursor.SetToEnd() : Cursor.SetToBegin();
        while ((Backward ? Cursor.GetPriorRecord(record.data()) : Cursor.GetNextRecord(record.data())) == 0) {
            std::vector<uint8_t> row;
            for (uint16_t i = 1; i <= Cursor.FieldCount(); ++i) {
                const TFieldDefinition &field = *Cursor.GetFieldDefinitionByPos(i);
                if (field.Hidden)
                    continue;
                std::vector<uint8_t> value(static_cast<size_t>(field.DataSize) + 8, 0);
                bool blank = false;
                Cursor.GetField(field.FieldNum, record.data(), value.data(), blank);
                row.push_back(blank ? 0 : 1);
                row.insert(row.end(), value.begin(), value.end());
            }
            rows.insert(Backward ? rows.begin() : rows.end(), std::move(row));
        }
        return rows;
    }

    // Executes Kept with Params and expects what Sql prepared afresh gives
    // with them, the result read forward and backward alike.
    void ExpectWhatAFreshPrepareGives(TQueryStatement &Kept, const std::string &Sql, bool Live,
                                      const std::vector<ParamValue> &Params) {
        TQueryStatement fresh(Database());
        fresh.SetWantLiveResult(Live);
        fresh.PrepareStatement(Sql);
        TDataCursor *result = Launch(Kept, Params);
        ASSERT_NE(result, nullptr);
        TDataCursor *freshResult = Launch(fresh, Params);
        ASSERT_NE(freshResult, nullptr);
        // A live result's filter answers from the indexes where the fresh
        // one does (the costs of other values may have it use them
        // otherwise), and never where they cannot answer these values.
        if (Live) {
            EXPECT_EQ(result->GetFilterOptimizeLevel() == olNone, freshResult->GetFilterOptimizeLevel() == olNone);
        }
        EXPECT_EQ(RowsOf(*result), RowsOf(*freshResult));
        EXPECT_EQ(RawRows(*result, true), RawRows(*result, false));
    }

    // Sql prepared once (live or canned) and executed with each run's
    // values, each giving what a fresh prepare gives; the kept statement.
    TQueryStatement &ExpectRunsAsFreshPrepares(const std::string &Sql, bool Live,
                                               const std::vector<std::vector<ParamValue>> &Runs) {
        TQueryStatement &kept = PrepareText(Sql, Live);
        for (const auto &params : Runs) {
            SCOPED_TRACE("run " + std::to_string(&params - Runs.data() + 1));
            ExpectWhatAFreshPrepareGives(kept, Sql, Live, params);
        }
        return kept;
    }

    // Calls Body for canned and live results, each with its view walked
    // along the index and, under a threshold of every row, by the view's
    // sorted keys; Kind names the pass for traces.
    void ForEachResultKind(const std::function<void(bool Live, const std::string &Kind)> &Body) {
        for (const bool live : {false, true}) {
            for (const uint8_t threshold : {uint8_t{1}, uint8_t{100}}) {
                Engine().SetFilterIndexThreshhold(threshold);
                Body(live, std::string(live ? ", live" : ", canned") + ", threshold " + std::to_string(threshold));
            }
        }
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
        // A text too long for the column, which no key can hold, first and
        // after texts that keys hold.
        {"SELECT k, s FROM p WHERE s = ?",
         {{TextParam("abcdefghijkl")}, {TextParam("ab")}, {TextParam("b")}, {TextParam("abcdefghijkl")}}},
        {"SELECT k, s FROM p WHERE s = ?",
         {{TextParam("ab")}, {TextParam("abcdefghijkl")}, {TextParam("ba")}, {TextParam("b")}}},
        // A temporary order, and an aggregate over the filter.
        {"SELECT s, k FROM p WHERE x <> ? AND k > ? ORDER BY s DESC",
         {{IntParam(1), IntParam(3)}, {IntParam(99), IntParam(20)}, {Null, IntParam(0)}, {IntParam(5), IntParam(5)}}},
        {"SELECT COUNT(*), SUM(k) FROM p WHERE x = ?", {{IntParam(1)}, {IntParam(99)}, {IntParam(20)}, {Null}}},
        // The value is worked out from the parameter before it is a key.
        {"SELECT k FROM p WHERE x = ? + 4", {{IntParam(-3)}, {IntParam(6)}, {IntParam(500)}, {IntParam(1)}}},
    };
    ForEachResultKind([&](bool Live, const std::string &Kind) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.Sql + Kind);
            TQueryStatement &kept = ExpectRunsAsFreshPrepares(c.Sql, Live, c.Runs);
            // Same-shaped values in a row took the kept filter up again.
            EXPECT_GT(kept.DataQuery().FWherePlansKept, 0);
        }
    });
}

// The kept filter takes a parameter's value as it stands where the rewrite
// would leave it so, and goes through the rewrite otherwise: values of
// another type than their column, NULL, texts longer than the first or
// ending in "*". A text that verification reads as a date is verified, and
// so converted, at every execution. The indexes
// here answer in descending order and without regard to case.
TEST_F(PreparedWhere, ValuesTakenAsTheyStandGiveWhatAFreshPrepareGives) {
    for (const char *sql :
         {"CREATE TABLE q (k INTEGER, x INTEGER, s VARCHAR(10), d DATE, PRIMARY KEY (k))",
          "CREATE INDEX xd ON q (x DESC)", "CREATE NOCASE INDEX sn ON q (s)", "CREATE INDEX dd ON q (d DESC, k)"})
        Select(sql);
    const char *texts[] = {"ab", "AB", "abc", "b", "Ab*", "B", "abd", ""};
    for (int k = 1; k <= 30; ++k) {
        const std::string x = k % 6 == 0 ? "NULL" : std::to_string(k % 4);
        const std::string s = k % 9 == 0 ? "NULL" : "'" + std::string(texts[k % 8]) + "'";
        Select("INSERT INTO q (k, x, s, d) VALUES (" + std::to_string(k) + ", " + x + ", " + s + ", '2024-01-" +
               (k % 3 == 0 ? "05" : "0" + std::to_string(k % 3 + 1)) + "')");
    }
    struct Case {
        const char *Sql;
        std::vector<std::vector<ParamValue>> Runs;
        // Whether some run of a live result takes its values as they
        // stand; -1: not asked.
        int Direct;
    };
    const std::vector<Case> cases = {
        {"SELECT k, x FROM q WHERE x = ? ORDER BY x",
         {{IntParam(1)},
          {IntParam(1)},
          {IntParam(3)},
          {Null},
          {IntParam(0)},
          {FloatParam(2)},
          {FloatParam(2.5)},
          {IntParam(2)}},
         1},
        {"SELECT k FROM q WHERE x BETWEEN ? AND ?",
         {{IntParam(1), IntParam(2)},
          {IntParam(2), IntParam(1)},
          {IntParam(0), IntParam(9)},
          {Null, IntParam(3)},
          {FloatParam(0.5), IntParam(1)},
          {IntParam(3), IntParam(3)}},
         1},
        {"SELECT k, s FROM q WHERE s = ?",
         {{TextParam("abc")},
          {TextParam("AB")},
          {TextParam("ab")},
          {TextParam("Ab*")},
          {TextParam("a*")},
          {TextParam("abcdefghijkl")},
          {TextParam("ab")},
          {TextParam("")},
          {TextParam("b")}},
         1},
        {"SELECT k FROM q WHERE UPPER(s) = ?", {{TextParam("AB")}, {TextParam("ABD")}, {TextParam("B")}}, 0},
        {"SELECT k, s FROM q WHERE x = ? AND s > ?",
         {{IntParam(1), TextParam("a")},
          {IntParam(2), TextParam("ab")},
          {Null, TextParam("a")},
          {IntParam(3), TextParam("")}},
         -1},
        {"SELECT k FROM q WHERE d = ?",
         {{TextParam("2024-01-05")}, {TextParam("2024-01-02")}, {TextParam("2024-01-09")}, {TextParam("2024-01-03")}},
         1},
    };
    ForEachResultKind([&](bool Live, const std::string &Kind) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.Sql + Kind);
            TQueryStatement &kept = ExpectRunsAsFreshPrepares(c.Sql, Live, c.Runs);
            // A canned result keeps only a filter an index answers.
            if (c.Direct >= 0 && Live) {
                EXPECT_EQ(kept.DataQuery().FWhereValuesDirect > 0, c.Direct == 1);
            }
        }
    });
}

// A text packed to its length without a terminator is those characters,
// whatever longer text an earlier execution bound in its place.
TEST_F(PreparedWhere, ATextPackedWithoutItsTerminatorIsItsOwnCharactersAtEveryExecution) {
    for (const char *sql : {"CREATE TABLE t (k INTEGER, s VARCHAR(12), PRIMARY KEY (k))", "CREATE INDEX ts ON t (s)",
                            "INSERT INTO t (k, s) VALUES (1, 'ab')", "INSERT INTO t (k, s) VALUES (2, 'abcdef')",
                            "INSERT INTO t (k, s) VALUES (3, 'abc')"})
        Select(sql);
    const std::vector<std::vector<ParamValue>> runs = {{TextParam("abcdef")},     {BareTextParam("ab")},
                                                       {BareTextParam("abcdef")}, {BareTextParam("abc")},
                                                       {TextParam("abcdef")},     {BareTextParam("a")}};
    ForEachResultKind([&](bool Live, const std::string &Kind) {
        for (const char *sql : {"SELECT k FROM t WHERE s = ?", "SELECT k FROM t WHERE s >= ? AND s <= ?"}) {
            SCOPED_TRACE(sql + Kind);
            std::vector<std::vector<ParamValue>> bound = runs;
            if (std::string(sql).find("AND") != std::string::npos)
                for (auto &run : bound)
                    run.push_back(run.front());
            ExpectRunsAsFreshPrepares(sql, Live, bound);
        }
    });
}

// Parameters of the kinds the conditions were verified with are not
// verified again; a change of kind, and a parameter that verification
// converts, are.
TEST_F(PreparedWhere, ConditionsAreVerifiedAgainOnlyForParametersOfNewKinds) {
    TQueryStatement &kept = PrepareText("SELECT k FROM p WHERE x = ? AND k < ?", true);
    const std::int64_t &verified = kept.DataQuery().FParameterVerifications;
    EXPECT_EQ(Run(kept, {IntParam(1), IntParam(5)}), (std::vector<TextRow>{{"1"}, {"2"}, {"3"}, {"4"}}));
    const std::int64_t first = verified;
    EXPECT_EQ(Run(kept, {IntParam(5), IntParam(50)}), (std::vector<TextRow>{{"5"}}));
    EXPECT_EQ(verified, first);
    EXPECT_EQ(Run(kept, {FloatParam(10), IntParam(50)}), (std::vector<TextRow>{{"10"}}));
    EXPECT_EQ(verified, first + 1);
    // A NULL reads as it does to a statement prepared afresh.
    TQueryStatement fresh(Database());
    fresh.SetWantLiveResult(true);
    fresh.PrepareStatement("SELECT k FROM p WHERE x = ? AND k < ?");
    EXPECT_EQ(Run(kept, {Null, IntParam(50)}), Run(fresh, {Null, IntParam(50)}));
    EXPECT_EQ(verified, first + 2);
    EXPECT_EQ(Run(kept, {IntParam(15), IntParam(50)}), (std::vector<TextRow>{{"15"}}));
    EXPECT_EQ(Run(kept, {IntParam(20), IntParam(50)}), (std::vector<TextRow>{{"20"}}));
}

// The values of a prepared UPDATE are verified again only for parameters of
// new kinds (a float for an integer column or in an expression, a NULL);
// each execution stores what the same values written as literals store.
TEST_F(PreparedWhere, ChangedValuesAreVerifiedAgainOnlyForParametersOfNewKinds) {
    for (const char *table : {"v", "w"})
        Select(std::string("CREATE TABLE ") + table + " (k INTEGER, n INTEGER, f FLOAT, PRIMARY KEY (k))");
    for (int k = 1; k <= 3; ++k)
        for (const char *table : {"v", "w"})
            Select(std::string("INSERT INTO ") + table + " (k) VALUES (" + std::to_string(k) + ")");
    TQueryStatement update(Database());
    update.PrepareStatement("UPDATE v SET n = ?, f = ? * 2 WHERE k = ?");
    const std::int64_t &verified = update.DataQuery().FValueVerifications;
    struct Step {
        ParamValue N;
        const char *NLiteral;
        ParamValue F;
        const char *FLiteral;
        int32_t K;
        bool VerifiedAgain;
    };
    const std::vector<Step> steps = {
        {IntParam(5), "5", FloatParam(0.5), "0.5", 1, true},
        {IntParam(6), "6", FloatParam(1.25), "1.25", 2, false},
        {FloatParam(7), "7.0", FloatParam(2), "2.0", 3, true},
        {FloatParam(8), "8.0", FloatParam(3), "3.0", 1, false},
        {IntParam(9), "9", Null, "NULL", 2, true},
        {IntParam(10), "10", Null, "NULL", 3, false},
        {IntParam(11), "11", IntParam(4), "4", 1, true},
        {IntParam(12), "12", IntParam(5), "5", 2, false},
    };
    for (const Step &step : steps) {
        const std::string literals = std::string("UPDATE w SET n = ") + step.NLiteral + ", f = " + step.FLiteral +
                                     " * 2 WHERE k = " + std::to_string(step.K);
        SCOPED_TRACE(literals);
        const std::int64_t before = verified;
        EXPECT_EQ(Launch(update, {step.N, step.F, IntParam(step.K)}), nullptr);
        EXPECT_EQ(update.RowsAffected(), 1);
        EXPECT_EQ(verified > before, step.VerifiedAgain);
        Select(literals);
        EXPECT_EQ(Select("SELECT k, n, f FROM v ORDER BY k"), Select("SELECT k, n, f FROM w ORDER BY k"));
    }
}

// An execution that writes its plan rates the WHERE clause afresh; the
// filter kept from the one before must not narrow its rows, nor its filter
// the next one's.
TEST_F(PreparedWhere, AnExecutionWithItsPlanGivesItsOwnRows) {
    for (const bool live : {false, true}) {
        SCOPED_TRACE(live ? "live" : "canned");
        TQueryStatement &kept = PrepareText("SELECT k FROM p WHERE x = ?", live);
        const std::vector<TextRow> fives = {{"5"}}, tens = {{"10"}};
        EXPECT_EQ(Run(kept, {IntParam(5)}), fives);
        EXPECT_EQ(Run(kept, {IntParam(10)}, true), tens);
        EXPECT_EQ(Run(kept, {IntParam(5)}), fives);
        EXPECT_EQ(Run(kept, {IntParam(10)}), tens);
        EXPECT_EQ(Run(kept, {IntParam(5)}, true), fives);
    }
}

// A live result is its caller's cursor: a filter the caller put on it goes
// at the next execution, which shows the statement's rows alone.
TEST_F(PreparedWhere, ALiveResultDropsTheCallersFilterAtTheNextExecution) {
    TQueryStatement &kept = PrepareText("SELECT k FROM p WHERE x = ?", true);
    TDataCursor *result = Launch(kept, {IntParam(1)});
    ASSERT_NE(result, nullptr);
    ASSERT_TRUE(kept.IsLiveResult());
    TFilter *own = nullptr;
    result->AddFilter(0, "k > 20", nullptr, false, {}, false, false, false, false, own);
    result->ActivateFilter(own);
    EXPECT_EQ(RowsOf(*result), (std::vector<TextRow>{{"22"}, {"23"}, {"24"}}));
    EXPECT_EQ(Run(kept, {IntParam(1)}), (std::vector<TextRow>{{"1"},
                                                              {"2"},
                                                              {"3"},
                                                              {"4"},
                                                              {"6"},
                                                              {"8"},
                                                              {"9"},
                                                              {"11"},
                                                              {"12"},
                                                              {"13"},
                                                              {"16"},
                                                              {"17"},
                                                              {"18"},
                                                              {"19"},
                                                              {"22"},
                                                              {"23"},
                                                              {"24"}}));
    EXPECT_EQ(result->FilterCount(), 1);
    EXPECT_EQ(Run(kept, {IntParam(15)}), (std::vector<TextRow>{{"15"}}));
}

// UPDATE and DELETE keep their WHERE filter too: executed again with other
// values, some of which move rows into or out of what the condition
// selects, each changes exactly the rows its values name.
TEST_F(PreparedWhere, ChangesWithAKeptFilterChangeTheRowsTheirValuesName) {
    std::map<int32_t, std::optional<int32_t>> model;
    for (int32_t k = 1; k <= 24; ++k)
        model[k] = k % 7 == 0 ? std::nullopt : k % 5 == 0 ? std::optional<int32_t>{k} : std::optional<int32_t>{1};
    auto table = [&] {
        std::vector<TextRow> rows;
        for (const auto &[k, x] : model)
            rows.push_back({std::to_string(k), x ? std::to_string(*x) : "NULL"});
        return rows;
    };
    auto contents = [&] {
        TQueryStatement select(Database());
        select.PrepareStatement("SELECT k, x FROM p ORDER BY k");
        return Run(select, {});
    };
    TQueryStatement update(Database());
    update.PrepareStatement("UPDATE p SET x = ? WHERE x = ?");
    for (const auto &[to, from] : std::vector<std::pair<int32_t, int32_t>>{
             {50, 1}, {1, 10}, {10, 50}, {7, 5}, {50, 50}, {5, 7}, {3, 99}, {99, 3}, {10, 1}}) {
        SCOPED_TRACE("x from " + std::to_string(from) + " to " + std::to_string(to));
        int32_t named = 0;
        for (auto &[k, x] : model)
            if (x == from) {
                x = to;
                ++named;
            }
        EXPECT_EQ(Launch(update, {IntParam(to), IntParam(from)}), nullptr);
        EXPECT_EQ(update.RowsAffected(), named);
        EXPECT_EQ(contents(), table());
    }
    EXPECT_GT(update.DataQuery().FWherePlansKept, 0);

    TQueryStatement remove(Database());
    remove.PrepareStatement("DELETE FROM p WHERE x = ?");
    for (const int32_t value : {15, 99, 10, 20, 1}) {
        SCOPED_TRACE("delete x = " + std::to_string(value));
        const auto named = std::erase_if(model, [&](const auto &Row) { return Row.second == value; });
        EXPECT_EQ(Launch(remove, {IntParam(value)}), nullptr);
        EXPECT_EQ(remove.RowsAffected(), static_cast<int32_t>(named));
        EXPECT_EQ(contents(), table());
    }
    EXPECT_GT(remove.DataQuery().FWherePlansKept, 0);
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

// A look-up by one value keeps the index it chose for its column, and that
// index's layout, from one execution to the next: the index deleted, added
// back at another position, moved down a position, or defined anew where it
// is, is taken as the table has it at each execution.
TEST_F(PreparedWhere, ALookUpTakesItsIndexAsTheTableHasItAfterTheIndexesChange) {
    TQueryStatement &kept = PrepareText("SELECT k FROM p EXCLUSIVE WHERE x = ?", true);
    TDataCursor &source = *kept.DataQuery().MasterSourceTable()->GetDataCursor();
    source.SetReadOnly(false);
    const auto expectLookUps = [&](const char *Step) {
        for (const int32_t x : {5, 20, 99, 10, 15}) {
            SCOPED_TRACE(std::string(Step) + ", x = " + std::to_string(x));
            const std::vector<TextRow> rows =
                x == 99 ? std::vector<TextRow>{} : std::vector<TextRow>{{std::to_string(x)}};
            EXPECT_EQ(Run(kept, {IntParam(x)}), rows);
        }
    };
    expectLookUps("as made");
    TIndexDefinition byX;
    byX.IndexName = "Byx";
    byX.KeyFieldCount = 1;
    byX.KeyFields[0] = static_cast<uint16_t>(source.GetPhysicalFieldNumber("x"));
    source.DeleteIndex("Byx");
    expectLookUps("deleted");
    source.AddSecondaryIndex(byX, false, false, false);
    expectLookUps("added back after the index on s");
    source.DeleteIndex("Bys");
    expectLookUps("moved down");
    source.DeleteIndex("Byx");
    byX.KeyDescendingFields[0] = true;
    source.AddSecondaryIndex(byX, false, false, false);
    expectLookUps("descending");
}

TEST_F(PreparedWhere, RowsChangedByAnotherSessionShowAtTheNextExecution) {
    TQueryStatement &kept = PrepareText("SELECT k, s FROM p WHERE x = ?");
    EXPECT_EQ(Run(kept, {IntParam(10)}), (std::vector<TextRow>{{"10", "b"}}));
    TDataDirectory &other = Database(StartDataSession(Engine()));
    for (const char *change : {"UPDATE p SET x = 10 WHERE k = 1", "DELETE FROM p WHERE k = 10",
                               "INSERT INTO p (k, x, s) VALUES (30, 10, 'z')"}) {
        ChangeIn(other, change);
    }
    EXPECT_EQ(Run(kept, {IntParam(10)}), (std::vector<TextRow>{{"1", "abc"}, {"30", "z"}}));
    EXPECT_EQ(kept.DataQuery().FWherePlansKept, 1);
}

// Key ranges over many index leaves, executed again with ranges that
// overlap the last one's, move past it or hold one key, while another
// session adds, changes and removes rows between executions: each execution
// gives what a fresh prepare gives, read forward and backward, and an
// UPDATE changes exactly the rows its range names.
TEST_F(PreparedWhere, RangesAcrossManyLeavesGiveTheirRowsAtEveryExecution) {
    constexpr int32_t Count = 3000;
    std::map<int32_t, int32_t> model;
    JoinTable wide{"w", {{"x", dtInteger, 0, true}}, {}};
    for (int32_t k = 1; k <= Count; ++k) {
        model[k] = k / 3;
        wide.Rows.push_back({JoinValue{k / 3}});
    }
    MakeTable(wide);
    TDataDirectory &other = Database(StartDataSession(Engine()));
    auto change = [&](const std::string &Sql) { ChangeIn(other, Sql); };
    const std::vector<std::pair<int32_t, int32_t>> ranges = {{1, 700},  {650, 1900},  {1899, 3000}, {1200, 1200},
                                                             {1, 4000}, {2999, 4000}, {5000, 6000}, {10, 2500}};
    int32_t added = 0;
    ForEachResultKind([&](bool Live, const std::string &Kind) {
        for (const char *sql :
             {"SELECT k, x FROM w WHERE k BETWEEN ? AND ? ORDER BY k", "SELECT k FROM w WHERE x >= ? AND x <= ?"}) {
            SCOPED_TRACE(sql + Kind);
            TQueryStatement &kept = PrepareText(sql, Live);
            for (const auto &[low, high] : ranges) {
                SCOPED_TRACE("range " + std::to_string(low) + " to " + std::to_string(high));
                // Rows in, out and across the range that comes next.
                ++added;
                change("INSERT INTO w (k, x) VALUES (" + std::to_string(Count + added) + ", " +
                       std::to_string(low + added % 3) + ")");
                change("DELETE FROM w WHERE k = " + std::to_string(low + added % 5));
                change("UPDATE w SET x = " + std::to_string(high) + " WHERE k = " + std::to_string(high - 1));
                ExpectWhatAFreshPrepareGives(kept, sql, Live, {IntParam(low), IntParam(high)});
            }
            EXPECT_GT(kept.DataQuery().FWherePlansKept, 0);
        }
    });

    TQueryStatement contents(Database());
    contents.PrepareStatement("SELECT k, x FROM w ORDER BY k");
    model.clear();
    for (const TextRow &row : Run(contents, {}))
        model[std::stoi(row.at(0))] = std::stoi(row.at(1));
    TQueryStatement update(Database());
    update.PrepareStatement("UPDATE w SET x = ? WHERE k BETWEEN ? AND ?");
    for (const auto &[low, high] : ranges) {
        SCOPED_TRACE("update " + std::to_string(low) + " to " + std::to_string(high));
        const int32_t to = -high;
        int32_t named = 0;
        for (auto &[k, x] : model)
            if (k >= low && k <= high) {
                x = to;
                ++named;
            }
        EXPECT_EQ(Launch(update, {IntParam(to), IntParam(low), IntParam(high)}), nullptr);
        EXPECT_EQ(update.RowsAffected(), named);
        std::vector<TextRow> expected;
        for (const auto &[k, x] : model)
            expected.push_back({std::to_string(k), std::to_string(x)});
        EXPECT_EQ(Run(contents, {}), expected);
    }
    EXPECT_GT(update.DataQuery().FWherePlansKept, 0);
}

// A look-up by a unique key gives a view of one record or none. Walked to
// and fro from either edge after each execution, it shows its record once
// each way and stops at both ends, whether the view is the index walked or
// its one sorted key, after the value named a missing key and back, and
// with the record changed or deleted by another session between
// executions or within the walk.
TEST_F(PreparedWhere, AOneKeyViewWalkedEitherWayStopsAtBothEdges) {
    TDataDirectory &other = Database(StartDataSession(Engine()));
    auto change = [&](const std::string &Sql) { ChangeIn(other, Sql); };
    // The walk's moves: SetToBegin, five steps (true: forward), SetToEnd,
    // four steps.
    const std::vector<std::optional<bool>> moves = {std::nullopt, true,  true,  false, false, true,
                                                    std::nullopt, false, false, true,  true};
    // What each move gives: a row ("k s"), BOF or EOF for a step; where
    // the cursor stands for SetToBegin and SetToEnd. Call is made after
    // the first Before moves.
    auto walk = [&](TDataCursor &Cursor, size_t Before, const std::function<void()> &Call) {
        std::vector<std::string> trace;
        std::vector<uint8_t> record(static_cast<size_t>(Cursor.RecordSize()));
        std::vector<const TFieldDefinition *> columns;
        for (uint16_t i = 1; i <= Cursor.FieldCount(); ++i)
            if (!Cursor.GetFieldDefinitionByPos(i)->Hidden)
                columns.push_back(Cursor.GetFieldDefinitionByPos(i));
        for (size_t i = 0; i < moves.size(); ++i) {
            if (i == Before)
                Call();
            if (!moves[i]) {
                const bool begin = i == 0;
                begin ? Cursor.SetToBegin() : Cursor.SetToEnd();
                trace.push_back(Cursor.IsBOF() && Cursor.IsEOF() ? "nowhere"
                                : Cursor.IsBOF()                 ? "at BOF"
                                : Cursor.IsEOF()                 ? "at EOF"
                                                                 : "inside");
                continue;
            }
            const bool forward = *moves[i];
            const uint16_t read = forward ? Cursor.GetNextRecord(record.data()) : Cursor.GetPriorRecord(record.data());
            if (read != 0) {
                trace.push_back(read == DUVUZO_BOF ? "BOF" : read == DUVUZO_EOF ? "EOF" : "error");
                continue;
            }
            int32_t key = 0;
            char text[16] = {};
            bool blank = false;
            Cursor.GetField(columns.at(0)->FieldNum, record.data(), &key, blank);
            Cursor.GetField(columns.at(1)->FieldNum, record.data(), text, blank);
            trace.push_back(std::to_string(key) + " " + text);
        }
        return trace;
    };
    // The walk over a view of the record with Text (nullptr: none).
    auto expected = [](int32_t Key, const char *Text) {
        if (Text == nullptr)
            return std::vector<std::string>{"nowhere", "EOF", "EOF", "BOF", "BOF", "EOF",
                                            "nowhere", "BOF", "BOF", "EOF", "EOF"};
        const std::string row = std::to_string(Key) + " " + Text;
        return std::vector<std::string>{"at BOF", row, "EOF", row, "BOF", row, "at EOF", row, "BOF", row, "EOF"};
    };
    struct Run {
        int32_t Key;
        // Another session's change before the execution, and one made
        // after the walk's first At moves.
        const char *Before, *During;
        size_t At;
        // The record's s before and after the change during the walk;
        // nullptr: no record.
        const char *Old, *Text;
    };
    const Run runs[] = {
        {5, "", "", 0, "abd", "abd"},
        {99, "", "", 0, nullptr, nullptr},
        {5, "", "", 0, "abd", "abd"},
        {6, "UPDATE p SET s = 'x6' WHERE k = 6", "", 0, "x6", "x6"},
        {24, "", "", 0, "ab", "ab"},
        {99, "", "", 0, nullptr, nullptr},
        {1, "", "", 0, "abc", "abc"},
        {13, "", "UPDATE p SET s = 'y13' WHERE k = 13", 1, "abd", "y13"},
        // Changed while the cursor stands on the record, before the step
        // off the view's end.
        {13, "", "UPDATE p SET s = 'w13' WHERE k = 13", 2, "y13", "w13"},
        {12, "", "DELETE FROM p WHERE k = 12", 1, "c", nullptr},
        {12, "", "", 0, nullptr, nullptr},
        {12, "INSERT INTO p (k, x, s) VALUES (12, 1, 'z12')", "DELETE FROM p WHERE k = 12", 2, "z12", nullptr},
        {12, "INSERT INTO p (k, x, s) VALUES (12, 1, 'c')", "", 0, "c", "c"},
        // Changed between the execution and the walk.
        {5, "", "UPDATE p SET s = 'v5' WHERE k = 5", 0, "abd", "v5"},
        {24, "", "DELETE FROM p WHERE k = 24", 0, "ab", nullptr},
        {24, "INSERT INTO p (k, x, s) VALUES (24, 1, 'ab')", "", 0, "ab", "ab"},
        // The rows as they first were, for the next pass.
        {6, "UPDATE p SET s = 'bb' WHERE k = 6", "UPDATE p SET s = 'abd' WHERE k = 13", 0, "bb", "bb"},
        {5, "UPDATE p SET s = 'abd' WHERE k = 5", "", 0, "abd", "abd"},
    };
    for (const uint8_t threshold : {uint8_t{1}, uint8_t{100}}) {
        Engine().SetFilterIndexThreshhold(threshold);
        TQueryStatement &kept = PrepareText("SELECT k, s FROM p WHERE k = ?", true);
        for (const Run &run : runs) {
            SCOPED_TRACE("key " + std::to_string(run.Key) + ", threshold " + std::to_string(threshold));
            if (*run.Before != '\0')
                change(run.Before);
            TDataCursor *result = Launch(kept, {IntParam(run.Key)});
            ASSERT_NE(result, nullptr);
            ASSERT_TRUE(kept.IsLiveResult());
            const std::vector<std::string> trace = walk(*result, run.At, [&] {
                if (*run.During != '\0')
                    change(run.During);
            });
            const std::vector<std::string> before = expected(run.Key, run.Old), after = expected(run.Key, run.Text);
            std::vector<std::string> wanted(after);
            std::copy_n(before.begin(), run.At, wanted.begin());
            EXPECT_EQ(trace, wanted);
        }
        EXPECT_GT(kept.DataQuery().FWherePlansKept, 0);
    }
}

// A look-up by a unique key reads and checks its record when it executes
// (or when the cursor moves before it); the first step onto the record may
// take that read as it stands. Whatever changed the record between the
// execution and that step shows in the step: a change by the session's own
// statement, by another session or another process, a rollback of the
// session's own change, and the record deleted with its slot given to a new
// record of the same key or of another.
TEST_F(PreparedWhere, AOneKeyLookUpsFirstStepShowsWhatChangedSinceTheExecution) {
    // Columns that no index holds: a change of the record changes no
    // index page.
    JoinTable plain{"u", {{"x", dtInteger}, {"s", dtString, 10}}, {}};
    for (int i = 1; i <= 8; ++i)
        plain.Rows.push_back({JoinValue{i}, std::string("s") + std::to_string(i)});
    MakeTable(plain);
    TDataDirectory &other = Database(StartDataSession(Engine()));
    ChildProcess child(FComponent, [this](ChildProcess &Child) {
        TDataSession *session = StartDataSession(Engine());
        session->SetPrivateDirectory(FPrivate.Path());
        TDataDirectory &database = Database(session);
        while (Child.WaitForParent() == 'u') {
            ChangeIn(database, "UPDATE u SET s = 'p5' WHERE k = 5");
            Child.Signal('d');
        }
        return 0;
    });
    // The key's row ("k s") or EOF, at the first step from before it.
    const auto firstStep = [](TDataCursor &Cursor) -> std::string {
        std::vector<uint8_t> record(static_cast<size_t>(Cursor.RecordSize()));
        const uint16_t read = Cursor.GetNextRecord(record.data());
        if (read != 0)
            return read == DUVUZO_EOF ? "EOF" : "error " + std::to_string(read);
        std::vector<const TFieldDefinition *> columns;
        for (uint16_t i = 1; i <= Cursor.FieldCount(); ++i)
            if (!Cursor.GetFieldDefinitionByPos(i)->Hidden)
                columns.push_back(Cursor.GetFieldDefinitionByPos(i));
        int32_t key = 0;
        char text[16] = {};
        bool blank = false;
        Cursor.GetField(columns.at(0)->FieldNum, record.data(), &key, blank);
        Cursor.GetField(columns.at(1)->FieldNum, record.data(), text, blank);
        return std::to_string(key) + " " + text;
    };
    struct Case {
        const char *Name;
        // Made before the execution, and between the move before the
        // record and the first step.
        std::function<void()> Before, Between;
        std::string Expected;
        // Put the table back as it was.
        std::vector<const char *> Restore;
        // The record found in the slot the execution found.
        bool SameSlot = false;
    };
    const auto same = [this](const char *Sql) { return [this, Sql] { ChangeIn(Database(), Sql); }; };
    const auto elsewhere = [&](const char *Sql) { return [&other, Sql] { ChangeIn(other, Sql); }; };
    const Case cases[] = {
        {"unchanged", {}, {}, "5 s5", {}},
        {"own statement", {}, same("UPDATE u SET s = 'o5' WHERE k = 5"), "5 o5", {"UPDATE u SET s = 's5' WHERE k = 5"}},
        {"another session",
         {},
         elsewhere("UPDATE u SET s = 'a5' WHERE k = 5"),
         "5 a5",
         {"UPDATE u SET s = 's5' WHERE k = 5"}},
        {"another process",
         {},
         [&] {
             child.Tell('u');
             ASSERT_EQ(child.WaitForChild(), 'd');
         },
         "5 p5",
         {"UPDATE u SET s = 's5' WHERE k = 5"}},
        {"rollback",
         [&] {
             Database().StartTransaction();
             ChangeIn(Database(), "UPDATE u SET s = 'r5' WHERE k = 5");
         },
         [&] { Database().RollbackTransaction(); },
         "5 s5",
         {}},
        {"slot given to the same key",
         {},
         [&] {
             ChangeIn(other, "DELETE FROM u WHERE k = 5");
             ChangeIn(other, "INSERT INTO u (k, x, s) VALUES (5, 5, 'n5')");
         },
         "5 n5",
         {"UPDATE u SET s = 's5' WHERE k = 5"},
         true},
        {"slot given to another key",
         {},
         [&] {
             ChangeIn(other, "DELETE FROM u WHERE k = 5");
             ChangeIn(other, "INSERT INTO u (k, x, s) VALUES (40, 5, 'n40')");
         },
         "EOF",
         {"DELETE FROM u WHERE k = 40", "INSERT INTO u (k, x, s) VALUES (5, 5, 's5')"}},
    };
    // The view's one key listed, as a look-up in a large table has it.
    Engine().SetFilterIndexThreshhold(100);
    // From a key after the record's (the execution's reposition finds no
    // key there, the move before it reads it) and before it (the
    // reposition lands on it).
    for (const int32_t last : {6, 4}) {
        for (const Case &test : cases) {
            SCOPED_TRACE(std::string(test.Name) + ", after key " + std::to_string(last));
            TQueryStatement &kept = PrepareText("SELECT k, s FROM u WHERE k = ?", true);
            ASSERT_NE(Launch(kept, {IntParam(last)}), nullptr);
            if (test.Before)
                test.Before();
            TDataCursor *result = Launch(kept, {IntParam(5)});
            ASSERT_NE(result, nullptr);
            ASSERT_TRUE(kept.IsLiveResult());
            result->SetToBegin();
            ASSERT_TRUE(result->IsBOF() && !result->IsEOF());
            const int32_t slot = result->GetPhysicalRecordNumber();
            if (test.Between)
                test.Between();
            EXPECT_EQ(firstStep(*result), test.Expected);
            if (test.SameSlot) {
                EXPECT_EQ(result->GetPhysicalRecordNumber(), slot);
            }
            EXPECT_EQ(firstStep(*result), "EOF");
            EXPECT_EQ(kept.DataQuery().FWherePlansKept, 1);
            FRun.reset();
            for (const char *sql : test.Restore)
                ChangeIn(Database(), sql);
            EXPECT_EQ(Select("SELECT k, s FROM u WHERE k = 5"), (std::vector<TextRow>{{"5", "s5"}}));
        }
    }
    child.Tell('q');
    EXPECT_EQ(child.Join(), 0);
}

// One execution of a repeated look-up: its value, what is changed before it
// ("{t}" is the table) by another session or (Process) by another process,
// and the moves after it: n and p step forward and back, b and e go to
// either end, w writes s of the current record through the result, r reads
// the record number. Another session makes Meanwhile at m, or between the
// execution and the first move when there is no m.
struct LookUpStep {
    ParamValue Key;
    std::vector<std::string> Changes;
    bool Process;
    const char *Moves;
    std::vector<std::string> Meanwhile = {};
};

std::string ParamText(const ParamValue &Value) {
    return Value.Of == ParamValue::IsText ? Value.Text : std::to_string(Value.Integer);
}

// A look-up built its own way, against the general build of the same
// look-up written as two equal conditions (Column = ? AND Column = ?): on
// two tables made alike from Table, the place after each execution and the
// rows at every move are the same, whatever the filter index threshold.
// FirstLine, the first step's trace, shows that the walks read what the
// steps name.
class LookUpTrace : public PreparedWhere {
protected:
    void ExpectTheGeneralBuildsView(const JoinTable &Table, const std::string &Column,
                                    const std::vector<LookUpStep> &Steps, const std::string &FirstLine) {
        TDataDirectory &other = Database(StartDataSession(Engine()));
        for (const uint8_t threshold : {uint8_t{100}, uint8_t{1}}) {
            SCOPED_TRACE("threshold " + std::to_string(threshold));
            Engine().SetFilterIndexThreshhold(threshold);
            const std::string suffix = std::to_string(threshold);
            const std::vector<std::string> own =
                Trace(other, Table, Table.Name + "one" + suffix, Column + " = ?", Steps);
            const std::vector<std::string> general =
                Trace(other, Table, Table.Name + "two" + suffix, Column + " = ? AND " + Column + " = ?", Steps);
            EXPECT_EQ(own.size(), Steps.size());
            for (size_t i = 0; i < own.size() && i < general.size(); ++i)
                EXPECT_EQ(own[i], general[i]);
            EXPECT_EQ(own.empty() ? "" : own[0], FirstLine);
        }
    }

private:
    static std::string State(TDataCursor &Cursor) {
        return std::string(Cursor.IsBOF() && Cursor.IsEOF() ? "nowhere"
                           : Cursor.IsBOF()                 ? "at BOF"
                           : Cursor.IsEOF()                 ? "at EOF"
                                                            : "inside") +
               " slot " + std::to_string(Cursor.GetPhysicalRecordNumber()) + " of " +
               std::to_string(Cursor.GetRecordCount());
    }

    std::vector<std::string> Trace(TDataDirectory &Other, JoinTable Table, const std::string &Name,
                                   const std::string &Where, const std::vector<LookUpStep> &Steps) {
        std::vector<std::string> trace;
        Table.Name = Name;
        MakeTable(Table);
        TQueryStatement &kept = PrepareText("SELECT k, s FROM " + Name + " WHERE " + Where, true);
        const bool twice = Where.find("AND") != std::string::npos;
        const auto named = [&Name](std::vector<std::string> Changes) {
            for (std::string &sql : Changes)
                sql.replace(sql.find("{t}"), 3, Name);
            return Changes;
        };
        for (const LookUpStep &step : Steps) {
            const std::vector<std::string> changes = named(step.Changes);
            if (step.Process)
                ChangeInAnotherProcess(changes);
            else
                for (const std::string &sql : changes)
                    ChangeIn(Other, sql);
            std::vector<ParamValue> params = {step.Key};
            if (twice)
                params.push_back(step.Key);
            TDataCursor *result = Launch(kept, params);
            if (result == nullptr || !kept.IsLiveResult()) {
                trace.push_back("no live result");
                continue;
            }
            std::string line = "key " + ParamText(step.Key) + ": " + State(*result);
            const auto meanwhile = [&] {
                if (step.Process && !step.Meanwhile.empty())
                    ChangeInAnotherProcess(named(step.Meanwhile));
                else
                    for (const std::string &sql : named(step.Meanwhile))
                        ChangeIn(Other, sql);
            };
            if (std::strchr(step.Moves, 'm') == nullptr)
                meanwhile();
            std::vector<uint8_t> record(static_cast<size_t>(result->RecordSize()));
            for (const char *move = step.Moves; *move != '\0'; ++move) {
                if (*move == 'm') {
                    meanwhile();
                    continue;
                }
                line += " | ";
                if (*move == 'r') {
                    line += "number " + std::to_string(result->GetRecordNumber());
                    continue;
                }
                if (*move == 'b' || *move == 'e') {
                    *move == 'b' ? result->SetToBegin() : result->SetToEnd();
                    line += State(*result);
                    continue;
                }
                if (*move == 'w') {
                    const uint16_t read = result->GetCurrentRecord(record.data(), true);
                    line += "write " + std::to_string(read);
                    if (read == 0) {
                        const std::string text = "w" + ParamText(step.Key);
                        result->PutField(2, record.data(), text.c_str());
                        result->ModifyRecord(record.data(), true, false, false);
                        line += " " + State(*result);
                    }
                    continue;
                }
                const uint16_t read =
                    *move == 'n' ? result->GetNextRecord(record.data()) : result->GetPriorRecord(record.data());
                if (read != 0) {
                    line += read == DUVUZO_BOF ? "BOF" : read == DUVUZO_EOF ? "EOF" : std::to_string(read);
                    continue;
                }
                bool blank = false;
                int32_t key = 0;
                char text[16] = {};
                result->GetField(1, record.data(), &key, blank);
                result->GetField(2, record.data(), text, blank);
                line += std::to_string(key) + " " + text;
            }
            trace.push_back(line);
        }
        return trace;
    }
};

// A look-up by a unique one-field key, the active index's: one descent of
// it gives the record, the key list's key and the cursor's entry. Whatever
// the key (present, absent, the first, the last, below or above the last
// one's), whatever changed between executions (the record deleted and its
// slot given to another by another process or session) and whatever is
// done through the result (an edit, a walk).
TEST_F(LookUpTrace, AUniqueKeyLookUpLeavesTheViewTheGeneralBuildLeaves) {
    JoinTable table{"u", {{"s", dtString, 10}}, {}};
    for (int i = 1; i <= 24; ++i)
        table.Rows.push_back({std::string("s") + std::to_string(i)});
    const std::vector<LookUpStep> steps = {
        {IntParam(12), {}, false, "npnp"},
        {IntParam(99), {}, false, "npbe"},
        {IntParam(1), {}, false, "pnn"},
        {IntParam(24), {}, false, "nppe"},
        {IntParam(3), {}, false, "nn"},
        {IntParam(17), {}, false, "pn"},
        {IntParam(17), {}, false, "ep"},
        {IntParam(5), {}, false, "pwnpn"},
        {IntParam(5), {}, false, "n"},
        {IntParam(6), {"UPDATE {t} SET s = 'u6' WHERE k = 6"}, false, "nn"},
        {IntParam(20), {"DELETE FROM {t} WHERE k = 20", "INSERT INTO {t} (k, s) VALUES (40, 'n40')"}, true, "nb"},
        {IntParam(40), {}, false, "npn"},
        {IntParam(20), {}, false, "pn"},
        {IntParam(8), {"DELETE FROM {t} WHERE k = 8", "INSERT INTO {t} (k, s) VALUES (41, 'n41')"}, false, "nn"},
        {IntParam(41), {}, false, "nwpn"},
        {IntParam(8), {"INSERT INTO {t} (k, s) VALUES (8, 'b8')"}, false, "ppn"},
        {IntParam(2), {}, false, ""},
        {IntParam(23), {}, false, "n"},
    };
    ExpectTheGeneralBuildsView(table, "k", steps, "key 12: at BOF slot 12 of 1 | 12 s12 | BOF | 12 s12 | BOF");
}

// A look-up by a value of another index than the result's order (a bar code
// on a result in code order), not unique: one walk of that index gives the
// few records that hold the value, and the key list and the place come from
// them. Values held by none, one, several or more than a look-up keeps
// (b09), values that come to be held by more or fewer between executions,
// a slot given to another record by another process, and writes through
// the result.
TEST_F(LookUpTrace, AnotherIndexsLookUpLeavesTheViewTheGeneralBuildLeaves) {
    JoinTable table{"g", {{"g", dtString, 14, true}, {"s", dtString, 10}}, {}};
    for (int i = 1; i <= 34; ++i) {
        const int held = i <= 20 ? i : i <= 24 ? 7 : 9;
        table.Rows.push_back({std::string(held < 10 ? "b0" : "b") + std::to_string(held), "s" + std::to_string(i)});
    }
    const std::vector<LookUpStep> steps = {
        {TextParam("b12"), {}, false, "npnp"},
        {TextParam("b99"), {}, false, "npbe"},
        {TextParam("a00"), {}, false, "pnn"},
        {TextParam("b07"), {}, false, "nnnnnnpe"},
        {TextParam("b09"), {}, false, "nnpeb"},
        {TextParam("b01"), {}, false, "pn"},
        {TextParam("b20"), {}, false, "ep"},
        {TextParam("b05"), {}, false, "pwnpn"},
        {TextParam("b12"), {"UPDATE {t} SET g = 'b12' WHERE k = 13"}, false, "nnnpp"},
        {TextParam("b13"), {}, false, "n"},
        {TextParam("b20"),
         {"DELETE FROM {t} WHERE k = 20", "INSERT INTO {t} (k, g, s) VALUES (40, 'b20', 'n40')"},
         true,
         "nb"},
        {TextParam("b07"), {"UPDATE {t} SET g = 'b07' WHERE k BETWEEN 1 AND 4"}, false, "nnnnnnnnnnpe"},
        {TextParam("b07"), {"UPDATE {t} SET g = 'b01' WHERE k BETWEEN 1 AND 4"}, false, "wnn"},
        {TextParam("b01"), {}, false, "nnnnn"},
        {TextParam("b08"), {"DELETE FROM {t} WHERE k = 8"}, false, "n"},
        {TextParam(""), {}, false, "n"},
        // Longer than the column: its first 14 characters are a value held,
        // but no value equals it.
        {TextParam("b123456789012345"), {"UPDATE {t} SET g = 'b1234567890123' WHERE k = 3"}, false, "n"},
        {TextParam("b1234567890123"), {}, false, "n"},
        // The record found changed, deleted, given another key or its slot
        // given to another after the execution, before the view's first
        // read; each after a value held by none, which leaves no place.
        {TextParam("b99"), {}, false, ""},
        {TextParam("b15"), {}, false, "bn", {"UPDATE {t} SET s = 'm15' WHERE k = 15"}},
        {TextParam("b99"), {}, false, ""},
        {TextParam("b16"), {}, false, "nn", {"DELETE FROM {t} WHERE k = 16"}},
        {TextParam("b99"), {}, false, ""},
        {TextParam("b17"), {}, false, "bnp", {"UPDATE {t} SET k = 43 WHERE k = 17"}},
        {TextParam("b99"), {}, false, ""},
        {TextParam("b18"),
         {},
         false,
         "bn",
         {"DELETE FROM {t} WHERE k = 18", "INSERT INTO {t} (k, g, s) VALUES (41, 'b18', 'n41')"}},
        {TextParam("b99"), {}, false, ""},
        {TextParam("b19"),
         {},
         false,
         "nn",
         {"DELETE FROM {t} WHERE k = 19", "INSERT INTO {t} (k, g, s) VALUES (42, 'b42', 'n42')"}},
        // The record number on the view's first row: its place in the
        // result's index, as it stands, or where it stood when another
        // session has deleted the record since.
        {TextParam("b99"), {}, false, ""},
        {TextParam("b14"), {}, false, "nrpr"},
        {TextParam("b99"), {}, false, ""},
        {TextParam("b13"), {}, false, "nmrn", {"UPDATE {t} SET s = 'm13' WHERE k = 13"}},
        {TextParam("b99"), {}, false, ""},
        {TextParam("b11"), {}, false, "nmrn", {"DELETE FROM {t} WHERE k = 11"}},
        // The row read at the view's begin and changed by another process
        // before the first step, which reads it again.
        {TextParam("b99"), {}, false, ""},
        {TextParam("b12"), {}, true, "bmn", {"UPDATE {t} SET s = 'p12' WHERE k = 12"}},
        // One record found after another: the cursor stood on a record
        // above, below or at the found one, at either edge, or on a place
        // whose leaf was never read.
        {TextParam("b14"), {}, false, "n"},
        {TextParam("b03"), {}, false, "e"},
        {TextParam("b16"), {}, false, "b"},
        {TextParam("b16"), {}, false, "np"},
        {TextParam("b02"), {}, false, "pn"},
        {TextParam("b05"), {}, false, ""},
        {TextParam("b06"), {}, false, ""},
        {TextParam("b04"), {}, false, "n"},
        {TextParam("b04"), {"DELETE FROM {t} WHERE k = 4"}, false, "n"},
    };
    ExpectTheGeneralBuildsView(table, "g", steps, "key b12: at BOF slot 12 of 1 | 12 s12 | BOF | 12 s12 | BOF");
}

} // namespace
} // namespace engine::testing
