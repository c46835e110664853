#include "engine/expressions/operator_semantics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>

#include "engine/expressions/expression_errors.h"
#include "engine/expressions/node_values.h"
#include "engine/expressions/stored_values.h"
#include "engine/expressions/text_limit.h"
#include "engine/storage/text/locale_text.h"
#include "engine/storage/text/text_routines.h"

namespace engine {

namespace {

// Operand kinds as the operators sort them.
enum class Kind { Short, Large, Float, Bcd, Date, Time, Timestamp, Text, Bytes, Boolean, Other };

Kind KindOf(const TExpToken &t) {
    switch (t.FDataType) {
    case dtSmallInt:
    case dtInteger:
    case dtWord:
        return Kind::Short;
    case dtLargeInt:
        return Kind::Large;
    case dtFloat:
        return Kind::Float;
    case dtBCD:
        return Kind::Bcd;
    case dtDate:
        return Kind::Date;
    case dtTime:
        return Kind::Time;
    case dtTimestamp:
        return Kind::Timestamp;
    case dtString:
    case dtBlob:
        return Kind::Text;
    case dtBytes:
    case dtVarBytes:
        return Kind::Bytes;
    case dtBoolean:
        return Kind::Boolean;
    default:
        return Kind::Other;
    }
}

bool IsWhole(Kind k) {
    return k == Kind::Short || k == Kind::Large;
}

std::int64_t WholeOf(const TExpToken &t) {
    return LoadInteger(t.FDataType, NodeValue(t, 8));
}
double FloatOf(const TExpToken &t) {
    return LoadStored<double>(NodeValue(t, 8));
}
std::int32_t Int32Of(const TExpToken &t) {
    return LoadStored<std::int32_t>(NodeValue(t, 4));
}
void SetCurrency(TExpToken &r, __int128 raw, std::uint8_t decimals) {
    if (!FitsCurrency(raw))
        RaiseArithmeticError("Currency overflow", r.FLine, r.FColumn);
    StoreBcd(NodeResultBuffer(r, BcdSize), Currency::FromRaw(static_cast<std::int64_t>(raw)), decimals);
}

// Day numbers and times of day are 32 bits wide; a sum that leaves them is
// refused rather than wrapped into some other day.
void SetDayOrTime(TExpToken &r, __int128 value) {
    if (value < INT32_MIN || value > INT32_MAX)
        RaiseArithmeticError("Date or time value out of range", r.FLine, r.FColumn);
    StoreStored(NodeResultBuffer(r, 4), static_cast<std::int32_t>(value));
}

// ------------------------------------------------------------ comparisons

// Which way Left stands to Right by the value rules: -1, 0 or 1, or nothing
// when no rule compares the two. Boolean and byte operands are only ever
// equal or unequal (0 or 1).
std::optional<int> CompareValues(TExpOperator op, const TExpToken &l, const TExpToken &r, std::int32_t locale,
                                 const TExpToken &result) {
    const Kind lk = KindOf(l), rk = KindOf(r);
    auto order = [](auto a, auto b) -> std::optional<int> {
        if (a < b)
            return -1;
        if (b < a)
            return 1;
        if (a == b)
            return 0;
        return std::nullopt; // not a number
    };
    const bool equality = op == eoEQ || op == eoNE;
    if (lk == Kind::Text && rk == Kind::Text)
        return LocaleCompareStr(locale, NodeText(l), NodeText(r), false, 0);
    if ((IsWhole(lk) || lk == Kind::Float || lk == Kind::Bcd) &&
        (IsWhole(rk) || rk == Kind::Float || rk == Kind::Bcd)) {
        if (IsWhole(lk) && IsWhole(rk))
            return order(WholeOf(l), WholeOf(r));
        if (lk != Kind::Bcd && rk != Kind::Bcd)
            return order(lk == Kind::Float ? FloatOf(l) : static_cast<double>(WholeOf(l)),
                         rk == Kind::Float ? FloatOf(r) : static_cast<double>(WholeOf(r)));
        // Against a BCD value everything counts in ten-thousandths.
        auto exact = [&](const TExpToken &t, Kind k) -> __int128 {
            return k == Kind::Bcd ? static_cast<__int128>(NodeCurrency(t, result).Raw())
                                  : static_cast<__int128>(WholeOf(t)) * Currency::Scale;
        };
        if (lk != Kind::Float && rk != Kind::Float)
            return order(exact(l, lk), exact(r, rk));
        auto units = [&](const TExpToken &t, Kind k) -> long double {
            return k == Kind::Float ? static_cast<long double>(FloatOf(t)) * Currency::Scale
                                    : static_cast<long double>(exact(t, k));
        };
        return order(units(l, lk), units(r, rk));
    }
    // A boolean on the left is equal to a boolean or an integer when both are
    // zero or both are not; an integer on the left compares its value with
    // the word, so an integer condition is true when it is 1.
    if (lk == Kind::Boolean && (rk == Kind::Boolean || IsWhole(rk))) {
        if (!equality)
            return std::nullopt;
        const bool right = rk == Kind::Boolean ? NodeWord(r) != 0 : WholeOf(r) != 0;
        return (NodeWord(l) != 0) == right ? 0 : 1;
    }
    if (IsWhole(lk) && rk == Kind::Boolean)
        return order(WholeOf(l), std::int64_t{NodeWord(r)});
    if (lk == Kind::Date && rk == Kind::Date)
        return order(Int32Of(l), Int32Of(r));
    if (lk == Kind::Time && rk == Kind::Time)
        return order(Int32Of(l), Int32Of(r));
    if ((lk == Kind::Date || lk == Kind::Timestamp) && (rk == Kind::Date || rk == Kind::Timestamp)) {
        auto msecs = [](const TExpToken &t, Kind k) {
            return k == Kind::Date ? static_cast<double>(Int32Of(t)) * MSecsPerDay : FloatOf(t);
        };
        return order(msecs(l, lk), msecs(r, rk));
    }
    if (lk == Kind::Bytes && rk == Kind::Bytes) {
        if (!equality)
            return std::nullopt;
        const int size = std::max(l.DataSize(), 0);
        // A right operand shorter than the left one cannot hold its bytes.
        if (r.ValueBufferSize() < size || l.ValueBufferSize() < size)
            return 1;
        return CompareBytes(l.Value(), r.Value(), size, false) == 0 ? 0 : 1;
    }
    return std::nullopt;
}

bool Holds(TExpOperator op, int sign) {
    switch (op) {
    case eoEQ:
        return sign == 0;
    case eoNE:
        return sign != 0;
    case eoGT:
        return sign > 0;
    case eoLT:
        return sign < 0;
    case eoGE:
        return sign >= 0;
    case eoLE:
        return sign <= 0;
    default:
        return false;
    }
}

void Compare(TExpOperator op, const TExpToken &l, const TExpToken &r, std::int32_t locale, TExpToken &result) {
    const bool leftNull = l.FIsNull, rightNull = r.FIsNull;
    if (op == eoEQ || op == eoNE) {
        if (leftNull || rightNull) {
            SetNodeBoolean(result, (leftNull == rightNull) == (op == eoEQ));
            return;
        }
        // An untyped value that is not NULL is unequal to everything.
        const std::optional<int> sign = CompareValues(op, l, r, locale, result);
        SetNodeBoolean(result, sign ? Holds(op, *sign) : op == eoNE);
        return;
    }
    // A text on the left is compared as stored, a NULL being the empty text;
    // so is the NULL literal on the right, and the answer is the one the
    // index gives: Name > NULL holds for every name that is not NULL.
    if (KindOf(l) == Kind::Text && (KindOf(r) == Kind::Text || r.FDataType == dtUnknown)) {
        SetNodeBoolean(result, Holds(op, LocaleCompareStr(locale, NodeText(l), NodeText(r), false, 0)));
        return;
    }
    if (leftNull || rightNull) {
        SetNodeBoolean(result, leftNull && rightNull && (op == eoGE || op == eoLE));
        return;
    }
    const std::optional<int> sign = CompareValues(op, l, r, locale, result);
    SetNodeBoolean(result, sign && Holds(op, *sign));
}

// ------------------------------------------------------------- arithmetic

void Concatenate(const TExpToken &l, const TExpToken &r, TExpToken &result) {
    const std::string_view left = NodeText(l), right = NodeText(r);
    if (static_cast<std::int64_t>(left.size() + right.size()) > MaxTextValueLength)
        RaiseTextTooLong(result, "Concatenation");
    const auto needed = static_cast<std::int32_t>(left.size() + right.size() + 1);
    if (result.DataSize() < needed)
        result.SetDataSize(needed);
    std::uint8_t *out = NodeResultBuffer(result, needed);
    if (!left.empty())
        std::memcpy(out, left.data(), left.size());
    if (!right.empty())
        std::memcpy(out + left.size(), right.data(), right.size());
    out[left.size() + right.size()] = 0;
}

// The arithmetic of two numbers, both NOT NULL. Whole numbers wrap in their
// width; BCD results are rounded to a whole ten-thousandth, ties to even.
void NumberArithmetic(TExpOperator op, const TExpToken &l, Kind lk, const TExpToken &r, Kind rk, TExpToken &result) {
    const bool anyBcd = lk == Kind::Bcd || rk == Kind::Bcd;
    const bool anyFloat = lk == Kind::Float || rk == Kind::Float;

    if (op == eoDIV) {
        const bool zero = rk == Kind::Float ? FloatOf(r) == 0
                          : rk == Kind::Bcd ? NodeCurrency(r, result).Raw() == 0
                                            : WholeOf(r) == 0;
        if (zero) {
            SetNodeNull(result);
            return;
        }
    }

    if (!anyBcd) {
        if (anyFloat || op == eoDIV) {
            // Plain double arithmetic: one rounding per operation, as IEEE
            // gives it.
            auto value = [](const TExpToken &t, Kind k) {
                return k == Kind::Float ? FloatOf(t) : static_cast<double>(WholeOf(t));
            };
            const double a = value(l, lk), b = value(r, rk);
            switch (op) {
            case eoADD:
                SetNodeFloat(result, a + b);
                return;
            case eoSUB:
                SetNodeFloat(result, a - b);
                return;
            case eoMUL:
                SetNodeFloat(result, a * b);
                return;
            default:
                SetNodeFloat(result, a / b);
                return;
            }
        }
        const auto a = static_cast<std::uint64_t>(WholeOf(l)), b = static_cast<std::uint64_t>(WholeOf(r));
        const std::uint64_t bits = op == eoADD ? a + b : op == eoSUB ? a - b : a * b;
        if (lk == Kind::Short && rk == Kind::Short)
            SetNodeInt32(result, static_cast<std::uint32_t>(bits));
        else
            SetNodeInt64(result, bits);
        return;
    }

    if (anyFloat) {
        // In ten-thousandths, like the BCD operand.
        auto units = [&](const TExpToken &t, Kind k) -> long double {
            if (k == Kind::Bcd)
                return static_cast<long double>(NodeCurrency(t, result).Raw());
            if (k == Kind::Float)
                return static_cast<long double>(FloatOf(t)) * Currency::Scale;
            return static_cast<long double>(WholeOf(t)) * Currency::Scale;
        };
        const long double a = units(l, lk), b = units(r, rk);
        constexpr long double scale = Currency::Scale;
        switch (op) {
        case eoADD:
            SetNodeFloat(result, (a + b) / scale);
            return;
        case eoSUB:
            SetNodeFloat(result, (a - b) / scale);
            return;
        case eoMUL:
            SetNodeFloat(result, a * b / scale / scale);
            return;
        default:
            SetNodeFloat(result, a / b);
            return;
        }
    }

    // Both exact: a BCD value with a whole number or with another BCD value.
    // The result keeps the places of the BCD operand, or the larger places
    // of two, so that no digit of an exact sum is dropped.
    const std::uint8_t places = lk == Kind::Bcd && rk == Kind::Bcd ? std::max(l.FDataDecimals, r.FDataDecimals)
                                : lk == Kind::Bcd                  ? l.FDataDecimals
                                                                   : r.FDataDecimals;
    auto units = [&](const TExpToken &t, Kind k) -> __int128 {
        return k == Kind::Bcd ? static_cast<__int128>(NodeCurrency(t, result).Raw())
                              : static_cast<__int128>(WholeOf(t)) * Currency::Scale;
    };
    const __int128 a = units(l, lk), b = units(r, rk);
    constexpr __int128 scale = Currency::Scale;
    switch (op) {
    case eoADD:
        SetCurrency(result, a + b, places);
        return;
    case eoSUB:
        SetCurrency(result, a - b, places);
        return;
    case eoMUL:
        // A whole factor keeps the product exact; two BCD factors are
        // brought back to ten-thousandths.
        if (lk != Kind::Bcd)
            SetCurrency(result, static_cast<__int128>(WholeOf(l)) * b, places);
        else if (rk != Kind::Bcd)
            SetCurrency(result, a * WholeOf(r), places);
        else
            SetCurrency(result, DivideRoundingToEven(a * b, scale), places);
        return;
    default:
        if (rk != Kind::Bcd)
            SetCurrency(result, DivideRoundingToEven(a, WholeOf(r)), places);
        else
            SetCurrency(result, DivideRoundingToEven(a * scale, b), places);
        return;
    }
}

void Modulo(const TExpToken &l, Kind lk, const TExpToken &r, Kind rk, TExpToken &result) {
    if (!IsWhole(lk) || !IsWhole(rk)) {
        SetNodeNull(result);
        return;
    }
    const std::int64_t a = WholeOf(l), b = WholeOf(r);
    if (b == 0) {
        SetNodeNull(result);
        return;
    }
    // Truncating division leaves the dividend's sign; -1 divides everything
    // (and the most negative value would overflow the quotient).
    const std::int64_t remainder = b == -1 ? 0 : a % b;
    if (lk == Kind::Short && rk == Kind::Short)
        SetNodeInt32(result, static_cast<std::uint32_t>(remainder));
    else
        SetNodeInt64(result, static_cast<std::uint64_t>(remainder));
}

// Dates, times and timestamps with a whole number of days or milliseconds,
// and the differences between them. False when no rule covers the pair.
bool DateTimeArithmetic(TExpOperator op, const TExpToken &l, Kind lk, const TExpToken &r, Kind rk, TExpToken &result) {
    if (op != eoADD && op != eoSUB)
        return false;
    const bool add = op == eoADD;
    // A whole number on the left of + moves the date on the right.
    const TExpToken &moment = add && IsWhole(lk) ? r : l;
    const Kind mk = add && IsWhole(lk) ? rk : lk;
    const TExpToken &other = add && IsWhole(lk) ? l : r;
    const Kind ok = add && IsWhole(lk) ? lk : rk;
    if (IsWhole(ok)) {
        const __int128 n = WholeOf(other);
        switch (mk) {
        case Kind::Date:
        case Kind::Time:
            SetDayOrTime(result, add ? Int32Of(moment) + n : Int32Of(moment) - n);
            return true;
        case Kind::Timestamp: {
            const long double ms = FloatOf(moment), step = static_cast<long double>(WholeOf(other));
            SetNodeFloat(result, add ? ms + step : ms - step);
            return true;
        }
        default:
            return false;
        }
    }
    if (add)
        return false;
    if ((lk == Kind::Date && rk == Kind::Date) || (lk == Kind::Time && rk == Kind::Time)) {
        SetDayOrTime(result, static_cast<__int128>(Int32Of(l)) - Int32Of(r));
        return true;
    }
    if (lk == Kind::Timestamp) {
        long double subtrahend;
        switch (rk) {
        case Kind::Date:
            subtrahend = static_cast<long double>(Int32Of(r)) * MSecsPerDay;
            break;
        case Kind::Time:
            subtrahend = Int32Of(r);
            break;
        case Kind::Timestamp:
            subtrahend = FloatOf(r);
            break;
        default:
            return false;
        }
        SetNodeFloat(result, FloatOf(l) - subtrahend);
        return true;
    }
    return false;
}

void Arithmetic(TExpOperator op, const TExpToken &l, const TExpToken &r, TExpToken &result) {
    const Kind lk = KindOf(l), rk = KindOf(r);
    // Text + text ignores NULL: a NULL text is empty.
    if (op == eoADD && (lk == Kind::Text || rk == Kind::Text) && (lk == Kind::Text || l.FDataType == dtUnknown) &&
        (rk == Kind::Text || r.FDataType == dtUnknown)) {
        Concatenate(l, r, result);
        return;
    }
    if (l.FIsNull || r.FIsNull) {
        SetNodeNull(result);
        return;
    }
    auto isNumber = [](Kind k) { return IsWhole(k) || k == Kind::Float || k == Kind::Bcd; };
    if (op == eoMOD) {
        Modulo(l, lk, r, rk, result);
    } else if (isNumber(lk) && isNumber(rk)) {
        NumberArithmetic(op, l, lk, r, rk, result);
    } else if (!DateTimeArithmetic(op, l, lk, r, rk, result)) {
        // No rule for the pair (the verifier admits none such): NULL rather
        // than whatever the node held before.
        SetNodeNull(result);
    }
}

} // namespace

void EvaluateUnaryOperator(TExpOperator Operator, const TExpToken &Operand, TExpToken &Result) {
    if (Operator == eoNOT) {
        SetNodeBoolean(Result, NodeWord(Operand) == 0);
        return;
    }
    if (Operator != eoMINUS && Operator != eoPLUS)
        return;
    if (Operand.FIsNull) {
        SetNodeNull(Result);
        return;
    }
    const bool minus = Operator == eoMINUS;
    switch (Operand.FDataType) {
    case dtSmallInt:
    case dtWord: {
        const auto bits = LoadStored<std::uint16_t>(NodeValue(Operand, 2));
        StoreStored(NodeResultBuffer(Result, 2), static_cast<std::uint16_t>(minus ? 0u - bits : bits));
        return;
    }
    case dtInteger:
    case dtDate:
    case dtTime: {
        const auto bits = LoadStored<std::uint32_t>(NodeValue(Operand, 4));
        SetNodeInt32(Result, minus ? 0u - bits : bits);
        return;
    }
    case dtLargeInt: {
        const auto bits = LoadStored<std::uint64_t>(NodeValue(Operand, 8));
        SetNodeInt64(Result, minus ? 0u - bits : bits);
        return;
    }
    case dtFloat:
    case dtTimestamp: {
        const double value = FloatOf(Operand);
        StoreStored(NodeResultBuffer(Result, 8), minus ? -value : value);
        return;
    }
    case dtBCD: {
        const __int128 raw = NodeCurrency(Operand, Result).Raw();
        SetCurrency(Result, minus ? -raw : raw, Operand.FDataDecimals);
        return;
    }
    default:
        SetNodeNull(Result);
        return;
    }
}

void EvaluateBinaryOperator(TExpOperator Operator, const TExpToken &Left, const TExpToken &Right, std::int32_t LocaleID,
                            TExpToken &Result) {
    if (IsComparisonOperator(Operator)) {
        Compare(Operator, Left, Right, LocaleID, Result);
        return;
    }
    switch (Operator) {
    case eoAND:
        SetNodeBoolean(Result, NodeWord(Left) != 0 && NodeWord(Right) != 0);
        return;
    case eoOR:
        SetNodeBoolean(Result, NodeWord(Left) != 0 || NodeWord(Right) != 0);
        return;
    case eoADD:
    case eoSUB:
    case eoMUL:
    case eoDIV:
    case eoMOD:
        Arithmetic(Operator, Left, Right, Result);
        return;
    default:
        return;
    }
}

void PrepareConcatenation(const TExpToken &Left, const TExpToken &Right, TExpToken &Result) {
    const std::int64_t length = ConcatenatedLength(Left.DataSize(), Right.DataSize());
    if (length > MaxTextValueLength)
        RaiseTextTooLong(Result, "Concatenation");
    Result.SetDataSize(static_cast<std::int32_t>(length + 1));
    Result.FDataDecimals = 0;
}

void EvaluateStringEquality(TExpOperator Operator, std::int32_t PartialLength, bool CaseInsensitive,
                            std::int32_t LocaleID, TExpToken &Result, const TExpToken &Right, const TExpToken &Left) {
    if (Operator != eoEQ && Operator != eoNE)
        return;
    bool equal;
    if (Left.FIsNull || Right.FIsNull)
        equal = Left.FIsNull == Right.FIsNull;
    else if (KindOf(Left) != Kind::Text || KindOf(Right) != Kind::Text)
        equal = false; // an untyped value is unequal to everything
    else
        equal = LocaleCompareStr(LocaleID, NodeText(Left), NodeText(Right), CaseInsensitive, PartialLength) == 0;
    SetNodeBoolean(Result, equal == (Operator == eoEQ));
}

} // namespace engine
