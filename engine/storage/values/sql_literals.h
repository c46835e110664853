// The one fixed, locale-independent text form of dates, times, timestamps,
// booleans, floats and currency amounts (SQL text, default values, CAST),
// and the conversion between host date-times and the stored forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/storage/values/data_types.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/stored_dates.h"

namespace engine {

using rtl::TDateTime;

// The conversions between host date-times and the stored day numbers and
// milliseconds live in the run-time layer.
using rtl::DateTimeToDayNumber;
using rtl::DateTimeToTimeMSecs;
using rtl::DateTimeToTimestamp;
using rtl::DayAndTime;
using rtl::DayNumberToDateTime;
using rtl::JoinDateTime;
using rtl::SplitDateTime;
using rtl::TimeMSecsToDateTime;
using rtl::TimestampToDateTime;

// Writes Value into Buffer in the stored form of dtDate, dtTime or (any other
// type) dtTimestamp: 4, 4 or 8 bytes.
void StoreDateTime(char *Buffer, TDataType DataType, TDateTime Value);

// yyyy-mm-dd, the year padded to at least four digits.
std::string DateToSQLStr(TDateTime Value);
// hh:mm, then ":ss" when seconds or milliseconds are not zero, then ".z"
// (milliseconds as a plain integer) when they are not zero; 12-hour text
// ends in " AM" or " PM".
std::string TimeToSQLStr(bool MilitaryTime, TDateTime Value);
std::string DateTimeToSQLStr(bool MilitaryTime, TDateTime Value);

// Readers; rtl::EConvertError with "'<text>' is not a valid date" (time,
// date and time) on failure.
TDateTime SQLStrToDate(std::string_view Text);
TDateTime SQLStrToTime(std::string_view Text);
TDateTime SQLStrToDateTime(std::string_view Text);

std::string BooleanToSQLStr(bool Value);
bool SQLStrToBoolean(std::string_view Text);

// "." is the decimal point whatever the host settings say.
std::string FloatToSQLStr(double Value);
double SQLStrToFloat(std::string_view Text);
std::string CurrencyToSQLStr(rtl::Currency Value);
rtl::Currency SQLStrToCurrency(std::string_view Text);

// Buffer holds zero-terminated literal text on entry. For dtDate, dtTime and
// dtTimestamp it is overwritten with the stored form (4, 4 or 8 bytes); an
// invalid text stores the zero date-time (day 693594, time 0) and returns
// false. Other types are left alone and return true. BufferSize is the
// buffer's capacity; one smaller than the stored form raises
// std::invalid_argument.
bool ConvertDateTimeLiteral(char *Buffer, std::size_t BufferSize, TDataType DataType);

// Raises rtl::EConvertError with Format's "%s" marks replaced by Arguments in order.
[[noreturn]] void RaiseConvertError(std::string_view Format, std::initializer_list<std::string_view> Arguments);

} // namespace engine
