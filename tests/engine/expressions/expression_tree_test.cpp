/*
 * Checks the functions that work on whole expression trees: writing them as text, copying,
 * comparing, searching and freeing them. Nearly all trees come from ParseText, whose result owns
 * the tree and also reports the token after it, so these cases depend on the parser as well. The
 * central check parses a text, writes it, parses the written form and expects an equal tree and
 * the same text again. A few trees are built by hand where parent links, equal positions or
 * extreme depth matter.
 */
#include "engine/expressions/expression_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parse_support.h"

namespace engine {
namespace {

using test::AllOptions;
using test::ParseText;

TEST(ExpressionText, WritesTreesBackAsText) {
    // The written form is normalised, not a replay of the input. Spacing is rebuilt, keyword
    // arguments such as FROM and FOR turn into commas, and parentheses appear where the grouping
    // needs them. Names keep the spelling of the input, so ltrim stays in lower case. A CASE with
    // an operand becomes a comparison in its WHEN, with ELSE NULL added, and DECIMAL(10,2) comes
    // back as DECIMAL(0,2) because only the decimals survive.
    struct Case {
        const char *Text;
        const char *Expected;
    } cases[] = {
        {"a = 1 AND b = 2", "a = 1 AND b = 2"},
        {"(a OR b) AND c", "(a OR b) AND c"},
        {"x IN (1, 2, 3)", "x IN (1 , 2 , 3)"},
        {"CAST(x AS VARCHAR(10))", "CAST(x,VARCHAR(10))"},
        {"EXTRACT(YEAR FROM d)", "EXTRACT(YEAR,d)"},
        {"NOT  a", "NOT a"},
        {"-5 + - b", "-5 + -b"},
        {"a   BETWEEN 1 AND 2", "a BETWEEN 1 AND 2"},
        {"a NOT BETWEEN 1 AND 2", "a NOT BETWEEN 1 AND 2"},
        {"a IS NULL", "a IS NULL "},
        {"a like 'x%'", "a like 'x%'"},
        {"a LIKE 'x!%' ESCAPE '!'", "a LIKE 'x!%' ESCAPE '!'"},
        {"TRIM(LEADING 'x' FROM a)", "TRIM(LEADING 'x',a)"},
        {"ltrim(a)", "ltrim(a)"},
        {"SUBSTRING(a FROM 1 FOR 2)", "SUBSTRING(a,1,2)"},
        {"COUNT(*)", "COUNT(*)"},
        {"PI", "PI()"},
        {"t.[my col] || 'x'", "t.[my col] || 'x'"},
        {"-(a + b)", "-(a + b)"},
        {"- ABS(a)", "-ABS(a)"},
        {"CASE x WHEN 1 THEN 'a' END", "CASE WHEN x = 1 THEN 'a' ELSE NULL END"},
        {"CASE WHEN a THEN 1 ELSE 2 END", "CASE WHEN a THEN 1 ELSE 2 END"},
        {"CAST(a AS DECIMAL(10,2))", "CAST(a,DECIMAL(0,2))"},
        {"CAST(a AS GUID)", "CAST(a,GUID)"},
        {"CAST(a AS BYTES(7))", "CAST(a,BYTES(7))"},
    };
    for (const auto &c : cases) {
        auto r = ParseText(c.Text);
        EXPECT_EQ(ExpressionToText(r.Tree.get()), c.Expected) << c.Text;
    }
    // An absent tree is valid input and gives an empty text.
    EXPECT_EQ(ExpressionToText(nullptr), "");
}

// String sizes include the terminator, so size 11 is written as CHAR(10) and 21 as VARCHAR(20),
// while BYTES and VARBYTES print their size unchanged. The subtype is what separates CHAR from
// GUID, MEMO from BLOB and MONEY from FLOAT. A type without a name gives an empty text.
TEST(ExpressionText, SqlTypeNames) {
    struct Case {
        std::uint8_t Type, Sub;
        std::int32_t Size;
        std::uint8_t Decimals;
        const char *Text;
    } cases[] = {
        {dtString, sdtFixedChar, 11, 0, "CHAR(10)"},
        {dtString, sdtWideChar, 4, 0, "WIDECHAR(3)"},
        {dtString, sdtGUID, 39, 0, "GUID"},
        {dtString, sdtNone, 21, 0, "VARCHAR(20)"},
        {dtDate, 0, 4, 0, "DATE"},
        {dtBlob, sdtMemo, 0, 0, "MEMO"},
        {dtBlob, sdtGraphic, 0, 0, "GRAPHIC"},
        {dtBlob, sdtNone, 0, 0, "BLOB"},
        {dtBoolean, 0, 2, 0, "BOOLEAN"},
        {dtSmallInt, 0, 2, 0, "SMALLINT"},
        {dtInteger, sdtAutoInc, 4, 0, "AUTOINC"},
        {dtInteger, 0, 4, 0, "INTEGER"},
        {dtFloat, sdtMoney, 8, 0, "MONEY"},
        {dtFloat, 0, 8, 0, "FLOAT"},
        {dtBCD, 0, 34, 2, "DECIMAL(0,2)"},
        {dtBytes, 0, 16, 0, "BYTES(16)"},
        {dtTime, 0, 4, 0, "TIME"},
        {dtTimestamp, 0, 8, 0, "TIMESTAMP"},
        {dtWord, 0, 2, 0, "WORD"},
        {dtVarBytes, 0, 5, 0, "VARBYTES(5)"},
        {dtLargeInt, 0, 8, 0, "LARGEINT"},
        {dtUnknown, 0, 0, 0, ""},
        {13, 0, 0, 0, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DataTypeToSQLStr(c.Type, c.Sub, c.Size, c.Decimals), c.Text) << c.Text;
}

// Expressions whose text keeps their grouping: parse, write, parse again and
// get the same tree, and the same text once more.
std::vector<std::string> RoundTripCorpus() {
    // The written form need not match these entries, since CAST and others are written with
    // commas. What counts is that the parser reads that form back as the same tree.
    std::vector<std::string> corpus = {
        "a",
        "1",
        "-1",
        "1.5",
        "'x'",
        "''",
        "'it''s'",
        "#65",
        "TRUE",
        "FALSE",
        "NULL",
        "?",
        "*",
        "t.a",
        "t.*",
        "[my col]",
        "\"AND\"",
        "[c:\\data\\cust.dat].a",
        "-a",
        "+a",
        "NOT a",
        "NOT a = 1",
        "a = 1 AND b = 2 OR c = 3",
        "a OR b OR c AND d",
        "a + b * c - d / e",
        "a MOD 3 + 1",
        "a || b || 'c'",
        "a IS NULL",
        "a IS NOT NULL",
        "a LIKE 'x%'",
        "a NOT LIKE 'x%' ESCAPE '!'",
        "a BETWEEN 1 AND 2",
        "a NOT BETWEEN b AND c + 1",
        "a IN (1)",
        "a IN (1, 2, 3)",
        "a NOT IN ('x', 'y')",
        "CASE WHEN a = 1 THEN 'one' WHEN a = 2 THEN 'two' ELSE 'many' END",
        "CASE a WHEN 1 THEN 2 END",
        "CAST(a AS INTEGER)",
        "CAST(a AS VARCHAR(10))",
        "CAST(a AS CHAR(3))",
        "CAST(a AS DATE)",
        "CAST(a AS TIMESTAMP)",
        "CAST(a AS MONEY)",
        "CAST(a AS BOOLEAN)",
        "CAST(a AS MEMO)",
        "CAST(a AS LARGEINT)",
        "CAST(a AS SMALLINT)",
        "CAST(a AS WORD)",
        "CAST(a AS BLOB)",
        "TRIM(BOTH ' ' FROM a)",
        "TRIM(TRAILING 'x' FROM a)",
        "LTRIM(a)",
        "RTRIM(a)",
        "ALLTRIM(a)",
        "EXTRACT(MONTH FROM d)",
        "EXTRACT(DAYOFYEAR FROM d)",
        "SUBSTRING(a FROM 2)",
        "SUBSTRING(a FROM 2 FOR 3)",
        "REPLACE('a' WITH 'b' IN c)",
        "POSITION('a' IN b)",
        "OCCURS('a' IN b)",
        "LEFT(a FOR 2)",
        "RIGHT(a FOR 2)",
        "REPEAT('-' FOR 10)",
        "CONCAT(a WITH b)",
        "LENGTH(a)",
        "UPPER(a)",
        "LOWER(a)",
        "UCASE(a)",
        "LCASE(a)",
        "ABS(a)",
        "ROUND(a)",
        "ROUND(a TO 2)",
        "TRUNC(a TO 1)",
        "TRUNCATE(a)",
        "MOD(a, 2)",
        "ACOS(a)",
        "ASIN(a)",
        "ATAN(a)",
        "ATAN2(a, b)",
        "CEILING(a)",
        "CEIL(a)",
        "COS(a)",
        "COT(a)",
        "DEGREES(a)",
        "EXP(a)",
        "FLOOR(a)",
        "LOG(a)",
        "LOG10(a)",
        "PI",
        "POWER(a TO 2)",
        "RADIANS(a)",
        "RAND",
        "RAND(10)",
        "SIGN(a)",
        "SIN(a)",
        "SQRT(a)",
        "TAN(a)",
        "IF(a > 1 THEN 'x' ELSE 'y')",
        "IFNULL(a THEN 0 ELSE a)",
        "NULLIF(a, 0)",
        "COALESCE(a, b, 0)",
        "TEXTSEARCH('abc' IN memo)",
        "TEXTOCCURS('abc' IN memo)",
        "LASTAUTOINC('orders')",
        "IDENT_CURRENT('orders')",
        "CURRENT_DATE",
        "CURRENT_TIME",
        "CURRENT_TIMESTAMP",
        "CURRENT_GUID",
        "YEARSFROMMSECS(a)",
        "DAYSFROMMSECS(a)",
        "HOURSFROMMSECS(a)",
        "MINSFROMMSECS(a)",
        "SECSFROMMSECS(a)",
        "MSECSFROMMSECS(a)",
        "SUM(a)",
        "RUNSUM(a)",
        "AVG(a * 2)",
        "STDDEV(a)",
        "MIN(a)",
        "MAX(a)",
        "COUNT(*)",
        "COUNT(a)",
        "LIST(a)",
        "LIST(a, ';')",
        "-ABS(a)",
        "2147483648",
        "1e300",
    };
    // Comparisons of pairs of terms, and those joined by AND and OR.
    const char *terms[] = {"a", "t.b", "1", "2.5", "'s'", "a + 1", "a * b", "UPPER(c)", "-d", "?", "NULL"};
    const char *comparisons[] = {"=", "<>", "<", ">", "<=", ">="};
    // The right operand is picked from the left one's first character, which gives a fixed but
    // varied pairing. For "a" the code is 97, and 98 % 11 is 10, so it meets NULL; for "1" it is
    // 49, and 50 % 11 is 6, so it meets "a * b". The 11 must equal the number of terms. With six
    // operators this adds 66 texts.
    for (const char *l : terms)
        for (const char *op : comparisons)
            corpus.push_back(std::string(l) + " " + op + " " + terms[(l[0] + 1) % 11]);
    // The column "*" stands only alone.
    std::vector<std::string> joinable;
    // The filter is coarse: it also drops plain products such as "a + b * c - d / e", but keeps
    // COUNT(*) because of its parenthesis. The kept texts go into a second list, since adding to
    // corpus while looping over it would invalidate the loop.
    for (const auto &c : corpus)
        if (c.find('*') == std::string::npos || c.find('(') != std::string::npos)
            joinable.push_back(c);
    // Steps of three join entries 0 and 1, then 3 and 4, and so on, which limits the growth.
    // Writing the bound as i + 1 < size() avoids the wrap-around that size() - 1 would have on an
    // empty list.
    for (std::size_t i = 0; i + 1 < joinable.size(); i += 3) {
        corpus.push_back(joinable[i] + " AND " + joinable[i + 1]);
        // A NOT directly after NOT is a column name, not a second operator.
        if (joinable[i + 1].rfind("NOT ", 0) != 0)
            corpus.push_back("NOT " + joinable[i + 1] + " OR " + joinable[i]);
    }
    return corpus;
}

TEST(ExpressionText, ParseWriteParseGivesTheSameTree) {
    auto corpus = RoundTripCorpus();
    // Guards against a corpus that has shrunk by accident, which would let the loop pass while
    // checking little.
    EXPECT_GT(corpus.size(), 200u);
    for (const auto &text : corpus) {
        SCOPED_TRACE(text);
        auto first = ParseText(text);
        // Parsing must reach the end of the text. Otherwise a tree for just the first part could
        // make the round trip look right.
        ASSERT_EQ(first.NextToken, tkEnd);
        std::string written = ExpressionToText(first.Tree.get());
        auto second = ParseText(written);
        ASSERT_EQ(second.NextToken, tkEnd) << written;
        // Equality ignores the literals, so the text comparison that follows is needed to catch a
        // change in spelling or layout.
        EXPECT_TRUE(ExpressionsEqual(first.Tree.get(), second.Tree.get())) << written;
        EXPECT_EQ(ExpressionToText(second.Tree.get()), written);
    }
}

TEST(ExpressionTree, CopiesAreDeepAndEqual) {
    auto r = ParseText("CASE a WHEN 1 THEN x || 'y' ELSE SUBSTRING(z FROM 1) END = 'q' AND b IN (1, 2)");
    TExpTree copy(CopyExpression(r.Tree.get()));
    EXPECT_TRUE(ExpressionsEqual(r.Tree.get(), copy.get()));
    EXPECT_EQ(ExpressionToText(copy.get()), ExpressionToText(r.Tree.get()));
    // No node is shared.
    std::vector<const TExpToken *> a{r.Tree.get()}, b{copy.get()};
    // Walks both trees in step with two stacks. Children are pushed in the same order on each
    // side, so the tops always stand for the same place in the tree. This relies on the two having
    // the same shape, which the equality check above covers.
    while (!a.empty()) {
        const TExpToken *x = a.back();
        const TExpToken *y = b.back();
        a.pop_back();
        b.pop_back();
        ASSERT_NE(x, y);
        if (x->FLeftExpToken)
            a.push_back(x->FLeftExpToken), b.push_back(y->FLeftExpToken);
        if (x->FRightExpToken)
            a.push_back(x->FRightExpToken), b.push_back(y->FRightExpToken);
        for (int i = 0; i < x->ArgumentCount(); ++i)
            a.push_back(x->GetArgument(i)), b.push_back(y->GetArgument(i));
    }
    // A change in the copy makes them differ.
    copy->FRightExpToken->GetArgument(0)->FFieldName = "other";
    // The root is the AND, so the change was made in the argument list of the IN on its right.
    // Equality therefore has to look into arguments as well as left and right operands.
    EXPECT_FALSE(ExpressionsEqual(r.Tree.get(), copy.get()));
    EXPECT_EQ(CopyExpression(nullptr), nullptr);
}

TEST(ExpressionTree, CopyLinksParentsInsideTheCopy) {
    TExpTree root(new TExpToken);
    root->FTokenType = etUNARY;
    root->FLeftExpToken = new TExpToken;
    root->FLeftExpToken->FUpperExpToken = root.get();
    // The parent link must be redirected and not copied as it is: a link back to the source's root
    // would dangle once the source is freed.
    TExpTree copy(CopyExpression(root.get()));
    EXPECT_EQ(copy->FLeftExpToken->FUpperExpToken, copy.get());
}

TEST(ExpressionTree, Equality) {
    EXPECT_TRUE(ExpressionsEqual(nullptr, nullptr));
    auto a = ParseText("ABS(x) = 1");
    EXPECT_FALSE(ExpressionsEqual(a.Tree.get(), nullptr));
    EXPECT_FALSE(ExpressionsEqual(nullptr, a.Tree.get()));
    // Names compare without case but string constants with it. UPPER and UCASE are equal because
    // they share an operator and the literal is not compared. IN lists of different length differ,
    // as do two calls that differ only in their last argument.
    struct Pair {
        const char *A;
        const char *B;
        bool Equal;
    } pairs[] = {
        {"a = 1", "A = 1", true},
        {"a = 1", "a = 2", false},
        {"a = 1", "a <> 1", false},
        {"a IN (1, 2)", "a IN (1)", false},
        {"UPPER(a)", "UCASE(a)", true},
        {"UPPER(a)", "LOWER(a)", false},
        {"t.a", "T.A", true},
        {"t.a", "u.a", false},
        {"'x'", "'X'", false},
        {"-a", "+a", false},
        {"COALESCE(a, b)", "COALESCE(a, c)", false},
    };
    for (const auto &p : pairs) {
        auto x = ParseText(p.A);
        auto y = ParseText(p.B);
        EXPECT_EQ(ExpressionsEqual(x.Tree.get(), y.Tree.get()), p.Equal) << p.A << " vs " << p.B;
    }
}

TEST(ExpressionTree, Searches) {
    // The star in COUNT(*) counts as a field, though one inside an aggregate. SUM(a) + b has a
    // field outside because of b alone. NOT IN is a form of the comparison and does not count as a
    // NOT operator, while a NOT in front of an expression does. The IF row shows that the searches
    // reach into function arguments.
    struct Case {
        const char *Text;
        bool Field, FieldOutsideAggregate, Constant, TextSearch, Aggregate, Not;
    } cases[] = {
        {"1 + 2", false, false, true, false, false, false},
        {"a", true, true, false, false, false, false},
        {"SUM(a) + 1", true, false, true, false, true, false},
        {"SUM(a) + b", true, true, false, false, true, false},
        {"COUNT(*)", true, false, false, false, true, false},
        {"NOT TEXTSEARCH('x' IN m)", true, true, true, true, false, true},
        {"a NOT IN (1)", true, true, true, false, false, false},
        {"IF(NOT a THEN LIST(b) ELSE 2)", true, true, true, false, true, true},
        {"-(a)", true, true, false, false, false, false},
        {"CASE WHEN MAX(a) > 1 THEN 'x' END", true, false, true, false, true, false},
    };
    for (const auto &c : cases) {
        auto r = ParseText(c.Text);
        const TExpToken *t = r.Tree.get();
        EXPECT_EQ(ContainsField(t), c.Field) << c.Text;
        EXPECT_EQ(ContainsFieldOutsideAggregate(t), c.FieldOutsideAggregate) << c.Text;
        EXPECT_EQ(ContainsConstant(t), c.Constant) << c.Text;
        EXPECT_EQ(ContainsTextSearch(t), c.TextSearch) << c.Text;
        EXPECT_EQ(ContainsAggregate(t), c.Aggregate) << c.Text;
        EXPECT_EQ(ContainsNotOperator(t), c.Not) << c.Text;
    }
    EXPECT_FALSE(ContainsField(nullptr));
}

TEST(ExpressionTree, FindFirstFieldAndLastToken) {
    auto r = ParseText("1 + UPPER(b) = c\n  AND d > 2");
    // The first field is b, found inside the arguments of UPPER on the left side before the search
    // gets to c.
    EXPECT_EQ(FindFirstField(r.Tree.get())->FFieldName, "b");
    TExpToken *last = FindLastToken(r.Tree.get());
    EXPECT_EQ(last->FLine, 2);
    EXPECT_EQ(last->FTokenLiteral, "2");
    auto f = ParseText("ABS(a) > 1");
    EXPECT_EQ(FindLastToken(f.Tree.get())->FTokenLiteral, "1");
    auto u = ParseText("NOT ABS(x)");
    // The answer is ABS although x stands later in the text: the search for the last token does
    // not go into a function's arguments.
    EXPECT_EQ(FindLastToken(u.Tree.get())->FTokenLiteral, "ABS");
    EXPECT_EQ(FindFirstField(ParseText("1 = 2").Tree.get()), nullptr);
    EXPECT_EQ(FindLastToken(nullptr), nullptr);

    // Equal positions: the right operand is later.
    TExpToken bin, l, rt;
    // These nodes have not been given a position, so all three tie, and the right operand wins
    // over both its parent and its sibling. Moving the left one to column 5 shows that a real
    // difference in position decides first.
    bin.FTokenType = etBINARY;
    bin.FLeftExpToken = &l;
    bin.FRightExpToken = &rt;
    EXPECT_EQ(FindLastToken(&bin), &rt);
    l.FColumn = 5;
    EXPECT_EQ(FindLastToken(&bin), &l);
}

// The lookup ignores case. A function that is not an aggregate, such as ABS, and an empty name
// both give eoNOTDEFINED.
TEST(ExpressionTree, AggregateNames) {
    struct Case {
        const char *Name;
        TExpOperator Op;
    } cases[] = {{"count", eoCOUNT}, {"Sum", eoSUM}, {"RUNSUM", eoRUNSUM}, {"avg", eoAVG},        {"STDDEV", eoSTDDEV},
                 {"min", eoMIN},     {"MAX", eoMAX}, {"list", eoLIST},     {"abs", eoNOTDEFINED}, {"", eoNOTDEFINED}};
    for (const auto &c : cases)
        EXPECT_EQ(AggregateNameToOperator(c.Name), c.Op) << c.Name;
}

TEST(ExpressionTree, FreeClearsTheReference) {
    // release() takes the tree away from its owner, which would otherwise free it a second time.
    // FreeExpression receives the pointer by reference and sets it to null, so the repeated call
    // below has nothing left to do.
    TExpToken *t = ParseText("a = 1 AND b IN (1, 2)").Tree.release();
    FreeExpression(t);
    EXPECT_EQ(t, nullptr);
    FreeExpression(t);
}

// Every walk keeps its own stack: a chain as deep as a huge filter must not
// exhaust the thread's stack.
TEST(ExpressionTree, DeepTreesAreWalkedWithoutRecursion) {
    constexpr int depth = 60000;
    TExpTree root(new TExpToken);
    TExpToken *node = root.get();
    // Each round labels the current node and hangs an empty one below it, so the chain ends up
    // with 60000 NOT nodes and one field at the bottom. The root owns all of them, so freeing at
    // the end of the test meets the same depth.
    for (int i = 0; i < depth; ++i) {
        node->FTokenType = etUNARY;
        node->FTokenOperator = eoNOT;
        node->FTokenLiteral = "NOT";
        node->FLeftExpToken = new TExpToken;
        node = node->FLeftExpToken;
    }
    node->FTokenType = etFIELD;
    node->FFieldName = "a";
    node->FTokenLiteral = "a";

    std::string text = ExpressionToText(root.get());
    // "NOT (" and ")" around each inner NOT, "NOT a" at the bottom.
    EXPECT_EQ(text.size(), depth * 6u - 1);
    TExpTree copy(CopyExpression(root.get()));
    EXPECT_TRUE(ExpressionsEqual(root.get(), copy.get()));
    // The single field is the first field and also the last token: no node has a position set, and
    // on a tie the deeper one wins.
    EXPECT_EQ(FindFirstField(copy.get()), FindLastToken(copy.get()));
    EXPECT_TRUE(ContainsNotOperator(copy.get()));
    EXPECT_FALSE(ContainsConstant(copy.get()));
}

} // namespace
} // namespace engine
