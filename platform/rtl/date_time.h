// TDateTime: days since 1899-12-30 as a double, the time of day in the
// fraction. Before the epoch the whole part counts back and the fraction
// still counts forward from midnight: -1.25 is 1899-12-29 06:00.
#pragma once

#include <cstdint>

#include "platform/rtl/exceptions.h"

namespace rtl {

using TDateTime = double;
using Word = uint16_t;

constexpr double HoursPerDay = 24;
constexpr double MinsPerDay = 24 * 60;
constexpr double SecsPerDay = 24 * 60 * 60;
constexpr double MSecsPerDay = 24 * 60 * 60 * 1000.0;

bool IsLeapYear(Word year);
Word DaysInAMonth(Word year, Word month);

// Years 1 to 9999. The Try forms return false on a date or time that does
// not exist; the others raise EConvertError.
bool TryEncodeDate(Word year, Word month, Word day, TDateTime &date);
TDateTime EncodeDate(Word year, Word month, Word day);
// Hours 0-23, minutes and seconds 0-59, milliseconds 0-999.
bool TryEncodeTime(Word hour, Word min, Word sec, Word msec, TDateTime &time);
TDateTime EncodeTime(Word hour, Word min, Word sec, Word msec);

// Decoding rounds to the nearest millisecond, so 23:59:59.9996 is the next
// day's midnight. Values outside years 1 to 9999 decode to zeros.
void DecodeDate(TDateTime date, Word &year, Word &month, Word &day);
void DecodeTime(TDateTime time, Word &hour, Word &min, Word &sec, Word &msec);
void DecodeDateTime(TDateTime value, Word &year, Word &month, Word &day, Word &hour, Word &min, Word &sec, Word &msec);

// Joins a date and a time of day the way the sign rule above wants.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);
// The date part (midnight) and the time-of-day part of a value.
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);

// 1 = Sunday ... 7 = Saturday; 0 outside years 1 to 9999.
int DayOfWeek(TDateTime date);

// The machine's clock in its local time zone.
TDateTime Now();
TDateTime Date();
TDateTime Time();

} // namespace rtl
