// The stored forms of values as the operators and the conversions read and
// write them in byte buffers, and the type groups they are sorted by.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "engine/storage/values/data_types.h"
#include "engine/storage/values/numeric.h"

namespace engine {

template <typename T> T LoadStored(const std::uint8_t *Source) {
    T value;
    std::memcpy(&value, Source, sizeof value);
    return value;
}

template <typename T> void StoreStored(std::uint8_t *Dest, T Value) {
    std::memcpy(Dest, &Value, sizeof Value);
}

// SmallInt, Integer and Word: the integers whose arithmetic is 32 bits wide.
constexpr bool IsShortIntegerType(std::uint8_t Type) {
    return Type == dtSmallInt || Type == dtInteger || Type == dtWord;
}
constexpr bool IsIntegerType(std::uint8_t Type) {
    return IsShortIntegerType(Type) || Type == dtLargeInt;
}
constexpr bool IsNumericType(std::uint8_t Type) {
    return IsIntegerType(Type) || Type == dtFloat || Type == dtBCD;
}
constexpr bool IsTextType(std::uint8_t Type) {
    return Type == dtString || Type == dtBlob;
}
constexpr bool IsBytesType(std::uint8_t Type) {
    return Type == dtBytes || Type == dtVarBytes;
}
constexpr bool IsDateTimeType(std::uint8_t Type) {
    return Type == dtDate || Type == dtTime || Type == dtTimestamp;
}

// The value of an integer of Type, widened to 64 bits (Word without sign).
inline std::int64_t LoadInteger(std::uint8_t Type, const std::uint8_t *Source) {
    switch (Type) {
    case dtSmallInt:
        return LoadStored<std::int16_t>(Source);
    case dtWord:
        return LoadStored<std::uint16_t>(Source);
    case dtInteger:
        return LoadStored<std::int32_t>(Source);
    default:
        return LoadStored<std::int64_t>(Source);
    }
}

// Whether an integer of Type holds Value whole.
inline bool FitsInteger(std::uint8_t Type, std::int64_t Value) {
    switch (Type) {
    case dtSmallInt:
        return Value >= std::numeric_limits<std::int16_t>::min() && Value <= std::numeric_limits<std::int16_t>::max();
    case dtWord:
        return Value >= 0 && Value <= std::numeric_limits<std::uint16_t>::max();
    case dtInteger:
        return Value >= std::numeric_limits<std::int32_t>::min() && Value <= std::numeric_limits<std::int32_t>::max();
    default:
        return true;
    }
}

// Stores the low bits of Value that an integer of Type holds.
inline void StoreInteger(std::uint8_t Type, std::uint8_t *Dest, std::int64_t Value) {
    const auto bits = static_cast<std::uint64_t>(Value);
    switch (Type) {
    case dtSmallInt:
        StoreStored(Dest, static_cast<std::int16_t>(static_cast<std::uint16_t>(bits)));
        break;
    case dtWord:
        StoreStored(Dest, static_cast<std::uint16_t>(bits));
        break;
    case dtInteger:
        StoreStored(Dest, static_cast<std::int32_t>(static_cast<std::uint32_t>(bits)));
        break;
    default:
        StoreStored(Dest, Value);
        break;
    }
}

inline Currency LoadBcd(const std::uint8_t *Source) {
    BcdValue bcd;
    std::memcpy(&bcd, Source, sizeof bcd);
    return BCDToCurrency(bcd);
}

// Places beyond what a BCD value holds count as its most.
inline void StoreBcd(std::uint8_t *Dest, Currency Value, std::uint8_t Decimals) {
    BcdValue bcd;
    CurrencyToBCD(Decimals > MaxBcdScale ? static_cast<std::uint8_t>(MaxBcdScale) : Decimals, bcd, Value);
    std::memcpy(Dest, &bcd, sizeof bcd);
}

// The integer nearest to Numerator / Denominator (Denominator not 0), ties
// to even: how every BCD result is brought to a whole ten-thousandth.
inline __int128 DivideRoundingToEven(__int128 Numerator, __int128 Denominator) {
    __int128 quotient = Numerator / Denominator, remainder = Numerator % Denominator;
    if (remainder < 0)
        remainder = -remainder;
    const __int128 magnitude = Denominator < 0 ? -Denominator : Denominator;
    if (2 * remainder > magnitude || (2 * remainder == magnitude && (quotient & 1) != 0))
        quotient += (Numerator < 0) != (Denominator < 0) ? -1 : 1;
    return quotient;
}

constexpr bool FitsCurrency(__int128 Raw) {
    return Raw >= INT64_MIN && Raw <= INT64_MAX;
}

// A count of ten-thousandths given as a float, rounded to the nearest whole
// one (ties to even); false when it is not a number or Currency cannot hold it.
inline bool UnitsToCurrency(long double Units, Currency &Value) {
    const long double whole = std::nearbyint(Units);      // the default rounding: to nearest, ties to even
    constexpr long double limit = 9223372036854775808.0L; // 2^63
    if (!(whole >= -limit && whole < limit))
        return false;
    Value = Currency::FromRaw(static_cast<std::int64_t>(whole));
    return true;
}

} // namespace engine
