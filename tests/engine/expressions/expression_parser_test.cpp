/*
 * Runs the expression scanner and parser on literal texts and checks tokens, tree shapes, node
 * contents, error messages with their positions, and the parser's work with an owner. Scanner
 * tests drive a TExpressionParser directly: SetExpression loads the text, and NextToken must run
 * once before there is a current token to ask about. Grammar tests mostly use ParseText, which
 * returns the tree together with the token where parsing stopped, so tkEnd there shows that the
 * text was used up. ParseError returns the raised error's message, code and position instead. The
 * fake queries and statements towards the end play the parser's owner, so sub-selects and
 * parameters can be tested without the SQL engine.
 */
#include "engine/expressions/expression_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/expressions/expression_tree.h"
#include "engine/storage/data_engine.h"
#include "parse_support.h"
#include "platform/rtl/case_map.h"

namespace engine {
namespace {

using test::AllOptions;
using test::FilterOptions;
using test::ParseError;
using test::ParseText;

// Reads up to the first NUL, so it fits string nodes, whose data ends in a terminator. The result
// is a copy and stays valid after a temporary tree is gone.
std::string StringValue(const TExpToken *n) {
    return reinterpret_cast<const char *>(n->Value());
}

// Copies the bytes out, since the value buffer promises no int alignment. It takes 4 bytes
// whatever the node's type, so call it for dtInteger nodes.
std::int32_t IntValue(const TExpToken *n) {
    std::int32_t v;
    std::memcpy(&v, n->Value(), 4);
    return v;
}

// ---------------------------------------------------------------- scanner

struct TokenCase {
    const char *Text;
    // The kind is an int because a single-character token uses its own character code as its kind:
    // '-' for a minus, and 0xFF, not a negative char, for the byte FF.
    std::vector<std::pair<int, std::string>> Tokens; // kind and text as written
};

// The scanner is greedy about numbers and leaves judging them to the parser. "12e" and "1.2.3"
// come out as one tkFloat each, and the parser rejects them later as non-numeric. A number that
// starts with a point ends at the next point, so ".5.3" gives two tokens. A minus before digits is
// a token of its own, while the sign in "1.5e+3" belongs to the number.
TEST(ExpressionScanner, SplitsTextIntoTokens) {
    const TokenCase cases[] = {
        {"12-3", {{tkInteger, "12"}, {'-', "-"}, {tkInteger, "3"}}},
        {"1.5e+3 2E-3 .5 12e", {{tkFloat, "1.5e+3"}, {tkFloat, "2E-3"}, {tkFloat, ".5"}, {tkFloat, "12e"}}},
        {".5.3", {{tkFloat, ".5"}, {tkFloat, ".3"}}},
        {"1.2.3", {{tkFloat, "1.2.3"}}},
        {"ab_1!$@ _x", {{tkIdentifier, "ab_1!$@"}, {tkIdentifier, "_x"}}},
        {"\xE7\xE3o \xC9", {{tkIdentifier, "\xE7\xE3o"}, {tkIdentifier, "\xC9"}}},
        {"\xFF", {{0xFF, "\xFF"}}},
        {"[a b] \"c d\" 'e''f'", {{tkBracketName, "[a b]"}, {tkQuotedName, "\"c d\""}, {tkString, "'e''f'"}}},
        {"#65 # x", {{tkCharConstant, "#65"}, {tkCharConstant, "#"}, {tkIdentifier, "x"}}},
        {"a -- note\n b /* c\n d */ e", {{tkIdentifier, "a"}, {tkIdentifier, "b"}, {tkIdentifier, "e"}}},
        {"<>=|?", {{'<', "<"}, {'>', ">"}, {'=', "="}, {'|', "|"}, {'?', "?"}}},
        {"a\0b", {{tkIdentifier, "a"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text);
        TExpressionParser p;
        p.SetExpression(c.Text);
        for (const auto &[kind, text] : c.Tokens) {
            EXPECT_EQ(p.NextToken(), kind);
            EXPECT_EQ(p.TokenLiteralString(), text);
        }
        EXPECT_EQ(p.NextToken(), tkEnd);
        // Asked for twice on purpose: the end token must repeat, because a parser that has reached
        // the end may ask for another token.
        EXPECT_EQ(p.NextToken(), tkEnd);
    }
}

// TokenAsString drops the delimiters and halves doubled quotes, but which quote is halved depends
// on the delimiter. Inside '...' a doubled " stays doubled, while inside [...] a doubled ' becomes
// one. Backslashes pass through unchanged, so file paths can stand in brackets.
TEST(ExpressionScanner, TokenValuesUndoubleTheirQuotes) {
    struct Case {
        const char *Text;
        std::string Value;
    } cases[] = {
        {"'it''s'", "it's"}, {"'say \"\"hi\"\"'", "say \"\"hi\"\""},         {"\"a\"\"b\"", "a\"b"}, {"[x''y]", "x'y"},
        {"''", ""},          {"[c:\\data\\cust.dat]", "c:\\data\\cust.dat"},
    };
    for (const auto &c : cases) {
        TExpressionParser p;
        p.SetExpression(c.Text);
        p.NextToken();
        EXPECT_EQ(p.TokenAsString(), c.Value) << c.Text;
    }
}

// Quoting is what lets a column carry a keyword's name. CheckTokenSymbol ignores case but matches
// the bare word alone, so of the four spellings of AND here it accepts the first.
TEST(ExpressionScanner, KeywordsMatchOnlyPlainIdentifiers) {
    TExpressionParser p;
    p.SetExpression("and [AND] \"AND\" 'AND'");
    p.NextToken();
    EXPECT_TRUE(p.CheckTokenSymbol("AND"));
    p.NextToken();
    EXPECT_FALSE(p.CheckTokenSymbol("AND"));
    // A bracketed name is still a symbol, which means it can serve as an identifier although it
    // fails the keyword check.
    EXPECT_TRUE(p.TokenIsSymbol());
    p.NextToken();
    EXPECT_FALSE(p.CheckTokenSymbol("AND"));
    p.NextToken();
    EXPECT_FALSE(p.CheckTokenSymbol("AND"));
    // The string token answers to CheckTokenString instead, and that comparison ignores case too.
    EXPECT_TRUE(p.CheckTokenString("and"));
}

TEST(ExpressionScanner, CountsLinesAndColumns) {
    TExpressionParser p;
    // CR LF counts once; a lone CR and a lone LF count once each; on the first
    // line columns start at the caller's offset, later lines at 1.
    p.SetExpression("ab cd\r\n  ef\rg /* x\n */ h\ni", 3, 10);
    struct Pos {
        int Line, Column;
    } expected[] = {{3, 10}, {3, 13}, {4, 3}, {5, 1}, {6, 5}, {7, 1}};
    for (const auto &e : expected) {
        p.NextToken();
        EXPECT_EQ(p.CurLine(), e.Line) << p.TokenLiteralString();
        EXPECT_EQ(p.CurColumn(), e.Column) << p.TokenLiteralString();
    }
}

// A mark remembers where the current token starts, and the matching text runs from there up to the
// current token, which is not included. The expression text comes back on one line, with a single
// blank where the line break was, while the statement text keeps its line break as written.
TEST(ExpressionScanner, MarksGiveStatementAndExpressionText) {
    TExpressionParser p;
    p.SetExpression("SELECT a,\r\n b FROM t");
    p.NextToken();
    p.MarkStatement();
    p.NextToken();
    p.MarkExpression();
    // Stops with FROM as the current token, so the expression text ends before it.
    while (!p.CheckTokenSymbol("FROM"))
        p.NextToken();
    EXPECT_EQ(p.ExpressionAsString(), "a, b");
    // The first call reaches "t" and the second the end. With "t" still current, the statement
    // text would stop short of it.
    p.NextToken();
    p.NextToken();
    EXPECT_EQ(p.StatementAsString(), "SELECT a,\r\n b FROM t");
}

// ---------------------------------------------------------------- grammar

TEST(ExpressionGrammar, BuildsOperatorsWithTheirPrecedence) {
    struct Case {
        const char *Text;
        const char *Shape; // the tree in prefix form
    } cases[] = {
        {"a OR b AND c", "OR(a,AND(b,c))"},
        {"a AND b OR c", "OR(AND(a,b),c)"},
        {"NOT a = 1 AND b", "AND(NOT(=(a,1)),b)"},
        {"a + b * c - d", "-(+(a,*(b,c)),d)"},
        {"a || b", "||(a,b)"},
        {"a | | b", "| |(a,b)"},
        {"a MOD 2 / 3", "/(MOD(a,2),3)"},
        {"-a * +2", "*(-a(a),+2(2))"},
        {"(a OR b) AND c", "AND(OR(a,b),c)"},
        {"a < > b", "< >(a,b)"},
        {"a >< b", "><(a,b)"},
        {"a </* c */= b", "</* c */=(a,b)"},
        {"a >= b", ">=(a,b)"},
        {"a < b", "<(a,b)"},
        {"a > b", ">(a,b)"},
        {"a IS NULL", "IS NULL(a,)"},
        {"a IS NOT NULL", "IS NOT NULL(a,)"},
        {"NOT NOT", "NOT(NOT)"},
    };
    // Prefix form: literal, then the operands in brackets.
    std::function<std::string(const TExpToken *)> shape = [&](const TExpToken *n) -> std::string {
        if (n == nullptr)
            return "";
        std::string s = n->FTokenLiteral;
        // Collects both ways a node can hold its operands: the left and right links first, then
        // the argument list. Missing links are skipped, so a unary node shows one operand.
        std::vector<const TExpToken *> kids;
        if (n->FLeftExpToken)
            kids.push_back(n->FLeftExpToken);
        if (n->FRightExpToken)
            kids.push_back(n->FRightExpToken);
        for (auto *a : n->Arguments())
            kids.push_back(a);
        if (kids.empty())
            return s;
        s += "(";
        // The comma is written even if the operand's literal is empty. "a IS NULL" has a right
        // operand with an empty literal, which gives "IS NULL(a,)".
        for (std::size_t i = 0; i < kids.size(); ++i)
            s += (i ? "," : "") + shape(kids[i]);
        return s + ")";
    };
    for (const auto &c : cases) {
        auto r = ParseText(c.Text);
        EXPECT_EQ(shape(r.Tree.get()), c.Shape) << c.Text;
        // Without this check a parse that stopped early could pass with a tree that is right for
        // the first part of the text.
        EXPECT_EQ(r.NextToken, tkEnd) << c.Text;
    }
}

// Different spellings fold into one operator, so later stages need not tell them apart: "<>", "><"
// and "< >" are eoNE, and "||" is eoADD. IS NULL and IS NOT NULL become eoEQ and eoNE. NOT before
// LIKE, BETWEEN or IN selects a negated operator instead of adding a NOT node above. MOD keeps the
// same operator in both forms, but the infix one is etBINARY and the call etFUNC.
TEST(ExpressionGrammar, OperatorKindsAndCodes) {
    struct Case {
        const char *Text;
        TExpTokenType Kind;
        TExpOperator Op;
    } cases[] = {
        {"a = b", etBINARY, eoEQ},
        {"a <> b", etBINARY, eoNE},
        {"a >< b", etBINARY, eoNE},
        {"a <= b", etBINARY, eoLE},
        {"a < > b", etBINARY, eoNE},
        {"a </* c */= b", etBINARY, eoLE},
        {"a > = b", etBINARY, eoGE},
        {"a < b", etBINARY, eoLT},
        {"a >= b", etBINARY, eoGE},
        {"a IS NULL", etBINARY, eoEQ},
        {"a IS NOT NULL", etBINARY, eoNE},
        {"a LIKE 'x'", etEXTBINARY, eoLIKE},
        {"a NOT LIKE 'x'", etEXTBINARY, eoNOTLIKE},
        {"a BETWEEN 1 AND 2", etEXTBINARY, eoBETWEEN},
        {"a NOT BETWEEN 1 AND 2", etEXTBINARY, eoNOTBETWEEN},
        {"a IN (1)", etEXTBINARY, eoIN},
        {"a NOT IN (1, 2)", etEXTBINARY, eoNOTIN},
        {"NOT a", etUNARY, eoNOT},
        {"-a", etUNARY, eoMINUS},
        {"+a", etUNARY, eoPLUS},
        {"a || b", etBINARY, eoADD},
        {"a MOD b", etBINARY, eoMOD},
        {"MOD(a, b)", etFUNC, eoMOD},
        {"a", etFIELD, eoNOTDEFINED},
        {"1", etCONST, eoNOTDEFINED},
    };
    for (const auto &c : cases) {
        auto r = ParseText(c.Text);
        EXPECT_EQ(r.Tree->FTokenType, c.Kind) << c.Text;
        EXPECT_EQ(r.Tree->FTokenOperator, c.Op) << c.Text;
    }
}

// A second comparison is not an error inside the expression: the parser returns "a = b" and leaves
// '=' as the current token. A caller that expects the text to be finished has to check the token
// where parsing stopped.
TEST(ExpressionGrammar, ComparisonsDoNotChain) {
    auto r = ParseText("a = b = c");
    EXPECT_EQ(r.NextToken, '=');
    EXPECT_EQ(ExpressionToText(r.Tree.get()), "a = b");
}

// An integer literal takes the smallest type that holds it: 2147483647 fits 4 bytes, 2147483648
// needs 8, and one past the largest 64-bit value falls back to a double. String sizes count the
// terminator, so 'abc' has 4 bytes. The empty string has 1 byte and is null. NULL and ? have
// neither type nor data yet.
TEST(ExpressionGrammar, Constants) {
    struct Case {
        const char *Text;
        std::uint8_t Type;
        std::int32_t Size;
        bool IsNull;
    } cases[] = {
        {"2147483647", dtInteger, 4, false},
        {"2147483648", dtLargeInt, 8, false},
        {"9223372036854775807", dtLargeInt, 8, false},
        {"9223372036854775808", dtFloat, 8, false},
        {"1.5e+3", dtFloat, 8, false},
        {"1.", dtFloat, 8, false},
        {"1.e2", dtFloat, 8, false},
        {"'abc'", dtString, 4, false},
        {"''", dtString, 1, true},
        {"#65", dtString, 3, false},
        {"TRUE", dtBoolean, 2, false},
        {"false", dtBoolean, 2, false},
        {"NULL", dtUnknown, 0, true},
        {"?", dtUnknown, 0, true},
    };
    for (const auto &c : cases) {
        auto r = ParseText(c.Text);
        const TExpToken *n = r.Tree.get();
        EXPECT_EQ(n->FTokenType, etCONST) << c.Text;
        EXPECT_EQ(n->FDataType, c.Type) << c.Text;
        EXPECT_EQ(n->DataSize(), c.Size) << c.Text;
        EXPECT_EQ(n->FIsNull, c.IsNull) << c.Text;
        EXPECT_EQ(n->FTokenLiteral, c.Text) << c.Text;
    }
    EXPECT_EQ(IntValue(ParseText("2147483647").Tree.get()), 2147483647);
    std::int64_t big;
    // The tree is a temporary that lives to the end of this statement, so the value has to be
    // copied out within it.
    std::memcpy(&big, ParseText("2147483648").Tree->Value(), 8);
    EXPECT_EQ(big, 2147483648LL);
    double f;
    std::memcpy(&f, ParseText("2E-3").Tree->Value(), 8);
    EXPECT_DOUBLE_EQ(f, 0.002);
    std::memcpy(&f, ParseText(".25").Tree->Value(), 8);
    EXPECT_DOUBLE_EQ(f, 0.25);
    EXPECT_EQ(StringValue(ParseText("#65").Tree.get()), "A");
    EXPECT_EQ(StringValue(ParseText("'it''s'").Tree.get()), "it's");
    std::uint16_t b;
    std::memcpy(&b, ParseText("TRUE").Tree->Value(), 2);
    EXPECT_EQ(b, 1);
}

// Names are stored without delimiters and outer blanks, while the literal keeps the source text. A
// qualifier that is a file path shrinks to the bare table name: "c:\data\cust.dat" gives "cust".
// The extension is matched regardless of case, as "cust.DAT" shows. The star is an ordinary field
// node named "*".
TEST(ExpressionGrammar, ColumnReferences) {
    struct Case {
        const char *Text;
        const char *Field;
        const char *Alias;
        const char *Literal;
    } cases[] = {
        {"name", "name", "", "name"},
        {"[ my col ]", "my col", "", "[ my col ]"},
        {"\"AND\"", "AND", "", "\"AND\""},
        {"[AND]", "AND", "", "[AND]"},
        {"t.x", "x", "t", "t.x"},
        {"[c:\\data\\cust.dat].name", "name", "cust", "[c:\\data\\cust.dat].name"},
        {"[cust.DAT].[a b]", "a b", "cust", "[cust.DAT].[a b]"},
        {"t.*", "*", "t", "t.*"},
        {"*", "*", "", "*"},
    };
    for (const auto &c : cases) {
        auto r = ParseText(c.Text);
        ASSERT_EQ(r.Tree->FTokenType, etFIELD) << c.Text;
        EXPECT_EQ(r.Tree->FFieldName, c.Field) << c.Text;
        EXPECT_EQ(r.Tree->FSourceAlias, c.Alias) << c.Text;
        EXPECT_EQ(r.Tree->FTokenLiteral, c.Literal) << c.Text;
    }
}

// The engine hands its own data-file extension to the parser.
TEST(ExpressionGrammar, QualifiersDropTheGivenDataFileExtension) {
    // Built by hand instead of through ParseText because the extension is a constructor argument.
    TExpressionParser parser(nullptr, ".tbl");
    parser.SetExpression("[c:\\data\\cust.TBL].name");
    parser.NextToken();
    // ParseExpression1 starts at the current token, hence the NextToken before it, and returns a
    // raw pointer that TExpTree takes over and frees. Without pmAllowTableQualifier the point
    // after the name would be a syntax error.
    TExpTree tree(parser.ParseExpression1(TParseOptions{pmAllowTableQualifier}));
    ASSERT_EQ(tree->FTokenType, etFIELD);
    EXPECT_EQ(tree->FSourceAlias, "cust");
    // The counter-check: the parser that ParseText sets up was not given ".tbl", so here the
    // ending stays part of the alias.
    EXPECT_EQ(ParseText("[cust.tbl].name").Tree->FSourceAlias, "cust.tbl");
}

// Args counts what ends up in the node, not what the text shows. LTRIM(a) has two because the
// blank to trim is added, and EXTRACT has one because the date part goes into the operator. CAST
// has the operand plus the type's numbers, so DECIMAL(10, 2) makes three. Keyword and comma forms
// give the same node, and dtUnknown marks results whose type the parser leaves open.
TEST(ExpressionGrammar, BuiltInFunctionForms) {
    struct Case {
        const char *Text;
        TExpOperator Op;
        int Args;
        std::uint8_t Type;
    } cases[] = {
        {"SUM(a)", eoSUM, 1, dtUnknown},
        {"count(*)", eoCOUNT, 1, dtUnknown},
        {"LIST(a, ';')", eoLIST, 2, dtUnknown},
        {"LIST(a)", eoLIST, 1, dtUnknown},
        {"LCASE(a)", eoLOWER, 1, dtString},
        {"UCASE(a)", eoUPPER, 1, dtString},
        {"LEFT(a FOR 2)", eoLEFT, 2, dtString},
        {"REPEAT(a, 2)", eoREPEAT, 2, dtString},
        {"CONCAT(a WITH b)", eoCONCAT, 2, dtString},
        {"LENGTH(a)", eoLENGTH, 1, dtInteger},
        {"SUBSTRING(a FROM 1)", eoSUBSTRING, 2, dtString},
        {"SUBSTRING(a FROM 1 FOR 2)", eoSUBSTRING, 3, dtString},
        {"SUBSTRING(a, 1, 2)", eoSUBSTRING, 3, dtString},
        {"REPLACE('a' WITH 'b' IN c)", eoREPLACE, 3, dtString},
        {"POSITION('a' IN c)", eoPOS, 2, dtInteger},
        {"OCCURS('a', c)", eoOCCURS, 2, dtInteger},
        {"CAST(a AS INTEGER)", eoCAST, 1, dtInteger},
        {"CAST(a, CHAR(5))", eoCAST, 2, dtString},
        {"CAST(a AS DECIMAL(10, 2))", eoCAST, 3, dtBCD},
        {"TRIM(LEADING ' ' FROM a)", eoTRIMLEADING, 2, dtString},
        {"TRIM(TRAILING 'x', a)", eoTRIMTRAILING, 2, dtString},
        {"TRIM(BOTH ' ' FROM a)", eoTRIMBOTH, 2, dtString},
        {"LTRIM(a)", eoTRIMLEADING, 2, dtString},
        {"RTRIM(a)", eoTRIMTRAILING, 2, dtString},
        {"ALLTRIM(a)", eoTRIMBOTH, 2, dtString},
        {"EXTRACT(DAYOFWEEK FROM d)", eoEXTRACTDAYOFWEEK, 1, dtInteger},
        {"EXTRACT(MSECOND, d)", eoEXTRACTMSECOND, 1, dtInteger},
        {"HOURSFROMMSECS(a)", eoMSECSHOURS, 1, dtInteger},
        {"ABS(a)", eoABS, 1, dtUnknown},
        {"ROUND(a)", eoROUND, 1, dtUnknown},
        {"ROUND(a TO 2)", eoROUND, 2, dtUnknown},
        {"TRUNC(a, 2)", eoTRUNCATE, 2, dtUnknown},
        {"LOG10(a)", eoLOG10, 1, dtFloat},
        {"ATAN2(a, b)", eoATAN2, 2, dtFloat},
        {"CEIL(a)", eoCEILING, 1, dtLargeInt},
        {"PI", eoPI, 0, dtFloat},
        {"PI()", eoPI, 0, dtFloat},
        {"POWER(a TO 2)", eoPOWER, 2, dtFloat},
        {"RAND", eoRAND, 0, dtFloat},
        {"RAND()", eoRAND, 0, dtFloat},
        {"RAND(10)", eoRAND, 1, dtFloat},
        {"RAND(RANGE 10)", eoRAND, 1, dtFloat},
        {"SIGN(a)", eoSIGN, 1, dtInteger},
        {"IF(a > 1 THEN 'x' ELSE 'y')", eoIF, 3, dtUnknown},
        {"IFNULL(a, 0, a)", eoIFNULL, 3, dtUnknown},
        {"NULLIF(a, 0)", eoNULLIF, 2, dtUnknown},
        {"COALESCE(a)", eoCOALESCE, 1, dtUnknown},
        {"COALESCE(a, b, 0)", eoCOALESCE, 3, dtUnknown},
        {"TEXTSEARCH('x' IN memo)", eoTEXTSEARCH, 2, dtBoolean},
        {"TEXTOCCURS('x', memo)", eoTEXTOCCURS, 2, dtWord},
        {"LASTAUTOINC('t')", eoLASTAUTOINC, 1, dtInteger},
        {"IDENT_CURRENT('t')", eoIDENTCURRENT, 1, dtInteger},
        {"CURRENT_DATE", eoCURDATE, 0, dtDate},
        {"CURRENT_TIME()", eoCURTIME, 0, dtTime},
        {"CURRENT_TIMESTAMP", eoCURTIMESTAMP, 0, dtTimestamp},
        {"CURRENT_GUID", eoCURGUID, 0, dtString},
    };
    for (const auto &c : cases) {
        auto r = ParseText(c.Text);
        // An ASSERT, since the checks below would judge a partial tree if the parser had stopped
        // early.
        ASSERT_EQ(r.NextToken, tkEnd) << c.Text;
        EXPECT_EQ(r.Tree->FTokenType, etFUNC) << c.Text;
        EXPECT_EQ(r.Tree->FTokenOperator, c.Op) << c.Text;
        EXPECT_EQ(r.Tree->ArgumentCount(), c.Args) << c.Text;
        EXPECT_EQ(r.Tree->FDataType, c.Type) << c.Text;
    }
    EXPECT_EQ(ParseText("CURRENT_GUID").Tree->DataSize(), 39);
    // LTRIM(a) is built like TRIM(LEADING ' ' FROM a): the characters to trim come first and the
    // operand second. The added blank is a string constant with its terminator, hence 2 bytes.
    auto trim = ParseText("LTRIM(a)");
    EXPECT_EQ(StringValue(trim.Tree->GetArgument(0)), " ");
    EXPECT_EQ(trim.Tree->GetArgument(0)->DataSize(), 2);
    EXPECT_EQ(trim.Tree->GetArgument(1)->FFieldName, "a");
}

TEST(ExpressionGrammar, BuiltInNamesAreNeverColumns) {
    auto r = ParseText("left(a, 1)");
    EXPECT_EQ(r.Tree->FTokenOperator, eoLEFT);
    // With aggregates not allowed, SUM must fail and not fall back to a column named SUM. The two
    // blanks before "in" belong to the message text and have to be matched.
    auto e = ParseError("SUM(a)", FilterOptions());
    EXPECT_EQ(e.Message, "Invalid expression SUM found  in filter");
}

// The subtype separates names that share a data type: INTEGER and AUTOINC are both dtInteger, and
// CHARACTER, VARCHAR and WIDECHAR are all dtString. Args includes the operand x, so a plain type
// gives 1, one length gives 2, and precision with scale gives 3.
TEST(ExpressionGrammar, SqlTypeNames) {
    struct Case {
        const char *Type;
        std::uint8_t Data;
        std::uint8_t Sub;
        int Args;
    } cases[] = {
        {"SMALLINT", dtSmallInt, sdtNone, 1},
        {"WORD", dtWord, sdtNone, 1},
        {"INTEGER", dtInteger, sdtNone, 1},
        {"INT IDENTITY", dtInteger, sdtAutoInc, 1},
        {"LARGEINT", dtLargeInt, sdtNone, 1},
        {"AUTOINC", dtInteger, sdtAutoInc, 1},
        {"NUMERIC", dtBCD, sdtNone, 1},
        {"DECIMAL(10,2)", dtBCD, sdtNone, 3},
        {"FLOAT(10, 2)", dtFloat, sdtNone, 3},
        {"MONEY", dtFloat, sdtMoney, 1},
        {"CHARACTER(3)", dtString, sdtFixedChar, 2},
        {"VARCHAR(3)", dtString, sdtNone, 2},
        {"WIDECHAR(3)", dtString, sdtWideChar, 2},
        {"GUID", dtString, sdtGUID, 1},
        {"BINARY(3)", dtBytes, sdtNone, 2},
        {"VARBINARY(3)", dtVarBytes, sdtNone, 2},
        {"DATE", dtDate, sdtNone, 1},
        {"TIME", dtTime, sdtNone, 1},
        {"TIMESTAMP", dtTimestamp, sdtNone, 1},
        {"BIT", dtBoolean, sdtNone, 1},
        {"LONGVARBINARY", dtBlob, sdtNone, 1},
        {"MEMO", dtBlob, sdtMemo, 1},
        {"LONGVARCHAR", dtBlob, sdtMemo, 1},
        {"GRAPHIC", dtBlob, sdtGraphic, 1},
    };
    for (const auto &c : cases) {
        std::string text = std::string("CAST(x AS ") + c.Type + ")";
        auto r = ParseText(text);
        EXPECT_EQ(r.Tree->FDataType, c.Data) << text;
        EXPECT_EQ(r.Tree->FSubType, c.Sub) << text;
        EXPECT_EQ(r.Tree->ArgumentCount(), c.Args) << text;
    }

    TExpressionParser p;
    p.SetExpression("NOTATYPE");
    p.NextToken();
    TExpToken holder;
    // An unknown type name is reported by the return value, not by an exception. The token stays
    // current and the holder unchanged, so the caller can raise its own error or try something
    // else, as CAST does with "Expected SQL data type".
    EXPECT_FALSE(p.ParseDataTypeExpression(&holder, AllOptions(), true));
    EXPECT_EQ(p.TokenLiteralString(), "NOTATYPE");
    EXPECT_EQ(holder.FDataType, dtUnknown);
}

// Type lengths arrive in remote filter texts: a length beyond what the
// verifier accepts must not size the node's buffer.
TEST(ExpressionGrammar, TypeLengthsSizeTheNodeOnlyWithinTheirLimit) {
    // Character types need one byte more than their length, so CHAR(512) gives 513, while
    // BYTES(512) stays at 512. At 2147483647 that extra byte would overflow a 32-bit size. Lengths
    // over 512 leave the size at 0, yet the text still parses: the limit is no syntax error at
    // this stage.
    struct Case {
        const char *Text;
        std::int32_t Size;
    } cases[] = {
        {"CAST(a AS CHAR(512))", 513},
        {"CAST(a AS VARCHAR(513))", 0},
        {"CAST(a AS WIDECHAR(2000000000))", 0},
        {"CAST(a AS VARCHAR(2147483647))", 0},
        {"CAST(a AS BYTES(512))", 512},
        {"CAST(a AS VARBYTES(1500000000))", 0},
        {"CAST(a AS GUID)", 39},
    };
    for (const auto &c : cases) {
        auto r = ParseText(c.Text);
        EXPECT_EQ(r.Tree->DataSize(), c.Size) << c.Text;
        // The buffer has the same capacity for the accepted lengths and for the huge ones, which
        // shows that the length from the text did not reach the allocation.
        EXPECT_EQ(r.Tree->ValueBufferSize(), 1024) << c.Text;
    }
}

// A CASE node has two arguments: a node that lists the conditions and one that lists the results.
// The results have one entry more than the conditions, with the ELSE value last. The simple form
// is rewritten into the searched one, so "CASE x WHEN 1" gets the condition "x = 1".
TEST(ExpressionGrammar, SimpleCaseComparesACopyOfTheOperandInEveryArm) {
    auto r = ParseText("CASE x WHEN 1 THEN 'a' END");
    const TExpToken *options = r.Tree->GetArgument(0);
    const TExpToken *results = r.Tree->GetArgument(1);
    ASSERT_EQ(options->FTokenOperator, eoCASEOPTION);
    ASSERT_EQ(results->FTokenOperator, eoCASERESULT);
    EXPECT_EQ(options->FTokenLiteral, "CASE");
    EXPECT_EQ(results->FTokenLiteral, "CASE");
    ASSERT_EQ(options->ArgumentCount(), 1);
    ASSERT_EQ(results->ArgumentCount(), 2);
    const TExpToken *arm = options->GetArgument(0);
    EXPECT_EQ(arm->FTokenOperator, eoEQ);
    EXPECT_EQ(arm->FTokenLiteral, "=");
    EXPECT_EQ(arm->FLeftExpToken->FFieldName, "x");
    EXPECT_EQ(IntValue(arm->FRightExpToken), 1);
    EXPECT_EQ(StringValue(results->GetArgument(0)), "a");
    // There is no ELSE in the text, so the parser adds a NULL constant and the extra result still
    // exists.
    EXPECT_TRUE(results->GetArgument(1)->FIsNull);
    EXPECT_EQ(results->GetArgument(1)->FTokenLiteral, "NULL");

    // The searched form uses its conditions as written: two WHEN arms give two conditions, and
    // with ELSE three results.
    auto searched = ParseText("CASE WHEN a > 1 THEN 1 WHEN a > 2 THEN 2 ELSE 3 END");
    EXPECT_EQ(searched.Tree->GetArgument(0)->ArgumentCount(), 2);
    EXPECT_EQ(searched.Tree->GetArgument(1)->ArgumentCount(), 3);
    EXPECT_EQ(searched.Tree->GetArgument(0)->GetArgument(1)->FTokenOperator, eoGT);
}

// The operator's literal runs from IS to NULL with the source's own blanks. The right operand is a
// null constant that the parser makes up. Its empty literal keeps the word NULL from appearing
// twice, since the operator already contains it.
TEST(ExpressionGrammar, IsNullNodes) {
    auto r = ParseText("a IS  NOT NULL");
    EXPECT_EQ(r.Tree->FTokenOperator, eoNE);
    EXPECT_EQ(r.Tree->FTokenLiteral, "IS  NOT NULL");
    ASSERT_NE(r.Tree->FRightExpToken, nullptr);
    EXPECT_EQ(r.Tree->FRightExpToken->FTokenType, etCONST);
    EXPECT_TRUE(r.Tree->FRightExpToken->FIsNull);
    EXPECT_EQ(r.Tree->FRightExpToken->FTokenLiteral, "");
}

// The tested value is argument 0 in both forms. LIKE puts the pattern at 1 and the escape
// character at 2. IN puts its list from 1 on, so three items make four arguments and the item 3
// sits at index 3.
TEST(ExpressionGrammar, LikeWithEscapeAndInList) {
    auto like = ParseText("a LIKE 'x!%' ESCAPE '!'");
    ASSERT_EQ(like.Tree->ArgumentCount(), 3);
    EXPECT_EQ(StringValue(like.Tree->GetArgument(2)), "!");
    auto in = ParseText("x IN (1, 2, 3)");
    ASSERT_EQ(in.Tree->ArgumentCount(), 4);
    EXPECT_EQ(in.Tree->GetArgument(0)->FFieldName, "x");
    EXPECT_EQ(IntValue(in.Tree->GetArgument(3)), 3);
}

TEST(ExpressionGrammar, NodesCarryTheirSourcePosition) {
    auto r = ParseText("a = 1\n  AND b");
    EXPECT_EQ(r.Tree->FLine, 2);
    EXPECT_EQ(r.Tree->FColumn, 3);
    EXPECT_EQ(r.Tree->FRightExpToken->FLine, 2);
    EXPECT_EQ(r.Tree->FRightExpToken->FColumn, 7);
    EXPECT_EQ(r.Tree->FLeftExpToken->FRightExpToken->FColumn, 5);
}

// ---------------------------------------------------------------- errors

TEST(ExpressionGrammar, ErrorsNameTheirLineAndColumn) {
    struct Case {
        const char *Text;
        // Decides what the text may contain, so a construct that is valid elsewhere can be an
        // error here. Empty options refuse LIKE, IN, IS NOT NULL and table qualifiers.
        // FilterOptions refuses aggregates, the star, parameters and sub-selects.
        TParseOptions Options;
        const char *Message;
        unsigned Line, Column;
    } cases[] = {
        {"a +", AllOptions(), "Missing expression in filter", 1, 4},
        {"(a", AllOptions(), "Missing ) in filter", 1, 3},
        {"(a b", AllOptions(), "Expected ) but instead found b in filter", 1, 4},
        {"a = 'abc", AllOptions(), "Expected ' but instead found 'ab in filter", 1, 5},
        {"a = \"abc\r\n", AllOptions(), "Expected \" but instead found \"ab in filter", 1, 5},
        {"a = [abc", AllOptions(), "Expected ] but instead found [abc in filter", 1, 5},
        {"a\n = b /* open\n", AllOptions(), "Expected / but instead found /* open\n in filter", 2, 6},
        {"12e", AllOptions(), "Expected numeric expression but instead found 12e in filter", 1, 1},
        {"1 + 1.2.3", AllOptions(), "Expected numeric expression but instead found 1.2.3 in filter", 1, 5},
        {"#256", AllOptions(), "Expected character constant but instead found #256 in filter", 1, 1},
        {"a = #", AllOptions(), "Expected character constant but instead found # in filter", 1, 5},
        {"SUM(a)", FilterOptions(), "Invalid expression SUM found  in filter", 1, 1},
        {"a IS b", AllOptions(), "Expected NULL or NOT but instead found b in filter", 1, 6},
        {"a IS NOT b", AllOptions(), "Expected NULL but instead found b in filter", 1, 10},
        {"a IS", AllOptions(), "Missing NULL or NOT in filter", 1, 5},
        {"a BETWEEN 1 OR 2", AllOptions(), "Expected AND but instead found OR in filter", 1, 13},
        {"a LIKE 'x'", TParseOptions{}, "Invalid expression LIKE found  in filter", 1, 3},
        {"a NOT  LIKE 'x'", TParseOptions{}, "Invalid expression NOT  LIKE found  in filter", 1, 3},
        {"a IS NOT NULL", TParseOptions{}, "Invalid expression IS NOT NULL found  in filter", 1, 3},
        {"a IN (1)", TParseOptions{}, "Invalid expression IN found  in filter", 1, 3},
        {"a NOT b", AllOptions(), "Expected expression but instead found b in filter", 1, 7},
        {"a | b", AllOptions(), "Expected | but instead found b in filter", 1, 5},
        {"a |", AllOptions(), "Missing | in filter", 1, 4},
        {"a + *", AllOptions(), "Invalid expression * found  in filter", 1, 5},
        {"* + 1", AllOptions(), "Invalid expression * + found  in filter", 1, 1},
        {"*", FilterOptions(), "Invalid expression * found  in filter", 1, 1},
        {"a.b", TParseOptions{}, "Invalid expression . found  in filter", 1, 2},
        {"t.'x'", AllOptions(), "Expected identifier but instead found 'x' in filter", 1, 3},
        {"t.*", FilterOptions(), "Invalid expression * found  in filter", 1, 3},
        {"?", FilterOptions(), "Invalid expression ? found  in filter", 1, 1},
        {"a IN (SELECT x FROM t)", FilterOptions(), "Invalid expression SELECT found  in filter", 1, 7},
        {"LEFT(a 3)", AllOptions(), "Expected FOR or , but instead found 3 in filter", 1, 8},
        {"CONCAT(a b)", AllOptions(), "Expected WITH or , but instead found b in filter", 1, 10},
        {"SUBSTRING(a 1)", AllOptions(), "Expected FROM or , but instead found 1 in filter", 1, 13},
        {"REPLACE(a WITH b c)", AllOptions(), "Expected IN or , but instead found c in filter", 1, 18},
        {"CAST(a b)", AllOptions(), "Expected AS or , but instead found b in filter", 1, 8},
        {"CAST(a AS TEXT)", AllOptions(), "Expected SQL data type but instead found TEXT in filter", 1, 11},
        {"CAST(a AS CHAR)", AllOptions(), "Expected ( but instead found ) in filter", 1, 15},
        {"CAST(a AS DECIMAL(10))", AllOptions(), "Expected , but instead found ) in filter", 1, 21},
        {"TRIM(x FROM y)", AllOptions(), "Expected LEADING, TRAILING, or BOTH but instead found x in filter", 1, 6},
        {"TRIM(LEADING 'x' y)", AllOptions(), "Expected FROM or , but instead found y in filter", 1, 18},
        {"EXTRACT(CENTURY FROM d)", AllOptions(),
         "Expected YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND but instead "
         "found CENTURY in filter",
         1, 9},
        {"POWER(a 2)", AllOptions(), "Expected TO or , but instead found 2 in filter", 1, 9},
        {"IF(a 1 ELSE 2)", AllOptions(), "Expected THEN or , but instead found 1 in filter", 1, 6},
        {"IFNULL(a, 1 2)", AllOptions(), "Expected ELSE or , but instead found 2 in filter", 1, 13},
        {"NULLIF(a b)", AllOptions(), "Expected , but instead found b in filter", 1, 10},
        {"MOD(a)", AllOptions(), "Expected , but instead found ) in filter", 1, 6},
        {"CASE a b", AllOptions(), "Expected WHEN but instead found b in filter", 1, 8},
        {"CASE WHEN a 1", AllOptions(), "Expected THEN but instead found 1 in filter", 1, 13},
        {"CASE WHEN a THEN b", AllOptions(), "Missing END in filter", 1, 19},
        {"UPPER a", AllOptions(), "Expected ( but instead found a in filter", 1, 7},
        {"UPPER(a", AllOptions(), "Missing ) in filter", 1, 8},
        {")", AllOptions(), "Expected expression but instead found ) in filter", 1, 1},
        {"", AllOptions(), "Missing expression in filter", 1, 1},
        {"a = 1\nAND\n  (b +", AllOptions(), "Missing expression in filter", 3, 7},
        {"a = 1\r\n\r\nOR b >\r\n", AllOptions(), "Missing expression in filter", 4, 1},
        {"x = 1 AND\n  y IN (1,\n  2", AllOptions(), "Missing ) in filter", 3, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text);
        auto e = ParseError(c.Text, c.Options);
        // Checked first, because the other fields mean something only if an error was raised.
        ASSERT_TRUE(e.Raised);
        EXPECT_EQ(e.Message, c.Message);
        EXPECT_EQ(e.Line, c.Line);
        EXPECT_EQ(e.Column, c.Column);
        EXPECT_EQ(e.Code, DUVUZO_SQLPARSE);
    }
}

// Error code, table and database name are set on the parser by its owner and copied into whatever
// it raises. The parser is passed to ParseText so that these settings apply.
TEST(ExpressionGrammar, ErrorsCarryTheOwnersCodeAndNames) {
    TExpressionParser p;
    p.FErrorCode = DUVUZO_INVALIDFILTER;
    p.FErrorTableName = "customer";
    p.FErrorDBName = "shop";
    try {
        ParseText("a = ", AllOptions(), &p);
        FAIL() << "no error";
    } catch (const EDUVUZOEngineError &e) {
        EXPECT_EQ(e.ErrorCode(), DUVUZO_INVALIDFILTER);
        EXPECT_EQ(e.ErrorTableName(), "customer");
        EXPECT_EQ(e.ErrorDatabaseName(), "shop");
        // The full message wraps the parser's own text: the code selects the wording in front,
        // which includes the table name, and the position follows at the end. Column 5 is the end
        // of the 4-character text.
        EXPECT_EQ(e.Message(),
                  "DUVUZO Engine Error # 10051 Filter error for the table 'customer' - Missing expression in filter "
                  "at line 1, column 5");
    }
}

// The words before the name take 39 characters, so a 300-character name pushes the message past
// 255, and the closing " in filter" is lost. The start of the message, which says what was
// expected, survives.
TEST(ExpressionGrammar, LongMessagesAreCutTo255Characters) {
    std::string name(300, 'x');
    auto e = ParseError("a IS " + name);
    EXPECT_EQ(e.Message.size(), 255u);
    EXPECT_EQ(e.Message.substr(0, 40), "Expected NULL or NOT but instead found x");
}

// An overlong name is shortened silently instead of raising an error, so names that differ only
// after character 255 become the same name. The lengths cover the limit itself, one more, and far
// more.
TEST(ExpressionGrammar, NamesLongerThan255CharactersAreCut) {
    for (const size_t length : {255u, 256u, 10000u}) {
        const std::string name(length, 'n');
        EXPECT_EQ(ParseText(name).Tree->FFieldName, std::string(255, 'n'));
        // Qualifier and column are cut separately, so a long qualifier takes no room from the
        // column name.
        auto qualified = ParseText(name + "." + name);
        EXPECT_EQ(qualified.Tree->FFieldName, std::string(255, 'n'));
        EXPECT_EQ(qualified.Tree->FSourceAlias, std::string(255, 'n'));
    }
}

// Texts arrive from remote clients: nesting is bounded by a syntax error of
// the parser's own, not by the stack.
TEST(ExpressionGrammar, NestingDepthIsBounded) {
    // The depth is read from the parser, but the message check below spells out 256. Whoever
    // changes the constant has to look at that text too.
    const int limit = TExpressionParser::MaxNestingDepth;
    // Wraps the constant 1 in the given brackets: nested(2, "(", ")") gives "((1))".
    auto nested = [](int depth, const std::string &open, const std::string &close) {
        std::string s;
        for (int i = 0; i < depth; ++i)
            s += open;
        s += "1";
        for (int i = 0; i < depth; ++i)
            s += close;
        return s;
    };
    // Each repetition of a form must cost exactly one level, even where it combines two things,
    // such as NOT and a bracket or a sign and a bracket. If "NOT (" counted twice, the run at the
    // full limit would already fail.
    struct Form {
        const char *Open;
        const char *Close;
    } forms[] = {{"(", ")"}, {"ABS(", ")"}, {"NOT (", ")"}, {"CASE WHEN ", " THEN 1 END"}, {"-(", ")"}};
    for (const auto &f : forms) {
        SCOPED_TRACE(f.Open);
        // Tests both sides of the boundary: the limit itself still parses, and one level more
        // raises the error.
        EXPECT_NO_THROW(ParseText(nested(limit, f.Open, f.Close)));
        auto e = ParseError(nested(limit + 1, f.Open, f.Close));
        ASSERT_TRUE(e.Raised);
        EXPECT_EQ(e.Code, DUVUZO_SQLPARSE);
        EXPECT_NE(e.Message.find("nested deeper than 256 levels"), std::string::npos) << e.Message;
    }
    // Far beyond the limit still fails cleanly.
    EXPECT_TRUE(ParseError(std::string(100000, '(')).Raised);
    // The parser is usable again after the error.
    TExpressionParser p;
    EXPECT_TRUE(ParseError(nested(limit + 5, "(", ")"), AllOptions(), &p).Raised);
    // Goes to the full limit on purpose. If the exception had left even one level counted in the
    // parser, this parse would fail.
    EXPECT_NO_THROW(ParseText(nested(limit, "(", ")"), AllOptions(), &p));
}

// A long flat chain is not nesting: it builds a deep tree without recursion.
TEST(ExpressionGrammar, LongChainsAreNotNesting) {
    std::string text = "a = 0";
    for (int i = 1; i < 20000; ++i)
        text += " OR a = " + std::to_string(i);
    auto r = ParseText(text);
    EXPECT_EQ(r.NextToken, tkEnd);
    // The chain is built balanced from runs of 16 terms: its text brackets
    // the runs, the terms in their order.
    std::string written = ExpressionToText(r.Tree.get());
    // The written text must be readable again, so the brackets around the runs may not nest deeper
    // than the parser allows.
    EXPECT_EQ(ParseText(written).NextToken, tkEnd);
    // The original text has no brackets, so removing them from the written one must give back the
    // same terms in the same order.
    std::erase(written, '(');
    std::erase(written, ')');
    // EXPECT_TRUE instead of EXPECT_EQ, so that a failure does not print two texts of 20000 terms.
    EXPECT_TRUE(written == text);
}

// ---------------------------------------------------------------- owners

class FakeQuery : public TExpQuery {
public:
    // Takes ownership, so a sub-query lives as long as the query it was added to.
    void AddSubQuery(std::unique_ptr<TExpQuery> q) override { SubQueries.push_back(std::move(q)); }
    void MarkAsSubSelect() override { SubSelect = true; }
    std::int64_t BuildSubSelectFilter(TExpToken &) override { return 0; }
    // Consumes tokens up to the ")" that closes the sub-select.
    void ParseQuery(TExpressionParser &p, TExpQuery *calling) override {
        // Calling and ContextWhileParsing record what the parser passed and what it had set at
        // this moment. The tests compare them afterwards to see that the context was switched
        // before the sub-query began to parse.
        Calling = calling;
        ContextWhileParsing = p.FObjectContext;
        p.MarkStatement();
        int depth = 0;
        // Brackets inside the sub-select are counted, so the one that closes "IN (1, 2)" brings
        // the depth from 1 back to 0 and does not end the loop. The next ")" at depth 0 does, and
        // it is left as the current token for the parser to consume.
        while (!(p.CheckToken(')') && depth == 0)) {
            // The error has to leave the loop by exception: NextToken keeps returning tkEnd, so
            // the closing bracket would not turn up.
            if (p.CheckToken(tkEnd))
                p.ExpectedTokenError(')');
            // The word FAIL in a test's text triggers a syntax error in the middle of the
            // sub-select.
            if (p.CheckTokenSymbol("FAIL"))
                p.InvalidExpressionError();
            if (p.CheckToken('('))
                ++depth;
            if (p.CheckToken(')'))
                --depth;
            p.NextToken();
        }
        // The statement text reaches up to the closing bracket, so blanks in front of it are
        // included and must be cut off.
        Text = p.StatementAsString();
        while (!Text.empty() && Text.back() == ' ')
            Text.pop_back();
    }
    std::string StatementText() const override { return Text; }

    std::vector<std::unique_ptr<TExpQuery>> SubQueries;
    bool SubSelect = false;
    // Calling and ContextWhileParsing are borrowed pointers used for comparison. Only SubQueries
    // owns anything.
    TExpQuery *Calling = nullptr;
    TExpQuery *ContextWhileParsing = nullptr;
    std::string Text;
};

// The parser's owner in these tests: it hands out a new query for each sub-select and notes the
// parameter nodes it is told about. The noted nodes belong to the parsed tree, so the pointers are
// good only while that tree lives.
class FakeStatement : public TExpParserOwner {
public:
    void AddConstantParameter(TExpToken *n) override { Parameters.push_back(n); }
    std::unique_ptr<TExpQuery> CreateQuery() override { return std::make_unique<FakeQuery>(); }
    std::vector<TExpToken *> Parameters;
};

// For a SELECT inside IN the parser asks its owner for a query, gives it to the query in
// FObjectContext, makes it the context and lets it parse itself. The IN node then has two
// arguments: the operand and a field node that carries the sub-query's text and a pointer to it.
TEST(ExpressionGrammar, SubSelectInsideIn) {
    FakeStatement statement;
    // Declared before the tree, so it is destroyed after it: the tree's nodes point at this query
    // and at the sub-query it owns.
    FakeQuery outer;
    TExpressionParser p(&statement);
    p.FObjectContext = &outer;
    auto r = ParseText("a NOT IN (SELECT x FROM t WHERE y IN (1, 2)) AND b = 1", AllOptions(), &p);
    ASSERT_EQ(r.NextToken, tkEnd);
    const TExpToken *in = r.Tree->FLeftExpToken;
    EXPECT_EQ(in->FTokenOperator, eoNOTSUBIN);
    ASSERT_EQ(in->ArgumentCount(), 2);
    const TExpToken *carrier = in->GetArgument(1);
    EXPECT_EQ(carrier->FTokenType, etFIELD);
    EXPECT_EQ(carrier->FTokenLiteral, "SELECT x FROM t WHERE y IN (1, 2)");
    ASSERT_EQ(outer.SubQueries.size(), 1u);
    // The cast holds because FakeStatement creates nothing but FakeQuery objects.
    auto *sub = static_cast<FakeQuery *>(outer.SubQueries[0].get());
    EXPECT_EQ(carrier->FSourceObject, sub);
    EXPECT_TRUE(sub->SubSelect);
    EXPECT_EQ(sub->Calling, &outer);
    EXPECT_EQ(sub->ContextWhileParsing, sub);
    // After the sub-select the outer query must be the context again. Otherwise the AND node and
    // the terms after it would be tied to the sub-query.
    EXPECT_EQ(p.FObjectContext, &outer);
    EXPECT_EQ(r.Tree->FSourceObject, &outer);
    EXPECT_EQ(ExpressionToText(r.Tree.get()), "a NOT IN (SELECT x FROM t WHERE y IN (1, 2)) AND b = 1");
}

// An exception from within the sub-query's own parsing must still put the previous context back.
// If it did not, a reused parser would go on with the sub-query as its context.
TEST(ExpressionGrammar, FailedSubSelectRestoresTheContext) {
    FakeStatement statement;
    FakeQuery outer;
    TExpressionParser p(&statement);
    p.FObjectContext = &outer;
    auto e = ParseError("a = 1 AND a IN (SELECT FAIL)", AllOptions(), &p);
    EXPECT_EQ(e.Message, "Invalid expression FAIL found  in filter");
    EXPECT_EQ(p.FObjectContext, &outer);
    // The sub-query already belongs to the outer query, which frees it.
    EXPECT_EQ(outer.SubQueries.size(), 1u);
}

// A query that parses "SELECT <expression>" with the same parser, so that
// sub-selects nest the way the SQL engine nests them.
class ExpressionQuery : public TExpQuery {
public:
    void AddSubQuery(std::unique_ptr<TExpQuery> q) override { SubQueries.push_back(std::move(q)); }
    void MarkAsSubSelect() override {}
    std::int64_t BuildSubSelectFilter(TExpToken &) override { return 0; }
    // Called with SELECT as the current token, which is marked as the start of the text and then
    // skipped. A further sub-select inside the expression calls back into this method through the
    // same parser, and so its nesting count carries on across queries.
    void ParseQuery(TExpressionParser &p, TExpQuery *) override {
        p.MarkStatement();
        p.NextToken();
        Tree.reset(p.ParseExpression1(AllOptions()));
        Text = p.StatementAsString();
    }
    std::string StatementText() const override { return Text; }
    std::vector<std::unique_ptr<TExpQuery>> SubQueries;
    TExpTree Tree;
    std::string Text;
};

// Changes just the kind of query created, so that nested SELECTs go through the real expression
// parser instead of being skipped token by token.
class ExpressionStatement : public FakeStatement {
public:
    std::unique_ptr<TExpQuery> CreateQuery() override { return std::make_unique<ExpressionQuery>(); }
};

TEST(ExpressionGrammar, NestedSubSelectsCountAsNesting) {
    // Builds real nesting: nested(2) gives "a IN (SELECT a IN (SELECT 1))".
    auto nested = [](int depth) {
        std::string s;
        for (int i = 0; i < depth; ++i)
            s += "a IN (SELECT ";
        s += "1";
        for (int i = 0; i < depth; ++i)
            s += ")";
        return s;
    };
    ExpressionStatement statement;
    ExpressionQuery outer;
    TExpressionParser p(&statement);
    p.FObjectContext = &outer;
    // Demands only that 100 sub-selects pass and that one more than the limit fail, which leaves
    // open how many levels a single sub-select takes.
    EXPECT_NO_THROW(ParseText(nested(100), AllOptions(), &p));
    auto e = ParseError(nested(TExpressionParser::MaxNestingDepth + 1), AllOptions(), &p);
    EXPECT_NE(e.Message.find("nested deeper than 256 levels"), std::string::npos) << e.Message;
    // The error passes through many nested sub-selects, and each must restore its own predecessor
    // for the outermost query to be the context again.
    EXPECT_EQ(p.FObjectContext, &outer);
}

// A parser without an owner has nobody to create the query, so it refuses SELECT with the same
// message as if the options forbade it.
TEST(ExpressionGrammar, SubSelectNeedsAStatement) {
    TExpressionParser p;
    EXPECT_EQ(ParseError("a IN (SELECT x FROM t)", AllOptions(), &p).Message,
              "Invalid expression SELECT found  in filter");
}

// The owner receives the very nodes of the tree, in text order, so a value can be set on them
// later. The second parameter is argument 1 of BETWEEN, after the tested value b. The AND that
// follows it belongs to BETWEEN and not to the logical operator.
TEST(ExpressionGrammar, ParametersAreRegisteredInOrder) {
    FakeStatement statement;
    TExpressionParser p(&statement);
    auto r = ParseText("a = ? AND b BETWEEN ? AND 3", AllOptions(), &p);
    ASSERT_EQ(statement.Parameters.size(), 2u);
    EXPECT_EQ(statement.Parameters[0], r.Tree->FLeftExpToken->FRightExpToken);
    EXPECT_EQ(statement.Parameters[1], r.Tree->FRightExpToken->GetArgument(1));
}

TEST(ExpressionGrammar, CustomFunctions) {
    TFunctionDefinition def{};
    def.SetName("MYFUNC");
    def.ResultType = dtFloat;
    def.ParamCount = 2;
    TFunctionDefinition none{};
    none.SetName("NOARGS");
    none.ResultType = dtString;
    TExpressionParser p;
    // Returns null for an unknown name. The definitions are captured by reference, so renaming one
    // further down takes effect at the next look-up. The comparison ignores case, which lets
    // "myfunc" find MYFUNC.
    p.FunctionLookup = [&](std::string_view name) -> const TFunctionDefinition * {
        for (auto *d : {&def, &none})
            if (rtl::SameTextCp1252(name, d->Name()))
                return d;
        return nullptr;
    };
    auto r = ParseText("myfunc(a + 1, 'x' || b)", AllOptions(), &p);
    EXPECT_EQ(r.Tree->FTokenOperator, eoCUSTOMFUNC);
    EXPECT_EQ(r.Tree->FDataType, dtFloat);
    EXPECT_EQ(r.Tree->DataSize(), 8);
    EXPECT_EQ(r.Tree->ArgumentCount(), 2);
    EXPECT_EQ(ParseText("NoArgs()", AllOptions(), &p).Tree->ArgumentCount(), 0);
    // ParamCount steers the syntax itself: after the first of two arguments a comma is required,
    // and after the second the closing bracket. Too few and too many arguments therefore show up
    // as ordinary token errors.
    EXPECT_EQ(ParseError("myfunc(a)", AllOptions(), &p).Message, "Expected , but instead found ) in filter");
    EXPECT_EQ(ParseError("myfunc(a, b, c)", AllOptions(), &p).Message, "Expected ) but instead found , in filter");
    // A custom function needs its brackets even without parameters, unlike built-in ones such as
    // PI.
    EXPECT_EQ(ParseError("noargs", AllOptions(), &p).Message, "Missing ( in filter");
    // Built-in names win over a custom function of the same name.
    def.SetName("UPPER");
    EXPECT_EQ(ParseText("upper(a)", AllOptions(), &p).Tree->FTokenOperator, eoUPPER);
}

// The parser reaches the functions the application registered on the
// engine through its look-up.
TEST(ExpressionGrammar, CustomFunctionsRegisteredOnTheEngine) {
    TDataEngine engine;
    // The engine obtains the definitions through this callback, which fills the array and reports
    // through Count how many entries it wrote. It is set before Initialize, and the look-ups come
    // after.
    engine.SetGetCustomFunctionsCallback(
        0, [](TCallbackClientData, std::uint16_t &Count, TFunctionDefinition *Definitions, std::uint16_t) {
            Definitions[0].SetName("MARGEM");
            Definitions[0].ResultType = dtFloat;
            Definitions[0].ParamCount = 1;
            Count = 1;
        });
    engine.Initialize("duvuzo.lck");
    TExpressionParser p;
    // Captures the engine by reference, so the engine must live as long as the parser uses the
    // look-up.
    p.FunctionLookup = [&](std::string_view name) { return engine.GetFunctionDefinitionByName(name); };
    auto r = ParseText("Margem(custo) > 2", AllOptions(), &p);
    EXPECT_EQ(r.Tree->FLeftExpToken->FTokenOperator, eoCUSTOMFUNC);
    EXPECT_EQ(r.Tree->FLeftExpToken->FDataType, dtFloat);
    // Once the engine is reset the name is a column's again.
    engine.Reset();
    // While the function is registered, the bare name would fail for lack of a bracket. Parsing as
    // a field therefore shows that the look-up no longer finds it.
    EXPECT_EQ(ParseText("Margem", AllOptions(), &p).Tree->FTokenType, etFIELD);
}

} // namespace
} // namespace engine
