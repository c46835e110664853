#include "engine/storage/tables/key_encoding.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/storage/text/locale_text.h"
#include "engine/storage/values/numeric.h"

namespace engine {

namespace {

// The most counted by the compression counts, which are stored in a byte.
constexpr int32_t MaxCount = 254;

void StoreBigEndian(uint64_t Value, int Bytes, uint8_t *Key) {
    for (int i = Bytes - 1; i >= 0; --i, Value >>= 8)
        Key[i] = static_cast<uint8_t>(Value);
}

template <typename T> T Load(const uint8_t *Value) {
    T result;
    std::memcpy(&result, Value, sizeof result);
    return result;
}

} // namespace

void SmallIntToKey(int16_t Value, uint8_t *Key) {
    StoreBigEndian(static_cast<uint16_t>(Value) ^ 0x8000u, 2, Key);
}

void WordToKey(uint16_t Value, uint8_t *Key) {
    StoreBigEndian(Value, 2, Key);
}

void LargeIntToKey(int64_t Value, uint8_t *Key) {
    StoreBigEndian(static_cast<uint64_t>(Value) ^ 0x8000000000000000u, 8, Key);
}

void CurrencyToKey(rtl::Currency Value, uint8_t *Key) {
    LargeIntToKey(Value.Raw(), Key);
}

void FloatToKey(double Value, uint8_t *Key) {
    uint64_t bits = std::bit_cast<uint64_t>(Value);
    bits = Value < 0 ? ~bits : bits | 0x8000000000000000u;
    StoreBigEndian(bits, 8, Key);
}

int32_t NegateInteger(int32_t Value) {
    return static_cast<int32_t>(0u - static_cast<uint32_t>(Value));
}

void FieldValueToKey(const TFieldDefinition &FieldDefinition, const uint8_t *Value, uint8_t *KeyField, int32_t LocaleID,
                     bool CaseInsensitive) {
    uint8_t *key = KeyField + 1;
    const size_t room = static_cast<size_t>(GetFieldKeySize(FieldDefinition));
    switch (FieldDefinition.DataType) {
    case dtString: {
        // The zero byte comes along when the room holds it; a value that
        // fills its room without one is cut at the room's end.
        const auto *end = static_cast<const uint8_t *>(std::memchr(Value, 0, room));
        const size_t length = end != nullptr ? static_cast<size_t>(end - Value) : room;
        for (size_t i = 0; i < length; ++i)
            key[i] = CaseInsensitive ? LocaleUpperChar(LocaleID, Value[i]) : Value[i];
        std::fill(key + length, key + room, 0);
        break;
    }
    case dtDate:
    case dtInteger:
    case dtTime:
        IntegerToKey(Load<int32_t>(Value), key);
        break;
    case dtBoolean:
    case dtWord:
        WordToKey(Load<uint16_t>(Value), key);
        break;
    case dtSmallInt:
        SmallIntToKey(Load<int16_t>(Value), key);
        break;
    case dtFloat:
    case dtTimestamp:
        FloatToKey(Load<double>(Value), key);
        break;
    case dtBCD:
        CurrencyToKey(BCDToCurrency(Load<BcdValue>(Value)), key);
        break;
    case dtLargeInt:
        LargeIntToKey(Load<int64_t>(Value), key);
        break;
    default:
        if (room > 0)
            std::memcpy(key, Value, room);
        break;
    }
}

int32_t CountLeadingEqualBytes(const uint8_t *A, const uint8_t *B, int32_t Count) {
    const int32_t limit = std::min(Count, MaxCount);
    int32_t n = 0;
    // Eight bytes at a time: read in memory order, the first byte that
    // differs is the lowest one of their difference.
    if constexpr (std::endian::native == std::endian::little) {
        for (; n + 8 <= limit; n += 8) {
            if (const uint64_t differ = Load<uint64_t>(A + n) ^ Load<uint64_t>(B + n); differ != 0)
                return n + std::countr_zero(differ) / 8;
        }
    }
    while (n < limit && A[n] == B[n])
        ++n;
    return n;
}

int32_t CountTrailingZeroBytes(const uint8_t *Last, int32_t Count) {
    const int32_t limit = std::min(Count, MaxCount);
    int32_t n = 0;
    // Eight bytes at a time backwards: the last byte that is not zero is
    // the highest one of the word read in memory order.
    if constexpr (std::endian::native == std::endian::little) {
        for (; n + 8 <= limit; n += 8) {
            if (const uint64_t word = Load<uint64_t>(Last - n - 7); word != 0)
                return n + std::countl_zero(word) / 8;
        }
    }
    while (n < limit && *(Last - n) == 0)
        ++n;
    return n;
}

} // namespace engine
