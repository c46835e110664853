/*
 * Checks the conversions between day-number doubles and date or time text: writing through
 * patterns, reading back by the same settings, and refusing bad text. Most tests walk a table and
 * compare with values built by EncodeDate and EncodeTime. Settings are passed in explicitly; the
 * last test alone relies on the process-wide ones.
 */
#include "platform/rtl/date_format.h"

#include <gtest/gtest.h>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/number_format.h"

namespace {

using rtl::EncodeDate;
using rtl::EncodeTime;

// Settings with Portuguese long names in Windows-1252 bytes and a day-first short date. Fields not
// set here keep their defaults, short names among them, which is why "ddd, mmm d" gives "Thu, Sep
// 9" while "dddd mmmm" gives "quinta setembro".
rtl::TFormatSettings Brazilian() {
    rtl::TFormatSettings s;
    s.DateSeparator = '/';
    s.TimeSeparator = ':';
    s.ShortDateFormat = "dd/mm/yyyy";
    s.LongDateFormat = "dddd, d 'de' mmmm 'de' yyyy";
    s.LongMonthNames = {"janeiro", "fevereiro", "mar\xE7o", "abril",   "maio",     "junho",
                        "julho",   "agosto",    "setembro", "outubro", "novembro", "dezembro"};
    // Sunday stands first. A hex escape swallows every hex digit after it, so a literal is split
    // where the next letter is one of a to f. The "mar\xE7o" above needs no split because "o" is
    // no hex digit.
    s.LongDayNames = {"domingo",
                      "segunda",
                      "ter\xE7"
                      "a",
                      "quarta",
                      "quinta",
                      "sexta",
                      "s\xE1"
                      "bado"};
    return s;
}

TEST(FormatDateTime, PatternTable) {
    // Thursday 2021-09-09 13:05:07.042
    const double value = EncodeDate(2021, 9, 9) + EncodeTime(13, 5, 7, 42);
    rtl::TFormatSettings dashes;
    dashes.DateSeparator = '-';
    dashes.TimeSeparator = '.';
    // In "hh dd mm" a day token stands between, so "mm" is the month again, 09 and not 05. The
    // marker's case follows the pattern: "am/pm" writes "pm" and "AM/PM" writes "PM".
    struct Case {
        const char *pattern;
        const char *expected;
    } cases[] = {
        {"yyyy-mm-dd", "2021-09-09"},
        {"dd/mm/yyyy", "09/09/2021"},
        {"DD/MM/YYYY", "09/09/2021"},
        {"d/m/yy", "9/9/21"},
        {"yyyymmddhhnnss", "20210909130507"},
        // "m" after an hour token is minutes, separators and all; elsewhere a month.
        {"hh:mm:ss", "13:05:07"},
        {"hh:mm", "13:05"},
        {"yyyymmddhhmmsszzz", "20210909130507042"},
        {"yyyy-mm-dd-hh-mm-ss-zzz", "2021-09-09-13-05-07-042"},
        {"zzzhhmmss", "042130507"},
        {"hh dd mm", "13 09 09"},
        {"mm hh", "09 13"},
        {"hhnnsszzz", "130507042"},
        {"h:n:s.z", "13:5:7.42"},
        {"YYMM", "2109"},
        {"M/d/yyyy", "9/9/2021"},
        // Names and the 12-hour clock.
        {"ddd, mmm d", "Thu, Sep 9"},
        {"dddd mmmm", "quinta setembro"},
        {"hh:mm:ss.zzz ampm", "01:05:07.042 PM"},
        {"h:nn am/pm", "1:05 pm"},
        {"h:nn AM/PM", "1:05 PM"},
        {"h a/p", "1 p"},
        // Literals and the composite formats.
        {"'dd' \"hh\" dd", "dd hh 09"},
        {"dd 'de' mmmm", "09 de setembro"},
        {"c", "09/09/2021 13:05:07"},
        {"ddddd t", "09/09/2021 13:05"},
        {"dddddd", "quinta, 9 de setembro de 2021"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rtl::FormatDateTime(c.pattern, value, Brazilian()), c.expected) << c.pattern;
    // "/" and ":" are the settings' separators; quoted ones are not.
    EXPECT_EQ(rtl::FormatDateTime("dd/mm/yyyy hh:nn '/:'", value, dashes), "09-09-2021 13.05 /:");
}

TEST(FormatDateTime, ClockEdges) {
    // Hour 0 shows as 12 AM and noon as 12 PM. Day 0 is 30/12/1899, and a negative value splits
    // into a whole day and a forward fraction: -1.25 is day -1, 29/12/1899, at a quarter of the
    // day, 06:00. The "c" pattern leaves out a midnight time, as the last case shows.
    struct Case {
        double value;
        const char *pattern;
        const char *expected;
    } cases[] = {
        {EncodeTime(0, 5, 0, 0), "hh:nn ampm", "12:05 AM"},
        {EncodeTime(12, 0, 0, 0), "hh:nn ampm", "12:00 PM"},
        {EncodeTime(23, 59, 59, 999), "hh:nn:ss.zzz", "23:59:59.999"},
        {0, "dd/mm/yyyy hh:nn", "30/12/1899 00:00"},
        {-1.25, "dd/mm/yyyy hh:nn", "29/12/1899 06:00"},
        {EncodeDate(1, 1, 1), "yyyy-mm-dd ddd", "0001-01-01 Mon"},
        {EncodeDate(2000, 1, 1), "c", "01/01/2000"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rtl::FormatDateTime(c.pattern, c.value, Brazilian()), c.expected) << c.pattern;
    EXPECT_EQ(rtl::DateToStr(EncodeDate(2021, 9, 9), rtl::TFormatSettings{}), "09/09/2021");
    EXPECT_EQ(rtl::TimeToStr(EncodeTime(8, 1, 2, 0), rtl::TFormatSettings{}), "08:01:02");
}

TEST(StrToDate, ReadsInTheShortFormatsOrder) {
    rtl::TFormatSettings iso;
    iso.DateSeparator = '-';
    iso.ShortDateFormat = "yyyy-mm-dd";
    EXPECT_EQ(rtl::StrToDate("09/09/2021", Brazilian()), EncodeDate(2021, 9, 9));
    // Blanks around the text are dropped. The day comes first here, giving 1 February; the default
    // settings below put the month first and read the same date as 2 January.
    EXPECT_EQ(rtl::StrToDate(" 1/2/2021 ", Brazilian()), EncodeDate(2021, 2, 1));
    EXPECT_EQ(rtl::StrToDate("1/2/2021", rtl::TFormatSettings{}), EncodeDate(2021, 1, 2));
    EXPECT_EQ(rtl::StrToDate("2024-02-29", iso), EncodeDate(2024, 2, 29));
    EXPECT_EQ(rtl::StrToDate("0001-01-01", iso), EncodeDate(1, 1, 1));
    // Without a year: this year.
    rtl::Word y, m, d;
    rtl::DecodeDate(rtl::Date(), y, m, d);
    EXPECT_EQ(rtl::StrToDate("25/12", Brazilian()), EncodeDate(y, 12, 25));
}

TEST(StrToDate, TwoDigitYearWindow) {
    // The window opens at the current year minus the window. With 50 in 2021 it opens at 1971, so
    // 71 becomes 1971, while 70 would fall before it and becomes 2070. With 20 in 2099 it opens at
    // 2079, so 5 lands in the next century, 2105.
    struct Case {
        int year, window, current, expected;
    } cases[] = {
        {71, 50, 2021, 1971}, {70, 50, 2021, 2070}, {99, 50, 2021, 1999}, {0, 50, 2021, 2000},
        {71, 0, 2021, 2071},  {5, 20, 2099, 2105},  {79, 20, 2099, 2079}, {21, 50, 2021, 2021},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rtl::ExpandTwoDigitYear(c.year, c.window, c.current), c.expected) << c.year << " " << c.window;
    rtl::TFormatSettings s = Brazilian();
    s.TwoDigitYearCenturyWindow = 0;
    rtl::Word y, m, d;
    rtl::DecodeDate(rtl::StrToDate("31/12/99", s), y, m, d);
    // The year just read is passed in as the current one, so the test depends on no fixed century:
    // with window 0, 99 expanded from 2099 must give 2099 again.
    EXPECT_EQ(y, rtl::Word(rtl::ExpandTwoDigitYear(99, 0, y)));
    EXPECT_EQ(y % 100, 99);
}

TEST(StrToTime, ClockForms) {
    // The marker may stand before or after the clock, and with it a bare hour is enough: "10 PM"
    // is read, while "12" alone is refused in the table of bad texts below.
    struct Case {
        const char *text;
        double value;
    } cases[] = {
        {"13:05", EncodeTime(13, 5, 0, 0)},         {"13:05:07", EncodeTime(13, 5, 7, 0)},
        {"13:05:07.042", EncodeTime(13, 5, 7, 42)}, {"1:05 pm", EncodeTime(13, 5, 0, 0)},
        {"01:30 PM", EncodeTime(13, 30, 0, 0)},     {"12:15 AM", EncodeTime(0, 15, 0, 0)},
        {"12:30 PM", EncodeTime(12, 30, 0, 0)},     {"PM 2:00", EncodeTime(14, 0, 0, 0)},
        {"10 PM", EncodeTime(22, 0, 0, 0)},         {" 0:00 ", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rtl::StrToTime(c.text, rtl::TFormatSettings{}), c.value) << c.text;
}

TEST(StrToDateTime, DateAndTime) {
    const auto s = Brazilian();
    EXPECT_EQ(rtl::StrToDateTime("09/09/2021 10:00", s), EncodeDate(2021, 9, 9) + EncodeTime(10, 0, 0, 0));
    EXPECT_EQ(rtl::StrToDateTime("09/09/2021", s), EncodeDate(2021, 9, 9));
    EXPECT_EQ(rtl::StrToDateTime("10:30 PM", s), EncodeTime(22, 30, 0, 0));
    // Before day 0 the time is taken away from the day number: day -1 and 0.25 make -1.25, not
    // -0.75.
    EXPECT_EQ(rtl::StrToDateTime("29/12/1899 06:00", s), -1.25);
    // What the formatter writes, the reader takes back.
    const double value = EncodeDate(2024, 2, 29) + EncodeTime(23, 59, 58, 0);
    EXPECT_EQ(rtl::StrToDateTime(rtl::DateTimeToStr(value, s), s), value);
}

TEST(DateTimeParsing, BadTextRaisesWithItsMessage) {
    const auto s = Brazilian();
    // The kind picks the raising function, its Try twin and the message ending, so all three must
    // keep the same order.
    struct Case {
        const char *text;
        int kind; // 0 date, 1 time, 2 date and time
    } cases[] = {
        {"", 0},
        {"30/02/2021", 0},
        {"1/2/3/4", 0},
        {"aa/bb/cccc", 0},
        {"09-09-2021", 0},
        {"9/9/20211", 0},
        {"32/1/2021", 0},
        {"/1/2021", 0},
        {"", 1},
        {"24:00", 1},
        {"12:60", 1},
        {"13:00 PM", 1},
        {"0:30 AM", 1},
        {"12", 1},
        {"1:2:3:4", 1},
        {"10:00:00.1000", 1},
        {"10:00x", 1},
        {"", 2},
        {"09/09/2021 25:00", 2},
        {"x 10:00", 2},
    };
    for (const auto &c : cases) {
        double v;
        const char *suffix[] = {"' is not a valid date", "' is not a valid time", "' is not a valid date and time"};
        try {
            if (c.kind == 0)
                rtl::StrToDate(c.text, s);
            if (c.kind == 1)
                rtl::StrToTime(c.text, s);
            if (c.kind == 2)
                rtl::StrToDateTime(c.text, s);
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const rtl::EConvertError &e) {
            EXPECT_EQ(e.what(), std::string("'") + c.text + suffix[c.kind]);
        }
        // The Try twin must answer false for the same text. It runs outside the try block, so an
        // exception from it would fail the test.
        const bool ok = c.kind == 0   ? rtl::TryStrToDate(c.text, v, s)
                        : c.kind == 1 ? rtl::TryStrToTime(c.text, v, s)
                                      : rtl::TryStrToDateTime(c.text, v, s);
        EXPECT_FALSE(ok) << c.text;
    }
}

} // namespace

namespace {

// The process starts with the users' own settings, Brazilian Portuguese.
TEST(ProcessFormatSettings, StartBrazilian) {
    const rtl::TFormatSettings &s = rtl::FormatSettings();
    const rtl::TDateTime saturday = EncodeDate(2026, 3, 7) + EncodeTime(14, 5, 0, 0);
    EXPECT_EQ(rtl::DateTimeToStr(saturday), "07/03/2026 14:05:00");
    EXPECT_EQ(rtl::FormatDateTime(s.LongDateFormat, saturday), "s\xE1"
                                                               "bado, 7 de mar\xE7"
                                                               "o de 2026");
    // No settings are passed here or to DateTimeToStr above, so both use the process-wide ones: a
    // dot between thousands, a comma before the decimals.
    EXPECT_EQ(rtl::FormatFloat(",0.00", 1234.5), "1.234,50");
    EXPECT_EQ(s.CurrencyString, "R$");
}

} // namespace
