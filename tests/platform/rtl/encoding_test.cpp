#include "platform/rtl/encoding.h"

#include <gtest/gtest.h>

namespace {

TEST(Encoding, EveryByteRoundTrips) {
    std::string all;
    for (int b = 1; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_EQ(rtl::Utf8ToCp1252(rtl::Cp1252ToUtf8(all)), all);
}

TEST(Encoding, KnownCharacters) {
    struct Case {
        const char *cp1252;
        const char *utf8;
    } cases[] = {
        {"a\xE7\xE3o", "a\xC3\xA7\xC3\xA3o"}, // ação
        {"\x80", "\xE2\x82\xAC"},             // euro sign
        {"\x9C", "\xC5\x93"},                 // oe ligature
        {"\xFF", "\xC3\xBF"},                 // y with diaeresis
    };
    for (const auto &c : cases) {
        EXPECT_EQ(rtl::Cp1252ToUtf8(c.cp1252), c.utf8);
        EXPECT_EQ(rtl::Utf8ToCp1252(c.utf8), c.cp1252);
    }
}

TEST(Encoding, UnmappableAndMalformedBecomeReplacement) {
    EXPECT_EQ(rtl::Utf8ToCp1252("\xE4\xB8\xAD!"), "?!");      // CJK character
    EXPECT_EQ(rtl::Utf8ToCp1252("a\xC3"), "a?");              // truncated
    EXPECT_EQ(rtl::Utf8ToCp1252("\xC0\xAF"), "??");           // overlong '/'
    EXPECT_EQ(rtl::Utf8ToCp1252("\xED\xA0\x80", '_'), "___"); // surrogate
}

TEST(Encoding, DecodeUtf8Boundaries) {
    struct Case {
        const char *bytes;
        size_t length;
        char32_t code;
    } cases[] = {
        {"\x7F", 1, 0x7F},
        {"\xC2\x80", 2, 0x80},
        {"\xDF\xBF", 2, 0x7FF},
        {"\xE0\xA0\x80", 3, 0x800},
        {"\xED\x9F\xBF", 3, 0xD7FF},
        {"\xEE\x80\x80", 3, 0xE000},
        {"\xEF\xBF\xBF", 3, 0xFFFF},
        {"\xF0\x90\x80\x80", 4, 0x10000},
        {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
        {"\xC1\xBF", 0, 0},         // overlong two bytes
        {"\xE0\x9F\xBF", 0, 0},     // overlong three bytes
        {"\xF0\x8F\xBF\xBF", 0, 0}, // overlong four bytes
        {"\xF4\x90\x80\x80", 0, 0}, // past U+10FFFF
        {"\xF5\x80\x80\x80", 0, 0},
        {"\xF8\x88\x80\x80\x80", 0, 0},
        {"\x80", 0, 0},         // continuation byte first
        {"\xE2\x82", 0, 0},     // truncated
        {"\xE2\x28\xA1", 0, 0}, // broken continuation
    };
    for (const auto &c : cases) {
        char32_t code = 0;
        const size_t length = rtl::DecodeUtf8(c.bytes, 0, code);
        EXPECT_EQ(length, c.length) << c.bytes;
        if (c.length != 0) {
            EXPECT_EQ(code, c.code) << c.bytes;
        }
    }
    // A position at or past the end is no sequence, not a read out of bounds.
    char32_t code = 0;
    const std::string text = "ab";
    EXPECT_EQ(rtl::DecodeUtf8(std::string_view(text).substr(0, 1), 1, code), 0u);
    EXPECT_EQ(rtl::DecodeUtf8(text, 2, code), 0u);
    EXPECT_EQ(rtl::DecodeUtf8("", 0, code), 0u);
}

// A file's bytes: a byte-order mark decides, else UTF-8 only when every
// sequence is well formed, else Windows-1252.
TEST(Encoding, TextFilesDecodeByMarkThenByValidity) {
    const struct {
        std::string bytes;
        rtl::TTextEncoding encoding;
        std::string text;
    } cases[] = {
        {"a\xC3\xA7", rtl::TTextEncoding::Utf8, "a\xC3\xA7"},
        {"\xEF\xBB\xBF"
         "a\xE7",
         rtl::TTextEncoding::Utf8WithMark, "a\xE7"}, // the mark wins, bytes kept
        {std::string("\xFF\xFE"
                     "a\0\xE7\0\x3D\xD8\x00\xDE",
                     10),
         rtl::TTextEncoding::Utf16LE, "a\xC3\xA7\xF0\x9F\x98\x80"},
        {std::string("\xFE\xFF\0a\xD8\x3D", 6), rtl::TTextEncoding::Utf16BE, "a\xEF\xBF\xBD"}, // lone surrogate
        {"a\xE7", rtl::TTextEncoding::Cp1252, "a\xC3\xA7"},
        {"\xC3\xA7\xE7", rtl::TTextEncoding::Cp1252, "\xC3\x83\xC2\xA7\xC3\xA7"},     // one bad byte: all of it is 1252
        {"\xED\xA0\x80", rtl::TTextEncoding::Cp1252, "\xC3\xAD\xC2\xA0\xE2\x82\xAC"}, // encoded surrogate
        {"\xC0\xAF", rtl::TTextEncoding::Cp1252, "\xC3\x80\xC2\xAF"},                 // overlong
        // Past runs of ASCII read eight bytes at a time.
        {"abcdefghijklmnop\xC3\xA7q", rtl::TTextEncoding::Utf8, "abcdefghijklmnop\xC3\xA7q"},
        {"abcdefghi\xE7", rtl::TTextEncoding::Cp1252, "abcdefghi\xC3\xA7"},
        {"abcdefgh\xC3", rtl::TTextEncoding::Cp1252, "abcdefgh\xC3\x83"},
        {"", rtl::TTextEncoding::Utf8, ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(rtl::SniffTextEncoding(c.bytes), c.encoding) << c.text;
        EXPECT_EQ(rtl::DecodeTextFile(c.bytes), c.text);
        EXPECT_EQ(rtl::IsValidUtf8(c.bytes), c.encoding == rtl::TTextEncoding::Utf8) << c.text;
    }
}

} // namespace
