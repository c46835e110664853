// The text of a tree reads back as the same tree: brackets stand exactly
// where precedence or left-associativity needs them.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/expressions/expression_tree.h"
#include "parse_support.h"

namespace engine {
namespace {

using test::ParseText;

// Each text is parsed, written and parsed again, so a case checks both the exact brackets and that
// the tree survives. Subtraction groups to the left, hence (a - b) - c loses its brackets while a
// - (b - c) keeps them. The writer puts a blank on both sides of the commas in a list.
TEST(ExpressionBrackets, WritesBracketsOnlyWhereTheTreeNeedsThem) {
    struct Case {
        const char *Text;
        const char *Expected;
    } cases[] = {
        // Bracketed: the text without them would read another tree.
        {"(a OR b) AND c", "(a OR b) AND c"},
        {"a - (b - c)", "a - (b - c)"},
        {"a / (b * c)", "a / (b * c)"},
        {"(a + b) * c", "(a + b) * c"},
        {"-(a + b)", "-(a + b)"},
        {"NOT (a OR b)", "NOT (a OR b)"},
        {"NOT (NOT a)", "NOT (NOT a)"},
        {"a AND (b AND c)", "a AND (b AND c)"},
        {"(a = 1) = (b = 2)", "(a = 1) = (b = 2)"},
        {"x BETWEEN (a OR b) AND c", "x BETWEEN (a OR b) AND c"},
        {"(a = b) IN (c, (d = e))", "(a = b) IN (c , (d = e))"},
        // Written as before: the tree order is what the text reads.
        {"a OR b AND c", "a OR b AND c"},
        {"a - b - c", "a - b - c"},
        {"(a - b) - c", "a - b - c"},
        {"a * b + c", "a * b + c"},
        {"a + b * c", "a + b * c"},
        {"NOT a = 1 AND b = 2", "NOT a = 1 AND b = 2"},
        {"a = 1 OR b = 2 OR c = 3", "a = 1 OR b = 2 OR c = 3"},
        {"a * -b", "a * -b"},
        {"x IN (1, 2 + 3)", "x IN (1 , 2 + 3)"},
    };
    for (const auto &c : cases) {
        auto first = ParseText(c.Text);
        std::string written = ExpressionToText(first.Tree.get());
        EXPECT_EQ(written, c.Expected) << c.Text;
        auto second = ParseText(written);
        EXPECT_TRUE(ExpressionsEqual(first.Tree.get(), second.Tree.get())) << c.Text;
    }
}

// Random expressions written with a bracket around every operation, so that
// the parser builds exactly the tree the generator meant.
class TreeGenerator {
public:
    // The seed fixes the random sequence, so a failing tree can be produced again with the same
    // build.
    explicit TreeGenerator(unsigned Seed) : FRandom(Seed) {}

    // Builds a boolean expression. Each level passes Depth - 1 to its operands, so the recursion
    // ends at the leaves at depth 0. The default case yields a leaf earlier, which gives trees of
    // uneven shape.
    std::string Condition(int Depth) {
        if (Depth <= 0)
            return Pick({"f", "g", "(a = 1)"});
        switch (Below(8)) {
        case 0:
            return "(" + Condition(Depth - 1) + " AND " + Condition(Depth - 1) + ")";
        case 1:
            return "(" + Condition(Depth - 1) + " OR " + Condition(Depth - 1) + ")";
        case 2:
            return "(NOT " + Condition(Depth - 1) + ")";
        case 3:
            return "(" + Value(Depth - 1) + Pick({" = ", " <> ", " < ", " >= "}) + Value(Depth - 1) + ")";
        case 4:
            return "(" + Value(Depth - 1) + " IN (" + Value(Depth - 1) + ", " + Value(Depth - 1) + "))";
        case 5:
            return "(" + Value(Depth - 1) + " BETWEEN " + Value(Depth - 1) + " AND " + Value(Depth - 1) + ")";
        case 6:
            // Compares two conditions with each other, a form in which the writer must keep the
            // brackets of a comparison inside a comparison.
            return "(" + Condition(Depth - 1) + " = " + Condition(Depth - 1) + ")";
        default:
            return Pick({"f", "g"});
        }
    }

    // The numeric counterpart of Condition, with the same depth rule. The two call each other:
    // comparisons there take values, and CASE here takes a condition.
    std::string Value(int Depth) {
        if (Depth <= 0)
            return Pick({"a", "b", "c", "2", "7"});
        switch (Below(9)) {
        case 0:
            return "(" + Value(Depth - 1) + " - " + Value(Depth - 1) + ")";
        case 1:
            return "(" + Value(Depth - 1) + " / " + Value(Depth - 1) + ")";
        case 2:
            return "(" + Value(Depth - 1) + " + " + Value(Depth - 1) + ")";
        case 3:
            return "(" + Value(Depth - 1) + " * " + Value(Depth - 1) + ")";
        case 4:
            return "(-" + Value(Depth - 1) + ")";
        case 5:
            // ABS, CASE and COALESCE need no outer brackets, since a closing parenthesis or END
            // already marks where they stop.
            return "ABS(" + Value(Depth - 1) + ")";
        case 6:
            return "CASE WHEN " + Condition(Depth - 1) + " THEN " + Value(Depth - 1) + " ELSE " + Value(Depth - 1) +
                   " END";
        case 7:
            return "COALESCE(" + Value(Depth - 1) + ", " + Value(Depth - 1) + ")";
        default:
            return Pick({"a", "b", "3"});
        }
    }

private:
    // Both bounds are inclusive, so the result lies in 0 to N - 1. N must be at least 1, or N - 1
    // would wrap around.
    unsigned Below(unsigned N) { return std::uniform_int_distribution<unsigned>(0, N - 1)(FRandom); }
    // The list must not be empty, because its size is passed to Below.
    std::string Pick(std::initializer_list<const char *> Choices) {
        return *(Choices.begin() + Below(static_cast<unsigned>(Choices.size())));
    }

    std::mt19937 FRandom;
};

TEST(ExpressionBrackets, GeneratedTreesReadBackEqual) {
    for (unsigned seed = 1; seed <= 400; ++seed) {
        TreeGenerator generator(seed);
        // Every third seed starts from a value and the others from a condition, so both kinds
        // appear at the root: 133 values and 267 conditions.
        std::string text = seed % 3 == 0 ? generator.Value(5) : generator.Condition(5);
        // Puts the seed and the generated text into the message of any check that fails below.
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + text);
        test::ParseResult first;
        ASSERT_NO_THROW(first = ParseText(text));
        // The parser must have used up the whole text; otherwise the comparison below could pass
        // on a mere beginning of it.
        ASSERT_EQ(first.NextToken, tkEnd);
        std::string written = ExpressionToText(first.Tree.get());
        test::ParseResult second;
        ASSERT_NO_THROW(second = ParseText(written)) << written;
        // The same holds for the written text: a missing bracket could make the parser stop early
        // without raising.
        ASSERT_EQ(second.NextToken, tkEnd) << written;
        EXPECT_TRUE(ExpressionsEqual(first.Tree.get(), second.Tree.get())) << written;
        // Writing is stable: the second tree writes the same text.
        EXPECT_EQ(ExpressionToText(second.Tree.get()), written);
    }
}

} // namespace
} // namespace engine
