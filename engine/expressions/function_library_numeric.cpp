// The numeric functions of the built-in library, and RAND's generator.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <random>

#include "engine/expressions/expression_errors.h"
#include "engine/expressions/function_families.h"
#include "engine/expressions/function_library.h"
#include "engine/expressions/node_values.h"
#include "engine/storage/values/numeric.h"
#include "platform/rtl/exceptions.h"

namespace engine {

namespace {

// This power of two is exact in floating point, while 2^63 - 1 may not be; range tests therefore
// compare with "below" this value.
constexpr long double TwoTo63 = 9223372036854775808.0L;

// Does not look at the null flag, so callers must deal with NULL operands first.
long double FloatArgument(const TExpToken &Argument) {
    return GetFloatValue(Argument.FDataType, NodeValue(Argument, BcdSize));
}

void StoreCurrency(TExpToken &Node, Currency Value, std::uint8_t Decimals) {
    StoreBcd(NodeResultBuffer(Node, BcdSize), Value, Decimals);
}

// The result is stored in the operand's own type, so large integers and amounts do not pass
// through a float and lose digits.
void Absolute(TExpToken &Node, const TExpToken &Value) {
    switch (Value.FDataType) {
    case dtSmallInt:
    case dtInteger:
    case dtLargeInt: {
        // The most negative value has no positive counterpart in its width
        // and stays as it is, as negation wraps there.
        const std::int64_t n = LoadInteger(Value.FDataType, NodeValue(Value, 8));
        // Subtracting as unsigned gives 5 for -5 and is also defined for the lowest 64-bit value,
        // where a signed negation would overflow.
        const std::uint64_t magnitude = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
        StoreInteger(Value.FDataType, NodeResultBuffer(Node, 8), static_cast<std::int64_t>(magnitude));
        return;
    }
    case dtWord:
        // A WORD is unsigned and so is already its own absolute value.
        StoreStored(NodeResultBuffer(Node, 2), LoadStored<std::uint16_t>(NodeValue(Value, 2)));
        return;
    case dtFloat:
        SetNodeFloat(Node, std::fabs(LoadStored<double>(NodeValue(Value, 8))));
        return;
    case dtBCD: {
        const std::int64_t raw = NodeCurrency(Value, Node).Raw();
        // Amounts differ from the integers above: the lowest one raises an error instead of
        // wrapping.
        if (raw == INT64_MIN)
            RaiseArithmeticError("Currency overflow", Node.FLine, Node.FColumn);
        StoreCurrency(Node, Currency::FromRaw(raw < 0 ? -raw : raw), Value.FDataDecimals);
        return;
    }
    default:
        SetNodeNull(Node);
        return;
    }
}

// ROUND and TRUNCATE: whole numbers as they are, floats and amounts to the
// places asked for (none below 0). A float whose scaled form leaves the
// 64-bit range raises the arithmetic error.
void RoundOrTruncate(TExpToken &Node, const TExpToken &Value) {
    const bool round = Node.FTokenOperator == eoROUND;
    // Without a second argument, or with a NULL one, the places are 0.
    const std::int32_t asked = Node.ArgumentCount() > 1 ? IntegerArgument(FunctionArgument(Node, 1)) : 0;
    // Clamped before it is narrowed to a byte; otherwise 256 would turn into 0 and -1 into 255.
    const auto places = static_cast<std::uint8_t>(std::clamp(asked, 0, 255));
    switch (Value.FDataType) {
    case dtFloat: {
        const double x = LoadStored<double>(NodeValue(Value, 8));
        double result;
        // The rounding routines throw without knowing the node, so their exception is raised again
        // with its line and column.
        try {
            result = round ? RoundFloat(places, x) : TruncateFloat(places, x);
        } catch (const rtl::EMathError &) {
            RaiseArithmeticError("Invalid floating-point operation", Node.FLine, Node.FColumn);
        }
        SetNodeFloat(Node, result);
        return;
    }
    case dtBCD: {
        const Currency c = NodeCurrency(Value, Node);
        Currency result;
        try {
            result = round ? RoundCurrency(places, c) : TruncateCurrency(places, c);
        } catch (const rtl::EOverflow &) {
            RaiseArithmeticError("Currency overflow", Node.FLine, Node.FColumn);
        }
        // ROUND stores the decimals declared for the node, TRUNCATE those of the operand.
        StoreCurrency(Node, result, round ? Node.FDataDecimals : Value.FDataDecimals);
        return;
    }
    default: {
        const int size = std::clamp(Value.DataSize(), 0, Value.ValueBufferSize());
        // The bytes are copied without conversion, so the node has to carry the operand's type.
        std::memcpy(NodeResultBuffer(Node, size), Value.Value(), static_cast<std::size_t>(size));
        return;
    }
    }
}

// ACOS, ASIN, COT, EXP, LOG and LOG10: a domain error, a pole or an
// overflow is NULL. Every result is checked on its way to a double.
void GuardedFloat(TExpToken &Node, long double Result) {
    // Tested after narrowing, because a long double may hold what a double cannot: exp(800) is
    // about 10^347, beyond a double's limit near 10^308, and so becomes NULL.
    const auto stored = static_cast<double>(Result);
    if (!std::isfinite(stored)) {
        SetNodeNull(Node);
        return;
    }
    StoreStored(NodeResultBuffer(Node, 8), stored);
}

void WholeFloat(TExpToken &Node, long double Whole) {
    // Negated so that NaN is refused as well; the cast that follows is defined only inside this
    // range.
    if (!(Whole >= -TwoTo63 && Whole < TwoTo63))
        RaiseArithmeticError("Value out of range", Node.FLine, Node.FColumn);
    SetNodeInt64(Node, static_cast<std::uint64_t>(static_cast<std::int64_t>(Whole)));
}

// RAND's generator is the process's, shared by every thread that evaluates.
class RandomNumbers {
public:
    double Fraction() {
        // Each draw changes the generator's state, so two threads must not draw at once.
        std::lock_guard guard(FSection);
        return std::uniform_real_distribution<double>(0.0, 1.0)(FGenerator);
    }
    // A whole number from 0 to Range - 1 (Range above 0).
    double Below(std::int32_t Range) {
        std::lock_guard guard(FSection);
        // The distribution includes both bounds, so a Range of 6 draws 0 to 5. With a Range of 0
        // the upper bound would lie below the lower one.
        return static_cast<double>(std::uniform_int_distribution<std::int32_t>(0, Range - 1)(FGenerator));
    }

private:
    std::mutex FSection;
    // Seeded once, when the object is built; no member sets the seed again, so a sequence cannot
    // be repeated on request.
    std::mt19937_64 FGenerator{std::random_device{}()};
};

RandomNumbers &TheRandomNumbers() {
    // Built on first use; the language ensures that threads arriving together build it once.
    static RandomNumbers numbers;
    return numbers;
}

} // namespace

// Works in two switches. The first finishes the functions that do not take exactly one plain
// operand, and turns away operators of other families; the second computes the rest from a single
// value that is not NULL. A new one-operand function needs a case in both: left out of the first
// it is reported as unknown, left out of the second it is computed as SIGN.
bool EvaluateNumericFunction(TExpToken &Node) {
    const TExpOperator op = Node.FTokenOperator;
    switch (op) {
    case eoPI:
        SetNodeFloat(Node, 3.141592653589793);
        return true;
    case eoRAND: {
        // Without a range, or with a NULL one, a fraction; a range of none
        // holds only 0.
        const TExpToken *range = Node.GetArgument(0);
        if (range == nullptr || range->FIsNull) {
            SetNodeFloat(Node, TheRandomNumbers().Fraction());
        } else {
            const std::int32_t n = IntegerArgument(*range);
            // The test keeps Below within its precondition, so a negative range gives 0 as well.
            SetNodeFloat(Node, n > 0 ? TheRandomNumbers().Below(n) : 0.0);
        }
        return true;
    }
    case eoATAN2:
    case eoPOWER: {
        const TExpToken &first = FunctionArgument(Node, 0);
        const TExpToken &second = FunctionArgument(Node, 1);
        if (first.FIsNull || second.FIsNull) {
            SetNodeNull(Node);
            return true;
        }
        const long double a = FloatArgument(first), b = FloatArgument(second);
        // The first argument is atan2's y. SetNodeFloat raises where the result is not a finite
        // number, as with -8 to the power 0.5 (not a number) or 0 to the power -1 (infinite).
        SetNodeFloat(Node, op == eoATAN2 ? std::atan2(a, b) : std::pow(a, b));
        return true;
    }
    case eoABS:
    case eoROUND:
    case eoTRUNCATE:
    case eoACOS:
    case eoASIN:
    case eoCOT:
    case eoEXP:
    case eoLOG:
    case eoLOG10:
    case eoATAN:
    case eoCOS:
    case eoSIN:
    case eoTAN:
    case eoSQRT:
    case eoDEGREES:
    case eoRADIANS:
    case eoCEILING:
    case eoFLOOR:
    case eoSIGN:
        break;
    default:
        return false;
    }

    const TExpToken &value = FunctionArgument(Node, 0);
    if (value.FIsNull) {
        SetNodeNull(Node);
        return true;
    }
    // ABS, ROUND and TRUNCATE get the token instead of x, since they work on the operand's exact
    // stored form.
    const long double x = FloatArgument(value);
    switch (op) {
    case eoABS:
        Absolute(Node, value);
        break;
    case eoROUND:
    case eoTRUNCATE:
        RoundOrTruncate(Node, value);
        break;
    case eoACOS:
        // An operand outside -1 to 1 gives NaN here, and so NULL.
        GuardedFloat(Node, std::acos(x));
        break;
    case eoASIN:
        GuardedFloat(Node, std::asin(x));
        break;
    case eoCOT:
        // At 0 the tangent is 0 and the quotient infinite, which ends as NULL.
        GuardedFloat(Node, 1 / std::tan(x));
        break;
    case eoEXP:
        GuardedFloat(Node, std::exp(x));
        break;
    case eoLOG:
        // Both 0 (minus infinity) and negative numbers (NaN) end as NULL.
        GuardedFloat(Node, std::log(x));
        break;
    case eoLOG10:
        GuardedFloat(Node, std::log10(x));
        break;
    case eoATAN:
        SetNodeFloat(Node, std::atan(x));
        break;
    case eoCOS:
        SetNodeFloat(Node, std::cos(x));
        break;
    case eoSIN:
        SetNodeFloat(Node, std::sin(x));
        break;
    case eoTAN:
        SetNodeFloat(Node, std::tan(x));
        break;
    case eoSQRT:
        // A negative operand raises an error, unlike in LOG, because SetNodeFloat refuses NaN.
        SetNodeFloat(Node, std::sqrt(x));
        break;
    case eoDEGREES:
        SetNodeFloat(Node, x * 180 / 3.141592653589793238462643383279502884L);
        break;
    case eoRADIANS:
        SetNodeFloat(Node, x * 3.141592653589793238462643383279502884L / 180);
        break;
    case eoCEILING:
        // Stored as a 64-bit integer, not a float: -2.5 gives -2 here and -3 with FLOOR.
        WholeFloat(Node, std::ceil(x));
        break;
    case eoFLOOR:
        WholeFloat(Node, std::floor(x));
        break;
    default: // eoSIGN
        // Subtracts two tests that are 0 or 1: -3 gives 0 - 1 = -1, 0 gives 0 and 7 gives 1. The
        // unsigned cast carries the bits of -1 unchanged.
        SetNodeInt32(Node, static_cast<std::uint32_t>((x > 0) - (x < 0)));
        break;
    }
    return true;
}

} // namespace engine
