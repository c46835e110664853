// The byte forms of index keys. Numbers are written most significant byte
// first with their sign folded in, so that comparing two keys byte by byte
// orders them as the values; text is kept as text (upper-cased for a
// case-insensitive index) and compared by the table's locale.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/storage/tables/field_definition.h"
#include "platform/rtl/currency.h"

namespace engine {

// 4 bytes, the top bit of the first inverted. In line: a key of one number
// is built at every record a walk reads.
inline void IntegerToKey(int32_t Value, uint8_t *Key) {
    uint32_t bytes = static_cast<uint32_t>(Value) ^ 0x80000000u;
    if constexpr (std::endian::native == std::endian::little)
        bytes = __builtin_bswap32(bytes);
    std::memcpy(Key, &bytes, sizeof bytes);
}
// 2 bytes, the top bit inverted.
void SmallIntToKey(int16_t Value, uint8_t *Key);
// 2 bytes as they are.
void WordToKey(uint16_t Value, uint8_t *Key);
// 8 bytes, the top bit inverted.
void LargeIntToKey(int64_t Value, uint8_t *Key);
// The count of ten-thousandths as LargeIntToKey.
void CurrencyToKey(rtl::Currency Value, uint8_t *Key);
// 8 bytes: the top bit set for a value not below zero (negative zero too,
// so both zeros key alike), every bit inverted for a negative one.
void FloatToKey(double Value, uint8_t *Key);
// -Value, wrapping at the smallest integer; the BLOB handles' sign flip.
int32_t NegateInteger(int32_t Value);

// Writes the key bytes of a field's value: Value is the field's stored
// value (DataSize bytes of a record), KeyField the field's place in the key,
// whose first byte is the presence byte the caller sets; GetFieldKeySize
// bytes follow it. A string is copied up to its zero byte (upper-cased by
// the locale when CaseInsensitive) and the rest of its room zeroed; a BCD
// value is keyed as its Currency (a value that is no decimal raises
// rtl::EConvertError); other types without an order of their own are
// copied as they are.
void FieldValueToKey(const TFieldDefinition &FieldDefinition, const uint8_t *Value, uint8_t *KeyField, int32_t LocaleID,
                     bool CaseInsensitive);

// Equal leading bytes of A and B, at most Count and at most 254.
int32_t CountLeadingEqualBytes(const uint8_t *A, const uint8_t *B, int32_t Count);
// Zero bytes counted backwards from Last (the last byte looked at), at most
// Count and at most 254.
int32_t CountTrailingZeroBytes(const uint8_t *Last, int32_t Count);

} // namespace engine
