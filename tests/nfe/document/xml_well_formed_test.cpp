#include "nfe/document/xml_well_formed.h"
#include "test_data.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "libxml_check.h"

namespace nfe {

// Every case is judged by libxml2 too, so the table cannot drift from XML.
TEST(XmlWellFormed, AgreesWithLibxml2) {
    const std::string casos[] = {
        "<a/>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a x=\"1\" y='2'>t&amp;&lt;&#231;&#xE7;</a>",
        "\xEF\xBB\xBF<a>b</a>",
        "<a><b><c/></b><!-- ok --><?pi x?><![CDATA[<&]]></a>\n",
        "<a>Ação ünïcode €</a>",
        "<nfeProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><x>1</x></NFe></nfeProc>",
        "",
        "   ",
        "<a>",
        "<a></b>",
        "<a><b></a></b>",
        "<a/><b/>",
        "text<a/>",
        "<a/>text",
        "<a x=1/>",
        "<a x=\"1\" x=\"2\"/>",
        "<a x=\"1\"y=\"2\"/>",
        "<a x=\"<\"/>",
        "<a>&</a>",
        "<a>&nbsp;</a>",
        "<a>&#0;</a>",
        "<a>&#xD800;</a>",
        "<a>x]]>y</a>",
        "<a><!-- a -- b --></a>",
        "<a>\x01</a>",
        "<a>\xC3</a>",
        "<a>\xC0\xAF</a>",
        "<a>\xED\xA0\x80</a>",
        "<1a/>",
        "<a><?xml version=\"1.0\"?></a>",
        "<a></a >",
        "<a b = \"c\" ></a>",
        "<a><![CDATA[x</a>",
        "<NFe xmlns</NFe>",
        // Names are read as characters: a malformed byte or a character that
        // XML does not allow in names breaks them.
        "<a\xFF/>",
        "<a b\xC3=\"1\"/>",
        "<a></a\xFF>",
        "<\xC2\xA0/>",
        "<a\xC3\x97/>",
        "<\xC3\xA7\xC3\xA3o x\xC2\xB7y=\"1\">t</\xC3\xA7\xC3\xA3o>",
        "<a\xE2\x82\xAC/>",
        // The declaration: a version, then an optional encoding and standalone.
        "<?xml ?><a/>",
        "<?xml encoding=\"UTF-8\"?><a/>",
        "<?xml version=\"2.0\"?><a/>",
        "<?xml version=\"1.0\"encoding=\"UTF-8\"?><a/>",
        "<?xml version='1.0' encoding='UTF-8' standalone='yes'?><a/>",
        "<?xml version = \"1.0\" ?><a/>",
        "<?xml version=\"1.0\" standalone=\"maybe\"?><a/>",
        "<?xml version=\"1.0\" standalone=\"no\" encoding=\"UTF-8\"?><a/>",
        "<?xml version=\"1.0\" encoding=\"-x\"?><a/>",
        "<?xml version=\"1.0\" foo=\"1\"?><a/>",
        // Character references may carry any number of leading zeros; the
        // value is what must name a character.
        "<a>&#0000000065;</a>",
        "<a x=\"&#x00000000000000E7;\"/>",
        "<a>&#x0000000000110000;</a>",
        "<a>&#00000000000000000000000000000000000000009;</a>",
        "<a>&#99999999999999999999;</a>",
        "<a>&#x0000000000000000;</a>",
    };
    for (const std::string &c : casos) {
        std::string motivo;
        EXPECT_EQ(XmlBemFormado(c, &motivo), LibxmlAceita(c)) << "[" << c << "] " << motivo;
    }
}

// A tag with many attributes is judged like a short one.
TEST(XmlWellFormed, ManyAttributes) {
    std::string tag = "<a";
    for (int i = 0; i < 20000; ++i)
        tag += " a" + std::to_string(i) + "=\"\"";
    EXPECT_TRUE(XmlBemFormado(tag + "/>"));
    EXPECT_FALSE(XmlBemFormado(tag + " a7=\"\"/>"));
}

// A document type declaration could declare entities that a wrapper would
// then carry unchecked; no DF-e document has one.
TEST(XmlWellFormed, RefusesDocumentTypeDeclarations) {
    EXPECT_FALSE(XmlBemFormado("<!DOCTYPE a><a/>"));
    EXPECT_FALSE(XmlBemFormado("<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>"));
}

TEST(XmlWellFormed, AcceptsTheSampleDocuments) {
    for (const char *nome : {"nfe_layout4_com_prot.xml", "2017protocoled.xml", "nfe_4.0.xml", "nfce.xml",
                             "2017reconsrec.xml", "retEnviNFe.xml", "signNFe_modelo_55.xml"}) {
        std::ifstream in(testsupport::TestDataPath(std::string("nfe/samples/") + nome), std::ios::binary);
        ASSERT_TRUE(in) << nome;
        std::stringstream ss;
        ss << in.rdbuf();
        std::string motivo;
        EXPECT_TRUE(XmlBemFormado(ss.str(), &motivo)) << nome << ": " << motivo;
        // Cut short, every one of them is broken.
        const std::string curto = ss.str().substr(0, ss.str().size() * 2 / 3);
        EXPECT_FALSE(XmlBemFormado(curto)) << nome;
    }
}

} // namespace nfe
