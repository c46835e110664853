/*
 * Checks calendar arithmetic on TDateTime values: day numbers, ISO weeks, differences in whole
 * units, the nth weekday of a month, and splitting a millisecond count. The first test runs a
 * table of known dates through the conversions in both directions, and the others use
 * hand-computed cases. Many inputs sit at the limits of the calendar, before the 1899-12-30 epoch,
 * or where 32-bit arithmetic would overflow.
 */
#include "engine/storage/values/date_arithmetic.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "engine/storage/values/data_types.h"
#include "engine/storage/values/sql_literals.h"

namespace engine {
namespace {

TDateTime Date(int y, int m, int d) {
    return rtl::EncodeDate(static_cast<rtl::Word>(y), static_cast<rtl::Word>(m), static_cast<rtl::Word>(d));
}
// ComposeDateTime is needed instead of a plain sum because before the epoch the time fraction
// points away from zero: 1899-12-29 06:00 is -1.25, while adding would give -1 + 0.25 = -0.75,
// another time of day.
TDateTime At(int y, int m, int d, int h, int n, int s, int z) {
    return rtl::ComposeDateTime(Date(y, m, d), rtl::EncodeTime(static_cast<rtl::Word>(h), static_cast<rtl::Word>(n),
                                                               static_cast<rtl::Word>(s), static_cast<rtl::Word>(z)));
}

// Generated once with Python: date.toordinal(), isocalendar() week and
// weekday, and timetuple().tm_yday, for the limits, leap rules and ISO week
// edges and a random sample of the calendar.
struct CalendarRow {
    int year, month, day;
    // Counts days from 1 January of year 1, which is day 1.
    std::int32_t ordinal;
    // Weekdays run from 1 for Monday to 7 for Sunday. The ISO week may belong to a neighbouring
    // year: 2019-12-30 is in week 1, 2021-01-03 in week 53.
    int isoWeek, isoWeekday, dayOfYear;
};
// The Gregorian rules run back to year 1 without a gap: 1582-10-04 and 1582-10-15 are 11 days
// apart, 577725 and 577736.
const CalendarRow Calendar[] = {
    {1, 1, 1, 1, 1, 1, 1},
    {1, 1, 2, 2, 1, 2, 2},
    {1, 12, 31, 365, 1, 1, 365},
    {4, 2, 29, 1155, 9, 7, 60},
    {100, 2, 28, 36218, 8, 7, 59},
    {100, 3, 1, 36219, 9, 1, 60},
    {400, 2, 29, 145791, 9, 2, 60},
    {1582, 10, 4, 577725, 40, 1, 277},
    {1582, 10, 15, 577736, 41, 5, 288},
    {1600, 2, 29, 584082, 9, 2, 60},
    {1899, 12, 29, 693593, 52, 5, 363},
    {1899, 12, 30, 693594, 52, 6, 364},
    {1899, 12, 31, 693595, 52, 7, 365},
    {1900, 2, 28, 693654, 9, 3, 59},
    {1900, 3, 1, 693655, 9, 4, 60},
    {1970, 1, 1, 719163, 1, 4, 1},
    {1999, 12, 31, 730119, 52, 5, 365},
    {2000, 2, 29, 730179, 9, 2, 60},
    {2000, 3, 1, 730180, 9, 3, 61},
    {2019, 12, 30, 737423, 1, 1, 364},
    {2020, 12, 31, 737790, 53, 4, 366},
    {2021, 1, 3, 737793, 53, 7, 3},
    {2021, 1, 4, 737794, 1, 1, 4},
    {2024, 12, 31, 739251, 1, 2, 366},
    {2026, 1, 1, 739617, 1, 4, 1},
    {9999, 12, 30, 3652058, 52, 4, 364},
    {9999, 12, 31, 3652059, 52, 5, 365},
    {9111, 6, 1, 3327510, 22, 4, 152},
    {6590, 7, 12, 2406776, 28, 1, 193},
    {9440, 1, 3, 3447526, 1, 5, 3},
    {926, 3, 26, 337934, 13, 2, 85},
    {5570, 12, 14, 2034383, 51, 1, 348},
    {8754, 1, 3, 3196970, 53, 7, 3},
    {3005, 5, 13, 1097321, 20, 1, 133},
    {423, 11, 10, 154446, 45, 5, 314},
    {6, 3, 10, 1895, 10, 5, 69},
    {1672, 10, 5, 610599, 40, 3, 279},
    {7612, 7, 21, 2780063, 29, 6, 203},
    {6735, 12, 18, 2459894, 51, 3, 352},
    {5401, 3, 22, 1972390, 12, 7, 81},
    {8725, 6, 16, 3186542, 25, 2, 167},
    {8439, 7, 30, 3082127, 30, 6, 211},
    {4286, 3, 26, 1565149, 12, 5, 85},
    {3668, 9, 13, 1339601, 37, 4, 257},
    {8844, 12, 27, 3230201, 52, 2, 362},
    {252, 5, 17, 91813, 21, 1, 138},
    {3132, 7, 24, 1143779, 29, 7, 206},
    {5614, 8, 31, 2050349, 35, 7, 243},
};

TEST(DateArithmetic, DayNumbersAndWeeksAgreeWithAnIndependentCalendar) {
    for (const CalendarRow &r : Calendar) {
        const TDateTime date = Date(r.year, r.month, r.day);
        EXPECT_EQ(DateTimeToDayNumber(date), r.ordinal) << r.year << "-" << r.month << "-" << r.day;
        EXPECT_EQ(DayNumberToDateTime(r.ordinal), date) << r.ordinal;
        EXPECT_EQ(WeekOfYear(date), r.isoWeek) << r.year << "-" << r.month << "-" << r.day;
        EXPECT_EQ(ISODayOfWeek(date), r.isoWeekday) << r.year << "-" << r.month << "-" << r.day;
        EXPECT_EQ(DayOfYear(date), r.dayOfYear) << r.year << "-" << r.month << "-" << r.day;
    }
    EXPECT_EQ(DateTimeToDayNumber(Date(9999, 12, 31)), MaxDayNumber);
    // An ISO year starts on the Monday of the week that holds 4 January. In 2021 that is the 4th
    // itself; in 2020 the 4th is a Saturday, so the year starts on 30 December 2019.
    EXPECT_EQ(StartOfISOYear(2021), Date(2021, 1, 4));
    EXPECT_EQ(StartOfISOYear(2020), Date(2019, 12, 30));
    EXPECT_EQ(StartOfISOYear(2026), Date(2025, 12, 29));
}

TEST(DateArithmetic, WholeUnitDifferences) {
    const TDateTime a = At(2021, 9, 9, 10, 0, 0, 900), b = At(2021, 9, 9, 10, 0, 1, 100);
    EXPECT_EQ(SecondsBetween(a, b), 0); // 0.2 s
    EXPECT_EQ(SecondsBetween(b, a), 0);
    EXPECT_EQ(SecondsBetween(At(2021, 9, 9, 0, 0, 0, 0), At(2021, 9, 10, 0, 0, 0, 500)), 86400);
    // The exact difference is -86399.5 seconds. Part units are cut toward zero, giving -86399;
    // rounding down would give -86400.
    EXPECT_EQ(SecondsBetween(At(2021, 9, 10, 0, 0, 0, 0), At(2021, 9, 9, 0, 0, 0, 500)), -86399);
    EXPECT_EQ(HoursBetween(At(2021, 9, 9, 23, 0, 0, 0), At(2021, 9, 10, 22, 59, 59, 999)), 23);
    EXPECT_EQ(DaysBetween(At(2021, 9, 9, 12, 0, 0, 0), At(2021, 9, 16, 11, 0, 0, 0)), 6);
    EXPECT_EQ(WeeksBetween(Date(2021, 9, 9), Date(2021, 9, 23)), 2);
    // Minus 13 days is one whole week back, not two.
    EXPECT_EQ(WeeksBetween(Date(2021, 9, 23), Date(2021, 9, 10)), -1);
    // Far apart dates: the products no longer fit 32 bits.
    EXPECT_EQ(SecondsBetween(Date(1, 1, 1), Date(9999, 12, 31)), 3652058LL * 86400);
    EXPECT_EQ(HoursBetween(Date(9999, 12, 31), Date(1, 1, 1)), -3652058LL * 24);
    EXPECT_EQ(SecondsBetween(Date(1900, 1, 1), Date(2000, 1, 1)), 36524LL * 86400);
    // Subtracting the raw values would give 1.25 days, or 30 hours. The value has to be read as
    // day -1 plus a quarter day, which leaves 18 hours to the epoch.
    EXPECT_EQ(SecondsBetween(-1.25, 0.0), 18 * 3600); // 1899-12-29 06:00 to the epoch
}

TEST(DateArithmetic, NthWeekdayOfTheMonth) {
    struct Case {
        // Weekdays here run from 1 for Sunday to 7 for Saturday, unlike the ISO numbers above:
        // Wednesday 2021-09-01 is 4 and Friday 2021-09-24 is 6.
        int which, dayOfWeek;
        TDateTime date;
        bool expected;
    };
    // September 2021 has Wednesdays on the 1st, 8th, 15th, 22nd and 29th, so the 29th is the last
    // but not the fourth. For 9999-12-31 a look one week ahead would leave the calendar, yet the
    // answer must still be true. The selectors 37 and 31 give false although 24 September is both
    // the fourth and the last Friday.
    const Case cases[] = {
        {LastWeekOfMonth, 6, Date(2021, 9, 24), true},
        {LastWeekOfMonth, 6, Date(2021, 9, 17), false},
        {FirstWeekOfMonth, 4, Date(2021, 9, 1), true},
        {SecondWeekOfMonth, 4, Date(2021, 9, 8), true},
        {ThirdWeekOfMonth, 4, Date(2021, 9, 15), true},
        {FourthWeekOfMonth, 4, Date(2021, 9, 22), true},
        {LastWeekOfMonth, 4, Date(2021, 9, 29), true},
        {FourthWeekOfMonth, 4, Date(2021, 9, 29), false},
        {FirstWeekOfMonth, 5, Date(2021, 9, 1), false},
        {LastWeekOfMonth, 2, Date(2024, 2, 26), true},
        {LastWeekOfMonth, 5, Date(9999, 12, 29), false},
        {LastWeekOfMonth, 6, Date(9999, 12, 31), true},
        {37, 6, Date(2021, 9, 24), false},
        {31, 6, Date(2021, 9, 24), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsNthDayOfWeekInMonth(c.which, c.dayOfWeek, c.date), c.expected)
            << c.which << " " << c.dayOfWeek << " " << c.date;
}

TEST(DateArithmetic, MillisecondCountsSplitIntoUnits) {
    struct Case {
        std::int64_t ms, years, days, hours, mins, secs, msecs;
    };
    // Years are a flat 365 days, so 366 days split into 1 year and 1 day. Each function returns
    // what the larger units leave over, not a total: 3 days and 5 hours give 5 hours, not 77. A
    // negative count puts its sign on each nonzero part.
    const Case cases[] = {
        {31'536'000'000, 1, 0, 0, 0, 0, 0},
        {86'400'000LL * 366, 1, 1, 0, 0, 0, 0},
        {86'400'000LL * 3 + 3'600'000 * 5 + 60'000 * 7 + 1000 * 9 + 11, 0, 3, 5, 7, 9, 11},
        {-(3'600'000 + 1), 0, 0, -1, 0, 0, -1},
        {0, 0, 0, 0, 0, 0, 0},
        {INT64_MAX, 292471208, 247, 7, 12, 55, 807},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(YearsFromMSecs(c.ms), c.years) << c.ms;
        EXPECT_EQ(DaysFromMSecs(c.ms), c.days) << c.ms;
        EXPECT_EQ(HoursFromMSecs(c.ms), c.hours) << c.ms;
        EXPECT_EQ(MinsFromMSecs(c.ms), c.mins) << c.ms;
        EXPECT_EQ(SecsFromMSecs(c.ms), c.secs) << c.ms;
        EXPECT_EQ(MSecsFromMSecs(c.ms), c.msecs) << c.ms;
    }
}

} // namespace
} // namespace engine
