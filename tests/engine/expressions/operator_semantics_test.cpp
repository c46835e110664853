/*
 * Pins down what the binary, unary and text-equality evaluators give for pairs of typed values, at
 * the limits of their ranges and with NULLs. Each case turns its values into operand nodes,
 * evaluates into a result node that still holds old bytes, and reads the outcome back for
 * comparison. The expected value also sets the type and size of the result node beforehand,
 * because the evaluators work into a node that is already typed. Failures are checked by exception
 * type and message, including the position taken from the result node.
 */
#include "engine/expressions/operator_semantics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "engine/storage/errors/engine_error.h"
#include "platform/rtl/exceptions.h"
#include "value_support.h"

namespace engine {
namespace {

using namespace test;

// With 0, texts compare by their stored bytes, so 'B' comes before 'a'; the other locale orders
// them as a reader would.
constexpr std::int32_t ByBytes = 0;
constexpr std::int32_t Linguistic = 1033;
const std::int64_t Int64Min = std::numeric_limits<std::int64_t>::min();
const std::int64_t Int64Max = std::numeric_limits<std::int64_t>::max();
const std::int32_t Int32Min = std::numeric_limits<std::int32_t>::min();

// A result node as the walk leaves it between records: typed and sized for
// the expected value, and still holding bytes of an earlier evaluation.
std::unique_ptr<TExpToken> StaleResult(const Value &expected) {
    auto result = std::make_unique<TExpToken>();
    result->FDataType = expected.Type;
    result->SetDataSize(SizeOf(expected));
    // The fill is not zero, so an evaluator that sets a NULL result without clearing the value, or
    // forgets to write one, is noticed.
    std::memset(result->Value(), 0xEE, static_cast<std::size_t>(result->ValueBufferSize()));
    // The node starts as NULL, so an evaluator has to clear the flag whenever it produces a value.
    result->FIsNull = true;
    result->FLine = 3;
    result->FColumn = 7;
    return result;
}

// Reads the result with the type and size of the expected value. The expected content is not
// compared here; that is left to the caller.
Value Check(TExpToken &result, const Value &expected) {
    if (result.FIsNull) {
        // A NULL result leaves zeros, never the previous record's value.
        const auto size = static_cast<std::size_t>(SizeOf(expected));
        EXPECT_EQ(std::vector<std::uint8_t>(result.Value(), result.Value() + size), std::vector<std::uint8_t>(size, 0));
    }
    return ValueIn(result, expected.Type, SizeOf(expected));
}

// The operands keep their sides, which matters for subtraction and also for comparing a boolean
// with an integer. The expected value serves only to shape the result node and to read it.
Value Binary(TExpOperator op, const Value &left, const Value &right, const Value &expected,
             std::int32_t locale = ByBytes) {
    auto l = NodeOf(left), r = NodeOf(right);
    auto result = StaleResult(expected);
    EvaluateBinaryOperator(op, *l, *r, locale, *result);
    return Check(*result, expected);
}

struct BinaryCase {
    TExpOperator Op;
    Value Left;
    Value Right;
    Value Expected;
};

void RunTable(std::initializer_list<BinaryCase> cases, std::int32_t locale = ByBytes) {
    for (const BinaryCase &c : cases) {
        // The trace names the operator by its number and shows both operands, as a failure would
        // otherwise point to the same line for each case.
        SCOPED_TRACE(::testing::Message() << "operator " << int{c.Op} << ": " << c.Left << " and " << c.Right);
        EXPECT_EQ(Binary(c.Op, c.Left, c.Right, c.Expected, locale), c.Expected);
    }
}

const Value True = Boolean(1);
const Value False = Boolean(0);

// Comparisons here give true or false and not NULL: two NULLs are equal, so the operators that
// include equality hold for them, and a NULL against a value is unequal.
TEST(OperatorSemantics, NullRules) {
    // With integers, an ordering that has a NULL on one side only is false whichever way it
    // points. A text on the left behaves differently: 'abc' is greater than NULL because NULL
    // reads as ''. AND and OR take a NULL boolean as zero, so NULL OR 3 is true and 0 OR NULL is
    // false.
    RunTable({
        {eoEQ, Null(dtInteger), Null(dtInteger), True},
        {eoNE, Null(dtInteger), Null(dtInteger), False},
        {eoEQ, Integer(1), Null(), False},
        {eoNE, Integer(1), Null(), True},
        {eoEQ, Null(), Null(), True},
        {eoGE, Null(dtInteger), Null(dtInteger), True},
        {eoLE, Null(dtInteger), Null(dtInteger), True},
        {eoGT, Null(dtInteger), Null(dtInteger), False},
        {eoLT, Null(dtInteger), Null(dtInteger), False},
        {eoGE, Integer(1), Null(dtInteger), False},
        {eoLT, Null(dtInteger), Integer(1), False},
        // An untyped value that is not NULL equals nothing.
        {eoEQ, Raw(dtUnknown, {1, 0, 0, 0}), Integer(1), False},
        {eoNE, Raw(dtUnknown, {1, 0, 0, 0}), Integer(1), True},
        // A text on the left is compared as stored, a NULL text being empty;
        // the NULL literal reads as the empty text too, as the index has it.
        {eoGT, Text("abc"), Null(), True},
        {eoLT, Text("abc"), Null(), False},
        {eoGE, Text("abc"), Null(), True},
        {eoLE, Text("abc"), Null(), False},
        {eoLE, Null(dtString), Null(), True},
        {eoGE, Null(dtString), Null(), True},
        {eoGT, Null(dtString), Null(), False},
        {eoGT, Text("abc"), Null(dtString), True},
        // Arithmetic with a NULL is NULL, except text + text.
        {eoADD, Integer(1), Null(), Null(dtInteger)},
        {eoMUL, Null(dtFloat), Float(2), Null(dtFloat)},
        {eoSUB, Date(2024, 1, 1), Null(dtInteger), Null(dtDate)},
        {eoADD, Text("ab"), Null(dtString), Text("ab")},
        {eoADD, Text("ab"), Null(), Text("ab")},
        {eoADD, Null(dtString), Text("cd"), Text("cd")},
        // AND and OR read the stored words.
        {eoAND, Boolean(2), Boolean(1), True},
        {eoOR, Boolean(0), Null(dtBoolean), False},
        {eoOR, Null(dtBoolean), Boolean(3), True},
    });
}

// Operands of different types are brought to a common form first, and the choice of that form can
// decide the answer.
TEST(OperatorSemantics, Comparisons) {
    // 9007199254740993 is 2^53 + 1, which a double rounds to 2^53, so it equals the float but
    // differs from the LARGEINT one below it. An Int64Max integer is compared with a decimal
    // without failing, although its count of ten-thousandths would not fit 64 bits. Boolean 1
    // equals integer 5, yet integer 5 does not equal boolean 1, so the operands must not be
    // swapped.
    RunTable({
        {eoLT, Text("B"), Text("a"), True},
        {eoEQ, Text("a"), Text("a"), True},
        {eoGT, Text("ab"), Text("a"), True},
        {eoEQ, Integer(2), Float(2.0), True},
        {eoLT, SmallInt(-1), Word(65535), True},
        {eoEQ, LargeInt(9007199254740993), Float(9007199254740992.0), True}, // as floats
        {eoNE, LargeInt(9007199254740993), LargeInt(9007199254740992), True},
        {eoGT, Integer(3), Bcd(25000, 2), True},
        {eoEQ, Bcd(25000, 2), Float(2.5), True},
        {eoEQ, Bcd(10000, 2), Integer(1), True},
        {eoGT, LargeInt(Int64Max), Bcd(Int64Max, 4), True},
        {eoGT, Bcd(Int64Min, 4), LargeInt(Int64Min), True},
        // A boolean is equal to a boolean or integer when both are zero or
        // both are not; an integer compares its value with the word.
        {eoEQ, Boolean(2), Boolean(1), True},
        {eoEQ, Boolean(1), Integer(5), True},
        {eoNE, Boolean(0), Integer(5), True},
        {eoEQ, Integer(5), Boolean(1), False},
        {eoEQ, Integer(1), Boolean(1), True},
        {eoEQ, Date(2024, 2, 29), Timestamp(2024, 2, 29), True},
        {eoGT, Timestamp(2024, 2, 29, 0, 0, 0, 1), Date(2024, 2, 29), True},
        {eoLT, Date(2024, 2, 28), Date(2024, 2, 29), True},
        {eoLT, Time(9, 0, 0), Time(10, 0, 0), True},
        {eoEQ, Raw(dtBytes, {1, 2, 3}), Raw(dtVarBytes, {1, 2, 3}), True},
        {eoEQ, Raw(dtBytes, {1, 2, 3}), Raw(dtBytes, {1, 2, 4}), False},
        {eoNE, Raw(dtBytes, {1, 2, 3}), Raw(dtBytes, {1, 2, 4}), True},
        // Pairs no rule compares are false, never what the node held.
        {eoGT, Raw(dtBytes, {2}), Raw(dtBytes, {1}), False},
        {eoGT, Boolean(1), Boolean(0), False},
    });
}

TEST(OperatorSemantics, TextUnderALocale) {
    const Value accented = Text("a\xE7\xE3o"); // Windows-1252
    EXPECT_EQ(Binary(eoEQ, accented, Text("acao"), True, Linguistic), True);
    // True is passed only for its type and size; by bytes the accented text differs, so the result
    // is False.
    EXPECT_EQ(Binary(eoEQ, accented, Text("acao"), True, ByBytes), False);
    // By bytes this would be false, since 'a' is 0x61 and 'B' is 0x42.
    EXPECT_EQ(Binary(eoLT, Text("a"), Text("B"), True, Linguistic), True);
}

// The type of the result follows from the pair: dividing two integers gives a float, and a decimal
// with a float also gives a float.
TEST(OperatorSemantics, Arithmetic) {
    // 65535 * 65535 is 4294836225, which wraps to -131071 in 32 bits. The smallest integer MOD -1
    // must give 0, though the plain C++ expression is undefined there. Decimals are cut to their
    // places: 1.25 * 1.25 is 1.5625 and becomes 1.56. A tie goes to the even digit, so 0.0001 *
    // 0.5 gives 0 and 0.0003 * 0.5 gives 0.0002. Division by zero is NULL for integers, floats and
    // decimals alike.
    RunTable({
        {eoDIV, Integer(7), Integer(2), Float(3.5)},
        {eoDIV, Integer(7), Integer(0), Null(dtFloat)},
        {eoDIV, Float(7), Float(0), Null(dtFloat)},
        {eoMOD, Integer(7), Integer(2), Integer(1)},
        {eoMOD, Integer(7), Integer(-3), Integer(1)},
        {eoMOD, Integer(-7), Integer(3), Integer(-1)},
        {eoMOD, Integer(7), Integer(0), Null(dtInteger)},
        {eoMOD, Integer(Int32Min), Integer(-1), Integer(0)},
        {eoMOD, LargeInt(Int64Min), SmallInt(-1), LargeInt(0)},
        {eoMOD, LargeInt(10000000007), Integer(10), LargeInt(7)},
        // Whole numbers wrap in their width.
        {eoADD, Integer(2147483647), Integer(1), Integer(Int32Min)},
        {eoADD, SmallInt(32767), SmallInt(1), Integer(32768)},
        {eoMUL, Word(65535), Word(65535), Integer(-131071)},
        {eoADD, LargeInt(Int64Max), Integer(1), LargeInt(Int64Min)},
        {eoSUB, Integer(2), LargeInt(5), LargeInt(-3)},
        {eoMUL, Integer(3), Float(0.5), Float(1.5)},
        {eoSUB, Float(0.3), Float(0.1), Float(0.3 - 0.1)},
        {eoADD, Text("ab"), Text("cd"), Text("abcd")},
        // BCD through Currency: the BCD operand's places, or the larger of
        // two, and ties to even at the ten-thousandth.
        {eoADD, Bcd(12500, 2), Integer(1), Bcd(22500, 2)},
        {eoADD, Integer(1), Bcd(12500, 2), Bcd(22500, 2)},
        {eoSUB, Integer(1), Bcd(12500, 2), Bcd(-2500, 2)},
        {eoDIV, Bcd(100000, 2), Integer(4), Bcd(25000, 2)},
        {eoMUL, Bcd(12500, 2), Bcd(12500, 2), Bcd(15600, 2)},
        {eoMUL, Bcd(12500, 2), Integer(3), Bcd(37500, 2)},
        {eoADD, Bcd(15000, 1), Bcd(12500, 2), Bcd(27500, 2)},
        {eoMUL, Bcd(1, 4), Bcd(5000, 4), Bcd(0, 4)},
        {eoMUL, Bcd(3, 4), Bcd(5000, 4), Bcd(2, 4)},
        {eoDIV, Integer(1), Bcd(30000, 2), Bcd(3300, 2)},
        {eoDIV, Bcd(10000, 4), Bcd(30000, 4), Bcd(3333, 4)},
        {eoDIV, Bcd(10000, 2), Bcd(0, 2), Null(dtBCD)},
        {eoADD, Float(1.5), Bcd(25000, 2), Float(4.0)},
        {eoMUL, Bcd(25000, 2), Float(2.0), Float(5.0)},
        {eoDIV, Bcd(10000, 2), Float(4.0), Float(0.25)},
        {eoDIV, Float(1.0), Bcd(40000, 2), Float(0.25)},
        // Dates in days, times and timestamps in milliseconds.
        {eoSUB, Date(2024, 3, 1), Date(2024, 2, 1), Integer(29)},
        {eoSUB, Timestamp(2024, 3, 1, 6, 0, 0), Date(2024, 3, 1), Float(6 * 3600000.0)},
        {eoSUB, Timestamp(2024, 3, 1, 6, 0, 0), Time(1, 0, 0), Float(DayOf(2024, 3, 1) * 86400000.0 + 5 * 3600000.0)},
        {eoSUB, Timestamp(2024, 3, 2), Timestamp(2024, 3, 1, 12, 0, 0), Float(12 * 3600000.0)},
        {eoADD, Date(2024, 2, 28), Integer(1), Date(2024, 2, 29)},
        {eoADD, Integer(2), Date(2024, 2, 28), Date(2024, 3, 1)},
        {eoSUB, Date(2024, 3, 1), LargeInt(1), Date(2024, 2, 29)},
        {eoADD, Time(23, 0, 0), Integer(7200000), Stored(dtTime, MSecsOf(25, 0, 0))}, // no wrap at midnight
        {eoSUB, Time(10, 0, 0), Time(9, 30, 0), Integer(1800000)},
        {eoADD, Timestamp(2024, 3, 1), Integer(1000), Timestamp(2024, 3, 1, 0, 0, 1)},
        {eoSUB, Timestamp(2024, 3, 1), SmallInt(1), Timestamp(2024, 2, 29, 23, 59, 59, 999)},
        // Pairs outside the tables give NULL, not an earlier value.
        {eoADD, Date(2024, 3, 1), Date(2024, 3, 1), Null(dtDate)},
        {eoMOD, Float(7), Integer(2), Null(dtInteger)},
    });
}

TEST(OperatorSemantics, ValuesTheEngineCannotHoldRaise) {
    // A null Message marks a case that must not raise: subtracting 1 from -1e308 stays within the
    // range of a double. Dates and times must fit 32 bits, so adding 5000000000 days fails, as
    // does a time difference of 4000000000 milliseconds.
    struct Case {
        TExpOperator Op;
        Value Left, Right;
        const char *Message;
    } cases[] = {
        {eoADD, Bcd(Int64Max, 4), Bcd(1, 4), "Currency overflow"},
        {eoMUL, LargeInt(Int64Max), Bcd(20000, 2), "Currency overflow"},
        {eoADD, LargeInt(Int64Max), Bcd(10000, 2), "Currency overflow"},
        {eoMUL, Float(1e308), Float(10), "Floating-point overflow"},
        {eoSUB, Float(-1e308), Integer(1) /* fine */, nullptr},
        {eoDIV, Float(1e308), Float(1e-308), "Floating-point overflow"},
        {eoSUB, Float(std::numeric_limits<double>::infinity()), Float(std::numeric_limits<double>::infinity()),
         "Invalid floating-point operation"},
        {eoADD, Date(2024, 3, 1), LargeInt(5000000000), "Date or time value out of range"},
        {eoSUB, Stored(dtDate, Int32Min), Integer(1), "Date or time value out of range"},
        {eoSUB, Stored(dtTime, 2000000000), Stored(dtTime, -2000000000), "Date or time value out of range"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "operator " << int{c.Op} << ": " << c.Left << " and " << c.Right);
        auto l = NodeOf(c.Left), r = NodeOf(c.Right);
        // A float node serves for all the cases, since no value is read back from it.
        auto result = StaleResult(Float(0));
        if (c.Message == nullptr) {
            EXPECT_NO_THROW(EvaluateBinaryOperator(c.Op, *l, *r, ByBytes, *result));
            continue;
        }
        try {
            EvaluateBinaryOperator(c.Op, *l, *r, ByBytes, *result);
            // Reached only when the evaluation returned normally, which would otherwise count as a
            // pass.
            ADD_FAILURE() << "no error";
        } catch (const rtl::EMathError &e) {
            // The position comes from the result node and not from the operands, as StaleResult
            // sets it there.
            EXPECT_EQ(e.what(), std::string(c.Message) + " at line 3, column 7");
        }
    }
}

// Stored amounts that Currency cannot read: a value beyond its range is an
// arithmetic failure, bytes that are no decimal number an execution error.
TEST(OperatorSemantics, StoredAmountsCurrencyCannotRead) {
    std::vector<std::uint8_t> tooLarge(BcdSize, 0x99), notDigits(BcdSize, 0);
    tooLarge[0] = 30; // thirty nines, no places
    tooLarge[1] = 0;
    notDigits[0] = 2;
    // The low half of this byte is A, which is no decimal digit, so the amount cannot be read at
    // all.
    notDigits[2] = 0x1A;
    auto one = NodeOf(Bcd(10000, 4));
    auto large = NodeOf(Raw(dtBCD, tooLarge)), broken = NodeOf(Raw(dtBCD, notDigits));
    auto result = StaleResult(Bcd(0, 4));
    // The two failures have different exception types, and callers can tell a value out of range
    // from damaged data by them.
    EXPECT_THROW(EvaluateBinaryOperator(eoADD, *large, *one, ByBytes, *result), rtl::EMathError);
    // Caught by hand because the error code and the message are checked as well as the type.
    try {
        EvaluateBinaryOperator(eoADD, *broken, *one, ByBytes, *result);
        ADD_FAILURE() << "no error";
    } catch (const EDUVUZOEngineError &e) {
        EXPECT_EQ(e.ErrorCode(), DUVUZO_SQLEXEC);
        EXPECT_EQ(e.ErrorMessage(), "Invalid BCD value");
    }
}

// Negation keeps the operand's type and wraps within its width, so the smallest integers come back
// unchanged and WORD 5 becomes 65536 - 5 = 65531.
TEST(OperatorSemantics, UnaryOperators) {
    // NOT of a NULL boolean is true, as NULL counts as zero here too, whereas minus of a NULL
    // stays NULL. Unary plus passes its operand through, even a date.
    struct Case {
        TExpOperator Op;
        Value Operand, Expected;
    } cases[] = {
        {eoNOT, Boolean(0), True},
        {eoNOT, Boolean(2), False},
        {eoNOT, Null(dtBoolean), True},
        {eoMINUS, Integer(5), Integer(-5)},
        {eoMINUS, Integer(Int32Min), Integer(Int32Min)},
        {eoMINUS, SmallInt(-32768), SmallInt(-32768)},
        {eoMINUS, Word(5), Word(65531)},
        {eoMINUS, LargeInt(Int64Min), LargeInt(Int64Min)},
        {eoMINUS, Float(2.5), Float(-2.5)},
        {eoMINUS, Bcd(12500, 2), Bcd(-12500, 2)},
        {eoMINUS, Null(dtInteger), Null(dtInteger)},
        {eoPLUS, Bcd(12500, 2), Bcd(12500, 2)},
        {eoPLUS, Date(2024, 1, 1), Date(2024, 1, 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "operator " << int{c.Op} << ": " << c.Operand);
        auto operand = NodeOf(c.Operand);
        auto result = StaleResult(c.Expected);
        EvaluateUnaryOperator(c.Op, *operand, *result);
        EXPECT_EQ(Check(*result, c.Expected), c.Expected);
    }
    // The amount is the lowest count of ten-thousandths in 64 bits. Its opposite does not fit, and
    // a decimal raises here where a LARGEINT would wrap.
    auto smallest = NodeOf(Bcd(Int64Min, 4));
    auto result = StaleResult(Bcd(0, 4));
    EXPECT_THROW(EvaluateUnaryOperator(eoMINUS, *smallest, *result), rtl::EMathError);
}

// A PartialLength of 3 compares only the first three characters, so 'abcdef' equals 'abc'; 0
// compares the whole texts.
TEST(OperatorSemantics, TextEqualityOfIndexComparisons) {
    // NULL equals NULL, typed or not, and differs from any text with characters. In the last case
    // the bytes match, but the right side has no type, so the two are not equal.
    struct Case {
        TExpOperator Op;
        Value Left, Right;
        std::int32_t PartialLength;
        bool CaseInsensitive;
        bool Expected;
    } cases[] = {
        {eoEQ, Text("abcdef"), Text("abc"), 3, false, true},
        {eoEQ, Text("abcdef"), Text("abc"), 0, false, false},
        {eoEQ, Text("ABC"), Text("abc"), 0, true, true},
        {eoEQ, Text("ABC"), Text("abc"), 0, false, false},
        {eoNE, Text("ABC"), Text("abc"), 0, true, false},
        {eoEQ, Null(dtString), Null(), 0, false, true},
        {eoNE, Null(dtString), Null(dtString), 0, false, false},
        {eoEQ, Text("abc"), Null(dtString), 0, false, false},
        {eoNE, Text("abc"), Null(dtString), 0, false, true},
        {eoEQ, Text("abc"), Raw(dtUnknown, {'a', 'b', 'c', 0}), 0, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "operator " << int{c.Op} << ": " << c.Left << " and " << c.Right);
        auto l = NodeOf(c.Left), r = NodeOf(c.Right);
        auto result = StaleResult(True);
        // The right operand is passed before the left one, the reverse of EvaluateBinaryOperator.
        // In the prefix case a swap would put the longer text on the wrong side.
        EvaluateStringEquality(c.Op, c.PartialLength, c.CaseInsensitive, ByBytes, *result, *r, *l);
        EXPECT_EQ(Check(*result, True), Boolean(c.Expected ? 1 : 0));
    }
}

// Both helpers reduce a wide range to a few fixed results.
TEST(OperatorSemantics, BooleanWords) {
    EXPECT_EQ(NormalizeBoolean(0), 0);
    EXPECT_EQ(NormalizeBoolean(1), 1);
    EXPECT_EQ(NormalizeBoolean(2), 1);
    // Each word other than zero becomes 1, even with all its bits set, so two true values can be
    // compared directly.
    EXPECT_EQ(NormalizeBoolean(0xFFFF), 1);
    EXPECT_EQ(CompareSign(-7), -1);
    EXPECT_EQ(CompareSign(0), 0);
    // The smallest integer has no positive counterpart, so the sign must be found without negating
    // the value.
    EXPECT_EQ(CompareSign(Int32Min), -1);
    EXPECT_EQ(CompareSign(9), 1);
}

} // namespace
} // namespace engine
