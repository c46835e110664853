/*
 * Holds one value of several kinds and converts it to text, numbers, dates, Booleans and amounts.
 * Integers, Booleans and amounts share the integer member, an amount being counted in
 * ten-thousandths; floats and dates share the double, and the kind says how to read it. Decimal
 * output takes one path: the value is split into digit strings and rounded on those digits, so no
 * binary rounding creeps in. The Try methods, like FormatDecimal, answer false when a value does
 * not fit, whereas the As conversions to date, Boolean and amount raise EConvertError.
 */
#include "nfe/document/field_value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include "platform/rtl/ascii_text.h"
#include "platform/rtl/exceptions.h"

namespace nfe {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal number split into its parts, digits only, viewed in the text
// it was read from.
struct Decimal {
    bool negative = false;
    std::string_view whole;
    std::string_view fraction;
};

// Reads [sign]digits[(.|,)digits] between blanks; at least one digit.
bool ParseDecimal(std::string_view text, Decimal &d) {
    text = rtl::TrimXmlSpace(text);
    d = Decimal{};
    size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        d.negative = text[i++] == '-';
    const size_t whole = i;
    while (i < text.size() && IsDigit(text[i]))
        ++i;
    d.whole = text.substr(whole, i - whole);
    // One separator is accepted, either point or comma. "1.234,56" is refused, because the comma
    // is left over after the fraction and the end test below fails.
    if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
        const size_t fraction = ++i;
        while (i < text.size() && IsDigit(text[i]))
            ++i;
        d.fraction = text.substr(fraction, i - fraction);
    }
    // One side of the separator may be missing: "5." and ",5" pass, while "." and an empty text do
    // not.
    return i == text.size() && !(d.whole.empty() && d.fraction.empty());
}

// Room for the exact expansion of any finite double with up to 1100
// fractional digits: 309 integer digits, sign and point.
constexpr size_t ExpansionSize = 1100 + 400;

// Exact decimal expansion of a finite double into `buffer`: with p
// fractional digits, where p covers every binary fraction digit, the text is
// exact. Numbers are written and read with the locale-free conversions
// throughout: a program that adopts the user's locale (a decimal comma) must
// not change them.
Decimal ExpandDouble(double value, int minPlaces, char (&buffer)[ExpansionSize]) {
    int exponent = 0;
    std::frexp(value, &exponent);
    // A double has 53 significant bits, so 53 minus its exponent covers its last binary digit, and
    // each binary place needs one decimal place. For 0.1 the exponent is -3, which gives 56
    // places.
    int precision = std::max(minPlaces, 53 - exponent);
    // The cap loses nothing: the smallest double ends at the 1074th decimal place.
    if (precision > 1100)
        precision = 1100;
    const auto written = std::to_chars(buffer, buffer + ExpansionSize, value, std::chars_format::fixed, precision);
    // The parts are views into `buffer`, so the caller has to keep it alive as long as it uses the
    // result.
    Decimal d;
    ParseDecimal(std::string_view(buffer, static_cast<size_t>(written.ptr - buffer)), d);
    return d;
}

// Rounds to `places` decimals, halves away from zero, and writes the text.
void RoundDecimal(const Decimal &d, int places, char decimalChar, std::string &text) {
    const std::string_view whole = d.whole.empty() ? std::string_view("0") : d.whole;
    // `all` holds the whole digits and the kept fraction digits as one run without a separator, so
    // a carry can pass from the fraction into the whole part. Missing fraction digits are filled
    // with zeros.
    const size_t count = whole.size() + static_cast<size_t>(places);
    // One digit in front for a carry out of the whole part.
    char small[128];
    std::unique_ptr<char[]> large;
    char *all = count + 1 <= sizeof small ? small : (large = std::make_unique<char[]>(count + 1)).get();
    all[0] = '0';
    std::copy(whole.begin(), whole.end(), all + 1);
    char *fraction = all + 1 + whole.size();
    const size_t given = std::min(d.fraction.size(), static_cast<size_t>(places));
    std::copy(d.fraction.begin(), d.fraction.begin() + static_cast<std::ptrdiff_t>(given), fraction);
    std::fill(fraction + given, fraction + places, '0');
    // The first dropped digit settles the rounding. The sign is held apart, so rounding the digits
    // up moves a negative number away from zero as well.
    if (d.fraction.size() > static_cast<size_t>(places) && d.fraction[static_cast<size_t>(places)] >= '5') {
        size_t k = count;
        // The leading '0' stops this loop. Rounding 9.96 to one place starts from "099", turns
        // both nines to zero and raises the front digit: "100", written as "10.0".
        while (all[k] == '9')
            all[k--] = '0';
        ++all[k];
    }
    // The whole part without leading zeros, "0" when nothing else is left.
    const size_t wholeEnd = 1 + whole.size();
    size_t first = 0;
    while (first + 1 < wholeEnd && all[first] == '0')
        ++first;
    const std::string_view wholeOut(all + first, wholeEnd - first);
    const std::string_view fractionOut(fraction, static_cast<size_t>(places));
    // A number that rounds to nothing loses its sign: -0.004 with two places gives "0.00", not
    // "-0.00".
    const bool zero = wholeOut == "0" && fractionOut.find_first_not_of('0') == std::string_view::npos;
    text.clear();
    if (d.negative && !zero)
        text += '-';
    text += wholeOut;
    if (places > 0) {
        text += decimalChar;
        text += fractionOut;
    }
}

std::string Two(int v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

// Digits only, without sign or blanks. There is no overflow test; the callers pass at most four
// characters.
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

// Keeps the decimal text beside the double, because the double may be unable to hold it exactly.
// AsCurrency prefers the text, while AsString and FormatDecimal use the double.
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
        // Fifteen significant digits hide binary noise: 0.1 + 0.2 reads "0.3". Very large or small
        // values come out with an exponent, for example "1e+20".
        const auto written = std::to_chars(b, b + sizeof b, FFloat, std::chars_format::general, 15);
        return std::string(b, written.ptr);
    }
    case Kind::DateTime: {
        rtl::Word y, m, d, h, n, s, ms;
        rtl::DecodeDateTime(FFloat, y, m, d, h, n, s, ms);
        std::string out = Two(d) + "/" + Two(m) + "/" + std::to_string(y);
        // Midnight is written as the date alone. Milliseconds are not written, so a time under one
        // second past midnight also looks like a bare date.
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
        // Division truncates toward zero, so the remainder has the sign of the amount and halves
        // go away from zero: 25000 (2.5) gives 3 and -25000 gives -3.
        const std::int64_t q = FInt / 10000, r = FInt % 10000;
        value = q + (r >= 5000 ? 1 : r <= -5000 ? -1 : 0);
        return true;
    }
    case Kind::Float:
    case Kind::DateTime: {
        // The bound lies just below the 64-bit limit of about 9.22e18, beyond which llround has no
        // defined result.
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
        // Eighteen digits always fit in 64 bits, so the loop needs no overflow test. Leading zeros
        // count toward the limit.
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
        // Rebuilt in the one form from_chars accepts, without a plus sign or comma: "+,5" becomes
        // "0.50". The added zero guarantees a digit after the point.
        std::string c = d.negative ? "-" : "";
        c += d.whole.empty() ? std::string_view("0") : d.whole;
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
        // Two layouts are told apart by their separators: year first with hyphens, or day first
        // with slashes. Both have ten characters, so whatever follows is the time.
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
            // The length is tested first, which makes the fixed positions valid. The time must be
            // complete, as in "T12:30:00"; fractions of a second or a zone offset make the text
            // invalid.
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

// Numbers count as true when not zero, but only for the integer kind. Text must be "true" or
// "false" in any letter case; "1" as text raises.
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
        // The kept text is parsed as a string value, so its own digits are rounded: "1.005" stays
        // 1.005, whatever double lies beside it. If it is not a number, the double is used below.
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
    // `d` only holds views, so the buffers it may point into are declared outside the switch and
    // live until RoundDecimal has copied the digits.
    Decimal d;
    char digits[24];  // an integer's or an amount's whole part
    char fraction[4]; // an amount's four places
    char expansion[ExpansionSize];
    switch (FKind) {
    case Kind::Integer:
    case Kind::Currency: {
        d.negative = FInt < 0;
        // Negated as unsigned, because the lowest 64-bit integer has no positive counterpart in
        // the signed type.
        const auto magnitude = d.negative ? 0 - static_cast<std::uint64_t>(FInt) : static_cast<std::uint64_t>(FInt);
        const bool amount = FKind == Kind::Currency;
        const auto end = std::to_chars(digits, digits + sizeof digits, amount ? magnitude / 10000 : magnitude).ptr;
        d.whole = std::string_view(digits, static_cast<size_t>(end - digits));
        if (amount) {
            // Filled from the right so that leading zeros survive: the amount 10005 has the whole
            // part "1" and the fraction "0005".
            auto rest = magnitude % 10000;
            for (int i = 3; i >= 0; --i, rest /= 10)
                fraction[i] = static_cast<char>('0' + rest % 10);
            d.fraction = std::string_view(fraction, sizeof fraction);
        }
        break;
    }
    case Kind::Float:
    case Kind::DateTime:
        if (!std::isfinite(FFloat))
            return false;
        // One place more than asked for, so the digit that decides the rounding is there. The
        // expansion is exact: the double nearest 1.005 lies slightly below it and gives "1.00"
        // with two places, while the text "1.005" gives "1.01".
        d = ExpandDouble(FFloat, places + 1, expansion);
        break;
    case Kind::String:
        if (!ParseDecimal(FText, d))
            return false;
        break;
    case Kind::Boolean:
        return false;
    }
    RoundDecimal(d, places, decimalChar, text);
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
        // Judged on the digits, not through a double, so "5,00" is whole and a tiny fraction in a
        // long text is still noticed.
        return ParseDecimal(FText, d) && d.fraction.find_first_not_of('0') == std::string_view::npos;
    }
    case Kind::Boolean:
        return false;
    }
    return false;
}

} // namespace nfe
