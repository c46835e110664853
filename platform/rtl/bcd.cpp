/*
 * Converts between Currency's raw count of ten-thousandths and a record of packed decimal digits,
 * two to a byte. One direction peels digits off the magnitude and fills nibbles from the back; the
 * other reads nibbles forwards and splits them into a whole and a fraction part. Both work in 128
 * bits, so a value can leave the 64-bit range without wrapping before it is checked.
 */
#include "platform/rtl/bcd.h"

#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "platform/rtl/exceptions.h"

namespace rtl {

namespace {

constexpr std::int64_t Pow10[] = {1, 10, 100, 1000, 10000};
constexpr int MaxBcdScale = 4;

[[noreturn]] void RaiseOverflow() {
    throw EOverflow("Currency value out of range");
}

Currency CheckedCurrency(__int128 raw) {
    if (raw > std::numeric_limits<std::int64_t>::max() || raw < std::numeric_limits<std::int64_t>::min())
        RaiseOverflow();
    return Currency::FromRaw(static_cast<std::int64_t>(raw));
}

} // namespace

void CurrencyToBCD(std::uint8_t Decimals, BcdValue &BCD, Currency C) {
    if (Decimals > MaxBcdScale)
        throw std::invalid_argument("a BCD value holds at most 4 decimal places, not " + std::to_string(Decimals));
    std::memset(&BCD, 0, sizeof BCD);
    BCD.Precision = 32;
    if (C.Raw() == 0)
        return; // zero keeps places 0 as well
    BCD.SignAndPlaces = Decimals;
    // Magnitude in units of the last kept place; the dropped digits are cut.
    unsigned __int128 magnitude = C.Raw() < 0 ? -static_cast<__int128>(C.Raw()) : C.Raw();
    // Pow10 is indexed by the number of places to drop. 12.3456 is raw 123456; with Decimals 2 it
    // is divided by 100, and 1234 ends up as Digits[14] = 0x12 and Digits[15] = 0x34.
    magnitude /= static_cast<unsigned>(Pow10[4 - Decimals]);
    // The sign needs a digit that survived the cut: -0.0050 with 2 places leaves 0 and gets no
    // sign bit.
    if (magnitude != 0 && C.Raw() < 0)
        BCD.SignAndPlaces |= BcdValue::SignBit;
    for (int nibble = 31; nibble >= 0 && magnitude != 0; --nibble, magnitude /= 10) {
        const auto digit = static_cast<std::uint8_t>(magnitude % 10);
        BCD.Digits[nibble / 2] |= (nibble % 2 == 0) ? static_cast<std::uint8_t>(digit << 4) : digit;
    }
}

Currency BCDToCurrency(const BcdValue &BCD) {
    if (BCD.Precision == 0)
        return Currency();
    const int places = BCD.Places();
    // These limits keep nibble / 2 inside the 32 bytes and wholeDigits from going negative.
    if (BCD.Precision > 64 || places > BCD.Precision)
        throw EConvertError("Invalid BCD value");
    // Only the whole digits, four fraction digits and the fifth (for the
    // rounding) matter; the rest must still be digits.
    const int wholeDigits = BCD.Precision - places;
    constexpr __int128 wholeLimit = static_cast<__int128>(1) << 100;
    __int128 whole = 0, fraction = 0;
    bool roundUp = false;
    for (int nibble = 0; nibble < BCD.Precision; ++nibble) {
        const std::uint8_t byte = BCD.Digits[nibble / 2];
        const int digit = (nibble % 2 == 0) ? byte >> 4 : byte & 0x0F;
        if (digit > 9)
            throw EConvertError("Invalid BCD value");
        const int fractionPlace = nibble - wholeDigits; // 0 = first fraction digit
        if (fractionPlace < 0) {
            // 64 whole digits would overflow even 128 bits; stopping past 2^100 leaves room for
            // one more digit and the multiplication by Scale.
            if (whole > wholeLimit)
                RaiseOverflow();
            whole = whole * 10 + digit;
        } else if (fractionPlace < 4) {
            fraction = fraction * 10 + digit;
        } else if (fractionPlace == 4) {
            roundUp = digit >= 5; // halves away from zero
        }
    }
    for (int place = places; place < 4; ++place)
        fraction *= 10;
    // The rounding unit may carry into the whole part: fraction 9999 plus 1 is one full Scale.
    __int128 value = whole * Currency::Scale + fraction + (roundUp ? 1 : 0);
    if (BCD.IsNegative())
        value = -value;
    return CheckedCurrency(value);
}

} // namespace rtl
