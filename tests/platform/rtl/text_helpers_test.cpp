#include "platform/rtl/text_helpers.h"

#include <gtest/gtest.h>

namespace {

TEST(SomenteDigitos, KeepsOnlyAsciiDigitsInOrder) {
    EXPECT_EQ(rtl::SomenteDigitos("12.345.678/0001-95"), "12345678000195");
    EXPECT_EQ(rtl::SomenteDigitos("abc"), "");
    EXPECT_EQ(rtl::SomenteDigitos(""), "");
    // UTF-8 bytes of superscript two are not digits.
    EXPECT_EQ(rtl::SomenteDigitos("1\xC2\xB2" "3"), "13");
}

TEST(PreencherEsquerda, PadsOrKeepsFirstCharacters) {
    struct Case {
        const char* text;
        std::size_t length;
        char fill;
        const char* expected;
    } cases[] = {
        {"12", 5, '0', "00012"},
        {"12", 4, ' ', "  12"},
        {"12345", 5, '0', "12345"},
        {"1234567", 5, '0', "12345"},
        {"", 3, '*', "***"},
        {"abc", 0, '0', ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rtl::PreencherEsquerda(c.text, c.length, c.fill), c.expected) << c.text << "/" << c.length;
}

TEST(ZerosEsquerda, TextAndInteger) {
    EXPECT_EQ(rtl::ZerosEsquerda("123", 9), "000000123");
    EXPECT_EQ(rtl::ZerosEsquerda("1234567890", 9), "123456789");
    EXPECT_EQ(rtl::ZerosEsquerda(std::int64_t{35}, 2), "35");
    EXPECT_EQ(rtl::ZerosEsquerda(std::int64_t{7}, 3), "007");
    EXPECT_EQ(rtl::ZerosEsquerda(std::int64_t{123456}, 3), "123");
    EXPECT_EQ(rtl::ZerosEsquerda(std::int64_t{0}, 8), "00000000");
}

TEST(TextoEntre, TextBetweenFirstStartAndNextEnd) {
    const char* xml = "<?xml?><nfeProc><NFe xmlns=\"x\"><infNFe Id=\"NFe3519\"/></NFe></nfeProc>";
    EXPECT_EQ(rtl::TextoEntre(xml, "Id=\"NFe", "\""), "3519");
    EXPECT_EQ(rtl::TextoEntre(xml, "<NFe", "</NFe>"), " xmlns=\"x\"><infNFe Id=\"NFe3519\"/>");
    // The end marker is searched only after the start marker.
    EXPECT_EQ(rtl::TextoEntre("]a[b]c", "[", "]"), "b");
    EXPECT_EQ(rtl::TextoEntre("[]", "[", "]"), "");
}

TEST(TextoEntre, MissingMarkerGivesEmptyText) {
    EXPECT_EQ(rtl::TextoEntre("abc", "x", "c"), "");
    EXPECT_EQ(rtl::TextoEntre("abc", "a", "x"), "");
    EXPECT_EQ(rtl::TextoEntre("abc", "", "c"), "");
    EXPECT_EQ(rtl::TextoEntre("", "a", "b"), "");
}

}  // namespace
