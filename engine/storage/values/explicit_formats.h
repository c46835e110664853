// Field values as text in the formats a delimited-text import or export
// chooses: dates, times and timestamps by pattern ("dd/mm/yyyy",
// "hh:mm:ss.zzz ampm"), floats and BCD values by a decimal separator.
// The import and export routines work in place on a field buffer that holds
// the text (zero-terminated) on one side and the stored value on the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/storage/values/data_types.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"

namespace engine {

// Longest text a field buffer receives, without its zero byte.
inline constexpr std::size_t MaxFormattedTextLength = 255;

// Reading takes only the order of the parts and the first separator from
// the pattern. A year of at most two digits is placed within the settings'
// two-digit-year window around ReferenceYear (0: the current year).
// Failures raise rtl::EConvertError "'<text>' is not a valid date" (time,
// date and time).
rtl::TDateTime FormattedStrToDate(std::string_view Text, std::string_view DateFormat,
                                  const rtl::TFormatSettings &Settings = rtl::FormatSettings(), int ReferenceYear = 0);
rtl::TDateTime FormattedStrToTime(std::string_view Text, std::string_view TimeFormat);
// Date and time text are separated by the first blank.
rtl::TDateTime FormattedStrToDateTime(std::string_view Text, std::string_view DateFormat, std::string_view TimeFormat,
                                      const rtl::TFormatSettings &Settings = rtl::FormatSettings(),
                                      int ReferenceYear = 0);

// The text with every DecSeparator read as the decimal point, whatever the
// host's separator is; rtl::EConvertError for text that is not a number.
double SeparatedStrToFloat(std::string_view Text, char DecSeparator);
rtl::Currency SeparatedStrToCurrency(std::string_view Text, char DecSeparator);
std::string FloatToSeparatedStr(char DecSeparator, double Value);
std::string CurrencyToSeparatedStr(char DecSeparator, rtl::Currency Value);

int CurrentYear();

// In-place conversions; BufferSize is the buffer's capacity and must hold
// the larger of the two forms (a smaller one raises std::invalid_argument).
// Other types than those named are left alone and return true. A failed
// import stores the zero value (day 693594 for dates and timestamps) and a
// failed export an empty text; both return false.
bool ImportDateTimeValue(char *Buffer, std::size_t BufferSize, TDataType DataType, std::string_view DateFormat,
                         std::string_view TimeFormat);
bool ExportDateTimeValue(char *Buffer, std::size_t BufferSize, TDataType DataType, std::string_view DateFormat,
                         std::string_view TimeFormat);
bool ImportNumberValue(char *Buffer, std::size_t BufferSize, TDataType DataType, std::uint8_t Decimals,
                       char DecSeparator);
bool ExportNumberValue(char *Buffer, std::size_t BufferSize, TDataType DataType, char DecSeparator);

} // namespace engine
