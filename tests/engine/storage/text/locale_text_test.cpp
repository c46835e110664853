/*
 * Pins down the sign LocaleCompareStr returns for pairs of code-page texts: byte order under
 * locale 0, and base letters first with case as the tie-breaker under the linguistic locales.
 * Tables of CompareCase rows hold worked examples and are run in both directions, while the
 * byte-by-byte and random tests look for inputs that break symmetry or order. Case mapping and
 * CompareShortText are checked separately. The tests share constant tables but no changing state,
 * so their order does not matter.
 */
#include "engine/storage/text/locale_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/encoding.h"

namespace engine {
namespace {

// Test texts are written in UTF-8 and compared as the engine stores them.
std::string W(const char *Utf8) {
    return rtl::Utf8ToCp1252(Utf8);
}

// One comparison and its expected sign. MaxLen 0 compares whole texts, and a positive MaxLen
// compares at most that many characters: "abc" and "abcd" are equal at 3.
struct CompareCase {
    const char *S1;
    const char *S2;
    bool CaseInsensitive;
    int MaxLen;
    int Expected;
};

std::string Describe(const CompareCase &C) {
    return std::string("'") + C.S1 + "' vs '" + C.S2 + "'" + (C.CaseInsensitive ? " ci" : " cs") + " max " +
           std::to_string(C.MaxLen);
}

// The golden order of the linguistic locales: every one of them must give
// these signs, both ways round.
const CompareCase LinguisticGolden[] = {
    // Accents never decide, with or without case.
    {"a", "á", false, 0, 0},
    {"a", "á", true, 0, 0},
    {"ação", "acao", false, 0, 0},
    {"São Paulo", "Sao Paulo", false, 0, 0},
    {"résumé", "resume", true, 0, 0},
    {"c", "ç", false, 0, 0},
    {"ñ", "n", false, 0, 0},
    {"²", "2", false, 0, 0},
    {"áb", "ab", false, 0, 0},
    {"ç", "d", false, 0, -1},
    {"é", "f", true, 0, -1},
    {"ñ", "o", false, 0, -1},
    // Case decides last, lower case first.
    {"a", "A", false, 0, -1},
    {"a", "A", true, 0, 0},
    {"Ação", "acao", false, 0, 1},
    {"Ação", "acao", true, 0, 0},
    {"ab", "Aa", false, 0, 1},
    {"Ab", "ab", false, 0, 1},
    {"Äb", "ab", false, 0, 1},
    {"Ç", "c", false, 0, 1},
    {"ÿ", "Ÿ", false, 0, -1},
    {"ÿ", "Ÿ", true, 0, 0},
    {"Z", "a", false, 0, 1},
    // Expansions.
    {"æ", "ae", false, 0, 0},
    {"Æ", "AE", false, 0, 0},
    {"Æ", "ae", false, 0, 1},
    {"Æ", "ae", true, 0, 0},
    {"æ", "ad", false, 0, 1},
    {"æ", "af", false, 0, -1},
    {"œuvre", "oeuvre", false, 0, 0},
    {"ß", "ss", false, 0, 0},
    {"Straße", "STRASSE", true, 0, 0},
    {"ß", "st", false, 0, -1},
    {"ä", "ae", false, 0, -1},
    // Punctuation and symbols before digits, digits before letters.
    {" ", "!", false, 0, -1},
    {"_", "-", false, 0, -1},
    {"-", "0", false, 0, -1},
    {"$", "0", false, 0, -1},
    {"!", "a", false, 0, -1},
    {"9", "a", false, 0, -1},
    {"10", "9", false, 0, -1},
    {"a-b", "ab", false, 0, -1},
    {"a b", "a-b", false, 0, -1},
    {"z", "þ", false, 0, -1},
    {"þ", "µ", false, 0, -1},
    // The empty text and prefixes.
    {"", "", false, 0, 0},
    {"", "a", false, 0, -1},
    {"", " ", true, 0, -1},
    {"abc", "abcd", false, 0, -1},
    {"abc", "abcd", false, 3, 0},
    {"abcZ", "abcy", true, 3, 0},
    {"abcZ", "abcy", true, 4, 1},
    {"ab", "abcd", true, 3, -1},
};

const int32_t LinguisticLocales[] = {1033, 1046, 2070};

TEST(LocaleCompareStr, LinguisticLocalesFollowTheGoldenOrder) {
    for (int32_t Locale : LinguisticLocales) {
        for (const CompareCase &C : LinguisticGolden) {
            const std::string A = W(C.S1), B = W(C.S2);
            EXPECT_EQ(LocaleCompareStr(Locale, A, B, C.CaseInsensitive, C.MaxLen), C.Expected)
                << Locale << " " << Describe(C);
            // Swapping the texts must flip the sign, and 0 stays 0. This catches a rule applied to
            // one side alone, such as expanding æ in the first text but not in the second.
            EXPECT_EQ(LocaleCompareStr(Locale, B, A, C.CaseInsensitive, C.MaxLen), -C.Expected)
                << Locale << " reversed " << Describe(C);
        }
    }
}

TEST(LocaleCompareStr, LocaleZeroComparesBytes) {
    // With case, "abc" against "ABD" gives 1, since a is 0x61 and A is 0x41; ignoring case, both
    // are upper-cased and C against D gives -1. Accents are not folded, so á at 0xE1 stays above
    // a.
    const CompareCase Cases[] = {
        {"abc", "ABD", true, 0, -1},   {"abc", "ABD", false, 0, 1},
        {"abcX", "abcY", false, 3, 0}, {"abcX", "abcY", false, 4, -1},
        {"á", "a", false, 0, 1},       {"á", "a", true, 0, 1},
        {"Z", "a", false, 0, -1},      {"ação", "AÇÃO", true, 0, 0},
        {"ação", "AÇÃO", false, 0, 1}, {"ss", "ß", false, 0, -1},
        {"", "", false, 0, 0},         {"", "a", false, 0, -1},
        {"ab", "abc", false, 0, -1},   {"\x7f", "\u20AC", false, 0, -1}, // 0x7F and 0x80
    };
    for (const CompareCase &C : Cases) {
        const std::string A = W(C.S1), B = W(C.S2);
        EXPECT_EQ(LocaleCompareStr(0, A, B, C.CaseInsensitive, C.MaxLen), C.Expected) << Describe(C);
        EXPECT_EQ(LocaleCompareStr(0, B, A, C.CaseInsensitive, C.MaxLen), -C.Expected) << "reversed " << Describe(C);
    }
}

TEST(LocaleCompareStr, PhoneBookExpandsUmlauts) {
    // Here ü is read as ue, so "Müller" equals "Mueller". Under 1031 ü counts as plain u: after
    // "Mu", l is compared with e and the result is 1.
    const int32_t PhoneBook = 66567;
    EXPECT_EQ(LocaleCompareStr(PhoneBook, W("Müller"), W("Mueller"), false, 0), 0);
    EXPECT_EQ(LocaleCompareStr(PhoneBook, W("ä"), W("ae"), false, 0), 0);
    EXPECT_EQ(LocaleCompareStr(PhoneBook, W("Öl"), W("OEL"), true, 0), 0);
    EXPECT_EQ(LocaleCompareStr(PhoneBook, W("ä"), W("af"), false, 0), -1);
    EXPECT_EQ(LocaleCompareStr(1031, W("ä"), W("af"), false, 0), -1);
    EXPECT_EQ(LocaleCompareStr(1031, W("Müller"), W("Mueller"), false, 0), 1);
    // The expansions of every linguistic locale stay.
    EXPECT_EQ(LocaleCompareStr(PhoneBook, W("ß"), W("ss"), false, 0), 0);
}

TEST(LocaleCompareStr, TextEndsAtItsFirstZeroByte) {
    // The length argument keeps the bytes after the zero in the string, so the comparison itself
    // has to stop there: the text then equals "ab" and is a prefix of "abc".
    const std::string WithZero("ab\0zz", 5);
    for (int32_t Locale : {0, 1046}) {
        EXPECT_EQ(LocaleCompareStr(Locale, WithZero, "ab", false, 0), 0) << Locale;
        EXPECT_EQ(LocaleCompareStr(Locale, WithZero, "abc", false, 0), -1) << Locale;
    }
    const char *Terminated = "abc";
    EXPECT_EQ(LocaleCompareStr(1046, Terminated, "ABC", true), 0);
}

TEST(LocaleCompareStr, EveryByteHasAWeight) {
    // Each non-zero byte against every other: no table lookup goes astray and
    // the two directions agree.
    for (int32_t Locale : {0, 1046, 66567}) {
        // Zero is left out because it ends a text and so cannot stand as a character.
        for (int X = 1; X < 256; ++X) {
            for (int Y = 1; Y < 256; ++Y) {
                const char A = static_cast<char>(X), B = static_cast<char>(Y);
                const int Forward = LocaleCompareStr(Locale, std::string(1, A), std::string(1, B), false);
                ASSERT_EQ(Forward, -LocaleCompareStr(Locale, std::string(1, B), std::string(1, A), false))
                    << Locale << " " << X << " " << Y;
                ASSERT_EQ(Forward, LocaleCompareChar(Locale, A, B)) << Locale << " " << X << " " << Y;
                // Distinct bytes never tie in locale 0. In the linguistic locales they can, as a
                // and á do.
                if (X != Y && Locale == 0) {
                    ASSERT_NE(Forward, 0);
                }
            }
        }
    }
}

// Sorting random code-page texts must give a total order: every pair of the
// sorted list, and every triple sampled from it, agrees with the sort.
TEST(LocaleCompareStr, RandomTextsSortIntoATotalOrder) {
    // A fixed seed gives the same texts on each run with the same standard library, so a failure
    // can be repeated.
    std::mt19937 Random(20261212);
    // Mostly letters, accents and a few symbols, so that many texts tie on
    // their primaries and the case and expansion rules get exercised.
    const std::string Alphabet = W("aAáÁàâãäÄbcCçÇeéEÉnñoOöœŒæÆsSßtTuüyÿŸzZ -.1290_\x01\u00AD\u00FF");
    std::vector<std::string> Texts;
    for (int I = 0; I < 10000; ++I) {
        std::string S;
        const int Length = std::uniform_int_distribution<int>(0, 6)(Random);
        for (int J = 0; J < Length; ++J) {
            // About one character in ten is drawn from all bytes 1 to 255, which brings in
            // controls and symbols the alphabet lacks.
            const bool AnyByte = std::uniform_int_distribution<int>(0, 9)(Random) == 0;
            S += AnyByte ? static_cast<char>(std::uniform_int_distribution<int>(1, 255)(Random))
                         : Alphabet[std::uniform_int_distribution<size_t>(0, Alphabet.size() - 1)(Random)];
        }
        Texts.push_back(S);
    }
    for (int32_t Locale : {1046, 66567}) {
        for (bool CaseInsensitive : {false, true}) {
            auto Compare = [&](const std::string &A, const std::string &B) {
                return LocaleCompareStr(Locale, A, B, CaseInsensitive);
            };
            std::vector<std::string> Sorted = Texts;
            // std::sort needs a strict weak order and promises nothing without one, so the checks
            // below ask Compare again instead of relying on the sorted result.
            std::sort(Sorted.begin(), Sorted.end(),
                      [&](const std::string &A, const std::string &B) { return Compare(A, B) < 0; });
            for (size_t I = 0; I + 1 < Sorted.size(); ++I)
                ASSERT_LE(Compare(Sorted[I], Sorted[I + 1]), 0) << Locale << " at " << I;
            std::uniform_int_distribution<size_t> Pick(0, Sorted.size() - 1);
            // Neighbours in order do not prove that distant items are: a before b and b before c
            // could still come with c before a. Random pairs across the whole list look for that.
            for (int N = 0; N < 100000; ++N) {
                size_t I = Pick(Random), J = Pick(Random);
                if (I > J)
                    std::swap(I, J);
                const int Forward = Compare(Sorted[I], Sorted[J]);
                ASSERT_LE(Forward, 0) << Locale << " " << I << " " << J;
                ASSERT_EQ(Forward, -Compare(Sorted[J], Sorted[I])) << Locale << " " << I << " " << J;
            }
        }
    }
}

TEST(CompareShortText, IgnoresCaseAndAccentsInTheUserLocale) {
    EXPECT_EQ(CompareShortText(W("Ação"), "ACAO"), 0);
    // By bytes, O at 0x4F comes before c at 0x63, and Z at 0x5A before a at 0x61; the signs here
    // show that letters are compared, not bytes.
    EXPECT_EQ(CompareShortText("customer", "Orders"), -1);
    EXPECT_EQ(CompareShortText("Zeta", "alpha"), 1);
}

TEST(LocaleCase, MapsTheCodePageLetterPairs) {
    struct Case {
        const char *Lower;
        const char *Upper;
    };
    // Subtracting 0x20 turns à at 0xE0 into À at 0xC0, but š at 0x9A pairs with Š at 0x8A and ÿ at
    // 0xFF with Ÿ at 0x9F, so one fixed distance cannot serve the last row.
    const Case Pairs[] = {
        {"abcxyz", "ABCXYZ"},     {"àáâãäåæç", "ÀÁÂÃÄÅÆÇ"}, {"èéêëìíîï", "ÈÉÊËÌÍÎÏ"},
        {"ðñòóôõöø", "ÐÑÒÓÔÕÖØ"}, {"ùúûüýþ", "ÙÚÛÜÝÞ"},     {"šœžÿ", "ŠŒŽŸ"},
    };
    for (int32_t Locale : {0, 1033, 1046}) {
        for (const Case &P : Pairs) {
            std::string S = W(P.Lower);
            LocaleUpperCase(Locale, S);
            EXPECT_EQ(S, W(P.Upper)) << Locale << " " << P.Lower;
            LocaleLowerCase(Locale, S);
            EXPECT_EQ(S, W(P.Lower)) << Locale << " " << P.Upper;
        }
        // No partner: these stay as they are both ways.
        const std::string Fixed = W("ß µ ÷ × ª º 0123 !@#");
        // ÷ and × lie 0x20 apart like a letter pair, at 0xF7 and 0xD7, yet neither may turn into
        // the other.
        std::string S = Fixed;
        LocaleUpperCase(Locale, S);
        EXPECT_EQ(S, Fixed) << Locale;
        LocaleLowerCase(Locale, S);
        EXPECT_EQ(S, Fixed) << Locale;
    }
}

TEST(LocaleCase, TerminatedTextIsMappedUpToItsZeroByte) {
    char Buffer[] = "abc\0def";
    LocaleUpperCase(1046, Buffer);
    // sizeof counts the closing zero too, so this compares seven bytes, and "def" after the inner
    // zero must be unchanged.
    EXPECT_EQ(std::string(Buffer, sizeof Buffer - 1), std::string("ABC\0def", 7));
    LocaleLowerCase(1046, static_cast<char *>(nullptr)); // no text, nothing to do
    // Where char is signed, '\xe7' is negative; the cast turns it into 0xE7 before the call.
    EXPECT_EQ(LocaleUpperChar(0, static_cast<unsigned char>('\xe7')), 0xC7);
    EXPECT_EQ(LocaleLowerChar(0, 0xC7), 0xE7);
}

} // namespace
} // namespace engine
