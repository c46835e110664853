/*
 * Checks the conversions between SQL literal text, date-times held as a double count of days, and
 * the stored forms. A stored date is a day number in which 0001-01-01 is 1, a stored time is
 * milliseconds since midnight, and a timestamp is the day number times the milliseconds of a day
 * plus the time. Tables fix the accepted spellings and the error messages, and a seeded loop sends
 * random values through text and back. One test changes the shared format settings and must put
 * them back for the tests that follow.
 */
#include "engine/storage/values/sql_literals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/memory.h"

namespace engine {
namespace {

TDateTime Date(int y, int m, int d) {
    return rtl::EncodeDate(static_cast<rtl::Word>(y), static_cast<rtl::Word>(m), static_cast<rtl::Word>(d));
}
// The last argument is in milliseconds.
TDateTime Time(int h, int n, int s = 0, int z = 0) {
    return rtl::EncodeTime(static_cast<rtl::Word>(h), static_cast<rtl::Word>(n), static_cast<rtl::Word>(s),
                           static_cast<rtl::Word>(z));
}

// Returns the error text so that a table can compare it. Only EConvertError is caught, so an
// exception of another kind fails the test, and the fallback text matches none of the expected
// messages.
std::string MessageOf(void (*reader)(std::string_view), std::string_view text) {
    try {
        reader(text);
    } catch (const rtl::EConvertError &e) {
        return e.what();
    }
    return "(no error)";
}

TEST(SqlLiterals, TimesAreWrittenInTheirShortestForm) {
    struct Case {
        TDateTime value;
        bool military;
        const char *text;
    };
    // Zero seconds and milliseconds are left out. The digits after the point are a count of
    // milliseconds, not a decimal fraction: 5 ms is written ".5" and 250 ms ".250". On the 12-hour
    // clock both midnight and noon show hour 12.
    const Case cases[] = {
        {Time(10, 30, 0, 250), true, "10:30:00.250"},
        {Time(10, 30), true, "10:30"},
        {Time(10, 30, 5), true, "10:30:05"},
        {Time(10, 30, 5, 5), true, "10:30:05.5"},
        {Time(0, 5), false, "12:05 AM"},
        {Time(12, 0), false, "12:00 PM"},
        {Time(23, 59, 59, 999), false, "11:59:59.999 PM"},
        {Time(0, 0), true, "00:00"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TimeToSQLStr(c.military, c.value), c.text);
    // The year is padded to four digits.
    EXPECT_EQ(DateToSQLStr(Date(21, 9, 9)), "0021-09-09");
    EXPECT_EQ(DateTimeToSQLStr(true, Date(2021, 9, 9) + Time(8, 0)), "2021-09-09 08:00");
}

TEST(SqlLiterals, ReadersAcceptTheLooseForms) {
    struct Case {
        TDateTime (*reader)(std::string_view);
        const char *text;
        TDateTime expected;
    };
    // The AM or PM mark may lead or follow, in either case, and 12:30 AM is half past midnight. As
    // in the writer, ".5" means 5 ms. A short year is taken literally, so 21 is the year 21. A
    // time alone falls on day 0. Before day 0 the time fraction counts away from zero, so 06:00 on
    // day -1 is -1.25.
    const Case cases[] = {
        {SQLStrToTime, "12:30 PM", Time(12, 30)},
        {SQLStrToTime, "12:30 AM", Time(0, 30)},
        {SQLStrToTime, "1:05 pm", Time(13, 5)},
        {SQLStrToTime, "am 1:05", Time(1, 5)},
        {SQLStrToTime, "12:30:15.5", Time(12, 30, 15, 5)},
        {SQLStrToTime, "12:30:15.250", Time(12, 30, 15, 250)},
        {SQLStrToTime, " 7:00 ", Time(7, 0)},
        {SQLStrToDate, "2021-9-9", Date(2021, 9, 9)},
        {SQLStrToDate, "21-09-09", Date(21, 9, 9)},
        {SQLStrToDate, "0001-01-01", Date(1, 1, 1)},
        {SQLStrToDate, "9999-12-31", Date(9999, 12, 31)},
        {SQLStrToDateTime, "2021-09-09 10:00", Date(2021, 9, 9) + Time(10, 0)},
        {SQLStrToDateTime, "10:00", Time(10, 0)},
        {SQLStrToDateTime, "2021-09-09", Date(2021, 9, 9)},
        {SQLStrToDateTime, "1899-12-29 06:00", -1.25},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(c.reader(c.text), c.expected) << c.text;
}

TEST(SqlLiterals, BadTextRaisesTheReadersMessage) {
    struct Case {
        // The readers return values, so each row wraps its reader in a lambda without captures,
        // which converts to this plain function pointer.
        void (*reader)(std::string_view);
        const char *text;
        const char *message;
    };
    // 65545 is 65536 + 9: cut to 16 bits it would pass as month 9, so the range has to be checked
    // before narrowing. The combined reader quotes the whole text and names both parts even if
    // only one is bad.
    const Case cases[] = {
        {[](std::string_view t) { SQLStrToDate(t); }, "2021-02-30", "'2021-02-30' is not a valid date"},
        {[](std::string_view t) { SQLStrToDate(t); }, "-2021-01-01", "'-2021-01-01' is not a valid date"},
        {[](std::string_view t) { SQLStrToDate(t); }, "2021-65545-1", "'2021-65545-1' is not a valid date"},
        {[](std::string_view t) { SQLStrToDate(t); }, "20210101", "'20210101' is not a valid date"},
        {[](std::string_view t) { SQLStrToTime(t); }, "24:00", "'24:00' is not a valid time"},
        {[](std::string_view t) { SQLStrToTime(t); }, "13:00 PM", "'13:00 PM' is not a valid time"},
        {[](std::string_view t) { SQLStrToTime(t); }, "1000", "'1000' is not a valid time"},
        {[](std::string_view t) { SQLStrToTime(t); }, "10:00:00.1000", "'10:00:00.1000' is not a valid time"},
        {[](std::string_view t) { SQLStrToDateTime(t); }, "2021-02-30 10:00",
         "'2021-02-30 10:00' is not a valid date and time"},
        {[](std::string_view t) { SQLStrToDateTime(t); }, "2021-02-03 99:00",
         "'2021-02-03 99:00' is not a valid date and time"},
        {[](std::string_view t) { SQLStrToBoolean(t); }, "yes", "'yes' is not a valid boolean"},
        {[](std::string_view t) { SQLStrToBoolean(t); }, " true", "' true' is not a valid boolean"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MessageOf(c.reader, c.text), c.message);
}

TEST(SqlLiterals, TextsRoundTripForEveryType) {
    std::mt19937 rng(42);
    for (int i = 0; i < 500; ++i) {
        const std::int32_t day = std::uniform_int_distribution<std::int32_t>(MinDayNumber, MaxDayNumber)(rng);
        // The upper bound is the last millisecond of the day; one more would belong to the next
        // day.
        const std::int32_t ms = std::uniform_int_distribution<std::int32_t>(0, MSecsPerDay - 1)(rng);
        const TDateTime date = DayNumberToDateTime(day);
        const TDateTime stamp = JoinDateTime({day, ms});
        ASSERT_EQ(DateTimeToDayNumber(SQLStrToDate(DateToSQLStr(date))), day);
        for (bool military : {true, false}) {
            ASSERT_EQ(DateTimeToTimeMSecs(SQLStrToTime(TimeToSQLStr(military, TimeMSecsToDateTime(ms)))), ms);
            // Split back into whole days and milliseconds, so that the comparison is between
            // integers and not between fractions of a day.
            const DayAndTime back = SplitDateTime(SQLStrToDateTime(DateTimeToSQLStr(military, stamp)));
            ASSERT_EQ(back.Day, day);
            ASSERT_EQ(back.MSecs, ms);
        }
        const double x = std::uniform_real_distribution<double>(-1e12, 1e12)(rng);
        ASSERT_EQ(SQLStrToFloat(FloatToSQLStr(x)), x);
        // The outer generator yields only 32 bits per call, so it seeds a 64-bit one to reach the
        // whole Currency range.
        const auto raw = static_cast<std::int64_t>(std::mt19937_64(rng())());
        ASSERT_EQ(SQLStrToCurrency(CurrencyToSQLStr(rtl::Currency::FromRaw(raw))).Raw(), raw);
    }
    for (bool b : {true, false})
        EXPECT_EQ(SQLStrToBoolean(BooleanToSQLStr(b)), b);
    EXPECT_TRUE(SQLStrToBoolean("tRuE"));
    EXPECT_FALSE(SQLStrToBoolean("FALSE"));
}

TEST(SqlLiterals, NumbersIgnoreTheHostSeparator) {
    // A copy of the shared settings, written back at the end. EXPECT checks carry on after a
    // failure, so the restoring line is still reached; a failed ASSERT would return before it.
    rtl::TFormatSettings saved = rtl::FormatSettings();
    rtl::FormatSettings().DecimalSeparator = ',';
    EXPECT_EQ(FloatToSQLStr(1.5), "1.5");
    EXPECT_EQ(SQLStrToFloat("1.5"), 1.5);
    EXPECT_THROW(SQLStrToFloat("1,5"), rtl::EConvertError);
    EXPECT_EQ(CurrencyToSQLStr(rtl::Currency::FromRaw(-12345)), "-1.2345");
    // 2.00005 is 20000.5 ten-thousandths, and the half goes up.
    EXPECT_EQ(SQLStrToCurrency("2.00005").Raw(), 20001);
    rtl::FormatSettings() = saved;
}

TEST(SqlLiterals, StoredFormsOfDatesAndTimes) {
    EXPECT_EQ(DateTimeToDayNumber(Date(1, 1, 1)), 1);
    EXPECT_EQ(DateTimeToDayNumber(0), EpochDayNumber);
    EXPECT_EQ(DateTimeToDayNumber(Date(9999, 12, 31)), MaxDayNumber);
    // Day -1 is 29 December 1899, and the fraction .25 counts forward from that midnight to 06:00.
    const DayAndTime before = SplitDateTime(-1.25); // 1899-12-29 06:00
    EXPECT_EQ(before.Day, EpochDayNumber - 1);
    EXPECT_EQ(before.MSecs, 6 * 3600 * 1000);
    EXPECT_DOUBLE_EQ(JoinDateTime(before), -1.25);
    // The time is about 0.009 ms short of midnight. Rounded to whole milliseconds it fills the
    // day, so it must carry into 2 January and not give a time of 24 hours.
    const DayAndTime almost = SplitDateTime(Date(2021, 1, 1) + 0.9999999999);
    EXPECT_EQ(almost.Day, DateTimeToDayNumber(Date(2021, 1, 2)));
    EXPECT_EQ(almost.MSecs, 0);
    // Dates this early are negative, where adding the time with a plain plus would move it
    // backwards; ComposeDateTime joins the two parts instead. Day 2 plus one second is 172801000.
    EXPECT_DOUBLE_EQ(DateTimeToTimestamp(rtl::ComposeDateTime(Date(1, 1, 2), Time(0, 0, 1))), 2.0 * MSecsPerDay + 1000);
    EXPECT_DOUBLE_EQ(TimestampToDateTime(2.0 * MSecsPerDay + 1000), rtl::ComposeDateTime(Date(1, 1, 2), Time(0, 0, 1)));
}

// Computed date-times and stored timestamps can lie far outside the
// calendar or be damaged: their day counts saturate instead of wrapping.
TEST(SqlLiterals, ValuesBeyondTheStoredRangeDoNotWrap) {
    constexpr std::int32_t minimum = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t maximum = std::numeric_limits<std::int32_t>::max();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        TDateTime value;
        std::int32_t day;
        std::int32_t msecs;
    };
    // Values too large either way stop at the limit with a time of 0, and NaN reads like date-time
    // 0. The last two rows are just inside the range and must come through unchanged. The limits
    // become double before the subtraction, because minimum - EpochDayNumber would overflow in 32
    // bits.
    const Case cases[] = {
        {1e300, maximum, 0},
        {inf, maximum, 0},
        {-1e300, minimum, 0},
        {-inf, minimum, 0},
        {std::nan(""), EpochDayNumber, 0},
        {static_cast<double>(maximum) - EpochDayNumber - 1 + 0.5, maximum - 1, MSecsPerDay / 2},
        {static_cast<double>(minimum) - EpochDayNumber, minimum, 0},
    };
    for (const Case &c : cases) {
        const DayAndTime split = SplitDateTime(c.value);
        EXPECT_EQ(split.Day, c.day) << c.value;
        EXPECT_EQ(split.MSecs, c.msecs) << c.value;
    }
    EXPECT_EQ(JoinDateTime({minimum, 0}), static_cast<double>(minimum) - EpochDayNumber);
    EXPECT_EQ(JoinDateTime({maximum, 0}), static_cast<double>(maximum) - EpochDayNumber);

    // Going from timestamp to date-time stays in floating point, so nothing saturates here: NaN
    // and infinity pass through, and a huge value keeps its day count.
    EXPECT_TRUE(std::isnan(TimestampToDateTime(std::nan(""))));
    EXPECT_EQ(TimestampToDateTime(1e300), std::floor(1e300 / MSecsPerDay) - EpochDayNumber);
    EXPECT_EQ(TimestampToDateTime(-inf), -inf);
    // A fraction that rounds up to midnight moves to the next day.
    EXPECT_DOUBLE_EQ(TimestampToDateTime(2.0 * MSecsPerDay - 0.4), TimestampToDateTime(2.0 * MSecsPerDay));
}

TEST(SqlLiterals, LiteralsBecomeStoredValuesInPlace) {
    // The stored value replaces the text at the start of the same buffer, 4 bytes for a date or a
    // time and 8 for a timestamp. It is read back with memcpy because a char array need not be
    // aligned for those types.
    char buffer[32];
    std::strcpy(buffer, "2021-09-09");
    EXPECT_TRUE(ConvertDateTimeLiteral(buffer, sizeof buffer, dtDate));
    std::int32_t day;
    std::memcpy(&day, buffer, 4);
    EXPECT_EQ(day, DateTimeToDayNumber(Date(2021, 9, 9)));

    std::strcpy(buffer, "10:00:01");
    EXPECT_TRUE(ConvertDateTimeLiteral(buffer, sizeof buffer, dtTime));
    std::int32_t ms;
    std::memcpy(&ms, buffer, 4);
    // 10 hours are 36000000 ms, plus 1000 for the second.
    EXPECT_EQ(ms, 36001000);

    std::strcpy(buffer, "0001-01-01 00:00:00.1");
    EXPECT_TRUE(ConvertDateTimeLiteral(buffer, sizeof buffer, dtTimestamp));
    double stamp;
    std::memcpy(&stamp, buffer, 8);
    // Day 1 is 86400000 ms, and ".1" adds 1 ms.
    EXPECT_EQ(stamp, 86400001.0);

    std::strcpy(buffer, "bad");
    // Bad text returns false, yet the buffer is still overwritten, with the timestamp of date-time
    // 0.
    EXPECT_FALSE(ConvertDateTimeLiteral(buffer, sizeof buffer, dtTimestamp));
    std::memcpy(&stamp, buffer, 8);
    EXPECT_EQ(stamp, double(EpochDayNumber) * MSecsPerDay);

    std::strcpy(buffer, "bad");
    // A type that is not a date or time reports success and leaves the text alone.
    EXPECT_TRUE(ConvertDateTimeLiteral(buffer, sizeof buffer, dtInteger));
    EXPECT_STREQ(buffer, "bad");

    // The text and its terminator fill all 4 bytes, and a timestamp needs 8, so the call is
    // refused.
    char small[4] = "1:0";
    EXPECT_THROW(ConvertDateTimeLiteral(small, sizeof small, dtTimestamp), std::invalid_argument);
}

TEST(SqlLiterals, ConvertErrorsFillTheirMarks) {
    try {
        // Only the %s marks are filled, in order; the %d stays as it is.
        RaiseConvertError("'%s' and '%s' %d", {"a", "b"});
        FAIL();
    } catch (const rtl::EConvertError &e) {
        EXPECT_STREQ(e.what(), "'a' and 'b' %d");
    }
    char *block = static_cast<char *>(std::malloc(8));
    rtl::FreeMemAndNil(block);
    EXPECT_EQ(block, nullptr);
    // The pointer is already null here, and a second call must accept that.
    rtl::FreeMemAndNil(block);
}

} // namespace
} // namespace engine
