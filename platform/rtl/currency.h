// Currency: an exact fixed-point amount, a signed 64-bit count of
// ten-thousandths. Amounts never pass through binary floating point except
// where a caller converts explicitly; arithmetic that does not fit raises
// EOverflow instead of wrapping.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/format_settings.h"

namespace rtl {

// The platform's widest binary floating type.
using Extended = long double;

class Currency {
public:
    static constexpr int64_t Scale = 10000;

    constexpr Currency() = default;

    // The value whose count of ten-thousandths is `raw`.
    static constexpr Currency FromRaw(int64_t raw) {
        Currency c;
        c.FRaw = raw;
        return c;
    }
    // A whole amount; raises EOverflow beyond about ±922 trillion.
    static Currency FromInt(int64_t value);
    // The nearest amount, halves away from zero; raises EOverflow for values
    // out of range and for NaN or infinity.
    static Currency FromExtended(Extended value);

    constexpr int64_t Raw() const { return FRaw; }
    Extended ToExtended() const { return static_cast<Extended>(FRaw) / Scale; }
    double ToDouble() const { return static_cast<double>(ToExtended()); }

    Currency operator-() const;
    Currency &operator+=(Currency other);
    Currency &operator-=(Currency other);
    // Products and quotients are rounded to ten-thousandths, halves away
    // from zero. Division by zero raises EZeroDivide.
    Currency &operator*=(Currency other);
    Currency &operator/=(Currency other);
    Currency &operator*=(int64_t factor);
    Currency &operator/=(int64_t divisor);

    friend Currency operator+(Currency a, Currency b) { return a += b; }
    friend Currency operator-(Currency a, Currency b) { return a -= b; }
    friend Currency operator*(Currency a, Currency b) { return a *= b; }
    friend Currency operator/(Currency a, Currency b) { return a /= b; }
    friend Currency operator*(Currency a, int64_t b) { return a *= b; }
    friend Currency operator/(Currency a, int64_t b) { return a /= b; }

    friend constexpr bool operator==(Currency, Currency) = default;
    friend constexpr std::strong_ordering operator<=>(Currency a, Currency b) { return a.FRaw <=> b.FRaw; }

private:
    int64_t FRaw = 0;
};

// Shortest exact text: "-12.5", "0.0001", "7", with the settings' decimal
// separator and no grouping.
std::string CurrToStr(Currency value, const TFormatSettings &settings = FormatSettings());

// Reads an optional sign, digits and an optional decimal separator with
// digits, between optional blanks. Digits beyond the fourth decimal are
// rounded half away from zero. Raises EConvertError for anything else and
// EOverflow for amounts out of range.
Currency StrToCurr(std::string_view text, const TFormatSettings &settings = FormatSettings());
bool TryStrToCurr(std::string_view text, Currency &value, const TFormatSettings &settings = FormatSettings());

} // namespace rtl
