/*
 * Tests XML signing, signature checking and schema validation through the TDFeSSL facade, with the
 * xmlsec1 command as an independent judge. Assinador holds a facade loaded with the test
 * certificate, and Documentos supplies the unsigned samples. Signed text is written to a temporary
 * folder and checked by xmlsec1, then checked again by the facade; in the other direction xmlsec1
 * signs and the facade verifies. Altered documents are made from good ones by Trocar, a plain text
 * replacement, and must fail with a particular message. The tests need xmlsec1 to be found by the
 * shell.
 */
#include "nfe/services/libxml2_signer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "nfe/document/dfe_exception.h"
#include "nfe/services/dfe_ssl.h"
#include "temp_folder.h"
#include "test_data.h"
#include "test_files.h"
#include "test_pki.h"

namespace nfe {

namespace {

// Used as the default namespace of the samples and also, followed by a colon and an element name,
// as the qualified name that xmlsec1's --id-attr option takes.
const std::string NsNFe = "http://www.portalfiscal.inf.br/nfe";

// The facade signing with the test PKI's company certificate.
struct Assinador {
    TDFeSSL ssl;
    // The SHA-1 default is relied on further down: the test with an unsupported algorithm looks
    // for the rsa-sha1 identifier in a document signed with it.
    explicit Assinador(TSSLDgst dgst = dgstSHA1) {
        ssl.SetSSLCryptLib(cryOpenSSL);
        ssl.SetSSLXmlSignLib(xsLibXml2);
        ssl.SetArquivoPFX(ArquivoPKI("empresa.pfx"));
        ssl.SetSenha(SenhaPKI);
        ssl.SetSSLDgst(dgst);
    }
};

// Runs the xmlsec1 command; its exit status and what it wrote.
int XmlSec(const std::string &args, std::string *saida = nullptr) {
    // Error output is merged into the same pipe, so saida holds xmlsec1's diagnostics too. The
    // arguments pass through a shell, so callers must give words that need no quoting.
    FILE *p = ::popen(("xmlsec1 " + args + " 2>&1").c_str(), "r");
    // Covers a pipe or process that could not be created. A command that is not installed does not
    // end up here: the shell starts, exits with 127, and that number is returned.
    if (!p)
        throw std::runtime_error("cannot run xmlsec1");
    std::string texto;
    char buffer[4096];
    // Reads until nothing is left before pclose is called; closing the pipe early could end
    // xmlsec1 while it is still writing and spoil its exit status.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
        texto.append(buffer, n);
    const int status = ::pclose(p);
    if (saida)
        *saida = texto;
    // pclose gives a wait status, not the exit code itself. A process ended by a signal has no
    // exit code and is reported as -1, which no caller can mistake for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// xmlsec1's verdict on a signed file, trusting only the PKI's root.
bool XmlSecVerifica(const std::string &xml, const std::string &idElemento, std::string *saida = nullptr) {
    testsupport::TempFolder pasta;
    const std::string arquivo = WriteFile(pasta.File("assinado.xml"), xml);
    // A plain Id attribute is not an XML ID without a DTD, so --id-attr names the element whose Id
    // counts; otherwise the "#ID..." reference would not resolve. The intermediate certificate is
    // passed as untrusted: it helps to build the chain but does not anchor it.
    return XmlSec("--verify --trusted-pem " + ArquivoPKI("raiz.pem") + " --untrusted-pem " +
                      ArquivoPKI("intermediaria.pem") + " --id-attr:Id " + idElemento + " " + arquivo,
                  saida) == 0;
}

// Gives the text between the first start tag without attributes and the first end tag, or "" if
// either is missing. For "<a>xy</a>" and "a", the tags are found at 0 and 5, so it takes 5 - 0 - 1
// - 2 = 2 characters from position 3: "xy".
std::string Entre(const std::string &xml, const std::string &tag) {
    const std::size_t a = xml.find("<" + tag + ">");
    const std::size_t b = xml.find("</" + tag + ">");
    if (a == std::string::npos || b == std::string::npos)
        return "";
    return xml.substr(a + tag.size() + 2, b - a - tag.size() - 2);
}

// Replaces the first occurrence only and returns the text unchanged if there is none. A test that
// depends on the change has to make sure that de really occurs.
std::string Trocar(std::string xml, const std::string &de, const std::string &para) {
    const std::size_t p = xml.find(de);
    if (p != std::string::npos)
        xml.replace(p, de.size(), para);
    return xml;
}

// docElement and infElement are the names handed to Assinar, the second being the element whose
// content is signed. idXmlSec names that same element in the form xmlsec1 wants, with the
// namespace in front.
struct Documento {
    const char *nome;
    std::string xml;
    const char *docElement;
    const char *infElement;
    std::string idXmlSec;
};

// The order matters, as other tests pick by position: the first must be the NFe, verified there as
// "infNFe", and the second the inutNFe, whose tpAmb, xServ and Id the altered documents are built
// on.
std::vector<Documento> Documentos() {
    return {
        {"NFe, indented", testsupport::ReadTestData("nfe/samples/signNFe_modelo_55.xml"), "NFe", "infNFe",
         NsNFe + ":infNFe"},
        {"inutNFe",
         "<inutNFe xmlns=\"" + NsNFe +
             "\" versao=\"4.00\"><infInut Id=\"ID35241234567800019555001000000001000000010\"><tpAmb>2</tpAmb>"
             "<xServ>INUTILIZAR</xServ><cUF>35</cUF><ano>24</ano><CNPJ>12345678000195</CNPJ><mod>55</mod>"
             "<serie>1</serie><nNFIni>1</nNFIni><nNFFin>10</nNFFin><xJust>Falha no sistema de emissao</xJust>"
             "</infInut></inutNFe>",
         "inutNFe", "infInut", NsNFe + ":infInut"},
        {"evento",
         "<evento xmlns=\"" + NsNFe +
             "\" versao=\"1.00\"><infEvento Id=\"ID1101113524011234567800019555001000000001100000001001\">"
             "<cOrgao>35</cOrgao><tpAmb>2</tpAmb><CNPJ>12345678000195</CNPJ>"
             "<chNFe>35240112345678000195550010000000011000000010</chNFe><dhEvento>2024-01-02T10:00:00-03:00"
             "</dhEvento><tpEvento>110111</tpEvento><nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento>"
             "<detEvento versao=\"1.00\"><descEvento>Cancelamento</descEvento><nProt>135240000000001</nProt>"
             "<xJust>Erro de digitacao no pedido</xJust></detEvento></infEvento></evento>",
         "evento", "infEvento", NsNFe + ":infEvento"},
    };
}

TEST(LibXml2Signer, OurSignaturesVerifyWithXmlsec1AndOurselves) {
    for (TSSLDgst dgst : {dgstSHA1, dgstSHA256, dgstSHA512}) {
        Assinador a(dgst);
        for (const Documento &d : Documentos()) {
            SCOPED_TRACE(std::string(d.nome) + " " + std::to_string(dgst));
            const std::string assinado = a.ssl.Assinar(d.xml, d.docElement, d.infElement, "", "", "", "");
            // The first sample is indented, so this shows that line breaks of the input do not
            // survive signing and that the Base64 values are written unwrapped.
            EXPECT_EQ(assinado.find('\n'), std::string::npos);
            std::string saida;
            EXPECT_TRUE(XmlSecVerifica(assinado, d.idXmlSec, &saida)) << saida << assinado;
            std::string erro;
            EXPECT_TRUE(a.ssl.VerificarAssinatura(assinado, erro, d.infElement, "", "", "", "")) << erro;

            // A changed byte inside the signed element fails both ways.
            const std::string alterado = Trocar(assinado, "<tpAmb>2</tpAmb>", "<tpAmb>1</tpAmb>");
            // Without this check a sample lacking that exact tpAmb text would go on unaltered, and
            // the failures expected below would have no cause.
            ASSERT_NE(alterado, assinado);
            EXPECT_FALSE(XmlSecVerifica(alterado, d.idXmlSec));
            EXPECT_FALSE(a.ssl.VerificarAssinatura(alterado, erro, d.infElement, "", "", "", ""));
            EXPECT_EQ(erro, std::string("DigestValue não confere. Conteúdo de \"") + d.infElement + "\" foi alterado");
        }
    }
}

// xmlsec1 fills the same template with the same key: RSA PKCS#1 v1.5 is
// deterministic, so both values must be equal byte for byte.
TEST(LibXml2Signer, SameValuesAsXmlsec1AndItsSignaturesVerifyWithUs) {
    testsupport::TempFolder pasta;
    for (TSSLDgst dgst : {dgstSHA1, dgstSHA256, dgstSHA512}) {
        SCOPED_TRACE(static_cast<int>(dgst));
        Assinador a(dgst);
        const Documento d = Documentos()[0];
        const std::string nosso = a.ssl.Assinar(d.xml, d.docElement, d.infElement, "", "", "", "");
        // The template is our own signed document with the computed values taken out. In this way
        // the algorithms, the reference and the layout of SignedInfo are the same for both
        // signers, which the comparison of values needs.
        std::string modelo = nosso;
        for (const char *tag : {"DigestValue", "SignatureValue", "X509Certificate"})
            modelo = Trocar(modelo, "<" + std::string(tag) + ">" + Entre(nosso, tag) + "</" + tag + ">",
                            "<" + std::string(tag) + "></" + tag + ">");
        // The empty X509Data is the place where xmlsec1 writes the certificate, which it gets from
        // the second file of the --privkey-pem option.
        modelo = Trocar(modelo, "<X509Data><X509Certificate></X509Certificate></X509Data>", "<X509Data/>");
        const std::string entrada = WriteFile(pasta.File("modelo.xml"), modelo);
        const std::string saida = pasta.File("xmlsec.xml");
        std::string log;
        ASSERT_EQ(XmlSec("--sign --privkey-pem " + ArquivoPKI("empresa.key") + "," + ArquivoPKI("empresa.pem") +
                             " --id-attr:Id " + d.idXmlSec + " --output " + saida + " " + entrada,
                         &log),
                  0)
            << log;
        const std::string deles = testsupport::ReadFileBytes(saida);
        auto semBrancos = [](const std::string &t) { return std::regex_replace(t, std::regex("\\s"), ""); };
        EXPECT_EQ(semBrancos(Entre(deles, "DigestValue")), Entre(nosso, "DigestValue"));
        // xmlsec1 wraps Base64 at 64 columns, inside SignedInfo too: a SHA-512
        // digest (88 characters) makes its SignedInfo differ from ours.
        if (dgst != dgstSHA512) {
            // A SHA-1 digest takes 28 Base64 characters and a SHA-256 digest 44. Both stay on one
            // line, so the two SignedInfo elements have the same bytes and must give the same
            // signature.
            EXPECT_EQ(semBrancos(Entre(deles, "SignatureValue")), Entre(nosso, "SignatureValue"));
        }
        std::string erro;
        // Runs for SHA-512 as well, so the facade has to accept Base64 that is broken over several
        // lines.
        EXPECT_TRUE(a.ssl.VerificarAssinatura(deles, erro, "infNFe", "", "", "", "")) << erro << deles;
    }
}

TEST(LibXml2Signer, EdgeCasesOfSigning) {
    Assinador a;
    const Documento d = Documentos()[1];
    const std::string uma = a.ssl.Assinar(d.xml, d.docElement, d.infElement, "", "", "", "");
    // Signing again replaces the signature; a document without declaration
    // comes back without one; empty elements are start and end tags.
    const std::string duas = a.ssl.Assinar(uma, d.docElement, d.infElement, "", "", "", "");
    EXPECT_EQ(duas, uma);
    EXPECT_EQ(duas.rfind("<inutNFe", 0), 0u);
    EXPECT_EQ(duas.find("/>"), std::string::npos);
    const std::string declarado =
        a.ssl.Assinar("<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + d.xml, d.docElement, d.infElement, "", "", "", "");
    // Canonical XML leaves the declaration out, so having one changes neither digest nor
    // signature; the result is the earlier one with the declaration in front.
    EXPECT_EQ(declarado, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + uma);

    // Without an Id the reference is empty and the whole document, less the
    // signature, is digested.
    const std::string semId = a.ssl.Assinar("<a xmlns=\"urn:a\"><b>1</b></a>", "a", "b", "", "", "", "");
    EXPECT_NE(semId.find("<Reference URI=\"\">"), std::string::npos);
    std::string erro;
    EXPECT_TRUE(a.ssl.VerificarAssinatura(semId, erro, "b", "", "", "", "")) << erro;
    EXPECT_TRUE(XmlSecVerifica(semId, "b", &erro)) << erro;

    // A namespace declared on a middle ancestor is part of what is digested.
    const std::string meio =
        a.ssl.Assinar("<r xmlns:x=\"urn:x\"><m xmlns:y=\"urn:y\"><inf Id=\"A1\"><y:v>1</y:v></inf></m></r>", "m", "inf",
                      "", "", "", "");
    EXPECT_TRUE(XmlSecVerifica(meio, "inf", &erro)) << erro << meio;
    EXPECT_TRUE(a.ssl.VerificarAssinatura(meio, erro, "inf", "", "", "", "")) << erro;
}

TEST(LibXml2Signer, HostileOrBrokenDocuments) {
    Assinador a;
    const Documento d = Documentos()[1];
    const std::string assinado = a.ssl.Assinar(d.xml, d.docElement, d.infElement, "", "", "", "");
    struct Caso {
        const char *nome;
        std::string xml;
        const char *erro;
    };
    // Has to equal the Id in the second sample. Were they different, the replacement of the
    // reference would find nothing and that row would test an unaltered document.
    const std::string id = "ID35241234567800019555001000000001000000010";
    // The expected messages separate the stages: parsing, finding the signature, resolving its
    // reference, comparing the digest, checking the signature value, reading the certificate. The
    // changed signature value swaps four characters for "AAAA", so it is still well-formed Base64
    // of the same length and fails as a value, not as an encoding.
    const Caso casos[] = {
        {"not XML", "<inutNFe", "Erro: Falha ao interpretar o XML \"xmlParseDoc\""},
        {"a DOCTYPE", "<!DOCTYPE inutNFe>" + assinado, "Erro: Falha ao interpretar o XML \"xmlParseDoc\""},
        {"an external entity",
         "<!DOCTYPE inutNFe [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>" +
             Trocar(assinado, "<xServ>INUTILIZAR</xServ>", "<xServ>&x;</xServ>"),
         "Erro: Falha ao interpretar o XML \"xmlParseDoc\""},
        {"no signature", d.xml, "Erro: Falha ao localizar o nó de Assinatura"},
        // The signed element moved into a wrapper and a forged one in its
        // place: two elements carry the Id.
        {"wrapped second element",
         Trocar(assinado, "<Signature", "<x><infInut Id=\"" + id + "\"><tpAmb>1</tpAmb></infInut></x><Signature"),
         "Referência da assinatura inválida: #"},
        {"reference to another element", Trocar(assinado, "URI=\"#" + id, "URI=\"#outro"),
         "Referência da assinatura inválida: #outro"},
        {"changed signature value",
         Trocar(assinado, "<SignatureValue>" + Entre(assinado, "SignatureValue").substr(0, 4), "<SignatureValue>AAAA"),
         "SignatureValue não confere"},
        // Values that are no Base64 at all are answered like wrong ones.
        {"digest not Base64", Trocar(assinado, "<DigestValue>", "<DigestValue>!*"),
         "DigestValue não confere. Conteúdo de \"infInut\" foi alterado"},
        {"signature value not Base64", Trocar(assinado, "<SignatureValue>", "<SignatureValue>=A"),
         "SignatureValue não confere"},
        {"certificate not Base64", Trocar(assinado, "<X509Certificate>", "<X509Certificate>%%"),
         "Certificado da assinatura inválido"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nome);
        std::string erro;
        EXPECT_FALSE(a.ssl.VerificarAssinatura(c.xml, erro, "infInut", "", "", "", ""));
        // Compares only the beginning, which lets a row leave out the variable end of a message,
        // such as the Id after "inválida: #".
        EXPECT_EQ(erro.rfind(c.erro, 0), 0u) << erro << "\n" << c.xml;
    }
    // Signing reports a refused document by an exception, whereas verification returns false and
    // fills erro.
    EXPECT_THROW(a.ssl.Assinar("<!DOCTYPE a><a Id=\"x\"><b/></a>", "a", "a", "", "", "", ""), EDfxDFeException);

    std::string comSha384 = Trocar(assinado, "http://www.w3.org/2000/09/xmldsig#rsa-sha1",
                                   "http://www.w3.org/2001/04/xmldsig-more#rsa-sha384");
    std::string erro;
    // An algorithm that is not supported throws even from verification, unlike the failures in the
    // table. The catch is written out because the message is checked too, and ADD_FAILURE keeps a
    // call that returns normally from passing.
    try {
        a.ssl.VerificarAssinatura(comSha384, erro, "infInut", "", "", "", "");
        ADD_FAILURE() << "no exception";
    } catch (const EDfxDFeException &e) {
        EXPECT_STREQ(e.what(), "Digest Algorithm, \"rsa-sha384\" não suportado");
    }
}

TEST(LibXml2Signer, SchemaValidation) {
    Assinador a;
    testsupport::TempFolder pasta;
    const std::string schema = testsupport::SchemaPath("procNFe_v4.00.xsd");
    std::string erro;
    EXPECT_TRUE(a.ssl.Validar(testsupport::ReadTestData("nfe/samples/nfe_layout4_com_prot.xml"), schema, erro)) << erro;
    EXPECT_FALSE(a.ssl.Validar("<nfeProc xmlns=\"" + NsNFe + "\" versao=\"4.00\"><x/></nfeProc>", schema, erro));
    // Only the form is checked, a number, " - " and some text, as the wording comes from the
    // schema validator.
    EXPECT_TRUE(std::regex_search(erro, std::regex("^[0-9]+ - .+"))) << erro;
    EXPECT_FALSE(a.ssl.Validar("<a", schema, erro));
    EXPECT_EQ(erro, "Erro: Falha ao interpretar o XML \"xmlParseDoc\"");
    // Well-formed XML, but its xs prefix is bound to "nada" and not to the XML Schema namespace.
    // The file therefore parses and is then refused as a schema, which is a different error from
    // the one for "<a".
    const std::string ruim = WriteFile(pasta.File("ruim.xsd"), "<xs:schema xmlns:xs=\"nada\"/>");
    EXPECT_FALSE(a.ssl.Validar("<a/>", ruim, erro));
    EXPECT_EQ(erro, "Erro: Schema inválido");
}

} // namespace

} // namespace nfe
