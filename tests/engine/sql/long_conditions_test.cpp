// Conditions of tens of thousands of AND and OR terms: each chain is built
// balanced, so no walk of the tree (rewriting, rating, filter bitmaps,
// evaluation, plan text) goes as deep as the chain is long; past the
// parser's limit of terms a statement fails with the engine's parse error
// before it costs more.
#include <cstring>

#include "statement_fixture.h"

namespace engine::testing {
namespace {

using LongConditions = StatementTest;

std::string Chain(const char *Operator, int Terms, const std::string &Term) {
    std::string text;
    text.reserve(static_cast<size_t>(Terms) * (Term.size() + 5));
    for (int i = 0; i < Terms; ++i)
        text += (i == 0 ? "" : std::string(" ") + Operator + " ") + Term;
    return text;
}

TEST_F(LongConditions, TenThousandTermsAnswer) {
    MakeTable({"t", {{"x", dtInteger, 0, true}, {"y", dtInteger}}, {{1, 2}, {2, 3}, {3, 4}}});
    MakeTable({"u", {{"x", dtInteger}, {"y", dtInteger}}, {{1, 7}, {2, 8}, {3, 9}}});
    struct Case {
        std::string Sql;
        std::vector<TextRow> Rows;
    };
    const std::vector<Case> cases = {
        {"SELECT k FROM t WHERE " + Chain("AND", 10000, "x > 1"), {{"2"}, {"3"}}},
        // Joined: the OR of one table's terms and a term of the other.
        {"SELECT t.k FROM t, u WHERE t.x = u.x AND (" + Chain("OR", 9999, "u.y = 5") + " OR u.y = 8)", {{"2"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Sql.substr(0, 80));
        EXPECT_EQ(Select(c.Sql), c.Rows);
    }
}

TEST_F(LongConditions, MoreTermsThanTheLimitAreAParseError) {
    MakeTable({"t", {{"x", dtInteger}}, {{1}}});
    for (const char *op : {"AND", "OR"}) {
        const std::string sql = "SELECT k FROM t WHERE " + Chain(op, 100000, "x = 1");
        const RaisedError error = ErrorOf([&] { PrepareText(sql); });
        ASSERT_TRUE(error.Raised) << op;
        EXPECT_EQ(error.Code, 11949u);
        // At the operator past the limit.
        const std::string prefix = "SELECT k FROM t WHERE ";
        const size_t offset = prefix.size() + 5 * 32769 + 32768 * (std::strlen(op) + 2) + 1;
        EXPECT_EQ(error.Message,
                  "Condition of more than 32768 terms at " + std::string(op) + " in SELECT SQL statement");
        EXPECT_EQ(error.Line, 1u);
        EXPECT_EQ(error.Column, offset + 1);
    }
}

} // namespace
} // namespace engine::testing
