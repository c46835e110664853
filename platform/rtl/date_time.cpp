/*
 * Converts between a day count with a fractional time of day and the fields of calendar and clock.
 * Decoding runs through Split, which cuts a value into a whole day and a millisecond of that day;
 * CivilFromDays and plain division then yield the fields. Encoding checks its ranges first and
 * goes the other way through DaysFromCivil. Nothing is stored here between calls, and the current
 * time comes from CurrentClock.
 */
#include "platform/rtl/date_time.h"

#include "platform/rtl/clock.h"

#include <cmath>
#include <ctime>

namespace rtl {
namespace {

constexpr int64_t MsPerDay = 86400000;
// Day numbers of 0001-01-01 and 9999-12-31.
constexpr int64_t FirstDay = -693593;
constexpr int64_t LastDay = 2958465;

// Days from 1899-12-30 in the proleptic Gregorian calendar, by eras of 400
// years so that no loop over years is needed.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Years run from March here, so January and February count to the year before and a leap day
    // comes last in its year.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // With March as month 0, (153 * month + 2) / 5 is the number of days before the month: 0 for
    // March, 31 for April, 61 for May.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + 25569; // 719468: 0000-03-01 to 1970; 25569: 1899-12-30 to 1970
}

void CivilFromDays(int64_t days, int64_t &y, int64_t &m, int64_t &d) {
    const int64_t z = days - 25569 + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. On the last day of an era, 146096 - 100 + 4
    // - 1 = 145999, which gives year 399 and not 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = yoe + era * 400 + (m <= 2);
}

// Splits a value into its day number and the millisecond of that day,
// rounding to the nearest millisecond. False when outside years 1 to 9999.
bool Split(TDateTime value, int64_t &day, int64_t &ms) {
    // NaN and infinity must go before the cast to an integer. The extra day on both sides lets in
    // times of the first and last day: 18:00 on day -693593 is -693593.75.
    if (!std::isfinite(value) || value < FirstDay - 1 || value > LastDay + 1)
        return false;
    const double whole = std::trunc(value);
    day = static_cast<int64_t>(whole);
    // The absolute value makes the time run forward before day 0 too: -1.25 gives day -1 and
    // 21600000 ms.
    ms = std::llround(std::fabs(value - whole) * MSecsPerDay);
    if (ms >= MsPerDay) {
        // The time of day always runs forward from midnight, also before
        // day 0, so rounding up to midnight moves to the following day.
        ms -= MsPerDay;
        day += 1;
    }
    // Tested again because the margin above and the rounding can both leave a day just outside the
    // range.
    return day >= FirstDay && day <= LastDay;
}

} // namespace

bool IsLeapYear(Word year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

Word DaysInAMonth(Word year, Word month) {
    static constexpr Word daysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Keeps the index inside the table; a month that does not exist has 0 days.
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && IsLeapYear(year) ? 29 : daysInMonth[month - 1];
}

bool TryEncodeDate(Word year, Word month, Word day, TDateTime &date) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month))
        return false;
    date = static_cast<double>(DaysFromCivil(year, month, day));
    return true;
}

TDateTime EncodeDate(Word year, Word month, Word day) {
    TDateTime date;
    if (!TryEncodeDate(year, month, day, date))
        throw EConvertError("Invalid argument to date encode");
    return date;
}

bool TryEncodeTime(Word hour, Word min, Word sec, Word msec, TDateTime &time) {
    if (hour > 23 || min > 59 || sec > 59 || msec > 999)
        return false;
    // The sum is done in int, where its maximum of 86399999 fits; 06:00 is 21600000 / 86400000 =
    // 0.25.
    time = (((hour * 60 + min) * 60 + sec) * 1000 + msec) / MSecsPerDay;
    return true;
}

TDateTime EncodeTime(Word hour, Word min, Word sec, Word msec) {
    TDateTime time;
    if (!TryEncodeTime(hour, min, sec, msec, time))
        throw EConvertError("Invalid argument to time encode");
    return time;
}

void DecodeDate(TDateTime date, Word &year, Word &month, Word &day) {
    int64_t days, ms;
    if (!Split(date, days, ms)) {
        year = month = day = 0;
        return;
    }
    int64_t y, m, d;
    CivilFromDays(days, y, m, d);
    year = static_cast<Word>(y);
    month = static_cast<Word>(m);
    day = static_cast<Word>(d);
}

void DecodeTime(TDateTime time, Word &hour, Word &min, Word &sec, Word &msec) {
    int64_t days, ms;
    if (!Split(time, days, ms))
        ms = 0;
    // Split keeps ms below one day, so the hour below needs no remainder and is at most 23.
    msec = static_cast<Word>(ms % 1000);
    sec = static_cast<Word>(ms / 1000 % 60);
    min = static_cast<Word>(ms / 60000 % 60);
    hour = static_cast<Word>(ms / 3600000);
}

void DecodeDateTime(TDateTime value, Word &year, Word &month, Word &day, Word &hour, Word &min, Word &sec, Word &msec) {
    // Both calls round through Split, so date and time agree when rounding crosses midnight.
    DecodeDate(value, year, month, day);
    DecodeTime(value, hour, min, sec, msec);
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
    return date < 0 ? date - std::fabs(time) : date + std::fabs(time);
}

TDateTime DateOf(TDateTime value) {
    int64_t days, ms;
    return Split(value, days, ms) ? static_cast<double>(days) : std::trunc(value);
}

TDateTime TimeOf(TDateTime value) {
    int64_t days, ms;
    return Split(value, days, ms) ? ms / MSecsPerDay : 0;
}

int DayOfWeek(TDateTime date) {
    int64_t days, ms;
    if (!Split(date, days, ms))
        return 0;
    // Adding 7 keeps the remainder from being negative before day 1: day 0 gives 6, then 7.
    return static_cast<int>(((days - 1) % 7 + 7) % 7) + 1; // day 0 was a Saturday
}

TDateTime Now() {
    return CurrentClock().NowLocal();
}

TDateTime Date() {
    // Date and Time each read the clock anew, so a pair of calls can straddle midnight; split one
    // Now() when they must match.
    return DateOf(Now());
}

TDateTime Time() {
    return TimeOf(Now());
}

} // namespace rtl
