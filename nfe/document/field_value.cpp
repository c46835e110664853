#include "nfe/document/field_value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "platform/rtl/ascii_text.h"
#include "platform/rtl/exceptions.h"

namespace nfe {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal number split into its parts, digits only.
struct Decimal {
    bool negative = false;
    std::string whole;
    std::string fraction;
};

// Reads [sign]digits[(.|,)digits] between blanks; at least one digit.
bool ParseDecimal(std::string_view text, Decimal &d) {
    text = rtl::TrimXmlSpace(text);
    d = Decimal{};
    size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        d.negative = text[i++] == '-';
    while (i < text.size() && IsDigit(text[i]))
        d.whole += text[i++];
    if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
        ++i;
        while (i < text.size() && IsDigit(text[i]))
            d.fraction += text[i++];
    }
    return i == text.size() && !(d.whole.empty() && d.fraction.empty());
}

// Exact decimal expansion of a finite double: with p fractional digits,
// where p covers every binary fraction digit, the text is exact. Numbers are
// written and read with the locale-free conversions throughout: a program
// that adopts the user's locale (a decimal comma) must not change them.
Decimal ExpandDouble(double value, int minPlaces) {
    int exponent = 0;
    std::frexp(value, &exponent);
    int precision = std::max(minPlaces, 53 - exponent);
    if (precision > 1100)
        precision = 1100;
    std::vector<char> buffer(static_cast<size_t>(precision) + 400);
    const auto written =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, precision);
    Decimal d;
    ParseDecimal(std::string_view(buffer.data(), static_cast<size_t>(written.ptr - buffer.data())), d);
    return d;
}

// Rounds to `places` decimals, halves away from zero, and writes the text.
std::string RoundDecimal(Decimal d, int places, char decimalChar) {
    std::string digits = d.whole.empty() ? "0" : d.whole;
    std::string fraction = d.fraction;
    const bool up = static_cast<int>(fraction.size()) > places && fraction[places] >= '5';
    fraction.resize(places, '0');
    std::string all = digits + fraction;
    if (up) {
        int k = static_cast<int>(all.size()) - 1;
        while (k >= 0 && all[k] == '9')
            all[k--] = '0';
        if (k >= 0)
            ++all[k];
        else
            all.insert(all.begin(), '1');
    }
    std::string whole = all.substr(0, all.size() - places);
    size_t lead = whole.find_first_not_of('0');
    whole = lead == std::string::npos ? "0" : whole.substr(lead);
    std::string frac = all.substr(all.size() - places);
    const bool zero = whole == "0" && frac.find_first_not_of('0') == std::string::npos;
    std::string out = d.negative && !zero ? "-" : "";
    out += whole;
    if (places > 0)
        out += decimalChar + frac;
    return out;
}

std::string Two(int v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

bool ReadInt(std::string_view s, int &v) {
    if (s.empty())
        return false;
    v = 0;
    for (char c : s) {
        if (!IsDigit(c))
            return false;
        v = v * 10 + (c - '0');
    }
    return true;
}

} // namespace

FieldValue FieldValue::FromDateTime(rtl::TDateTime value) {
    FieldValue v;
    v.FKind = Kind::DateTime;
    v.FFloat = value;
    return v;
}

FieldValue FieldValue::FromDecimalText(double value, std::string text) {
    FieldValue v(value);
    v.FText = std::move(text);
    return v;
}

std::string FieldValue::AsString() const {
    switch (FKind) {
    case Kind::Integer:
        return std::to_string(FInt);
    case Kind::Boolean:
        return FInt ? "True" : "False";
    case Kind::String:
        return FText;
    case Kind::Currency:
        return rtl::CurrToStr(rtl::Currency::FromRaw(FInt), rtl::TFormatSettings::Invariant());
    case Kind::Float: {
        char b[64];
        const auto written = std::to_chars(b, b + sizeof b, FFloat, std::chars_format::general, 15);
        return std::string(b, written.ptr);
    }
    case Kind::DateTime: {
        rtl::Word y, m, d, h, n, s, ms;
        rtl::DecodeDateTime(FFloat, y, m, d, h, n, s, ms);
        std::string out = Two(d) + "/" + Two(m) + "/" + std::to_string(y);
        if (h || n || s) {
            out += ' ';
            out += Two(h);
            out += ':';
            out += Two(n);
            out += ':';
            out += Two(s);
        }
        return out;
    }
    }
    return {};
}

bool FieldValue::TryAsInteger(std::int64_t &value) const {
    switch (FKind) {
    case Kind::Integer:
    case Kind::Boolean:
        value = FInt;
        return true;
    case Kind::Currency: {
        const std::int64_t q = FInt / 10000, r = FInt % 10000;
        value = q + (r >= 5000 ? 1 : r <= -5000 ? -1 : 0);
        return true;
    }
    case Kind::Float:
    case Kind::DateTime: {
        if (!std::isfinite(FFloat) || std::fabs(FFloat) >= 9.2e18)
            return false;
        value = static_cast<std::int64_t>(std::llround(FFloat));
        return true;
    }
    case Kind::String: {
        std::string_view t = rtl::TrimXmlSpace(FText);
        bool negative = false;
        if (!t.empty() && (t[0] == '-' || t[0] == '+'))
            negative = t[0] == '-', t.remove_prefix(1);
        if (t.empty() || t.size() > 18)
            return false;
        std::int64_t v = 0;
        for (char c : t) {
            if (!IsDigit(c))
                return false;
            v = v * 10 + (c - '0');
        }
        value = negative ? -v : v;
        return true;
    }
    }
    return false;
}

bool FieldValue::TryAsFloat(double &value) const {
    switch (FKind) {
    case Kind::Integer:
    case Kind::Boolean:
        value = static_cast<double>(FInt);
        return true;
    case Kind::Currency:
        value = rtl::Currency::FromRaw(FInt).ToDouble();
        return true;
    case Kind::Float:
    case Kind::DateTime:
        value = FFloat;
        return true;
    case Kind::String: {
        Decimal d;
        if (!ParseDecimal(FText, d))
            return false;
        std::string c = d.negative ? "-" : "";
        c += d.whole.empty() ? "0" : d.whole;
        c += '.';
        c += d.fraction;
        c += '0';
        return std::from_chars(c.data(), c.data() + c.size(), value).ec == std::errc();
    }
    }
    return false;
}

rtl::TDateTime FieldValue::AsDateTime() const {
    switch (FKind) {
    case Kind::DateTime:
    case Kind::Float:
        return FFloat;
    case Kind::Integer:
        return static_cast<double>(FInt);
    case Kind::String: {
        const std::string_view t = rtl::TrimXmlSpace(FText);
        int y, m, d, h = 0, n = 0, s = 0;
        bool ok;
        std::string_view time;
        if (t.size() >= 10 && t[4] == '-' && t[7] == '-') {
            ok = ReadInt(t.substr(0, 4), y) && ReadInt(t.substr(5, 2), m) && ReadInt(t.substr(8, 2), d);
            time = t.substr(10);
        } else if (t.size() >= 10 && t[2] == '/' && t[5] == '/') {
            ok = ReadInt(t.substr(0, 2), d) && ReadInt(t.substr(3, 2), m) && ReadInt(t.substr(6, 4), y);
            time = t.substr(10);
        } else {
            ok = false;
        }
        if (ok && !time.empty()) {
            ok = time.size() == 9 && (time[0] == 'T' || time[0] == ' ') && time[3] == ':' && time[6] == ':' &&
                 ReadInt(time.substr(1, 2), h) && ReadInt(time.substr(4, 2), n) && ReadInt(time.substr(7, 2), s);
        }
        rtl::TDateTime date, clock;
        if (ok && rtl::TryEncodeDate(y, m, d, date) && rtl::TryEncodeTime(h, n, s, 0, clock)) {
            return rtl::ComposeDateTime(date, clock);
        }
        throw rtl::EConvertError("'" + std::string(t) + "' is not a valid date and time");
    }
    case Kind::Currency:
    case Kind::Boolean:
        break;
    }
    throw rtl::EConvertError("Value '" + AsString() + "' is not a date and time");
}

bool FieldValue::AsBoolean() const {
    if (FKind == Kind::Boolean || FKind == Kind::Integer)
        return FInt != 0;
    if (FKind == Kind::String) {
        std::string t(rtl::TrimXmlSpace(FText));
        for (char &c : t)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (t == "true")
            return true;
        if (t == "false")
            return false;
    }
    throw rtl::EConvertError("'" + AsString() + "' is not a valid Boolean value");
}

rtl::Currency FieldValue::AsCurrency() const {
    switch (FKind) {
    case Kind::Currency:
        return rtl::Currency::FromRaw(FInt);
    case Kind::Integer:
        return rtl::Currency::FromInt(FInt);
    case Kind::Float: {
        std::string exact;
        if (!FText.empty() && FieldValue(FText).FormatDecimal(4, '.', exact)) {
            return rtl::StrToCurr(exact, rtl::TFormatSettings::Invariant());
        }
        if (FormatDecimal(4, '.', exact))
            return rtl::StrToCurr(exact, rtl::TFormatSettings::Invariant());
        break;
    }
    case Kind::String: {
        std::string exact;
        if (FormatDecimal(4, '.', exact))
            return rtl::StrToCurr(exact, rtl::TFormatSettings::Invariant());
        break;
    }
    case Kind::DateTime:
    case Kind::Boolean:
        break;
    }
    throw rtl::EConvertError("'" + AsString() + "' is not a valid amount");
}

bool FieldValue::FormatDecimal(int places, char decimalChar, std::string &text) const {
    Decimal d;
    switch (FKind) {
    case Kind::Integer: {
        d.negative = FInt < 0;
        const auto magnitude = d.negative ? 0 - static_cast<std::uint64_t>(FInt) : static_cast<std::uint64_t>(FInt);
        d.whole = std::to_string(magnitude);
        break;
    }
    case Kind::Currency: {
        d.negative = FInt < 0;
        const auto magnitude = d.negative ? 0 - static_cast<std::uint64_t>(FInt) : static_cast<std::uint64_t>(FInt);
        d.whole = std::to_string(magnitude / 10000);
        d.fraction = std::to_string(magnitude % 10000);
        d.fraction.insert(0, 4 - d.fraction.size(), '0');
        break;
    }
    case Kind::Float:
    case Kind::DateTime:
        if (!std::isfinite(FFloat))
            return false;
        d = ExpandDouble(FFloat, places + 1);
        break;
    case Kind::String:
        if (!ParseDecimal(FText, d))
            return false;
        break;
    case Kind::Boolean:
        return false;
    }
    text = RoundDecimal(d, places, decimalChar);
    return true;
}

bool FieldValue::IsWholeNumber() const {
    switch (FKind) {
    case Kind::Integer:
        return true;
    case Kind::Currency:
        return FInt % 10000 == 0;
    case Kind::Float:
    case Kind::DateTime:
        return std::isfinite(FFloat) && std::trunc(FFloat) == FFloat;
    case Kind::String: {
        Decimal d;
        return ParseDecimal(FText, d) && d.fraction.find_first_not_of('0') == std::string::npos;
    }
    case Kind::Boolean:
        return false;
    }
    return false;
}

} // namespace nfe
