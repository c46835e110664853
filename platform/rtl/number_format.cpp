#include "platform/rtl/number_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "platform/rtl/ascii_text.h"
#include "platform/rtl/exceptions.h"

namespace rtl {
namespace {

constexpr int FormatDigits = 18;
constexpr int GeneralDigits = 15;
// Rounding half away from zero to FormatDigits or fewer digits looks at one
// digit past them and no further: that many exact digits are all it needs.
constexpr int KeptDigits = FormatDigits + 1;

// A decimal value 0.d1d2d3... x 10^point. `digits` has no leading or
// trailing zeros; no digits is zero.
struct Decimal {
    bool negative = false;
    int count = 0;
    int point = 0;
    char digits[KeptDigits + 1];

    bool IsZero() const { return count == 0; }

    // The digit at `index`, with the zeros on either side of the stored ones.
    char Digit(int index) const { return index >= 0 && index < count ? digits[index] : '0'; }

    // Takes digits from the most significant on; leading zeros only move
    // the point, and digits past KeptDigits are cut.
    void Append(const char *run, int length) {
        if (count == 0) {
            while (length > 0 && *run == '0') {
                --point;
                ++run;
                --length;
            }
        }
        const int take = std::min(length, KeptDigits - count);
        if (take > 0) {
            std::memcpy(digits + count, run, static_cast<size_t>(take));
            count += take;
        }
    }

    void Trim() {
        while (count > 0 && digits[count - 1] == '0')
            --count;
        if (count == 0)
            point = 0;
    }

    // Keeps the first `keep` digits, rounding half away from zero on the
    // digits dropped (which are exact, so only the first one decides).
    void RoundAt(int keep) {
        if (keep >= count)
            return;
        if (keep < 0) {
            count = 0;
            point = 0;
            return;
        }
        const bool up = digits[keep] >= '5';
        count = keep;
        if (up) {
            int i = keep - 1;
            while (i >= 0 && digits[i] == '9')
                digits[i--] = '0';
            if (i >= 0) {
                ++digits[i];
            } else {
                // All nines: a one in a new place, the zeros after it trimmed.
                digits[0] = '1';
                count = 1;
                ++point;
            }
        }
        Trim();
    }

    void RoundSignificant(int significant) { RoundAt(significant); }
    void RoundDecimals(int decimals) { RoundAt(point + decimals); }

    // Places before the point (0 when the value is below one) and after it
    // (without trailing zeros).
    int IntegerLength() const { return point > 0 ? point : 0; }
    int FractionLength() const { return count > point ? count - point : 0; }
};

// 10^0 to 10^19, all that 64 bits hold.
constexpr auto Pow10 = [] {
    std::array<std::uint64_t, 20> powers{};
    powers[0] = 1;
    for (size_t i = 1; i < powers.size(); ++i)
        powers[i] = powers[i - 1] * 10;
    return powers;
}();

// "00" to "99".
constexpr auto DigitPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// Appends exactly `width` digits of `n` (below 10^width), leading zeros
// included, two at a time.
void AppendDigits(Decimal &d, std::uint64_t n, int width) {
    char text[20];
    int i = width;
    while (i >= 2) {
        i -= 2;
        std::memcpy(text + i, DigitPairs.data() + 2 * (n % 100), 2);
        n /= 100;
    }
    if (i == 1)
        text[0] = static_cast<char>('0' + n);
    d.Append(text, width);
}

// Digits of a whole value below 2^128, most significant first.
void AppendInteger(Decimal &d, unsigned __int128 n) {
    // Split at 10^19, in 64 bits when the value fits there.
    std::uint64_t high, low;
    if (n >> 64 == 0) {
        high = static_cast<std::uint64_t>(n) / Pow10[19];
        low = static_cast<std::uint64_t>(n) % Pow10[19];
    } else {
        high = static_cast<std::uint64_t>(n / Pow10[19]); // below 2^128 / 10^19 < 2^64
        low = static_cast<std::uint64_t>(n % Pow10[19]);
    }
    char text[20];
    if (high != 0) {
        const auto [end, ec] = std::to_chars(text, text + sizeof text, high);
        d.point += static_cast<int>(end - text) + 19;
        d.Append(text, static_cast<int>(end - text));
        AppendDigits(d, low, 19);
        return;
    }
    const auto [end, ec] = std::to_chars(text, text + sizeof text, low);
    d.point += static_cast<int>(end - text);
    d.Append(text, static_cast<int>(end - text));
}

// The exact expansion through the library's fixed-point printing, for the
// magnitudes that 128-bit integers cannot hold.
void ExactDecimalWide(Decimal &d, Extended magnitude) {
    int exponent;
    std::frexp(magnitude, &exponent);
    const int precision = std::max(0, 64 - exponent);
    std::vector<char> buffer(precision + 5000);
    auto [end, ec] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude, std::chars_format::fixed, precision);
    if (ec != std::errc())
        return;
    bool before_point = true;
    for (char *p = buffer.data(); p != end; ++p) {
        if (*p == '.') {
            before_point = false;
            continue;
        }
        if (before_point) {
            // Leading zeros of the integer part are no places at all.
            if (d.count == 0 && *p == '0')
                continue;
            ++d.point;
        }
        d.Append(p, 1);
    }
}

// The first KeptDigits significant digits of a finite binary value, exact:
// a long double is a 64-bit integer times a power of two, so below 2^128 and
// down to 2^-124 a 128-bit integer holds it, and each fraction digit is one
// multiplication by ten.
Decimal ExactDecimal(Extended value) {
    // The x87 extended format: a 64-bit significand with its leading bit,
    // then the sign and a 15-bit exponent biased by 16383.
    static_assert(std::numeric_limits<Extended>::digits == 64 && std::numeric_limits<Extended>::max_exponent == 16384);
    Decimal d;
    d.negative = std::signbit(value);
    if (value == 0)
        return d;
    std::uint64_t mantissa;
    std::uint16_t sign_exponent;
    std::memcpy(&mantissa, &value, sizeof mantissa);
    std::memcpy(&sign_exponent, reinterpret_cast<const char *>(&value) + sizeof mantissa, sizeof sign_exponent);
    // value = mantissa * 2^shift; a denormal's exponent field 0 stands for 1.
    const int shift = std::max(sign_exponent & 0x7FFF, 1) - 16383 - 63;
    if (shift >= 0 && shift < 64) {
        AppendInteger(d, static_cast<unsigned __int128>(mantissa) << shift);
    } else if (shift < 0 && shift >= -124) {
        const int places = -shift;
        const unsigned __int128 fraction_mask = (static_cast<unsigned __int128>(1) << places) - 1;
        unsigned __int128 rest = mantissa;
        if (places < 64) {
            AppendInteger(d, mantissa >> places);
            rest &= fraction_mask;
        }
        // As many fraction digits per multiplication as 128 bits hold
        // (rest * 10^k stays below 2^(places + 10k/3) <= 2^128), and no more
        // than are still wanted once the first significant one is in.
        const int widest = std::min(19, (128 - places) * 3 / 10);
        while (rest != 0 && d.count < KeptDigits) {
            const int width = d.count == 0 ? widest : std::min(widest, KeptDigits - d.count);
            rest *= Pow10[width];
            AppendDigits(d, static_cast<std::uint64_t>(rest >> places), width);
            rest &= fraction_mask;
        }
    } else {
        ExactDecimalWide(d, std::fabs(value));
    }
    d.Trim();
    return d;
}

// One section of a number pattern, read once.
struct Section {
    enum Kind { Zero, Hash, Point, Literal };
    struct Item {
        Kind kind;
        std::string text;
    };
    std::vector<Item> items;
    bool grouping = false;
    int integer_places = 0; // digit placeholders before the point
    int min_integer = 0;    // from the first "0" before the point
    int decimals = 0;       // digit placeholders after the point
    int min_decimals = 0;   // up to the last "0" after the point
    bool has_digits = false;

    explicit Section(std::string_view pattern) {
        bool after_point = false;
        int first_zero = -1;
        for (size_t i = 0; i < pattern.size(); ++i) {
            const char c = pattern[i];
            if (c == '"' || c == '\'') {
                const size_t close = pattern.find(c, i + 1);
                const size_t stop = close == std::string_view::npos ? pattern.size() : close;
                items.push_back({Literal, std::string(pattern.substr(i + 1, stop - i - 1))});
                i = stop;
            } else if (c == '0' || c == '#') {
                has_digits = true;
                items.push_back({c == '0' ? Zero : Hash, {}});
                if (after_point) {
                    ++decimals;
                    if (c == '0')
                        min_decimals = decimals;
                } else {
                    if (c == '0' && first_zero < 0)
                        first_zero = integer_places;
                    ++integer_places;
                }
            } else if (c == '.' && !after_point) {
                after_point = true;
                items.push_back({Point, {}});
            } else if (c == ',') {
                if (!after_point)
                    grouping = true;
            } else if (c != '.') {
                items.push_back({Literal, std::string(1, c)});
            }
        }
        if (first_zero >= 0)
            min_integer = integer_places - first_zero;
    }

    std::string Write(const Decimal &value, bool with_sign, const TFormatSettings &settings) const {
        std::string out;
        if (!has_digits) {
            for (const auto &item : items)
                out += item.text;
            return out;
        }
        // The integer digits, zero-padded to min_integer, and the fraction
        // digits, zero-padded to min_decimals, read in place.
        const int integer_length = value.IntegerLength();
        const int lead = std::max(0, min_integer - integer_length);
        const int length = integer_length + lead;
        auto whole = [&](int index) { return index < lead ? '0' : value.Digit(index - lead); };
        const int fraction_length = std::max(value.FractionLength(), min_decimals);
        auto fraction = [&](int index) { return value.Digit(value.point + index); };

        bool sign_pending = with_sign;
        auto sign = [&] {
            if (sign_pending)
                out += '-';
            sign_pending = false;
        };
        auto digit = [&](int index) {
            out += whole(index);
            const int left = length - 1 - index;
            if (grouping && left > 0 && left % 3 == 0)
                out += settings.ThousandSeparator;
        };
        int placeholder = 0, decimal = 0;
        bool integer_written = false;
        for (const auto &item : items) {
            switch (item.kind) {
            case Literal:
                out += item.text;
                break;
            case Zero:
            case Hash:
                if (placeholder < integer_places) {
                    if (placeholder == 0) {
                        // Digits that have no placeholder of their own go to the first one.
                        if (length > 0)
                            sign();
                        for (int i = 0; i < length - integer_places; ++i)
                            digit(i);
                    }
                    const int index = length - integer_places + placeholder;
                    if (index >= 0)
                        digit(index);
                    ++placeholder;
                    integer_written = true;
                } else {
                    if (decimal < fraction_length)
                        out += fraction(decimal);
                    ++decimal;
                }
                break;
            case Point:
                if (!integer_written && integer_places == 0) {
                    // No place for the integer part: write it here rather than lose it.
                    if (length > 0)
                        sign();
                    for (int i = 0; i < length; ++i)
                        digit(i);
                }
                placeholder = integer_places;
                if (fraction_length > 0) {
                    sign();
                    out += settings.DecimalSeparator;
                }
                break;
            }
        }
        return out;
    }
};

std::vector<std::string_view> SplitSections(std::string_view pattern) {
    std::vector<std::string_view> sections;
    size_t start = 0;
    char quote = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';') {
            sections.push_back(pattern.substr(start, i - start));
            start = i + 1;
        }
    }
    sections.push_back(pattern.substr(start));
    return sections;
}

// A pattern read into its sections; an empty negative or zero section is
// left out, since the first one stands in for it.
struct NumberPattern {
    bool general = false; // no first section: the general text
    std::optional<Section> first, negative, zero;

    explicit NumberPattern(std::string_view pattern) {
        const auto sections = SplitSections(pattern);
        general = sections[0].empty();
        if (general)
            return;
        first.emplace(sections[0]);
        if (sections.size() > 1 && !sections[1].empty())
            negative.emplace(sections[1]);
        if (sections.size() > 2 && !sections[2].empty())
            zero.emplace(sections[2]);
    }
};

// The last patterns this thread formatted with, read once each: a program
// formats with a handful of patterns over and over.
const NumberPattern &CachedPattern(std::string_view pattern) {
    struct Entry {
        std::string text;
        std::unique_ptr<NumberPattern> parsed;
    };
    constexpr size_t Size = 8;
    thread_local std::array<Entry, Size> entries;
    thread_local size_t next = 0;
    for (const Entry &entry : entries)
        if (entry.parsed && entry.text == pattern)
            return *entry.parsed;
    Entry &entry = entries[next];
    next = (next + 1) % Size;
    entry.parsed = std::make_unique<NumberPattern>(pattern);
    entry.text = pattern;
    return *entry.parsed;
}

bool IsSpaceOrTab(char c) {
    return c == ' ' || c == '\t';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Checks the grammar and hands a "."-decimal copy to from_chars, which
// ignores the C locale.
bool ParseFloat(std::string_view text, char decimal, Extended &value) {
    text = TrimWhere(text, IsSpaceOrTab);
    std::string plain;
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-')
            plain += '-';
        ++i;
    }
    int digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (IsDigit(c)) {
            plain += c;
            ++digits;
        } else if (c == decimal && !point) {
            plain += '.';
            point = true;
        } else {
            break;
        }
    }
    if (digits == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        plain += 'e';
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            plain += text[i++];
        const size_t start = i;
        while (i < text.size() && IsDigit(text[i]))
            plain += text[i++];
        if (i == start)
            return false;
    }
    if (i != text.size())
        return false;
    Extended result = 0;
    const auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), result);
    if (end != plain.data() + plain.size())
        return false;
    if (ec == std::errc::result_out_of_range) {
        // Underflow reads as zero; overflow is an error. Out of range means a
        // huge exponent, so its sign tells the two apart.
        const size_t e = plain.find('e');
        if (e == std::string::npos || plain[e + 1] != '-')
            return false;
        result = 0;
    } else if (ec != std::errc()) {
        return false;
    }
    value = result;
    return true;
}

bool ParseInt(std::string_view text, int bits, int64_t &value) {
    text = TrimWhere(text, IsSpaceOrTab);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (!text.empty() && text[0] == '$') {
        base = 16;
        text.remove_prefix(1);
    } else if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return false;
    uint64_t magnitude = 0;
    const uint64_t unsigned_max = bits == 64 ? std::numeric_limits<uint64_t>::max() : (uint64_t{1} << bits) - 1;
    for (char c : text) {
        int d;
        if (IsDigit(c))
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        if (magnitude > (unsigned_max - d) / base)
            return false;
        magnitude = magnitude * base + d;
    }
    const uint64_t limit = uint64_t{1} << (bits - 1);
    if (base == 16) {
        // Hexadecimal spells the bit pattern: $FFFFFFFF is -1 in 32 bits.
        int64_t signed_value =
            bits == 64 ? static_cast<int64_t>(magnitude) : static_cast<int32_t>(static_cast<uint32_t>(magnitude));
        if (negative) {
            if (bits == 64 && signed_value == std::numeric_limits<int64_t>::min())
                return false;
            if (bits == 32 && signed_value == std::numeric_limits<int32_t>::min())
                return false;
            signed_value = -signed_value;
        }
        value = signed_value;
        return true;
    }
    if (negative ? magnitude > limit : magnitude > limit - 1)
        return false;
    value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

std::string Quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

// The digits of an amount: its count of ten-thousandths with the point four
// places from the right. Nineteen digits at most, all kept.
Decimal CurrencyDecimal(Currency value) {
    Decimal d;
    const std::int64_t raw = value.Raw();
    d.negative = raw < 0;
    const std::uint64_t magnitude = raw < 0 ? 0 - static_cast<std::uint64_t>(raw) : static_cast<std::uint64_t>(raw);
    d.point = -4;
    AppendInteger(d, magnitude);
    d.Trim();
    return d;
}

// The value, already exact or cut to FormatDigits, written by the pattern's
// sections: rounded once, to the decimals of the section that writes it.
std::string WriteSections(const NumberPattern &sections, const Decimal &exact, const TFormatSettings &settings) {
    const Section &first = *sections.first;
    Decimal rounded = exact;
    rounded.RoundDecimals(first.decimals);
    if (rounded.IsZero())
        return (sections.zero ? *sections.zero : first).Write(Decimal{}, false, settings);
    if (exact.negative && sections.negative) {
        Decimal shown = exact;
        shown.RoundDecimals(sections.negative->decimals);
        return sections.negative->Write(shown, false, settings);
    }
    return first.Write(rounded, exact.negative, settings);
}

} // namespace

std::string FormatFloat(std::string_view pattern, Extended value, const TFormatSettings &settings) {
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    const NumberPattern &sections = CachedPattern(pattern);
    // No pattern: the general text rather than nothing.
    if (sections.general)
        return FloatToStr(value, settings);
    Decimal exact = ExactDecimal(value);
    exact.RoundSignificant(FormatDigits);
    return WriteSections(sections, exact, settings);
}

std::string FormatCurr(std::string_view pattern, Currency value, const TFormatSettings &settings) {
    const NumberPattern &sections = CachedPattern(pattern);
    if (sections.general)
        return CurrToStr(value, settings);
    return WriteSections(sections, CurrencyDecimal(value), settings);
}

std::string FloatToStr(Extended value, const TFormatSettings &settings) {
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    Decimal d = ExactDecimal(value);
    d.RoundSignificant(GeneralDigits);
    if (d.IsZero())
        return "0";
    std::string out;
    if (d.negative)
        out += '-';
    if (d.point > GeneralDigits || d.point < -3) {
        out += d.digits[0];
        if (d.count > 1) {
            out += settings.DecimalSeparator;
            out.append(d.digits + 1, d.count - 1);
        }
        out += 'E';
        char exponent[8];
        const auto [end, ec] = std::to_chars(exponent, exponent + sizeof exponent, d.point - 1);
        out.append(exponent, end);
        return out;
    }
    if (d.point <= 0)
        out += '0';
    for (int i = 0; i < d.IntegerLength(); ++i)
        out += d.Digit(i);
    if (d.FractionLength() > 0) {
        out += settings.DecimalSeparator;
        for (int i = 0; i < d.FractionLength(); ++i)
            out += d.Digit(d.point + i);
    }
    return out;
}

bool TryStrToFloat(std::string_view text, Extended &value, const TFormatSettings &settings) {
    return ParseFloat(text, settings.DecimalSeparator, value);
}

bool TryStrToFloat(std::string_view text, double &value, const TFormatSettings &settings) {
    Extended wide;
    if (!ParseFloat(text, settings.DecimalSeparator, wide) || std::fabs(wide) > std::numeric_limits<double>::max())
        return false;
    value = static_cast<double>(wide);
    return true;
}

Extended StrToFloat(std::string_view text, const TFormatSettings &settings) {
    Extended value;
    if (!ParseFloat(text, settings.DecimalSeparator, value))
        throw EConvertError(Quoted(text) + " is not a valid floating point value");
    return value;
}

std::string IntToStr(int64_t value) {
    return std::to_string(value);
}

bool TryStrToInt(std::string_view text, int32_t &value) {
    int64_t wide;
    if (!ParseInt(text, 32, wide))
        return false;
    value = static_cast<int32_t>(wide);
    return true;
}

bool TryStrToInt64(std::string_view text, int64_t &value) {
    return ParseInt(text, 64, value);
}

int32_t StrToInt(std::string_view text) {
    int32_t value;
    if (!TryStrToInt(text, value))
        throw EConvertError(Quoted(text) + " is not a valid integer value");
    return value;
}

int64_t StrToInt64(std::string_view text) {
    int64_t value;
    if (!TryStrToInt64(text, value))
        throw EConvertError(Quoted(text) + " is not a valid integer value");
    return value;
}

} // namespace rtl
