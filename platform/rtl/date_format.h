// Dates and times as text, with explicit settings.
//
// Pattern language of FormatDateTime (letters in either case):
//   d dd        day, without and with a leading zero; ddd dddd short and long
//               day name; ddddd the short date format; dddddd the long one
//   m mm        month, or minutes when the last token was an hour;
//               mmm mmmm short and long month name
//   yy yyyy     two- and four-digit year
//   h hh        hour (12-hour when the pattern holds am/pm, a/p or ampm)
//   n nn        minutes; s ss seconds; z zzz milliseconds
//   am/pm a/p   the indicator in the case written; ampm the settings' texts
//   t tt        the short and long time formats; c short date and long time
//   / :         the settings' date and time separators
//   "x" 'x'     literal text; any other character stands for itself
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"

namespace rtl {

std::string FormatDateTime(std::string_view pattern, TDateTime value,
                           const TFormatSettings &settings = FormatSettings());
std::string DateToStr(TDateTime value, const TFormatSettings &settings = FormatSettings());
std::string TimeToStr(TDateTime value, const TFormatSettings &settings = FormatSettings());
// Short date and long time; the time is left out at midnight.
std::string DateTimeToStr(TDateTime value, const TFormatSettings &settings = FormatSettings());

// Dates are two or three numbers split by the date separator, in the order of
// day, month and year in ShortDateFormat; without a year, this year. Years of
// one or two digits are placed by the two-digit-year window.
// Times are hour and minute, optional seconds and ".milliseconds", split by
// the time separator, with an optional AM/PM indicator (the settings' texts
// or "AM"/"PM", any case) before or after; "10 PM" is a time too.
// A date and time is a date, blanks and a time; a date alone or a time alone
// is accepted as well. Errors are EConvertError with "'%s' is not a valid
// date", "... time" or "... date and time".
TDateTime StrToDate(std::string_view text, const TFormatSettings &settings = FormatSettings());
TDateTime StrToTime(std::string_view text, const TFormatSettings &settings = FormatSettings());
TDateTime StrToDateTime(std::string_view text, const TFormatSettings &settings = FormatSettings());
bool TryStrToDate(std::string_view text, TDateTime &value, const TFormatSettings &settings = FormatSettings());
bool TryStrToTime(std::string_view text, TDateTime &value, const TFormatSettings &settings = FormatSettings());
bool TryStrToDateTime(std::string_view text, TDateTime &value, const TFormatSettings &settings = FormatSettings());

// The year that a one- or two-digit year stands for: with a window W above 0
// it falls within the W years before `current_year` and the century after
// them; with W 0, in the current century.
int ExpandTwoDigitYear(int year, int window, int current_year);

} // namespace rtl
