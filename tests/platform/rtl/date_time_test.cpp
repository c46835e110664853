/*
 * Checks the calendar arithmetic on day-number doubles, where whole days count from 30 December
 * 1899 and the fraction is the time of day. Tables drive encoding, decoding and weekdays together;
 * refused input, rounding and the limits follow. The clock functions come last, and their results
 * can only be bounded.
 */
#include "platform/rtl/date_time.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

using rtl::Word;

TEST(DateTime, EncodeAndDecodeKnownDayNumbers) {
    // Weekdays run from 1 for Sunday to 7 for Saturday, also below day 0. February 1900 ends at
    // day 60 and March starts at 61, as 1900 is no leap year, while 1600 and 2000 are.
    struct Case {
        Word y, m, d;
        double day;
        int week_day;
    } cases[] = {
        {1899, 12, 30, 0, 7},      {1899, 12, 31, 1, 1},   {1900, 1, 1, 2, 2},         {1900, 2, 28, 60, 4},
        {1900, 3, 1, 61, 5},       {2000, 1, 1, 36526, 7}, {2000, 2, 29, 36585, 3},    {2000, 3, 1, 36586, 4},
        {2024, 2, 29, 45351, 5},   {1, 1, 1, -693593, 2},  {9999, 12, 31, 2958465, 6}, {1899, 12, 29, -1, 6},
        {1600, 2, 29, -109512, 3},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(rtl::EncodeDate(c.y, c.m, c.d), c.day) << c.y << "-" << c.m << "-" << c.d;
        Word y, m, d;
        rtl::DecodeDate(c.day, y, m, d);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(m, c.m);
        EXPECT_EQ(d, c.d);
        EXPECT_EQ(rtl::DayOfWeek(c.day), c.week_day) << c.day;
    }
}

TEST(DateTime, InvalidDatesAndTimesAreRefused) {
    struct Case {
        Word y, m, d;
    } dates[] = {{0, 1, 1},     {10000, 1, 1}, {2023, 2, 29}, {1900, 2, 29},
                 {2024, 13, 1}, {2024, 0, 1},  {2024, 4, 31}, {2024, 1, 0}};
    for (const auto &c : dates) {
        // A marker value, to show that a refused date leaves the output as it was.
        double out = -5;
        EXPECT_FALSE(rtl::TryEncodeDate(c.y, c.m, c.d, out));
        EXPECT_EQ(out, -5);
        EXPECT_THROW(rtl::EncodeDate(c.y, c.m, c.d), rtl::EConvertError);
    }
    double out;
    EXPECT_FALSE(rtl::TryEncodeTime(24, 0, 0, 0, out));
    EXPECT_FALSE(rtl::TryEncodeTime(0, 60, 0, 0, out));
    EXPECT_FALSE(rtl::TryEncodeTime(0, 0, 60, 0, out));
    EXPECT_FALSE(rtl::TryEncodeTime(0, 0, 0, 1000, out));
    EXPECT_THROW(rtl::EncodeTime(25, 0, 0, 0), rtl::EConvertError);
}

TEST(DateTime, TimeOfDayRoundsToTheMillisecond) {
    EXPECT_EQ(rtl::EncodeTime(12, 0, 0, 0), 0.5);
    EXPECT_EQ(rtl::EncodeTime(6, 0, 0, 0), 0.25);
    // In the last case the whole part is day -1 and the fraction rounds up to a full day, so the
    // date moves on to day 0, 30 December 1899.
    struct Case {
        double value;
        Word y, m, d, h, n, s, z;
    } cases[] = {
        {36526.75, 2000, 1, 1, 18, 0, 0, 0},
        {36526 + rtl::EncodeTime(23, 59, 59, 999), 2000, 1, 1, 23, 59, 59, 999},
        // A hair under midnight rounds into the next day, date included.
        {36526.99999999999, 2000, 1, 2, 0, 0, 0, 0},
        // Before the epoch the fraction still counts forward from midnight.
        {-1.25, 1899, 12, 29, 6, 0, 0, 0},
        {-0.5, 1899, 12, 30, 12, 0, 0, 0},
        {-1.99999999999, 1899, 12, 30, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        Word y, m, d, h, n, s, z;
        rtl::DecodeDateTime(c.value, y, m, d, h, n, s, z);
        EXPECT_EQ((std::array<Word, 7>{y, m, d, h, n, s, z}), (std::array<Word, 7>{c.y, c.m, c.d, c.h, c.n, c.s, c.z}))
            << c.value;
    }
    // On a negative day the time is subtracted: adding it would give -0.75, which reads as 18:00
    // on 30 December.
    EXPECT_EQ(rtl::ComposeDateTime(-1, 0.25), -1.25);
    EXPECT_EQ(rtl::ComposeDateTime(2, 0.25), 2.25);
    EXPECT_EQ(rtl::DateOf(-1.25), -1);
    EXPECT_EQ(rtl::TimeOf(-1.25), 0.25);
}

TEST(DateTime, OutOfRangeValuesDecodeToZeros) {
    for (double v : {-693595.0, 2958467.0, double(NAN), double(INFINITY)}) {
        // Starting from ones proves that the zeros were written by the call.
        Word y = 1, m = 1, d = 1;
        rtl::DecodeDate(v, y, m, d);
        EXPECT_EQ(y + m + d, 0) << v;
        EXPECT_EQ(rtl::DayOfWeek(v), 0);
    }
}

TEST(DateTime, NowIsTodayPlusTime) {
    const double before = rtl::Now();
    const double today = rtl::Date();
    const double after = rtl::Now();
    EXPECT_GT(before, rtl::EncodeDate(2020, 1, 1));
    // Today is held between two readings of the clock, so the test passes even if midnight falls
    // between the calls.
    EXPECT_LE(std::floor(before), today);
    EXPECT_LE(today, std::floor(after));
    EXPECT_GE(rtl::Time(), 0);
    EXPECT_LT(rtl::Time(), 1);
}

} // namespace
