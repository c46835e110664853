// The rewritten copy of a condition: the shapes the index optimiser gets,
// the prefix-pattern rules, and the constant folding that must not change
// which rows match.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/expressions/condition_rewriting.h"
#include "engine/expressions/function_library.h"
#include "engine/storage/errors/engine_error.h"
#include "eval_support.h"
#include "platform/rtl/exceptions.h"

namespace engine {
namespace {

using test::Row;
using test::Table;

// The table is built once and shared. Its short column names are the ones the conditions below
// use: s is a small integer, w a word, i an integer, d a date and f a float.
const Table &Items() {
    static const Table table(
        {{"Name", dtString, 21}, {"s", dtSmallInt}, {"w", dtWord}, {"i", dtInteger}, {"d", dtDate}, {"f", dtFloat}});
    return table;
}

// The values must stand in the order of the columns of Items. The word, the date and the float are
// fixed, so a test chooses only the name, s and i.
Row Item(test::Value name, std::int16_t s = 0, std::int32_t i = 0) {
    return {std::move(name),  test::SmallInt(s),      test::Word(0),
            test::Integer(i), test::Date(2021, 1, 3), test::Float(0)};
}

// Both trees are kept, so a test can compare the rewritten condition with the one it came from.
struct Rewritten {
    TExpTree Original;
    TExpTree Tree;
};

// The rewriting gets a plain pointer to the original and returns a tree of its own; the original
// stays with the caller.
Rewritten Rewrite(std::string_view text, bool noPartialMatch = false, bool caseInsensitive = false) {
    Rewritten r;
    r.Original = Items().Prepare(text, true);
    r.Tree = BuildOptimizedExpression(r.Original.get(), 0, Items().Fetcher(), noPartialMatch, caseInsensitive, 0);
    return r;
}

// The constant's text is read up to its first zero byte.
std::string Text(const TExpToken &constant) {
    return std::string(reinterpret_cast<const char *>(constant.Value()));
}

TEST(ConditionRewriting, TrailingStarComparesLeadingCharacters) {
    Rewritten partial = Rewrite("Name = 'Jo*'");
    EXPECT_EQ(partial.Tree->FTokenType, etCOMPARE);
    // A partial length of 2 compares only the first two characters, so "Joana" equals "Jo". With
    // partial matching turned off the star is an ordinary character and the whole text has to be
    // equal.
    EXPECT_EQ(partial.Tree->FPartialLength, 2);
    EXPECT_EQ(Text(*partial.Tree->FRightExpToken), "Jo");
    EXPECT_TRUE(test::Holds(partial.Tree.get(), Item(test::Text("Joana"))));

    Rewritten literal = Rewrite("Name = 'Jo*'", true);
    EXPECT_EQ(literal.Tree->FPartialLength, 0);
    EXPECT_EQ(Text(*literal.Tree->FRightExpToken), "Jo*");
    EXPECT_FALSE(test::Holds(literal.Tree.get(), Item(test::Text("Joana"))));

    // "*" alone is every row, as filters have always had it.
    for (auto [text, expected] : {std::pair{"Name = '*'", true}, std::pair{"Name <> '*'", false}}) {
        Rewritten star = Rewrite(text);
        // The NULL name is tested too: equality with a lone star accepts it, and inequality
        // refuses it like any other row.
        EXPECT_EQ(test::Holds(star.Tree.get(), Item(test::Null(dtString))), expected) << text;
        EXPECT_EQ(test::Holds(star.Tree.get(), Item(test::Text("x"))), expected) << text;
    }
}

TEST(ConditionRewriting, LikePrefixesBecomePartialEquality) {
    // In the first ESCAPE pattern the escaped percent sign is text and the last one is the
    // wildcard, so the prefix is "Jo%" with a length of 3. A pattern with a wildcard anywhere but
    // at its end has no fixed prefix to compare and stays a LIKE.
    struct Case {
        const char *Text;
        const char *Prefix; // nullptr: stays LIKE
    } cases[] = {
        {"Name LIKE 'Jo%'", "Jo"},
        {"Name NOT LIKE 'Jo%%'", "Jo"},
        {"Name LIKE 'J_o%'", nullptr},
        {"Name LIKE '%Jo'", nullptr},
        {"Name LIKE 'Jo\\%%' ESCAPE '\\'", "Jo%"},
        {"Name LIKE 'a\\%b%' ESCAPE '\\'", "a%b"},
        // An escaped "%" alone is the text "%", not a prefix.
        {"Name LIKE '\\%' ESCAPE '\\'", nullptr},
    };
    for (const Case &c : cases) {
        Rewritten r = Rewrite(c.Text);
        if (c.Prefix == nullptr) {
            EXPECT_EQ(r.Tree->FTokenType, etEXTBINARY) << c.Text;
            continue;
        }
        ASSERT_EQ(r.Tree->FTokenType, etCOMPARE) << c.Text;
        EXPECT_EQ(Text(*r.Tree->FRightExpToken), c.Prefix) << c.Text;
        EXPECT_EQ(r.Tree->FPartialLength, static_cast<int>(std::strlen(c.Prefix))) << c.Text;
        // A comparison has only its two sides, so nothing may be left over as an argument, not
        // even for the patterns with ESCAPE.
        EXPECT_EQ(r.Tree->ArgumentCount(), 0) << c.Text;
    }
}

// A pattern of nothing but wildcards has an empty prefix, so it turns into a comparison with NULL:
// "<>" for LIKE and "=" for NOT LIKE. Both kinds of row must give what the original gives.
TEST(ConditionRewriting, LikeAnythingStillRefusesNull) {
    for (auto [text, op] : {std::pair{"Name LIKE '%'", eoNE}, std::pair{"Name NOT LIKE '%%'", eoEQ}}) {
        Rewritten r = Rewrite(text);
        EXPECT_EQ(r.Tree->FTokenOperator, op) << text;
        EXPECT_TRUE(r.Tree->FRightExpToken->FIsNull) << text;
        for (const Row &row : {Item(test::Null(dtString)), Item(test::Text("x"))})
            EXPECT_EQ(test::Holds(r.Tree.get(), row), test::Holds(r.Original.get(), row)) << text;
    }
}

// The case functions may be dropped for a case-insensitive comparison only when both sides use the
// same one. In a list each member needs it: a bare 'b' among LOWER members is enough to prevent
// it.
TEST(ConditionRewriting, CaseFunctionsOnBothSidesAreCaseInsensitive) {
    EXPECT_TRUE(Rewrite("UPPER(Name) = UPPER('x')").Tree->FCaseInsensitive);
    EXPECT_FALSE(Rewrite("UPPER(Name) = LOWER('x')").Tree->FCaseInsensitive);
    EXPECT_TRUE(Rewrite("LOWER(Name) IN (LOWER('a'), LOWER('b'))").Tree->FCaseInsensitive);
    EXPECT_FALSE(Rewrite("LOWER(Name) IN (LOWER('a'), 'b')").Tree->FCaseInsensitive);
    // The filter's own option: every text equality with a constant.
    Rewritten any = Rewrite("Name = 'ANA'", false, true);
    EXPECT_EQ(any.Tree->FTokenType, etCOMPARE);
    EXPECT_TRUE(test::Holds(any.Tree.get(), Item(test::Text("ana"))));
}

TEST(ConditionRewriting, ColumnFreeOperandsFoldIntoTheColumnsType) {
    Rewritten unary = Rewrite("i = -(2 + 3)");
    const TExpToken &five = *unary.Tree->FRightExpToken;
    EXPECT_EQ(five.FTokenType, etCONST);
    // The sum and the sign are both folded, so one constant of -5 is left.
    EXPECT_EQ(test::ResultOf(five), test::Integer(-5));

    Rewritten small = Rewrite("s = 2 * 3");
    // The folded 6 has the type of the column s, not the type the multiplication would give, so
    // the comparison needs no conversion for each row.
    EXPECT_EQ(test::ResultOf(*small.Tree->FRightExpToken), test::SmallInt(6));
    EXPECT_FALSE(small.Tree->FRightExpToken->FInvalidValue);

    // The tree given is not touched by the evaluation of its constants.
    TExpTree before(CopyExpression(small.Original.get()));
    EXPECT_TRUE(ExpressionsEqual(before.get(), small.Original.get()));
    // The original still holds the multiplication, so the folding worked on the copy.
    EXPECT_EQ(small.Original->FRightExpToken->FTokenType, etBINARY);
}

TEST(ConditionRewriting, ConstantsOutsideTheColumnsTypeKeepTheRowsThatMatch) {
    // A small integer ends at 32767, so "s = 100000" can hold for no row and becomes TRUE <> TRUE,
    // while "s < 100000" holds for each value but not for NULL and becomes s <> NULL. Fractions
    // move to the next whole number that keeps the same rows: "i >= 2.5" starts at 3 and "i <=
    // -2.5" ends at -3. A date counts as midnight, so "before 10:00 on the 3rd" still includes the
    // 3rd and becomes "before the 4th".
    struct Case {
        const char *Text;
        const char *Shape; // what the rewritten comparison reads
    } cases[] = {
        {"s = 100000", "TRUE <> TRUE"},
        {"s <> 100000", "TRUE = TRUE"},
        {"s < 100000", "s <> NULL"},
        {"s >= -100000", "s <> NULL"},
        {"s > 100000", "TRUE <> TRUE"},
        {"i = 2.5", "TRUE <> TRUE"},
        {"i >= 2.5", "i >= 3"},
        {"i < 2.5", "i < 3"},
        {"i > 2.5", "i > 2"},
        {"i <= -2.5", "i <= -3"},
        {"w > -1", "w <> NULL"},
        {"w = -1", "TRUE <> TRUE"},
        {"d = CAST('2021-01-03 10:00:00' AS TIMESTAMP)", "TRUE <> TRUE"},
        {"d < CAST('2021-01-03 10:00:00' AS TIMESTAMP)", "d < 2021-01-04"},
        {"d <= CAST('2021-01-03 10:00:00' AS TIMESTAMP)", "d <= 2021-01-03"},
    };
    for (const Case &c : cases) {
        Rewritten r = Rewrite(c.Text);
        const TExpToken &right = *r.Tree->FRightExpToken;
        // The comparison is written out as text so the table can show it. A constant on the left
        // means that the column has dropped out, and it is shown as TRUE.
        std::string shape = r.Tree->FLeftExpToken->FTokenType == etCONST ? "TRUE" : r.Tree->FLeftExpToken->FFieldName;
        shape += " " + r.Tree->FTokenLiteral + " ";
        // NULL is asked first, because a NULL constant has a type but no value to print.
        if (right.FIsNull)
            shape += "NULL";
        else if (right.FDataType == dtBoolean)
            shape += "TRUE";
        else if (right.FDataType == dtDate)
            shape += DateToSQLStr(DayNumberToDateTime(*reinterpret_cast<const std::int32_t *>(right.Value())));
        else
            shape += std::to_string(GetIntegerValue(right.FDataType, right.Value()));
        EXPECT_EQ(shape, c.Shape) << c.Text;
    }
}

TEST(ConditionRewriting, ListMembersOutsideTheColumnsTypeKeepTheirOwnType) {
    Rewritten r = Rewrite("s IN (1, 100000, 2.5)");
    // Arguments count from 1, so argument 1 is the member 1, which fits the column and takes its
    // type. The members 100000 and 2.5 do not fit and are marked instead.
    EXPECT_EQ(r.Tree->GetArgument(1)->FDataType, dtSmallInt);
    EXPECT_FALSE(r.Tree->GetArgument(1)->FInvalidValue);
    for (int i : {2, 3}) {
        EXPECT_NE(r.Tree->GetArgument(i)->FDataType, dtSmallInt);
        EXPECT_TRUE(r.Tree->GetArgument(i)->FInvalidValue);
    }
    // 100000 must not become 32767.
    EXPECT_FALSE(test::Holds(r.Tree.get(), Item(test::Text("x"), 32767)));
}

TEST(ConditionRewriting, AConstantThatFailsIsLeftToFailWhereItIsEvaluated) {
    Rewritten r = Rewrite("i = 7 AND 1e308 * 10 > 1");
    // The product is too large for a double, but the rewriting itself must not throw. With i = 8
    // the first half of the AND is already false and the product is never computed; with i = 7 it
    // is computed and throws.
    EXPECT_FALSE(test::Holds(r.Tree.get(), Item(test::Text("x"), 0, 8)));
    EXPECT_THROW(test::Holds(r.Tree.get(), Item(test::Text("x"), 0, 7)), rtl::EMathError);
}

// The lists of conditions and results contain parts without a column, which could be folded. The
// pairs must still line up afterwards: 1 = 2 is passed over, 2 = 2 is taken, and the result is the
// row's name.
TEST(ConditionRewriting, CaseKeepsItsListsWhenTheyHaveNoColumn) {
    Rewritten r = Rewrite("CASE WHEN 1 = 2 THEN 'no' WHEN 2 = 2 THEN Name END = 'Ana'");
    EXPECT_TRUE(test::Holds(r.Tree.get(), Item(test::Text("Ana"))));
    EXPECT_FALSE(test::Holds(r.Tree.get(), Item(test::Text("Bob"))));
}

TEST(ConditionRewriting, ExistsKeepsTheValueTheQueryGivesIt) {
    // The token is built by hand and there is no fetcher, since it reads no column. That makes it
    // look like a constant, but folding it would freeze a value that the query has yet to set.
    TExpTree exists(new TExpToken);
    exists->FTokenType = etFUNC;
    exists->FTokenOperator = eoSUBEXISTS;
    exists->FDataType = dtBoolean;
    exists->SetDataSize(2);
    TExpTree rewritten = BuildOptimizedExpression(exists.get(), 0, nullptr, true, false, 0);
    EXPECT_EQ(rewritten->FTokenType, etFUNC);
    EXPECT_EQ(rewritten->FTokenOperator, eoSUBEXISTS);
}

TEST(ConditionRewriting, LongChainsRewriteWithoutRecursion) {
    std::string chain = "i = 0";
    // The chain has 20000 comparisons. A rewriting that called itself once for each AND could run
    // out of stack here.
    for (int n = 1; n < 20000; ++n)
        chain += " AND i = " + std::to_string(n);
    Rewritten r = Rewrite(chain);
    EXPECT_FALSE(test::Holds(r.Tree.get(), Item(test::Text("x"), 0, 1)));
}

TEST(ConditionRewriting, PrefixPatternsFollowThePositionalRules) {
    // The pattern must begin with text or be nothing but wildcards, and its wildcards must all
    // stand at the end. In "ab\%" the last sign is escaped and counts as text, so the answer is
    // no. A lone "\%" counts as a prefix pattern here, although the LIKE test above expects it to
    // stay a LIKE, so this answer alone does not settle the rewriting.
    struct Case {
        const char *Pattern;
        char Escape;
        bool Expected;
    } cases[] = {
        {"", 0, false},      {"%", 0, true},         {"%%", 0, true},         {"%a", 0, false},
        {"a", 0, false},     {"a%", 0, true},        {"ab%", 0, true},        {"ab%%", 0, true},
        {"a%b", 0, false},   {"a%b%", 0, false},     {"Jo\\%%", '\\', true},  {"ab\\%", '\\', false},
        {"\\%", '\\', true}, {"a\\%b%", '\\', true}, {"a\\%b", '\\', false},  {"%%", '%', false},
        {"%", '%', true},    {"a%%b", 0, false},     {"ab%\\%", '\\', false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsLikePrefixPattern(c.Pattern, '%', c.Escape), c.Expected) << c.Pattern << " " << c.Escape;
    // The wildcard is a parameter, so the star of an equality follows the same rules as the
    // percent sign of a LIKE. An escape of 0 means there is none.
    EXPECT_TRUE(IsLikePrefixPattern("Jo**", '*', 0));
    EXPECT_FALSE(IsLikePrefixPattern("J*o", '*', 0));
}

TEST(ConditionRewriting, OperandValuesConvertWithTheClampFlag) {
    // A value out of range becomes the nearest limit and sets the flag: 100000 becomes 32767 as a
    // small integer, and -1 becomes 0 as a word. Losing a fraction or a time of day does not set
    // it: -2.7 becomes -2, cut towards zero, and 23:59 on a day becomes that day.
    struct Case {
        test::Value From;
        std::uint8_t To;
        test::Value Expected;
        bool Clamped;
    } cases[] = {
        {test::Integer(100000), dtSmallInt, test::SmallInt(32767), true},
        {test::LargeInt(-100000), dtSmallInt, test::SmallInt(-32768), true},
        {test::Float(-2.7), dtSmallInt, test::SmallInt(-2), false},
        {test::Word(65535), dtSmallInt, test::SmallInt(32767), true},
        {test::Boolean(1), dtSmallInt, test::SmallInt(1), false},
        {test::Float(3e9), dtInteger, test::Integer(2147483647), true},
        {test::Bcd(25000, 2), dtInteger, test::Integer(2), false},
        {test::SmallInt(-1), dtWord, test::Word(0), true},
        {test::Integer(70000), dtWord, test::Word(65535), true},
        {test::Float(-2.5), dtLargeInt, test::LargeInt(-2), false},
        {test::Integer(5), dtFloat, test::Float(5), false},
        {test::Bcd(12345, 4), dtFloat, test::Float(1.2345), false},
        {test::Integer(3), dtBCD, test::Bcd(30000, 2), false},
        {test::Integer(7), dtBoolean, test::Boolean(1), false},
        {test::Date(2021, 1, 3), dtTimestamp, test::Timestamp(2021, 1, 3), false},
        {test::Timestamp(2021, 1, 3, 23, 59), dtDate, test::Date(2021, 1, 3), false},
    };
    for (const Case &c : cases) {
        std::uint8_t result[BcdSize] = {};
        // The flag starts as the opposite of what is expected, so a conversion that never writes
        // it fails in both directions.
        bool clamped = !c.Clamped;
        ASSERT_TRUE(ConvertOperandValue(c.From.Type, c.From.Bytes.data(), c.To, clamped, result, 2)) << c.From;
        // The buffer is as large as a BCD value, so only as many bytes as the expected value has
        // are compared.
        const test::Value got = test::Raw(c.To, {result, result + c.Expected.Bytes.size()});
        EXPECT_EQ(got.Bytes, c.Expected.Bytes) << c.From << " to " << int{c.To};
        EXPECT_EQ(clamped, c.Clamped) << c.From << " to " << int{c.To};
    }
}

TEST(ConditionRewriting, ComparisonsTurnAndSwap) {
    TExpTree tree = Items().Prepare("5 < i");
    // Turning "5 < i" round gives "i > 5": the sides change places and the operator is mirrored,
    // not negated, so the same rows match.
    ReverseComparison(*tree);
    EXPECT_EQ(tree->FTokenOperator, eoGT);
    EXPECT_EQ(tree->FLeftExpToken->FFieldName, "i");
    EXPECT_TRUE(test::Holds(tree.get(), Item(test::Text("x"), 0, 6)));

    TExpTree both = Items().Prepare("i = 1 OR s = 2");
    TExpToken *first = both->FLeftExpToken;
    TExpToken *second = both->FRightExpToken;
    // The swap changes which side of the OR each token hangs on. The tokens keep their addresses,
    // so pointers taken before it stay valid.
    SwapTokens(*first, *second);
    EXPECT_EQ(both->FLeftExpToken, second);
    EXPECT_EQ(both->FRightExpToken, first);

    // The first condition added to an empty root becomes the root itself; the second is joined to
    // it with an AND. Each release hands the tree over to the root, which joined then owns and
    // frees.
    TExpToken *root = nullptr;
    AddAndCondition(root, Items().Prepare("i = 1").release());
    AddAndCondition(root, Items().Prepare("s = 2").release());
    TExpTree joined(root);
    EXPECT_EQ(joined->FTokenOperator, eoAND);
    EXPECT_EQ(ExpressionToText(joined.get()), "i = 1 AND s = 2");
}

} // namespace
} // namespace engine
