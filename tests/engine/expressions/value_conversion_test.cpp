/*
 * Drives ConvertFieldValue with stored values and checks what it leaves behind, in bytes. Most
 * cases are rows of one table: Convert copies the source bytes into a work buffer, has them
 * converted in place and returns the success flag with the bytes found there, and the loop after
 * the table compares these with the row. A row without an expected value also demands that the
 * target be all zeros. The remaining tests cover what a row cannot express: other format settings,
 * a fixed clock and a buffer of only eight bytes.
 */
#include "engine/expressions/value_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "platform/rtl/clock.h"
#include "value_support.h"

namespace engine {
namespace {

using namespace test;

struct Conversion {
    Value From;
    std::uint8_t ToType;
    std::int32_t ToSize;     // 0: the fixed size of ToType
    std::optional<Value> To; // nothing: the conversion fails
    // Places asked of a BCD target, placed last so that other rows can leave it out. "1.23456"
    // with 4 gives 1.2346, which Bcd takes as 12346 ten-thousandths.
    std::uint8_t ToDecimals = 0;
};

// Runs one conversion in a work buffer as the value copies do, and returns
// what the buffer holds: the target's bytes, or the text up to its zero.
struct Outcome {
    bool Converted;
    // Filled on failure too, since the table test looks at the bytes a failed conversion leaves.
    Value Result;
};

// The same buffer is source and target, so the source bytes are gone after the call. A size of 0
// suits types with a fixed size; rows for text, raw bytes and BLOBs give their own.
Outcome Convert(const Value &from, std::uint8_t toType, std::int32_t toSize, std::uint8_t toDecimals,
                const rtl::TFormatSettings &settings = rtl::TFormatSettings::Invariant()) {
    // The 0xEE filler makes bytes that were never written visible: a target the conversion did not
    // fill or clear cannot pass for zeros. The source must fit in these 513 bytes, as the copy
    // below does not check it.
    std::vector<std::uint8_t> buffer(513, 0xEE);
    std::memcpy(buffer.data(), from.Bytes.data(), from.Bytes.size());
    const std::int32_t size = toSize > 0 ? toSize : FixedDataSize(static_cast<TDataType>(toType));
    // The source length counts the closing zero that Text() appends, so "abc" is passed as 4
    // bytes.
    const bool ok = ConvertFieldValue(from.Type, static_cast<std::int32_t>(from.Bytes.size()), from.Decimals,
                                      buffer.data(), buffer.size(), toDecimals, size, toType, settings);
    Value result{toType, std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + size)};
    // Text may be shorter than its field, and what follows the zero is not part of the value.
    // "abc" in a field of 10 is compared as 4 bytes. After a failure all bytes of the field are
    // kept, so that the check for zeros covers its full width.
    if (toType == dtString && ok) {
        result.Bytes.assign(buffer.begin(),
                            buffer.begin() + static_cast<std::ptrdiff_t>(
                                                 std::strlen(reinterpret_cast<const char *>(buffer.data())) + 1));
    }
    // The places are read from the converted value, not copied from toDecimals, just as Bcd() does
    // for the expected one. The two agree even for zero, which is written without places.
    if (toType == dtBCD && ok)
        result.Decimals = reinterpret_cast<const BcdValue *>(buffer.data())->Places();
    return {ok, result};
}

TEST(ValueConversion, EveryPairOfTypes) {
    // Midnight at the start of 2024-02-29 in milliseconds. Rows add fractions of a millisecond to
    // it, which Timestamp() cannot take: 250.6 ms must round to 251, and half a millisecond before
    // the next midnight must round into March 1.
    const double LeapDayStart = static_cast<double>(DayOf(2024, 2, 29)) * MSecsPerDay;
    // Several rows sit right at a limit. 922337203685477 times 10000 still fits the 64-bit
    // Currency, while one more does not. 4294967297 is 2^32 + 1, so keeping its low 32 bits would
    // wrongly give 1. -9007199254740993 lies one beyond 2^53, where a double can no longer hold
    // each integer, and becomes -9007199254740992. A text target's size includes the zero, so
    // "0123456789" in 6 bytes keeps five characters.
    const Conversion cases[] = {
        // Text is read in the SQL literal forms.
        {Text("2024-02-29"), dtDate, 0, Date(2024, 2, 29)},
        {Text("2024-02-30"), dtDate, 0, std::nullopt},
        {Text("13:45:10"), dtTime, 0, Time(13, 45, 10)},
        {Text("1:30 PM"), dtTime, 0, Time(13, 30, 0)},
        {Text("24:00"), dtTime, 0, std::nullopt},
        {Text("2024-02-29 13:45:10.5"), dtTimestamp, 0, Timestamp(2024, 2, 29, 13, 45, 10, 5)},
        {Text("2024-02-29 x"), dtTimestamp, 0, std::nullopt},
        {Text("true"), dtBoolean, 0, Boolean(1)},
        {Text("FALSE"), dtBoolean, 0, Boolean(0)},
        {Text("yes"), dtBoolean, 0, std::nullopt},
        // Integer text: blanks, a sign, decimal digits; a value the target
        // cannot hold whole fails, never keeping its low bits.
        {Text("70000"), dtSmallInt, 0, std::nullopt},
        {Text("32767"), dtSmallInt, 0, SmallInt(32767)},
        {Text("65535"), dtWord, 0, Word(65535)},
        {Text(" -12 "), dtSmallInt, 0, SmallInt(-12)},
        {Text("+7"), dtInteger, 0, Integer(7)},
        {Text("-1"), dtWord, 0, std::nullopt},
        {Text("2147483647"), dtInteger, 0, Integer(2147483647)},
        {Text("2147483648"), dtInteger, 0, std::nullopt},
        {Text("3000000000"), dtSmallInt, 0, std::nullopt},
        {Text("$FF"), dtInteger, 0, std::nullopt},
        {Text("1e3"), dtInteger, 0, std::nullopt},
        {Text("1 2"), dtInteger, 0, std::nullopt},
        {Text("+-1"), dtInteger, 0, std::nullopt},
        {Text(""), dtInteger, 0, std::nullopt},
        {Text("-9223372036854775808"), dtLargeInt, 0, LargeInt(std::numeric_limits<std::int64_t>::min())},
        {Text("9223372036854775808"), dtLargeInt, 0, std::nullopt},
        {Text("2.5"), dtFloat, 0, Float(2.5)},
        {Text("-1.5e-3"), dtFloat, 0, Float(-1.5e-3)},
        {Text("2,5"), dtFloat, 0, std::nullopt},
        {Text("1e400"), dtFloat, 0, std::nullopt},
        {Text("2.50"), dtBCD, 0, Bcd(25000, 2), 2},
        {Text("1.23456"), dtBCD, 0, Bcd(12346, 4), 4},
        {Text("2,50"), dtBCD, 0, std::nullopt, 2},
        {Text("abcdef"), dtBytes, 4, Raw(dtBytes, {'a', 'b', 'c', 'd'})},
        {Text("ab"), dtVarBytes, 4, Raw(dtVarBytes, {'a', 'b', 0, 0})},
        {Text("abc"), dtBlob, 8, std::nullopt},
        {Text("0123456789"), dtString, 6, Text("01234")},
        {Text("abc"), dtString, 10, Text("abc")},
        // Dates, times and timestamps.
        {Date(2024, 2, 29), dtString, 11, Text("2024-02-29")},
        {Date(2024, 2, 29), dtTimestamp, 0, Timestamp(2024, 2, 29)},
        {Date(2024, 2, 29), dtInteger, 0, std::nullopt},
        {Date(2024, 2, 29), dtBytes, 2, Raw(dtBytes, {Date(2024, 2, 29).Bytes[0], Date(2024, 2, 29).Bytes[1]})},
        {Integer(0), dtDate, 0, std::nullopt},
        // Values outside the calendar have no text.
        {Stored(dtDate, 0), dtString, 11, std::nullopt},
        {Stored(dtTime, MSecsOf(25, 0, 0)), dtString, 11, std::nullopt},
        {Time(9, 5, 0), dtString, 9, Text("09:05")},
        {Time(13, 45, 10, 7), dtString, 13, Text("13:45:10.7")},
        {Time(13, 45, 10), dtDate, 0, std::nullopt},
        {Timestamp(2024, 2, 29, 13, 45, 10), dtString, 24, Text("2024-02-29 13:45:10")},
        {Timestamp(2024, 2, 29, 23, 59, 59, 999), dtDate, 0, Date(2024, 2, 29)},
        {Timestamp(2024, 2, 29, 13, 45, 10, 250), dtTime, 0, Time(13, 45, 10, 250)},
        // Whole milliseconds first, then the split.
        {Stored(dtTimestamp, LeapDayStart + MSecsOf(13, 45, 10, 250) + 0.6), dtTime, 0, Time(13, 45, 10, 251)},
        {Stored(dtTimestamp, LeapDayStart + MSecsPerDay - 0.5), dtDate, 0, Date(2024, 3, 1)},
        {Stored(dtTimestamp, std::numeric_limits<double>::quiet_NaN()), dtDate, 0, std::nullopt},
        {Timestamp(2024, 2, 29), dtInteger, 0, std::nullopt},
        // Booleans.
        {Boolean(1), dtString, 6, Text("True")},
        {Boolean(0), dtString, 6, Text("False")},
        {Boolean(2), dtInteger, 0, Integer(1)},
        {Boolean(1), dtLargeInt, 0, LargeInt(1)},
        {Boolean(1), dtFloat, 0, Float(1.0)},
        {Boolean(1), dtBCD, 0, Bcd(10000, 2), 2},
        {Boolean(1), dtDate, 0, std::nullopt},
        // Short integers: widened with or without sign; narrowed only when
        // the value fits.
        {SmallInt(-5), dtString, 4, Text("-5")},
        {SmallInt(-5), dtBoolean, 0, Boolean(1)},
        {SmallInt(0), dtBoolean, 0, Boolean(0)},
        {SmallInt(-5), dtLargeInt, 0, LargeInt(-5)},
        {SmallInt(-5), dtWord, 0, std::nullopt},
        {SmallInt(5), dtWord, 0, Word(5)},
        {Word(65535), dtInteger, 0, Integer(65535)},
        {Integer(70000), dtSmallInt, 0, std::nullopt},
        {Integer(-32768), dtSmallInt, 0, SmallInt(-32768)},
        {Integer(-7), dtFloat, 0, Float(-7.0)},
        {Integer(-7), dtBCD, 0, Bcd(-70000, 1), 1},
        {Integer(7), dtTime, 0, std::nullopt},
        {LargeInt(4294967297), dtInteger, 0, std::nullopt},
        {LargeInt(-9007199254740993), dtFloat, 0, Float(-9007199254740992.0)},
        {LargeInt(922337203685477), dtBCD, 0, Bcd(9223372036854770000, 0)},
        {LargeInt(922337203685478), dtBCD, 0, std::nullopt},
        {LargeInt(-12345678901234), dtString, 16, Text("-12345678901234")},
        // Floats: cut towards zero, 15 significant digits with a point.
        {Float(-1.9), dtInteger, 0, Integer(-1)},
        {Float(1e30), dtInteger, 0, std::nullopt},
        {Float(5e9), dtInteger, 0, std::nullopt},
        {Float(std::numeric_limits<double>::quiet_NaN()), dtInteger, 0, std::nullopt},
        {Float(std::numeric_limits<double>::infinity()), dtString, 30, std::nullopt},
        {Float(2.5), dtString, 30, Text("2.5")},
        {Float(0.1 + 0.2), dtString, 30, Text("0.3")},
        {Float(1.0 / 3), dtString, 30, Text("0.333333333333333")},
        {Float(1e30), dtString, 30, Text("1e+30")},
        {Float(0.0), dtBoolean, 0, Boolean(0)},
        {Float(1.23456), dtBCD, 0, Bcd(12346, 4), 4},
        {Float(1e20), dtBCD, 0, std::nullopt},
        // BCD values through Currency.
        {Bcd(25000, 2), dtString, 10, Text("2.5")},
        {Bcd(-27500, 2), dtInteger, 0, Integer(-2)},
        {Bcd(25000, 2), dtFloat, 0, Float(2.5)},
        {Bcd(0, 2), dtBoolean, 0, Boolean(0)},
        {Bcd(25000, 2), dtDate, 0, std::nullopt},
        // Raw bytes are taken as they stand, but not as a BLOB.
        {Raw(dtBytes, {1, 2, 3, 4}), dtInteger, 0, Integer(0x04030201)},
        {Raw(dtBytes, {'a', 'b', 'c', 'd', 'e', 0}), dtString, 4, Text("abc")},
        {Raw(dtBytes, {1, 2}), dtBlob, 2, std::nullopt},
        // BLOBs and untyped values are left as they are.
        {Raw(dtBlob, {9, 8, 7}), dtInteger, 3, Raw(dtInteger, {9, 8, 7})},
        {Raw(dtUnknown, {5, 6}), dtFloat, 2, Raw(dtFloat, {5, 6})},
    };
    for (const Conversion &c : cases) {
        // The rows share the same checks, so the trace is what tells which one failed. The type
        // goes through int because a uint8_t would print as a character.
        SCOPED_TRACE(::testing::Message() << "from " << c.From << " to type " << int{c.ToType});
        const Outcome outcome = Convert(c.From, c.ToType, c.ToSize, c.ToDecimals);
        // EXPECT, unlike ASSERT, lets the remaining rows run after a mismatch.
        EXPECT_EQ(outcome.Converted, c.To.has_value());
        if (c.To) {
            // Bytes and places are compared separately; the type is left out because Convert sets
            // it from the row itself.
            EXPECT_EQ(outcome.Result.Bytes, c.To->Bytes);
            EXPECT_EQ(outcome.Result.Decimals, c.To->Decimals);
        } else {
            // The expected zeros are as many as the target's bytes, so a failed conversion must
            // clear the whole field and leave neither filler nor source bytes.
            EXPECT_EQ(outcome.Result.Bytes, std::vector<std::uint8_t>(outcome.Result.Bytes.size(), 0));
        }
    }
}

// Amounts are written with the user's decimal separator and read with it or
// with a point, so literals, imported files and CHAR fields restructured to
// DECIMAL keep their value under a decimal comma.
TEST(ValueConversion, AmountTextUnderADecimalComma) {
    const rtl::TFormatSettings comma = rtl::TFormatSettings::Brazilian();
    EXPECT_EQ(Convert(Bcd(25000, 2), dtString, 10, 0, comma).Result, Text("2,5"));
    // Only amounts follow the user's separator; a float keeps its point under the same settings.
    EXPECT_EQ(Convert(Float(2.5), dtString, 10, 0, comma).Result, Text("2.5"));
    for (const char *text : {"2,50", "2.50", " 2.5 "}) {
        const Outcome read = Convert(Text(text), dtBCD, 0, 2, comma);
        EXPECT_TRUE(read.Converted) << text;
        // Compares the whole Value, places included: each spelling must give 2.5 with two places,
        // whatever digits or blanks were typed.
        EXPECT_EQ(read.Result, Bcd(25000, 2)) << text;
    }
    // Grouped amounts are not numbers in either form.
    EXPECT_FALSE(Convert(Text("1.234,56"), dtBCD, 0, 2, comma).Converted);
}

TEST(ValueConversion, TimeToTimestampTakesTodaysDate) {
    // A quarter of a day is six in the morning. The stamp must take only the date from the clock,
    // so 06:00 must not show up beside or instead of 13:45:10.
    rtl::FixedClock clock(rtl::DateTimeToUnixMs(rtl::EncodeDate(2023, 7, 14) + 0.25));
    // The clock is a local object installed for the whole process, so the conversion has to run
    // between this call and the one with nullptr. Without the reset, later code could reach a
    // clock that no longer exists.
    rtl::SetCurrentClock(&clock);
    const Outcome stamp = Convert(Time(13, 45, 10), dtTimestamp, 0, 0);
    rtl::SetCurrentClock(nullptr);
    EXPECT_TRUE(stamp.Converted);
    EXPECT_EQ(stamp.Result, Timestamp(2023, 7, 14, 13, 45, 10));
}

// Calls ConvertFieldValue directly, because the 513 bytes in Convert would never be too short for
// these texts.
TEST(ValueConversion, TextLongerThanTheBufferIsCut) {
    std::uint8_t buffer[8] = {};
    const double value = 1.0 / 3;
    std::memcpy(buffer, &value, sizeof value);
    // Cutting counts as success. One third would read 0.333333333333333, but 8 bytes hold seven
    // characters and the zero, which leaves "0.33333".
    EXPECT_TRUE(
        ConvertFieldValue(dtFloat, 8, 0, buffer, sizeof buffer, 0, 8, dtString, rtl::TFormatSettings::Invariant()));
    EXPECT_STREQ(reinterpret_cast<const char *>(buffer), "0.33333");
    // A source length of 9 exceeds the buffer's 8 bytes. That is an error of the caller, not a
    // value that cannot be converted, so it is expected to throw where an unsuitable value returns
    // false.
    EXPECT_THROW(
        ConvertFieldValue(dtString, 9, 0, buffer, sizeof buffer, 0, 8, dtInteger, rtl::TFormatSettings::Invariant()),
        std::invalid_argument);
}

} // namespace
} // namespace engine
