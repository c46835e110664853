/*
 * Checks the Windows-1252 case mapping byte by byte and through whole strings, then the comparison
 * that ignores case. Samples of pairs and of bytes without a partner come first; a sweep over the
 * 256 byte values then proves that the two maps undo each other. Text is written as hex escapes so
 * that it does not depend on the source file's encoding.
 */
#include "platform/rtl/case_map.h"

#include <gtest/gtest.h>

namespace {

TEST(CaseMap, PairsOfTheCodePage) {
    struct Case {
        const char *lower;
        const char *upper;
    } pairs[] = {
        {"a", "A"},       {"z", "Z"}, {"\xE0", "\xC0"}, // à À
        {"\xE7", "\xC7"},                               // ç Ç
        {"\xE3", "\xC3"},                               // ã Ã
        {"\xFE", "\xDE"},                               // þ Þ
        {"\xFF", "\x9F"},                               // ÿ Ÿ
        {"\x9A", "\x8A"},                               // š Š
        {"\x9C", "\x8C"},                               // œ Œ
        {"\x9E", "\x8E"},                               // ž Ž
    };
    for (const auto &p : pairs) {
        EXPECT_EQ(rtl::UpperCaseCp1252(p.lower), p.upper) << p.lower;
        EXPECT_EQ(rtl::LowerCaseCp1252(p.upper), p.lower) << p.upper;
    }
    EXPECT_EQ(rtl::UpperCaseCp1252("a\xE7\xE3o 1-b"), "A\xC7\xC3O 1-B");
}

// The signs @ [ ` { sit right beside A, Z, a and z, where a range off by one would show. \xD7 and
// \xF7 lie 0x20 apart like real letter pairs, so a plain range rule would wrongly swap them.
TEST(CaseMap, BytesWithoutAPartnerStay) {
    // ß and µ have no single-byte upper case; × and ÷ are not letters.
    for (const char *s : {"\xDF", "\xB5", "\xD7", "\xF7", "\xAA", "\xBA", "1", "@", "[", "`", "{", "\x80", "\x81"}) {
        EXPECT_EQ(rtl::UpperCaseCp1252(s), s);
        EXPECT_EQ(rtl::LowerCaseCp1252(s), s);
    }
}

TEST(CaseMap, MapsAreInverseAndCoverExactlyTheLetterPairs) {
    // 26 ASCII pairs, 30 of À..Þ / à..þ, and Š Œ Ž Ÿ.
    int changed_up = 0, changed_down = 0;
    // An int counter, because a char could not reach 256 and end the loop.
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const char up = rtl::UpperCharCp1252(c);
        if (up != c) {
            ++changed_up;
            EXPECT_EQ(rtl::LowerCharCp1252(up), c) << b;
        }
        const char down = rtl::LowerCharCp1252(c);
        if (down != c) {
            ++changed_down;
            EXPECT_EQ(rtl::UpperCharCp1252(down), c) << b;
        }
    }
    // 26 + 30 + 4 = 60. Equal counts both ways rule out a letter that maps in one direction only.
    EXPECT_EQ(changed_up, 60);
    EXPECT_EQ(changed_down, 60);
}

TEST(CaseMap, CompareIgnoresCase) {
    EXPECT_EQ(rtl::CompareTextCp1252("a\xE7\xE3o", "A\xC7\xC3O"), 0);
    EXPECT_TRUE(rtl::SameTextCp1252("Jos\xE9", "JOS\xC9"));
    EXPECT_FALSE(rtl::SameTextCp1252("abc", "abcd"));
    EXPECT_LT(rtl::CompareTextCp1252("abc", "ABD"), 0);
    EXPECT_GT(rtl::CompareTextCp1252("b", "A"), 0);
    // A text that is a prefix of the other sorts first, even when the rest is only a space.
    EXPECT_LT(rtl::CompareTextCp1252("ab", "AB "), 0);
}

} // namespace
