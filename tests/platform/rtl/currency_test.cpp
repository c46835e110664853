/*
 * Checks a fixed-point money type whose raw 64-bit integer is the amount times 10000. The tests
 * compare Raw() rather than decimals, so an error of one unit in the fourth place shows. They
 * cover conversion from floating point, arithmetic, the limits of the range and text in both
 * directions. Results round halves away from zero, and a value out of range raises instead of
 * wrapping.
 */
#include "platform/rtl/currency.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/rtl/exceptions.h"

namespace {

using rtl::Currency;

// 1.00005 scales to 10000.5 and becomes 10001; the negative mirrors it to -10001. The last case is
// the largest raw value, 2^63 - 1.
TEST(Currency, FromExtendedRoundsHalvesAwayFromZero) {
    struct Case {
        long double value;
        int64_t raw;
    } cases[] = {
        {1.00005L, 10001}, {-1.00005L, -10001}, {1.00004L, 10000},
        {0.00005L, 1},     {-0.00005L, -1},     {0.000049L, 0},
        {1.23455, 12346},  {-2.5L, -25000},     {922337203685477.5807L, std::numeric_limits<int64_t>::max()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Currency::FromExtended(c.value).Raw(), c.raw) << (double)c.value;
}

TEST(Currency, FromExtendedOutOfRangeRaises) {
    // 1e15 scales to 1e19, beyond the 64-bit limit of about 9.22e18.
    EXPECT_THROW(Currency::FromExtended(1e15L), rtl::EOverflow);
    EXPECT_THROW(Currency::FromExtended(-1e15L), rtl::EOverflow);
    EXPECT_THROW(Currency::FromExtended(std::numeric_limits<long double>::quiet_NaN()), rtl::EOverflow);
    EXPECT_THROW(Currency::FromExtended(std::numeric_limits<long double>::infinity()), rtl::EOverflow);
}

TEST(Currency, ArithmeticIsExactAndRounded) {
    const Currency a = Currency::FromRaw(12345); // 1.2345
    const Currency b = Currency::FromRaw(30000); // 3
    EXPECT_EQ((a + b).Raw(), 42345);
    EXPECT_EQ((a - b).Raw(), -17655);
    // 12345 * 30000 carries the scale twice; dividing by 10000 gives 37035.
    EXPECT_EQ((a * b).Raw(), 37035);
    // 1.2345 * 1.2345 = 1.52399025 -> 1.5240
    EXPECT_EQ((a * a).Raw(), 15240);
    // 0.0001 * 0.5 = 0.00005 -> 0.0001 (half away from zero), negated likewise
    EXPECT_EQ((Currency::FromRaw(1) * Currency::FromRaw(5000)).Raw(), 1);
    EXPECT_EQ((Currency::FromRaw(-1) * Currency::FromRaw(5000)).Raw(), -1);
    // 1 / 3 = 0.3333; 2 / 3 = 0.6667; -2 / 3 = -0.6667
    EXPECT_EQ((Currency::FromInt(1) / Currency::FromInt(3)).Raw(), 3333);
    EXPECT_EQ((Currency::FromInt(2) / Currency::FromInt(3)).Raw(), 6667);
    EXPECT_EQ((Currency::FromInt(-2) / Currency::FromInt(3)).Raw(), -6667);
    // A plain integer divisor has no scale to cancel, but -20000 / 3 must round to the same -6667.
    EXPECT_EQ((Currency::FromInt(-2) / int64_t{3}).Raw(), -6667);
    EXPECT_LT(Currency::FromRaw(-1), Currency());
    EXPECT_EQ(Currency::FromInt(2), Currency::FromRaw(20000));
}

TEST(Currency, OverflowRaisesInsteadOfWrapping) {
    const Currency max = Currency::FromRaw(std::numeric_limits<int64_t>::max());
    const Currency min = Currency::FromRaw(std::numeric_limits<int64_t>::min());
    EXPECT_THROW(max + Currency::FromRaw(1), rtl::EOverflow);
    EXPECT_THROW(min - Currency::FromRaw(1), rtl::EOverflow);
    // The lowest value has no positive counterpart, so negating it overflows.
    EXPECT_THROW(-min, rtl::EOverflow);
    EXPECT_THROW(max * Currency::FromInt(2), rtl::EOverflow);
    EXPECT_THROW(max * int64_t{2}, rtl::EOverflow);
    // One whole unit above the largest integer part: scaled by 10000 it passes 2^63 - 1.
    EXPECT_THROW(Currency::FromInt(922337203685478), rtl::EOverflow);
    // The divisor is 0.0001, so this multiplies the maximum by 10000.
    EXPECT_THROW(max / Currency::FromRaw(1), rtl::EOverflow);
    EXPECT_THROW(max / Currency(), rtl::EZeroDivide);
    EXPECT_THROW(max / int64_t{0}, rtl::EZeroDivide);
    // The product before rescaling does not fit 64 bits although the result does, so overflow has
    // to be judged on the final value.
    EXPECT_EQ((max * Currency::FromInt(1)).Raw(), max.Raw());
}

TEST(Currency, TextRoundTrip) {
    rtl::TFormatSettings comma;
    comma.DecimalSeparator = ',';
    struct Case {
        const char *text;
        int64_t raw;
        const char *written;
    } cases[] = {
        {"0", 0, "0"},
        {"12.5", 125000, "12.5"},
        {" -0.0001 ", -1, "-0.0001"},
        {"+7", 70000, "7"},
        {".5", 5000, "0.5"},
        {"3.", 30000, "3"},
        {"1.23455", 12346, "1.2346"},
        {"1.234549999", 12345, "1.2345"},
        {"-1.23455", -12346, "-1.2346"},
        {"922337203685477.5807", std::numeric_limits<int64_t>::max(), "922337203685477.5807"},
        {"-922337203685477.5808", std::numeric_limits<int64_t>::min(), "-922337203685477.5808"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(rtl::StrToCurr(c.text, rtl::TFormatSettings{}).Raw(), c.raw) << c.text;
        EXPECT_EQ(rtl::CurrToStr(Currency::FromRaw(c.raw), rtl::TFormatSettings{}), c.written);
    }
    EXPECT_EQ(rtl::StrToCurr("12,5", comma).Raw(), 125000);
    EXPECT_EQ(rtl::CurrToStr(Currency::FromRaw(125000), comma), "12,5");
}

// Outer blanks are accepted in the round trip above, but inner ones are not; a lone point fails
// for want of a digit, while ".5" and "3." pass.
TEST(Currency, BadTextRaises) {
    for (const char *text : {"", " ", "-", ".", "1.2.3", "1,5", "abc", "1e3", "1 000"}) {
        EXPECT_THROW(rtl::StrToCurr(text, rtl::TFormatSettings{}), rtl::EConvertError) << text;
        Currency c;
        EXPECT_FALSE(rtl::TryStrToCurr(text, c, rtl::TFormatSettings{})) << text;
    }
    // Well-formed text out of range raises EOverflow, not EConvertError. This amount is 0.0001
    // above the maximum, though its negative is valid.
    EXPECT_THROW(rtl::StrToCurr("922337203685477.5808", rtl::TFormatSettings{}), rtl::EOverflow);
    EXPECT_THROW(rtl::StrToCurr("99999999999999999999999999999999999999", rtl::TFormatSettings{}), rtl::EOverflow);
}

} // namespace
