/*
 * Checks the query for an invoice's situation and the reading of its answer. The query tests fill
 * a TConsSitNFe and compare text, alerts and file name. The answer tests build a retConsSitNFe
 * from ProtNFe, ProcEvento and Resposta, several of them checking it against the schema first,
 * then pass it to TRetConsSitNFe and call LerXml. The status selects whether the protocol is read.
 * Some tests set fields beforehand or read twice with one object, to show which values a new
 * reading clears and which it leaves.
 */
#include "nfe/services/messages/situation_messages.h"

#include <gtest/gtest.h>

#include "event_fixtures.h"
#include "xml_schema_check.h"

namespace nfe {
namespace {

using namespace nfe::testing;

const std::string Xmlns = "xmlns=\"http://www.portalfiscal.inf.br/nfe\"";

TEST(SituationRequest, WritesAValidQueryAndItsFileName) {
    TConsSitNFe cons;
    cons.tpAmb = taHomologacao;
    cons.chNFe = Chave55;
    cons.Versao = "4.00";
    ASSERT_TRUE(cons.GerarXML());
    const std::string &xml = cons.Gerador().ArquivoFormatoXML;
    EXPECT_EQ(xml, "<consSitNFe " + Xmlns + " versao=\"4.00\"><tpAmb>2</tpAmb><xServ>CONSULTAR</xServ><chNFe>" +
                       Chave55 + "</chNFe></consSitNFe>");
    EXPECT_EQ(testsupport::SchemaErrors(xml, "consSitNFe_v4.00.xsd"), "");

    // The prefix and the space are dropped for the name, which holds the 44 digits only.
    cons.chNFe = "NFe " + Chave55;
    EXPECT_EQ(cons.ObterNomeArquivo(), Chave55 + "-ped-sit.xml");
}

TEST(SituationRequest, ShortKeyIsWrittenAndAlerted) {
    TConsSitNFe cons;
    // One digit is cut, leaving 43. The query is written all the same and gives exactly one alert,
    // for the length.
    cons.chNFe = Chave55.substr(0, 43);
    cons.Versao = "4.00";
    EXPECT_FALSE(cons.GerarXML());
    EXPECT_NE(cons.Gerador().ArquivoFormatoXML.find("<chNFe>" + cons.chNFe + "</chNFe>"), std::string::npos);
    ASSERT_EQ(cons.Gerador().ListaDeAlertas.size(), 1u);
    EXPECT_NE(cons.Gerador().ListaDeAlertas[0].find("Tamanho menor que o mínimo permitido"), std::string::npos);
}

// Tests call this again with the same number to get the expected XMLprotNFe, so the reader has to
// return the protocol's text unchanged.
std::string ProtNFe(const std::string &nProt) {
    return "<protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><verAplic>SP_NFE_PL009_V4</verAplic><chNFe>" + Chave55 +
           "</chNFe><dhRecbto>2023-03-09T10:00:00-03:00</dhRecbto><nProt>" + nProt +
           "</nProt><digVal>MTIzNDU2Nzg5MDEyMzQ1Njc4OTA=</digVal><cStat>100</cStat><xMotivo>Autorizado o uso da "
           "NF-e</xMotivo></infProt></protNFe>";
}

// A registered event as the authority returns it within the answer.
std::string ProcEvento(TnfxTpEvento tipo, const std::string &nProt) {
    FusoPorTabela fuso;
    TEventoNFe lote = Lote(tipo, Chave55);
    lote.GerarXML();
    // The event comes from the real writer, so these tests also show that what it writes can be
    // read back. Elemento finds "<evento " and does not mistake the enclosing envEvento for it.
    return "<procEventoNFe versao=\"1.00\">" + Elemento(lote.Gerador().ArquivoFormatoXML, "evento") +
           "<retEvento versao=\"1.00\"><infEvento><tpAmb>2</tpAmb><verAplic>SP_EVENTOS_PL_100</verAplic><cOrgao>35"
           "</cOrgao><cStat>135</cStat><xMotivo>Evento registrado e vinculado a NF-e</xMotivo><chNFe>" +
           Chave55 + "</chNFe><tpEvento>" + TpEventoToStr(tipo) +
           "</tpEvento><nSeqEvento>1</nSeqEvento><dhRegEvento>2023-03-10T14:06:00-03:00</dhRegEvento><nProt>" + nProt +
           "</nProt></infEvento></retEvento></procEventoNFe>";
}

std::string Resposta(int cStat, const std::string &corpo) {
    return "<retConsSitNFe versao=\"4.00\" " + Xmlns + "><tpAmb>2</tpAmb><verAplic>SP_NFE_PL009_V4</verAplic><cStat>" +
           std::to_string(cStat) +
           "</cStat><xMotivo>Situacao</xMotivo><cUF>35</cUF><dhRecbto>2023-03-10T15:00:00-03:00</dhRecbto><chNFe>" +
           Chave55 + "</chNFe>" + corpo + "</retConsSitNFe>";
}

TEST(SituationAnswer, AuthorisedInvoiceGivesItsProtocol) {
    const std::string xml = Resposta(100, ProtNFe("135230000000100"));
    ASSERT_EQ(testsupport::SchemaErrors(xml, "retConsSitNFe_v4.00.xsd"), "");
    TRetConsSitNFe ret;
    // Set before reading, to show that an answer without a cancellation resets it to 0.
    ret.retCancNFe.cStat = 101;
    ret.Leitor().SetArquivo(xml);
    ASSERT_TRUE(ret.LerXml());
    EXPECT_EQ(ret.versao, "4.00");
    EXPECT_EQ(ret.cStat, 100);
    EXPECT_EQ(ret.cUF, 35);
    EXPECT_EQ(ret.chNfe, Chave55);
    // The answer says 15:00:00-03:00 and the field holds 15:00: the suffix moves nothing.
    EXPECT_EQ(ret.dhRecbto, rtl::EncodeDate(2023, 3, 10) + rtl::EncodeTime(15, 0, 0, 0));
    EXPECT_EQ(ret.XMLprotNFe, ProtNFe("135230000000100"));
    EXPECT_EQ(ret.protNFe.nProt, "135230000000100");
    EXPECT_EQ(ret.protNFe.digVal, "MTIzNDU2Nzg5MDEyMzQ1Njc4OTA=");
    EXPECT_EQ(ret.protNFe.dhRecbto, rtl::EncodeDate(2023, 3, 9) + rtl::EncodeTime(10, 0, 0, 0));
    EXPECT_EQ(ret.protNFe.cStat, 100);
    EXPECT_EQ(ret.protNFe.tpAmb, taHomologacao);
    EXPECT_EQ(ret.retCancNFe.cStat, 0);
    EXPECT_EQ(ret.procEventoNFe.Count(), 0);
}

// The answer does carry a protocol, but with status 217 it is passed over. The number and the XML
// set beforehand must survive, where a cancellation would have been reset.
TEST(SituationAnswer, OtherSituationsLeaveTheProtocolAsItWas) {
    const std::string xml = Resposta(217, ProtNFe("135230000000999"));
    ASSERT_EQ(testsupport::SchemaErrors(xml, "retConsSitNFe_v4.00.xsd"), "");
    TRetConsSitNFe ret;
    ret.protNFe.nProt = "135230000000001";
    ret.XMLprotNFe = "<protNFe/>";
    ret.Leitor().SetArquivo(xml);
    ASSERT_TRUE(ret.LerXml());
    EXPECT_EQ(ret.cStat, 217);
    EXPECT_EQ(ret.protNFe.nProt, "135230000000001");
    EXPECT_EQ(ret.XMLprotNFe, "<protNFe/>");
}

TEST(SituationAnswer, CancelledInvoiceGivesProtocolAndOlderCancellation) {
    // This older date has no zone suffix and must be read just like those that have one.
    const std::string canc =
        "<retCancNFe versao=\"2.00\"><infCanc><tpAmb>2</tpAmb><verAplic>SP_NFE_PL_006</verAplic>"
        "<cStat>101</cStat><xMotivo>Cancelamento de NF-e homologado</xMotivo><cUF>35</cUF><chNFe>" +
        Chave55 +
        "</chNFe><dhRecbto>2011-05-02T09:30:00</dhRecbto><nProt>135110000000200</nProt>"
        "</infCanc></retCancNFe>";
    TRetConsSitNFe ret;
    ret.Leitor().SetArquivo(Resposta(101, ProtNFe("135110000000100") + canc));
    ASSERT_TRUE(ret.LerXml());
    EXPECT_EQ(ret.protNFe.nProt, "135110000000100");
    EXPECT_EQ(ret.retCancNFe.cStat, 101);
    EXPECT_EQ(ret.retCancNFe.nProt, "135110000000200");
    EXPECT_EQ(ret.retCancNFe.chNFE, Chave55);
    EXPECT_EQ(ret.retCancNFe.verAplic, "SP_NFE_PL_006");
    EXPECT_EQ(ret.retCancNFe.dhRecbto, rtl::EncodeDate(2011, 5, 2) + rtl::EncodeTime(9, 30, 0, 0));

    // The same object reads an answer without a cancellation, so the 101 from the first reading
    // must be gone.
    ret.Leitor().SetArquivo(Resposta(100, ProtNFe("135110000000100")));
    ASSERT_TRUE(ret.LerXml());
    EXPECT_EQ(ret.retCancNFe.cStat, 0);
}

TEST(SituationAnswer, EventsAreThoseOfTheAnswerReadLast) {
    const std::string primeira = Resposta(100, ProtNFe("135230000000100") + ProcEvento(teCCe, "135230000000301") +
                                                   ProcEvento(teCancelamento, "135230000000302"));
    ASSERT_EQ(testsupport::SchemaErrors(primeira, "retConsSitNFe_v4.00.xsd"), "");
    TRetConsSitNFe ret;
    ret.Leitor().SetArquivo(primeira);
    ASSERT_TRUE(ret.LerXml());
    ASSERT_EQ(ret.procEventoNFe.Count(), 2);
    // Refers to an item of the list, so it may be used only until the second LerXml below, which
    // replaces the items.
    const TRetEventoNFe &cce = ret.procEventoNFe[0].RetEventoNFe;
    EXPECT_EQ(cce.InfEvento.tpEvento, teCCe);
    EXPECT_EQ(cce.InfEvento.detEvento.xCorrecao, "Corrige o numero do endereco do destinatario para 125");
    EXPECT_EQ(cce.signature.DigestValue, "MTIzNDU2Nzg5MDEyMzQ1Njc4OTA=");
    ASSERT_EQ(cce.retEvento.Count(), 1);
    EXPECT_EQ(cce.retEvento[0].RetInfEvento.nProt, "135230000000301");
    // The stored text starts at the procEventoNFe wrapper, not at the event inside it.
    EXPECT_EQ(cce.XML.rfind("<procEventoNFe versao=\"1.00\"><evento ", 0), 0u);
    EXPECT_EQ(ret.procEventoNFe[1].RetEventoNFe.InfEvento.tpEvento, teCancelamento);
    EXPECT_EQ(ret.procEventoNFe[1].RetEventoNFe.retEvento[0].RetInfEvento.nProt, "135230000000302");

    // One event after two: the count must be 1, not 3, so the list is emptied before it is filled
    // again. Status 135 has its events read as well.
    ret.Leitor().SetArquivo(Resposta(135, ProcEvento(teManifDestCiencia, "135230000000303")));
    ASSERT_TRUE(ret.LerXml());
    ASSERT_EQ(ret.procEventoNFe.Count(), 1);
    EXPECT_EQ(ret.procEventoNFe[0].RetEventoNFe.InfEvento.tpEvento, teManifDestCiencia);
}

TEST(SituationAnswer, OtherTextOrBadDateIsNotRead) {
    TRetConsSitNFe ret;
    ret.Leitor().SetArquivo("<retConsStatServ><cStat>107</cStat></retConsStatServ>");
    EXPECT_FALSE(ret.LerXml());

    std::string xml = Resposta(100, ProtNFe("135230000000100"));
    // The search includes "T15" to hit the answer's own dhRecbto; the protocol's date is the day
    // before. The ten characters of the date are replaced with one in month 13, which cannot be
    // read.
    xml.replace(xml.find("2023-03-10T15"), 10, "2023-13-10");
    ret.Leitor().SetArquivo(xml);
    EXPECT_FALSE(ret.LerXml());
    EXPECT_EQ(ret.cStat, 100); // read before the date
    // The protocol was not reached, because reading stopped at the bad date.
    EXPECT_EQ(ret.protNFe.nProt, "");
}

} // namespace
} // namespace nfe
