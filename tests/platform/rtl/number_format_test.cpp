#include "platform/rtl/number_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/currency.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/exceptions.h"
#include "process_locale.h"

namespace {

rtl::TFormatSettings Brazilian() {
    rtl::TFormatSettings s;
    s.DecimalSeparator = ',';
    s.ThousandSeparator = '.';
    return s;
}

TEST(FormatFloat, PatternTable) {
    struct Case {
        const char *pattern;
        long double value;
        const char *expected;
    } cases[] = {
        // Halves go away from zero, judged on the exact binary value.
        {"0.00", 0.125, "0.13"},
        {"0.00", -0.125, "-0.13"},
        {"0", 0.5, "1"},
        {"0", -0.5, "-1"},
        {"0", 2.5, "3"},
        {"0.00", 2.675, "2.67"},      // 2.67499999...
        {"0.00", 1.005, "1.00"},      // 1.00499999...
        {"0.00", 999.995, "1000.00"}, // 999.99500000000000045..., carries into a new digit
        {"0.0", 0.05, "0.1"},
        // Cut to 18 significant digits before the decimals are rounded.
        {"0.0000000000", 1234567890.123456789, "1234567890.1234567200"},
        {"0.00", 1.00499999999999999999L, "1.01"},
        {"0", 1e20, "100000000000000000000"},
        // Grouping, from a "," anywhere before the point.
        {"#,##0.00", 1234567.891, "1,234,567.89"},
        {"#,##0.00", -1234567.891, "-1,234,567.89"},
        {",0.00", 1234.5, "1,234.50"},
        {"#,##0", 999, "999"},
        {"#,##0", 1000, "1,000"},
        {"000,000,000", 123, "000,000,123"},
        {"#,###,###,###,##0.00", 0, "0.00"},
        // Required and optional digits.
        {"000", 5, "005"},
        {"000", 12345, "12345"},
        {"#0.00", 4, "4.00"},
        {"0.##", 1.5, "1.5"},
        {"0.##", 1, "1"},
        {"#.##", 0.5, ".5"},
        {"#.##", -0.5, "-.5"},
        {"#.##", 0, ""},
        {"0.", 5, "5"},
        {".00", 12.5, "12.50"}, // no integer places: the digits are still written
        {"0.0#", 2.125, "2.13"},
        // Zero never carries a minus sign.
        {"0.00", -0.001, "0.00"},
        {"0", -0.0, "0"},
        // Sections: positive;negative;zero, empty ones fall back to the first.
        {"0.00;(0.00)", -5.5, "(5.50)"},
        {"0.00;(0.00)", 5.5, "5.50"},
        {"0.00;;zero", -5.5, "-5.50"},
        {"0.00;;zero", 0, "zero"},
        {"0.00;;zero", 0.001, "zero"},
        {"0.00;neg;", 0, "0.00"},
        {"0.00;'neg'", -1, "neg"},
        // Literals, quoted or not; quoted ";" does not split.
        {"\"R$ \"#,##0.00", 1234.5, "R$ 1,234.50"},
        {"\"R$ \"#,##0.00", -1, "R$ -1.00"},
        {"0.0 'kg;'", 2.25, "2.3 kg;"},
        {"0%", 12, "12%"},
        // No pattern at all: the general text, not an empty one.
        {"", -1234.5, "-1234.5"},
        {";0", 2.5, "2.5"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rtl::FormatFloat(c.pattern, c.value, rtl::TFormatSettings{}), c.expected)
            << c.pattern << " " << static_cast<double>(c.value);
}

// An amount is written from its exact count of ten-thousandths and rounded
// once, so all its 19 digits count where a float keeps 18.
TEST(FormatCurr, RoundsTheExactAmountOnce) {
    struct Case {
        const char *pattern;
        std::int64_t raw;
        const char *expected;
    } cases[] = {
        {",0.00", 9174526112819778547, "917.452.611.281.977,85"},
        {",0.00", -9174526112819778547, "-917.452.611.281.977,85"},
        {",0.00", INT64_MAX, "922.337.203.685.477,58"},
        {",0.00", INT64_MIN, "-922.337.203.685.477,58"},
        {"0.0000", INT64_MIN, "-922337203685477,5808"},
        {",0.00", 50, "0,01"},
        {",0.00", -50, "-0,01"},
        {",0.00", -49, "0,00"},
        {"0.00", 9999999950, "1000000,00"},
        {"0", 25000, "3"},
        {"0", -15000, "-2"},
        {"0.##", 12000, "1,2"},
        {"#,##0.00;(#,##0.00);'nada'", -12345678, "(1.234,57)"},
        {"#,##0.00;(#,##0.00);'nada'", 40, "nada"},
        {"", -125000, "-12,5"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rtl::FormatCurr(c.pattern, rtl::Currency::FromRaw(c.raw), Brazilian()), c.expected)
            << c.pattern << " " << c.raw;
}

TEST(FormatFloat, SeparatorsComeFromTheSettings) {
    EXPECT_EQ(rtl::FormatFloat("#,##0.00", 1234567.5, Brazilian()), "1.234.567,50");
    EXPECT_EQ(rtl::FormatFloat("0.00", 0.5, Brazilian()), "0,50");
}

TEST(FormatFloat, SpecialValues) {
    EXPECT_EQ(rtl::FormatFloat("0.00", NAN, rtl::TFormatSettings{}), "NAN");
    EXPECT_EQ(rtl::FormatFloat("0.00", -INFINITY, rtl::TFormatSettings{}), "-INF");
}

TEST(FloatToStr, GeneralText) {
    struct Case {
        long double value;
        const char *expected;
    } cases[] = {
        {0, "0"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.3"},
        {-2.5, "-2.5"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {999999999999999, "999999999999999"},
        {1e15, "1E15"},
        {1.5e20, "1.5E20"},
        {0.0001, "0.0001"},
        {0.000015, "1.5E-5"},
        {-1e-10, "-1E-10"},
        {123456.789, "123456.789"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rtl::FloatToStr(c.value, rtl::TFormatSettings{}), c.expected);
    EXPECT_EQ(rtl::FloatToStr(1234.5, Brazilian()), "1234,5");
}

// Adds one unit at `index` of a decimal digit string, carrying leftwards; a
// carry out of the first digit adds a new one.
void IncrementAt(std::string &digits, int &point, int index) {
    while (index >= 0 && digits[index] == '9')
        digits[index--] = '0';
    if (index >= 0) {
        ++digits[index];
    } else {
        digits.insert(digits.begin(), '1');
        ++point;
    }
}

// The exact expansion of each value from the C library's printf, at a
// precision that covers every binary fraction digit, cut to 19 significant
// digits and rounded half away from zero to 18: what a pattern of enough
// optional decimals must show, for magnitudes on both sides of every
// shortcut the formatter takes (below 2^-61, across 2^64 and 2^128, far
// beyond).
TEST(FormatFloat, AgreesWithTheExactExpansion) {
    const std::string pattern = "0." + std::string(160, '#');
    std::mt19937_64 random(5);
    for (int i = 0; i < 4000; ++i) {
        const int exponent = -150 + i % 300 + (i % 7 == 0 ? 4000 : 0);
        const long double value = std::ldexp(static_cast<long double>(random() | 1ull << 63), exponent - 63);
        int binary;
        std::frexp(value, &binary);
        std::vector<char> text(6000);
        std::snprintf(text.data(), text.size(), "%.*Lf", std::max(0, 64 - binary), value);

        std::string digits; // significant digits of 0.d1d2... x 10^point
        int point = 0;
        bool before = true;
        for (const char *p = text.data(); *p; ++p) {
            if (*p == '.')
                before = false;
            else if (!digits.empty() || *p != '0')
                digits += *p, point += before;
            else if (!before)
                --point;
        }
        if (digits.size() > 18) {
            const bool up = digits[18] >= '5';
            digits.resize(18);
            if (up)
                IncrementAt(digits, point, 17);
        }
        while (digits.back() == '0')
            digits.pop_back();
        std::string expected = point > 0 ? digits.substr(0, std::min<size_t>(point, digits.size())) : "0";
        expected.append(std::max(0, point - static_cast<int>(digits.size())), '0');
        if (point < static_cast<int>(digits.size()))
            expected += "." + std::string(std::max(0, -point), '0') + digits.substr(std::max(0, point));
        ASSERT_EQ(rtl::FormatFloat(pattern, value, rtl::TFormatSettings{}), expected) << text.data();
    }
}

TEST(StrToFloat, ReadsWithTheSettingsSeparator) {
    struct Case {
        const char *text;
        double value;
    } cases[] = {
        {"1.5", 1.5}, {" -2.5e3 ", -2500}, {".5", 0.5}, {"5.", 5}, {"+7", 7}, {"1E-2", 0.01}, {"1e-5000", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(static_cast<double>(rtl::StrToFloat(c.text, rtl::TFormatSettings{})), c.value) << c.text;
    EXPECT_EQ(rtl::StrToFloat("1234,5", Brazilian()), 1234.5L);
    // Values of up to 15 significant digits survive the general text and the reader.
    for (double v : {0.1, 1e300, -4.9e-300, 123456.789, 987654321012345.0}) {
        double back;
        ASSERT_TRUE(rtl::TryStrToFloat(rtl::FloatToStr(v, Brazilian()), back, Brazilian()));
        EXPECT_EQ(back, v);
    }
}

TEST(StrToFloat, BadTextIsAnError) {
    for (const char *text : {"", " ", "abc", "1.2.3", "1e", "e5", "--1", "1,000", "1 000", "0x10", "1e99999", "nan"}) {
        EXPECT_THROW(rtl::StrToFloat(text, rtl::TFormatSettings{}), rtl::EConvertError) << text;
        double d;
        EXPECT_FALSE(rtl::TryStrToFloat(text, d, rtl::TFormatSettings{})) << text;
    }
    double d;
    EXPECT_FALSE(rtl::TryStrToFloat("1e400", d, rtl::TFormatSettings{})); // fits Extended, not double
    try {
        rtl::StrToFloat("x1", rtl::TFormatSettings{});
        FAIL();
    } catch (const rtl::EConvertError &e) {
        EXPECT_STREQ(e.what(), "'x1' is not a valid floating point value");
    }
}

TEST(StrToInt, DecimalAndHexadecimal) {
    struct Case {
        const char *text;
        int32_t value;
    } good[] = {{"123", 123},
                {" -45 ", -45},
                {"+0", 0},
                {"$FF", 255},
                {"0x10", 16},
                {"$FFFFFFFF", -1},
                {"2147483647", 2147483647},
                {"-2147483648", INT32_MIN},
                {"-$10", -16}};
    for (const auto &c : good)
        EXPECT_EQ(rtl::StrToInt(c.text), c.value) << c.text;
    for (const char *text : {"", "-", "2147483648", "-2147483649", "12a", "1.0", "$", "0x", "- 1", "$100000000"}) {
        int32_t v;
        EXPECT_FALSE(rtl::TryStrToInt(text, v)) << text;
        EXPECT_THROW(rtl::StrToInt(text), rtl::EConvertError) << text;
    }
    EXPECT_EQ(rtl::StrToInt64("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(rtl::StrToInt64("-9223372036854775808"), INT64_MIN);
    EXPECT_THROW(rtl::StrToInt64("9223372036854775808"), rtl::EConvertError);
    EXPECT_EQ(rtl::IntToStr(INT64_MIN), "-9223372036854775808");
}

// A program with windows adopts the user's C locale, whose decimal separator
// may be a comma; only the explicit settings may decide the separators.
TEST(Conversions, IgnoreTheProcessLocale) {
    const rtl::TFormatSettings s;
    const double when = rtl::EncodeDate(2021, 9, 9) + rtl::EncodeTime(13, 5, 7, 42);
    std::string formatted, general, amount, stamp;
    double read = 0, read_time = 0;
    bool read_ok = false, comma_refused = false, time_ok = false;
    {
        testsupport::DecimalCommaLocale comma(LC_ALL);
        formatted = rtl::FormatFloat("#,##0.00", 1234.5, s);
        general = rtl::FloatToStr(10.5, s);
        read_ok = rtl::TryStrToFloat(" 10.5e1 ", read, s);
        comma_refused = !rtl::TryStrToFloat("10,5", read_time, s);
        amount = rtl::CurrToStr(rtl::StrToCurr("1.25", s), s);
        stamp = rtl::FormatDateTime("dd/mm/yyyy hh:nn:ss.zzz", when, s);
        time_ok = rtl::TryStrToDateTime("09/09/2021 13:05:07.042", read_time, s);
    }
    EXPECT_EQ(formatted, "1,234.50");
    EXPECT_EQ(general, "10.5");
    EXPECT_TRUE(read_ok);
    EXPECT_EQ(read, 105);
    EXPECT_TRUE(comma_refused);
    EXPECT_EQ(amount, "1.25");
    EXPECT_EQ(stamp, "09/09/2021 13:05:07.042");
    EXPECT_TRUE(time_ok);
    EXPECT_EQ(read_time, when);
}

} // namespace
