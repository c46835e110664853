#include "platform/rtl/ascii_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/rtl/memory.h"
#include "process_locale.h"

namespace {

// Only a to z change case, under any process locale; Windows-1252 and UTF-8
// letters pass through.
TEST(AsciiText, UpperCaseTouchesOnlyAsciiLetters) {
    testsupport::DecimalCommaLocale locale(LC_ALL);
    EXPECT_EQ(rtl::UpperAscii("abz AZ09_\xE7\xC3\xA7"), "ABZ AZ09_\xE7\xC3\xA7");
    EXPECT_EQ(rtl::UpperAscii('q'), 'Q');
    EXPECT_EQ(rtl::LowerAscii('Q'), 'q');
    EXPECT_EQ(rtl::LowerAscii('\xC7'), '\xC7');
}

TEST(AsciiText, TrimsByCharacterClass) {
    const std::string text("\0\t\r\n \x1F a b \v\f\x7F", 14);
    EXPECT_EQ(rtl::TrimControls(text), "a b \v\f\x7F"); // DEL is no control of the set
    EXPECT_EQ(rtl::TrimControls("\v x\f"), "x");
    EXPECT_EQ(rtl::TrimXmlSpace(" \t\r\nx \v"), "x \v"); // VT is no XML space
    EXPECT_EQ(rtl::TrimXmlSpace(" \n"), "");
    EXPECT_EQ(rtl::TrimWhere("--x-", [](char c) { return c == '-'; }), "x");
}

TEST(AsciiText, FreeMemAndNilClearsThePointer) {
    void *block = std::malloc(16);
    rtl::FreeMemAndNil(block);
    EXPECT_EQ(block, nullptr);
    rtl::FreeMemAndNil(block); // freeing nothing is harmless
    char *text = static_cast<char *>(std::malloc(4));
    std::strcpy(text, "abc");
    rtl::FreeMemAndNil(text);
    EXPECT_EQ(text, nullptr);
}

} // namespace
