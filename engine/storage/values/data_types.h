// Byte codes of the engine's value types and the forms their values take in a
// record and in an expression node's buffer. The codes are stored in field
// definitions and travel in packed expression trees, so they never change.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "platform/rtl/bcd.h"
#include "platform/rtl/stored_dates.h"

namespace engine {

static_assert(std::endian::native == std::endian::little, "stored values are little-endian and are copied as they are");

enum TDataType : std::uint8_t {
    dtUnknown = 0,    // NULL constant, untyped parameter: no value
    dtString = 1,     // 8-bit characters ended by a zero byte
    dtDate = 2,       // signed 32-bit day number, 0001-01-01 = day 1
    dtBlob = 3,       // 8-byte BLOB reference in a record, the bytes in a node
    dtBoolean = 4,    // 16-bit word, 0 or 1
    dtSmallInt = 5,   // signed 16-bit
    dtInteger = 6,    // signed 32-bit
    dtFloat = 7,      // IEEE double
    dtBCD = 8,        // the 34-byte BcdValue below
    dtBytes = 9,      // n raw bytes
    dtTime = 10,      // 32-bit milliseconds since midnight
    dtTimestamp = 11, // double: day number * 86,400,000 + milliseconds
    dtWord = 12,      // unsigned 16-bit
    dtVarBytes = 15,  // up to n raw bytes
    dtLargeInt = 18,  // signed 64-bit
};

enum TSubType : std::uint8_t {
    sdtNone = 0,
    sdtMoney = 21,
    sdtMemo = 22,
    sdtGraphic = 26,
    sdtAutoInc = 29,
    sdtFixedChar = 31,
    sdtWideChar = 32,
    sdtGUID = 50,
};

// True for the codes that name a type; 13, 14, 16, 17 and above 18 are unused
// and must be refused when they come from a file or the wire.
constexpr bool IsValidDataType(std::uint8_t code) {
    return code <= dtWord || code == dtVarBytes || code == dtLargeInt;
}

constexpr bool IsValidSubType(std::uint8_t code) {
    switch (code) {
    case sdtNone:
    case sdtMoney:
    case sdtMemo:
    case sdtGraphic:
    case sdtAutoInc:
    case sdtFixedChar:
    case sdtWideChar:
    case sdtGUID:
        return true;
    default:
        return false;
    }
}

// Sizes of the stored forms.
inline constexpr int DateSize = 4;
inline constexpr int TimeSize = 4;
inline constexpr int TimestampSize = 8;
inline constexpr int BooleanSize = 2;
inline constexpr int BcdSize = 34;
inline constexpr int BlobReferenceSize = 8;
inline constexpr int GuidStringSize = 39; // "{8-4-4-4-12}" and its zero byte
inline constexpr int MaxCastBytesLength = 512;
inline constexpr int MaxBcdScale = 4;

// The record size of a type whose size does not depend on the field; 0 for
// strings, byte strings and the untyped NULL, whose size the field gives.
constexpr int FixedDataSize(TDataType type) {
    switch (type) {
    case dtDate:
        return DateSize;
    case dtBlob:
        return BlobReferenceSize;
    case dtBoolean:
        return BooleanSize;
    case dtSmallInt:
        return 2;
    case dtInteger:
        return 4;
    case dtFloat:
        return 8;
    case dtBCD:
        return BcdSize;
    case dtTime:
        return TimeSize;
    case dtTimestamp:
        return TimestampSize;
    case dtWord:
        return 2;
    case dtLargeInt:
        return 8;
    default:
        return 0;
    }
}

// Record size of a string field of `length` characters.
constexpr int StringFieldSize(int length, TSubType subType) {
    if (subType == sdtGUID)
        return GuidStringSize;
    if (subType == sdtWideChar)
        return 2 * length + 1;
    return length + 1;
}

// Calendar constants of the stored forms.
inline constexpr std::int32_t MSecsPerDay = 86'400'000;
using rtl::EpochDayNumber; // 1899-12-30, day 0 of TDateTime
using rtl::MaxDayNumber;   // 9999-12-31
using rtl::MinDayNumber;   // 0001-01-01

// One decimal value of type dtBCD, identical in records, node buffers and
// packed trees. The engine writes precision 32 (see numeric.h).
using rtl::BcdValue;
static_assert(sizeof(BcdValue) == BcdSize);

// A 256-bit set of one-byte codes: code n is bit n mod 8 of byte n div 8, the
// layout the sets have when they are stored.
template <typename Code> class TCodeSet {
public:
    constexpr TCodeSet() = default;
    constexpr TCodeSet(std::initializer_list<Code> codes) {
        for (Code code : codes)
            Include(code);
    }

    constexpr void Include(Code code) {
        auto n = static_cast<std::uint8_t>(code);
        Bytes[n >> 3] = static_cast<std::uint8_t>(Bytes[n >> 3] | (1u << (n & 7)));
    }
    constexpr void Exclude(Code code) {
        auto n = static_cast<std::uint8_t>(code);
        Bytes[n >> 3] = static_cast<std::uint8_t>(Bytes[n >> 3] & ~(1u << (n & 7)));
    }
    constexpr bool Contains(Code code) const {
        auto n = static_cast<std::uint8_t>(code);
        return (Bytes[n >> 3] >> (n & 7)) & 1u;
    }
    constexpr bool Empty() const {
        for (std::uint8_t b : Bytes)
            if (b != 0)
                return false;
        return true;
    }

    friend constexpr TCodeSet operator+(TCodeSet a, const TCodeSet &b) {
        for (int i = 0; i < 32; ++i)
            a.Bytes[i] = static_cast<std::uint8_t>(a.Bytes[i] | b.Bytes[i]);
        return a;
    }
    friend constexpr TCodeSet operator*(TCodeSet a, const TCodeSet &b) {
        for (int i = 0; i < 32; ++i)
            a.Bytes[i] = static_cast<std::uint8_t>(a.Bytes[i] & b.Bytes[i]);
        return a;
    }
    friend constexpr TCodeSet operator-(TCodeSet a, const TCodeSet &b) {
        for (int i = 0; i < 32; ++i)
            a.Bytes[i] = static_cast<std::uint8_t>(a.Bytes[i] & ~b.Bytes[i]);
        return a;
    }
    friend constexpr bool operator==(const TCodeSet &, const TCodeSet &) = default;

    std::uint8_t Bytes[32] = {};
};

using TDataTypeSet = TCodeSet<TDataType>;
using TSubTypeSet = TCodeSet<TSubType>;
static_assert(sizeof(TDataTypeSet) == 32);

} // namespace engine
