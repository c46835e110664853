/*
 * Pins down the edge behaviour of small text and buffer helpers: counters that wrap, flag numbers
 * beyond 31, sets holding character 0, empty delimiters and buffer lengths that are multiples of
 * 65536. The tests share no state and can run in any order. Several start from a destination with
 * old contents or a spare byte past the end, so that a missing clear or an overrun shows up.
 */
#include "engine/storage/text/char_sets.h"

#include <gtest/gtest.h>

#include <vector>

namespace engine {
namespace {

TEST(Counters, IncrementIDWrapsToOne) {
    EXPECT_EQ(IncrementID(0), 1);
    EXPECT_EQ(IncrementID(41), 42);
    // The largest 32-bit signed value has no successor, and the counter restarts at 1, skipping 0
    // and the negatives.
    EXPECT_EQ(IncrementID(2147483647), 1);
}

TEST(Flags, BitsAreTakenModulo32) {
    int32_t Flags = 0;
    SetFlag(Flags, 3, true);
    SetFlag(Flags, 31, true);
    // Flag 3 gives 0x8 and flag 31 gives 0x80000000. The cast is needed because bit 31 makes the
    // signed value negative.
    EXPECT_EQ(static_cast<uint32_t>(Flags), 0x80000008u);
    EXPECT_TRUE(IsFlagSet(Flags, 3));
    EXPECT_TRUE(IsFlagSet(Flags, 35)); // 35 mod 32
    EXPECT_TRUE(IsFlagSet(Flags, 63));
    EXPECT_FALSE(IsFlagSet(Flags, 4));
    SetFlag(Flags, 67, false); // 67 mod 32 = 3
    EXPECT_EQ(static_cast<uint32_t>(Flags), 0x80000000u);
    SetFlag(Flags, 31, false);
    EXPECT_EQ(Flags, 0);
}

TEST(Flags, ZeroFillAndCopyList) {
    uint8_t Bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The last three bytes must survive, which shows that the count is respected.
    ZeroFill(Bytes, 5);
    EXPECT_EQ(std::vector<uint8_t>(Bytes, Bytes + 8), (std::vector<uint8_t>{0, 0, 0, 0, 0, 6, 7, 8}));

    int A = 1, B = 2;
    std::vector<int *> Source{&A, &B};
    // Capacity well above the two elements lets the later check tell a copied capacity from one
    // that merely fits the contents.
    Source.reserve(40);
    std::vector<int *> Dest{&B};
    CopyList(Source, Dest);
    EXPECT_EQ(Dest, Source);
    EXPECT_GE(Dest.capacity(), Source.capacity());
    EXPECT_EQ(Dest[0], &A); // shared, not copied
}

TEST(CharSets, RoundTripThroughText) {
    // Unsorted and with a repeated letter on purpose: the text made from the set comes back in
    // ascending byte order, each member once. The hyphen is an ordinary member here.
    const TCharSet Set = StringToCharSet(std::string("zaa\x01\xff-", 6));
    EXPECT_TRUE(Set.Contains('a'));
    EXPECT_TRUE(Set.Contains(0xFF));
    EXPECT_FALSE(Set.Contains('b'));
    EXPECT_EQ(CharSetToString(Set), std::string("\x01-az\xff"));
    // Bit c is bit c mod 8 of byte c / 8, as stored.
    EXPECT_EQ(Set.Bits[0], 0x02);
    // 'a' is 97, so it sits in byte 12 as bit 1.
    EXPECT_EQ(Set.Bits['a' / 8], 1 << ('a' % 8));
    // Character 255 is bit 7 of byte 31, the last bit of the set.
    EXPECT_EQ(Set.Bits[31], 0x80);
    // Character 0 is a member of a set but never of its text.
    TCharSet WithZero = StringToCharSet(std::string("\0b", 2));
    EXPECT_TRUE(WithZero.Contains(0));
    EXPECT_EQ(CharSetToString(WithZero), "b");
    // This holds because Set lacks character 0; WithZero would lose that member on the way through
    // text.
    EXPECT_EQ(StringToCharSet(CharSetToString(Set)), Set);
    EXPECT_EQ(CharSetToString(TCharSet{}), "");
}

TEST(CharacterClasses, ByByte) {
    // The counter is an int because a byte counter would wrap at 255 and never end the loop.
    for (int B = 0; B < 256; ++B) {
        const char C = static_cast<char>(B);
        const bool Letter = (B >= 'A' && B <= 'Z') || (B >= 'a' && B <= 'z');
        const bool Digit = B >= '0' && B <= '9';
        // Byte 255 is the one value above 127 that cannot start an identifier.
        EXPECT_EQ(IsIdentStartChar(C), Letter || B == '_' || (B >= 128 && B <= 254)) << B;
        EXPECT_EQ(IsDigitChar(C), Digit) << B;
        EXPECT_EQ(IsIdentChar(C), IsIdentStartChar(C) || Digit) << B;
        EXPECT_EQ(IsIdentExtraChar(C), B == '!' || B == '$' || B == '@') << B;
        // The space itself is not in this list, despite the function's name.
        const std::string Separators = "*+,-./:;<=>\\`";
        EXPECT_EQ(IsDefaultTextSpaceChar(C), B != 0 && Separators.find(C) != std::string::npos) << B;
    }
}

TEST(Words, ExtractWordTakesTheTextUpToTheDelimiter) {
    std::string Text = "alpha, beta, gamma", Word;
    // Text is cut in place: both the word and the delimiter after it are removed.
    ExtractWord(Text, ", ", Word);
    EXPECT_EQ(Word, "alpha");
    EXPECT_EQ(Text, "beta, gamma");
    // With no delimiter found, the whole remainder becomes the word and Text is left empty.
    ExtractWord(Text, ";", Word);
    EXPECT_EQ(Word, "beta, gamma");
    EXPECT_EQ(Text, "");
}

TEST(Words, SplitWords) {
    struct Case {
        const char *Text;
        const char *Delimiter;
        std::vector<std::string> Words;
    };
    // Leading and doubled delimiters produce empty words, but a trailing one does not, and an
    // empty text gives no words at all.
    const Case
        Cases[] =
            {
                {"a,,b", ",", {"a", "", "b"}}, {"a,b,", ",", {"a", "b"}},
                {",a", ",", {"", "a"}},        {"", ",", {}},
                {"one", ",", {"one"}},         {"a<>b<>c", "<>", {"a", "b", "c"}},
                {"a,b", "", {"a,b"}}, // an empty delimiter splits nothing (and ends)
            };
    for (const Case &C : Cases) {
        // The old entry must be gone afterwards, so SplitWords has to clear the list.
        std::vector<std::string> List{"stale"};
        SplitWords(C.Text, C.Delimiter, List);
        EXPECT_EQ(List, C.Words) << "'" << C.Text << "' by '" << C.Delimiter << "'";
    }
}

TEST(ScrambleBuffer, KeyedXorIsItsOwnInverse) {
    uint8_t Two[2] = {0, 0};
    // Byte i is xored with the first key plus i and the second key minus i.
    ScrambleBuffer(Two, 2, 1, 2);
    EXPECT_EQ(Two[0], 0x03); // 1 xor 2
    EXPECT_EQ(Two[1], 0x03); // 2 xor 1
    ScrambleBuffer(Two, 2, 1, 2);
    EXPECT_EQ(Two[0], 0);
    EXPECT_EQ(Two[1], 0);

    // The keys wrap modulo 256 along a longer buffer.
    std::vector<uint8_t> Data(70000);
    for (size_t I = 0; I < Data.size(); ++I)
        Data[I] = static_cast<uint8_t>(I * 7);
    const std::vector<uint8_t> Original = Data;
    ScrambleBuffer(Data.data(), Data.size(), 250, 3);
    EXPECT_NE(Data, Original);
    // At index 10 the keys are 3 - 10, wrapping to 249, and 250 + 10, wrapping to 4. Original[10]
    // is 70, so the result is 70 ^ 249 ^ 4 = 187.
    EXPECT_EQ(Data[10], static_cast<uint8_t>(Original[10] ^ static_cast<uint8_t>(3 - 10) ^ static_cast<uint8_t>(260)));
    ScrambleBuffer(Data.data(), Data.size(), 250, 3);
    EXPECT_EQ(Data, Original);

    // Lengths with the low 16 bits clear are left alone.
    for (size_t Length : {size_t{0}, size_t{65536}, size_t{131072}}) {
        // The spare byte shows an overrun and keeps the block non-empty when Length is 0.
        std::vector<uint8_t> Block(Length + 1, 0x5A);
        ScrambleBuffer(Block.data(), Length, 1, 2);
        EXPECT_EQ(Block, std::vector<uint8_t>(Length + 1, 0x5A)) << Length;
    }
    // Exactly Length bytes, no more.
    uint8_t Three[3] = {0, 0, 0};
    ScrambleBuffer(Three, 2, 1, 2);
    EXPECT_EQ(Three[2], 0);
}

} // namespace
} // namespace engine
