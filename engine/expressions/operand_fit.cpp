/*
 * Converts a constant from one stored type to another and reports how it sits among the target's
 * values. FitOperand handles float, timestamp and boolean targets directly; for the rest it takes
 * the target's Domain and brackets the constant between two whole numbers of that domain's units.
 * Place widens the bracket to the type's step and turns it into a fit with stored neighbours. The
 * arithmetic follows CompareValues in operator_semantics.cpp, so a change to either has to be
 * matched in the other.
 */
#include "engine/expressions/operand_fit.h"

#include <cmath>
#include <cstdint>

#include "engine/expressions/stored_values.h"

namespace engine {

namespace {

using Whole = __int128;

// The values of a type in their integer form (ten-thousandths for BCD), as
// multiples of Step from Min to Max.
struct Domain {
    // Both bounds must be multiples of Step: Place relies on this when it rounds to the step
    // before testing the range.
    Whole Min;
    Whole Max;
    Whole Step;
};

// C++ division truncates towards zero, so a quotient with mixed signs and a remainder is lowered
// by one: -7 / 2 gives -3, then -4.
Whole FloorDivide(Whole a, Whole b) {
    Whole q = a / b;
    if (a % b != 0 && (a < 0) != (b < 0))
        --q;
    return q;
}

Whole CeilDivide(Whole a, Whole b) {
    return -FloorDivide(-a, b);
}

bool DomainOf(std::uint8_t Type, std::uint8_t Decimals, Domain &D) {
    switch (Type) {
    case dtSmallInt:
        D = {INT16_MIN, INT16_MAX, 1};
        return true;
    case dtWord:
        D = {0, UINT16_MAX, 1};
        return true;
    case dtInteger:
    case dtDate:
        D = {INT32_MIN, INT32_MAX, 1};
        return true;
    case dtLargeInt:
        D = {INT64_MIN, INT64_MAX, 1};
        return true;
    case dtBCD: {
        Whole step = 1;
        for (int i = Decimals < MaxBcdScale ? Decimals : MaxBcdScale; i < MaxBcdScale; ++i)
            step *= 10;
        // The 64-bit limits are pulled inwards to whole steps: with a step of 100 the greatest
        // value is 9223372036854775800, not one ending in 807.
        D = {CeilDivide(INT64_MIN, step) * step, FloorDivide(INT64_MAX, step) * step, step};
        return true;
    }
    default:
        return false;
    }
}

void Store(std::uint8_t Type, std::uint8_t Decimals, Whole Value, std::array<std::uint8_t, BcdSize> &Out) {
    // Place passes values within the domain, so narrowing from 128 bits loses nothing.
    const auto value = static_cast<std::int64_t>(Value);
    if (Type == dtBCD)
        StoreBcd(Out.data(), Currency::FromRaw(value), Decimals);
    else if (Type == dtDate)
        StoreStored(Out.data(), static_cast<std::int32_t>(value));
    else
        StoreInteger(Type, Out.data(), value);
}

// Places a value v known by Low <= v <= High, where Low and High are whole
// numbers of the domain's units and equal exactly when v is one.
TFittedOperand Place(std::uint8_t Type, std::uint8_t Decimals, const Domain &D, Whole Low, Whole High) {
    TFittedOperand f;
    f.Negative = Low < 0;
    // With a step of 100, the value 12345 lies between 12300 and 12400, while 12300 rounds to
    // itself both ways and is exact.
    const Whole below = FloorDivide(Low, D.Step) * D.Step;
    const Whole above = CeilDivide(High, D.Step) * D.Step;
    if (above > D.Max) {
        f.Fit = TOperandFit::Above;
        Store(Type, Decimals, D.Max, f.High);
    } else if (below < D.Min) {
        f.Fit = TOperandFit::Below;
        Store(Type, Decimals, D.Min, f.Low);
    } else {
        f.Fit = below == above ? TOperandFit::Exact : TOperandFit::Between;
        Store(Type, Decimals, below, f.Low);
        Store(Type, Decimals, above, f.High);
    }
    return f;
}

// A day number against a timestamp, as the operators compare them: the
// day's midnight in milliseconds, as a double.
TFittedOperand FitDay(const Domain &D, double Stamp) {
    if (!std::isfinite(Stamp))
        return {};
    const long double days = static_cast<long double>(Stamp) / MSecsPerDay;
    // Far outside the 32-bit day range the answer is already known, and stopping here keeps the
    // conversions to integer below within range.
    if (days > 1e12L)
        return Place(dtDate, 0, D, D.Max + 1, D.Max + 1);
    if (days < -1e12L)
        return Place(dtDate, 0, D, D.Min - 1, D.Min - 1);
    auto midnight = [](Whole day) { return static_cast<double>(static_cast<std::int64_t>(day)) * MSecsPerDay; };
    auto day = static_cast<Whole>(std::floor(days));
    // The quotient is rounded and may floor to a neighbouring day. These loops settle on the day
    // whose midnight, computed as the operators do, is the last one not after Stamp.
    while (midnight(day) > Stamp)
        --day;
    while (midnight(day + 1) <= Stamp)
        ++day;
    return Place(dtDate, 0, D, day, midnight(day) == Stamp ? day : day + 1);
}

} // namespace

TFittedOperand FitOperand(std::uint8_t FromType, const std::uint8_t *Value, std::uint8_t ToType,
                          std::uint8_t ToDecimals) {
    // Fit starts as Foreign, so a branch that returns f untouched reports that there is no
    // conversion.
    TFittedOperand f;
    // Targets whose conversions are exact or missing.
    switch (ToType) {
    case dtFloat:
        if (IsIntegerType(FromType)) {
            f.Fit = TOperandFit::Exact;
            StoreStored(f.Low.data(), static_cast<double>(LoadInteger(FromType, Value)));
        } else if (FromType == dtBCD) {
            // The operators compare a float with an amount in ten-thousandths,
            // which the nearest double of the amount need not match.
            f.Fit = TOperandFit::Nearest;
            StoreStored(f.Low.data(), static_cast<double>(LoadBcd(Value).Raw()) / Currency::Scale);
        }
        return f;
    case dtTimestamp:
        if (FromType == dtDate) {
            f.Fit = TOperandFit::Exact;
            StoreStored(f.Low.data(), static_cast<double>(LoadStored<std::int32_t>(Value)) * MSecsPerDay);
        }
        return f;
    case dtBoolean:
        if (IsIntegerType(FromType)) {
            f.Fit = TOperandFit::Exact;
            StoreStored(f.Low.data(), static_cast<std::uint16_t>(LoadInteger(FromType, Value) != 0 ? 1 : 0));
        }
        return f;
    default:
        break;
    }

    Domain d;
    if (!DomainOf(ToType, ToDecimals, d))
        return f;
    if (ToType == dtDate)
        return FromType == dtTimestamp ? FitDay(d, LoadStored<double>(Value)) : f;

    const Whole scale = ToType == dtBCD ? Currency::Scale : 1;
    switch (FromType) {
    case dtSmallInt:
    case dtInteger:
    case dtWord:
    case dtLargeInt: {
        // The product needs 128 bits: a large 64-bit integer times Currency::Scale would overflow
        // 64.
        const Whole v = static_cast<Whole>(LoadInteger(FromType, Value)) * scale;
        return Place(ToType, ToDecimals, d, v, v);
    }
    case dtBoolean:
        // CompareValues has no rule for a boolean against a BCD value, so none is offered here.
        if (ToType == dtBCD)
            return f;
        return Place(ToType, ToDecimals, d, LoadStored<std::uint16_t>(Value), LoadStored<std::uint16_t>(Value));
    case dtBCD: {
        const Whole units = LoadBcd(Value).Raw();
        if (ToType == dtBCD)
            return Place(ToType, ToDecimals, d, units, units);
        // An amount of -2.5 is -25000 units and gives -3 and -2; Negative is then set, and
        // truncation takes High, -2.
        return Place(ToType, ToDecimals, d, FloorDivide(units, Currency::Scale), CeilDivide(units, Currency::Scale));
    }
    case dtFloat: {
        const double x = LoadStored<double>(Value);
        if (std::isnan(x))
            return f;
        const long double v = static_cast<long double>(x) * static_cast<long double>(scale);
        // Infinities end here too. Passing one unit beyond the bound makes Place answer Above, and
        // the cast to 128 bits below stays defined.
        if (v > 1e30L)
            return Place(ToType, ToDecimals, d, d.Max + 1, d.Max + 1);
        if (v < -1e30L)
            return Place(ToType, ToDecimals, d, d.Min - 1, d.Min - 1);
        // A LARGEINT is compared with a float as the nearest double, which
        // from 2^53 on stands for several whole numbers.
        if (ToType == dtLargeInt && std::fabs(x) >= 9007199254740992.0) {
            f = Place(ToType, ToDecimals, d, static_cast<Whole>(v), static_cast<Whole>(v));
            if (f.Fit == TOperandFit::Exact)
                f.Fit = TOperandFit::Nearest;
            return f;
        }
        // Floor and ceiling coincide exactly when v is whole: 2.7 against an integer type gives 2
        // and 3, hence Between.
        return Place(ToType, ToDecimals, d, static_cast<Whole>(std::floor(v)), static_cast<Whole>(std::ceil(v)));
    }
    default:
        return f;
    }
}

} // namespace engine
