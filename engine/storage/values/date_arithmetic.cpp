/*
 * Calendar arithmetic on whole day numbers and 64-bit millisecond counts. Most public functions
 * first turn a TDateTime into a day number; Civil derives year, month and day from it, and
 * DayNumber goes the other way to find where a year or month starts. IsoWeekday and IsoYearStart
 * build the ISO week rules on these two. The unit differences share MSecsBetween, while the last
 * group of functions only divides a millisecond count. No state is kept between calls.
 */
#include "engine/storage/values/date_arithmetic.h"

#include "engine/storage/values/data_types.h"
#include "engine/storage/values/sql_literals.h"

namespace engine {

namespace {

constexpr std::int64_t MSecsPerYear = 31'536'000'000;

// The day difference is widened to 64 bits before the multiplication, and the time difference may
// be negative. From 23:00 to 01:00 the next day: 86,400,000 + (3,600,000 - 82,800,000) =
// 7,200,000, two hours.
std::int64_t MSecsBetween(TDateTime earlier, TDateTime later) {
    const DayAndTime a = SplitDateTime(earlier), b = SplitDateTime(later);
    return (static_cast<std::int64_t>(b.Day) - a.Day) * MSecsPerDay + (b.MSecs - a.MSecs);
}

// Day number (0001-01-01 = 1) of a proleptic Gregorian date; any year, so that
// the ISO years just outside 1..9999 have a start.
std::int64_t DayNumber(std::int64_t year, int month, int day) {
    // Years run from March here, so a leap day comes last and shifts no later month. 0001-01-01
    // becomes year 0 with doy 306, and 306 - 305 = 1.
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yoe = year - era * 400;
    const int mp = (month + 9) % 12;
    const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 305; // 0000-03-01 is day -305
}

// Inverse of DayNumber, with the same March-based years and 400-year eras of 146097 days; the last
// line moves January and February back into the next civil year.
void Civil(std::int64_t dayNumber, std::int64_t &year, int &month, int &day) {
    const std::int64_t z = dayNumber + 305;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = yoe + era * 400 + (month <= 2);
}

// 1 = Monday ... 7 = Sunday; day 1 was a Monday.
int IsoWeekday(std::int64_t dayNumber) {
    return static_cast<int>(((dayNumber - 1) % 7 + 7) % 7) + 1;
}

std::int64_t IsoYearStart(std::int64_t year) {
    const std::int64_t jan1 = DayNumber(year, 1, 1);
    const std::int64_t firstMonday = jan1 + (8 - IsoWeekday(jan1)) % 7;
    // Week 1 is the week with at least four days in the new year. With 1 January a Thursday, the
    // next Monday is 4 days off, so the week began on 29 December; with a Friday it is 3 days off
    // and starts week 1.
    return firstMonday - jan1 <= 3 ? firstMonday : firstMonday - 7;
}

} // namespace

std::int64_t SecondsBetween(TDateTime Earlier, TDateTime Later) {
    return MSecsBetween(Earlier, Later) / 1000;
}
std::int64_t HoursBetween(TDateTime Earlier, TDateTime Later) {
    return MSecsBetween(Earlier, Later) / 3'600'000;
}
std::int64_t DaysBetween(TDateTime Earlier, TDateTime Later) {
    return MSecsBetween(Earlier, Later) / MSecsPerDay;
}
std::int64_t WeeksBetween(TDateTime Earlier, TDateTime Later) {
    return MSecsBetween(Earlier, Later) / (7LL * MSecsPerDay);
}

int ISODayOfWeek(TDateTime Date) {
    return IsoWeekday(DateTimeToDayNumber(Date));
}

int DayOfYear(TDateTime Date) {
    const std::int64_t day = DateTimeToDayNumber(Date);
    std::int64_t year;
    int month, dayOfMonth;
    Civil(day, year, month, dayOfMonth);
    return static_cast<int>(day - DayNumber(year, 1, 1) + 1);
}

TDateTime StartOfISOYear(int Year) {
    return static_cast<double>(IsoYearStart(Year) - EpochDayNumber);
}

int WeekOfYear(TDateTime Date) {
    const std::int64_t day = DateTimeToDayNumber(Date);
    std::int64_t year;
    int month, dayOfMonth;
    Civil(day, year, month, dayOfMonth);
    // The latest possible ISO year is tried first, because the last days of December can belong to
    // week 1 of the next year. 2021-01-01 precedes both later starts and counts from 2019-12-30: n
    // = 369, week 53.
    std::int64_t start = IsoYearStart(year + 1);
    if (day < start)
        start = IsoYearStart(year);
    if (day < start)
        start = IsoYearStart(year - 1);
    const std::int64_t n = day - start + 1;
    return static_cast<int>(n % 7 == 0 ? n / 7 : n / 7 + 1);
}

bool IsNthDayOfWeekInMonth(int Which, int DayOfWeek, TDateTime Date) {
    if (Which < FirstWeekOfMonth || Which > LastWeekOfMonth)
        return false;
    const std::int64_t day = DateTimeToDayNumber(Date);
    // Host numbering, 1 = Sunday.
    if (static_cast<int>(IsoWeekday(day) % 7 + 1) != DayOfWeek)
        return false;
    std::int64_t year;
    int month, dayOfMonth;
    Civil(day, year, month, dayOfMonth);
    if (Which == LastWeekOfMonth) {
        const std::int64_t lastDay = (month == 12 ? DayNumber(year + 1, 1, 1) : DayNumber(year, month + 1, 1)) - 1;
        // The last occurrence is the one with no same weekday seven days later in the month.
        return day + 7 > lastDay;
    }
    return (dayOfMonth - 1) / 7 == Which - FirstWeekOfMonth;
}

std::int64_t YearsFromMSecs(std::int64_t MS) {
    return MS / MSecsPerYear;
}
std::int64_t DaysFromMSecs(std::int64_t MS) {
    // Negative counts give negative parts, as division and remainder truncate towards zero.
    return MS % MSecsPerYear / MSecsPerDay;
}
std::int64_t HoursFromMSecs(std::int64_t MS) {
    return MS % MSecsPerYear % MSecsPerDay / 3'600'000;
}
std::int64_t MinsFromMSecs(std::int64_t MS) {
    return MS % 3'600'000 / 60'000;
}
std::int64_t SecsFromMSecs(std::int64_t MS) {
    return MS % 60'000 / 1000;
}
std::int64_t MSecsFromMSecs(std::int64_t MS) {
    return MS % 1000;
}

} // namespace engine
