// Every built-in function over a row of values at their limits and a row of
// NULLs, with the faults of the text and rounding functions pinned down.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <set>
#include <string>

#include "engine/expressions/cursor_link.h"
#include "engine/expressions/function_library.h"
#include "engine/storage/errors/engine_error.h"
#include "eval_support.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/exceptions.h"

namespace engine {
namespace {

using test::Row;
using test::Table;
using test::Value;

// A cursor that answers full-text questions from what it was asked.
class FakeCursor : public TExpCursor {
public:
    // Notes the arguments in Asked, replacing the previous note, and answers with a plain
    // substring search, so a test can check both what was passed and that the answer came back.
    bool TextSearch(std::uint16_t FieldNum, const std::string &FieldName, std::int32_t FieldLength,
                    const char *FieldValue, std::int32_t SearchLength, const char *SearchWords) override {
        Asked = std::to_string(FieldNum) + " " + FieldName + " " + std::to_string(FieldLength) + " [" +
                std::string(FieldValue) + "] " + std::to_string(SearchLength) + " [" + SearchWords + "]";
        return std::string(FieldValue).find(SearchWords) != std::string::npos;
    }
    std::int32_t TextOccurs(std::uint16_t FieldNum, const std::string &FieldName, std::int32_t FieldLength,
                            const char *FieldValue, std::int32_t SearchLength, const char *SearchWords) override {
        // Called only to fill Asked; its answer is dropped. The fixed 3 matches no real count in
        // the test texts, so it can only have come from this cursor.
        TextSearch(FieldNum, FieldName, FieldLength, FieldValue, SearchLength, SearchWords);
        return 3;
    }
    std::int32_t GetLastAutoIncID() override { return 41; }
    std::string Asked;
};

// Hands out a pointer to its own Cursor, so the source has to outlive each tree or column that
// refers to it. The flag lets a test choose between the two kinds of source.
class FakeSource : public TExpDataSource {
public:
    explicit FakeSource(bool sourceTable) : FSourceTable(sourceTable) {}
    TExpCursor *DataCursor() override { return &Cursor; }
    bool IsSourceTable() const override { return FSourceTable; }
    FakeCursor Cursor;

private:
    bool FSourceTable;
};

// Kept at namespace scope because the static table in Kinds stores its address, and the full-text
// test reads Cursor.Asked from it afterwards.
FakeSource TheTextTable(false);

// The columns shared by the tests here, built on first use. The two added columns come last, so
// Values must end with their two texts in the same order. The lengths include a terminator: c
// holds 5 characters and memo 40.
const Table &Kinds() {
    static const Table table = [] {
        std::vector<test::Column> columns = test::EveryKind();
        columns.push_back({"c", dtString, 6, 0, sdtFixedChar});
        columns.push_back({"memo", dtString, 41, 0, sdtNone, &TheTextTable});
        return Table(columns);
    }();
    return table;
}

// One value for each column of Kinds, in the same order. The integers sit at the ends of their
// ranges, where ABS, MOD and FLOOR have edge cases. Bcd takes ten-thousandths and a number of
// places, so 123400 with 2 is 12.34.
const Row &Values() {
    static const Row row{test::SmallInt(-32768),
                         test::Word(65535),
                         test::Integer(2147483647),
                         test::LargeInt(INT64_MIN),
                         test::Float(-2.5),
                         test::Bcd(123400, 2),
                         test::Date(2021, 1, 3),
                         test::Time(13, 45, 12, 345),
                         test::Timestamp(2021, 1, 3, 13, 45, 12, 345),
                         test::Boolean(1),
                         test::Text("Hello"),
                         test::Text("ab   "),
                         test::Text("red green blue")};
    return row;
}

// Built from the columns of Kinds, so a column added there gets its typed NULL here without
// further change.
const Row &Nulls() {
    static const Row row = [] {
        Row r;
        for (const test::Column &c : Kinds().Columns)
            r.push_back(test::Null(c.Type));
        return r;
    }();
    return row;
}

// Prepares a new tree for each call, so no state passes from one case to the next. The result is
// taken from the root node while the tree is still alive.
Value Evaluate(std::string_view text, const Row &row = Values()) {
    TExpTree tree = Kinds().Prepare(text);
    test::EvaluateOn(tree.get(), row);
    return test::ResultOf(*tree);
}

// OnNulls picks the row the expression runs on; cases that leave it out use Values.
struct Case {
    const char *Text;
    Value Expected;
    bool OnNulls = false;
};

// Uses EXPECT rather than ASSERT so that one wrong case does not hide those after it, and prints
// the expression, since the line number is the same for the whole table.
void Check(std::initializer_list<Case> cases) {
    for (const Case &c : cases)
        EXPECT_EQ(Evaluate(c.Text, c.OnNulls ? Nulls() : Values()), c.Expected)
            << c.Text << (c.OnNulls ? " (NULL row)" : "");
}

// The text functions give NULL where the result would have no characters, so this stands for an
// empty outcome as well as for a NULL argument.
Value NullText() {
    return test::Null(dtString);
}

// Positions count from 1, and a start of 0 is taken as 1: SUBSTRING('abc' FROM 0 FOR 2) is 'ab'.
// Counts beyond the text are cut to it, so LEFT by 2147483647 gives all of 'abc', while a negative
// count leaves nothing and gives NULL.
TEST(FunctionLibrary, TextFunctions) {
    // Matches do not overlap: 'aa' occurs twice in 'aaaaa', at 1 and 3, with one letter left.
    // Replaced text is not searched again, so 'an' can be replaced by 'an' without looping. NULL
    // texts act as empty in CONCAT, LENGTH, POS and OCCURS, which therefore return a value and not
    // NULL.
    Check({
        {"UPPER('ab\xE7')", test::Text("AB\xC7")},
        {"LCASE(v)", test::Text("hello")},
        {"UPPER(v)", NullText(), true},
        {"SUBSTRING('abc' FROM 5)", NullText()},
        {"SUBSTRING('abc' FROM 0 FOR 2)", test::Text("ab")},
        {"SUBSTRING('abc' FROM 2)", test::Text("bc")},
        {"SUBSTRING('abc' FROM 2 FOR -1)", NullText()},
        {"SUBSTRING(v FROM 2 FOR 3)", test::Text("ell")},
        {"SUBSTRING('abc' FROM i)", NullText()},
        {"SUBSTRING(v FROM 1)", NullText(), true},
        {"REPLACE('a' WITH 'xy' IN 'banana')", test::Text("bxynxynxy")},
        {"REPLACE('an' WITH 'an' IN 'banana')", test::Text("banana")},
        {"REPLACE('banana' WITH 'x' IN 'banana')", test::Text("x")},
        {"REPLACE('nana' WITH '' IN 'nana')", NullText()},
        {"REPLACE(v WITH 'x' IN 'ab')", test::Text("ab"), true},
        {"POS('c' IN 'abcabc')", test::Integer(3)},
        {"POSITION('z' IN 'abc')", test::Integer(0)},
        {"POS('' IN 'abc')", test::Integer(0)},
        {"POS('a' IN v)", test::Integer(0), true},
        {"OCCURS('bc' IN 'abcabc')", test::Integer(2)},
        {"OCCURS('aa' IN 'aaaaa')", test::Integer(2)},
        {"OCCURS('' IN 'abc')", test::Integer(0)},
        {"OCCURS('a' IN v)", test::Integer(0), true},
        {"TRIM(BOTH 'x' FROM 'xx')", NullText()},
        {"TRIM(LEADING 'x' FROM 'xxaxx')", test::Text("axx")},
        {"TRIM(TRAILING 'x' FROM 'xxaxx')", test::Text("xxa")},
        {"ALLTRIM('  a  ')", test::Text("a")},
        {"LTRIM('  a ')", test::Text("a ")},
        {"RTRIM(c)", test::Text("ab")},
        {"TRIM(BOTH v FROM 'aa')", test::Text("aa"), true},
        {"LENGTH(v)", test::Integer(5)},
        {"LENGTH(c)", test::Integer(5)},
        {"LENGTH(v)", test::Integer(0), true},
        {"LEFT('abc' FOR 2)", test::Text("ab")},
        {"LEFT('abc' FOR 10)", test::Text("abc")},
        {"LEFT('abc' FOR -1)", NullText()},
        {"LEFT('abc' FOR i)", test::Text("abc")},
        {"RIGHT('abc' FOR 2)", test::Text("bc")},
        {"RIGHT('abc' FOR 10)", test::Text("abc")},
        {"RIGHT('abc' FOR i)", test::Text("abc")},
        {"RIGHT(v FOR 2)", NullText(), true},
        {"REPEAT('ab' FOR 3)", test::Text("ababab")},
        {"REPEAT('ab' FOR 0)", NullText()},
        {"REPEAT('ab' FOR s)", NullText()},
        {"REPEAT(v FOR 2)", NullText(), true},
        {"CONCAT('ab' WITH 'cd')", test::Text("abcd")},
        {"CONCAT(v WITH 'x')", test::Text("x"), true},
        {"CAST(d AS VARCHAR(10))", test::Text("2021-01-03")},
        {"CAST(ts AS DATE)", test::Date(2021, 1, 3)},
    });
}

TEST(FunctionLibrary, LongTextsGrowTheirNodes) {
    // The result has 5000 characters, far more than the column v it is made from, so the node's
    // buffer has to grow during evaluation.
    EXPECT_EQ(Evaluate("REPEAT(v FOR 1000)"), test::Text([] {
                  std::string s;
                  for (int i = 0; i < 1000; ++i)
                      s += "Hello";
                  return s;
              }()));
    // 'Hello' loses its two l's and gains 500 characters for each: 5 - 2 + 1000 = 1003.
    EXPECT_EQ(Evaluate("LENGTH(REPLACE('l' WITH REPEAT('x' FOR 500) IN v))"), test::Integer(1003));
}

TEST(FunctionLibrary, NumericFunctions) {
    // Halving a double is exact, so pi / 2 below adds no rounding of its own.
    const double pi = 3.141592653589793;
    // Integers keep their type, so the smallest SMALLINT and LARGEINT have no positive counterpart
    // and ABS returns them unchanged. ROUND takes halves away from zero, 2.5 to 3 and -2.5 to -3.
    // MOD follows the sign of the dividend, so -7 by 3 is -1. A decimal keeps its places: 12.34
    // rounded to one place is 12.30. Arguments outside the domain of LOG, ACOS, ASIN and COT, a
    // zero divisor in MOD and an overflowing EXP give NULL instead of raising.
    Check({
        {"ABS(-5)", test::Integer(5)},
        {"ABS(s)", test::SmallInt(-32768)},
        {"ABS(w)", test::Word(65535)},
        {"ABS(l)", test::LargeInt(INT64_MIN)},
        {"ABS(f)", test::Float(2.5)},
        {"ABS(CAST(-1.25 AS DECIMAL(10, 2)))", test::Bcd(12500, 2)},
        {"ABS(i)", test::Null(dtInteger), true},
        {"ROUND(2.5)", test::Float(3)},
        {"ROUND(-2.5)", test::Float(-3)},
        {"ROUND(1.2345 TO 2)", test::Float(1.23)},
        {"ROUND(i TO 2)", test::Integer(2147483647)},
        {"ROUND(b TO 1)", test::Bcd(123000, 2)},
        {"ROUND(f)", test::Null(dtFloat), true},
        {"TRUNCATE(-2.7)", test::Float(-2)},
        {"TRUNC(2.789 TO 2)", test::Float(2.78)},
        {"TRUNCATE(b TO 1)", test::Bcd(123000, 2)},
        {"MOD(7, 2)", test::Integer(1)},
        {"MOD(-7, 3)", test::Integer(-1)},
        {"MOD(7, 0)", test::Null(dtInteger)},
        {"MOD(l, 10)", test::LargeInt(-8)},
        {"LOG(0)", test::Null(dtFloat)},
        {"LOG(-1)", test::Null(dtFloat)},
        {"LOG10(100)", test::Float(2)},
        {"ACOS(2)", test::Null(dtFloat)},
        {"ASIN(2)", test::Null(dtFloat)},
        {"ASIN(0)", test::Float(0)},
        {"COT(0)", test::Null(dtFloat)},
        {"EXP(1000)", test::Null(dtFloat)},
        {"EXP(0)", test::Float(1)},
        {"EXP(f)", test::Null(dtFloat), true},
        {"POWER(2, 3)", test::Float(8)},
        {"POWER(2 TO f)", test::Null(dtFloat), true},
        {"ATAN2(1, 0)", test::Float(pi / 2)},
        {"ATAN(0)", test::Float(0)},
        {"COS(0)", test::Float(1)},
        {"SIN(0)", test::Float(0)},
        {"TAN(0)", test::Float(0)},
        {"SQRT(16)", test::Float(4)},
        {"DEGREES(PI)", test::Float(180)},
        {"RADIANS(180)", test::Float(pi)},
        {"PI()", test::Float(pi)},
        {"CEILING(2.1)", test::LargeInt(3)},
        {"CEIL(-2.1)", test::LargeInt(-2)},
        {"FLOOR(-2.1)", test::LargeInt(-3)},
        {"CEILING(3000000000.5)", test::LargeInt(3000000001)},
        {"FLOOR(-5000000000000.5)", test::LargeInt(-5000000000001)},
        {"FLOOR(l)", test::LargeInt(INT64_MIN)},
        {"CEILING(b)", test::LargeInt(13)},
        {"FLOOR(f)", test::Null(dtLargeInt), true},
        {"SIGN(-5)", test::Integer(-1)},
        {"SIGN(0)", test::Integer(0)},
        {"SIGN(b)", test::Integer(1)},
        {"SIGN(l)", test::Integer(-1)},
        {"SIGN(b)", test::Null(dtInteger), true},
    });
}

// ROUND and TRUNCATE of a float need its value times 10^places to fit a
// signed 64-bit integer (2^63 is about 9.22e18); beyond it they raise the
// floating-point error, while amounts never leave their range.
TEST(FunctionLibrary, RoundAndTruncateBeyondSixtyFourBitsRaise) {
    // This local type hides the outer Case, as these cases need a way to say that no value comes
    // back.
    struct Case {
        const char *Text;
        std::optional<Value> Expected; // nullopt: raises
    };
    // The range is not symmetric: -2^63 fits and 2^63 does not. The places count too: 1.5 at 18
    // places scales to 1.5e18 and fits, at 20 to 1.5e20 and raises. In the same way
    // -922337203685477 passes at 4 places and raises at 5.
    const Case cases[] = {
        {"TRUNC(1e300)", std::nullopt},
        {"ROUND(1e300 TO 2)", std::nullopt},
        {"ROUND(-1e19)", std::nullopt},
        {"TRUNC(1.5 TO 30)", std::nullopt}, // 30 places count as 20
        {"ROUND(1.5 TO 20)", std::nullopt},
        {"ROUND(9223372036854775808.0)", std::nullopt},
        {"TRUNC(-922337203685477.0 TO 5)", std::nullopt},
        {"TRUNC(1.5 TO 18)", test::Float(1.5)},
        {"ROUND(-9.2e18)", test::Float(-9.2e18)},
        {"ROUND(-9223372036854775808.0)", test::Float(-9223372036854775808.0)},
        {"TRUNC(-922337203685477.0 TO 4)", test::Float(-922337203685477.0)},
        {"ROUND(CAST(1.25 AS DECIMAL(10, 2)) TO 30)", test::Bcd(12500, 2)},
    };
    for (const Case &c : cases) {
        if (c.Expected) {
            EXPECT_EQ(Evaluate(c.Text), *c.Expected) << c.Text;
            continue;
        }
        try {
            Evaluate(c.Text);
            // Without this line an expression that wrongly returned a value would pass unnoticed.
            ADD_FAILURE() << c.Text << " gave a value";
        } catch (const rtl::EMathError &e) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test; the column that follows in the message is left open.
            EXPECT_EQ(std::string(e.what()).rfind("Invalid floating-point operation at line 1", 0), 0u) << e.what();
        }
    }
}

TEST(FunctionLibrary, UnguardedFloatingPointErrorsRaise) {
    // These raise where similar calls in NumericFunctions give NULL: SQRT(-1) against LOG(-1),
    // POWER(10, 400) against EXP(1000). For CEILING, FLOOR and YEARSFROMMSECS the argument lies
    // beyond a signed 64-bit integer.
    for (const char *text :
         {"SQRT(-1)", "POWER(10, 400)", "POWER(0, -1)", "CEILING(1e19)", "FLOOR(-1e19)", "YEARSFROMMSECS(1e19)"})
        EXPECT_THROW(Evaluate(text), rtl::EMathError) << text;
}

TEST(FunctionLibrary, CalendarFunctions) {
    // January 3, 2021 is a Sunday, so weekdays run from Monday as 1 to Sunday as 7. A part the
    // type lacks is 0, such as the hour of a date. The MSECS functions return what is left after
    // the larger units, with a year of 365 days: 31622400000 is 366 days, hence 1 day, and
    // 90000000 is 25 hours, hence 1 hour. Fractions of a millisecond are dropped.
    Check({
        {"EXTRACT(DAYOFWEEK FROM d)", test::Integer(7)},
        {"EXTRACT(WEEK FROM d)", test::Integer(53)},
        {"EXTRACT(HOUR FROM d)", test::Integer(0)},
        {"EXTRACT(YEAR FROM t)", test::Integer(0)},
        {"EXTRACT(MINUTE FROM t)", test::Integer(45)},
        {"EXTRACT(MSECOND FROM ts)", test::Integer(345)},
        {"EXTRACT(DAYOFYEAR FROM ts)", test::Integer(3)},
        {"EXTRACT(YEAR FROM ts)", test::Null(dtInteger), true},
        {"YEARSFROMMSECS(31536000000)", test::Integer(1)},
        {"YEARSFROMMSECS(31449600000)", test::Integer(0)},
        {"DAYSFROMMSECS(31622400000)", test::Integer(1)},
        {"HOURSFROMMSECS(90000000)", test::Integer(1)},
        {"MINSFROMMSECS(3720000)", test::Integer(2)},
        {"SECSFROMMSECS(61500)", test::Integer(1)},
        {"MSECSFROMMSECS(1234)", test::Integer(234)},
        {"MSECSFROMMSECS(CAST(1234.9 AS DECIMAL(10,2)))", test::Integer(234)},
        {"YEARSFROMMSECS(l)", test::Null(dtInteger), true},
    });
}

TEST(FunctionLibrary, TheClockFunctionsReadTheLocalTimeOfTheProcessClock) {
    // 2021-01-04 02:30:00.250 UTC, three hours behind: the 3rd, 23:30.
    rtl::FixedClock clock(1609727400250, -180);
    rtl::SetCurrentClock(&clock);
    const Value date = Evaluate("CURRENT_DATE");
    const Value time = Evaluate("CURRENT_TIME()");
    const Value stamp = Evaluate("CURRENT_TIMESTAMP");
    // The clock is a local variable, so the process must stop pointing to it before the test
    // returns. The three values are collected first and compared afterwards.
    rtl::SetCurrentClock(nullptr);
    EXPECT_EQ(date, test::Date(2021, 1, 3));
    EXPECT_EQ(time, test::Time(23, 30, 0, 250));
    EXPECT_EQ(stamp, test::Timestamp(2021, 1, 3, 23, 30, 0, 250));
}

TEST(FunctionLibrary, EveryGuidIsANewVersion4Text) {
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        const Value v = Evaluate("CURRENT_GUID");
        // The value is read as a C string, so the size checked next is the length up to the
        // terminating zero and not that of the buffer.
        const std::string text(reinterpret_cast<const char *>(v.Bytes.data()));
        ASSERT_EQ(text.size(), 38u) << text;
        EXPECT_EQ(text.front(), '{');
        EXPECT_EQ(text.back(), '}');
        // After the brace come eight digits, a dash, four digits and another dash, which puts the
        // version digit at index 15.
        EXPECT_EQ(text[15], '4') << text;
        seen.insert(text);
    }
    // A set drops duplicates, so a repeated GUID would make it smaller than the number of draws.
    EXPECT_EQ(seen.size(), 20u);
}

TEST(FunctionLibrary, RandomNumbersStayInTheirRange) {
    // Each tree is prepared once, so different numbers must come from evaluating it again and not
    // from preparing it again.
    TExpTree range = Kinds().Prepare("RAND(RANGE 10)");
    TExpTree fraction = Kinds().Prepare("RAND");
    std::set<double> wholes;
    for (int i = 0; i < 400; ++i) {
        test::EvaluateOn(range.get(), Values());
        double x;
        // The node exposes its value as raw bytes; copying them into a double avoids alignment and
        // aliasing trouble.
        std::memcpy(&x, range->Value(), 8);
        ASSERT_TRUE(x >= 0 && x <= 9 && x == std::floor(x)) << x;
        wholes.insert(x);
        test::EvaluateOn(fraction.get(), Values());
        std::memcpy(&x, fraction->Value(), 8);
        ASSERT_TRUE(x >= 0 && x < 1) << x;
    }
    // All ten numbers from 0 to 9 must turn up. With even odds, the chance that 400 draws miss one
    // of them is about 5 in 10^18.
    EXPECT_EQ(wholes.size(), 10u);
    EXPECT_EQ(Evaluate("RAND(0)"), test::Float(0));
}

TEST(FunctionLibrary, FullTextFunctionsAskTheColumnsCursor) {
    EXPECT_EQ(Evaluate("TEXTSEARCH('green' IN memo)"), test::Boolean(1));
    // memo is the 13th column, counted from 1. The search is given the column's capacity of 40,
    // and the words come with their own length, 5 for 'green'.
    EXPECT_EQ(TheTextTable.Cursor.Asked, "13 memo 40 [red green blue] 5 [green]");
    EXPECT_EQ(Evaluate("TEXTOCCURS('blue' IN memo)"), test::Integer(3));
    // Here the length is that of the stored text, 14 characters, and not the capacity the search
    // above was given.
    EXPECT_EQ(TheTextTable.Cursor.Asked, "13 memo 14 [red green blue] 4 [blue]");
    // A column of no table, as a filter on a cursor-less expression has.
    EXPECT_EQ(Evaluate("TEXTSEARCH('x' IN v)"), test::Boolean(0));
    EXPECT_EQ(Evaluate("TEXTOCCURS('x' IN v)"), test::Integer(0));
}

TEST(FunctionLibrary, LastAutoIncReadsOnlyAQueryTable) {
    FakeSource queryTable(true), cursor(false);
    // Both cursors would answer 41, so the 0 shows that the function decides by IsSourceTable and
    // does not use the answer of a plain cursor.
    for (auto [source, expected] : {std::pair{&queryTable, 41}, std::pair{&cursor, 0}}) {
        TExpTree tree = Kinds().Prepare("LASTAUTOINC('items')");
        // The source is put on the root node by hand and must be there before the evaluation. It
        // outlives the tree, which ends with each pass.
        tree->FDataSource = source;
        test::EvaluateOn(tree.get(), Values());
        EXPECT_EQ(test::ResultOf(*tree), test::Integer(expected));
    }
}

TEST(FunctionLibrary, AggregatesHandOverTheirArgument) {
    // Evaluated on a single row, an aggregate yields its argument with type and NULL state
    // unchanged; SUM of a SMALLINT stays a SMALLINT, and LIST adds no separator.
    Check({
        {"SUM(s)", test::SmallInt(-32768)},
        {"MAX(v)", test::Text("Hello")},
        {"LIST(v, ',')", test::Text("Hello")},
        {"MIN(v)", NullText(), true},
    });
}

} // namespace
} // namespace engine
