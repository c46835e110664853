#include "platform/rtl/number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/rtl/ascii_text.h"
#include "platform/rtl/exceptions.h"

namespace rtl {
namespace {

constexpr int FormatDigits = 18;
constexpr int GeneralDigits = 15;

// A decimal value 0.d1d2d3... x 10^point. `digits` has no leading or
// trailing zeros; empty digits is zero.
struct Decimal {
    bool negative = false;
    std::string digits;
    int point = 0;

    bool IsZero() const { return digits.empty(); }

    void Trim() {
        size_t lead = 0;
        while (lead < digits.size() && digits[lead] == '0')
            ++lead;
        digits.erase(0, lead);
        point -= static_cast<int>(lead);
        while (!digits.empty() && digits.back() == '0')
            digits.pop_back();
        if (digits.empty())
            point = 0;
    }

    // Keeps the first `keep` digits, rounding half away from zero on the
    // digits dropped (which are exact, so only the first one decides).
    void RoundAt(int keep) {
        if (keep >= static_cast<int>(digits.size()))
            return;
        if (keep < 0) {
            digits.clear();
            point = 0;
            return;
        }
        const bool up = digits[keep] >= '5';
        digits.resize(keep);
        if (up) {
            int i = keep - 1;
            while (i >= 0 && digits[i] == '9')
                digits[i--] = '0';
            if (i >= 0) {
                ++digits[i];
            } else {
                digits.insert(digits.begin(), '1');
                ++point;
            }
        }
        Trim();
    }

    void RoundSignificant(int count) { RoundAt(count); }
    void RoundDecimals(int decimals) { RoundAt(point + decimals); }

    // Digits before the point, empty when the value is below one.
    std::string IntegerDigits() const {
        if (point <= 0)
            return {};
        std::string out = digits.substr(0, std::min<size_t>(point, digits.size()));
        out.append(point - out.size(), '0');
        return out;
    }

    // Digits after the point, without trailing zeros.
    std::string FractionDigits() const {
        if (point >= static_cast<int>(digits.size()))
            return {};
        if (point >= 0)
            return digits.substr(point);
        return std::string(-point, '0') + digits;
    }
};

// The exact decimal expansion of a finite binary value: a long double has 64
// mantissa bits, so 64 - exponent fraction digits hold it without rounding.
Decimal ExactDecimal(Extended value) {
    Decimal d;
    d.negative = std::signbit(value);
    if (value == 0)
        return d;
    int exponent;
    std::frexp(value, &exponent);
    const int precision = std::max(0, 64 - exponent);
    std::vector<char> buffer(precision + 5000);
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(value),
                                   std::chars_format::fixed, precision);
    if (ec != std::errc())
        return d;
    for (char *p = buffer.data(); p != end; ++p) {
        if (*p == '.')
            d.point = static_cast<int>(d.digits.size());
        else
            d.digits += *p;
    }
    if (std::find(buffer.data(), end, '.') == end)
        d.point = static_cast<int>(d.digits.size());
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
        if (!has_digits) {
            std::string out;
            for (const auto &item : items)
                out += item.text;
            return out;
        }
        std::string whole = value.IntegerDigits();
        if (static_cast<int>(whole.size()) < min_integer)
            whole.insert(0, min_integer - whole.size(), '0');
        std::string fraction = value.FractionDigits();
        if (static_cast<int>(fraction.size()) < min_decimals)
            fraction.append(min_decimals - fraction.size(), '0');

        std::string out;
        bool sign_pending = with_sign;
        auto sign = [&] {
            if (sign_pending)
                out += '-';
            sign_pending = false;
        };
        const int length = static_cast<int>(whole.size());
        auto digit = [&](int index) {
            out += whole[index];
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
                    if (decimal < static_cast<int>(fraction.size()))
                        out += fraction[decimal];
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
                if (!fraction.empty()) {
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

} // namespace

std::string FormatFloat(std::string_view pattern, Extended value, const TFormatSettings &settings) {
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    const auto sections = SplitSections(pattern);
    // No pattern: the general text rather than nothing.
    if (sections[0].empty())
        return FloatToStr(value, settings);
    Decimal exact = ExactDecimal(value);
    exact.RoundSignificant(FormatDigits);

    const Section first(sections[0]);
    Decimal rounded = exact;
    rounded.RoundDecimals(first.decimals);
    if (rounded.IsZero()) {
        if (sections.size() > 2 && !sections[2].empty())
            return Section(sections[2]).Write(Decimal{}, false, settings);
        return first.Write(Decimal{}, false, settings);
    }
    if (exact.negative && sections.size() > 1 && !sections[1].empty()) {
        const Section negative(sections[1]);
        Decimal shown = exact;
        shown.RoundDecimals(negative.decimals);
        return negative.Write(shown, false, settings);
    }
    return first.Write(rounded, exact.negative, settings);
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
    std::string out = d.negative ? "-" : "";
    if (d.point > GeneralDigits || d.point < -3) {
        out += d.digits[0];
        if (d.digits.size() > 1) {
            out += settings.DecimalSeparator;
            out += d.digits.substr(1);
        }
        out += 'E';
        out += std::to_string(d.point - 1);
        return out;
    }
    const std::string whole = d.IntegerDigits();
    out += whole.empty() ? "0" : whole;
    const std::string fraction = d.FractionDigits();
    if (!fraction.empty()) {
        out += settings.DecimalSeparator;
        out += fraction;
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
