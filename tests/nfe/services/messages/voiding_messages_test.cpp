/*
 * Tests the request that voids a range of invoice numbers and the authority's answer to it, as XML
 * written and read back. Preencher fills a request, GerarXML derives its ID and writes it, and
 * Assinar then points a signature at that ID, so a signed text needs GerarXML, Assinar and
 * GerarXML again, in that order. The written text is compared literally, checked against the
 * schema and read by LerXMLFromString. Answers go either straight into a TRetInutNFe or through a
 * TinutNFe, which keeps one in RetInutNFe.
 */
#include "nfe/services/messages/voiding_messages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "message_test_support.h"
#include "temp_folder.h"
#include "xml_schema_check.h"

namespace nfe {
namespace {

using testing::TemAlerta;
using testing::Texto;

// The digits alone, as the XML carries them. Preencher gives the same number with its punctuation,
// so comparing with this constant shows that the punctuation is dropped.
constexpr const char *CNPJEmitente = "58716523000119";

// A range of a 2021 series voided in São Paulo.
void Preencher(TinutNFe &inut) {
    inut.Versao = "4.00";
    inut.tpAmb = taHomologacao;
    inut.cUF = 35;
    inut.ano = 2021;
    inut.CNPJ = "58.716.523/0001-19";
    inut.modelo = 55;
    inut.serie = 1;
    inut.nNFIni = 10;
    inut.nNFFin = 20;
    inut.xJust = "Numeração pulada & não usada\r\npor erro";
}

// Needs the ID that GerarXML derives; called earlier, URI would be just "#". The other values are
// fixed texts, not computed from the content, so they serve checks of form and round trips but
// would not verify as a signature.
void Assinar(TinutNFe &inut) {
    inut.signature.URI = "#" + inut.ID;
    inut.signature.DigestValue = "ZGlnZXN0ZGlnZXN0ZGlnZXN0ZGk=";
    inut.signature.SignatureValue = "c2lnbmF0dXJlIGZvciB0ZXN0cw==";
    inut.signature.X509Certificate = "Y2VydGlmaWNhdGUgZm9yIHRlc3Rz";
}

TEST(TinutNFe, WritesTheRequestWithItsIdAndCutsTheYear) {
    TinutNFe inut;
    Preencher(inut);
    ASSERT_TRUE(inut.GerarXML()) << inut.Gerador().ListaDeAlertas.front();
    // The ID is "ID", state 35, year 21, the CNPJ, model 55, series 001 and the two numbers padded
    // to nine digits, 000000010 and 000000020: 2+2+2+14+2+3+9+9 = 43 characters.
    EXPECT_EQ(inut.ID, std::string("ID3521") + CNPJEmitente + "55001000000010000000020");
    EXPECT_EQ(inut.ID.size(), 43u);
    // GerarXML changes the object itself: the 2021 set by Preencher is 21 afterwards.
    EXPECT_EQ(inut.ano, 21);
    // The justification is cleaned once: accents folded, the ampersand
    // escaped once, the line break turned into ";".
    EXPECT_EQ(inut.Gerador().ArquivoFormatoXML,
              "<inutNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><infInut Id=\"" + inut.ID +
                  "\"><tpAmb>2</tpAmb><xServ>INUTILIZAR</xServ><cUF>35</cUF><ano>21</ano><CNPJ>" + CNPJEmitente +
                  "</CNPJ><mod>55</mod><serie>1</serie><nNFIni>10</nNFIni><nNFFin>20</nNFFin>"
                  "<xJust>Numeracao pulada &amp; nao usada;por erro</xJust></infInut></inutNFe>");
    // The file name drops the two letters "ID" and keeps the 41 digits.
    EXPECT_EQ(inut.ObterNomeArquivo(), inut.ID.substr(2) + "-ped-inu.xml");
}

TEST(TinutNFe, SignedRequestCarriesTheSignatureAfterInfInutAndValidates) {
    TinutNFe inut;
    Preencher(inut);
    // This first run is only for the ID that Assinar refers to; the second one writes the
    // signature.
    inut.GerarXML();
    Assinar(inut);
    ASSERT_TRUE(inut.GerarXML());
    const std::string &xml = inut.Gerador().ArquivoFormatoXML;
    EXPECT_NE(xml.find("</infInut><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">"), std::string::npos);
    // 22 is the length of the expected ending, 12 characters for the Signature end tag and 10 for
    // that of inutNFe, so nothing may stand between or after them.
    EXPECT_EQ(xml.substr(xml.size() - 22), "</Signature></inutNFe>");
    EXPECT_EQ(testsupport::SchemaErrors(xml, "inutNFe_v4.00.xsd"), "");
}

// Bad content makes GerarXML return false and list alerts, but the XML is still written. Each case
// changes one thing in a request that is otherwise good.
TEST(TinutNFe, BadContentIsWrittenWithItsAlerts) {
    const struct {
        const char *nome;
        std::function<void(TinutNFe &)> mudar;
        // An 11-digit CPF in place of the 14-digit CNPJ is not padded, so the ID shrinks from 43
        // to 40 characters. The other cases keep the full length.
        std::size_t tamanhoID;
        std::vector<const char *> alertas;
    } casos[] = {
        {"CPF in the CNPJ",
         [](TinutNFe &i) { i.CNPJ = "12345678909"; },
         40,
         {"ID de inutilização inválido", "ID:DP09/CNPJ(CNPJ(MF)) - Tamanho menor que o mínimo permitido",
          "ID:DP09/CNPJ(CNPJ(MF)) - Conteúdo inválido"}},
        {"reversed range",
         [](TinutNFe &i) { i.nNFIni = 9, i.nNFFin = 5; },
         43,
         {"ID:DP13/nNFFin(Numero final) - O numero final não pode ser menor que o inicial"}},
        {"unknown state", [](TinutNFe &i) { i.cUF = 99; }, 43, {"ID:DP07/cUF("}},
    };
    for (const auto &caso : casos) {
        TinutNFe inut;
        Preencher(inut);
        caso.mudar(inut);
        EXPECT_FALSE(inut.GerarXML()) << caso.nome;
        EXPECT_EQ(inut.ID.size(), caso.tamanhoID) << caso.nome;
        // The exact count matters as much as the texts: an additional alert, or one reported
        // twice, fails the case too.
        EXPECT_EQ(inut.Gerador().ListaDeAlertas.size(), caso.alertas.size()) << caso.nome;
        for (const char *alerta : caso.alertas)
            EXPECT_TRUE(TemAlerta(inut.Gerador(), alerta)) << caso.nome << ": " << alerta;
        // The justification still follows the last number, which shows that writing did not stop
        // at the field that raised the alert.
        EXPECT_NE(inut.Gerador().ArquivoFormatoXML.find("</nNFFin><xJust>"), std::string::npos) << caso.nome;
    }
}

TEST(TinutNFe, ReadsBackAWrittenSignedRequest) {
    TinutNFe escrito;
    Preencher(escrito);
    escrito.GerarXML();
    Assinar(escrito);
    escrito.GerarXML();

    TinutNFe lido;
    ASSERT_TRUE(lido.LerXMLFromString(escrito.Gerador().ArquivoFormatoXML));
    EXPECT_EQ(lido.XML, escrito.Gerador().ArquivoFormatoXML);
    EXPECT_EQ(lido.ID, escrito.ID);
    EXPECT_EQ(lido.tpAmb, escrito.tpAmb);
    EXPECT_EQ(lido.cUF, 35);
    EXPECT_EQ(lido.ano, 21);
    EXPECT_EQ(lido.CNPJ, CNPJEmitente);
    EXPECT_EQ(lido.modelo, 55);
    EXPECT_EQ(lido.serie, 1);
    EXPECT_EQ(lido.nNFIni, 10);
    EXPECT_EQ(lido.nNFFin, 20);
    // Reading undoes the XML escape, so "&amp;" is "&" again, but the folded accents and the ";"
    // put in for the line break stay: the round trip gives the cleaned text, not the one Preencher
    // set.
    EXPECT_EQ(lido.xJust, "Numeracao pulada & nao usada;por erro");
    EXPECT_EQ(lido.signature.URI, escrito.signature.URI);
    EXPECT_EQ(lido.signature.DigestValue, escrito.signature.DigestValue);
    EXPECT_EQ(lido.signature.SignatureValue, escrito.signature.SignatureValue);
    EXPECT_EQ(lido.signature.X509Certificate, escrito.signature.X509Certificate);
    // The bare request is read as the answer's record too.
    EXPECT_EQ(lido.RetInutNFe.cUF, 35);
    EXPECT_EQ(lido.RetInutNFe.nNFFin, 20);
}

// An accepted answer for the same range as Preencher's. Its Id is "ID" plus the protocol number,
// unlike a request's Id, which is built from the range.
const std::string Resposta =
    "<retInutNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><infInut Id=\"ID135210000000123\">"
    "<tpAmb>2</tpAmb><verAplic>SP_NFE_PL009_V4</verAplic><cStat>102</cStat>"
    "<xMotivo>Inutilizacao de numero homologado</xMotivo><cUF>35</cUF><ano>21</ano><CNPJ>58716523000119</CNPJ>"
    "<mod>55</mod><serie>1</serie><nNFIni>10</nNFIni><nNFFin>20</nNFFin>"
    "<dhRecbto>2021-06-01T10:00:00-03:00</dhRecbto><nProt>135210000000123</nProt></infInut></retInutNFe>";

TEST(TRetInutNFe, ReadsAnAnswerThatTheSchemaAccepts) {
    // Checking the sample first keeps the reader's test from passing on a text the authority's
    // schema would refuse.
    ASSERT_EQ(testsupport::SchemaErrors(Resposta, "retInutNFe_v4.00.xsd"), "");
    TRetInutNFe ret;
    ret.Leitor().SetArquivo(Resposta);
    ASSERT_TRUE(ret.LerXml());
    EXPECT_EQ(ret.versao, "4.00");
    EXPECT_EQ(ret.Id, ""); // only a request names the range
    EXPECT_EQ(ret.tpAmb, taHomologacao);
    EXPECT_EQ(ret.verAplic, "SP_NFE_PL009_V4");
    EXPECT_EQ(ret.cStat, 102);
    EXPECT_EQ(ret.xMotivo, "Inutilizacao de numero homologado");
    EXPECT_EQ(ret.cUF, 35);
    EXPECT_EQ(ret.ano, 21);
    EXPECT_EQ(ret.CNPJ, CNPJEmitente);
    EXPECT_EQ(ret.Modelo, 55);
    EXPECT_EQ(ret.Serie, 1);
    EXPECT_EQ(ret.nNFIni, 10);
    EXPECT_EQ(ret.nNFFin, 20);
    // The wall-clock time of the answer is kept; its offset, -03:00, does not show in the text.
    EXPECT_EQ(Texto(ret.dhRecbto), "2021-06-01 10:00:00");
    EXPECT_EQ(ret.nProt, "135210000000123");
}

TEST(TRetInutNFe, TextWithNeitherAnswerNorRequestGivesFalse) {
    TRetInutNFe ret;
    ret.Leitor().SetArquivo("<retConsSitNFe versao=\"4.00\"><cStat>217</cStat></retConsSitNFe>");
    EXPECT_FALSE(ret.LerXml());
    // The 217 in the foreign text must not leak into the record, so cStat keeps its initial 0.
    EXPECT_EQ(ret.cStat, 0);
}

TEST(TinutNFe, AnswerOnlyTextFillsTheAnswersRecord) {
    TinutNFe inut;
    ASSERT_TRUE(inut.LerXMLFromString(Resposta));
    // Read through TinutNFe, the answer's own Id lands in the request's ID, whereas TRetInutNFe
    // leaves its Id empty for the same text.
    EXPECT_EQ(inut.ID, "ID135210000000123");
    EXPECT_EQ(inut.RetInutNFe.cStat, 102);
    EXPECT_EQ(inut.RetInutNFe.nProt, "135210000000123");
    EXPECT_EQ(Texto(inut.RetInutNFe.dhRecbto), "2021-06-01 10:00:00");
    EXPECT_EQ(inut.RetInutNFe.versao, ""); // not copied
}

TEST(TinutNFe, FileInWindows1252IsReadAsItsCharacters) {
    const testsupport::TempFolder pasta;
    const std::string caminho = pasta.File("inutilizacao.xml");
    {
        // Binary mode keeps the single-byte accents and the lone line feed as written, and the
        // enclosing block closes the file before it is read.
        std::ofstream out(caminho, std::ios::binary);
        out << "<inutNFe versao=\"4.00\"><infInut Id=\"ID35215871652300011955001000000010000000020\">"
               "<tpAmb>2</tpAmb><cUF>35</cUF>\n<xJust>Numera\xE7\xE3o pulada por erro</xJust></infInut></inutNFe>";
    }
    TinutNFe inut;
    EXPECT_TRUE(inut.LerXML(caminho));
    std::filesystem::remove(caminho);
    EXPECT_EQ(inut.xJust, "Numera\xC3\xA7\xC3\xA3o pulada por erro");
    // In UTF-8 the two accented letters are C3 A7 and C3 A3, so a byte E7 left in the text would
    // mean that it was not converted.
    EXPECT_EQ(inut.XML.find('\xE7'), std::string::npos);
    // The lone line feed of the file comes back as a carriage return and line feed pair.
    EXPECT_NE(inut.XML.find("<cUF>35</cUF>\r\n<xJust>"), std::string::npos);
    // The file was removed above, so reading the same path again must throw instead of returning
    // false.
    EXPECT_THROW(inut.LerXML(caminho), rtl::EFOpenError);
}

} // namespace
} // namespace nfe
