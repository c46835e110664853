// Numbers as text. Formatting works on the exact decimal expansion of the
// binary value, cut to 18 significant digits and rounded half away from zero,
// so that 0.125 with two decimals gives 0.13 on every machine.
//
// Pattern language of FormatFloat, per section:
//   0   a digit, always written (leading and trailing zeros kept)
//   #   a digit, written only when significant
//   .   the place of the decimal separator (the first one counts)
//   ,   anywhere before the decimal point: group the integer part by thousands
//   "x" or 'x'  literal text; any other character is written as it stands
// Up to three sections separated by ";": positive;negative;zero. The negative
// section is written without a minus sign; an empty or missing section falls
// back to the first. A value that rounds to zero in the first section's
// decimals takes the zero section, and is never written with a minus sign.
// An empty pattern (or first section) writes the general text of FloatToStr.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/currency.h"
#include "platform/rtl/format_settings.h"

namespace rtl {

std::string FormatFloat(std::string_view pattern, Extended value, const TFormatSettings &settings = FormatSettings());

// The same pattern language for an amount, from its exact count of
// ten-thousandths: rounded once, half away from zero, to the decimals the
// pattern writes. An empty pattern writes CurrToStr.
std::string FormatCurr(std::string_view pattern, Currency value, const TFormatSettings &settings = FormatSettings());

// General text: up to 15 significant digits, no grouping, trailing zeros
// dropped; exponent form ("1.5E20", "1E-5") when the value is 1E15 or more,
// or below 1E-4 in magnitude. "NAN", "INF" and "-INF" for the special values.
std::string FloatToStr(Extended value, const TFormatSettings &settings = FormatSettings());

// Reads blanks, an optional sign, digits with one optional decimal separator
// and an optional exponent ("e" or "E", optional sign, digits), blanks.
// No grouping separators. Raises EConvertError for anything else or for a
// value beyond the range of Extended.
Extended StrToFloat(std::string_view text, const TFormatSettings &settings = FormatSettings());
bool TryStrToFloat(std::string_view text, Extended &value, const TFormatSettings &settings = FormatSettings());
bool TryStrToFloat(std::string_view text, double &value, const TFormatSettings &settings = FormatSettings());

std::string IntToStr(int64_t value);

// Decimal with an optional sign, or hexadecimal after "$" or "0x", between
// blanks. StrToInt takes 32-bit values, StrToInt64 64-bit ones; text out of
// range is an error like any other.
int32_t StrToInt(std::string_view text);
int64_t StrToInt64(std::string_view text);
bool TryStrToInt(std::string_view text, int32_t &value);
bool TryStrToInt64(std::string_view text, int64_t &value);

} // namespace rtl
