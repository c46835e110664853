/*
 * Holds the numeric value helpers to fixed expectations: rounding and cutting of doubles and
 * Currency, powers, packed decimal records, scaled integers, validity of typed text, and number
 * text. Currency values go in and come out as raw 64-bit counts of ten-thousandths, so those
 * comparisons are exact. Larger tests walk a local table and stream the input into the failure
 * message, which identifies the failing row. The BCD tests lean on two helpers, one that prints a
 * record's digits and one that builds a record from digits, and then convert seeded random amounts
 * there and back.
 */
#include "engine/storage/values/numeric.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "platform/rtl/exceptions.h"
#include "process_locale.h"

namespace engine {
namespace {

// The argument counts ten-thousandths: 15000 is 1.5 and 1 is 0.0001.
Currency Raw(std::int64_t raw) {
    return Currency::FromRaw(raw);
}

// Expected values from Python's decimal module on the exact binary value of
// each double (ROUND_HALF_UP and ROUND_DOWN).
TEST(Numeric, FloatRoundingAgreesWithDecimalArithmetic) {
    struct Case {
        double x;
        int decimals;
        double rounded, truncated;
    };
    // Results follow the stored binary value, not the typed decimal. 1.005 is stored slightly
    // below 1.005, so it rounds to 1.0 at two places and cuts to 1.004 at three. 0.125 is stored
    // exactly, so it is a real tie at two places and goes away from zero, to 0.13 or -0.13.
    const Case cases[] = {
        {1.005, 2, 1.0, 1.0},
        {1.005, 3, 1.005, 1.004},
        {-1.005, 2, -1.0, -1.0},
        {-1.005, 6, -1.005, -1.004999},
        {2.5, 0, 3.0, 2.0},
        {-2.5, 0, -3.0, -2.0},
        {0.5, 0, 1.0, 0.0},
        {-0.5, 0, -1.0, 0.0},
        {1.2345, 3, 1.234, 1.234},
        {1.2345, 6, 1.2345, 1.234499},
        {2.675, 1, 2.7, 2.6},
        {2.675, 2, 2.67, 2.67},
        {-2.675, 1, -2.7, -2.6},
        {0.125, 2, 0.13, 0.12},
        {-0.125, 2, -0.13, -0.12},
        {0.285, 2, 0.28, 0.28},
        {1.45, 1, 1.4, 1.4},
        {-1.45, 2, -1.45, -1.44},
        {99.995, 1, 100.0, 99.9},
        {99.995, 2, 100.0, 99.99},
        {1e-07, 6, 0.0, 0.0},
        {3.14159265358979, 6, 3.141593, 3.141592},
        {123456789012.345, 2, 123456789012.35, 123456789012.34},
        {1234567.891, 0, 1234568.0, 1234567.0},
        {1000000000000000.5, 0, 1000000000000001.0, 1000000000000000.0},
        {1000000000000000.5, 3, 1000000000000000.5, 1000000000000000.5},
        {0.0, 3, 0.0, 0.0},
    };
    for (const Case &c : cases) {
        // The places stay an int in the table because streaming a std::uint8_t would print a
        // character instead of a number.
        const auto d = static_cast<std::uint8_t>(c.decimals);
        EXPECT_DOUBLE_EQ(RoundFloat(d, c.x), c.rounded) << c.x << " to " << c.decimals;
        EXPECT_DOUBLE_EQ(TruncateFloat(d, c.x), c.truncated) << c.x << " to " << c.decimals;
    }
    // Cutting goes towards zero, so -2.77 gives -2.7 and not -2.8.
    EXPECT_DOUBLE_EQ(TruncateFloat(1, -2.77), -2.7);
    // More than 20 places count as 20. The input is small enough for that scale: 0.01 times 10^20
    // is 10^18, which fits in 64 bits.
    EXPECT_DOUBLE_EQ(RoundFloat(25, 0.01), RoundFloat(20, 0.01));
}

// A program with windows adopts the user's locale, whose decimal separator
// may be a comma; rounding must not follow it.
TEST(Numeric, FloatRoundingIgnoresTheProcessLocale) {
    // Declared outside the block so that the results outlive the locale object; the checks run
    // after it is destroyed.
    double rounded = 0, truncated = 0;
    {
        testsupport::DecimalCommaLocale comma(LC_NUMERIC);
        rounded = RoundFloat(2, 2.675);
        truncated = TruncateFloat(3, -1.2345);
    }
    // Compared exactly, without the few units of tolerance that EXPECT_DOUBLE_EQ allows. 2.675 is
    // stored just below the tie, hence 2.67.
    EXPECT_EQ(rounded, 2.67);
    EXPECT_EQ(truncated, -1.234);
}

// The value times 10^places, rounded or cut, must fit a signed 64-bit
// integer (2^63 is about 9.22e18), as the host's conversion needs; beyond
// it the floating-point error is raised, for whole numbers too.
TEST(Numeric, ScaledValuesBeyondSixtyFourBitsRaise) {
    struct Case {
        double x;
        int decimals;
        bool fits;
    };
    // The limit applies to the scaled value. -922337203685477 at 4 places becomes
    // -9223372036854770000, just inside the range, while a fifth place makes it ten times too
    // large. A tiny value passes even at 20 places, and infinity and NaN raise like any value that
    // is too big.
    const Case cases[] = {
        {1e300, 0, false},
        {1e300, 2, false},
        {-1e19, 0, false},
        {1e19, 0, false},
        {-1.7976931348623157e308, 4, false},
        {1.5, 30, false}, // 30 places count as 20: 1.5e20
        {1.5, 20, false},
        {1.5, 18, true},
        {9.2e18, 0, true},
        {-9.2e18, 0, true},
        {9.3e18, 0, false},
        {-9223372036854775808.0, 0, true}, // -2^63 itself fits
        {9223372036854775808.0, 0, false}, // 2^63 does not
        {-922337203685477.0, 4, true},
        {-922337203685477.0, 5, false},
        {1000000000000000.5, 6, false},
        {1e-300, 20, true},
        {std::numeric_limits<double>::infinity(), 0, false},
        {std::numeric_limits<double>::quiet_NaN(), 0, false},
    };
    for (const Case &c : cases) {
        const auto d = static_cast<std::uint8_t>(c.decimals);
        // One flag serves both functions, since rounding and cutting share the same limit.
        if (c.fits) {
            EXPECT_NO_THROW(RoundFloat(d, c.x)) << c.x << " to " << c.decimals;
            EXPECT_NO_THROW(TruncateFloat(d, c.x)) << c.x << " to " << c.decimals;
        } else {
            EXPECT_THROW(RoundFloat(d, c.x), rtl::EMathError) << c.x << " to " << c.decimals;
            EXPECT_THROW(TruncateFloat(d, c.x), rtl::EMathError) << c.x << " to " << c.decimals;
        }
    }
    // The loop checks only that nothing is raised, so these lines also pin the values returned at
    // the edges.
    EXPECT_EQ(RoundFloat(0, -9223372036854775808.0), -9223372036854775808.0);
    EXPECT_EQ(TruncateFloat(18, 1.5), 1.5);
    EXPECT_EQ(RoundFloat(20, 1e-300), 0.0);
}

// Currency rounding works on whole ten-thousandths: expected values from
// Python's decimal module (ROUND_HALF_UP, ROUND_DOWN).
TEST(Numeric, CurrencyRoundingAgreesWithDecimalArithmetic) {
    // The rounded column is ignored when overflows is set. The truncated column is checked for
    // every row, because cutting moves towards zero and so cannot leave the range.
    struct Case {
        std::int64_t raw;
        int decimals;
        std::int64_t rounded;
        bool overflows;
        std::int64_t truncated;
    };
    // At d places the rounding unit is 10^(4-d) raw units. 10050 at 2 places has unit 100 and a
    // remainder of 50, a tie, so it becomes 10100. INT64_MAX ends in 807: at 2 places it goes down
    // to ...800, but at 3 places it would go up to ...810, past the limit, and must raise. Four
    // places or more leave the amount unchanged.
    const Case cases[] = {
        {10050, 2, 10100, false, 10000},
        {-10050, 2, -10100, false, -10000},
        {10050, 1, 10000, false, 10000},
        {12345, 2, 12300, false, 12300},
        {12345, 3, 12350, false, 12340},
        {-12345, 3, -12350, false, -12340},
        {12345, 9, 12345, false, 12345},
        {5000, 0, 10000, false, 0},
        {-5000, 0, -10000, false, 0},
        {15000, 0, 20000, false, 10000},
        {25000, 0, 30000, false, 20000},
        {-15000, 0, -20000, false, -10000},
        {4999, 0, 0, false, 0},
        {4999, 3, 5000, false, 4990},
        {-4999, 1, -5000, false, -4000},
        {1, 3, 0, false, 0},
        {-1, 4, -1, false, -1},
        {123456789, 0, 123460000, false, 123450000},
        {-987654321, 3, -987654320, false, -987654320},
        {0, 2, 0, false, 0},
        {INT64_MAX, 0, 0, true, 9223372036854770000LL},
        {INT64_MAX, 2, 9223372036854775800LL, false, 9223372036854775800LL},
        {INT64_MAX, 3, 0, true, 9223372036854775800LL},
        {INT64_MIN, 1, 0, true, -9223372036854775000LL},
        {INT64_MIN, 2, -9223372036854775800LL, false, -9223372036854775800LL},
        {INT64_MIN, 4, INT64_MIN, false, INT64_MIN},
    };
    for (const Case &c : cases) {
        const auto d = static_cast<std::uint8_t>(c.decimals);
        if (c.overflows) {
            EXPECT_THROW(RoundCurrency(d, Raw(c.raw)), rtl::EOverflow) << c.raw << " to " << c.decimals;
        } else {
            EXPECT_EQ(RoundCurrency(d, Raw(c.raw)).Raw(), c.rounded) << c.raw << " to " << c.decimals;
        }
        EXPECT_EQ(TruncateCurrency(d, Raw(c.raw)).Raw(), c.truncated) << c.raw << " to " << c.decimals;
    }
    // -12.3456 becomes -12, not -13: the fraction is dropped towards zero.
    EXPECT_EQ(CurrencyInt(Raw(-123456)).Raw(), -120000);
}

// The exponent comes first and the base second. A zero exponent gives 1.0000, raw 10000, even for
// a zero base, and an exponent of one returns the base unchanged.
TEST(Numeric, CurrencyPowerRoundsEachProductAndChecksOverflow) {
    EXPECT_EQ(CurrencyPower(0, Raw(0)).Raw(), 10000);
    EXPECT_EQ(CurrencyPower(1, Raw(-25000)).Raw(), -25000);
    EXPECT_EQ(CurrencyPower(3, Raw(15000)).Raw(), 33750); // 1.5^3
    EXPECT_EQ(CurrencyPower(2, Raw(10001)).Raw(), 10002); // 1.00020001 -> 1.0002
    EXPECT_EQ(CurrencyPower(2, Raw(150)).Raw(), 2);       // 2.25 units -> 2
    EXPECT_EQ(CurrencyPower(2, Raw(50)).Raw(), 0);        // 0.25 units -> 0
    EXPECT_EQ(CurrencyPower(3, Raw(-20000)).Raw(), -80000);
    // The base is raw 10^14, that is 10^10. Its square is 10^20, or raw 10^24, far beyond 64 bits.
    EXPECT_THROW(CurrencyPower(2, Raw(10000LL * 10'000'000'000LL)), rtl::EOverflow);
    EXPECT_EQ(FloatPower(3, 2.0L), 8.0L);
    EXPECT_EQ(FloatPower(0, 0.0L), 1.0L);
}

// Writes out all 64 digits of a record, the high half of each byte first. A half-byte above 9
// shows as '?', so bytes that were never written cannot pass for digits.
std::string Nibbles(const BcdValue &bcd) {
    std::string digits;
    for (int i = 0; i < 64; ++i) {
        const int nibble = i % 2 == 0 ? bcd.Digits[i / 2] >> 4 : bcd.Digits[i / 2] & 15;
        digits += static_cast<char>(nibble < 10 ? '0' + nibble : '?');
    }
    return digits;
}

TEST(Numeric, CurrencyToBcdWritesRightAlignedDigits) {
    struct Case {
        std::int64_t raw;
        int places;
        std::uint8_t signPlaces;
        const char *digits;
    };
    // In the sign byte, 0x80 marks a negative amount and the low bits hold the number of places.
    // Surplus places are cut, not rounded: 12.3456 at 3 places gives 12345. A zero amount records
    // 0 places whatever was asked, whereas -0.0001 cut to nothing keeps its 2 places and loses
    // only the sign. INT64_MIN has a magnitude one above INT64_MAX, so it cannot simply be negated
    // in 64 bits.
    const Case cases[] = {
        {125000, 2, 2, "00000000000000000000000000001250"},
        {-125000, 2, 0x82, "00000000000000000000000000001250"},
        {123456, 4, 4, "00000000000000000000000000123456"},
        {123456, 0, 0, "00000000000000000000000000000012"}, // fraction dropped
        {123456, 3, 3, "00000000000000000000000000012345"},
        {INT64_MAX, 4, 4, "00000000000009223372036854775807"},
        {INT64_MIN, 4, 0x84, "00000000000009223372036854775808"},
        {-1, 2, 2, "00000000000000000000000000000000"}, // no digit left, no sign
        {0, 3, 0, "00000000000000000000000000000000"},
    };
    for (const Case &c : cases) {
        BcdValue bcd;
        // Filled with a non-digit pattern first, so that any byte the conversion leaves untouched
        // shows up in the comparison.
        std::memset(&bcd, 0xEE, sizeof bcd);
        CurrencyToBCD(static_cast<std::uint8_t>(c.places), bcd, Raw(c.raw));
        EXPECT_EQ(bcd.Precision, 32) << c.raw;
        EXPECT_EQ(bcd.SignAndPlaces, c.signPlaces) << c.raw;
        // The number ends at digit 32, matching the precision of 32, and the remaining 32 digits
        // must be zero.
        EXPECT_EQ(Nibbles(bcd), std::string(c.digits) + std::string(32, '0')) << c.raw;
    }
    BcdValue bcd;
    // Currency has four decimals, so a request for a fifth is refused.
    EXPECT_THROW(CurrencyToBCD(5, bcd, Raw(1)), std::invalid_argument);
}

// Packs digit characters two to a byte, with 'A' standing for the invalid half-byte 10. The record
// starts zeroed because the digits are merged in with |=, and digits not given stay zero. The
// precision is stored as passed and need not match the text, which lets a test build an impossible
// record. The text may hold at most 64 characters.
BcdValue MakeBcd(int precision, std::uint8_t signPlaces, const std::string &digits) {
    BcdValue bcd{};
    bcd.Precision = static_cast<std::uint8_t>(precision);
    bcd.SignAndPlaces = signPlaces;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const int nibble = digits[i] == 'A' ? 10 : digits[i] - '0';
        bcd.Digits[i / 2] |= static_cast<std::uint8_t>(i % 2 == 0 ? nibble << 4 : nibble);
    }
    return bcd;
}

TEST(Numeric, BcdToCurrencyReadsAnyPrecisionAndRefusesBadRecords) {
    EXPECT_EQ(BCDToCurrency(BcdValue{}).Raw(), 0);
    // 12345 with 2 places is 123.45, raw 1234500.
    EXPECT_EQ(BCDToCurrency(MakeBcd(5, 2, "12345")).Raw(), 1234500);
    EXPECT_EQ(BCDToCurrency(MakeBcd(5, 0x82, "12345")).Raw(), -1234500);
    EXPECT_EQ(BCDToCurrency(MakeBcd(8, 6, "12345678")).Raw(), 123457);     // 12.345678
    EXPECT_EQ(BCDToCurrency(MakeBcd(8, 0x86, "12345650")).Raw(), -123457); // half away
    // With 60 of 64 digits after the point this is 1111.1111..., of which four decimals are kept.
    EXPECT_EQ(BCDToCurrency(MakeBcd(64, 60, std::string(64, '1'))).Raw(), 11111111);
    // 0.999... rounds up through every digit to 1.0000.
    EXPECT_EQ(BCDToCurrency(MakeBcd(64, 60, "0000" + std::string(60, '9'))).Raw(), 10000);
    // Three kinds of damaged record are refused: a half-byte that is no digit, a precision above
    // 64, and more places than digits. A well-formed record that is too large raises the overflow
    // error instead.
    EXPECT_THROW(BCDToCurrency(MakeBcd(3, 0, "1A3")), rtl::EConvertError);
    EXPECT_THROW(BCDToCurrency(MakeBcd(65, 0, "1")), rtl::EConvertError);
    EXPECT_THROW(BCDToCurrency(MakeBcd(2, 3, "12")), rtl::EConvertError);
    EXPECT_THROW(BCDToCurrency(MakeBcd(32, 0, std::string(32, '9'))), rtl::EOverflow);
    EXPECT_THROW(BCDToCurrency(MakeBcd(64, 0, std::string(64, '9'))), rtl::EOverflow);

    // The fixed seed makes a failure repeatable. The 64-bit draws are cast to signed, so negative
    // amounts are covered as well.
    std::mt19937_64 rng(7);
    for (int i = 0; i < 2000; ++i) {
        const auto raw = static_cast<std::int64_t>(rng());
        BcdValue bcd;
        CurrencyToBCD(4, bcd, Raw(raw));
        ASSERT_EQ(BCDToCurrency(bcd).Raw(), raw);
        CurrencyToBCD(2, bcd, Raw(raw));
        // Two places lose the last two raw digits. Integer division also cuts towards zero, so raw
        // / 100 * 100 is right for negative amounts too.
        ASSERT_EQ(BCDToCurrency(bcd).Raw(), raw / 100 * 100);
    }
}

TEST(Numeric, ScaledIntegersOfTheOlderStorage) {
    struct Case {
        std::int64_t v;
        std::int64_t raw;
    };
    // The last decimal digit is the number of places and the digits before it are the number.
    // 12342 is 1234 with 2 places, 12.34, raw 123400; 71 is 7 with 1 place, 0.7; -5 has nothing
    // before its places digit and gives 0.
    const Case cases[] = {{12342, 123400}, {-12342, -123400}, {-5, 0},           {0, 0},
                          {10, 10000},     {71, 7000},        {1234564, 123456}, {9990, 9990000}};
    for (const Case &c : cases)
        EXPECT_EQ(DecodeScaledInteger(c.v).Raw(), c.raw) << c.v;
    // The separator in the settings must not change the decoded amount.
    rtl::TFormatSettings comma;
    comma.DecimalSeparator = ',';
    EXPECT_EQ(DecodeScaledInteger(12342, comma).Raw(), 123400);
}

TEST(Numeric, ValidityOfTypedValues) {
    struct Case {
        bool (*test)(std::string_view);
        const char *text;
        bool valid;
    };
    // The integer rows sit on both sides of each type's limits. "$" introduces hexadecimal, so
    // $7FFFFFFF is the largest 32-bit value. Booleans ignore case but accept no other words, and
    // 29 February passes only in a leap year.
    const Case cases[] = {
        {IsValidWord, "65535", true},
        {IsValidWord, "65536", false},
        {IsValidWord, "-1", false},
        {IsValidSmallInt, "32767", true},
        {IsValidSmallInt, "-32768", true},
        {IsValidSmallInt, "32768", false},
        {IsValidInteger, "-2147483648", true},
        {IsValidInteger, "2147483648", false},
        {IsValidInteger, "$7FFFFFFF", true},
        {IsValidInteger, "12a", false},
        {IsValidLargeInt, "-9223372036854775808", true},
        {IsValidLargeInt, "9223372036854775808", false},
        {IsValidBoolean, "tRUe", true},
        {IsValidBoolean, "yes", false},
        {IsValidFloat, "1.5e3", true},
        {IsValidFloat, "1,5", false},
        {IsValidFloat, "nan", false},
        {IsValidFloat, "+-1", false},
        {IsValidCurrency, "-12.3456", true},
        {IsValidCurrency, "12.3.4", false},
        {IsValidSQLDate, "2024-02-29", true},
        {IsValidSQLDate, "2023-02-29", false},
        {IsValidSQLTime, "23:59:59.999", true},
        {IsValidSQLTime, "24:00", false},
        {IsValidSQLDateTime, "2021-09-09 10:00", true},
        {IsValidSQLDateTime, "2021-09-09 25:00", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.test(c.text), c.valid) << c.text;

    // With the day first, 12/31/2021 asks for month 31 and must fail.
    rtl::TFormatSettings user;
    user.ShortDateFormat = "dd/mm/yyyy";
    user.LongTimeFormat = "hh:nn:ss";
    struct UserCase {
        bool (*test)(std::string_view, const rtl::TFormatSettings &);
        const char *text;
        bool valid;
    };
    // Missing trailing parts are accepted, but extra fields or text after the value are not. 31
    // December exists in every year, so the row without a year does not depend on when the test
    // runs.
    const UserCase userCases[] = {
        {IsValidDate, "31/12/2021", true},
        {IsValidDate, "12/31/2021", false},
        {IsValidDate, "31/12/2021/5", false},
        {IsValidDate, "31/12", true}, // this year
        {IsValidTime, "23:15:00", true},
        {IsValidTime, "23:75:00", false},
        {IsValidTime, "23:15", true},
        {IsValidTime, "23:15:00 junk", false},
        {IsValidDateTime, "31/12/2021 23:15:00", true},
        {IsValidDateTime, "31/12/2021 25:00", false},
    };
    for (const UserCase &c : userCases)
        EXPECT_EQ(c.test(c.text, user), c.valid) << c.text;
}

TEST(Numeric, NumberTextRoundTripsWithTheSettingsSeparator) {
    rtl::TFormatSettings comma;
    comma.DecimalSeparator = ',';
    // The list includes the largest finite double and the smallest positive one. Exact equality
    // requires the text to carry enough digits to identify each double.
    for (double x : {0.1, -1.5, 1e-300, 123456789.125, 1.7976931348623157e308, 5e-324}) {
        EXPECT_EQ(AnsiStrToFloat(FloatToAnsiStr(x, comma), comma), x);
        EXPECT_EQ(FloatToAnsiStr(x, comma).find('.'), std::string::npos);
    }
    // Surrounding spaces and a single sign are accepted. The point is refused once the separator
    // is a comma, and a number too large for a double raises instead of becoming infinity.
    EXPECT_EQ(AnsiStrToFloat(" +2,5 ", comma), 2.5);
    EXPECT_THROW(AnsiStrToFloat("2.5", comma), rtl::EConvertError);
    EXPECT_THROW(AnsiStrToFloat("1e999", comma), rtl::EConvertError);
    for (const char *twoSigns : {"+-1", "-+1", "++1", "--1"})
        EXPECT_THROW(AnsiStrToFloat(twoSigns, comma), rtl::EConvertError) << twoSigns;
    // The sign stands before the hexadecimal mark: $1F is 31, so the result is -31.
    EXPECT_EQ(AnsiStrToInt(" -$1F "), -31);
    // 4294967296 is 2^32, one more than 32 bits can hold.
    EXPECT_THROW(AnsiStrToInt("4294967296"), rtl::EConvertError);
    EXPECT_EQ(IntToAnsiStr(INT64_MIN), "-9223372036854775808");
}

TEST(Numeric, MinimumAndMaximum) {
    EXPECT_EQ(ByteMax(0x1FF, 0x0FE), 0x1FF); // low bytes decide, the whole argument returns
    // 0x101 is the larger number, but its low byte 0x01 loses to 0x02.
    EXPECT_EQ(ByteMax(0x101, 0x002), 0x002);
    EXPECT_EQ(WordMax(65535, 1), 65535);
    EXPECT_EQ(SmallIntMin(-32768, 1), -32768);
    EXPECT_EQ(CurrencyMax(Raw(-1), Raw(1)).Raw(), 1);
    EXPECT_EQ(LargeIntMin(INT64_MIN, 0), INT64_MIN);
}

} // namespace
} // namespace engine
