// The tree walk: NULL rules of the extended predicates, short-circuits,
// columns, sub-selects, custom functions and the value copies of CAST and
// the choosing functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/expressions/custom_functions.h"
#include "engine/expressions/evaluator.h"
#include "engine/expressions/query_link.h"
#include "engine/storage/errors/engine_error.h"
#include "eval_support.h"
#include "platform/rtl/exceptions.h"

namespace engine {
namespace {

using test::Column;
using test::Row;
using test::Table;

// Column order matters: a field number is the position here plus one, and rows are read by that
// number. PeopleRow must therefore list its values in the same order.
const Table &People() {
    static const Table table({{"id", dtInteger},
                              {"name", dtString, 21},
                              {"code", dtString, 6, 0, sdtFixedChar},
                              {"x", dtInteger},
                              {"flag", dtBoolean}});
    return table;
}

// The given values replace the leading columns and the rest keep their defaults, so
// PeopleRow({Integer(8)}) changes only the id. No more than five values may be passed, since
// row[i] is not checked. The defaults leave x NULL and flag false.
Row PeopleRow(Row values = {}) {
    Row row{test::Integer(7), test::Text("Ana"), test::Text("xy   "), test::Null(dtInteger), test::Boolean(0)};
    for (std::size_t i = 0; i < values.size(); ++i)
        row[i] = values[i];
    return row;
}

// Prepares the text as a condition, so a bare column such as flag is accepted, and reduces the
// root to true or false.
bool Condition(std::string_view text, const Row &row = PeopleRow()) {
    TExpTree tree = People().Prepare(text, true);
    return test::Holds(tree.get(), row);
}

// Returns the root in the type and size the verifier gave it, so a wrong result type shows up as
// well as a wrong value.
test::Value Evaluate(std::string_view text, const Row &row = PeopleRow()) {
    TExpTree tree = People().Prepare(text);
    test::EvaluateOn(tree.get(), row);
    return test::ResultOf(*tree);
}

// The predicates answer plain true or false, with no third state. A NULL name fails LIKE and
// therefore passes NOT LIKE; 2 IN (1, NULL) is false and its negation true. NULL matches NULL,
// which is why x IN (1, x) and NULL BETWEEN NULL AND NULL hold.
TEST(Evaluator, ExtendedPredicatesFollowTheNullRules) {
    // Both name and x are NULL in this row; x comes from the defaults.
    const Row nullName = PeopleRow({test::Integer(7), test::Null(dtString)});
    struct Case {
        const char *Text;
        bool Expected;
    } cases[] = {
        {"name NOT LIKE 'a%'", true},
        {"name LIKE 'a%'", false},
        {"x IN (1, x)", true},
        {"2 NOT IN (1, NULL)", true},
        {"2 IN (1, NULL)", false},
        {"x NOT IN (1, 2)", true},
        {"5 BETWEEN 1 AND NULL", false},
        {"NULL BETWEEN NULL AND NULL", true},
        {"5 NOT BETWEEN 6 AND 9", true},
        {"5 BETWEEN 5 AND 5", true},
        {"'a%b' LIKE 'a\\%b' ESCAPE '\\'", true},
        {"'axb' LIKE 'a\\%b' ESCAPE '\\'", false},
        {"'axb' LIKE 'a_b'", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Condition(c.Text, nullName), c.Expected) << c.Text;
}

TEST(Evaluator, AndOrAndInStopBeforeAFailingOperand) {
    // The product passes the largest double, so evaluating it raises. A condition that returns
    // normally has therefore skipped it.
    const char *overflow = "1e308 * 10 > 1";
    EXPECT_FALSE(Condition(std::string("FALSE AND (") + overflow + ")"));
    EXPECT_TRUE(Condition(std::string("TRUE OR (") + overflow + ")"));
    EXPECT_TRUE(Condition("1 IN (1, 1e308 * 10)"));
    // A NULL boolean whose stored word is 0 counts as false.
    EXPECT_FALSE(
        Condition("flag AND (1e308 * 10 > 1)", PeopleRow({test::Integer(7), test::Text("Ana"), test::Text("xy   "),
                                                          test::Null(dtInteger), test::Null(dtBoolean)})));
    // Where the left operand does not decide, the failure surfaces.
    EXPECT_THROW(Condition(std::string("TRUE AND (") + overflow + ")"), rtl::EMathError);
    // The 2 does not match the first element, so the list goes on to the failing one; above, 1
    // matched at once and the walk stopped there.
    EXPECT_THROW(Condition("2 IN (1, 1e308 * 10)"), rtl::EMathError);
}

TEST(Evaluator, AColumnWithoutAFieldCallbackIsAnInternalError) {
    // The column is resolved by the verifier's callback, so preparing succeeds; only the
    // evaluation below lacks a way to fetch the value.
    TExpTree tree = People().Prepare("name = 'Ana'");
    try {
        EvaluateExpression(tree.get(), nullptr, 0, 0, nullptr);
        // Without this the test would pass when nothing is raised.
        FAIL() << "no error";
    } catch (const EDUVUZOEngineError &e) {
        EXPECT_EQ(e.ErrorCode(), DUVUZO_SQLPARSE);
        EXPECT_EQ(e.ErrorMessage(), "Internal error: Column \"name\" specified illegally");
    }
}

TEST(Evaluator, BooleanResultsAreNormalized) {
    // A stored boolean of 2 counts as true but is not the canonical 1. The two checks below send
    // it through a choosing function and through OR, and both must give 1.
    const Row two =
        PeopleRow({test::Integer(7), test::Text("Ana"), test::Text("xy   "), test::Integer(1), test::Boolean(2)});
    EXPECT_EQ(Evaluate("IF(TRUE THEN flag ELSE FALSE)", two), test::Boolean(1));
    EXPECT_EQ(Evaluate("flag OR FALSE", two), test::Boolean(1));
}

// The default row applies: id is 7, x is NULL and name is 'Ana'. Text that is no number casts to
// NULL instead of raising, and CHAR(2) cuts 'Ana' to 'An'. A comparison with the NULL x is not
// true, so IF takes its ELSE branch. A CASE with no matching branch and no ELSE gives a NULL of
// the type of its branches.
TEST(Evaluator, ValueCopiesConvertOrGiveNull) {
    struct Case {
        const char *Text;
        test::Value Expected;
    } cases[] = {
        {"CAST('abc' AS INTEGER)", test::Null(dtInteger)},
        {"CAST('12' AS INTEGER)", test::Integer(12)},
        {"CAST(name AS CHAR(2))", test::Text("An")},
        {"CAST(2.5 AS VARCHAR(10))", test::Text("2.5")},
        {"IF(x = 1 THEN 'one' ELSE 'other')", test::Text("other")},
        {"IFNULL(x THEN 1 ELSE 2)", test::Integer(1)},
        {"COALESCE(NULL, x, id)", test::Integer(7)},
        {"COALESCE(x, x, NULL)", test::Null(dtInteger)},
        {"NULLIF(id, 7)", test::Null(dtInteger)},
        {"NULLIF(id, 8)", test::Integer(7)},
        {"CASE WHEN FALSE THEN 1 END", test::Null(dtInteger)},
        {"CASE id WHEN 6 THEN 'six' WHEN 7 THEN 'seven' ELSE 'many' END", test::Text("seven")},
        {"CASE WHEN id > 100 THEN 'big' ELSE 'small' END", test::Text("small")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Evaluate(c.Text), c.Expected) << c.Text;
}

TEST(Evaluator, AssignedTextLongerThanAColumnIsKeptWhole) {
    // A concatenation may pass the 512 characters of any declared column.
    const std::string a(400, 'a'), b(400, 'b');
    // The chosen branch is 400 + 400 = 800 characters long, and all of them must survive the copy
    // into the IF node.
    EXPECT_EQ(Evaluate("IF(TRUE THEN REPEAT('a' FOR 400) || REPEAT('b' FOR 400) ELSE 'x')"), test::Text(a + b));
}

// Trees that nest as deep as they have terms, and as deep as parentheses go.
TEST(Evaluator, DeepTreesEvaluateWithoutRecursion) {
    // The chain has 20000 terms and becomes true at id = 7, the eighth one. The walk still has to
    // get down to the first term before it can decide anything.
    std::string chain = "id = 0";
    for (int i = 1; i < 20000; ++i)
        chain += " OR id = " + std::to_string(i);
    EXPECT_TRUE(Condition(chain));
    std::string nested = "id";
    // ABS leaves 7 unchanged at each of the 200 levels, so a wrong result can only come from the
    // nesting.
    for (int i = 0; i < 200; ++i)
        nested = "ABS(" + nested + ")";
    EXPECT_EQ(Evaluate(nested), test::Integer(7));
}

// A query whose sub-select answers from a list and evaluates a tree of its
// own while the outer one is under way.
class ListQuery : public TExpQuery {
public:
    void AddSubQuery(std::unique_ptr<TExpQuery>) override {}
    void MarkAsSubSelect() override {}
    void ParseQuery(TExpressionParser &, TExpQuery *) override {}
    std::string StatementText() const override { return {}; }
    // Answers how many listed values equal the left operand; zero means no match. With 3 and 7 in
    // the list, an id of 7 gives 1 and an id of 8 gives 0. The left operand must already be
    // evaluated, because its value is read straight from the node.
    std::int64_t BuildSubSelectFilter(TExpToken &InNode) override {
        std::int32_t value;
        std::memcpy(&value, InNode.GetArgument(0)->Value(), 4);
        // A NULL operand is noted as -1, which keeps it apart from the real ids used here.
        Seen.push_back(InNode.GetArgument(0)->FIsNull ? -1 : value);
        // A second evaluation runs to its end inside the outer one, so any state the evaluator
        // shared between trees would spoil the outer result.
        TExpTree inner = People().Prepare("id + 1 > 0", true);
        EXPECT_TRUE(test::Holds(inner.get(), PeopleRow()));
        return std::count(Values.begin(), Values.end(), value);
    }
    std::vector<std::int32_t> Values{3, 7};
    std::vector<std::int32_t> Seen;
};

TEST(Evaluator, SubSelectsAnswerThroughTheQuery) {
    ListQuery query;
    for (const char *op : {"IN", "NOT IN"}) {
        // What the parser leaves: a column node that carries the sub-query.
        TExpTree tree = People().Prepare(std::string("id ") + op + " (1)", true);
        // The predicate is either the root itself or the left operand of the node that the
        // preparation put above it.
        TExpToken *in = tree->FTokenType == etEXTBINARY ? tree.get() : tree->FLeftExpToken;
        // The plain list (1) only gets the text through the parser and verifier. The node is then
        // changed by hand into its sub-select form, with the operator here and the right operand
        // below.
        in->FTokenOperator = std::string(op) == "IN" ? eoSUBIN : eoNOTSUBIN;
        in->GetArgument(1)->FTokenType = etFIELD;
        // The node refers to the query by address; query is declared outside the loop and so
        // outlives each tree.
        in->GetArgument(1)->FSourceObject = &query;
        const bool in7 = test::Holds(tree.get(), PeopleRow());
        const bool in8 = test::Holds(tree.get(), PeopleRow({test::Integer(8)}));
        EXPECT_EQ(in7, std::string(op) == "IN") << op;
        EXPECT_EQ(in8, std::string(op) != "IN") << op;
    }
    // Two rows for each of the two operators: the query is asked exactly once per evaluation, in
    // this order.
    EXPECT_EQ(query.Seen, (std::vector<std::int32_t>{7, 8, 7, 8}));
}

// Custom functions --------------------------------------------------------

class FakeHost : public TCustomFunctionHost {
public:
    using Body = std::function<void(std::span<const TCustomArgDefinition>, const std::uint8_t *, std::uint32_t &,
                                    std::unique_ptr<std::uint8_t[]> &)>;

    // Definitions and Bodies run in parallel, so each call adds to both and a function has the
    // same index in each. Adding may move the definitions in memory, so functions are declared
    // before a text that uses them is prepared. Sub-types left out at the end of the list become
    // sdtNone.
    void Declare(const std::string &name, std::uint8_t resultType, std::vector<std::uint8_t> params, Body body,
                 std::vector<std::uint8_t> subTypes = {}) {
        TFunctionDefinition d{};
        d.SetName(name);
        d.ResultType = resultType;
        d.ParamCount = static_cast<std::uint8_t>(params.size());
        for (std::size_t i = 0; i < params.size(); ++i) {
            d.ParamDefinitions[i].DataType = params[i];
            d.ParamDefinitions[i].SubType = i < subTypes.size() ? subTypes[i] : std::uint8_t{sdtNone};
        }
        Definitions.push_back(d);
        Bodies.push_back(std::move(body));
    }

    // The lookup ignores case and gives null for an unknown name. The pointer leads into
    // Definitions and holds only until that vector changes.
    const TFunctionDefinition *GetFunctionDefinitionByName(std::string_view name) const override {
        for (const TFunctionDefinition &d : Definitions)
            if (rtl::SameTextCp1252(d.Name(), name))
                return &d;
        return nullptr;
    }

    void CustomFunction(const std::string &name, std::uint16_t count, std::span<const TCustomArgDefinition> defs,
                        const std::uint8_t *record, std::uint8_t resultType, std::uint32_t &size,
                        std::unique_ptr<std::uint8_t[]> &result) override {
        // Counted before the body runs, so a call that raises is counted too.
        ++Calls;
        LastName = name;
        LastCount = count;
        LastResultType = resultType;
        // A body may leave size and result alone; the evaluator then takes the answer as NULL, as
        // the test with TWICE(x) shows.
        for (std::size_t i = 0; i < Definitions.size(); ++i)
            if (rtl::SameTextCp1252(Definitions[i].Name(), name))
                Bodies[i](defs, record, size, result);
    }

    std::vector<TFunctionDefinition> Definitions;
    std::vector<Body> Bodies;
    int Calls = 0;
    std::string LastName;
    std::uint16_t LastCount = 0;
    std::uint8_t LastResultType = 0;
};

// Size and buffer are set together so that they agree; the buffer passes to the caller through
// result.
void Answer(std::uint32_t &size, std::unique_ptr<std::uint8_t[]> &result, const void *bytes, std::uint32_t n) {
    size = n;
    result = std::make_unique<std::uint8_t[]>(n);
    std::memcpy(result.get(), bytes, n);
}

class CustomFunctions : public ::testing::Test {
protected:
    void SetUp() override {
        // The host is registered by address before its functions are declared; that works because
        // names are looked up only when a text is prepared.
        SetCustomFunctionHost(&Host);
        using Definitions = std::span<const TCustomArgDefinition>;
        using Result = std::unique_ptr<std::uint8_t[]>;
        Host.Declare("TWICE", dtInteger, {dtInteger},
                     [](Definitions, const std::uint8_t *record, std::uint32_t &size, Result &result) {
                         std::int32_t n;
                         // The presence byte comes first, so the integer starts at record + 1.
                         std::memcpy(&n, record + 1, 4);
                         n *= 2;
                         // For an absent argument nothing is answered, which makes the function's
                         // result NULL.
                         if (record[0] != 0)
                             Answer(size, result, &n, 4);
                     });
        Host.Declare("FAIL", dtInteger, {dtInteger}, [](Definitions, const std::uint8_t *, std::uint32_t &, Result &) {
            throw std::runtime_error("refused");
        });
        // Answers a text without its terminating zero.
        Host.Declare("GREET", dtString, {dtString},
                     [](Definitions, const std::uint8_t *, std::uint32_t &size, Result &result) {
                         // Exactly 5 bytes are handed over, so the evaluator has to rely on the
                         // size to find the end of the text.
                         Answer(size, result, "hello", 5);
                     });
    }
    // Runs before the fixture, and Host with it, is destroyed, so no registered pointer is left to
    // a dead object.
    void TearDown() override { SetCustomFunctionHost(nullptr); }

    FakeHost Host;
};

TEST_F(CustomFunctions, TakeTheirAnswerOrGiveNull) {
    EXPECT_EQ(Evaluate("twice(id)"), test::Integer(14));
    // The function receives its name as declared, not as the expression spelled it.
    EXPECT_EQ(Host.LastName, "TWICE");
    EXPECT_EQ(Host.LastCount, 1);
    EXPECT_EQ(Host.LastResultType, dtInteger);
    EXPECT_EQ(Evaluate("TWICE(x)"), test::Null(dtInteger));
    EXPECT_EQ(Evaluate("GREET('x')"), test::Text("hello"));
}

TEST_F(CustomFunctions, AFunctionThatRaisesGivesNullAndTheEvaluationGoesOn) {
    EXPECT_EQ(Evaluate("FAIL(1)"), test::Null(dtInteger));
    // The failure stays within its own node: COALESCE sees a NULL and takes 5.
    EXPECT_EQ(Evaluate("COALESCE(FAIL(1), 5)"), test::Integer(5));
}

// The call counter is the proof here, since a skipped call and a call with a harmless answer would
// give the same result. It stays at 0 after the two decided conditions and reaches 1 once the left
// operand leaves the answer open.
TEST_F(CustomFunctions, AreNotCalledWhereAndOrDecideWithoutThem) {
    EXPECT_FALSE(Condition("FALSE AND TWICE(id) = 14"));
    EXPECT_TRUE(Condition("TRUE OR TWICE(id) = 14"));
    EXPECT_EQ(Host.Calls, 0);
    EXPECT_TRUE(Condition("TRUE AND TWICE(id) = 14"));
    EXPECT_EQ(Host.Calls, 1);
}

TEST_F(CustomFunctions, GetTheArgumentRecordByteForByte) {
    std::vector<TCustomArgDefinition> defs;
    std::vector<std::uint8_t> record;
    std::string longText;
    // The body captures the locals above by reference and gives no answer; only what it received
    // matters.
    Host.Declare("PACK", dtInteger, {dtInteger, dtString, dtString, dtFloat, dtString, dtBoolean, dtString},
                 [&](std::span<const TCustomArgDefinition> d, const std::uint8_t *r, std::uint32_t &,
                     std::unique_ptr<std::uint8_t[]> &) {
                     defs.assign(d.begin(), d.end());
                     const TCustomArgDefinition &last = d.back();
                     // The record carries no length of its own, so its end comes from the last
                     // argument: offset, presence byte and data size. With 8-byte pointers that is
                     // 41 + 1 + 4 = 46 bytes.
                     record.assign(r, r + last.Offset + 1 + last.DataSize);
                     // The long text travels as its length and its address.
                     std::int32_t length;
                     const char *address;
                     std::memcpy(&length, r + d[4].Offset + 1, 4);
                     std::memcpy(&address, r + d[4].Offset + 5, sizeof address);
                     // Copied while the call is under way, because the record holds only an
                     // address and not the characters.
                     longText.assign(address, static_cast<std::size_t>(length));
                 });
    // Each argument covers one form: a qualified column, a literal with trailing blanks, a
    // fixed-length column, a float, a text too long to be stored inline, a NULL and a text of
    // blanks only.
    Evaluate("pack(People.id, 'ab  ', code, 2.5, REPEAT('x' FOR 600), NULL, '   ')");

    // A reference takes 4 bytes of length and a pointer.
    constexpr auto reference = static_cast<std::uint16_t>(4 + sizeof(void *));
    // Column arguments are named by qualifier, column and position; the others are Param_ and
    // their position. A text literal has the size of its characters plus a terminating zero, so
    // 'ab  ' takes 5 bytes, blanks included. Each offset adds a presence byte and the size before
    // it: 0 + 1 + 4 = 5, 5 + 1 + 5 = 11, 11 + 1 + 6 = 18, 18 + 1 + 8 = 27. The NULL argument has
    // size 0 and takes only its presence byte.
    const std::vector<TCustomArgDefinition> expectedDefs{
        {1, "People_id_1", dtInteger, sdtNone, 4, 0, 0},
        {2, "Param_2", dtString, sdtNone, 5, 0, 5},
        {3, "_code_3", dtString, sdtFixedChar, 6, 0, 11},
        {4, "Param_4", dtFloat, sdtNone, 8, 0, 18},
        {5, "Param_5", dtBlob, sdtMemo, reference, 0, 27},
        {6, "Param_6", dtUnknown, sdtNone, 0, 0, static_cast<std::uint16_t>(28 + reference)},
        {7, "Param_7", dtString, sdtNone, 4, 0, static_cast<std::uint16_t>(29 + reference)},
    };
    // Stops the test on a different count, because the loop below indexes both lists.
    ASSERT_EQ(defs.size(), expectedDefs.size());
    for (std::size_t i = 0; i < defs.size(); ++i) {
        const TCustomArgDefinition &a = defs[i], &e = expectedDefs[i];
        EXPECT_EQ(std::tie(a.FieldNum, a.FieldName, a.DataType, a.SubType, a.DataSize, a.DataDecimals, a.Offset),
                  std::tie(e.FieldNum, e.FieldName, e.DataType, e.SubType, e.DataSize, e.DataDecimals, e.Offset))
            << "argument " << i + 1;
    }

    std::vector<std::uint8_t> expected{1, 7,   0,   0,   0,            // id, present
                                       1, 'a', 'b', 0,   0,   0,       // trailing blanks gone
                                       1, 'x', 'y', ' ', ' ', ' ', 0}; // fixed text kept whole
    const double half = 2.5;
    expected.push_back(1);
    expected.insert(expected.end(), reinterpret_cast<const std::uint8_t *>(&half),
                    reinterpret_cast<const std::uint8_t *>(&half) + 8);
    expected.push_back(1);
    const std::int32_t length = 600;
    expected.insert(expected.end(), reinterpret_cast<const std::uint8_t *>(&length),
                    reinterpret_cast<const std::uint8_t *>(&length) + 4);
    // The address cannot be known beforehand, so its bytes are taken from the record itself. They
    // match by construction; the check of longText is what proves that the address was right.
    expected.insert(expected.end(), record.begin() + static_cast<std::ptrdiff_t>(expected.size()),
                    record.begin() + static_cast<std::ptrdiff_t>(expected.size() + sizeof(void *)));
    expected.push_back(0);                            // NULL: absent, no value
    expected.insert(expected.end(), {0, 0, 0, 0, 0}); // only blanks: absent
    EXPECT_EQ(record, expected);
    EXPECT_EQ(longText, std::string(600, 'x'));
}

} // namespace
} // namespace engine
