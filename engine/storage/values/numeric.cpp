#include "engine/storage/values/numeric.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "engine/storage/values/sql_literals.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/number_format.h"

namespace engine {

namespace {

constexpr std::int64_t Pow10[] = {1, 10, 100, 1000, 10000};

[[noreturn]] void RaiseOverflow() {
    throw rtl::EOverflow("Currency value out of range");
}

// Rounds the exact quotient n / d (d > 0) to an integer, halves away from zero.
__int128 DivRoundAway(__int128 n, __int128 d) {
    __int128 q = n / d, r = n % d;
    if (r < 0)
        r = -r;
    if (2 * r >= d)
        q += n < 0 ? -1 : 1;
    return q;
}

// The same with ties to even, as the host rounds a product to a unit.
__int128 DivRoundEven(__int128 n, __int128 d) {
    __int128 q = n / d, r = n % d;
    if (r < 0)
        r = -r;
    if (2 * r > d || (2 * r == d && (q & 1) != 0))
        q += n < 0 ? -1 : 1;
    return q;
}

Currency CheckedCurrency(__int128 raw) {
    if (raw > std::numeric_limits<std::int64_t>::max() || raw < std::numeric_limits<std::int64_t>::min())
        RaiseOverflow();
    return Currency::FromRaw(static_cast<std::int64_t>(raw));
}

} // namespace

long double FloatPower(int Count, long double X) {
    if (Count <= 0)
        return 1;
    if (X == 0)
        return 0;
    long double result = 1;
    for (int i = 0; i < Count; ++i)
        result *= X;
    return result;
}

namespace {

[[noreturn]] void RaiseInvalidFloat() {
    throw rtl::EMathError("Invalid floating point operation");
}

// X times 10^decimals as an exact integer (of the magnitude), cut towards zero
// or rounded half away from zero, written back as decimal text and read
// again, so the result is the double nearest to the exact decimal answer.
// Works on the exact binary value: dividing by an inexact 0.01 would turn
// 0.125 into 12.4999... and round it the wrong way. That integer must fit 64
// bits, as the host's conversion of the scaled value needs; beyond them, and
// for a value that is not a number, the floating-point error is raised.
double ScaleExactly(double x, int decimals, bool round) {
    if (!std::isfinite(x))
        RaiseInvalidFloat();
    if (x == 0)
        return x;
    constexpr unsigned __int128 TwoTo63 = static_cast<unsigned __int128>(1) << 63;
    const unsigned __int128 limit = x < 0 ? TwoTo63 : TwoTo63 - 1;
    int exponent;
    const double mantissa = std::frexp(std::fabs(x), &exponent); // |x| = mantissa * 2^exponent
    const auto m = static_cast<std::uint64_t>(std::ldexp(mantissa, 53));
    const int shift = 53 - exponent; // |x| = m / 2^shift
    if (shift <= 0) {
        // A whole number, which stays as it is once its scaled form fits.
        if (shift < -11)
            RaiseInvalidFloat(); // 2^64 or more
        unsigned __int128 units = static_cast<unsigned __int128>(m) << -shift;
        for (int i = 0; i < decimals && units <= limit; ++i)
            units *= 10;
        if (units > limit)
            RaiseInvalidFloat();
        return x;
    }
    unsigned __int128 scaled = m;
    for (int i = 0; i < decimals; ++i)
        scaled *= 10; // below 2^120 for 20 decimals
    unsigned __int128 units;
    if (shift >= 128) {
        units = 0; // below 2^-7 units: neither a unit nor half of one
    } else {
        units = scaled >> shift;
        const unsigned __int128 remainder = scaled - (units << shift);
        if (round && remainder >= (static_cast<unsigned __int128>(1) << (shift - 1)))
            ++units;
    }
    if (units > limit)
        RaiseInvalidFloat();
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(units % 10)));
        units /= 10;
    } while (units != 0);
    if (static_cast<int>(digits.size()) <= decimals)
        digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
    if (decimals > 0)
        digits.insert(digits.size() - static_cast<std::size_t>(decimals), 1, '.');
    // from_chars, not strtod: the C library's reading follows the process
    // locale, and under a decimal comma it would stop at the ".".
    double result = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), result);
    return x < 0 ? -result : result;
}

} // namespace

double RoundFloat(std::uint8_t Decimals, double X) {
    return ScaleExactly(X, std::min<int>(Decimals, 20), true);
}

double TruncateFloat(std::uint8_t Decimals, double X) {
    return ScaleExactly(X, std::min<int>(Decimals, 20), false);
}

Currency RoundCurrency(std::uint8_t Decimals, Currency C) {
    const int d = std::min<int>(Decimals, 4);
    const std::int64_t unit = Pow10[4 - d];
    return CheckedCurrency(DivRoundAway(C.Raw(), unit) * unit);
}

Currency TruncateCurrency(std::uint8_t Decimals, Currency C) {
    const int d = std::min<int>(Decimals, 4);
    const std::int64_t unit = Pow10[4 - d];
    return Currency::FromRaw(C.Raw() / unit * unit);
}

Currency CurrencyPower(int Count, Currency Base) {
    if (Count <= 0)
        return Currency::FromRaw(Currency::Scale);
    if (Base.Raw() == 0 || Count == 1)
        return Base;
    Currency result = Base;
    for (int i = 1; i < Count; ++i)
        result = CheckedCurrency(DivRoundEven(static_cast<__int128>(result.Raw()) * Base.Raw(), Currency::Scale));
    return result;
}

Currency CurrencyInt(Currency C) {
    return Currency::FromRaw(C.Raw() / Currency::Scale * Currency::Scale);
}

Currency DecodeScaledInteger(std::int64_t V, const rtl::TFormatSettings &Settings) {
    std::string text = std::to_string(V);
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.erase(0, 1);
    }
    const std::size_t places = static_cast<std::size_t>(text.back() - '0');
    text.pop_back();
    if (text.size() < places)
        text.insert(0, places - text.size(), '0');
    text.insert(text.size() - places, 1, Settings.DecimalSeparator);
    if (text.front() == Settings.DecimalSeparator)
        text.insert(0, 1, '0');
    if (negative)
        text.insert(0, 1, '-');
    return rtl::StrToCurr(text, Settings);
}

std::string IntToAnsiStr(std::int64_t N) {
    return std::to_string(N);
}

std::int64_t AnsiStrToInt64(std::string_view Text) {
    return rtl::StrToInt64(Text);
}

std::int32_t AnsiStrToInt(std::string_view Text) {
    return rtl::StrToInt(Text);
}

bool TryAnsiStrToWord(std::string_view Text, rtl::Word &Value) {
    try {
        const std::int64_t value = AnsiStrToInt64(Text);
        if (value < 0 || value > 65535)
            return false;
        Value = static_cast<rtl::Word>(value);
        return true;
    } catch (const rtl::EConvertError &) {
        return false;
    }
}

std::string FloatToAnsiStr(double X, const rtl::TFormatSettings &Settings) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, X);
    std::string text(buffer, result.ptr);
    std::replace(text.begin(), text.end(), '.', Settings.DecimalSeparator);
    return text;
}

double AnsiStrToFloat(std::string_view Text, const rtl::TFormatSettings &Settings) {
    std::string s(rtl::TrimControls(Text));
    const bool hasPoint = s.find('.') != std::string::npos;
    std::replace(s.begin(), s.end(), Settings.DecimalSeparator, '.');
    // A "." is only a decimal point when it is the settings' separator.
    if (Settings.DecimalSeparator != '.' && hasPoint)
        throw rtl::EConvertError("'" + std::string(Text) + "' is not a valid floating point value");
    std::string_view digits = s;
    // One sign only: from_chars takes a "-" but no "+", so "+-1" must not
    // reach it as "-1".
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
        if (!digits.empty() && digits.front() == '-')
            digits = {};
    }
    double value = 0;
    const auto result =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::general);
    if (digits.empty() || result.ec != std::errc() || result.ptr != digits.data() + digits.size() ||
        !std::isfinite(value))
        throw rtl::EConvertError("'" + std::string(Text) + "' is not a valid floating point value");
    return value;
}

namespace {

template <typename Reader> bool Converts(Reader reader) {
    try {
        reader();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool IsIntegerIn(std::string_view text, std::int64_t low, std::int64_t high) {
    try {
        const std::int64_t value = AnsiStrToInt64(text);
        return value >= low && value <= high;
    } catch (const rtl::EConvertError &) {
        return false;
    }
}

} // namespace

bool IsValidWord(std::string_view Text) {
    return IsIntegerIn(Text, 0, 65535);
}
bool IsValidSmallInt(std::string_view Text) {
    return IsIntegerIn(Text, -32768, 32767);
}
bool IsValidInteger(std::string_view Text) {
    return IsIntegerIn(Text, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
}
bool IsValidLargeInt(std::string_view Text) {
    return Converts([&] { AnsiStrToInt64(Text); });
}
bool IsValidBoolean(std::string_view Text) {
    return Converts([&] { SQLStrToBoolean(Text); });
}
bool IsValidFloat(std::string_view Text) {
    return Converts([&] { SQLStrToFloat(Text); });
}
bool IsValidCurrency(std::string_view Text) {
    return Converts([&] { SQLStrToCurrency(Text); });
}
bool IsValidSQLDate(std::string_view Text) {
    return Converts([&] { SQLStrToDate(Text); });
}
bool IsValidSQLTime(std::string_view Text) {
    return Converts([&] { SQLStrToTime(Text); });
}
bool IsValidSQLDateTime(std::string_view Text) {
    return Converts([&] { SQLStrToDateTime(Text); });
}
// The host's readers of the user's dates and times, not the pattern readers
// of the import: those take only the first parts of a text and would pass
// what the host refuses ("31/12/2021/5").
bool IsValidDate(std::string_view Text, const rtl::TFormatSettings &Settings) {
    rtl::TDateTime value;
    return rtl::TryStrToDate(Text, value, Settings);
}
bool IsValidTime(std::string_view Text, const rtl::TFormatSettings &Settings) {
    rtl::TDateTime value;
    return rtl::TryStrToTime(Text, value, Settings);
}
bool IsValidDateTime(std::string_view Text, const rtl::TFormatSettings &Settings) {
    rtl::TDateTime value;
    return rtl::TryStrToDateTime(Text, value, Settings);
}

} // namespace engine
