/*
 * Implements exact decimal arithmetic on a 64-bit count of ten-thousandths, with conversion from
 * floating point and to and from text. Operations compute in 128 bits, round where a division
 * leaves a remainder, and pass through one range check before the result is stored. That check
 * throws before the assignment, so a failed compound operator leaves its left operand as it was.
 * Text goes through one parser, which keeps syntax errors apart from amounts that are too large.
 */
#include "platform/rtl/currency.h"

#include <cmath>
#include <limits>

#include "platform/rtl/exceptions.h"

namespace rtl {
namespace {

constexpr int64_t Max = std::numeric_limits<int64_t>::max();
constexpr int64_t Min = std::numeric_limits<int64_t>::min();

[[noreturn]] void Overflow() {
    throw EOverflow("Currency overflow");
}

int64_t Checked(__int128 value) {
    if (value > Max || value < Min)
        Overflow();
    return static_cast<int64_t>(value);
}

// n / d rounded half away from zero; d is not zero.
__int128 DivideRounded(__int128 n, __int128 d) {
    // Division truncates toward zero, so q must move away from zero when the remainder is at least
    // half of d: 5 / 2 gives 2 and then 3. The direction comes from the signs of n and d, because
    // q may be 0, as in -1 / 2, and then carries no sign.
    __int128 q = n / d;
    __int128 r = n % d;
    if (r < 0)
        r = -r;
    __int128 ad = d < 0 ? -d : d;
    if (2 * r >= ad)
        q += ((n < 0) != (d < 0)) ? -1 : 1;
    return q;
}

// Parses into ten-thousandths; false when the text is not an amount.
bool Parse(std::string_view text, char decimal, __int128 &raw) {
    size_t i = 0, n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    while (n > i && (text[n - 1] == ' ' || text[n - 1] == '\t'))
        --n;
    bool negative = false;
    if (i < n && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    __int128 value = 0;
    int digits = 0, decimals = 0;
    bool after_point = false, round_up = false, extra = false;
    for (; i < n; ++i) {
        char c = text[i];
        if (c == decimal && !after_point) {
            after_point = true;
        } else if (c >= '0' && c <= '9') {
            ++digits;
            if (after_point && decimals == 4) {
                // Only the fifth decimal decides the rounding of the exact value.
                if (!extra)
                    round_up = c >= '5';
                extra = true;
                continue;
            }
            // Past 2^100 the amount cannot fit anyway; keep a value that says so.
            if (value < (static_cast<__int128>(1) << 100))
                value = value * 10 + (c - '0');
            if (after_point)
                ++decimals;
        } else {
            return false;
        }
    }
    // Requires a digit somewhere, so "5." and ".5" are accepted but a lone sign or separator is
    // not.
    if (digits == 0)
        return false;
    // Scales the value as if all four decimals had been written: "12.5" arrives as 125 with one
    // decimal and becomes 125000.
    for (; decimals < 4; ++decimals)
        value *= 10;
    // Rounding is applied before the sign, so halves move away from zero: "-0.00005" gives raw -1.
    if (round_up)
        ++value;
    raw = negative ? -value : value;
    return true;
}

} // namespace

Currency Currency::FromInt(int64_t value) {
    return FromRaw(Checked(static_cast<__int128>(value) * Scale));
}

Currency Currency::FromExtended(Extended value) {
    if (!std::isfinite(value))
        Overflow();
    // The range test must come before the cast, since converting an out-of-range floating value to
    // an integer is undefined. -2^63 itself still fits.
    Extended scaled = std::round(value * Scale); // halves away from zero
    // 2^63 is exactly representable; anything at or past it does not fit.
    if (scaled >= 9223372036854775808.0L || scaled < -9223372036854775808.0L)
        Overflow();
    return FromRaw(static_cast<int64_t>(scaled));
}

Currency Currency::operator-() const {
    // Widened first because the lowest raw value has no positive counterpart in 64 bits; it raises
    // the overflow instead.
    return FromRaw(Checked(-static_cast<__int128>(FRaw)));
}

Currency &Currency::operator+=(Currency other) {
    FRaw = Checked(static_cast<__int128>(FRaw) + other.FRaw);
    return *this;
}

Currency &Currency::operator-=(Currency other) {
    FRaw = Checked(static_cast<__int128>(FRaw) - other.FRaw);
    return *this;
}

Currency &Currency::operator*=(Currency other) {
    // Both factors carry Scale, so the product carries it twice and one is divided out: 1.5 *
    // 0.3333 is 15000 * 3333 / 10000 = 4999.5, rounded to raw 5000.
    FRaw = Checked(DivideRounded(static_cast<__int128>(FRaw) * other.FRaw, Scale));
    return *this;
}

Currency &Currency::operator/=(Currency other) {
    if (other.FRaw == 0)
        throw EZeroDivide("Division by zero");
    // The two scales would cancel, so the dividend is scaled once more: 1 / 3 is 10000 * 10000 /
    // 30000, giving raw 3333.
    FRaw = Checked(DivideRounded(static_cast<__int128>(FRaw) * Scale, other.FRaw));
    return *this;
}

Currency &Currency::operator*=(int64_t factor) {
    FRaw = Checked(static_cast<__int128>(FRaw) * factor);
    return *this;
}

Currency &Currency::operator/=(int64_t divisor) {
    if (divisor == 0)
        throw EZeroDivide("Division by zero");
    FRaw = Checked(DivideRounded(FRaw, divisor));
    return *this;
}

std::string CurrToStr(Currency value, const TFormatSettings &settings) {
    __int128 raw = value.Raw();
    bool negative = raw < 0;
    if (negative)
        raw = -raw;
    auto whole = static_cast<uint64_t>(raw / Currency::Scale);
    auto fraction = static_cast<int>(raw % Currency::Scale);
    std::string out = negative ? "-" : "";
    out += std::to_string(whole);
    if (fraction != 0) {
        // Adding Scale keeps the leading zeros: fraction 50 becomes "10050", then "0050", and
        // after trimming "005". The trimming loop ends because a nonzero fraction has a nonzero
        // digit.
        std::string digits = std::to_string(fraction + Currency::Scale).substr(1);
        while (digits.back() == '0')
            digits.pop_back();
        out += settings.DecimalSeparator;
        out += digits;
    }
    return out;
}

bool TryStrToCurr(std::string_view text, Currency &value, const TFormatSettings &settings) {
    __int128 raw;
    // On failure value is left untouched, whether the text is malformed or the amount does not
    // fit.
    if (!Parse(text, settings.DecimalSeparator, raw) || raw > Max || raw < Min)
        return false;
    value = Currency::FromRaw(static_cast<int64_t>(raw));
    return true;
}

Currency StrToCurr(std::string_view text, const TFormatSettings &settings) {
    __int128 raw;
    if (!Parse(text, settings.DecimalSeparator, raw))
        throw EConvertError("'" + std::string(text) + "' is not a valid currency value");
    return Currency::FromRaw(Checked(raw));
}

} // namespace rtl
