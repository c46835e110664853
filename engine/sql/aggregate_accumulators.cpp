// The running values of aggregates over stored values, and the finishing of
// AVG and STDDEV.
#include "engine/sql/aggregate_accumulators.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "engine/expressions/stored_values.h"
#include "engine/storage/text/locale_text.h"
#include "platform/rtl/exceptions.h"

namespace engine {

namespace {

// Dates and times count as whole values, so they are summed, compared and averaged through 64-bit
// integers like the integer columns.
bool IsWholeKind(std::uint8_t DataType) {
    return DataType == dtDate || DataType == dtTime || IsIntegerType(DataType);
}

// The stored type of a whole value: dates and times are 32-bit integers.
std::uint8_t WholeType(std::uint8_t DataType) {
    return DataType == dtDate || DataType == dtTime ? std::uint8_t{dtInteger} : DataType;
}

bool FitsWhole(std::uint8_t DataType, std::int64_t Value) {
    return FitsInteger(WholeType(DataType), Value);
}

// Accumulator + Value for a whole or float sum whose accumulator is of
// SumType and whose value is of DataType.
bool AddValue(std::uint8_t SumType, std::uint8_t DataType, bool AccumulatorIsNull, std::uint8_t *Accumulator,
              const std::uint8_t *Value) {
    // A NULL accumulator's bytes are not read, because they need not hold a value.
    if (IsWholeKind(SumType)) {
        const std::int64_t before = AccumulatorIsNull ? 0 : LoadInteger(WholeType(SumType), Accumulator);
        std::int64_t sum = 0;
        // Two limits apply: the builtin catches a sum beyond 64 bits, FitsWhole one beyond the
        // accumulator's own type. For a dtInteger sum, 2147483647 + 1 passes the first and fails
        // the second. The return comes before the store, which keeps the old sum.
        if (__builtin_add_overflow(before, LoadInteger(WholeType(DataType), Value), &sum) || !FitsWhole(SumType, sum))
            return false;
        StoreInteger(WholeType(SumType), Accumulator, sum);
        return true;
    }
    const double before = AccumulatorIsNull ? 0.0 : LoadStored<double>(Accumulator);
    StoreStored(Accumulator, before + LoadStored<double>(Value));
    return true;
}

// Reports a sum out of range as AddValue does: an EOverflow raised while adding or storing becomes
// false and goes no further.
bool AddBcd(bool AccumulatorIsNull, std::uint8_t *Accumulator, const std::uint8_t *Value, std::uint8_t Decimals) {
    try {
        const Currency before = AccumulatorIsNull ? Currency() : LoadBcd(Accumulator);
        StoreBcd(Accumulator, before + LoadBcd(Value), Decimals);
        return true;
    } catch (const rtl::EOverflow &) {
        return false;
    }
}

// Negative when A comes before B.
int CompareValues(std::uint8_t DataType, const std::uint8_t *A, const std::uint8_t *B, std::int32_t LocaleID) {
    if (DataType == dtString)
        return LocaleCompareStr(LocaleID, reinterpret_cast<const char *>(A), reinterpret_cast<const char *>(B), false);
    if (IsWholeKind(DataType)) {
        const std::int64_t a = LoadInteger(WholeType(DataType), A), b = LoadInteger(WholeType(DataType), B);
        return a < b ? -1 : a > b ? 1 : 0;
    }
    if (DataType == dtBCD) {
        const Currency a = LoadBcd(A), b = LoadBcd(B);
        return a < b ? -1 : a > b ? 1 : 0;
    }
    const double a = LoadStored<double>(A), b = LoadStored<double>(B);
    // A NaN is neither less nor greater, so it yields 0 here and AccumulateValue keeps the value
    // it already has.
    return a < b ? -1 : a > b ? 1 : 0;
}

void CopyValue(std::uint8_t DataType, std::uint8_t *Dest, const std::uint8_t *Source, std::int32_t Size) {
    if (DataType == dtString) {
        // Room is at least 1, so that room - 1 cannot wrap. With Size 5, "abcdefg" keeps "abcd"
        // and one zero byte, while "ab" is followed by three zeros.
        const std::size_t room = static_cast<std::size_t>(std::max(Size, 1));
        const std::size_t length = strnlen(reinterpret_cast<const char *>(Source), room - 1);
        std::memcpy(Dest, Source, length);
        std::memset(Dest + length, 0, room - length);
        return;
    }
    std::memcpy(Dest, Source, static_cast<std::size_t>(FixedDataSize(static_cast<TDataType>(DataType))));
}

} // namespace

std::uint8_t AverageSumType(std::uint8_t DataType) {
    return IsWholeKind(DataType) ? std::uint8_t{dtLargeInt} : DataType;
}

bool AccumulateValue(TResultCalculation Kind, std::uint8_t DataType, bool AccumulatorIsNull, std::uint8_t *Accumulator,
                     const std::uint8_t *Value, std::uint8_t Decimals, std::int32_t Size, std::int32_t LocaleID) {
    switch (Kind) {
    case rcSum:
    case rcRunSum:
    case rcAvg: {
        if (DataType == dtBCD)
            return AddBcd(AccumulatorIsNull, Accumulator, Value, Decimals);
        // SUM must fit the column's own type, while AVG adds in 64 bits: two dtInteger values of
        // 2000000000 fail as a SUM but not as an AVG.
        return AddValue(Kind == rcAvg ? AverageSumType(DataType) : DataType, DataType, AccumulatorIsNull, Accumulator,
                        Value);
    }
    // DataType is ignored: Value must already be a double. FinishStdDev needs two sums, of the
    // values and of their squares, and one call adds to one of them.
    case rcStdDev:
        return AddValue(dtFloat, dtFloat, AccumulatorIsNull, Accumulator, Value);
    case rcCount: {
        // The count is a 32-bit integer whatever DataType is, and Value is not read.
        const std::int32_t count = AccumulatorIsNull ? 0 : LoadStored<std::int32_t>(Accumulator);
        if (count == std::numeric_limits<std::int32_t>::max())
            return false;
        StoreStored<std::int32_t>(Accumulator, count + 1);
        return true;
    }
    case rcMin:
    case rcMax: {
        // A NULL accumulator is not compared, since its bytes mean nothing yet. On a tie the
        // earlier value stays, which shows when the collation treats different strings as equal.
        const int order = AccumulatorIsNull ? 0 : CompareValues(DataType, Value, Accumulator, LocaleID);
        if (AccumulatorIsNull || (Kind == rcMin ? order < 0 : order > 0))
            CopyValue(DataType, Accumulator, Value, Size);
        return true;
    }
    default:
        return true;
    }
}

void FinishAverage(std::uint8_t DataType, const std::uint8_t *Sum, std::int64_t Count, std::uint8_t Decimals,
                   std::uint8_t *Result) {
    if (IsWholeKind(DataType)) {
        // The sum is read in AverageSumType, the type AccumulateValue wrote it in, not in the
        // column's. Division truncates towards zero: -7 over 2 gives -3.
        const std::int64_t sum = LoadInteger(WholeType(AverageSumType(DataType)), Sum);
        StoreInteger(WholeType(DataType), Result, Count == 0 ? 0 : sum / Count);
        return;
    }
    if (DataType == dtBCD) {
        if (Count == 0) {
            StoreBcd(Result, Currency(), Decimals);
            return;
        }
        // Raw counts units of the fourth decimal place. A sum of 1.0000 over 3 is 10000 / 3 =
        // 3333; with Decimals 2 the unit is 100, so 3333 becomes 33 * 100 = 3300, stored as 0.33.
        __int128 raw = DivideRoundingToEven(LoadBcd(Sum).Raw(), Count);
        // Brought to the column's places the same way, so that storing
        // drops only zero digits.
        __int128 unit = 1;
        // Decimals of MaxBcdScale or more leave the unit at 1, and the second rounding then
        // changes nothing.
        for (int place = std::min<int>(Decimals, MaxBcdScale); place < MaxBcdScale; ++place)
            unit *= 10;
        raw = DivideRoundingToEven(raw, unit) * unit;
        StoreBcd(Result, Currency::FromRaw(static_cast<std::int64_t>(raw)), Decimals);
        return;
    }
    const double sum = LoadStored<double>(Sum);
    StoreStored(Result, Count == 0 ? 0.0 : sum / static_cast<double>(Count));
}

double FinishStdDev(double SumOfSquares, double Sum, std::int64_t Count) {
    // Also keeps n - 1 below from being zero. The values 1, 2, 3 have sum 6 and squares 14: 14 -
    // 36 / 3 = 2, and 2 / 2 gives a deviation of 1.
    if (Count <= 1)
        return 0;
    const double n = static_cast<double>(Count);
    // Rounding can leave the difference slightly below zero.
    const double spread = std::max(0.0, SumOfSquares - Sum * Sum / n);
    return std::sqrt(spread / (n - 1));
}

} // namespace engine
