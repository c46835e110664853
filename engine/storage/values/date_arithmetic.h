// Calendar routines for EXTRACT and the date functions: ISO weekday, ISO
// week and day of year, whole-unit differences, the nth-weekday test of the
// server's event scheduler, and the splitting of a millisecond count.
#pragma once

#include <cstdint>

#include "platform/rtl/date_time.h"

namespace engine {

using rtl::TDateTime;

// Whole units from Earlier to Later, truncated towards zero and negative when
// Later is earlier; exact in 64 bits over the whole calendar.
std::int64_t SecondsBetween(TDateTime Earlier, TDateTime Later);
std::int64_t HoursBetween(TDateTime Earlier, TDateTime Later);
std::int64_t DaysBetween(TDateTime Earlier, TDateTime Later);
std::int64_t WeeksBetween(TDateTime Earlier, TDateTime Later);

// 1 = Monday ... 7 = Sunday.
int ISODayOfWeek(TDateTime Date);
// 1 for 1 January.
int DayOfYear(TDateTime Date);
// The Monday that starts ISO week 1 of Year; years 0 and 10000 are allowed so
// that the first and last days of the calendar have a week.
TDateTime StartOfISOYear(int Year);
// ISO 8601 week, 1 to 53.
int WeekOfYear(TDateTime Date);

inline constexpr int FirstWeekOfMonth = 32;
inline constexpr int SecondWeekOfMonth = 33;
inline constexpr int ThirdWeekOfMonth = 34;
inline constexpr int FourthWeekOfMonth = 35;
inline constexpr int LastWeekOfMonth = 36;
// DayOfWeek 1 = Sunday. True when Date is that occurrence of the weekday in
// its month (Which 32..35 the first to fourth, 36 the last); other Which false.
bool IsNthDayOfWeekInMonth(int Which, int DayOfWeek, TDateTime Date);

// A millisecond count split into units, a year being 365 days; each routine
// takes off the larger units itself.
std::int64_t YearsFromMSecs(std::int64_t MS);
std::int64_t DaysFromMSecs(std::int64_t MS);
std::int64_t HoursFromMSecs(std::int64_t MS);
std::int64_t MinsFromMSecs(std::int64_t MS);
std::int64_t SecsFromMSecs(std::int64_t MS);
std::int64_t MSecsFromMSecs(std::int64_t MS);

} // namespace engine
