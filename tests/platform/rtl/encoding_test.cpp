#include "platform/rtl/encoding.h"

#include <gtest/gtest.h>

namespace {

TEST(Encoding, EveryByteRoundTrips) {
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(rtl::Utf8ToCp1252(rtl::Cp1252ToUtf8(all)), all);
}

TEST(Encoding, KnownCharacters) {
    struct Case {
        const char *cp1252;
        const char *utf8;
    } cases[] = {
        {"a\xE7\xE3o", "a\xC3\xA7\xC3\xA3o"},       // ação
        {"\x80", "\xE2\x82\xAC"},                   // euro sign
        {"\x9C", "\xC5\x93"},                       // oe ligature
        {"\xFF", "\xC3\xBF"},                       // y with diaeresis
    };
    for (const auto &c : cases) {
        EXPECT_EQ(rtl::Cp1252ToUtf8(c.cp1252), c.utf8);
        EXPECT_EQ(rtl::Utf8ToCp1252(c.utf8), c.cp1252);
    }
}

TEST(Encoding, UnmappableAndMalformedBecomeReplacement) {
    EXPECT_EQ(rtl::Utf8ToCp1252("\xE4\xB8\xAD!"), "?!");        // CJK character
    EXPECT_EQ(rtl::Utf8ToCp1252("a\xC3"), "a?");                 // truncated
    EXPECT_EQ(rtl::Utf8ToCp1252("\xC0\xAF"), "??");              // overlong '/'
    EXPECT_EQ(rtl::Utf8ToCp1252("\xED\xA0\x80", '_'), "___");    // surrogate
}

}  // namespace
