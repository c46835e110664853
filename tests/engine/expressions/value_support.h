// Values in their stored forms for the tests of conversions and operators:
// a type and the bytes a record or a node holds, built from readable parts,
// and nodes that hold them.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/expressions/expression_token.h"
#include "engine/storage/values/numeric.h"
#include "engine/storage/values/sql_literals.h"
#include "platform/rtl/date_time.h"

namespace engine::test {

struct Value {
    std::uint8_t Type = dtUnknown;
    std::vector<std::uint8_t> Bytes; // the stored form; empty for NULL
    std::uint8_t Decimals = 0;
    bool IsNull = false;

    bool operator==(const Value &) const = default;
};

inline std::ostream &operator<<(std::ostream &out, const Value &v) {
    out << "type " << int{v.Type} << (v.IsNull ? " NULL" : "") << " [";
    for (std::uint8_t b : v.Bytes)
        out << ' ' << int{b};
    return out << " ]";
}

template <typename T> Value Stored(std::uint8_t type, T value) {
    Value v{type, std::vector<std::uint8_t>(sizeof value)};
    std::memcpy(v.Bytes.data(), &value, sizeof value);
    return v;
}

inline Value Text(const std::string &s, std::uint8_t type = dtString) {
    Value v{type, std::vector<std::uint8_t>(s.begin(), s.end())};
    v.Bytes.push_back(0);
    return v;
}
inline Value SmallInt(std::int16_t n) {
    return Stored(dtSmallInt, n);
}
inline Value Word(std::uint16_t n) {
    return Stored(dtWord, n);
}
inline Value Integer(std::int32_t n) {
    return Stored(dtInteger, n);
}
inline Value LargeInt(std::int64_t n) {
    return Stored(dtLargeInt, n);
}
inline Value Float(double x) {
    return Stored(dtFloat, x);
}
inline Value Boolean(std::uint16_t word) {
    return Stored(dtBoolean, word);
}
// A BCD value of Raw ten-thousandths written with Places places.
inline Value Bcd(std::int64_t Raw, std::uint8_t Places) {
    BcdValue bcd;
    CurrencyToBCD(Places, bcd, Currency::FromRaw(Raw));
    Value v = Stored(dtBCD, bcd);
    v.Decimals = static_cast<std::uint8_t>(bcd.Places()); // zero is written without places
    return v;
}
inline std::int32_t DayOf(int y, int m, int d) {
    return DateTimeToDayNumber(
        rtl::EncodeDate(static_cast<rtl::Word>(y), static_cast<rtl::Word>(m), static_cast<rtl::Word>(d)));
}
inline std::int32_t MSecsOf(int h, int n, int s, int ms = 0) {
    return ((h * 60 + n) * 60 + s) * 1000 + ms;
}
inline Value Date(int y, int m, int d) {
    return Stored(dtDate, DayOf(y, m, d));
}
inline Value Time(int h, int n, int s, int ms = 0) {
    return Stored(dtTime, MSecsOf(h, n, s, ms));
}
inline Value Timestamp(int y, int m, int d, int h = 0, int n = 0, int s = 0, int ms = 0) {
    return Stored(dtTimestamp, static_cast<double>(DayOf(y, m, d)) * MSecsPerDay + MSecsOf(h, n, s, ms));
}
inline Value Raw(std::uint8_t type, std::vector<std::uint8_t> bytes) {
    return {type, std::move(bytes)};
}
inline Value Null(std::uint8_t type = dtUnknown) {
    return {type, {}, 0, true};
}

// The size a value of the type takes in a node: its bytes, or the fixed size
// of its type when it is NULL.
inline std::int32_t SizeOf(const Value &v) {
    if (!v.Bytes.empty())
        return static_cast<std::int32_t>(v.Bytes.size());
    return FixedDataSize(static_cast<TDataType>(v.Type));
}

// A constant node holding the value, as the parser or a field callback
// leaves one.
inline std::unique_ptr<TExpToken> NodeOf(const Value &v) {
    auto node = std::make_unique<TExpToken>();
    node->FTokenType = etCONST;
    node->FDataType = v.Type;
    node->FDataDecimals = v.Decimals;
    node->FIsNull = v.IsNull;
    node->SetDataSize(SizeOf(v));
    if (!v.Bytes.empty())
        std::memcpy(node->Value(), v.Bytes.data(), v.Bytes.size());
    return node;
}

// What a node holds, read as a value of the type and size given.
inline Value ValueIn(const TExpToken &node, std::uint8_t type, std::int32_t size) {
    if (node.FIsNull)
        return Null(type);
    Value v{type, std::vector<std::uint8_t>(node.Value(), node.Value() + size)};
    if (type == dtString)
        v.Bytes.resize(std::strlen(reinterpret_cast<const char *>(node.Value())) + 1);
    if (type == dtBCD)
        v.Decimals = reinterpret_cast<const BcdValue *>(node.Value())->Places();
    return v;
}

} // namespace engine::test
