#include "platform/rtl/xml_text.h"

#include <gtest/gtest.h>

namespace {

TEST(XmlText, DecodesInOnePass) {
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"A &amp; B", "A & B"},
        {"&amp;lt;", "&lt;"}, // the decoded "&" is not read again
        {"&lt;b&gt; &quot;x&quot; &#39;y&apos;", "<b> \"x\" 'y'"},
        {"&#231;&#xE7;&#XE7;", "\xC3\xA7\xC3\xA7\xC3\xA7"},
        {"&#x20AC;", "\xE2\x82\xAC"}, // euro sign, beyond Latin-1
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        {"&#x0000000041;&#000000000066;", "AB"},              // leading zeros, however many
        {"a&#x41", "a&#x41"},                                 // unterminated stays
        {"&#x41 ;&amp x;", "&#x41 ;&amp x;"},                 // a blank ends a reference
        {"&#x;&#;&#xZZ;&#65a;", "&#x;&#;&#xZZ;&#65a;"},       // malformed stays
        {"&#0;&#x110000;&#xD800;", "&#0;&#x110000;&#xD800;"}, // no XML character
        {"&unknown; & alone", "&unknown; & alone"},
        {"&ccedil;&Atilde;o", "\xC3\xA7\xC3\x83o"},
        {"&", "&"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rtl::ConverterEntidadesXML(c.in, false), c.out) << c.in;
}

TEST(XmlText, PlainDecoderKnowsOnlyXmlEntities) {
    EXPECT_EQ(rtl::DecodificarEntidadesXML("&ccedil; &amp;amp; &#x41;"), "&ccedil; &amp; A");
}

// What stays must be left for an XML reader to decode once.
TEST(XmlText, LetterDecoderLeavesXmlEntitiesAlone) {
    EXPECT_EQ(rtl::DecodificarEntidadesDeLetras("&ccedil;&Atilde;o &amp;ccedil; &amp;lt; &lt; &#231; &apos; &unknown;"),
              "\xC3\xA7\xC3\x83o &amp;ccedil; &amp;lt; &lt; &#231; &apos; &unknown;");
}

TEST(XmlText, EncodesTheFiveSpecialCharacters) {
    EXPECT_EQ(rtl::ConverterEntidadesXML("a<b>&\"c'\xC3\xA7", true), "a&lt;b&gt;&amp;&quot;c&#39;\xC3\xA7");
    const std::string mixed = "x & y < z \"q\" 'a' &amp;";
    EXPECT_EQ(rtl::ConverterEntidadesXML(rtl::ConverterEntidadesXML(mixed, true), false), mixed);
}

// Every byte: the five special characters have their entity, nothing else has one.
TEST(XmlText, EntityOfEachByte) {
    struct Case {
        char c;
        const char *entidade;
    } cases[] = {
        {'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}, {'\'', "&#39;"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(rtl::EntidadeXML(c.c), c.entidade) << c.c;
    int comEntidade = 0;
    for (int b = 0; b < 256; ++b)
        comEntidade += rtl::EntidadeXML(static_cast<char>(b)) != nullptr ? 1 : 0;
    EXPECT_EQ(comEntidade, 5);
}

TEST(XmlText, FoldsAccentsAndBlanksControls) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"A\xC3\xA7\xC3\xA3o \xC3\x89 \xC3\xBC", "Acao E u"},
        {"N\xC2\xBA 1\xC2\xAA", "No 1a"},
        {std::string("a\bb\tc\x01"
                     "d\ne\rf",
                     11),
         "a b c d\ne\rf"},       // backspace is blanked too
        {"\xE2\x82\xAC!", " !"}, // one blank per character
        {"x\xC3", "x "},         // truncated sequence
        {"\x7F", " "},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rtl::RemoverAcentosASCII(c.in), c.out) << c.in;
}

TEST(XmlText, RemoverTagsKeepsTheText) {
    EXPECT_EQ(rtl::RemoverTags("<p>Nota <b>123</b></p>"), "Nota 123");
    EXPECT_EQ(rtl::RemoverTags("a < b"), "a < b");
    EXPECT_EQ(rtl::RemoverTags("x<br/>y<"), "xy<");
}

} // namespace
