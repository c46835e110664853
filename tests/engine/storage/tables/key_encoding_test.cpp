/*
 * Checks the byte forms that field values take in index keys, which must sort as the values do
 * when compared byte by byte or, for text, by the locale. Fixed examples pin down exact bytes,
 * while the ordering tests turn many values into keys with FieldValueToKey and compare every pair.
 * ExpectKeysOrder does this for numbers, dates and times; text has its own loop because locale and
 * case take part. FieldValueToKey leaves the first byte of the key to the caller, so comparisons
 * start one byte in. The counting functions used for compression are checked against a count one
 * byte at a time.
 */
#include "engine/storage/tables/key_encoding.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/text/locale_text.h"
#include "engine/storage/values/numeric.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/exceptions.h"
#include "table_fixture.h"

namespace engine {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Encoded(size_t Size, const std::function<void(uint8_t *)> &Encode) {
    Bytes key(Size);
    Encode(key.data());
    return key;
}

TEST(KeyEncoding, NumbersTakeTheirFixedForms) {
    struct Case {
        const char *Name;
        Bytes Key;
        Bytes Expected;
    };
    // Drops the presence byte and returns the eight bytes of the value. 12345 with four decimal
    // places is 123450000, or 0x075BB290, stored highest byte first with the sign bit flipped.
    auto bcd = [](int64_t Whole) {
        TFieldDefinition field = testing::LaidOut({testing::Field("Price", dtBCD)})[0];
        BcdValue value{};
        CurrencyToBCD(0, value, Currency::FromInt(Whole));
        Bytes key(9);
        FieldValueToKey(field, reinterpret_cast<const uint8_t *>(&value), key.data(), 0, false);
        return Bytes(key.begin() + 1, key.end());
    };
    // Signed integers go highest byte first with the sign bit flipped, which puts negatives below
    // positives: -1 is 0xFFFFFFFF and becomes 0x7FFFFFFF. A word has no sign, so 513 is plainly
    // 0x0201. A positive float has its sign bit flipped, 0x3FF0 becoming 0xBFF0 at the front, and
    // a negative one has all bits flipped, so that larger magnitudes sort lower. The two zeros are
    // equal as values and must share one key.
    const Case cases[] = {
        {"integer 1", Encoded(4, [](uint8_t *k) { IntegerToKey(1, k); }), {0x80, 0, 0, 1}},
        {"integer -1", Encoded(4, [](uint8_t *k) { IntegerToKey(-1, k); }), {0x7F, 0xFF, 0xFF, 0xFF}},
        {"smallest integer",
         Encoded(4, [](uint8_t *k) { IntegerToKey(std::numeric_limits<int32_t>::min(), k); }),
         {0, 0, 0, 0}},
        {"small integer -2", Encoded(2, [](uint8_t *k) { SmallIntToKey(-2, k); }), {0x7F, 0xFE}},
        {"word 513", Encoded(2, [](uint8_t *k) { WordToKey(513, k); }), {0x02, 0x01}},
        {"large integer -2",
         Encoded(8, [](uint8_t *k) { LargeIntToKey(-2, k); }),
         {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}},
        {"float 1.0", Encoded(8, [](uint8_t *k) { FloatToKey(1.0, k); }), {0xBF, 0xF0, 0, 0, 0, 0, 0, 0}},
        {"float -1.0",
         Encoded(8, [](uint8_t *k) { FloatToKey(-1.0, k); }),
         {0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"float 0.0", Encoded(8, [](uint8_t *k) { FloatToKey(0.0, k); }), {0x80, 0, 0, 0, 0, 0, 0, 0}},
        {"float -0.0", Encoded(8, [](uint8_t *k) { FloatToKey(-0.0, k); }), {0x80, 0, 0, 0, 0, 0, 0, 0}},
        {"BCD 12345", bcd(12345), {0x80, 0, 0, 0, 0x07, 0x5B, 0xB2, 0x90}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.Key, c.Expected) << c.Name;
    EXPECT_EQ(NegateInteger(7), -7);
    // The smallest integer has no positive counterpart in 32 bits, so it negates to itself.
    EXPECT_EQ(NegateInteger(std::numeric_limits<int32_t>::min()), std::numeric_limits<int32_t>::min());
}

TEST(KeyEncoding, CompressionCountsStopAt254) {
    Bytes a(300, 'x'), b(300, 'x');
    EXPECT_EQ(CountLeadingEqualBytes(a.data(), b.data(), 300), 254);
    b[3] = 'y';
    EXPECT_EQ(CountLeadingEqualBytes(a.data(), b.data(), 300), 3);
    EXPECT_EQ(CountLeadingEqualBytes(a.data(), b.data(), 2), 2);
    Bytes zeros(300, 0);
    zeros[0] = 1;
    // The pointer is to the last byte and the count runs towards the front. From offset 5 it
    // passes five zeros and stops at the 1 in offset 0.
    EXPECT_EQ(CountTrailingZeroBytes(zeros.data() + 299, 300), 254);
    EXPECT_EQ(CountTrailingZeroBytes(zeros.data() + 299, 10), 10);
    EXPECT_EQ(CountTrailingZeroBytes(zeros.data() + 5, 6), 5);
}

TEST(KeyEncoding, CompressionCountsFindTheFirstDifferenceAtEveryPlace) {
    // Every length up to past three words, every place of the first
    // difference (or none) and of the last nonzero byte (or none), against
    // a count one byte at a time.
    const auto leading = [](const Bytes &A, const Bytes &B, int32_t Count) {
        int32_t n = 0;
        while (n < std::min(Count, 254) && A[size_t(n)] == B[size_t(n)])
            ++n;
        return n;
    };
    const auto trailing = [](const Bytes &Key, int32_t Count) {
        int32_t n = 0;
        while (n < std::min(Count, 254) && Key[Key.size() - 1 - size_t(n)] == 0)
            ++n;
        return n;
    };
    for (int32_t length = 0; length <= 28; ++length) {
        // When at equals length there is no difference at all. With length 10 and at 3 the leading
        // count is 3, and the nonzero byte at offset 4 of 0 to 10 leaves 6 trailing zeros.
        for (int32_t at = 0; at <= length; ++at) {
            Bytes a(size_t(length) + 1, 0x5A), b = a;
            // Past the counted bytes, a difference that must not count.
            b[size_t(length)] = 0x00;
            if (at < length)
                b[size_t(at)] = 0x5B;
            EXPECT_EQ(CountLeadingEqualBytes(a.data(), b.data(), length), leading(a, b, length))
                << length << " bytes, differing at " << at;
            // A nonzero byte in front of the counted ones must not count.
            Bytes key(size_t(length) + 1, 0);
            key[0] = 0xFF;
            if (at < length)
                key[size_t(at) + 1] = 0x01;
            EXPECT_EQ(CountTrailingZeroBytes(key.data() + length, length), trailing(key, length))
                << length << " bytes, nonzero at " << at;
        }
    }
}

// Only the sign of what memcmp returns is defined, so it is brought to -1, 0 or 1 before it is
// checked for equality.
int Sign(int Value) {
    return (Value > 0) - (Value < 0);
}

// The key of every value, compared byte by byte, orders the values as
// Compare(i, j) orders values i and j (-1, 0 or 1).
template <typename T>
void ExpectKeysOrder(uint8_t DataType, const std::vector<T> &Values,
                     const std::function<int(size_t, size_t)> &Compare) {
    TFieldDefinition field = testing::LaidOut({testing::Field("F", DataType)})[0];
    const size_t room = size_t(GetFieldKeySize(field));
    std::vector<Bytes> keys;
    for (const T &value : Values) {
        // The value is copied over the start of a zeroed field, so T must not be larger than the
        // field's DataSize.
        Bytes stored(field.DataSize, 0);
        std::memcpy(stored.data(), &value, sizeof value);
        Bytes key(room + 1, 0);
        FieldValueToKey(field, stored.data(), key.data(), 0, false);
        keys.push_back(key);
    }
    // Each pair is tried both ways round and each value against itself, so equal values must give
    // equal keys. A failed ASSERT leaves this function but not the test that called it.
    for (size_t i = 0; i < Values.size(); ++i)
        for (size_t j = 0; j < Values.size(); ++j)
            ASSERT_EQ(Sign(std::memcmp(keys[i].data() + 1, keys[j].data() + 1, room)), Compare(i, j))
                << "type " << int(DataType) << ", values " << i << " and " << j;
}

template <typename T> int Ordered(const T &A, const T &B) {
    return (A > B) - (A < B);
}

template <typename T> void ExpectKeysOrderValues(uint8_t DataType, const std::vector<T> &Values) {
    ExpectKeysOrder<T>(DataType, Values, [&](size_t i, size_t j) { return Ordered(Values[i], Values[j]); });
}

template <typename T> std::vector<T> IntegersOf(std::mt19937_64 &Random, size_t Count) {
    std::vector<T> values = {std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), T(0), T(1)};
    if constexpr (std::is_signed_v<T>)
        values.push_back(T(-1));
    // The cast keeps the low bits, which spreads the values over the whole range of T.
    for (size_t i = 0; i < Count; ++i)
        values.push_back(static_cast<T>(Random()));
    // Adds values near zero, where the sign changes. The remainder is made signed before 1000 is
    // taken off; for an unsigned T a negative result wraps to the top of the range, -1 giving
    // 65535 in 16 bits.
    for (size_t i = 0; i < Count / 4; ++i)
        values.push_back(static_cast<T>(int64_t(Random() % 2001) - 1000));
    return values;
}

TEST(KeyEncoding, IntegerKeysOrderAsTheirValues) {
    std::mt19937_64 random(1709);
    ExpectKeysOrderValues<int16_t>(dtSmallInt, IntegersOf<int16_t>(random, 120));
    ExpectKeysOrderValues<uint16_t>(dtWord, IntegersOf<uint16_t>(random, 120));
    ExpectKeysOrderValues<uint16_t>(dtBoolean, {0, 1});
    ExpectKeysOrderValues<int32_t>(dtInteger, IntegersOf<int32_t>(random, 120));
    ExpectKeysOrderValues<int64_t>(dtLargeInt, IntegersOf<int64_t>(random, 120));
    // Day numbers from 0001-01-01 to 9999-12-31, milliseconds of a day.
    std::vector<int32_t> days = {MinDayNumber, MaxDayNumber, EpochDayNumber}, times = {0, MSecsPerDay - 1};
    for (int i = 0; i < 120; ++i) {
        days.push_back(MinDayNumber + int32_t(random() % MaxDayNumber));
        times.push_back(int32_t(random() % MSecsPerDay));
    }
    ExpectKeysOrderValues<int32_t>(dtDate, days);
    ExpectKeysOrderValues<int32_t>(dtTime, times);
}

TEST(KeyEncoding, FloatKeysOrderAsTheirValues) {
    using limits = std::numeric_limits<double>;
    std::mt19937_64 random(2203);
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  -1.0,
                                  limits::max(),
                                  -limits::max(),
                                  limits::min(),
                                  -limits::min(),
                                  limits::denorm_min(),
                                  -limits::denorm_min(),
                                  limits::infinity(),
                                  -limits::infinity(),
                                  1e-300,
                                  -1e300};
    while (values.size() < 200) {
        double value = std::bit_cast<double>(random());
        // Random bits reach very small and very large exponents but can also form a NaN, which has
        // no place in an order.
        if (!std::isnan(value))
            values.push_back(value);
        // Eighths from -125 to 125, which a double holds exactly.
        values.push_back(double(int64_t(random() % 2001) - 1000) / 8);
    }
    ExpectKeysOrderValues<double>(dtFloat, values);
    // Timestamps: milliseconds since the first day, to the end of 9999.
    std::vector<double> stamps = {0.0, double(MaxDayNumber) * MSecsPerDay};
    // The product is about 3.2 * 10^14, too large for 32 bits, hence the cast. It is below 2^53,
    // so a double holds each millisecond exactly.
    for (int i = 0; i < 150; ++i)
        stamps.push_back(double(random() % (uint64_t(MaxDayNumber) * MSecsPerDay)));
    ExpectKeysOrderValues<double>(dtTimestamp, stamps);
}

TEST(KeyEncoding, BcdKeysOrderAsTheirAmounts) {
    std::mt19937_64 random(4111);
    std::vector<BcdValue> values;
    std::vector<Currency> amounts = {Currency(), Currency::FromRaw(1), Currency::FromRaw(-1), Currency::FromInt(12345),
                                     Currency::FromInt(-12345)};
    for (int i = 0; i < 150; ++i) {
        // Whole amounts up to 10^14 with up to four places, none cut off.
        int places = int(random() % 5);
        // The raw amount counts ten-thousandths. Two places give a step of 100, and dividing and
        // multiplying by it clears the last two digits.
        int64_t step = places == 4 ? 1 : int64_t(std::pow(10, 4 - places));
        int64_t raw = (int64_t(random() % 2'000'000'000'000'000'000ull) - 1'000'000'000'000'000'000) / step * step;
        amounts.push_back(Currency::FromRaw(raw));
    }
    for (const Currency &amount : amounts) {
        BcdValue value{};
        // All four places are kept, so the amounts themselves can serve as the expected order.
        CurrencyToBCD(4, value, amount);
        values.push_back(value);
    }
    ExpectKeysOrder<BcdValue>(dtBCD, values, [&](size_t i, size_t j) { return Ordered(amounts[i], amounts[j]); });
}

// Random texts of a field of 12 characters, from an alphabet of letters
// (accented, both cases), digits, blanks and signs.
std::vector<std::string> Texts(std::mt19937_64 &Random, const std::string &Alphabet) {
    std::vector<std::string> texts = {"", "a", "A", "á", "Á", "ab", "aB", "Ab", "b"};
    // In this encoding a character is one byte, so sizes count characters. Alphabet must come in
    // the same encoding, as single bytes are picked from it.
    for (auto &t : texts)
        t = rtl::Utf8ToCp1252(t);
    for (int i = 0; i < 160; ++i) {
        std::string text(Random() % 13, ' ');
        for (char &c : text)
            c = Alphabet[Random() % Alphabet.size()];
        texts.push_back(text);
        // A near neighbour: the same text with one more character.
        texts.push_back(text + Alphabet[Random() % Alphabet.size()]);
        // A neighbour of 13 characters is cut back to the 12 of the field and then equals its
        // text, which adds pairs that must compare as equal.
        if (texts.back().size() > 12)
            texts.back().resize(12);
    }
    return texts;
}

// Text keys hold the text: compared by the locale as the index does, over
// the field's key room, they order the values as the locale does, case
// counted or not. Under locale 0 the bytes of the key alone do.
TEST(KeyEncoding, TextKeysOrderAsTheLocaleComparesTheValues) {
    // ß has no single-letter capital: upper-cased keys of "ß" and "SS" keep a
    // case difference that the case-blind comparison of the values ignores.
    const std::string alphabet = rtl::Utf8ToCp1252("aAbBcCçÇeEéÉèêzZoOöÖõÕuUüÜyYÿŸæÆœŒ09 -_.,'");
    TFieldDefinition field = testing::LaidOut({testing::Field("Name", dtString, 12)})[0];
    const int room = GetFieldKeySize(field);
    ASSERT_EQ(room, 13);
    std::mt19937_64 random(5309);
    const std::vector<std::string> texts = Texts(random, alphabet);
    for (int32_t locale : {0, 1046}) {
        for (bool caseInsensitive : {false, true}) {
            SCOPED_TRACE("locale " + std::to_string(locale) + (caseInsensitive ? ", case blind" : ""));
            std::vector<Bytes> keys;
            for (const std::string &text : texts) {
                Bytes stored(field.DataSize, 0);
                std::memcpy(stored.data(), text.data(), text.size());
                // The filler would take part in the comparison wherever FieldValueToKey failed to
                // clear the room behind the text.
                Bytes key(size_t(room) + 1, 0xEE);
                key[0] = 1;
                FieldValueToKey(field, stored.data(), key.data(), locale, caseInsensitive);
                keys.push_back(key);
            }
            for (size_t i = 0; i < texts.size(); ++i) {
                ASSERT_EQ(keys[i][0], 1) << "the presence byte is the caller's";
                for (size_t j = 0; j < texts.size(); ++j) {
                    int values = LocaleCompareStr(locale, texts[i], texts[j], caseInsensitive);
                    std::string_view a(reinterpret_cast<const char *>(keys[i].data() + 1), size_t(room));
                    std::string_view b(reinterpret_cast<const char *>(keys[j].data() + 1), size_t(room));
                    // Case counts here even in the case-blind run, because FieldValueToKey has
                    // already folded it when making the keys.
                    ASSERT_EQ(LocaleCompareStr(locale, a, b, false, room), values) << i << " " << j;
                    if (locale == 0) {
                        ASSERT_EQ(Sign(std::memcmp(a.data(), b.data(), size_t(room))), values) << i << " " << j;
                    }
                }
            }
        }
    }
}

TEST(KeyEncoding, TextFillsItsRoomWithZeros) {
    TFieldDefinition field = testing::LaidOut({testing::Field("Name", dtString, 6)})[0];
    // The text ends at its zero byte, and the x bytes behind it must not reach the key. 0xE3 and
    // 0xC3 are the small and the capital ã in code page 1252.
    Bytes stored = {'s', 0xE3, 'o', 0, 'x', 'x', 'x'};
    Bytes key(8, 0xEE);
    key[0] = 1;
    FieldValueToKey(field, stored.data(), key.data(), 1046, true);
    EXPECT_EQ(key, (Bytes{1, 'S', 0xC3, 'O', 0, 0, 0, 0}));
    // A value without its zero byte is cut at the room's end.
    Bytes full = {'a', 'b', 'c', 'd', 'e', 'f', 'g'};
    // The room is 7 bytes, one more than the field's length, so all seven letters go in and no
    // zero follows. The presence byte set above stays.
    FieldValueToKey(field, full.data(), key.data(), 0, false);
    EXPECT_EQ(key, (Bytes{1, 'a', 'b', 'c', 'd', 'e', 'f', 'g'}));
}

TEST(KeyEncoding, BytesAreKeyedAsTheyAre) {
    TFieldDefinition field = testing::LaidOut({testing::Field("Raw", dtBytes, 5)})[0];
    Bytes stored = {9, 0, 0xFF, 3, 0};
    Bytes key(6, 0);
    // The zero inside the value does not end it, and neither the locale nor the case flag changes
    // a byte, unlike with text.
    FieldValueToKey(field, stored.data(), key.data(), 1046, true);
    EXPECT_EQ(Bytes(key.begin() + 1, key.end()), stored);
}

TEST(KeyEncoding, ValueThatIsNoDecimalIsRefused) {
    TFieldDefinition field = testing::LaidOut({testing::Field("Price", dtBCD)})[0];
    BcdValue value{};
    // Two digits are declared, so both halves of the first byte count, and neither A nor B is a
    // decimal digit. The conversion has to throw rather than produce a key that sorts somewhere
    // arbitrary.
    value.Precision = 2;
    value.Digits[0] = 0xAB;
    Bytes key(9);
    EXPECT_THROW(FieldValueToKey(field, reinterpret_cast<const uint8_t *>(&value), key.data(), 0, false),
                 rtl::EConvertError);
}

} // namespace
} // namespace engine
