/*
 * Converts a Variant to the type a caller asks for and orders or equates two of them. FType tells
 * which alternative FValue holds: the integer kinds share a 64-bit integer and dates share the
 * double, so the tag must be checked before the value is read. The conversions lean on each other,
 * with AsInt64 and AsDouble as the usual fallbacks, and Compare picks the most exact common form
 * before it settles for doubles. Equality is built on Compare but answers false where a conversion
 * fails.
 */
#include "platform/db/variant.h"

#include <cmath>
#include <limits>

#include "platform/rtl/ascii_text.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/number_format.h"

namespace db {

namespace {

const char *TypeName(TVarType t) {
    switch (t) {
    case TVarType::varEmpty:
        return "Unassigned";
    case TVarType::varNull:
        return "Null";
    case TVarType::varString:
        return "String";
    case TVarType::varBytes:
        return "Bytes";
    case TVarType::varArray:
        return "Array";
    case TVarType::varBoolean:
        return "Boolean";
    case TVarType::varDate:
        return "Date";
    default:
        return "Number";
    }
}

// Names the source kind by its TypeName group, so an Int64 and a Currency both appear as "Number".
[[noreturn]] void CastError(TVarType from, const char *to) {
    throw EVariantError(std::string("Could not convert variant of type (") + TypeName(from) + ") into type (" + to +
                        ")");
}

} // namespace

Variant Variant::Null() {
    Variant v;
    v.FType = TVarType::varNull;
    return v;
}

Variant Variant::FromDateTime(rtl::TDateTime v) {
    // Built as a double and then retagged; without the new tag the value would print and compare
    // as a plain number.
    Variant result(v);
    result.FType = TVarType::varDate;
    return result;
}

bool Variant::IsNumeric() const {
    switch (FType) {
    case TVarType::varSmallint:
    case TVarType::varInteger:
    case TVarType::varWord:
    case TVarType::varInt64:
    case TVarType::varDouble:
    case TVarType::varCurrency:
        return true;
    default:
        return false;
    }
}

std::int64_t Variant::AsInt64() const {
    switch (FType) {
    case TVarType::varSmallint:
    case TVarType::varInteger:
    case TVarType::varWord:
    case TVarType::varInt64:
        return std::get<std::int64_t>(FValue);
    case TVarType::varBoolean:
        // True is -1 here, and so also in AsInteger and AsDouble, which come through this
        // function.
        return std::get<bool>(FValue) ? -1 : 0;
    case TVarType::varCurrency: {
        const std::int64_t raw = std::get<rtl::Currency>(FValue).Raw();
        const std::int64_t whole = raw / rtl::Currency::Scale, rest = raw % rtl::Currency::Scale;
        // Rounds half away from zero on the raw integer, avoiding a detour through double. With a
        // Scale of 10000, raw -25000 splits into -2 and -5000; twice 5000 reaches the scale, so
        // the result is -3.
        return whole + (2 * std::llabs(rest) >= rtl::Currency::Scale ? (raw < 0 ? -1 : 1) : 0);
    }
    case TVarType::varDouble:
    case TVarType::varDate: {
        const double d = std::round(std::get<double>(FValue));
        // Written as a negated test so that NaN, which fails both comparisons, raises too. The
        // upper bound is 2^63 and is excluded, because the largest Int64 has no exact double.
        // Casting a double outside this range would be undefined.
        if (!(d >= -9.2233720368547758e18 && d < 9.2233720368547758e18))
            throw rtl::EOverflow("Variant value out of range");
        return static_cast<std::int64_t>(d);
    }
    case TVarType::varString: {
        std::int64_t v;
        if (rtl::TryStrToInt64(std::get<std::string>(FValue), v))
            return v;
        // A text such as "2.5" is no integer, so it is read as a double and rounded to 3; a text
        // that is no number raises in AsDouble.
        return Variant(AsDouble()).AsInt64();
    }
    default:
        CastError(FType, "Int64");
    }
}

std::int32_t Variant::AsInteger() const {
    const std::int64_t v = AsInt64();
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        throw rtl::EOverflow("Variant value out of range");
    return static_cast<std::int32_t>(v);
}

double Variant::AsDouble() const {
    switch (FType) {
    case TVarType::varDouble:
    case TVarType::varDate:
        return std::get<double>(FValue);
    case TVarType::varCurrency:
        return std::get<rtl::Currency>(FValue).ToDouble();
    case TVarType::varString: {
        double v;
        if (!rtl::TryStrToFloat(std::get<std::string>(FValue), v))
            CastError(FType, "Double");
        return v;
    }
    case TVarType::varEmpty:
    case TVarType::varNull:
    case TVarType::varBytes:
    case TVarType::varArray:
        // Listed apart from the default so that the error names Double; AsInt64 would refuse these
        // kinds as well, but name Int64.
        CastError(FType, "Double");
    default:
        return static_cast<double>(AsInt64());
    }
}

rtl::Currency Variant::AsCurrency() const {
    switch (FType) {
    case TVarType::varCurrency:
        return std::get<rtl::Currency>(FValue);
    case TVarType::varString:
        return rtl::StrToCurr(std::get<std::string>(FValue));
    case TVarType::varDouble:
    case TVarType::varDate:
        return rtl::Currency::FromExtended(std::get<double>(FValue));
    default:
        return rtl::Currency::FromInt(AsInt64());
    }
}

bool Variant::AsBoolean() const {
    switch (FType) {
    case TVarType::varBoolean:
        return std::get<bool>(FValue);
    case TVarType::varString: {
        const std::string t = rtl::UpperAscii(std::get<std::string>(FValue));
        if (t == "TRUE")
            return true;
        if (t == "FALSE")
            return false;
        // Numeric texts count as well: "0" is False and "2" is True, while a text that is neither
        // word nor number raises.
        return AsDouble() != 0;
    }
    case TVarType::varCurrency:
        // Tests the raw amount, since AsInt64 would round 0.4 to 0 and turn it into False.
        return std::get<rtl::Currency>(FValue).Raw() != 0;
    case TVarType::varDouble:
    case TVarType::varDate:
        return std::get<double>(FValue) != 0;
    default:
        return AsInt64() != 0;
    }
}

rtl::TDateTime Variant::AsDateTime() const {
    if (FType == TVarType::varString)
        return rtl::StrToDateTime(std::get<std::string>(FValue));
    return AsDouble();
}

std::string Variant::AsString() const {
    switch (FType) {
    case TVarType::varString:
        return std::get<std::string>(FValue);
    case TVarType::varBoolean:
        return std::get<bool>(FValue) ? "True" : "False";
    case TVarType::varDouble:
        return rtl::FloatToStr(std::get<double>(FValue));
    case TVarType::varCurrency:
        return rtl::CurrToStr(std::get<rtl::Currency>(FValue));
    case TVarType::varDate:
        return rtl::DateTimeToStr(std::get<double>(FValue));
    case TVarType::varBytes: {
        const TBytes &b = std::get<TBytes>(FValue);
        return std::string(b.begin(), b.end());
    }
    case TVarType::varEmpty:
    case TVarType::varNull:
    case TVarType::varArray:
        CastError(FType, "String");
    default:
        return std::to_string(AsInt64());
    }
}

TBytes Variant::AsBytes() const {
    if (FType == TVarType::varBytes)
        return std::get<TBytes>(FValue);
    // Other kinds give the bytes of their text: the integer 12 becomes the two characters "1" and
    // "2". Null raises in AsString.
    const std::string s = AsString();
    return TBytes(s.begin(), s.end());
}

const TVariantArray &Variant::AsArray() const {
    if (FType != TVarType::varArray)
        CastError(FType, "Array");
    // The reference points into this Variant and lives no longer than its current value.
    return std::get<TVariantArray>(FValue);
}

int Variant::Compare(const Variant &a, const Variant &b, bool caseInsensitive) {
    // Unassigned ranks 0, Null 1 and any real value 2, so values without content are settled here
    // and do not reach the conversions below, which would raise for them.
    auto rank = [](const Variant &v) { return v.IsEmpty() ? 0 : v.IsNull() ? 1 : 2; };
    if (rank(a) != 2 || rank(b) != 2)
        return rank(a) - rank(b);
    auto sign = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    if (a.IsArray() || b.IsArray()) {
        // An array against a non-array raises here. Otherwise the first differing element decides,
        // and after an equal start the shorter array comes first: {1, 2} sorts before {1, 2, 0}.
        const TVariantArray &x = a.AsArray(), &y = b.AsArray();
        for (std::size_t i = 0; i < x.size() && i < y.size(); ++i)
            if (int c = Compare(x[i], y[i], caseInsensitive))
                return c;
        return sign(x.size(), y.size());
    }
    const bool textA = a.FType == TVarType::varString || a.FType == TVarType::varBytes;
    const bool textB = b.FType == TVarType::varString || b.FType == TVarType::varBytes;
    if (textA && textB) {
        std::string x = a.AsString(), y = b.AsString();
        if (caseInsensitive) {
            x = rtl::UpperAscii(x);
            y = rtl::UpperAscii(y);
        }
        return sign(x, y);
    }
    // Needs its own case: as numbers True would be -1 and sort before False.
    if (a.FType == TVarType::varBoolean && b.FType == TVarType::varBoolean)
        return sign(a.AsBoolean(), b.AsBoolean());
    if (a.FType == TVarType::varCurrency || b.FType == TVarType::varCurrency) {
        // The integer kinds of up to 32 bits are compared as Currency, without rounding. An Int64
        // is left out because multiplied by the scale it may not fit, so that pair is compared as
        // doubles.
        const bool exact = (a.FType == TVarType::varCurrency || a.FType == TVarType::varInteger ||
                            a.FType == TVarType::varSmallint || a.FType == TVarType::varWord) &&
                           (b.FType == TVarType::varCurrency || b.FType == TVarType::varInteger ||
                            b.FType == TVarType::varSmallint || b.FType == TVarType::varWord);
        if (exact)
            return sign(a.AsCurrency(), b.AsCurrency());
    }
    const bool intA = a.FType == TVarType::varInt64 || a.FType == TVarType::varInteger ||
                      a.FType == TVarType::varSmallint || a.FType == TVarType::varWord;
    const bool intB = b.FType == TVarType::varInt64 || b.FType == TVarType::varInteger ||
                      b.FType == TVarType::varSmallint || b.FType == TVarType::varWord;
    // Doubles would merge large neighbours: 9007199254740993 and 9007199254740992 become the same
    // double, but differ here.
    if (intA && intB)
        return sign(a.AsInt64(), b.AsInt64());
    if ((a.FType == TVarType::varDate && textB) || (b.FType == TVarType::varDate && textA))
        return sign(a.AsDateTime(), b.AsDateTime());
    // Remaining mixed pairs meet as doubles, so the text "10" equals the number 10, and a text
    // that is no number raises.
    return sign(a.AsDouble(), b.AsDouble());
}

bool operator==(const Variant &a, const Variant &b) {
    // Two Nulls are equal and so are two Unassigned values, but Null and Unassigned differ.
    if (a.IsClear() || b.IsClear())
        return a.FType == b.FType;
    // Compare also raises for an array against a single value, which therefore counts as unequal.
    try {
        return Variant::Compare(a, b) == 0;
    } catch (const rtl::Exception &) {
        return false; // a text that is no number differs from every number
    }
}

} // namespace db
