// The 34-byte decimal value that records, expression buffers and dataset
// field buffers hold, and its exact bridge to Currency.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/rtl/currency.h"

namespace rtl {

// Precision 0 means zero. Precision 32 is written with the digits
// right-aligned in the first 16 bytes.
struct BcdValue {
    std::uint8_t Precision;     // number of digit nibbles in use
    std::uint8_t SignAndPlaces; // bits 0..5 places, bit 7 negative
    std::uint8_t Digits[32];    // digit nibbles, high nibble first

    static constexpr std::uint8_t SignBit = 0x80;
    static constexpr std::uint8_t PlacesMask = 0x3F;

    constexpr int Places() const { return SignAndPlaces & PlacesMask; }
    constexpr bool IsNegative() const { return (SignAndPlaces & SignBit) != 0; }
};
static_assert(sizeof(BcdValue) == 34);
static_assert(offsetof(BcdValue, Digits) == 2);

// Writes C with precision 32 and Decimals places (0..4; more raises
// std::invalid_argument): digits right-aligned in the first 32 nibbles,
// fraction digits beyond Decimals dropped.
void CurrencyToBCD(std::uint8_t Decimals, BcdValue &BCD, Currency C);
// 0 for precision 0. A record that is not a decimal value (precision above
// 64, places above precision, a nibble above 9) raises EConvertError;
// fraction digits beyond four are rounded half away from zero, and a value
// out of range raises EOverflow.
Currency BCDToCurrency(const BcdValue &BCD);

} // namespace rtl
