/*
 * Checks the conversion of dates, times and numbers to and from text under patterns and separators
 * given by the caller. The first three tests parse text directly and expect EConvertError when it
 * does not fit. The later ones go through field buffers, where import replaces the text by its
 * stored binary form and export turns that back into text in the same bytes. There, bad data is
 * reported by a false result and a defined buffer content instead of an exception.
 */
#include "engine/storage/values/explicit_formats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/storage/values/numeric.h"
#include "engine/storage/values/sql_literals.h"
#include "platform/rtl/exceptions.h"

namespace engine {
namespace {

rtl::TDateTime Date(int y, int m, int d) {
    return rtl::EncodeDate(static_cast<rtl::Word>(y), static_cast<rtl::Word>(m), static_cast<rtl::Word>(d));
}
rtl::TDateTime Time(int h, int n, int s = 0, int z = 0) {
    return rtl::EncodeTime(static_cast<rtl::Word>(h), static_cast<rtl::Word>(n), static_cast<rtl::Word>(s),
                           static_cast<rtl::Word>(z));
}

TEST(ExplicitFormats, DatesFollowThePatternsOrderAndSeparator) {
    const auto settings = rtl::TFormatSettings::Invariant(); // window of 50 years
    struct Case {
        const char *text;
        const char *format;
        rtl::TDateTime expected;
    };
    // With reference year 2021 the window starts at 2021 - 50 = 1971, so two-digit years fall in
    // 1971 to 2070: 99 becomes 1999, 71 stays 1971 and 70 becomes 2070.
    const Case cases[] = {
        {"09/09/2021", "dd/mm/yyyy", Date(2021, 9, 9)},
        {"2021-09-09", "yyyy-mm-dd", Date(2021, 9, 9)},
        {"12-31-99", "mm-dd-yy", Date(1999, 12, 31)},
        {"1-2-71", "m-d-yy", Date(1971, 1, 2)}, // base year 1971: still this century
        {"1-2-70", "m-d-yy", Date(2070, 1, 2)},
        {"1.2.0070", "d.m.yyyy", Date(70, 2, 1)},       // four digits: no window
        {"9 9 2021", "dd mm yyyy", rtl::TDateTime(-1)}, // no separator: one part only
    };
    for (const Case &c : cases) {
        // Here -1 marks a text that must be refused. It is also the value of 1899-12-29, so that
        // date cannot serve as an expected result in this table.
        if (c.expected == -1) {
            EXPECT_THROW(FormattedStrToDate(c.text, c.format, settings, 2021), rtl::EConvertError) << c.text;
        } else {
            EXPECT_DOUBLE_EQ(FormattedStrToDate(c.text, c.format, settings, 2021), c.expected) << c.text;
        }
    }
    // Without a window a two-digit year stays in the reference year's century.
    auto noWindow = settings;
    noWindow.TwoDigitYearCenturyWindow = 0;
    EXPECT_DOUBLE_EQ(FormattedStrToDate("1-2-99", "m-d-yy", noWindow, 2021), Date(2099, 1, 2));
    EXPECT_DOUBLE_EQ(FormattedStrToDate("1-2-05", "m-d-yy", noWindow, 2021), Date(2005, 1, 2));
    // Caught by hand because the message matters too: it must quote the text as it was passed in.
    try {
        FormattedStrToDate("31/02/2021", "dd/mm/yyyy", settings, 2021);
        FAIL();
    } catch (const rtl::EConvertError &e) {
        EXPECT_STREQ(e.what(), "'31/02/2021' is not a valid date");
    }
}

TEST(ExplicitFormats, TimesReadTwelveHourTextAndMilliseconds) {
    struct Case {
        const char *text;
        const char *format;
        rtl::TDateTime expected;
    };
    // A pattern with ampm reads the hour on a twelve-hour clock. 12 AM is hour 0, 12 PM stays 12,
    // and a missing marker counts as AM, so a bare 12:15 becomes 00:15.
    const Case cases[] = {
        {"01:30 PM", "hh:mm ampm", Time(13, 30)},
        {"12:15 AM", "hh:mm ampm", Time(0, 15)},
        {"12:15 PM", "hh:mm ampm", Time(12, 15)},
        {"12:15", "hh:mm ampm", Time(0, 15)},
        {"10:20:30.400 pm", "hh:mm:ss.zzz ampm", Time(22, 20, 30, 400)},
        {"10:20:30.400", "hh:mm:ss.zzz", Time(10, 20, 30, 400)},
        {"10.20.30", "hh.mm.ss", Time(10, 20, 30)},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(FormattedStrToTime(c.text, c.format), c.expected) << c.text;
    EXPECT_THROW(FormattedStrToTime("10:20", "hh:mm:ss"), rtl::EConvertError);
    EXPECT_THROW(FormattedStrToTime("25:00", "hh:mm"), rtl::EConvertError);
}

TEST(ExplicitFormats, TimestampsNeedBothParts) {
    const auto settings = rtl::TFormatSettings::Invariant();
    // The plain sum is a valid expected value only because the date lies after the epoch, where
    // the time fraction adds to the day.
    EXPECT_DOUBLE_EQ(FormattedStrToDateTime("09/09/2021 01:30 PM", "dd/mm/yyyy", "hh:mm ampm", settings, 2021),
                     Date(2021, 9, 9) + Time(13, 30));
    // In turn: no time at all, a blank with nothing behind it, and no date before the blank. The
    // message quotes the whole text, not the part that failed.
    for (const char *text : {"09/09/2021", "09/09/2021 ", " 01:30"}) {
        try {
            FormattedStrToDateTime(text, "dd/mm/yyyy", "hh:mm", settings, 2021);
            ADD_FAILURE() << text;
        } catch (const rtl::EConvertError &e) {
            EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid date and time");
        }
    }
    EXPECT_THROW(FormattedStrToDateTime("09/09/2021 01:30", "", "hh:mm", settings, 2021), rtl::EConvertError);
}

TEST(ExplicitFormats, FieldBuffersConvertInPlaceBothWays) {
    char buffer[256] = "09/09/2021";
    EXPECT_TRUE(ImportDateTimeValue(buffer, sizeof buffer, dtDate, "dd/mm/yyyy", "hh:mm"));
    std::int32_t day;
    // Import has overwritten the text with a 4-byte day number. Copying it out avoids reading a
    // char array through an integer pointer.
    std::memcpy(&day, buffer, 4);
    EXPECT_EQ(day, DateTimeToDayNumber(Date(2021, 9, 9)));
    EXPECT_TRUE(ExportDateTimeValue(buffer, sizeof buffer, dtDate, "yyyy-mm-dd", "hh:mm"));
    EXPECT_STREQ(buffer, "2021-09-09");

    std::strcpy(buffer, "10:20:30.040 pm");
    EXPECT_TRUE(ImportDateTimeValue(buffer, sizeof buffer, dtTime, "", "hh:mm:ss.zzz ampm"));
    EXPECT_TRUE(ExportDateTimeValue(buffer, sizeof buffer, dtTime, "", "hh:mm:ss.zzz ampm"));
    EXPECT_STREQ(buffer, "10:20:30.040 PM");

    std::strcpy(buffer, "2021-09-09 23:59:58");
    EXPECT_TRUE(ImportDateTimeValue(buffer, sizeof buffer, dtTimestamp, "yyyy-mm-dd", "hh:mm:ss"));
    // Minutes may be written nn as well as mm; the import above used mm for the same field.
    EXPECT_TRUE(ExportDateTimeValue(buffer, sizeof buffer, dtTimestamp, "dd/mm/yy", "hh:nn:ss"));
    EXPECT_STREQ(buffer, "09/09/21 23:59:58");

    std::strcpy(buffer, "31/02/2021");
    EXPECT_FALSE(ImportDateTimeValue(buffer, sizeof buffer, dtDate, "dd/mm/yyyy", ""));
    std::memcpy(&day, buffer, 4);
    // A failed import does not leave the old text behind, whose bytes would pass for a day number;
    // the field holds the epoch day instead.
    EXPECT_EQ(day, EpochDayNumber);

    const std::int32_t corrupt = -5;
    std::memcpy(buffer, &corrupt, 4);
    EXPECT_FALSE(ExportDateTimeValue(buffer, sizeof buffer, dtDate, "yyyy-mm-dd", ""));
    EXPECT_STREQ(buffer, "");

    // Stored timestamps at the calendar's edges: what rounds to a millisecond
    // outside it (or is no number) exports as nothing.
    const double msPerDay = MSecsPerDay;
    struct StampCase {
        double stamp;
        bool valid;
        const char *text;
    };
    // A stamp is the day number times the milliseconds of a day, rounded to the nearest
    // millisecond before the range check. At the upper end, 0.4 ms before the limit rounds up into
    // the year 10000 and is refused; at the lower end, 0.4 ms too early still rounds to the first
    // instant, while 0.6 ms does not.
    const StampCase stamps[] = {
        {(MaxDayNumber + 1.0) * msPerDay - 1, true, "Friday 9999-12-31 23:59:59.999"},
        {(MaxDayNumber + 1.0) * msPerDay - 0.4, false, ""},
        {MinDayNumber * msPerDay, true, "Monday 0001-01-01 00:00:00.000"},
        {MinDayNumber * msPerDay - 0.4, true, "Monday 0001-01-01 00:00:00.000"},
        {MinDayNumber * msPerDay - 0.6, false, ""},
        {std::nan(""), false, ""},
    };
    for (const StampCase &c : stamps) {
        std::memcpy(buffer, &c.stamp, sizeof c.stamp);
        EXPECT_EQ(ExportDateTimeValue(buffer, sizeof buffer, dtTimestamp, "dddd yyyy-mm-dd", "hh:mm:ss.zzz"), c.valid)
            << c.stamp;
        EXPECT_STREQ(buffer, c.text) << c.stamp;
    }

    std::strcpy(buffer, "keep");
    // A type that is neither date nor time counts as success and leaves the buffer as it was.
    EXPECT_TRUE(ImportDateTimeValue(buffer, sizeof buffer, dtString, "yyyy", "hh"));
    EXPECT_STREQ(buffer, "keep");
    char small[8] = "";
    // A buffer this small raises an exception instead of returning false, even though a four-digit
    // year with its terminator would fit in 8 bytes.
    EXPECT_THROW(ExportDateTimeValue(small, sizeof small, dtDate, "yyyy", ""), std::invalid_argument);
}

TEST(ExplicitFormats, NumbersUseTheChosenSeparatorOnAnyHost) {
    // Both host separators are tried so that a conversion that falls back on the global setting
    // fails in one of the rounds.
    for (char host : {'.', ','}) {
        // The settings are shared, so this copy is put back at the end of each round. The checks
        // use EXPECT because an ASSERT would return early and leave the changed separator to later
        // tests.
        rtl::TFormatSettings saved = rtl::FormatSettings();
        rtl::FormatSettings().DecimalSeparator = host;
        EXPECT_EQ(SeparatedStrToFloat("1234,5", ','), 1234.5);
        EXPECT_EQ(FloatToSeparatedStr(',', 1234.5), "1234,5");
        // Raw currency counts ten-thousandths: -0.12345 is -1234.5 of them and rounds to -1235.
        EXPECT_EQ(SeparatedStrToCurrency("-0,12345", ',').Raw(), -1235);
        EXPECT_EQ(CurrencyToSeparatedStr(',', rtl::Currency::FromRaw(12345000)), "1234,5");
        EXPECT_THROW(SeparatedStrToFloat("1234.5", ','), rtl::EConvertError);

        char buffer[256] = "1234,5";
        EXPECT_TRUE(ImportNumberValue(buffer, sizeof buffer, dtFloat, 0, ','));
        double x;
        std::memcpy(&x, buffer, 8);
        EXPECT_EQ(x, 1234.5);
        EXPECT_TRUE(ExportNumberValue(buffer, sizeof buffer, dtFloat, ','));
        EXPECT_STREQ(buffer, "1234,5");

        std::strcpy(buffer, "-12,349");
        // The 2 is the number of decimal places to keep. Unlike the currency conversion above, the
        // surplus digit is cut, so -12,349 becomes -12.34 and not -12.35.
        EXPECT_TRUE(ImportNumberValue(buffer, sizeof buffer, dtBCD, 2, ','));
        BcdValue bcd;
        std::memcpy(&bcd, buffer, sizeof bcd);
        EXPECT_EQ(bcd.Places(), 2);
        EXPECT_EQ(BCDToCurrency(bcd).Raw(), -123400); // fraction beyond the places is dropped
        EXPECT_TRUE(ExportNumberValue(buffer, sizeof buffer, dtBCD, ','));
        EXPECT_STREQ(buffer, "-12,34");

        std::strcpy(buffer, "12x");
        EXPECT_FALSE(ImportNumberValue(buffer, sizeof buffer, dtBCD, 2, ','));
        std::memcpy(&bcd, buffer, sizeof bcd);
        // After a failed import the field holds a valid zero, not the remains of the text.
        EXPECT_EQ(BCDToCurrency(bcd).Raw(), 0);
        rtl::FormatSettings() = saved;
    }
}

} // namespace
} // namespace engine
