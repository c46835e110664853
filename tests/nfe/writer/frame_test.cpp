// The frame of the written document: roots, key, QR-code group, signature,
// protocol and the reviewed output of two whole documents.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "nfe/document/access_key.h"
#include "nfe/document/nfe_reader.h"
#include "nfe/writer/group_context.h"
#include "test_data.h"
#include "writer_fixture.h"

namespace nfe::testing {
namespace {

// Writes whole documents through TNFeW and checks their outer parts: root, access key, QR-code
// group, signature and protocol. EdgeCases hands a table to VerificarCasos; a row gives a base
// document, an optional change to document or options, the XPath results and the alerts expected.
// The other tests hold the writer themselves, because they look at what a write leaves behind,
// such as the key stored in the document or the path of open groups. GerarXml reads the document
// afresh, so changes made between two calls show up in the second.
class FrameTest : public WriterTest {};

// The key Documento400 must produce, by position: state 35, year and month 1906, issuer CNPJ
// 58716523000119, model 55, series 001, number 000001234, emission type 1, numeric code 47310582
// and check digit 5.
const std::string Chave400 = "35190658716523000119550010000012341473105825";

TEST_F(FrameTest, EdgeCases) {
    // This form separates its parameters with &, which plain XML text would have to escape; the
    // form below uses bars and has nothing to escape.
    const std::string qrSemP = "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode?chNFe=" + Chave400 +
                               "&nVersao=100&tpAmb=2&cDest=&dhEmi=323031392D30362D3130&vNF=10.00";
    const std::string qrComP = "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode?p=" + Chave400 +
                               "|2|1|1|0123456789ABCDEF0123456789ABCDEF01234567";
    const auto Nfce = [] {
        TNFe n = NFCe400();
        n.infNFeSupl.urlChave = "https://www.nfce.fazenda.sp.gov.br/consulta";
        return n;
    };
    VerificarCasos({
        {"without a protocol the root is NFe", Documento400, nullptr, {{"name(/*)", "NFe"}}, {}},
        {"with a protocol the root is nfeProc holding NFe then protNFe",
         Documento400,
         [](TNFe &n, auto &) { Autorizar(n, Chave400); },
         {{"name(/*)", "nfeProc"},
          {"/n:nfeProc/@versao", "4.00"},
          {"count(/n:nfeProc/*)", "2"},
          {"name(/n:nfeProc/*[1])", "NFe"},
          {"name(/n:nfeProc/*[2])", "protNFe"},
          {"/n:nfeProc/n:protNFe/n:infProt/n:dhRecbto", "2019-06-10T10:30:15-03:00"}},
         {}},
        {"infNFe carries the version and the Id",
         Documento400,
         nullptr,
         {{"/n:NFe/n:infNFe/@versao", "4.00"}, {"/n:NFe/n:infNFe/@Id", "NFe" + Chave400}},
         {}},
        {"a loose invoice keys on the tax office's CNPJ",
         Documento400,
         [](TNFe &n, auto &) { PreencherAvulsa(n.Avulsa); },
         {{"substring(//n:infNFe/@Id, 10, 14)", "11222333000181"}, {"//n:avulsa/n:CNPJ", "11222333000181"}},
         {}},
        {"an NFC-e to an unidentified consumer has no dest", Nfce, nullptr, {{"count(//n:dest)", "0"}}, {}},
        {"a foreign consumer of an NFC-e has a dest",
         Nfce,
         [](TNFe &n, auto &) { n.Dest.EnderDest.UF = "EX"; },
         {{"count(//n:dest)", "1"}, {"count(//n:dest/n:CNPJ)", "0"}},
         {}},
        {"an NF-e always has a dest",
         Documento400,
         [](TNFe &n, auto &) { n.Dest.CNPJCPF.clear(); },
         {{"count(//n:dest)", "1"}, {"//n:dest/n:CNPJ", "00000000000000"}},
         {"E02|CNPJ|CNPJ|Conteúdo inválido"}},
        {"a QR code without ?p= is a CDATA section, with its address",
         Nfce,
         [&](TNFe &n, auto &) {
             n.infNFeSupl.qrCode = qrSemP;
             // Signed so that a Signature exists for the following-sibling check, which places
             // infNFeSupl between infNFe and Signature.
             Assinar(n);
         },
         {{"//n:infNFeSupl/n:qrCode", qrSemP},
          {"count(//n:infNFeSupl/n:qrCode/text())", "1"},
          {"//n:infNFeSupl/n:urlChave", "https://www.nfce.fazenda.sp.gov.br/consulta"},
          {"name(//n:infNFeSupl/preceding-sibling::*[1])", "infNFe"},
          {"name(//n:infNFeSupl/following-sibling::*[1])", "Signature"}},
         {}},
        {"a QR code with ?p= is written as it is",
         Nfce,
         [&](TNFe &n, auto &) { n.infNFeSupl.qrCode = qrComP; },
         {{"//n:infNFeSupl/n:qrCode", qrComP}},
         {}},
        {"no urlChave before 4.00",
         [] {
             TNFe n = NFCe400();
             n.infNFe.SetVersao(3.10);
             return n;
         },
         [&](TNFe &n, auto &) { n.infNFeSupl.qrCode = qrComP; },
         {{"count(//n:infNFeSupl/n:urlChave)", "0"}, {"count(//n:infNFeSupl/n:qrCode)", "1"}},
         {}},
        {"no QR code, no infNFeSupl", Nfce, nullptr, {{"count(//n:infNFeSupl)", "0"}}, {}},
        {"a signature without its value is not written when only signed ones are",
         Documento400,
         [](TNFe &n, auto &) {
             // Signs first and then empties only SignatureValue, so whatever else Assinar filled
             // in is not enough to have the element written.
             Assinar(n);
             n.signature.SignatureValue.clear();
         },
         {{"count(//*[local-name()='Signature'])", "0"}},
         {}},
        {"always: written after infNFe with the key's URI",
         Documento400,
         [](TNFe &, writer::TGeradorOpcoes &o) { o.GerarTagAssinatura = taSempre; },
         {{"name(/n:NFe/*[2])", "Signature"},
          {"/n:NFe/*[2]/*[local-name()='SignedInfo']/*[local-name()='Reference']/@URI", "#NFe" + Chave400}},
         {}},
        {"never, even when signed",
         Documento400,
         [](TNFe &n, writer::TGeradorOpcoes &o) {
             Assinar(n);
             o.GerarTagAssinatura = taNunca;
         },
         {{"count(/n:NFe/*)", "1"}},
         {}},
        {"only for unsigned documents: an unsigned one",
         Documento400,
         [](TNFe &, writer::TGeradorOpcoes &o) { o.GerarTagAssinatura = taSomenteParaNaoAssinada; },
         {{"count(//*[local-name()='Signature'])", "1"}},
         {}},
        {"only for unsigned documents: a partly signed one",
         Documento400,
         [](TNFe &n, writer::TGeradorOpcoes &o) {
             // A DigestValue alone, with no SignatureValue set here, already keeps the document
             // from counting as unsigned.
             n.signature.DigestValue = "QUJDRA==";
             o.GerarTagAssinatura = taSomenteParaNaoAssinada;
         },
         {{"count(//*[local-name()='Signature'])", "0"}},
         {}},
        {"occurrence limits alone still write everything and fail",
         Documento400,
         [](TNFe &n, auto &) {
             for (int i = 0; i < 11; ++i)
                 n.autXML.New().CNPJCPF = "11222333000181";
         },
         {{"count(//n:autXML)", "11"}, {"name(//n:autXML[last()]/following-sibling::*[1])", "det"}},
         {"G50|autXML||Número de ocorrências maior que o máximo permitido - Máximo 10"}},
    });
}

// A zero cNF leaves the numeric code to the writer. It must store the code, the check digit and
// the Id in the document itself, or a second write could arrive at another key for the same
// invoice.
TEST_F(FrameTest, KeyIsWrittenBackAndStable) {
    TNFe n = Documento400();
    n.Ide.cNF = 0;
    TNFeW w(n);
    ASSERT_TRUE(w.GerarXml());
    const std::string chave = w.ChaveNFe();
    EXPECT_TRUE(ChaveDeAcessoValida(chave)) << chave;
    EXPECT_EQ(n.infNFe.ID, "NFe" + chave);
    EXPECT_NE(n.Ide.cNF, 0);
    EXPECT_EQ(n.Ide.cNF, CodigoNumericoDaChaveAcesso(chave));
    EXPECT_EQ(n.Ide.cDV, DigitoFinalDaChaveAcesso(chave));
    EXPECT_TRUE(CodigoNumericoPermitido(n.Ide.cNF, n.Ide.nNF));
    const Xml xml(w.Gerador().ArquivoFormatoXML);
    // Compared as text, because leading zeros of the code are lost in the integer n.Ide.cNF. In
    // the 44-digit key 35 digits come before the code (2 + 4 + 14 + 2 + 3 + 9 + 1), and index 43
    // holds the check digit.
    EXPECT_EQ(xml("//n:ide/n:cNF"), chave.substr(35, 8));
    EXPECT_EQ(xml("//n:ide/n:cDV"), chave.substr(43));
    EXPECT_EQ(w.ObterNomeArquivo(), chave + "-nfe.xml");

    const std::string primeiro = w.Gerador().ArquivoFormatoXML;
    ASSERT_TRUE(w.GerarXml());
    EXPECT_EQ(w.ChaveNFe(), chave);
    EXPECT_EQ(w.Gerador().ArquivoFormatoXML, primeiro);
}

// A writer used again starts where a fresh one does: every group a write
// opens (the signature's, which carry attributes, among them) leaves the
// path of open groups when it closes, so repeated writes neither grow it
// nor change their output.
TEST_F(FrameTest, RepeatedWritesLeaveNoGroupOpen) {
    TNFe n = Documento400();
    Assinar(n);
    TNFeW w(n);
    ASSERT_TRUE(w.GerarXml());
    const std::string primeiro = w.Gerador().ArquivoFormatoXML;
    for (int i = 0; i < 1000; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(w.GerarXml());
        ASSERT_EQ(w.Gerador().TagNivel(), "");
        // The signature builds its part with a generator of its own, so its path has to be checked
        // apart from the writer's.
        ASSERT_EQ(n.signature.Gerador().TagNivel(), "");
        ASSERT_EQ(w.Gerador().ArquivoFormatoXML, primeiro);
    }
}

// One writer serves both versions: Versao and Usar_tcDe4 follow the document's number at each
// GerarXml, so they are asked only after a write.
TEST_F(FrameTest, VersionAndRateFormatComeFromTheNumber) {
    TNFe n = Documento400();
    n.infNFe.SetVersao(3.1);
    TNFeW w(n);
    w.GerarXml();
    EXPECT_EQ(w.Versao(), "3.10");
    EXPECT_TRUE(w.Usar_tcDe4());
    n.infNFe.SetVersao(3.0);
    w.GerarXml();
    EXPECT_EQ(w.Versao(), "3.00");
    EXPECT_FALSE(w.Usar_tcDe4());
    EXPECT_EQ(RateFormatOf(300).Tipo, tcDe2);
    EXPECT_EQ(RateFormatOf(310).Max, 7);
}

// Output reviewed by hand against the layout; written again only on purpose.
TEST_F(FrameTest, WholeDocumentsMatchTheReviewedText) {
    struct {
        const char *Arquivo;
        TNFe (*Base)();
    } casos[] = {{"nfe/writer/nfe_4.00_model55.xml", Documento400}, {"nfe/writer/nfe_2.00.xml", Documento200}};
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.Arquivo);
        TNFe n = caso.Base();
        Assinar(n);
        // Chave400 with number 1233 in place of 1234: the weighted digit sum drops from 721 to
        // 718, its remainder modulo 11 from 6 to 3, and the check digit becomes 8 instead of 5. A
        // wrong digit would raise an alert and make GerarXml return false.
        n.Ide.NFref.New().refNFe = "35190658716523000119550010000012331473105828";
        TNFeW w(n);
        w.Gerador().Opcoes.FormatoAlerta = FormatoCurto;
        EXPECT_TRUE(w.GerarXml()) << ::testing::PrintToString(w.Gerador().ListaDeAlertas);
        const std::string texto = w.Gerador().ArquivoFormatoXML;
        // With the variable set, the text is compared with itself, so the review has to happen on
        // the rewritten file.
        if (std::getenv("QUORVEL_REGENERATE_REFERENCE") != nullptr) {
            // The unnamed stream closes at the end of this statement, so the text is written out
            // before ReadTestData reads it. Binary mode keeps line ends as they are.
            std::ofstream(testsupport::TestDataPath(caso.Arquivo), std::ios::binary) << texto;
        }
        EXPECT_EQ(texto, testsupport::ReadTestData(caso.Arquivo));
        w.GerarXml();
        EXPECT_EQ(w.Gerador().ArquivoFormatoXML, texto);
    }
}

// Goes out through the writer and back through the reader: a character left unescaped would break
// the XML, and one escaped twice would not come back as itself.
TEST_F(FrameTest, ProtocolTextIsEscaped) {
    TNFe n = Documento400();
    Autorizar(n, Chave400);
    n.procNFe.xMotivo = "A & B <C>";
    n.procNFe.xMsg = "\"x\" & 'y'";
    n.procNFe.cMsg = 7;
    n.procNFe.verAplic = "SP<1>&";
    const Escrito e = Escrever(n);
    ASSERT_TRUE(e.Ok);

    TNFe lido;
    lido.SetXMLString(e.XML);
    EXPECT_EQ(lido.procNFe.xMotivo, "A & B <C>");
    EXPECT_EQ(lido.procNFe.xMsg, "\"x\" & 'y'");
    EXPECT_EQ(lido.procNFe.cMsg, 7);
    EXPECT_EQ(lido.procNFe.verAplic, "SP<1>&");
}

TEST_F(FrameTest, MessageOfTheProtocolOnlyWhenItHasOne) {
    TNFe n = Documento400();
    Autorizar(n, Chave400);
    EXPECT_EQ(Xml(Escrever(n).XML)("count(//n:infProt/n:cMsg | //n:infProt/n:xMsg)"), "0");
    n.infNFe.SetVersao(3.0);
    // Before 3.10 the time of receipt carries no offset.
    EXPECT_EQ(Xml(Escrever(n).XML)("//n:infProt/n:dhRecbto"), "2019-06-10T10:30:15");
}

// The first protNFe element of a text, as it stands.
std::string Protocolo(const std::string &Texto) {
    const std::size_t inicio = Texto.find("<protNFe");
    const std::size_t fim = Texto.find("</protNFe>");
    // The end tag is ten characters long, hence fim + 10; a text that lacks either tag gives an
    // empty string.
    return inicio == std::string::npos || fim == std::string::npos ? std::string()
                                                                   : Texto.substr(inicio, fim + 10 - inicio);
}

TEST_F(FrameTest, ReadProtocolIsKeptByteForByte) {
    for (const char *arquivo : {"nfe/samples/nfe_layout4_com_prot.xml", "nfe/samples/2017protocoled.xml",
                                "nfe/samples/nfe_4.0.xml", "nfe/supplier/supplier_invoice_authorised.xml"}) {
        SCOPED_TRACE(arquivo);
        const std::string original = testsupport::ReadTestData(arquivo);
        const std::string protocolo = Protocolo(original);
        // Without this, a sample with no protocol could compare empty with empty and pass.
        ASSERT_FALSE(protocolo.empty());
        TNFe n;
        n.SetXMLString(original);
        EXPECT_EQ(n.procNFe.XML_prot, protocolo);
        TNFeW w(n);
        w.GerarXml();
        const std::string &escrito = w.Gerador().ArquivoFormatoXML;
        EXPECT_EQ(Protocolo(escrito), protocolo);
        // The root's end tag also has ten characters, so the tail taken is the protocol plus that
        // tag, with nothing between them or after.
        EXPECT_EQ(escrito.substr(escrito.size() - protocolo.size() - 10), protocolo + "</nfeProc>");
    }
}

// XML_prot was read with the old number, so writing it out would lose the new nProt. The element
// is therefore built from the fields, without an Id attribute, while chNFe and cStat keep their
// values.
TEST_F(FrameTest, ChangedProtocolIsBuiltFromTheFields) {
    TNFe n;
    n.SetXMLString(testsupport::ReadTestData("nfe/samples/nfe_layout4_com_prot.xml"));
    n.procNFe.nProt = "143180000999999";
    const Escrito e = Escrever(n);
    const Xml xml(e.XML);
    EXPECT_EQ(xml("//n:protNFe/n:infProt/n:nProt"), "143180000999999");
    EXPECT_EQ(xml("count(//n:protNFe/n:infProt/@Id)"), "0");
    EXPECT_EQ(xml("//n:protNFe/n:infProt/n:chNFe"), n.procNFe.chNFe);
    EXPECT_EQ(xml("//n:protNFe/n:infProt/n:cStat"), std::to_string(n.procNFe.cStat));
}

// The writer is built on one document and asked to write another: the one passed in gets its Id,
// the writer's own stays untouched.
TEST_F(FrameTest, DocumentSetCallCopiesItsOptions) {
    TNFe n = Documento400();
    // The accent and the repeated blanks survive only if RetirarAcentos and RetirarEspacos both
    // reach the writer as false.
    n.Emit.xNome = "JOSÉ  DA   SILVA";
    TNFe outro = Documento400();
    TNFeW w(outro);
    NFeWriterOptions o;
    o.RetirarAcentos = false;
    o.RetirarEspacos = false;
    o.IdentarXML = true;
    o.FormatoAlerta = "%ID%:%MSG%";
    n.Emit.IEST = "1";
    const NFeWriterResult r = w.GerarXml(n, o);
    EXPECT_NE(r.ArquivoFormatoXML.find("\r\n"), std::string::npos);
    EXPECT_EQ(Xml(r.ArquivoFormatoXML)("//n:emit/n:xNome"), "JOSÉ  DA   SILVA");
    EXPECT_EQ(r.ListaDeAlertas, std::vector<std::string>{"C18:Tamanho menor que o mínimo permitido [1]"});
    EXPECT_TRUE(r.ArquivoFormatoTXT.empty());
    EXPECT_EQ(n.infNFe.ID, "NFe" + Chave400);
    EXPECT_TRUE(outro.infNFe.ID.empty());

    // An empty pattern keeps the writer's, so no alert is lost.
    const NFeWriterResult r2 = w.GerarXml(n, NFeWriterOptions());
    // One alert, not two: the short IEST still in n raises it again, and those of the first call
    // are not carried over. Asserted because the next line reads element 0.
    ASSERT_EQ(r2.ListaDeAlertas.size(), 1u);
    EXPECT_NE(r2.ListaDeAlertas[0].find("Tamanho menor"), std::string::npos);
}

} // namespace
} // namespace nfe::testing
