/*
 * Checks how an XML text's declaration is found, replaced and dropped as the text moves between
 * Windows-1252 and UTF-8. The tables pair input bytes with exact output, and accented letters in
 * Windows-1252 are written as escapes such as \xe7 so that the two encodings can't be confused.
 */
#include "platform/rtl/xml_declaration.h"

#include <gtest/gtest.h>

#include <string>

namespace rtl {
namespace {

const std::string Utf8Decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

TEST(XmlDeclaration, RecognisesUtf8WithinTheFirst50Bytes) {
    struct Case {
        const char *xml;
        bool utf8;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", true},
        {"<?xml version='1.0' ENCODING='utf-8'?><a/>", true},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", false},
        {"<?xml version=\"1.0\"?><a>utf-8</a>", false},
        {"<a/>", false},
        // "utf-8" only after byte 50 does not count
        {"<?xml version=\"1.0\"                              encoding=\"UTF-8\"?>", false},
    };
    for (const auto &k : cases)
        EXPECT_EQ(XmlEhUTF8(k.xml), k.utf8) << k.xml;
}

// Text that already declares utf-8 comes back byte for byte. The xml-stylesheet case begins with
// the same five characters as a declaration but is an instruction of its own, so it must survive
// behind the new declaration.
TEST(XmlDeclaration, ToUtf8ReplacesAnyOtherDeclaration) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"<a>\xe7</a>", Utf8Decl + "<a>ç</a>"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<a>\xe7</a>", Utf8Decl + "\r\n<a>ç</a>"},
        {"  <?xml version=\"1.0\"?><a/>", Utf8Decl + "<a/>"},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?><a>ç</a>", "<?xml version=\"1.0\" encoding=\"utf-8\"?><a>ç</a>"},
        {"<?xml-stylesheet href=\"x\"?><a/>", Utf8Decl + "<?xml-stylesheet href=\"x\"?><a/>"},
    };
    for (const auto &k : cases)
        EXPECT_EQ(ConverterXmlParaUTF8(k.in), k.out) << k.in;
    // The byte order mark goes, since the declaration has to be the first thing in the text.
    EXPECT_EQ(WithUtf8Declaration("\xEF\xBB\xBF<a/>"), Utf8Decl + "<a/>");
    EXPECT_EQ(XmlDeclaration("\xEF\xBB\xBF<?xml version=\"1.0\"?><a/>"), "<?xml version=\"1.0\"?>");
    // Without the closing "?>" nothing counts as a declaration.
    EXPECT_EQ(XmlDeclaration("<?xml version=\"1.0\"<a/>"), "");
}

TEST(XmlDeclaration, FromUtf8DropsTheDeclaration) {
    // The euro sign is byte 0x80 in Windows-1252 and has no place in Latin-1, so this tells the
    // two apart.
    EXPECT_EQ(ConverterXmlDeUTF8(Utf8Decl + "<a>ção€</a>"), "<a>\xe7\xe3o\x80</a>");
    EXPECT_EQ(ConverterXmlDeUTF8("<a>\xe7</a>"), "<a>\xe7</a>");
    // Both ways restore a Windows-1252 document without declaration.
    EXPECT_EQ(ConverterXmlDeUTF8(ConverterXmlParaUTF8("<a>\xe7\xe3o</a>")), "<a>\xe7\xe3o</a>");
}

} // namespace
} // namespace rtl
