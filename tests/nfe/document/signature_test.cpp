/*
 * Checks how an XML signature element is written and how a document is searched for one. The first
 * tests fill the public fields of TSignature, call GerarXML, and then read the text and the alerts
 * from Gerador, so both describe the latest run. The template tests look at the text built by
 * ModeloElementoAssinatura, which puts a space before "/>" where GerarXML puts none, so the two
 * expected texts differ. The last tests cover the searches for an existing signature and for the
 * Id that a signature must refer to. LibxmlAceita gives a second judgement on several results.
 */
#include "nfe/document/signature.h"

#include <gtest/gtest.h>

#include <string>

#include "libxml_check.h"
#include "nfe/document/dfe_exception.h"

namespace nfe {

namespace {

// Prefixed with "NFe" this is the Id of the invoice element, and with "#NFe" it is the URI
// pointing to that Id.
const std::string Chave = "43180906929383000163550010000000261000010301";

} // namespace

TEST(Signature, WritesTheWholeElementWithEmptyValues) {
    TSignature s;
    s.URI = "#NFe" + Chave;
    // Empty digest, signature and certificate values still count as success and raise no alert.
    ASSERT_TRUE(s.GerarXML());
    // Comparing the whole text fixes the order of the elements and shows that an empty value is
    // written as a start and end tag, neither left out nor shortened to "<DigestValue/>".
    EXPECT_EQ(s.Gerador().ArquivoFormatoXML,
              "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
              "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
              "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>"
              "<Reference URI=\"#NFe" +
                  Chave +
                  "\"><Transforms>"
                  "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
                  "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
                  "</Transforms>"
                  "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/>"
                  "<DigestValue></DigestValue></Reference></SignedInfo>"
                  "<SignatureValue></SignatureValue>"
                  "<KeyInfo><X509Data><X509Certificate></X509Certificate></X509Data></KeyInfo></Signature>");
    EXPECT_TRUE(s.Gerador().ListaDeAlertas.empty());
}

TEST(Signature, LongCertificateIsWrittenWholeButReported) {
    TSignature s;
    s.URI = "#NFe" + Chave;
    s.DigestValue = "aWpBMlDjIlWUn2ALNSdwzLi2ntE=";
    // 1200 characters exceed the length allowed for the certificate. The run returns false and
    // adds one alert, yet the text is written uncut.
    s.X509Certificate = std::string(1200, 'M');
    EXPECT_FALSE(s.GerarXML());
    ASSERT_EQ(s.Gerador().ListaDeAlertas.size(), 1u);
    EXPECT_NE(s.Gerador().ListaDeAlertas[0].find("Tamanho maior que o máximo permitido"), std::string::npos);
    // This is a reference to the generator's own string, not a copy, so after the second GerarXML
    // below it shows the new text.
    const std::string &xml = s.Gerador().ArquivoFormatoXML;
    EXPECT_NE(xml.find("<X509Certificate>" + std::string(1200, 'M') + "</X509Certificate>"), std::string::npos);
    EXPECT_NE(xml.find("<DigestValue>aWpBMlDjIlWUn2ALNSdwzLi2ntE=</DigestValue>"), std::string::npos);
    EXPECT_TRUE(LibxmlAceita(xml));

    // A second run with a fitting value starts clean.
    s.X509Certificate = "MIIC";
    EXPECT_TRUE(s.GerarXML());
    // Had the second run appended to the first text, the 1200 letters would still be found here.
    // The true result above likewise shows that the earlier alert does not carry over.
    EXPECT_EQ(xml.find("MMMM"), std::string::npos);
}

// Values read from a hostile document may hold markup; the element written
// back stays well-formed.
TEST(Signature, ValuesWithMarkupCharactersStayWellFormed) {
    TSignature s;
    s.URI = "#a\"b&c";
    // Unescaped, this value would close its own element and open a new one.
    s.DigestValue = "</DigestValue><x>";
    s.SignatureValue = "a&b";
    // Unescaped, this would open a comment that swallows the closing tags. No search below looks
    // for it, so the LibxmlAceita check is what covers it.
    s.X509Certificate = "<!--";
    ASSERT_TRUE(s.GerarXML());
    const std::string &xml = s.Gerador().ArquivoFormatoXML;
    // Inside an attribute the double quote must be escaped as well, or the URI would end after
    // "#a".
    EXPECT_NE(xml.find("URI=\"#a&quot;b&amp;c\""), std::string::npos);
    EXPECT_NE(xml.find("<DigestValue>&lt;/DigestValue&gt;&lt;x&gt;</DigestValue>"), std::string::npos);
    EXPECT_NE(xml.find("<SignatureValue>a&amp;b</SignatureValue>"), std::string::npos);
    EXPECT_TRUE(LibxmlAceita(xml)) << xml;
}

TEST(Signature, ClearAndAssignTouchOnlyTheValues) {
    TSignature a;
    a.URI = "#x";
    a.DigestValue = "d";
    a.SignatureValue = "s";
    a.X509Certificate = "c";
    // Placed by hand in the generator of a, so that Assign would be caught if it copied the
    // generator's text along with the values.
    a.Gerador().ArquivoFormatoXML = "writer text";
    TSignature b;
    b.Assign(a);
    // The four values differ, so joining them as "#x", "d", "s", "c" detects a missing field as
    // well as two swapped ones.
    EXPECT_EQ(b.URI + b.DigestValue + b.SignatureValue + b.X509Certificate, "#xdsc");
    EXPECT_EQ(b.Gerador().ArquivoFormatoXML, "");
    a.Clear();
    EXPECT_EQ(a.URI + a.DigestValue + a.SignatureValue + a.X509Certificate, "");
    // Clearing a leaves b as it was, so Assign made copies that do not depend on the source.
    EXPECT_EQ(b.DigestValue, "d");
}

TEST(Signature, TemplateByDigest) {
    struct Caso {
        TSSLDgst digest;
        const char *assinatura;
        const char *resumo;
    };
    // The MD5 row expects the SHA-1 algorithms: that digest has no signature form of its own here
    // and falls back to SHA-1.
    const Caso casos[] = {
        {dgstSHA256, "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256", "http://www.w3.org/2001/04/xmlenc#sha256"},
        {dgstSHA512, "http://www.w3.org/2001/04/xmldsig-more#rsa-sha512", "http://www.w3.org/2001/04/xmlenc#sha512"},
        {dgstSHA1, "http://www.w3.org/2000/09/xmldsig#rsa-sha1", "http://www.w3.org/2000/09/xmldsig#sha1"},
        {dgstMD5, "http://www.w3.org/2000/09/xmldsig#rsa-sha1", "http://www.w3.org/2000/09/xmldsig#sha1"},
    };
    for (const Caso &c : casos) {
        // The Id is passed without "#", which the template adds itself.
        const std::string t = ModeloElementoAssinatura("NFe" + Chave, true, "", c.digest);
        EXPECT_NE(t.find("<SignatureMethod Algorithm=\"" + std::string(c.assinatura) + "\" />"), std::string::npos)
            << c.digest;
        EXPECT_NE(t.find("<DigestMethod Algorithm=\"" + std::string(c.resumo) + "\" />"), std::string::npos)
            << c.digest;
        EXPECT_TRUE(LibxmlAceita(t));
    }
}

TEST(Signature, TemplateWholeText) {
    // An empty Id gives URI="" with no "#", which in XML signatures refers to the whole document.
    // With false, KeyInfo stays empty. The third argument goes in directly after the namespace, so
    // it has to bring its own leading space.
    EXPECT_EQ(ModeloElementoAssinatura("", false, " Id=\"sig1\"", dgstSHA1),
              "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"sig1\"><SignedInfo>"
              "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\" />"
              "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\" />"
              "<Reference URI=\"\"><Transforms>"
              "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\" />"
              "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\" />"
              "</Transforms>"
              "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\" />"
              "<DigestValue></DigestValue></Reference></SignedInfo>"
              "<SignatureValue></SignatureValue><KeyInfo></KeyInfo></Signature>");
    // With true, KeyInfo receives the empty certificate elements, ready to be filled.
    const std::string comCertificado = ModeloElementoAssinatura("ID1", true, "", dgstSHA1);
    EXPECT_NE(comCertificado.find("<Reference URI=\"#ID1\">"), std::string::npos);
    EXPECT_NE(comCertificado.find("<KeyInfo><X509Data><X509Certificate></X509Certificate></X509Data></KeyInfo>"),
              std::string::npos);
}

TEST(Signature, SignedTextTest) {
    struct Caso {
        const char *texto;
        bool assinado;
    };
    // The test looks for "<signature" in any letter case, without parsing. The bare word in a text
    // does not count, and neither does "<ds:Signature>", because the prefix stands between "<" and
    // the name.
    const Caso casos[] = {
        {"<NFe><Signature xmlns=\"x\"></Signature></NFe>", true},
        {"<NFe><SIGNATURE></SIGNATURE></NFe>", true},
        {"<nfe><signature/>", true},
        {"<NFe><SignatureValue>", true}, // any tag that begins so
        {"<NFe>Signature</NFe>", false},
        {"<ds:Signature>", false},
        {"", false},
    };
    for (const Caso &c : casos)
        EXPECT_EQ(XmlTemAssinatura(c.texto), c.assinado) << c.texto;
}

TEST(Signature, IdOfTheElementToSign) {
    const std::string nfe = "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe" + Chave +
                            "\" versao=\"4.00\"><ide/></infNFe></NFe>";
    // An empty attribute name stands for "Id". The call after it shows that the default arguments
    // lead to the same element and attribute.
    EXPECT_EQ(IdDoElementoAssinado(nfe, "infNFe", ""), "NFe" + Chave);
    EXPECT_EQ(IdDoElementoAssinado(nfe), "NFe" + Chave);
    // A missing element gives an empty result, and so does a missing attribute on the next line.
    // Neither throws, so a caller has to test for empty text.
    EXPECT_EQ(IdDoElementoAssinado(nfe, "evento", "Id"), "");
    EXPECT_EQ(IdDoElementoAssinado(nfe, "infNFe", "Codigo"), "");
    // The attribute can be one other than Id, and its position among the attributes does not
    // matter.
    EXPECT_EQ(IdDoElementoAssinado("<infEvento versao=\"1.00\" Id=\"ID110111\">", "infEvento", "versao"), "1.00");

    try {
        // The value has an opening quote but no closing one, which is an error, unlike an absent
        // attribute. The message tells which of the two quotes was not found.
        IdDoElementoAssinado("<infNFe Id=\"NFe123><ide/>", "infNFe", "Id");
        FAIL() << "no exception";
    } catch (const EDfxDFeException &e) {
        EXPECT_STREQ(e.what(), "Não encontrei inicio do URI: aspas final");
    }
    // A caller that handles the run-time layer's errors handles this one too.
    try {
        IdDoElementoAssinado("<infNFe Id=NFe123>", "infNFe", "Id");
        FAIL() << "no exception";
    } catch (const rtl::Exception &e) {
        EXPECT_STREQ(e.what(), "Não encontrei inicio do URI: aspas inicial");
    }
}

} // namespace nfe
