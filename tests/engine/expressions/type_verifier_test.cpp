/*
 * Checks how the verifier types an expression tree, rewrites bare conditions and reports errors,
 * without a real table behind it. A text goes through the parser into a tree; the verifier then
 * walks that tree, asks a callback for column types and leaves a type, subtype, size and scale on
 * the nodes. The tests read those fields back, print the rewritten tree as text, or catch the
 * engine's error and compare its message, position and code. The fake columns and two custom
 * functions are constants shared by the tests, so an expected size or scale below can be traced to
 * the column table. A few tests skip the parser and build nodes by hand, to reach shapes that it
 * would not produce.
 */
#include "engine/expressions/type_verifier.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "parse_support.h"
#include "platform/rtl/case_map.h"
#include "value_support.h"

namespace engine {
namespace {

using test::AllOptions;
using test::DayOf;
using test::MSecsOf;

// The columns a fake table offers the verifier, as a cursor or the SQL
// engine would resolve them.
struct Column {
    const char *Name;
    std::uint8_t Type;
    std::uint8_t SubType;
    // For strings the size counts the closing zero byte: a GUID's 38 characters give 39, and CAST
    // to CHAR(10) is expected to give 11. Memos and other blobs are listed at 8, and Decimals is
    // non-zero just for the two BCD columns.
    std::int32_t Size;
    std::uint8_t Decimals;
};

// The position in this table becomes the field number. Amount and Cost differ only in scale, 2
// against 4, which lets the tests see which scale a mixed result takes. Changing a size or scale
// here changes expected results further down, such as 41 for Name + Code.
const Column Columns[] = {
    {"Name", dtString, sdtNone, 31, 0},   {"Code", dtString, sdtFixedChar, 11, 0},
    {"Id", dtString, sdtGUID, 39, 0},     {"Wide", dtString, sdtWideChar, 21, 0},
    {"Notes", dtBlob, sdtMemo, 8, 0},     {"Photo", dtBlob, sdtGraphic, 8, 0},
    {"Raw", dtBlob, sdtNone, 8, 0},       {"Active", dtBoolean, sdtNone, 2, 0},
    {"Qty", dtInteger, sdtNone, 4, 0},    {"Small", dtSmallInt, sdtNone, 2, 0},
    {"W", dtWord, sdtNone, 2, 0},         {"Big", dtLargeInt, sdtNone, 8, 0},
    {"Seq", dtInteger, sdtAutoInc, 4, 0}, {"Price", dtFloat, sdtMoney, 8, 0},
    {"Rate", dtFloat, sdtNone, 8, 0},     {"Amount", dtBCD, sdtNone, 34, 2},
    {"Cost", dtBCD, sdtNone, 34, 4},      {"Born", dtDate, sdtNone, 4, 0},
    {"At", dtTime, sdtNone, 4, 0},        {"Stamp", dtTimestamp, sdtNone, 8, 0},
    {"Key", dtBytes, sdtNone, 16, 0},     {"Tag", dtVarBytes, sdtNone, 8, 0},
};

// Compares names without regard to case under code page 1252 and copies the column's description
// into the node. The data argument is ignored, and so is a table qualifier. A false result is what
// the verifier turns into "Expected column name but instead found ...", as the case with Nope
// shows.
bool ResolveColumn(std::uintptr_t, TExpToken *node) {
    for (std::size_t i = 0; i < std::size(Columns); ++i) {
        const Column &c = Columns[i];
        if (!rtl::SameTextCp1252(node->FFieldName, c.Name))
            continue;
        // Field numbers start at 1, so Qty, at index 8, becomes field 9.
        node->FFieldNumber = static_cast<std::uint16_t>(i + 1);
        node->FDataType = c.Type;
        node->FSubType = c.SubType;
        node->FDataDecimals = c.Decimals;
        node->SetDataSize(c.Size);
        return true;
    }
    return false;
}

// DISCOUNT(FLOAT, INTEGER) returns a float; ISGOOD(STRING) a boolean.
struct CustomFunctions {
    // The declared parameter types are wider than some arguments used below: DISCOUNT(Amount,
    // Small) passes a BCD and a SmallInt and still verifies, with the declared Float as its
    // result. A text as the first argument is refused at that argument.
    CustomFunctions() {
        Discount.SetName("DISCOUNT");
        Discount.ResultType = dtFloat;
        Discount.ParamCount = 2;
        Discount.ParamDefinitions[0] = {dtFloat, sdtNone};
        Discount.ParamDefinitions[1] = {dtInteger, sdtNone};
        IsGood.SetName("ISGOOD");
        IsGood.ResultType = dtBoolean;
        IsGood.ParamCount = 1;
        IsGood.ParamDefinitions[0] = {dtString, sdtNone};
    }
    // Returns null for a name that is neither of the two. The pointer leads into this object, so
    // the object has to outlive whatever keeps the pointer.
    const TFunctionDefinition *Find(std::string_view name) const {
        for (const TFunctionDefinition *d : {&Discount, &IsGood})
            if (rtl::SameTextCp1252(name, d->Name()))
                return d;
        return nullptr;
    }
    TFunctionDefinition Discount{};
    TFunctionDefinition IsGood{};
};
// Has static lifetime because both the parser and the verifier are given pointers into it, while
// the tree that Verify returns outlives those two locals.
const CustomFunctions Functions;

// Transform turns bare conditions into comparisons with TRUE; AllowUnknown lets operands without a
// type, such as NULL, pass. Tests set these by position, so {false} means no transformation and
// {true, true} means both. Reordering the fields would silently change those tests.
struct Options {
    bool Transform = true;
    bool AllowUnknown = false;
};

// Parses and verifies a text and returns its tree; an engine error passes through to the caller. A
// verifier handed in keeps its error code, names and query, but its context, field callback and
// function lookup are overwritten here. A test that needs its own callback therefore has to call
// VerifyExpression directly.
TExpTree Verify(std::string_view text, Options options = {}, TExpressionVerifier *verifier = nullptr) {
    TExpressionParser parser;
    parser.FunctionLookup = [](std::string_view name) { return Functions.Find(name); };
    test::ParseResult parsed = test::ParseText(text, AllOptions(), &parser);
    // Shows that the parser consumed the whole text. Without this check, an expression that parsed
    // only in part could still produce a plausible type.
    EXPECT_EQ(parsed.NextToken, tkEnd) << text;
    TExpressionVerifier local;
    TExpressionVerifier &v = verifier != nullptr ? *verifier : local;
    v.FErrorContext = "filter";
    v.SetFieldCallback(0, ResolveColumn);
    v.FunctionLookup = [](std::string_view name) { return Functions.Find(name); };
    v.VerifyExpression(parsed.Tree.get(), options.Transform, options.AllowUnknown);
    // A member of a local object is not moved implicitly on return, so the move has to be written
    // out.
    return std::move(parsed.Tree);
}

// Holds what a test compares about an error. The defaults allow {"no error"} to stand for success,
// with position and code at zero, so a missing error shows up as an ordinary mismatch with
// readable output.
struct Failure {
    std::string Message;
    unsigned Line = 0;
    unsigned Column = 0;
    unsigned Code = 0;
    bool operator==(const Failure &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Failure &f) {
    return out << f.Code << " at " << f.Line << "," << f.Column << ": " << f.Message;
}

// Turns the engine's exception into a value that can be compared in one expectation. Exceptions of
// other types are not caught here and would end the calling test.
Failure VerifyError(std::string_view text, Options options = {}) {
    try {
        Verify(text, options);
    } catch (const EDUVUZOEngineError &e) {
        return {e.ErrorMessage(), e.ErrorLine(), e.ErrorColumn(), e.ErrorCode()};
    }
    return {"no error"};
}

// Decimals comes last with a default of 0, so expected values spell it out just where a BCD scale
// matters. Equality covers all four fields, which means that a wrong subtype fails a case even
// when type and size agree.
struct Typed {
    std::uint8_t Type;
    std::uint8_t SubType;
    std::int32_t Size;
    std::uint8_t Decimals = 0;
    bool operator==(const Typed &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Typed &t) {
    // The braces widen the bytes to int; a std::uint8_t sent to a stream would print as a
    // character.
    return out << "type " << int{t.Type} << " sub " << int{t.SubType} << " size " << t.Size << " decimals "
               << int{t.Decimals};
}

// Copies the fields instead of keeping the node. That makes TypeOf(Verify(text).get()) sound: the
// temporary tree lives to the end of the full expression, and the copy stays valid after it.
Typed TypeOf(const TExpToken *n) {
    return {n->FDataType, n->FSubType, n->DataSize(), n->FDataDecimals};
}

// ---------------------------------------------------------------- names

TEST(TypeVerifier, TypeAndKindListsForMessages) {
    const TDataTypeSet numeric{dtSmallInt, dtInteger, dtWord, dtLargeInt, dtFloat, dtBCD};
    const TSubTypeSet money{sdtNone, sdtMoney, sdtAutoInc};
    // The wording follows a fixed order and not the order in the set: Integer is given before Word
    // but comes out after it. Subtypes filter the names as well. String with Blob under sdtMemo
    // alone yields just Memo, because plain String needs sdtNone, and Integer without sdtAutoInc
    // leaves out AutoInc.
    struct Case {
        TDataTypeSet Types;
        TSubTypeSet SubTypes;
        const char *Text;
    } cases[] = {
        {numeric, money, "NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression"},
        {{dtBoolean}, {sdtNone}, "NULL, Boolean expression"},
        {{}, {}, "NULL expression"},
        {{dtDate, dtTime, dtTimestamp}, {sdtNone}, "NULL, Date, Time, or Timestamp expression"},
        {{dtString}, {sdtNone, sdtFixedChar, sdtGUID}, "NULL, FixedChar, GUID, or String expression"},
        {{dtString, dtBlob}, {sdtMemo}, "NULL, Memo expression"},
        {{dtInteger, dtFloat}, {sdtNone}, "NULL, Integer, or Float expression"},
        {{dtBytes, dtVarBytes, dtBlob},
         {sdtNone, sdtMemo, sdtGraphic},
         "NULL, Bytes, VarBytes, Memo, Graphic, or BLOB expression"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DataTypeSetToStr(c.Types, c.SubTypes), c.Text);

    // Node kinds get no leading NULL, unlike data types, and here too the order is fixed: a
    // constant given before a column is still named after it. The comma before "or" stays even
    // with two names.
    EXPECT_EQ(ExpTokenTypeSetToStr({etFIELD}), "column name");
    EXPECT_EQ(ExpTokenTypeSetToStr({etCONST, etFIELD}), "column name, or constant value");
    EXPECT_EQ(ExpTokenTypeSetToStr({etFUNC, etUNARY, etCOMPARE}), "unary operator, compare operator, or function name");
}

// ---------------------------------------------------------------- types

TEST(TypeVerifier, ResultTypesOfOperators) {
    // Joined texts share one closing zero: Name + Code is 31 + 11 - 1 = 41, and Name || Notes is
    // 31 + 8 - 1 = 38, as a memo because one side is a memo. Two BCD operands give the larger
    // scale, so Amount + Cost has 4, while a Float operand makes the result Float. Subtracting two
    // dates gives an Integer, but a timestamp less a date gives a Float.
    struct Case {
        const char *Text;
        Typed Expected;
    } cases[] = {
        {"Qty + Small", {dtInteger, sdtNone, 4}},   {"Small + Big", {dtLargeInt, sdtNone, 8}},
        {"Big - W", {dtLargeInt, sdtNone, 8}},      {"Qty + Rate", {dtFloat, sdtNone, 8}},
        {"Rate * Qty", {dtFloat, sdtNone, 8}},      {"Amount + Qty", {dtBCD, sdtNone, 34, 2}},
        {"Qty - Cost", {dtBCD, sdtNone, 34, 4}},    {"Amount + Cost", {dtBCD, sdtNone, 34, 4}},
        {"Amount * Rate", {dtFloat, sdtNone, 8}},   {"Price + 1", {dtFloat, sdtMoney, 8}},
        {"2 * Price", {dtFloat, sdtMoney, 8}},      {"Name + Code", {dtString, sdtNone, 41}},
        {"Name || Notes", {dtBlob, sdtMemo, 38}},   {"Notes + Name", {dtBlob, sdtMemo, 38}},
        {"Born + 1", {dtDate, sdtNone, 4}},         {"1 + Born", {dtDate, sdtNone, 4}},
        {"Stamp + Big", {dtTimestamp, sdtNone, 8}}, {"Born - Born", {dtInteger, sdtNone, 4}},
        {"Born - 1", {dtDate, sdtNone, 4}},         {"At - At", {dtInteger, sdtNone, 4}},
        {"At - 1", {dtTime, sdtNone, 4}},           {"Stamp - Born", {dtFloat, sdtNone, 8}},
        {"Stamp - 1", {dtTimestamp, sdtNone, 8}},   {"Qty / 2", {dtFloat, sdtNone, 8}},
        {"Qty / Amount", {dtBCD, sdtNone, 34, 2}},  {"Amount / Rate", {dtFloat, sdtNone, 8}},
        {"Qty MOD Big", {dtLargeInt, sdtNone, 8}},  {"7 MOD 2", {dtInteger, sdtNone, 4}},
        {"Qty > 1", {dtBoolean, sdtNone, 2}},       {"Name LIKE 'a%'", {dtBoolean, sdtNone, 2}},
        {"Qty IN (1, 2)", {dtBoolean, sdtNone, 2}}, {"-Amount", {dtBCD, sdtNone, 34, 2}},
        {"-Seq", {dtInteger, sdtAutoInc, 4}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TypeOf(Verify(c.Text).get()), c.Expected) << c.Text;
}

TEST(TypeVerifier, ResultTypesOfFunctions) {
    // SUM widens: SmallInt and Word add up in an Integer, an Integer in a LargeInt. MIN drops the
    // AutoInc subtype but MAX keeps FixedChar. REPEAT with constants is sized exactly, 2 * 3 + 1 =
    // 7, whereas a count from a column leaves the operand's size of 31. The count 4294967299 is
    // 2^32 + 3 and so repeats 3 times; 4294967294 reads as -2, which leaves the closing zero
    // alone, size 1.
    struct Case {
        const char *Text;
        Typed Expected;
    } cases[] = {
        {"SUM(Small)", {dtInteger, sdtNone, 4}},
        {"SUM(W)", {dtInteger, sdtNone, 4}},
        {"SUM(Qty)", {dtLargeInt, sdtNone, 8}},
        {"RUNSUM(Amount)", {dtBCD, sdtNone, 34, 2}},
        {"AVG(Born)", {dtDate, sdtNone, 4}},
        {"AVG(Price)", {dtFloat, sdtMoney, 8}},
        {"COUNT(*)", {dtInteger, sdtNone, 4}},
        {"MIN(Seq)", {dtInteger, sdtNone, 4}},
        {"MAX(Code)", {dtString, sdtFixedChar, 11}},
        {"STDDEV(Qty)", {dtFloat, sdtNone, 8}},
        {"LIST(Name, ';')", {dtBlob, sdtMemo, 0}},
        {"UPPER(Notes)", {dtBlob, sdtMemo, 8}},
        {"LOWER(Code)", {dtString, sdtFixedChar, 11}},
        {"SUBSTRING(Name FROM 1 FOR 2)", {dtString, sdtNone, 31}},
        {"REPLACE('a' WITH 'bb' IN Code)", {dtString, sdtFixedChar, 11}},
        {"POS('a' IN Name)", {dtInteger, sdtNone, 4}},
        {"OCCURS('a' IN Notes)", {dtInteger, sdtNone, 4}},
        {"TRIM(BOTH ' ' FROM Code)", {dtString, sdtFixedChar, 11}},
        {"LENGTH(Name)", {dtInteger, sdtNone, 4}},
        {"LEFT(Name, 3)", {dtString, sdtNone, 31}},
        {"REPEAT('ab', 3)", {dtString, sdtNone, 7}},
        {"REPEAT(Name, Qty)", {dtString, sdtNone, 31}},
        // The count is the low 32 bits of the constant, and a negative count
        // repeats nothing.
        {"REPEAT('ab', 4294967299)", {dtString, sdtNone, 7}},
        {"REPEAT('ab', 4294967294)", {dtString, sdtNone, 1}},
        {"CONCAT(Name WITH Code)", {dtString, sdtNone, 41}},
        {"CONCAT(Code, Notes)", {dtBlob, sdtMemo, 18}},
        {"CAST(Qty AS CHAR(10))", {dtString, sdtFixedChar, 11}},
        {"CAST(Qty AS VARCHAR(512))", {dtString, sdtNone, 513}},
        {"CAST(Name AS GUID)", {dtString, sdtGUID, 39}},
        {"CAST(Name AS DECIMAL(10, 2))", {dtBCD, sdtNone, 34, 2}},
        {"CAST(Name AS BYTES(4))", {dtBytes, sdtNone, 4}},
        {"CAST(Name AS VARBYTES(512))", {dtVarBytes, sdtNone, 512}},
        {"CAST(Name AS TIMESTAMP)", {dtTimestamp, sdtNone, 8}},
        {"CAST(NULL AS DATE)", {dtDate, sdtNone, 4}},
        {"CAST(Notes AS MEMO)", {dtBlob, sdtMemo, 8}},
        {"EXTRACT(YEAR FROM Born)", {dtInteger, sdtNone, 4}},
        {"YEARSFROMMSECS(Big)", {dtInteger, sdtNone, 4}},
        {"ABS(Amount)", {dtBCD, sdtNone, 34, 2}},
        {"ROUND(Price, 2)", {dtFloat, sdtMoney, 8}},
        {"TRUNCATE(Cost)", {dtBCD, sdtNone, 34, 4}},
        {"MOD(Qty, Big)", {dtLargeInt, sdtNone, 8}},
        {"MOD(Qty, Small)", {dtInteger, sdtNone, 4}},
        {"SQRT(Qty)", {dtFloat, sdtNone, 8}},
        {"POWER(Qty TO 2)", {dtFloat, sdtNone, 8}},
        {"CEILING(Rate)", {dtLargeInt, sdtNone, 8}},
        {"SIGN(Amount)", {dtInteger, sdtNone, 4}},
        {"PI", {dtFloat, sdtNone, 8}},
        {"RAND(10)", {dtFloat, sdtNone, 8}},
        {"TEXTOCCURS('a' IN Name)", {dtInteger, sdtNone, 4}},
        {"LASTAUTOINC('customers')", {dtInteger, sdtNone, 4}},
        {"CURRENT_DATE", {dtDate, sdtNone, 4}},
        {"DISCOUNT(Amount, Small)", {dtFloat, sdtNone, 8}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TypeOf(Verify(c.Text).get()), c.Expected) << c.Text;
}

// The arms of IF, IFNULL, NULLIF, COALESCE and CASE: the widest argument
// gives the type, the first of equally wide ones.
TEST(TypeVerifier, CommonTypeOfArms) {
    // Width here is the data size. Big and Rate both take 8 bytes, so whichever comes first
    // decides, even though one is an integer and the other a float. Amount and Cost tie at 34, yet
    // the result takes the larger scale, 4. NULL arms do not count, and the condition of IF has no
    // say in the type.
    struct Case {
        const char *Text;
        Typed Expected;
    } cases[] = {
        {"IF(Active, 1, 2.5)", {dtFloat, sdtNone, 8}},
        {"IF(Active, Big, Rate)", {dtLargeInt, sdtNone, 8}},
        {"IF(Active, Rate, Big)", {dtFloat, sdtNone, 8}},
        {"IF(Qty, Amount, Cost)", {dtBCD, sdtNone, 34, 4}},
        {"IFNULL(Qty THEN 0 ELSE Qty)", {dtInteger, sdtNone, 4}},
        {"COALESCE(NULL, 5)", {dtInteger, sdtNone, 4}},
        {"COALESCE(Small, Qty, Big, Rate)", {dtLargeInt, sdtNone, 8}},
        {"COALESCE(Code, Name)", {dtString, sdtNone, 31}},
        {"NULLIF(Qty, 0)", {dtInteger, sdtNone, 4}},
        {"CASE WHEN Qty > 1 THEN Code ELSE Name END", {dtString, sdtNone, 31}},
        {"CASE Qty WHEN 1 THEN 'a' END", {dtString, sdtNone, 2}},
    };
    // Transformation is off so that the root remains the function under test. With it on, a root
    // such as IF can end up under a comparison with TRUE, and the type read would be that
    // comparison's Boolean.
    for (const Case &c : cases)
        EXPECT_EQ(TypeOf(Verify(c.Text, {false}).get()), c.Expected) << c.Text;

    // NULLIF keeps the equality of its two arguments in a node of its own,
    // made once.
    TExpressionVerifier v;
    // The root stays NULLIF although transformation is on, so its arguments can be read directly:
    // Qty, 0 and the added equality at index 2. Verifying the same tree again has to find that
    // node and reuse it. A second one would raise the count to 4 or change the pointer.
    TExpTree tree = Verify("NULLIF(Qty, 0)", {}, &v);
    ASSERT_EQ(tree->ArgumentCount(), 3);
    const TExpToken *scratch = tree->GetArgument(2);
    EXPECT_EQ(TypeOf(scratch), (Typed{dtBoolean, sdtNone, 2}));
    EXPECT_EQ(scratch->FUpperExpToken, tree.get());
    v.VerifyExpression(tree.get(), true, false);
    EXPECT_EQ(tree->ArgumentCount(), 3);
    EXPECT_EQ(tree->GetArgument(2), scratch);
}

TEST(TypeVerifier, DateLiteralsTakeTheTypeTheyAreComparedWith) {
    // Reads the constant by the type and size the node has now. The comparison therefore covers
    // both the conversion of the bytes and the change of the literal from text to a date, time or
    // timestamp.
    auto constant = [](const TExpToken *n) { return test::ValueIn(*n, n->FDataType, n->DataSize()); };
    TExpTree tree = Verify("Born = '2021-09-09'");
    EXPECT_EQ(constant(tree->FRightExpToken), test::Date(2021, 9, 9));
    tree = Verify("'2021-09-09' <= Stamp");
    EXPECT_EQ(constant(tree->FLeftExpToken), test::Timestamp(2021, 9, 9));
    // Argument 0 of BETWEEN and IN is the value being tested, so the literals start at index 1.
    // For IN, index 2 is the second list entry, which shows that conversion does not stop at the
    // first one.
    tree = Verify("At BETWEEN '08:00' AND '18:30'");
    EXPECT_EQ(constant(tree->GetArgument(1)), test::Time(8, 0, 0));
    EXPECT_EQ(constant(tree->GetArgument(2)), test::Time(18, 30, 0));
    tree = Verify("Born IN ('2024-01-01', '2024-02-29')");
    EXPECT_EQ(constant(tree->GetArgument(2)), test::Date(2024, 2, 29));
    tree = Verify("COALESCE(Born, '2024-01-01')", {false});
    EXPECT_EQ(constant(tree->GetArgument(1)), test::Date(2024, 1, 1));
    // EXTRACT reads a text as a date, else a time, else a timestamp.
    tree = Verify("EXTRACT(HOUR FROM '10:30')");
    // The unit, here HOUR, is not argument 0; that place holds the source expression.
    EXPECT_EQ(constant(tree->GetArgument(0)), test::Time(10, 30, 0));
    tree = Verify("EXTRACT(DAY FROM '2024-02-29 10:00')");
    // With both a date and a time in it, this text fits neither of the first two readings and
    // falls through to the third.
    EXPECT_EQ(constant(tree->GetArgument(0)), test::Timestamp(2024, 2, 29, 10, 0, 0));
    tree = Verify("EXTRACT(DAY FROM '2024-02-29')");
    EXPECT_EQ(constant(tree->GetArgument(0)), test::Date(2024, 2, 29));
}

// ---------------------------------------------------------------- booleans

TEST(TypeVerifier, BareConditionsBecomeComparisonsWithTrue) {
    // Conditions are the root and the operands of AND, OR and NOT. There a bare column, constant,
    // CAST to BOOLEAN or Boolean function gets "= TRUE", while a comparison stays as it is, and so
    // does arithmetic such as Qty + 1. Conditions inside IF or CASE WHEN are left bare. In "NOT
    // Active = TRUE" the NOT applies to the comparison, not to Active.
    struct Case {
        const char *Text;
        const char *Verified;
    } cases[] = {
        {"Active", "Active = TRUE"},
        {"NOT Active", "NOT Active = TRUE"},
        {"Active AND Qty OR NOT Small", "Active = TRUE AND Qty = TRUE OR NOT Small = TRUE"},
        {"Active = FALSE", "Active = FALSE"},
        {"Active <> Qty", "Active <> Qty"},
        {"TRUE", "TRUE = TRUE"},
        {"Qty", "Qty = TRUE"},
        {"Qty + 1", "Qty + 1"},
        {"CAST(Name AS BOOLEAN)", "CAST(Name,BOOLEAN) = TRUE"},
        {"IF(Active, Active, Active)", "IF(Active,Active,Active) = TRUE"},
        {"TEXTSEARCH('a' IN Name)", "TEXTSEARCH('a',Name) = TRUE"},
        {"ISGOOD(Name) AND Active", "ISGOOD(Name) = TRUE AND Active = TRUE"},
        {"CASE WHEN Active THEN 1 ELSE 0 END > 0", "CASE WHEN Active THEN 1 ELSE 0 END > 0"},
        {"Qty > 1", "Qty > 1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ExpressionToText(Verify(c.Text).get()), c.Verified) << c.Text;
    EXPECT_EQ(ExpressionToText(Verify("NOT Active", {false}).get()), "NOT Active");

    // The root keeps its address; the condition moves into a copy below it
    // that keeps its place in the text.
    TExpTree tree = Verify(" NOT CAST(Qty AS BOOLEAN)");
    // The leading space in the text puts NOT in column 2 and CAST in column 6, a place that the
    // copied node still has to report after the rewrite.
    const TExpToken *equality = tree->FLeftExpToken;
    ASSERT_EQ(equality->FTokenType, etBINARY);
    EXPECT_EQ(equality->FTokenOperator, eoEQ);
    EXPECT_EQ(TypeOf(equality), (Typed{dtBoolean, sdtNone, 2}));
    EXPECT_EQ(equality->FUpperExpToken, tree.get());
    // The node that held CAST is now the equality, so its argument must have moved along with the
    // copy. One left behind would be seen here, and the parent links below show that the moved
    // nodes point to their new places.
    EXPECT_EQ(equality->ArgumentCount(), 0);
    const TExpToken *cast = equality->FLeftExpToken;
    EXPECT_EQ(cast->FTokenOperator, eoCAST);
    EXPECT_EQ(cast->FUpperExpToken, equality);
    EXPECT_EQ(cast->FColumn, 6);
    ASSERT_EQ(cast->ArgumentCount(), 1);
    EXPECT_EQ(cast->GetArgument(0)->FUpperExpToken, cast);
    const TExpToken *truth = equality->FRightExpToken;
    EXPECT_EQ(truth->FTokenType, etCONST);
    EXPECT_EQ(test::ValueIn(*truth, dtBoolean, 2), test::Boolean(1));
    EXPECT_EQ(truth->FUpperExpToken, equality);
}

TEST(TypeVerifier, LongConditionChainsVerifyWithoutRecursion) {
    std::string text = "Active";
    // Starts at 1 because the text already holds one term; the result has 20000 terms joined by
    // 19999 ORs.
    for (int i = 1; i < 20000; ++i)
        text += " OR Active";
    TExpTree tree = Verify(text);
    // An explicit stack keeps this walk from recursing as deep as the chain is long. The order of
    // visits does not matter, since the leaves are expected to read alike.
    std::vector<const TExpToken *> pending{tree.get()};
    int terms = 0;
    while (!pending.empty()) {
        const TExpToken *node = pending.back();
        pending.pop_back();
        if (node->FTokenOperator == eoOR) {
            pending.push_back(node->FLeftExpToken);
            pending.push_back(node->FRightExpToken);
            continue;
        }
        ++terms;
        EXPECT_EQ(ExpressionToText(node), "Active = TRUE");
    }
    EXPECT_EQ(terms, 20000);
}

// ---------------------------------------------------------------- errors

TEST(TypeVerifier, ErrorsNameTheExpectedTypesAndThePlace) {
    const std::string anyAddable = "NULL, FixedChar, GUID, String, SmallInt, Word, AutoInc, Integer, LargeInt, "
                                   "Currency, Float, BCD, Date, Time, Timestamp, Memo, or BLOB expression";
    const std::string integers = "NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression";
    const std::string numbers = "NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression";
    const std::string moments = "NULL, Date, Time, or Timestamp expression";
    // The position is that of the operand refused, not of the operator: in "Name > 5" it is column
    // 8, where the 5 stands. Often the right operand is judged against the left, but a text
    // compared with a date or timestamp is blamed on whichever side it stands, and "Active >
    // Active" blames the left because a Boolean has no order. Length and scale errors point at the
    // argument itself.
    struct Case {
        const char *Text;
        std::string Message;
        unsigned Line, Column;
        // Some cases need {false}: with transformation on, "NOT Qty" would become NOT Qty = TRUE,
        // which is accepted, and no error would arise.
        Options With = {};
    } cases[] = {
        {"Nope = 1", "Expected column name but instead found Nope in filter", 1, 1},
        {"Qty = 1 AND\n  Nope = 2", "Expected column name but instead found Nope in filter", 2, 3},
        {"Name > 5", "Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead found 5 in filter",
         1, 8},
        {"Raw = Raw", "Expected NULL expression but instead found Raw in filter", 1, 7},
        {"Photo = Notes", "Expected NULL expression but instead found Notes in filter", 1, 9},
        {"Wide = 'a'",
         "Expected NULL, FixedChar, GUID, String, Bytes, VarBytes, Boolean, SmallInt, Word, AutoInc, Integer, "
         "LargeInt, Currency, Float, BCD, Date, Time, Timestamp, Memo, Graphic, or BLOB expression but instead found "
         "Wide in filter",
         1, 1},
        {"NULL + 5", "Expected " + anyAddable + " but instead found NULL in filter", 1, 1},
        {"Born > 'abc'", "Expected " + moments + " but instead found 'abc' in filter", 1, 8},
        {"'x' = Stamp", "Expected " + moments + " but instead found 'x' in filter", 1, 1},
        {"Active > Active",
         "Expected NULL, FixedChar, GUID, String, Bytes, VarBytes, SmallInt, Word, AutoInc, Integer, LargeInt, "
         "Currency, Float, BCD, Date, Time, Timestamp, Memo, or BLOB expression but instead found Active in filter",
         1, 1},
        {"NOT Qty", "Expected NULL, Boolean expression but instead found Qty in filter", 1, 5, {false}},
        {"Born + Born", "Expected " + integers + " but instead found Born in filter", 1, 8},
        {"Born - At",
         "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, or Date expression but instead found "
         "At in filter",
         1, 8},
        {"Qty - Born", "Expected " + numbers + " but instead found Born in filter", 1, 7},
        {"Qty MOD Rate", "Expected " + integers + " but instead found Rate in filter", 1, 9},
        {"Qty = 'a'",
         "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but "
         "instead found 'a' in filter",
         1, 7},
        {"Key = Name", "Expected NULL, Bytes, or VarBytes expression but instead found Name in filter", 1, 7},
        {"Active AND Qty > 1 OR Name",
         "Expected NULL, Boolean expression but instead found Name in filter",
         1,
         23,
         {false}},
        {"-Name", "Expected " + numbers + " but instead found Name in filter", 1, 2},
        {"UPPER(Qty)", "Expected NULL, Memo expression but instead found Qty in filter", 1, 7},
        {"Name LIKE 5", "Expected NULL, Memo expression but instead found 5 in filter", 1, 11},
        {"SUM(Name)", "Expected " + numbers + " but instead found Name in filter", 1, 5},
        {"LEFT(Name, Rate)", "Expected " + integers + " but instead found Rate in filter", 1, 12},
        {"TEXTSEARCH('a' IN 'b')", "Expected column name but instead found 'b' in filter", 1, 19},
        {"LASTAUTOINC(Name)", "Expected constant value but instead found Name in filter", 1, 13},
        {"EXTRACT(YEAR FROM 'abc')", "Expected " + moments + " but instead found 'abc' in filter", 1, 19},
        {"EXTRACT(YEAR FROM Qty)", "Expected " + moments + " but instead found Qty in filter", 1, 19},
        {"IF(Name, 1, 2)",
         "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found Name in "
         "filter",
         1, 4},
        {"IF(Active, 1, 'a')",
         "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but "
         "instead found 'a' in filter",
         1, 15},
        {"CASE WHEN Name THEN 1 END",
         "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found Name in "
         "filter",
         1, 11},
        {"DISCOUNT(Name, 1)", "Expected " + numbers + " but instead found Name in filter", 1, 10},
        {"CAST(Born AS INTEGER)",
         "Expected NULL, FixedChar, String, Bytes, VarBytes, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, "
         "Currency, Float, or BCD expression but instead found Born in filter",
         1, 6},
        {"CAST(Qty AS DATE)",
         "Expected NULL, FixedChar, String, Bytes, VarBytes, Date, or Timestamp expression but instead found Qty in "
         "filter",
         1, 6},
        {"CAST(Qty AS CHAR('a'))", "Expected " + integers + " but instead found 'a' in filter", 1, 18},
        {"CAST(Qty AS CHAR(0))", "Length argument must be greater than 0 and less than or equal to 512 in filter", 1,
         18},
        {"CAST(Qty AS CHAR(513))", "Length argument must be greater than 0 and less than or equal to 512 in filter", 1,
         18},
        // Wide text is a column type only.
        {"CAST(Qty AS WIDECHAR(10))",
         "Expected NULL, FixedChar, GUID, String, Bytes, VarBytes, Boolean, SmallInt, Word, AutoInc, Integer, "
         "LargeInt, Currency, Float, BCD, Date, Time, Timestamp, Memo, Graphic, or BLOB expression but instead found "
         "CAST in filter",
         1, 1},
        {"CAST(Qty AS BYTES(5000000000))",
         "Length argument must be greater than 0 and less than or equal to 512 in filter", 1, 19},
        {"CAST(Qty AS DECIMAL(10, 5))",
         "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0 in filter", 1, 25},
        {"COALESCE(NULL, NULL)", "At least one of the COALESCE expression arguments must be a non-NULL value in filter",
         1, 10},
        {"IF(Active, NULL, NULL)", "At least one of the IF expression arguments must be a non-NULL value in filter", 1,
         12},
        {"CASE WHEN Active THEN NULL END",
         "At least one of the CASE..THEN expression arguments must be a non-NULL value in filter", 1, 23},
        {"REPEAT('ab', 2000000000)", "REPEAT result length must be less than or equal to 4194304 in filter", 1, 14},
    };
    // Verify leaves the error code alone, so DUVUZO_SQLPARSE is the verifier's default. In the
    // REPEAT case the length is 2 * 2000000000 = 4000000000, more than a signed 32-bit number
    // holds; wrapped, it would be -294967296 and pass for a small size.
    for (const Case &c : cases)
        EXPECT_EQ(VerifyError(c.Text, c.With), (Failure{c.Message, c.Line, c.Column, DUVUZO_SQLPARSE})) << c.Text;
}

// Column definitions of the SQL engine: a type name with its length, or
// precision and scale, as arguments 1 and 2.
TEST(TypeVerifier, ColumnDefinitionSizes) {
    struct Case {
        std::uint8_t Type, SubType;
        // Text sizes add the closing zero, 512 to 513, and wide text stops at 256 characters,
        // where fixed text goes to 512. With no length given, texts and bytes get a size of 10. A
        // length of 0 is refused, which is different from giving none.
        std::int64_t Length; // < 0: none given
        std::int32_t Size;   // 0: the length error
    } cases[] = {
        {dtString, sdtWideChar, 256, 257},  {dtString, sdtWideChar, 257, 0}, {dtString, sdtNone, -1, 10},
        {dtString, sdtFixedChar, 512, 513}, {dtBytes, sdtNone, -1, 10},      {dtVarBytes, sdtNone, 0, 0},
        {dtDate, sdtNone, -1, 4},           {dtLargeInt, sdtNone, -1, 8},    {dtBoolean, sdtNone, -1, 2},
    };
    for (const Case &c : cases) {
        TExpTree column(new TExpToken);
        column->FTokenType = etFIELD;
        column->FDataType = c.Type;
        column->FSubType = c.SubType;
        // A negative length adds no argument, so the verifier sees a definition without one.
        // Otherwise the length goes in as a LargeInt constant, and release() gives up ownership to
        // the column node.
        if (c.Length >= 0)
            column->SetArgument(1, test::NodeOf(test::LargeInt(c.Length)).release());
        TExpressionVerifier v;
        if (c.Size == 0) {
            EXPECT_THROW(v.VerifyDataTypeToken(column.get()), EDUVUZOEngineError) << int{c.Type} << " " << c.Length;
        } else {
            v.VerifyDataTypeToken(column.get());
            EXPECT_EQ(column->DataSize(), c.Size) << int{c.Type} << " " << c.Length;
        }
    }
}

// An unknown operand makes a sum unknown, but a comparison is still Boolean, and IF takes its type
// from the arm that has one: 'abc' is 3 characters plus the zero, size 4. The last check runs the
// same comparison without the option and gets an error at NULL.
TEST(TypeVerifier, UnknownTypesPassWhenAllowed) {
    EXPECT_EQ(TypeOf(Verify("NULL + 5", {true, true}).get()).Type, dtUnknown);
    EXPECT_EQ(TypeOf(Verify("Name = NULL", {true, true}).get()), (Typed{dtBoolean, sdtNone, 2}));
    EXPECT_EQ(TypeOf(Verify("IF(Active, NULL, 'abc')", {true, true}).get()), (Typed{dtString, sdtNone, 4}));
    EXPECT_EQ(VerifyError("Name = NULL").Message,
              "Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead found NULL in filter");
}

TEST(TypeVerifier, ErrorsCarryTheVerifiersCodeAndNames) {
    // One verifier serves the three parts of this test. Verify sets its context to "filter" in the
    // first part, and the later messages rely on that.
    TExpressionVerifier v;
    v.FErrorCode = DUVUZO_INVALIDFILTER;
    v.FErrorDBName = "shop";
    v.FErrorTableName = "items";
    try {
        Verify("Qty +\n  'x'", {}, &v);
        FAIL() << "no error";
    } catch (const EDUVUZOEngineError &e) {
        EXPECT_EQ(e.ErrorCode(), DUVUZO_INVALIDFILTER);
        EXPECT_EQ(e.ErrorDatabaseName(), "shop");
        EXPECT_EQ(e.ErrorTableName(), "items");
        EXPECT_EQ(e.ErrorLine(), 2u);
        EXPECT_EQ(e.ErrorColumn(), 3u);
    }
    // A general error about an operator stands at its last operand.
    TExpTree tree = Verify("(Qty +\n  Small) * 2");
    try {
        v.GeneralError(tree->FLeftExpToken, "Too large");
        FAIL() << "no error";
    } catch (const EDUVUZOEngineError &e) {
        EXPECT_EQ(e.ErrorMessage(), "Too large in filter");
        EXPECT_EQ(e.ErrorLine(), 2u);
        EXPECT_EQ(e.ErrorColumn(), 3u);
    }
    // Messages are cut to 255 characters.
    const std::string longName(300, 'n');
    // "Expected " takes 9 of the 255 characters, so 246 of the name's 300 remain; the rest of the
    // message, context included, is cut off.
    try {
        v.ExpectedExpressionError(tree.get(), longName);
        FAIL() << "no error";
    } catch (const EDUVUZOEngineError &e) {
        EXPECT_EQ(e.ErrorMessage(), "Expected " + longName.substr(0, 246));
    }
}

// Trees that arrive packed from a remote client are not shaped by the
// parser: a missing argument is an error, not a crash.
TEST(TypeVerifier, MissingArgumentsAreErrors) {
    // The first four operators get no argument at all. REPEAT and LIKE get a first text argument,
    // so that what is missing is their second one.
    for (TExpOperator op : {eoUPPER, eoIF, eoCOALESCE, eoCAST, eoREPEAT, eoLIKE}) {
        TExpTree node(new TExpToken);
        node->FTokenType = op == eoLIKE ? etEXTBINARY : etFUNC;
        node->FTokenOperator = op;
        node->FTokenLiteral = "F";
        if (op == eoREPEAT || op == eoLIKE) {
            node->AddArgument(new TExpToken);
            node->GetArgument(0)->FTokenType = etCONST;
            node->GetArgument(0)->SetStringValue("a");
            node->GetArgument(0)->FDataType = dtString;
        }
        TExpressionVerifier v;
        v.FErrorContext = "filter";
        try {
            // Unknown types are allowed here so that the missing argument, and not an untyped
            // node, is what raises the error.
            v.VerifyExpression(node.get(), true, true);
            // Records the failure without leaving the function, so the remaining operators are
            // still tried.
            ADD_FAILURE() << "no error for operator " << int{op};
        } catch (const EDUVUZOEngineError &e) {
            EXPECT_NE(e.ErrorMessage().find("Missing argument"), std::string::npos) << e.ErrorMessage();
        }
    }
}

// ---------------------------------------------------------------- columns

class ExtraTables : public TExpQuery {
public:
    // AddExtraTable is the one override with behaviour; the others do nothing or return an empty
    // result, which is enough to make the class usable as a query here.
    void AddSubQuery(std::unique_ptr<TExpQuery>) override {}
    void MarkAsSubSelect() override {}
    void ParseQuery(TExpressionParser &, TExpQuery *) override {}
    std::int64_t BuildSubSelectFilter(TExpToken &) override { return 0; }
    std::string StatementText() const override { return {}; }
    // The caller gets a plain pointer and Tables keeps ownership. Because the sources are held
    // through unique_ptr, growth of the vector moves the pointers and not the sources, so
    // addresses already stored in nodes stay valid.
    TExpDataSource *AddExtraTable(const std::string &TableName) override {
        Names.push_back(TableName);
        Tables.push_back(std::make_unique<TExpDataSource>());
        return Tables.back().get();
    }
    // Records requests in order, repeats included, so a second request for the same table would
    // show up as a longer list.
    std::vector<std::string> Names;
    std::vector<std::unique_ptr<TExpDataSource>> Tables;
};

TEST(TypeVerifier, TablesNamedByLastAutoIncBecomeTablesOfTheQuery) {
    // Declared before the verifier and the tree, and therefore destroyed after them: nodes of the
    // tree point to sources that this object owns.
    ExtraTables query;
    TExpressionVerifier v;
    v.SetQuery(&query);
    TExpTree tree = Verify("LASTAUTOINC('customers') + IDENT_CURRENT('orders')", {}, &v);
    EXPECT_EQ(query.Names, (std::vector<std::string>{"customers", "orders"}));
    EXPECT_EQ(tree->FLeftExpToken->FDataSource, query.Tables[0].get());
    EXPECT_EQ(tree->FRightExpToken->FDataSource, query.Tables[1].get());
    // Verified again, the nodes keep their tables.
    v.VerifyExpression(tree.get(), true, false);
    // Still two, so the second pass made no request for nodes that already had a source.
    EXPECT_EQ(query.Names.size(), 2u);
    // Without a query, nothing is opened.
    EXPECT_EQ(Verify("LASTAUTOINC('customers')")->FDataSource, nullptr);
}

TEST(TypeVerifier, ColumnsResolveThroughTheCallback) {
    std::vector<std::string> asked;
    TExpressionVerifier v;
    // Set on a verifier used directly, since Verify would replace this callback with its own. The
    // number 42 is passed back unchanged, and the column t.Name is asked for by its bare name.
    v.SetFieldCallback(42, [&](std::uintptr_t data, TExpToken *node) {
        EXPECT_EQ(data, 42u);
        asked.push_back(node->FFieldName);
        return ResolveColumn(data, node);
    });
    TExpressionParser parser;
    test::ParseResult parsed = test::ParseText("COUNT(*) > Qty AND t.Name = 'x'", AllOptions(), &parser);
    v.VerifyExpression(parsed.Tree.get(), true, false);
    // "*" is never asked for.
    EXPECT_EQ(asked, (std::vector<std::string>{"Qty", "Name"}));

    // Without a callback, columns keep the types they were given.
    TExpressionVerifier bare;
    parsed = test::ParseText("a + 1", AllOptions(), &parser);
    // Unknown types have to be allowed here: nothing resolves the column, so it stays without a
    // type, and so does the sum.
    bare.VerifyExpression(parsed.Tree.get(), true, true);
    EXPECT_EQ(parsed.Tree->FDataType, dtUnknown);
}

TEST(TypeVerifier, NodePredicatesForRewriting) {
    // The narrower predicate also wants a column as the argument: UPPER(Name) meets it, LOWER('a')
    // does not. These roots are text functions and stay unwrapped although transformation is on.
    EXPECT_TRUE(IsCaseFunctionOfField(Verify("UPPER(Name)").get()));
    EXPECT_TRUE(IsCaseFunction(Verify("LOWER('a')").get()));
    EXPECT_FALSE(IsCaseFunctionOfField(Verify("LOWER('a')").get()));
    EXPECT_FALSE(IsCaseFunction(Verify("LENGTH(Name)").get()));
    EXPECT_TRUE(IsTextSearchFunction(Verify("TEXTSEARCH('a' IN Name)", {false}).get()));
    EXPECT_FALSE(IsTextSearchFunction(Verify("TEXTSEARCH('a' IN Name)").get())); // now the "= TRUE"
}

} // namespace
} // namespace engine
