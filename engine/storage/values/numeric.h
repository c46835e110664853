// Number routines of the engine: rounding and truncation for ROUND and
// TRUNCATE, the Currency <-> BCD bridge through which every BCD value is
// computed, the older scaled-integer BCD storage, number text, validity tests
// of typed values, and two-argument minimum and maximum per type.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/storage/values/data_types.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"

namespace engine {

using rtl::Currency;

// X^Count by repeated multiplication; Count <= 0 gives 1, X = 0 gives 0.
long double FloatPower(int Count, long double X);

// X to Decimals places (above 20 count as 20), halves away from zero or
// towards zero. X times 10^Decimals, so rounded or cut, must fit a signed
// 64-bit integer: beyond it, and for a value that is not a finite number,
// rtl::EMathError is raised.
double RoundFloat(std::uint8_t Decimals, double X);
double TruncateFloat(std::uint8_t Decimals, double X);

// Decimals above 4 count as 4. Rounding works on the exact count of
// ten-thousandths, halves away from zero; a result out of range raises
// rtl::EOverflow.
Currency RoundCurrency(std::uint8_t Decimals, Currency C);
Currency TruncateCurrency(std::uint8_t Decimals, Currency C);
// Base^Count; every product is rounded to a ten-thousandth (ties to even)
// and checked for overflow (rtl::EOverflow). Count <= 0 gives 1.
Currency CurrencyPower(int Count, Currency Base);
// The whole part, towards zero.
Currency CurrencyInt(Currency C);

// The BCD bridge lives in the run-time layer, beside the value it converts.
using rtl::BCDToCurrency;
using rtl::CurrencyToBCD;

// The older BCD storage: the last decimal digit of V is the number of
// places, the others are the digits. 12342 is 12.34.
Currency DecodeScaledInteger(std::int64_t V, const rtl::TFormatSettings &Settings = rtl::FormatSettings());

std::string IntToAnsiStr(std::int64_t N);
// Decimal, or hexadecimal after "$", with an optional sign and surrounding
// blanks; anything else, or a value beyond 32 bits, raises rtl::EConvertError.
std::int32_t AnsiStrToInt(std::string_view Text);
// The same reading for 64 bits.
std::int64_t AnsiStrToInt64(std::string_view Text);
// The same reading for a date or time part: false unless the value fits a
// Word, so that a large number cannot wrap into a valid part.
bool TryAnsiStrToWord(std::string_view Text, rtl::Word &Value);
// The shortest text that reads back as the same double, with the settings'
// decimal separator.
std::string FloatToAnsiStr(double X, const rtl::TFormatSettings &Settings = rtl::FormatSettings());
// Reads such text (optional sign, blanks, exponent); text that is not a
// finite number raises rtl::EConvertError.
double AnsiStrToFloat(std::string_view Text, const rtl::TFormatSettings &Settings = rtl::FormatSettings());

// True when the text converts without error.
bool IsValidWord(std::string_view Text);
bool IsValidSmallInt(std::string_view Text);
bool IsValidInteger(std::string_view Text);
bool IsValidLargeInt(std::string_view Text);
bool IsValidBoolean(std::string_view Text);
bool IsValidFloat(std::string_view Text);
bool IsValidCurrency(std::string_view Text);
bool IsValidSQLDate(std::string_view Text);
bool IsValidSQLTime(std::string_view Text);
bool IsValidSQLDateTime(std::string_view Text);
// The host's date and time readers with the settings' formats.
bool IsValidDate(std::string_view Text, const rtl::TFormatSettings &Settings = rtl::FormatSettings());
bool IsValidTime(std::string_view Text, const rtl::TFormatSettings &Settings = rtl::FormatSettings());
bool IsValidDateTime(std::string_view Text, const rtl::TFormatSettings &Settings = rtl::FormatSettings());

// Minimum and maximum; ties return the first argument.
inline std::int32_t IntegerMax(std::int32_t A, std::int32_t B) {
    return B > A ? B : A;
}
inline std::int32_t IntegerMin(std::int32_t A, std::int32_t B) {
    return B < A ? B : A;
}
inline std::int16_t SmallIntMax(std::int16_t A, std::int16_t B) {
    return B > A ? B : A;
}
inline std::int16_t SmallIntMin(std::int16_t A, std::int16_t B) {
    return B < A ? B : A;
}
inline std::uint16_t WordMax(std::uint16_t A, std::uint16_t B) {
    return B > A ? B : A;
}
inline std::uint16_t WordMin(std::uint16_t A, std::uint16_t B) {
    return B < A ? B : A;
}
// Compares the low bytes only and returns the winning argument whole.
inline std::int32_t ByteMax(std::int32_t A, std::int32_t B) {
    return static_cast<std::uint8_t>(B) > static_cast<std::uint8_t>(A) ? B : A;
}
inline std::int64_t LargeIntMax(std::int64_t A, std::int64_t B) {
    return B > A ? B : A;
}
inline std::int64_t LargeIntMin(std::int64_t A, std::int64_t B) {
    return B < A ? B : A;
}
inline Currency CurrencyMax(Currency A, Currency B) {
    return B > A ? B : A;
}
inline Currency CurrencyMin(Currency A, Currency B) {
    return B < A ? B : A;
}
inline double FloatMax(double A, double B) {
    return B > A ? B : A;
}
inline double FloatMin(double A, double B) {
    return B < A ? B : A;
}

} // namespace engine
