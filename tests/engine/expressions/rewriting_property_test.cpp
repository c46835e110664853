// The rewritten copy of a condition selects exactly the rows the condition
// selects: generated conditions over a small table of generated rows, with
// NULLs, the limits of every integer type, fractions, dates and timestamps.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/expressions/condition_rewriting.h"
#include "engine/storage/errors/engine_error.h"
#include "eval_support.h"
#include "platform/rtl/exceptions.h"

namespace engine {
namespace {

using test::Row;
using test::Table;
using test::Value;

const Table &Sample() {
    // Built on the first call and shared afterwards, so conditions are prepared against the same
    // columns that the rows are made for.
    static const Table table(test::EveryKind());
    return table;
}

// Produces rows and condition texts from one random sequence with a fixed seed, so a failure comes
// back on the next run of the same build. Rows and conditions draw from the same sequence: an
// added or removed draw changes everything generated after it, and with it the totals the test
// checks at its end.
class Generator {
public:
    // Gives 0 to n - 1, as both bounds of the distribution are inclusive; n must be at least 1.
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(FRandom); }
    // The list must not be empty. The result refers into the list, and for a braced list that
    // lives only until the end of the full expression, so callers use or copy the value at once.
    template <typename T> const T &OneOf(const std::vector<T> &list) {
        return list[static_cast<std::size_t>(Pick(static_cast<int>(list.size())))];
    }

    // Values are pushed by position, so their order has to follow the table's columns. The lists
    // favour the limits of each type and their neighbours, where a rewritten bound is most easily
    // off by one.
    Row MakeRow() {
        Row row;
        // Runs from 29 December 2020 to 4 January 2021, one day beyond the earliest and the latest
        // of the day constants, so that rows fall on both sides of them.
        const std::int32_t day = test::DayOf(2021, 1, 1) + Pick(7) - 3;
        // Turns one value in seven into a NULL that keeps the column's type.
        auto orNull = [&](Value v) { return Pick(7) == 0 ? test::Null(v.Type) : v; };
        row.push_back(orNull(test::SmallInt(OneOf<std::int16_t>({-32768, -32767, -3, -1, 0, 1, 2, 3, 32766, 32767}))));
        row.push_back(orNull(test::Word(OneOf<std::uint16_t>({0, 1, 2, 3, 32767, 32768, 65534, 65535}))));
        row.push_back(orNull(test::Integer(OneOf<std::int32_t>(
            {INT32_MIN, INT32_MIN + 1, -3, -2, -1, 0, 1, 2, 3, 32767, 32768, 65535, INT32_MAX - 1, INT32_MAX}))));
        // 9007199254740993 is 2^53 + 1, which a double cannot hold: it rounds to 9007199254740992,
        // the value beside it. A comparison moved from whole numbers to floats would confuse the
        // two.
        row.push_back(orNull(test::LargeInt(OneOf<std::int64_t>(
            {INT64_MIN, -3, -1, 0, 1, 2, 3, INT32_MAX, 9007199254740992, 9007199254740993, INT64_MAX}))));
        row.push_back(orNull(test::Float(
            OneOf<double>({-1e300, -2.5, -2, -0.5, 0, 0.5, 1, 2, 2.5, 3, 32767.5, 9007199254740992.0, 1e10, 1e300}))));
        row.push_back(orNull(
            test::Bcd(OneOf<std::int64_t>({-25000, -10000, 0, 10000, 25000, 25100, 30000, 922337203685477500}), 2)));
        row.push_back(orNull(test::Stored(dtDate, day)));
        row.push_back(orNull(test::Stored(dtTime, OneOf<std::int32_t>({0, 1000, 43200000, 86399999}))));
        // Uses the same day as the date column, at midnight, one millisecond later, noon and the
        // last millisecond of the day. The day is widened to double first because the product is
        // far beyond 32 bits.
        row.push_back(orNull(test::Stored(dtTimestamp, static_cast<double>(day) * MSecsPerDay +
                                                           OneOf<double>({0, 1, 43200000, 86399999}))));
        row.push_back(orNull(test::Boolean(static_cast<std::uint16_t>(Pick(2)))));
        row.push_back(orNull(test::Text(
            OneOf<std::string>({"Ana", "ana", "Jo", "Joe", "Jo%x", "J", "a_b", "a%b", "", "Zoe", "\xC9lio", "%"}))));
        return row;
    }

    // Depth 0 gives a bare comparison. Above that, five draws in eight still do, and one each
    // gives NOT, AND and OR. The parentheses keep the generated nesting whatever the precedence of
    // the operators.
    std::string Condition(int depth) {
        const int choice = depth == 0 ? 0 : Pick(8);
        if (choice <= 4)
            return Comparison();
        if (choice == 5)
            return "NOT (" + Condition(depth - 1) + ")";
        return "(" + Condition(depth - 1) + (choice == 6 ? " AND " : " OR ") + Condition(depth - 1) + ")";
    }

private:
    std::string NumberConstant() {
        // Pairs such as 32767 and 32768 or 65535 and 65536 lie on either side of a column type's
        // limit, and 1e19 exceeds even the 64-bit range. Fractions fall between the values a
        // whole-number column can hold. The bracketed sums, products and quotients are constants
        // that still have to be computed.
        static const std::vector<std::string> constants{"0",
                                                        "1",
                                                        "-1",
                                                        "2",
                                                        "3",
                                                        "-3",
                                                        "32767",
                                                        "32768",
                                                        "-32768",
                                                        "-32769",
                                                        "65535",
                                                        "65536",
                                                        "2147483647",
                                                        "2147483648",
                                                        "-2147483648",
                                                        "-2147483649",
                                                        "9007199254740993",
                                                        "9223372036854775807",
                                                        "2.5",
                                                        "-2.5",
                                                        "0.5",
                                                        "-0.5",
                                                        "3.0",
                                                        "32767.5",
                                                        "65535.5",
                                                        "1e10",
                                                        "1e19",
                                                        "-1e19",
                                                        "1e300",
                                                        "9007199254740992.0",
                                                        "9007199254740994.0",
                                                        "CAST(2.505 AS DECIMAL(10, 3))",
                                                        "CAST(-1.25 AS DECIMAL(10, 2))",
                                                        "CAST(2.5 AS DECIMAL(10, 1))",
                                                        "CAST(3 AS DECIMAL(10, 4))",
                                                        "(1 + 1.5)",
                                                        "(2 * 3)",
                                                        "-(2 + 1)",
                                                        "(7 / 2)",
                                                        "NULL"};
        return OneOf(constants);
    }

    std::string DayConstant() {
        // Timestamps at noon and just before midnight matter when compared with a date column: no
        // date equals them, yet they still split the dates into earlier and later ones.
        static const std::vector<std::string> constants{"'2021-01-01'",
                                                        "'2020-12-30'",
                                                        "CAST('2021-01-02 12:00:00' AS TIMESTAMP)",
                                                        "CAST('2021-01-02 00:00:00' AS TIMESTAMP)",
                                                        "CAST('2021-01-01 23:59:59.999' AS TIMESTAMP)",
                                                        "CAST('2021-01-03' AS DATE)",
                                                        "(CAST('2021-01-01' AS DATE) + 2)",
                                                        "NULL"};
        return OneOf(constants);
    }

    std::string TextConstant() {
        static const std::vector<std::string> constants{"'Ana'", "'ana'", "'Jo'", "'J'",         "'Joe'",
                                                        "'Zoe'", "'a_b'", "NULL", "('J' || 'o')"};
        return OneOf(constants);
    }

    std::string Operator() { return OneOf<std::string>({"=", "<>", "<", ">", "<=", ">="}); }

    std::string Comparison() {
        // Three draws in ten compare numbers; the remaining seven cases get one each.
        switch (Pick(10)) {
        case 0:
        case 1:
        case 2: {
            const std::string column = OneOf<std::string>({"s", "w", "i", "l", "f", "b", "(s + 1)", "(w * 2)"});
            return Shaped(column, [this] { return NumberConstant(); });
        }
        case 3: {
            const std::string column = OneOf<std::string>({"d", "ts"});
            return Shaped(column, [this] { return DayConstant(); });
        }
        case 4:
            return "t " + Operator() + " " + OneOf<std::string>({"'12:00:00'", "'00:00:01'", "NULL"});
        case 5:
            return "flag " + OneOf<std::string>({"=", "<>"}) + " " +
                   OneOf<std::string>({"TRUE", "FALSE", "0", "1", "5", "NULL"});
        case 6:
            return Pick(2) == 0 ? "flag" : "NOT flag";
        case 7: {
            // After C++ unescaping, 'Jo\\%%' reads Jo\%%: the letters Jo, a real percent sign,
            // then anything. It selects "Jo%x" but not "Joe", whereas 'Jo%' selects both.
            static const std::vector<std::string> patterns{"'Jo%'",    "'J%'",     "'%'",    "'%%'",     "'Jo%%'",
                                                           "'%o'",     "'J_%'",    "'Jo'",   "'Jo\\%%'", "'\\%'",
                                                           "'a\\%b%'", "'a\\_b%'", "'\\%%'", "NULL",     "'a%b'"};
            std::string pattern = OneOf(patterns);
            // A pattern with a backslash needs the ESCAPE clause to give it meaning. One in four
            // of the others gets the clause too, where it has nothing to escape.
            const bool escape = pattern.find('\\') != std::string::npos || Pick(4) == 0;
            std::string like = Pick(2) == 0 ? " LIKE " : " NOT LIKE ";
            std::string text = Pick(4) == 0 ? "UPPER(v)" : "v";
            // The pattern is raised along with the column; otherwise its small letters could not
            // match the capitals that UPPER returns.
            if (text != "v")
                pattern = "UPPER(" + pattern + ")";
            return text + like + pattern + (escape ? " ESCAPE '\\'" : "");
        }
        case 8:
            // Column and constants are wrapped in UPPER independently, so a raised column also
            // meets constants in mixed case.
            return Shaped(Pick(3) == 0 ? "UPPER(v)" : "v", [this] {
                const std::string c = TextConstant();
                return Pick(3) == 0 ? "UPPER(" + c + ")" : c;
            });
        default: {
            // Constants on both sides, and constants on the left.
            const std::string a = NumberConstant(), b = NumberConstant();
            // Replaced by a plain true condition, so this case compares no NULL; Shaped still sets
            // NULL against the columns.
            if (a == "NULL" || b == "NULL")
                return "1 = 1";
            // The second form has the constant on the left, as in "3 < i". Whoever swaps the sides
            // must also mirror the operator, giving "i > 3".
            return Pick(2) == 0 ? a + " " + Operator() + " " + b : a + " " + Operator() + " i";
        }
        }
    }

    // Wraps a column in one of several condition shapes; half the draws give a simple comparison.
    // constant is called anew for each place, so a list may hold duplicates or NULL, and the lower
    // bound of a BETWEEN may exceed the upper one, as in BETWEEN 3 AND -1.
    template <typename MakeConstant> std::string Shaped(const std::string &column, MakeConstant constant) {
        switch (Pick(6)) {
        case 0:
            return column + " IN (" + constant() + ", " + constant() + ", " + constant() + ")";
        case 1:
            return column + " NOT IN (" + constant() + ", " + constant() + ")";
        case 2:
            return column + (Pick(2) == 0 ? " BETWEEN " : " NOT BETWEEN ") + constant() + " AND " + constant();
        default:
            return column + " " + Operator() + " " + constant();
        }
    }

    std::mt19937 FRandom{20210103};
};

// What a condition gives for a row: holds, does not, or raises.
enum class Outcome { False, True, Raises };

// An error counts as an answer, so a rewriting may neither hide one nor add one. Which error it
// was is not compared. Exceptions of other types pass through and fail the test.
Outcome OutcomeOf(TExpToken *tree, const Row &row) {
    try {
        return test::Holds(tree, row) ? Outcome::True : Outcome::False;
    } catch (const EDUVUZOEngineError &) {
        return Outcome::Raises;
    } catch (const rtl::EMathError &) {
        return Outcome::Raises;
    }
}

TEST(RewritingProperty, RewrittenConditionsSelectTheSameRows) {
    Generator generate;
    std::vector<Row> rows;
    for (int i = 0; i < 40; ++i)
        rows.push_back(generate.MakeRow());
    // Adds a row of typed NULLs, which chance would hardly ever produce with one NULL in seven for
    // each column.
    rows.push_back(Row(Sample().Columns.size()));
    for (std::size_t c = 0; c < rows.back().size(); ++c)
        rows.back()[c] = test::Null(Sample().Columns[c].Type);

    int conditions = 0, selected = 0, rejected = 0, folded = 0;
    for (int n = 0; n < 2500; ++n) {
        // Depth cycles through 0, 1 and 2 while the flag below alternates, so each depth meets
        // both settings within six conditions. Depth 2 joins at most four comparisons.
        const std::string text = generate.Condition(n % 3);
        TExpTree original;
        try {
            original = Sample().Prepare(text, true);
        } catch (const EDUVUZOEngineError &e) {
            FAIL() << text << ": " << e.what();
        }
        const bool noPartialMatch = n % 2 == 0;
        TExpTree rewritten = BuildOptimizedExpression(original.get(), 0, Sample().Fetcher(), noPartialMatch, false, 0);
        ++conditions;
        // Counts the conditions whose rewritten tree differs from the original. The comparison is
        // made before any row is evaluated, while both trees are as they were built.
        folded += !ExpressionsEqual(original.get(), rewritten.get());
        for (const Row &row : rows) {
            const Outcome expected = OutcomeOf(original.get(), row);
            const Outcome got = OutcomeOf(rewritten.get(), row);
            // Stops at the first disagreement. The row is reported by its index, found from its
            // address within the vector; 40 is the row of NULLs.
            ASSERT_EQ(got, expected) << text << "\nrewritten: " << ExpressionToText(rewritten.get()) << "\nrow "
                                     << &row - rows.data();
            // Rows on which both trees raise an error are added to neither total.
            selected += expected == Outcome::True;
            rejected += expected == Outcome::False;
        }
    }
    // The generator reaches both answers and many rewritings.
    EXPECT_GT(selected, 10000);
    // 2500 conditions over 41 rows make 102500 answers, so each threshold asks for roughly a
    // tenth. Without them the test could pass on conditions that select nothing or that the
    // rewriting leaves unchanged.
    EXPECT_GT(rejected, 10000);
    EXPECT_GT(folded, conditions / 2);
}

} // namespace
} // namespace engine
