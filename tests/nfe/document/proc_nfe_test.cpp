/*
 * Checks how TProcNFe joins an invoice and its authorisation protocol into one nfeProc document.
 * The usual path is to set fields, texts or file paths, call GerarXML, then compare the text in
 * Gerador().ArquivoFormatoXML, the protocol in XML_prot and the alerts in ListaDeAlertas. The
 * protocol may come from plain fields, a ready text, a receipt answer or a consultation answer,
 * and refusals must leave the output empty. The fixture gives a test its own temporary directory
 * and switches the shared time zone object to table mode, which has to be put back afterwards.
 * Results are judged by exact text, by libxml2 parsing and by the distribution schema.
 */
#include "nfe/document/proc_nfe.h"
#include "test_data.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "nfe/document/time_zones.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/text_helpers.h"

namespace nfe {

namespace fs = std::filesystem;

namespace {

const std::string Amostras = testsupport::TestDataPath("nfe/samples/");
const std::string CaminhoEsquema = testsupport::SchemaPath("procNFe_v4.00.xsd");
// The first two digits of a key are the state code, 43 for RS and 35 for SP. The offset test
// relies on that, and the refusal tests use the SP key as the one that belongs to a different
// invoice.
const std::string ChaveRS = "43180906929383000163550010000000261000010301";
const std::string ChaveSP = "35170358716523000119550010000000301000000300";
// The version is fixed at 4.00, so exact comparisons against this header only hold for objects
// whose Versao is "4.00".
const std::string Cabecalho =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">";

// Reads in binary mode because the result is compared byte for byte with generated text. A file
// that cannot be opened yields an empty string, not an error.
std::string Ler(const std::string &caminho) {
    std::ifstream in(caminho, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Returns null when the text is not well-formed, since recovery is not requested. The caller owns
// the document and must release it with xmlFreeDoc. Network access is off and parser messages are
// silenced, so deliberately broken input does not clutter the test output.
xmlDocPtr Analisar(const std::string &xml) {
    return xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "nfeProc.xml", "UTF-8",
                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
}

bool BemFormado(const std::string &xml) {
    xmlDocPtr doc = Analisar(xml);
    xmlFreeDoc(doc);
    return doc != nullptr;
}

// The distribution schema, parsed once for the whole program.
class Esquema {
public:
    // The function-local static delays loading the schema until a test first asks for it, and its
    // destructor releases the schema at program exit.
    static Esquema &Instancia() {
        static Esquema e;
        return e;
    }
    // Gives false for three different reasons: the schema did not load, the text does not parse,
    // or the document breaks the schema. A test that needs to tell the first one apart asks
    // Carregado() beforehand.
    bool Valida(const std::string &xml) {
        if (!FSchema)
            return false;
        xmlDocPtr doc = Analisar(xml);
        if (!doc)
            return false;
        xmlSchemaValidCtxtPtr ctx = xmlSchemaNewValidCtxt(FSchema);
        // The empty handler swallows validation messages; only the return code matters here, where
        // 0 means valid and other values mean invalid or an internal error.
        xmlSchemaSetValidStructuredErrors(
            ctx, [](void *, xmlError *) {}, nullptr);
        const int r = xmlSchemaValidateDoc(ctx, doc);
        xmlSchemaFreeValidCtxt(ctx);
        xmlFreeDoc(doc);
        return r == 0;
    }
    bool Carregado() const { return FSchema != nullptr; }

private:
    // The parser context is needed only while the schema is being built and can be freed at once.
    // If parsing fails FSchema is null, which Valida and Carregado both test for.
    Esquema() {
        xmlSchemaParserCtxtPtr p = xmlSchemaNewParserCtxt(CaminhoEsquema.c_str());
        FSchema = xmlSchemaParse(p);
        xmlSchemaFreeParserCtxt(p);
    }
    ~Esquema() { xmlSchemaFree(FSchema); }
    xmlSchemaPtr FSchema = nullptr;
};

// The n-th (from 1) complete group of a tag, start tag through end tag.
std::string Grupo(const std::string &texto, const std::string &tag, int n = 1) {
    std::size_t p = 0;
    for (int i = 0; i < n; ++i) {
        p = texto.find("<" + tag, i == 0 ? 0 : p + 1);
        if (p == std::string::npos)
            return {};
    }
    // The 3 added to the tag length covers "</" and ">": for "NFe" the end tag has 3 + 3 = 6
    // characters, all kept in the result.
    const std::size_t f = texto.find("</" + tag + ">", p);
    return f == std::string::npos ? std::string() : texto.substr(p, f + tag.size() + 3 - p);
}

class ProcNFe : public ::testing::Test {
protected:
    // The process id and the test name in the directory name keep test programs running side by
    // side from overwriting each other's files. The previous detection mode is saved before it is
    // changed, because the time zone object outlives the test.
    void SetUp() override {
        FDir = fs::temp_directory_path() / ("proc_nfe_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(FDir);
        FModoAnterior = FusoHorarioCompartilhado().ModoDeteccao();
        // The per-state table makes offsets independent of the machine.
        FusoHorarioCompartilhado().SetModoDeteccao(tzTabela);
    }
    void TearDown() override {
        FusoHorarioCompartilhado().SetModoDeteccao(FModoAnterior);
        fs::remove_all(FDir);
    }
    // The unnamed stream is destroyed at the end of its statement, so the text is flushed and the
    // file closed before the path is returned. Writing the same name again replaces the content,
    // which the loops over cases rely on.
    std::string Gravar(const std::string &nome, const std::string &texto) {
        const std::string caminho = (FDir / nome).string();
        std::ofstream(caminho, std::ios::binary) << texto;
        return caminho;
    }
    // Fields of an authorisation, as a receipt service answered them.
    static void Autorizar(TProcNFe &p) {
        p.Versao = "4.00";
        p.tpAmb = taHomologacao;
        p.verAplic = "RS20180925";
        p.nProt = "143180000000123";
        p.digVal = "aWpBMlDjIlWUn2ALNSdwzLi2ntE=";
        p.cStat = 100;
        p.xMotivo = "Autorizado o uso da NF-e";
        p.xMsg = "Mensagem";
        p.dhRecbto = rtl::EncodeDate(2018, 1, 10) + rtl::EncodeTime(15, 20, 30, 0);
    }

    fs::path FDir;
    TTimeZoneModoDeteccao FModoAnterior = tzSistema;
};

// Builds a protocol without an Id attribute, unlike the one GerarXML composes from fields, so a
// copied group can be told from a rebuilt one. The reason text goes in unescaped, which lets a
// caller make the group malformed on purpose.
std::string ProtNFe(const std::string &chave, const std::string &nProt, const std::string &motivo = "Autorizado") {
    return "<protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><verAplic>RS1</verAplic><chNFe>" + chave +
           "</chNFe><dhRecbto>2018-09-25T15:14:00-03:00</dhRecbto><nProt>" + nProt +
           "</nProt><digVal>abc=</digVal><cStat>100</cStat><xMotivo>" + motivo + "</xMotivo></infProt></protNFe>";
}

} // namespace

TEST_F(ProcNFe, ProtocolFromTheFieldsAroundASignedInvoice) {
    TProcNFe p;
    Autorizar(p);
    p.PathNFe = Amostras + "nfe_layout4.xml";
    ASSERT_TRUE(p.GerarXML()) << ::testing::PrintToString(p.Gerador().ListaDeAlertas);
    // Nothing assigned chNFe, so this value can only have been read from the invoice.
    EXPECT_EQ(p.chNFe, ChaveRS);

    const std::string &xml = p.Gerador().ArquivoFormatoXML;
    const std::string nfe = Grupo(Ler(p.PathNFe), "NFe");
    // The invoice must appear exactly as in its file, since changing any signed content would
    // invalidate the signature it carries.
    EXPECT_EQ(xml, Cabecalho + nfe + p.XML_prot + "</nfeProc>");
    EXPECT_EQ(p.XML_prot, "<protNFe versao=\"4.00\"><infProt Id=\"ID143180000000123\"><tpAmb>2</tpAmb>"
                          "<verAplic>RS20180925</verAplic><chNFe>" +
                              ChaveRS + "</chNFe><dhRecbto>2018-01-10T15:20:30" +
                              DeslocamentoUTCDaUF("RS", p.dhRecbto) +
                              "</dhRecbto><nProt>143180000000123</nProt><digVal>aWpBMlDjIlWUn2ALNSdwzLi2ntE=</digVal>"
                              "<cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo><cMsg>0</cMsg>"
                              "<xMsg>Mensagem</xMsg></infProt></protNFe>");
    // Pins the offset to a literal. The comparison above takes its expected offset from the same
    // function, so alone it would not notice a wrong table entry.
    EXPECT_EQ(DeslocamentoUTCDaUF("RS", p.dhRecbto), "-02:00"); // summer time of 2018
    ASSERT_TRUE(Esquema::Instancia().Carregado());
    EXPECT_TRUE(Esquema::Instancia().Valida(xml));
}

// The protocol's number and its message are optional but never empty in the
// schema: a protocol without them leaves them out and still validates.
TEST_F(ProcNFe, OptionalProtocolElementsWithoutValueAreLeftOut) {
    struct Caso {
        const char *nome;
        std::string nProt, xMsg;
        int cMsg;
        // Begins at the end tag of xMotivo, so an unexpected element between it and the next
        // expected tag makes the search fail.
        std::string esperado; // what follows xMotivo
    };
    // The message text decides whether the pair is written: code 7 without text is dropped, while
    // code 0 with text still produces cMsg. A missing protocol number does not stop the generation
    // either.
    const Caso casos[] = {
        {"no message", "143180000000123", "", 0, "</xMotivo></infProt>"},
        {"message code without text", "143180000000123", "", 7, "</xMotivo></infProt>"},
        {"message with code 0", "143180000000123", "Mensagem", 0,
         "</xMotivo><cMsg>0</cMsg><xMsg>Mensagem</xMsg></infProt>"},
        {"no protocol number", "", "", 0, "</xMotivo></infProt>"},
    };
    for (const Caso &c : casos) {
        TProcNFe p;
        Autorizar(p);
        p.nProt = c.nProt;
        p.xMsg = c.xMsg;
        p.cMsg = c.cMsg;
        p.PathNFe = Amostras + "nfe_layout4.xml";
        ASSERT_TRUE(p.GerarXML()) << c.nome << ::testing::PrintToString(p.Gerador().ListaDeAlertas);
        EXPECT_NE(p.XML_prot.find(c.esperado), std::string::npos) << c.nome << ": " << p.XML_prot;
        EXPECT_EQ(p.XML_prot.find("<nProt></nProt>"), std::string::npos) << c.nome;
        EXPECT_TRUE(Esquema::Instancia().Valida(p.Gerador().ArquivoFormatoXML)) << c.nome << ": " << p.XML_prot;
    }
}

TEST_F(ProcNFe, ReceiptOffsetByVersionAndAuthoriser) {
    const rtl::TDateTime verao = rtl::EncodeDate(2018, 1, 10) + rtl::EncodeTime(10, 0, 0, 0);
    // Precondition: the shared authoriser's letters name no state, so only
    // the key can give the RS offset.
    ASSERT_NE(DeslocamentoUTCDaUF("SV", verao), DeslocamentoUTCDaUF("RS", verao));
    struct Caso {
        const char *versao;
        const char *verAplic;
        std::string dhRecbto;
    };
    // With 4.00 the expected offset follows the state of the invoice key, although verAplic starts
    // with "SV". With 3.10 it is that of the state whose letters begin verAplic, here SP, even
    // though the invoice has an RS key. With 2.00 the time is written with no offset at all.
    const Caso casos[] = {
        {"4.00", "SVRS201801", "2018-01-10T10:00:00" + DeslocamentoUTCDaUF("RS", verao)},
        {"3.10", "SP_NFE_PL", "2018-01-10T10:00:00" + DeslocamentoUTCDaUF("SP", verao)},
        {"2.00", "RS20180925", "2018-01-10T10:00:00"},
    };
    for (const Caso &c : casos) {
        TProcNFe p;
        Autorizar(p);
        p.Versao = c.versao;
        p.verAplic = c.verAplic;
        p.dhRecbto = verao;
        p.PathNFe = Amostras + "nfe_layout4.xml";
        ASSERT_TRUE(p.GerarXML()) << c.versao;
        EXPECT_NE(p.XML_prot.find("<dhRecbto>" + c.dhRecbto + "</dhRecbto>"), std::string::npos)
            << c.versao << " " << p.XML_prot;
    }
}

TEST_F(ProcNFe, FieldValuesAreEscapedAndAnIdIsNotDoubled) {
    TProcNFe p;
    Autorizar(p);
    // The number already carries the "ID" prefix that is otherwise put in front of it; prefixing
    // again would give "IDID143180000000123".
    p.nProt = "ID143180000000123";
    p.xMotivo = "Rejeição: <valor> & \"aspas\"";
    // An unescaped quote here would end the versao attribute early and leave a stray x in the tag,
    // which the well-formedness check below would catch.
    p.Versao = "4.00\"x";
    p.PathNFe = Amostras + "nfe_layout4.xml";
    ASSERT_TRUE(p.GerarXML());
    EXPECT_NE(p.XML_prot.find("<infProt Id=\"ID143180000000123\">"), std::string::npos);
    EXPECT_NE(p.XML_prot.find("<xMotivo>Rejeição: &lt;valor&gt; &amp; &quot;aspas&quot;</xMotivo>"), std::string::npos);
    EXPECT_TRUE(BemFormado(p.Gerador().ArquivoFormatoXML));
}

TEST_F(ProcNFe, ReceiptAnswerGivesTheInvoicesOwnGroup) {
    // The wanted protocol is placed between two others, so taking simply the first or the last
    // group of the answer would fail the test.
    const std::string segundo = ProtNFe(ChaveRS, "143180000000002");
    const std::string resposta = "<retConsReciNFe versao=\"4.00\"><cStat>104</cStat>" +
                                 ProtNFe("43180906929383000163550010000000271000010307", "143180000000001") + segundo +
                                 ProtNFe("43180906929383000163550010000000281000010302", "143180000000003") +
                                 "</retConsReciNFe>";
    TProcNFe p;
    p.Versao = "4.00";
    p.PathNFe = Amostras + "nfe_layout4.xml";
    p.PathRetConsReciNFe = Gravar("recibo.xml", resposta);
    ASSERT_TRUE(p.GerarXML()) << ::testing::PrintToString(p.Gerador().ListaDeAlertas);
    // The group is taken over verbatim, not rebuilt: it has no Id attribute, just as in the
    // answer. The number is also copied back into the nProt field, which started out empty.
    EXPECT_EQ(p.XML_prot, segundo);
    EXPECT_EQ(p.nProt, "143180000000002");
    EXPECT_TRUE(p.Gerador().ListaDeAlertas.empty());
    EXPECT_TRUE(Esquema::Instancia().Valida(p.Gerador().ArquivoFormatoXML));
}

// A protocol number left in the fields must not let another invoice's
// protocol through.
TEST_F(ProcNFe, ReceiptAnswerWithoutTheInvoiceIsRefused) {
    const std::string resposta = "<retConsReciNFe>" +
                                 ProtNFe("43180906929383000163550010000000271000010307", "143180000000001") +
                                 "</retConsReciNFe>";
    TProcNFe p;
    p.Versao = "4.00";
    p.nProt = "143180000000999";
    p.PathNFe = Amostras + "nfe_layout4.xml";
    p.PathRetConsReciNFe = Gravar("recibo.xml", resposta);
    EXPECT_FALSE(p.GerarXML());
    // Refusal has to clear both results. A caller that looked only at the text would otherwise
    // find a document pairing the invoice with a foreign protocol.
    EXPECT_EQ(p.XML_prot, "");
    EXPECT_EQ(p.Gerador().ArquivoFormatoXML, "");
    ASSERT_EQ(p.Gerador().ListaDeAlertas.size(), 1u);
    EXPECT_NE(p.Gerador().ListaDeAlertas[0].find("Numero do protocolo"), std::string::npos);

    // An answer without any protocol is no success either.
    TProcNFe vazio;
    vazio.Versao = "4.00";
    vazio.PathNFe = Amostras + "nfe_layout4.xml";
    vazio.PathRetConsReciNFe = Gravar("vazio.xml", "<retConsReciNFe><cStat>105</cStat></retConsReciNFe>");
    EXPECT_FALSE(vazio.GerarXML());
    EXPECT_EQ(vazio.Gerador().ArquivoFormatoXML, "");
}

TEST_F(ProcNFe, ConsultationAnswerByStatus) {
    // The %S mark is replaced by the status of each case. The number and the date are absent from
    // this header, so they have to be picked from one of the two groups further down the answer.
    const std::string comum = "<tpAmb>2</tpAmb><verAplic>RS20180925</verAplic><cStat>%S</cStat>"
                              "<xMotivo>Motivo</xMotivo><cUF>43</cUF><chNFe>" +
                              ChaveRS + "</chNFe>";
    struct Caso {
        const char *status;
        const char *nProt;
        const char *dhRecbto;
    };
    // Status 100 takes number and date from infProt, status 101 from infCanc. Both groups are
    // present in each answer with different values, so reading the wrong one shows up at once: 101
    // must give 143180000000222 and 09:00 on the 26th, not 143180000000111 and 15:00 on the 25th.
    const Caso casos[] = {
        {"100", "143180000000111", "2018-09-25T15:00:00-03:00"},
        {"101", "143180000000222", "2018-09-26T09:00:00-03:00"},
    };
    // A comment holds no status and no protocol.
    const std::string comentario = "<!-- <cStat>999</cStat><infProt><nProt>999</nProt></infProt>"
                                   "<infCanc><nProt>999</nProt></infCanc> -->";
    // The elements of a braced list must share one type. Both "" and c_str() give a const char
    // pointer, hence the call; the pointers stay valid because comentario outlives the loop.
    for (const auto &[c, oculto] : {std::pair{casos[0], ""}, std::pair{casos[1], ""},
                                    std::pair{casos[0], comentario.c_str()}, std::pair{casos[1], comentario.c_str()}}) {
        std::string cabeca = comum;
        cabeca.replace(cabeca.find("%S"), 2, c.status);
        const std::string resposta =
            "<retConsSitNFe versao=\"4.00\">" + std::string(oculto) + cabeca +
            "<protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><chNFe>" + ChaveRS +
            "</chNFe><dhRecbto>2018-09-25T15:00:00-03:00</dhRecbto><nProt>143180000000111</nProt>"
            "<digVal>abc=</digVal><cStat>100</cStat></infProt></protNFe>"
            "<retCancNFe versao=\"4.00\"><infCanc><tpAmb>2</tpAmb><dhRecbto>2018-09-26T09:00:00-03:00</dhRecbto>"
            "<nProt>143180000000222</nProt></infCanc></retCancNFe></retConsSitNFe>";
        TProcNFe p;
        p.Versao = "4.00";
        p.PathNFe = Amostras + "nfe_layout4.xml";
        p.PathRetConsSitNFe = Gravar("consulta.xml", resposta);
        ASSERT_TRUE(p.GerarXML()) << c.status << ::testing::PrintToString(p.Gerador().ListaDeAlertas);
        // The protocol is rebuilt here rather than copied. Status, reason and verAplic come from
        // the head of the answer, while digVal is kept from protNFe even when the cancellation
        // supplies number and date.
        EXPECT_EQ(p.XML_prot, "<protNFe versao=\"4.00\"><infProt Id=\"ID" + std::string(c.nProt) +
                                  "\"><tpAmb>2</tpAmb><verAplic>RS20180925</verAplic><chNFe>" + ChaveRS +
                                  "</chNFe><dhRecbto>" + c.dhRecbto + "</dhRecbto><nProt>" + c.nProt +
                                  "</nProt><digVal>abc=</digVal><cStat>" + c.status +
                                  "</cStat><xMotivo>Motivo</xMotivo></infProt></protNFe>")
            << c.status;
        EXPECT_TRUE(Esquema::Instancia().Valida(p.Gerador().ArquivoFormatoXML)) << c.status;
    }
}

TEST_F(ProcNFe, ConsultationOfAnotherInvoiceIsRefused) {
    // The key in the answer's head is the only one present, as the protocol group holds none, so
    // the refusal has to come from comparing that key with the invoice's.
    const std::string resposta =
        "<retConsSitNFe><tpAmb>2</tpAmb><cStat>100</cStat><chNFe>" + ChaveSP +
        "</chNFe><protNFe><infProt><nProt>135170001136476</nProt></infProt></protNFe></retConsSitNFe>";
    TProcNFe p;
    p.Versao = "4.00";
    p.PathNFe = Amostras + "nfe_layout4.xml";
    p.PathRetConsSitNFe = Gravar("consulta.xml", resposta);
    EXPECT_FALSE(p.GerarXML());
    EXPECT_EQ(p.Gerador().ArquivoFormatoXML, "");
    ASSERT_EQ(p.Gerador().ListaDeAlertas.size(), 1u);
    EXPECT_NE(p.Gerador().ListaDeAlertas[0].find("Chave diferente da NFe"), std::string::npos);
}

TEST_F(ProcNFe, GivenTextsAreWrappedWithoutReadingFiles) {
    TProcNFe p;
    p.Versao = "4.00";
    // Both paths name files that do not exist. Trying to open either would raise an alert, so
    // success shows that texts already supplied take precedence over paths.
    p.PathNFe = (FDir / "nao_existe.xml").string();
    p.PathRetConsReciNFe = (FDir / "nao_existe_recibo.xml").string();
    p.XML_NFe =
        "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe" + ChaveRS + "\" versao=\"4.00\"/></NFe>";
    p.XML_prot = ProtNFe(ChaveRS, "143180000000002");
    ASSERT_TRUE(p.GerarXML()) << ::testing::PrintToString(p.Gerador().ListaDeAlertas);
    EXPECT_EQ(p.Gerador().ArquivoFormatoXML, Cabecalho + p.XML_NFe + p.XML_prot + "</nfeProc>");

    // An NFe element inside a comment is no invoice.
    const std::string nfe = p.XML_NFe;
    p.XML_NFe = "<!-- <NFe><infNFe Id=\"NFe" + ChaveSP + "\"/></NFe> -->" + nfe;
    // A second call on the same object must start its output afresh, not append to the first
    // document. Had the commented element been used, its SP key would also clash with the RS
    // protocol.
    ASSERT_TRUE(p.GerarXML()) << ::testing::PrintToString(p.Gerador().ListaDeAlertas);
    EXPECT_EQ(p.Gerador().ArquivoFormatoXML, Cabecalho + nfe + p.XML_prot + "</nfeProc>");
}

TEST_F(ProcNFe, RefusedTextsLeaveNothingWritten) {
    const std::string nfe =
        "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe" + ChaveRS + "\"/></NFe>";
    struct Caso {
        const char *nome;
        std::string XML_NFe;
        std::string XML_prot;
        // Searched with case sensitivity: "NFE" marks a problem with the invoice itself and does
        // not match the "NFe" in the key mismatch alert.
        const char *alerta;
    };
    // Each case spoils one input and leaves the other usable, so a single alert is expected. In
    // "invoice cut short" the start tag of NFe takes 48 characters and the remaining 12 end just
    // after the opening quote of Id, so the element has neither key nor end tag.
    const Caso casos[] = {
        {"protocol of another invoice", nfe, ProtNFe(ChaveSP, "1"), "Chave diferente da NFe"},
        {"protocol without key", nfe, "<protNFe><infProt><nProt>1</nProt></infProt></protNFe>",
         "Chave diferente da NFe"},
        {"protocol not well-formed", nfe, ProtNFe(ChaveRS, "1", "a < b"), "XML mal formado"},
        {"invoice without NFe element", "<nfeProc/>", ProtNFe(ChaveRS, "1"), "NFE"},
        {"invoice cut short", nfe.substr(0, 60), ProtNFe(ChaveRS, "1"), "NFE"},
        {"no protocol", nfe, "", "PROTOCOLO"},
        {"no invoice", "", ProtNFe(ChaveRS, "1"), "NFE"},
    };
    for (const Caso &c : casos) {
        TProcNFe p;
        p.Versao = "4.00";
        p.XML_NFe = c.XML_NFe;
        p.XML_prot = c.XML_prot;
        EXPECT_FALSE(p.GerarXML()) << c.nome;
        EXPECT_EQ(p.Gerador().ArquivoFormatoXML, "") << c.nome;
        ASSERT_EQ(p.Gerador().ListaDeAlertas.size(), 1u) << c.nome;
        EXPECT_NE(p.Gerador().ListaDeAlertas[0].find(c.alerta), std::string::npos)
            << c.nome << ": " << p.Gerador().ListaDeAlertas[0];
    }
}

TEST_F(ProcNFe, MissingFilesAreReported) {
    struct Caso {
        const char *nome;
        bool nfe;
        const char *recibo;
        const char *consulta;
        const char *alerta;
    };
    // An empty file name means that path is not set. The protocol fields are filled in by
    // Autorizar in all three cases, so a named answer that is missing must be reported and not
    // quietly replaced by a protocol built from those fields.
    const Caso casos[] = {
        {"invoice file", false, "", "", "ID:XR04/NFE(NFE) - Arquivo não encontrado."},
        {"receipt file", true, "nao.xml", "", "ID:XR06/PROTOCOLO(PROTOCOLO) - Arquivo não encontrado."},
        {"consultation file", true, "", "nao.xml", "ID:XR06/SITUAÇÃO(SITUAÇÃO) - Arquivo não encontrado."},
    };
    for (const Caso &c : casos) {
        TProcNFe p;
        Autorizar(p);
        p.PathNFe = c.nfe ? Amostras + "nfe_layout4.xml" : (FDir / "nao.xml").string();
        if (*c.recibo)
            p.PathRetConsReciNFe = (FDir / c.recibo).string();
        if (*c.consulta)
            p.PathRetConsSitNFe = (FDir / c.consulta).string();
        EXPECT_FALSE(p.GerarXML()) << c.nome;
        EXPECT_EQ(p.Gerador().ArquivoFormatoXML, "") << c.nome;
        const auto &alertas = p.Gerador().ListaDeAlertas;
        ASSERT_FALSE(alertas.empty()) << c.nome;
        EXPECT_NE(alertas[0].find(c.alerta), std::string::npos) << c.nome << ": " << alertas[0];
    }
}

// Naming both answers reads neither: with no protocol there is nothing to
// wrap, and that is reported rather than passed off as success.
TEST_F(ProcNFe, BothAnswersNamedIsNoSuccess) {
    TProcNFe p;
    Autorizar(p);
    p.PathNFe = Amostras + "nfe_layout4.xml";
    p.PathRetConsReciNFe = Amostras + "2017reconsrec.xml";
    p.PathRetConsSitNFe = Amostras + "2017reconsrec.xml";
    EXPECT_FALSE(p.GerarXML());
    // The fields hold a complete authorisation, yet no protocol is composed from them once answer
    // paths have been given.
    EXPECT_EQ(p.XML_prot, "");
    EXPECT_EQ(p.Gerador().ArquivoFormatoXML, "");
}

// Every authorised sample: its protocol read back out of its own nfeProc and
// passed as a separate text; the wrapper rewritten around its invoice is
// well-formed, and valid wherever the original is.
TEST_F(ProcNFe, SamplesRewrappedFromTheirOwnProtocol) {
    for (const char *nome : {"nfe_layout4_com_prot.xml", "2017protocoled.xml", "nfe_4.0.xml"}) {
        const std::string caminho = Amostras + nome;
        const std::string original = Ler(caminho);
        // Only the first 200 characters are searched, to take the version from the nfeProc start
        // tag and not from an element deeper in the document.
        const std::string versao = rtl::TextoEntre(Grupo(original, "nfeProc").substr(0, 200), "versao=\"", "\"");

        TProcNFe doProc;
        doProc.Versao = versao;
        // One file serves as both invoice and receipt answer: the invoice element and the protocol
        // are each picked out of the same nfeProc.
        doProc.PathNFe = caminho;
        doProc.PathRetConsReciNFe = caminho;
        ASSERT_TRUE(doProc.GerarXML()) << nome << ::testing::PrintToString(doProc.Gerador().ListaDeAlertas);
        EXPECT_EQ(rtl::TextoEntre(doProc.XML_prot, "<nProt>", "</nProt>"),
                  rtl::TextoEntre(original, "<nProt>", "</nProt>"));

        TProcNFe doTexto;
        doTexto.Versao = versao;
        doTexto.XML_NFe = original;
        doTexto.XML_prot = Grupo(original, "protNFe");
        ASSERT_TRUE(doTexto.GerarXML()) << nome;

        for (const TProcNFe *p : {&doProc, &doTexto}) {
            const std::string &xml = p->Gerador().ArquivoFormatoXML;
            EXPECT_TRUE(BemFormado(xml)) << nome;
            // Only the NFe element is taken from the whole nfeProc given.
            EXPECT_EQ(xml.find("<nfeProc", 1), xml.rfind("<nfeProc")) << nome;
            // Compares the verdicts instead of demanding validity, since a sample of another
            // layout may be rejected by the 4.00 schema both before and after rewrapping.
            EXPECT_EQ(Esquema::Instancia().Valida(xml), Esquema::Instancia().Valida(original)) << nome;
        }
    }
    // Keeps the comparison above meaningful: with at least one valid sample, equal verdicts cannot
    // come merely from everything being rejected.
    EXPECT_TRUE(Esquema::Instancia().Valida(Ler(Amostras + "nfe_layout4_com_prot.xml")));
}

TEST_F(ProcNFe, ServiceAnswerSampleGivesTheProtocolOfItsInvoice) {
    TProcNFe p;
    p.Versao = "3.10";
    p.PathNFe = Amostras + "2017nfe_antiga_v310.xml";
    p.PathRetConsReciNFe = Amostras + "2017reconsrec.xml";
    ASSERT_TRUE(p.GerarXML()) << ::testing::PrintToString(p.Gerador().ListaDeAlertas);
    EXPECT_EQ(p.chNFe, ChaveSP);
    EXPECT_EQ(p.nProt, "135170001136476");
    EXPECT_TRUE(BemFormado(p.Gerador().ArquivoFormatoXML));

    // The synchronous answer of a batch holds another invoice's protocol.
    TProcNFe outro;
    outro.Versao = "4.00";
    outro.PathNFe = Amostras + "nfce.xml";
    outro.PathRetConsReciNFe = Amostras + "retEnviNFe.xml";
    EXPECT_FALSE(outro.GerarXML());
}

TEST_F(ProcNFe, InvoiceFileIsKeptAsUtf8) {
    // The %s mark is replaced with the accented letters in each case's encoding. The line break
    // before the end tag makes altered line endings visible in the byte comparison.
    const std::string corpo = "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe" + ChaveRS +
                              "\"><natOp>Devolu%s</natOp></infNFe>\n</NFe>";
    struct Caso {
        const char *nome;
        std::string prefixo;
        std::string letras;
        bool byteAByte; // a converted file gets the reader's line breaks
    };
    // The same two letters are C3 A7 C3 A3 in UTF-8 and E7 E3 in Windows-1252. The last case must
    // therefore be recognised as not being UTF-8 and converted, since the document declares UTF-8.
    const Caso casos[] = {
        {"UTF-8", "", "\xC3\xA7\xC3\xA3o", true},
        {"UTF-8 with byte-order mark", "\xEF\xBB\xBF", "\xC3\xA7\xC3\xA3o", true},
        {"Windows-1252", "", "\xE7\xE3o", false},
    };
    for (const Caso &c : casos) {
        std::string texto = corpo;
        texto.replace(texto.find("%s"), 2, c.letras);
        TProcNFe p;
        Autorizar(p);
        p.PathNFe = Gravar("nfe.xml", c.prefixo + texto);
        ASSERT_TRUE(p.GerarXML()) << c.nome << ::testing::PrintToString(p.Gerador().ListaDeAlertas);
        const std::string &xml = p.Gerador().ArquivoFormatoXML;
        EXPECT_NE(xml.find("<natOp>Devolu\xC3\xA7\xC3\xA3o</natOp>"), std::string::npos) << c.nome;
        if (c.byteAByte) {
            // The leading ">" is the end of the wrapper's start tag. Requiring the invoice right
            // after it also proves that the byte-order mark was dropped and not left in the middle
            // of the document.
            EXPECT_NE(xml.find(">" + texto + "<protNFe"), std::string::npos) << c.nome;
        }
        EXPECT_TRUE(BemFormado(xml)) << c.nome;
    }
}

// Gives the source some generated text first, so that the empty output of the copy shows the
// writer was left out and not just that there was nothing to copy.
TEST_F(ProcNFe, AssignCopiesTheFieldsNotTheWriter) {
    TProcNFe a;
    Autorizar(a);
    a.chNFe = ChaveRS;
    a.XML_prot = "p";
    a.Gerador().ArquivoFormatoXML = "texto";
    TProcNFe b;
    b.Assign(a);
    EXPECT_EQ(b.nProt, a.nProt);
    EXPECT_EQ(b.dhRecbto, a.dhRecbto);
    EXPECT_EQ(b.tpAmb, taHomologacao);
    EXPECT_EQ(b.XML_prot, "p");
    EXPECT_EQ(b.Gerador().ArquivoFormatoXML, "");
}

} // namespace nfe
