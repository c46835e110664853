// Random conditions over random products: the records a filter shows
// through the indexes equal the records the condition, evaluated record
// by record without any rewriting, selects; under every index, with and
// without costs, under a range and in chains of filters.
#include <sqlite3.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <set>

#include "filter_fixture.h"

namespace engine::testing {
namespace {

// A condition as the filter states it and as the oracle evaluates it: the
// filters' "Jo*" is LIKE 'Jo%' for the oracle.
struct Condition {
    std::string Filter;
    // Differs from Filter only where a term uses the trailing star. Make combines both texts in
    // step, so they keep the same shape.
    std::string Oracle;
};

// Day 1 is 0001-01-01, hence the Day - 1 added to that date: 738000 becomes 2021-07-29, the first
// day RandomProduct can give.
std::string DateText(int32_t Day) {
    using namespace std::chrono;
    const year_month_day date{sys_days{year{1} / 1 / 1} + days{Day - 1}};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(date.year()), unsigned(date.month()), unsigned(date.day()));
    return text;
}

class ConditionMaker {
public:
    // The generator is held by reference and shared with the caller, so it must outlive the maker,
    // and each draw here shifts the caller's later draws.
    ConditionMaker(std::mt19937 &Random, bool Ascii, bool Nulls) : FRandom(Random), FAscii(Ascii), FNulls(Nulls) {}

    // Builds a random tree of conditions. Depth 0 gives a single term and one call in three stops
    // early, so a depth of 2 yields at most four terms.
    Condition Make(int Depth) {
        if (Depth <= 0 || Pick(3) == 0)
            return Term();
        // Both sides are drawn before the operator is chosen, and NOT simply discards the right
        // one. Two declarators in one declaration run in order, so left takes its numbers before
        // right.
        Condition left = Make(Depth - 1), right = Make(Depth - 1);
        switch (Pick(5)) {
        case 0:
            return {"NOT (" + left.Filter + ")", "NOT (" + left.Oracle + ")"};
        case 1:
        // Two draws in five give OR, two give AND and one NOT. The parentheses keep the tree's
        // shape whatever the precedence of the operators inside.
        case 2:
            return {"(" + left.Filter + ") OR (" + right.Filter + ")",
                    "(" + left.Oracle + ") OR (" + right.Oracle + ")"};
        default:
            return {"(" + left.Filter + ") AND (" + right.Filter + ")",
                    "(" + left.Oracle + ") AND (" + right.Oracle + ")"};
        }
    }

private:
    int Pick(int N) { return int(FRandom() % unsigned(N)); }
    // Returns a reference into Values. Callers pass a temporary list, so the element has to be
    // copied within the same expression, as they do by returning or storing a std::string.
    template <typename T> const T &One(const std::vector<T> &Values) {
        return Values[size_t(Pick(int(Values.size())))];
    }

    std::string Op() { return One<std::string>({"=", "<>", ">", "<", ">=", "<="}); }
    // Constants for Qty and Stock, and for Code inside lists and BETWEEN. Both 32-bit limits are
    // here, and 7 and 11 are quantities that no generated row has.
    std::string Quantity() {
        if (FNulls && Pick(8) == 0)
            return "NULL";
        return One<std::string>({"-2147483648", "2147483647", "-5", "0", "5", "10", "20", "50", "99", "7", "11"});
    }
    // Each constant is a multiple of 0.125 from -100 to 399.875, the steps and limits of the
    // generated prices, so a row can equal any of them.
    std::string Price() {
        if (FNulls && Pick(8) == 0)
            return "NULL";
        return One<std::string>({"12.5", "-3.125", "0", "100", "-100", "250.875", "399.875", "7"});
    }
    std::string Name() {
        if (FNulls && Pick(8) == 0)
            return "NULL";
        // 'a' and 'Jos' equal no generated name but begin some, which tells a whole comparison
        // from a partial one.
        std::vector<std::string> names = {"'Jo'", "'joana'", "'JOANA'", "'Maria'", "'Zeca'", "'a'", "'Jos'", "'b'"};
        if (!FAscii)
            names.insert(names.end(), {"'Jo\xe3o'", "'\xc1gua'", "'agua'", "''", "'\xff'"});
        return One(names);
    }
    std::string Day() {
        if (FNulls && Pick(8) == 0)
            return "NULL";
        // Gives days 737998 to 738041, while rows hold 738000 to 738039, so a constant can lie up
        // to two days outside the data on either side.
        return "'" + DateText(738000 + Pick(44) - 2) + "'";
    }
    std::string Value(const std::string &Column) {
        if (Column == "Qty" || Column == "Stock")
            return Quantity();
        if (Column == "Price")
            return Price();
        if (Column == "Day")
            return Day();
        // Name and Brand both take their constants from the names. Code is not expected here: Term
        // draws its own value or asks for a Qty one.
        return Name();
    }

    Condition Same(const std::string &Text) { return {Text, Text}; }

    Condition Term() {
        // Plain mode leaves out Day, because the SQLite table has no such column, and takes Brand
        // instead.
        const std::string column = FAscii ? One<std::string>({"Qty", "Price", "Name", "Stock", "Code", "Brand"})
                                          : One<std::string>({"Qty", "Price", "Name", "Stock", "Day", "Code"});
        const std::string value = column == "Code" ? std::to_string(Pick(60)) : Value(column);
        // Numbers without a case of their own fall to the plain comparison at the end: one draw in
        // eight in plain mode, four in eleven otherwise. The LIKE, star and UPPER/LOWER cases
        // ignore the chosen column and use Name.
        switch (Pick(FAscii ? 8 : 11)) {
        // The constant stands on the left, as in 10 < Qty, so the filter also meets comparisons
        // written the other way round.
        case 0:
            return Same(value + " " + Op() + " " + column);
        case 1: {
            std::string list = Value(column == "Code" ? "Qty" : column);
            // Runs one to three times, so with the first value the list has two to four, and may
            // repeat one.
            for (int i = Pick(3); i >= 0; --i)
                list += ", " + Value(column == "Code" ? "Qty" : column);
            return Same(column + (Pick(2) == 0 ? " IN (" : " NOT IN (") + list + ")");
        }
        case 2: {
            // The two ends are drawn independently, so low can exceed high; BETWEEN 50 AND 5 must
            // then select nothing in both answers.
            const std::string low = Value(column == "Code" ? "Qty" : column);
            const std::string high = Value(column == "Code" ? "Qty" : column);
            return Same(column + (Pick(2) == 0 ? " BETWEEN " : " NOT BETWEEN ") + low + " AND " + high);
        }
        case 3: {
            const std::string prefix = One<std::string>({"Jo", "jo", "A", "Mar", "Z", "", "J"});
            return Same(std::string("Name ") + (Pick(3) == 0 ? "NOT " : "") + "LIKE '" + prefix + "%'");
        }
        // A pattern that starts with the wildcard gives no leading text to look up in an index, so
        // this reaches the evaluation record by record.
        case 4:
            return Same(std::string("Name LIKE '%") + One<std::string>({"a", "o", "A"}) + "'");
        // The only term whose two texts differ. Name <> 'Jo*' goes to the filter and Name NOT LIKE
        // 'Jo%' to the oracle, which would take the star as an ordinary character.
        case 5: {
            const std::string prefix = One<std::string>({"Jo", "jo", "M", "Al"});
            const bool negated = Pick(2) == 0;
            return {std::string("Name ") + (negated ? "<> '" : "= '") + prefix + "*'",
                    std::string("Name ") + (negated ? "NOT LIKE '" : "LIKE '") + prefix + "%'"};
        }
        case 6:
            return Same(std::string(Pick(2) == 0 ? "UPPER(Name) = UPPER(" : "LOWER(Name) = LOWER(") + Name() + ")");
        default:
            return Same(column + " " + Op() + " " + value);
        }
    }

    std::mt19937 &FRandom;
    // Chooses the columns, the name constants and the mix of terms that SQLite can answer alike.
    bool FAscii;
    bool FNulls;
};

struct Scenario {
    int32_t LocaleID;
    uint32_t Seed;
};

class FilterModel : public FilterTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(FilterModel, FilteredViewsEqualTheConditionsEvaluatedRecordByRecord) {
    const Scenario scenario = GetParam();
    // One generator makes the rows, the conditions and the choices of each round, so an added draw
    // changes everything after it for every seed.
    std::mt19937 random(scenario.Seed);
    std::vector<Product> rows;
    for (int32_t code = 1; code <= 60; ++code)
        rows.push_back(RandomProduct(random, code, true, false));
    MakeProducts(scenario.LocaleID, rows);
    TDataCursor &cursor = OpenProducts();
    ConditionMaker maker(random, false, true);
    const std::vector<int32_t> positions = {0, 1, 2, 3, 4, 5, 6, NoIndexPos};
    for (int round = 0; round < 120; ++round) {
        const Condition condition = maker.Make(2);
        const int32_t index = positions[size_t(random() % positions.size())];
        const bool costs = random() % 2 == 0;
        // Shape 0 is a lone filter, 1 a range under it, 2 a chain of two filters and 3 a filter
        // that is deactivated after the check. Shape 1 under an index other than 0 acts as shape
        // 0, since the range is one of codes.
        const int shape = int(random() % 4);
        SCOPED_TRACE(condition.Filter + " / index " + std::to_string(index) + " / costs " + std::to_string(costs) +
                     " / shape " + std::to_string(shape));
        cursor.SetIndexPos(index);
        std::string oracle = condition.Oracle;
        if (shape == 1 && index == 0) {
            // A range of codes.
            const int32_t low = int32_t(random() % 30), high = low + int32_t(random() % 30);
            // The RecordOf buffers are temporaries that live until the call ends, long enough for
            // the pointers passed. Both ends belong to the range: low 10 and high 25 add Code >=
            // 10 AND Code <= 25 to the oracle.
            cursor.SetRange(false, RecordOf(cursor, {.Code = low}).data(), 1, RecordOf(cursor, {.Code = high}).data(),
                            1);
            oracle = "(" + oracle + ") AND Code >= " + std::to_string(low) + " AND Code <= " + std::to_string(high);
        }
        if (shape == 2) {
            // A chain: the second filter narrows the first one's records.
            const Condition first = maker.Make(1);
            Apply(cursor, first.Filter, false, costs);
            // The parentheses are needed because either text may have OR at its top, which binds
            // weaker than the added AND.
            oracle = "(" + oracle + ") AND (" + first.Oracle + ")";
        }
        // UseExisting is set for shapes 2 and 3. In shape 2 it narrows by the filter activated
        // just before; in shape 3 there is no earlier one.
        TFilter *filter = Apply(cursor, condition.Filter, shape >= 2, costs);
        const std::vector<int32_t> expected = Evaluate(cursor, oracle);
        EXPECT_EQ(Visible(cursor), expected);
        EXPECT_EQ(cursor.GetRecordCount(), int32_t(expected.size()));
        if (shape == 3) {
            // Deactivated, the view is the table's again.
            cursor.DeactivateFilter(filter);
            EXPECT_EQ(cursor.GetRecordCount(), int32_t(FModel.size()));
        }
        // A null handle drops all filters of the cursor, both of a chain included. With the range
        // reset too, the next round starts from the whole table.
        cursor.DropFilter(nullptr);
        if (cursor.RangeInEffect())
            cursor.ResetRange();
        // Stops at the first failing round, whose trace holds the condition to reproduce.
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, FilterModel,
                         ::testing::Values(Scenario{0, 1}, Scenario{0, 2}, Scenario{0, 3}, Scenario{0, 6},
                                           Scenario{0, 7}, Scenario{1046, 4}, Scenario{1046, 5}, Scenario{1046, 8},
                                           Scenario{1046, 9}, Scenario{1046, 10}),
                         [](const auto &Info) {
                             // GoogleTest needs unique names of letters, digits and underscores,
                             // such as Locale1046Seed4, so a locale and seed pair may be listed
                             // only once.
                             return "Locale" + std::to_string(Info.param.LocaleID) + "Seed" +
                                    std::to_string(Info.param.Seed);
                         });

// Where the two agree (no NULLs, plain letters, no locale, LIKE minding
// case) the same conditions on a copy of the table in SQLite select the
// same rows.
TEST_F(FilterTest, FilteredViewsAgreeWithSQLite) {
    // Rows are made without NULLs because the inserts below dereference each optional, and with
    // plain letters because names go into the SQL text unescaped.
    std::mt19937 random(21);
    std::vector<Product> rows;
    for (int32_t code = 1; code <= 150; ++code)
        rows.push_back(RandomProduct(random, code, false, true));
    MakeProducts(0, rows);
    TDataCursor &cursor = OpenProducts();

    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    // Closes the database also when an ASSERT leaves the test early.
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> close(db, sqlite3_close);
    auto run = [&](const std::string &Sql) {
        ASSERT_EQ(sqlite3_exec(db, Sql.c_str(), nullptr, nullptr, nullptr), 0) << Sql;
    };
    // SQLite's LIKE ignores the case of ASCII letters by default; without this, 'jo%' would also
    // select Jo.
    run("PRAGMA case_sensitive_like = ON");
    run("CREATE TABLE produtos (Code INTEGER PRIMARY KEY, Qty INTEGER, Price REAL, Name TEXT, Brand TEXT, Stock "
        "INTEGER)");
    for (const Product &p : rows) {
        char price[64];
        // Seventeen significant digits bring a double back exactly, so equality on Price means the
        // same on both sides.
        std::snprintf(price, sizeof price, "%.17g", *p.Price);
        run("INSERT INTO produtos VALUES (" + std::to_string(p.Code) + ", " + std::to_string(*p.Qty) + ", " + price +
            ", '" + *p.Name + "', '" + *p.Brand + "', " + std::to_string(*p.Stock) + ")");
    }
    // The engine's view yields record numbers and SQLite yields codes, so this map turns the first
    // into the second.
    std::map<int32_t, int32_t> codeOf;
    for (const auto &[number, record] : FModel) {
        int32_t code = 0;
        bool blank = false;
        cursor.GetField(ProdCode, record.data(), &code, blank);
        codeOf[number] = code;
    }
    ConditionMaker maker(random, true, false);
    // Index 6, on Day, is left out, as no condition made here uses that column.
    const std::vector<int32_t> positions = {0, 1, 2, 3, 4, 5, NoIndexPos};
    for (int round = 0; round < 150; ++round) {
        const Condition condition = maker.Make(2);
        const int32_t index = positions[size_t(random() % positions.size())];
        SCOPED_TRACE(condition.Filter + " / index " + std::to_string(index));
        cursor.SetIndexPos(index);
        Apply(cursor, condition.Filter, false, random() % 2 == 0);
        std::set<int32_t> engineCodes;
        for (const int32_t number : Visible(cursor))
            engineCodes.insert(codeOf[number]);
        std::set<int32_t> sqliteCodes;
        sqlite3_stmt *statement = nullptr;
        const std::string sql = "SELECT Code FROM produtos WHERE " + condition.Oracle;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
        while (sqlite3_step(statement) == SQLITE_ROW)
            sqliteCodes.insert(sqlite3_column_int(statement, 0));
        // Must come before the connection closes, since sqlite3_close refuses while a statement is
        // still open.
        sqlite3_finalize(statement);
        EXPECT_EQ(engineCodes, sqliteCodes);
        EXPECT_EQ(cursor.GetRecordCount(), int32_t(sqliteCodes.size()));
        cursor.DropFilter(nullptr);
        if (HasFailure())
            return;
    }
}

} // namespace
} // namespace engine::testing
