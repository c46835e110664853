// The tagged value that the tag-level writer takes and the tag-level reader
// returns: text, integer, floating point, exact four-place amount, date-time
// or Boolean. The reader's kinds stay distinct (a date is no number), so that
// callers assign each to the model property of the same kind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace nfe {

class FieldValue {
public:
    enum class Kind : std::uint8_t { Integer, Float, Currency, DateTime, String, Boolean };

    FieldValue() = default;
    template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    FieldValue(T value) : FKind(Kind::Integer), FInt(static_cast<std::int64_t>(value)) {}
    FieldValue(double value) : FKind(Kind::Float), FFloat(value) {}
    FieldValue(rtl::Currency value) : FKind(Kind::Currency), FInt(value.Raw()) {}
    FieldValue(bool value) : FKind(Kind::Boolean), FInt(value ? 1 : 0) {}
    FieldValue(std::string value) : FKind(Kind::String), FText(std::move(value)) {}
    FieldValue(std::string_view value) : FKind(Kind::String), FText(value) {}
    FieldValue(const char *value) : FKind(Kind::String), FText(value) {}

    static FieldValue FromDateTime(rtl::TDateTime value);
    // A number read from text; the text is kept so that an amount can be
    // taken from it exactly (`AsCurrency`).
    static FieldValue FromDecimalText(double value, std::string text);

    Kind kind() const { return FKind; }
    bool IsString() const { return FKind == Kind::String; }

    // The value as text: integers in decimal, floating point with up to 15
    // significant digits and ".", amounts exactly, date-times as
    // "DD/MM/YYYY hh:nn:ss" (the time left out at midnight), "True"/"False".
    std::string AsString() const;
    // False when the value does not convert (text that is no integer, a
    // number out of range). Floating point rounds half away from zero.
    bool TryAsInteger(std::int64_t &value) const;
    // Text is read with "." or "," as decimal separator.
    bool TryAsFloat(double &value) const;
    // Raises rtl::EConvertError when the value is no date-time; text is read
    // as "YYYY-MM-DD[THH:NN:SS]" or "DD/MM/YYYY[ HH:NN:SS]".
    rtl::TDateTime AsDateTime() const;
    // Raises rtl::EConvertError when the value is no Boolean.
    bool AsBoolean() const;
    // The exact amount of an amount, an integer or decimal text; floating
    // point is rounded to ten-thousandths. Raises rtl::EConvertError otherwise.
    rtl::Currency AsCurrency() const;

    // Writes the number with exactly `places` decimals, from the exact
    // decimal expansion of the value, halves away from zero (0.125 gives
    // "0.13"), no grouping. False when the value is no number.
    bool FormatDecimal(int places, char decimalChar, std::string &text) const;
    // True when the value is a number without fractional part.
    bool IsWholeNumber() const;

    std::int64_t RawInteger() const { return FInt; }
    double RawFloat() const { return FFloat; }
    const std::string &RawText() const { return FText; }

    friend bool operator==(const FieldValue &a, const FieldValue &b) {
        return a.FKind == b.FKind && a.FInt == b.FInt && a.FFloat == b.FFloat && a.FText == b.FText;
    }

private:
    Kind FKind = Kind::Integer;
    std::int64_t FInt = 0; // integer, amount (ten-thousandths) or Boolean
    double FFloat = 0;     // floating point or date-time
    std::string FText;
};

} // namespace nfe
