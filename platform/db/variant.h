// Variant: one value of any kind a field or parameter holds. Unassigned (no
// value given) is apart from Null (the database's missing value). Texts are
// Windows-1252 bytes; number and date texts follow rtl::FormatSettings().
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace db {

enum class TVarType : std::uint8_t {
    varEmpty, // Unassigned
    varNull,
    varSmallint,
    varInteger,
    varWord,
    varInt64,
    varDouble,
    varCurrency,
    varDate,
    varBoolean,
    varString,
    varBytes,
    varArray,
};

class Variant;
using TBytes = std::vector<std::uint8_t>;
using TVariantArray = std::vector<Variant>;

class Variant {
public:
    Variant() = default;
    static Variant Null();
    Variant(std::int16_t v) : FType(TVarType::varSmallint), FValue(std::int64_t{v}) {}
    Variant(std::uint16_t v) : FType(TVarType::varWord), FValue(std::int64_t{v}) {}
    Variant(std::int32_t v) : FType(TVarType::varInteger), FValue(std::int64_t{v}) {}
    Variant(std::int64_t v) : FType(TVarType::varInt64), FValue(v) {}
    Variant(double v) : FType(TVarType::varDouble), FValue(v) {}
    Variant(rtl::Currency v) : FType(TVarType::varCurrency), FValue(v) {}
    Variant(bool v) : FType(TVarType::varBoolean), FValue(v) {}
    Variant(std::string v) : FType(TVarType::varString), FValue(std::move(v)) {}
    Variant(const char *v) : Variant(std::string(v)) {}
    Variant(TBytes v) : FType(TVarType::varBytes), FValue(std::move(v)) {}
    Variant(TVariantArray v) : FType(TVarType::varArray), FValue(std::move(v)) {}
    static Variant FromDateTime(rtl::TDateTime v);

    TVarType VarType() const { return FType; }
    bool IsEmpty() const { return FType == TVarType::varEmpty; }
    bool IsNull() const { return FType == TVarType::varNull; }
    // Null or Unassigned: no value.
    bool IsClear() const { return IsEmpty() || IsNull(); }
    bool IsArray() const { return FType == TVarType::varArray; }
    bool IsNumeric() const;

    // Conversions raise EVariantError for a value that has none (Null,
    // an array, a text that is not a number) and ERangeError-free
    // rtl::EOverflow for a value beyond the target.
    std::int64_t AsInt64() const;
    std::int32_t AsInteger() const;
    double AsDouble() const;
    rtl::Currency AsCurrency() const;
    bool AsBoolean() const;
    rtl::TDateTime AsDateTime() const;
    std::string AsString() const;
    TBytes AsBytes() const;
    const TVariantArray &AsArray() const;

    // Equal kinds compare by value; numbers compare across kinds, texts with
    // numbers and dates by converting the text. Null equals only Null.
    friend bool operator==(const Variant &a, const Variant &b);
    // Ordering: Unassigned and Null first, then by value as above; texts
    // byte-wise, or without ASCII case when asked.
    static int Compare(const Variant &a, const Variant &b, bool caseInsensitive = false);

private:
    TVarType FType = TVarType::varEmpty;
    std::variant<std::monostate, std::int64_t, double, rtl::Currency, bool, std::string, TBytes, TVariantArray> FValue;
};

class EVariantError : public rtl::Exception {
public:
    using rtl::Exception::Exception;
};

} // namespace db
