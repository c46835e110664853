/*
 * Checks the query for a batch receipt and the reading of its answer. The writing tests fill a
 * TConsReciDFe, call GerarXML and compare the text, the alerts and the file name. The reading
 * tests hand a text to TRetConsReciDFe through Leitor().SetArquivo, call LerXML and then look at
 * the fields and the ProtDFe list. A list item keeps the parsed values and the protocol's own XML
 * side by side. Protocolo and Resposta build most answers, so the expected XML can be compared
 * character by character.
 */
#include "nfe/services/messages/receipt_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "message_test_support.h"
#include "nfe/services/messages/message_support.h"
#include "test_data.h"
#include "xml_schema_check.h"

namespace nfe {
namespace {

using testing::TemAlerta;
using testing::Texto;

TEST(TConsReciDFe, WritesTheQueryThatTheSchemaAccepts) {
    TConsReciDFe cons("4.00", std::string(AtributoNamespaceNFe), "NFe");
    cons.tpAmb = taHomologacao;
    cons.nRec = "351000109901280";
    // The message is evaluated only when the write fails, so front() is not called on the empty
    // list of a good write.
    ASSERT_TRUE(cons.GerarXML()) << cons.Gerador().ListaDeAlertas.front();
    const std::string &xml = cons.Gerador().ArquivoFormatoXML;
    EXPECT_EQ(xml, "<consReciNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>2</tpAmb>"
                   "<nRec>351000109901280</nRec></consReciNFe>");
    EXPECT_EQ(testsupport::SchemaErrors(xml, "consReciNFe_v4.00.xsd"), "");
    EXPECT_EQ(cons.ObterNomeArquivo(), "351000109901280-ped-rec.xml");
}

TEST(TConsReciDFe, ReceiptOfWrongLengthOrWithLettersAlertsButIsWritten) {
    // A valid receipt has 15 digits. The first case has 14 and fails on length; the second has 15
    // characters, so only its letter can cause the alert.
    const struct {
        const char *nRec;
        const char *alerta;
    } casos[] = {
        {"35100010990128", "Tamanho menor que o mínimo permitido"},
        {"35100010990128A", "Conteúdo inválido"},
    };
    for (const auto &caso : casos) {
        TConsReciDFe cons("4.00", std::string(AtributoNamespaceNFe), "NFe");
        cons.nRec = caso.nRec;
        EXPECT_FALSE(cons.GerarXML()) << caso.nRec;
        EXPECT_TRUE(TemAlerta(cons.Gerador(), caso.alerta)) << caso.nRec;
        EXPECT_NE(cons.Gerador().ArquivoFormatoXML.find(std::string("<nRec>") + caso.nRec + "</nRec>"),
                  std::string::npos);
    }
}

TEST(TRetConsReciDFe, ReadsTheProtocolOfASoapAnswerOfLayout310) {
    TRetConsReciDFe ret("NFe");
    ret.Leitor().SetArquivo(testsupport::ReadTestData("nfe/samples/2017reconsrec.xml"));
    ASSERT_TRUE(ret.LerXML());
    EXPECT_EQ(ret.versao, "3.10");
    EXPECT_EQ(ret.tpAmb, taHomologacao);
    EXPECT_EQ(ret.verAplic, "SP_NFE_PL_008i2");
    EXPECT_EQ(ret.nRec, "351000109901280");
    EXPECT_EQ(ret.cStat, 104);
    EXPECT_EQ(ret.cUF, 35);
    ASSERT_EQ(ret.ProtDFe.Count(), 1);
    const TProtDFeCollectionItem &prot = ret.ProtDFe[0];
    EXPECT_EQ(prot.chDFe, "35170358716523000119550010000000301000000300");
    EXPECT_EQ(prot.nProt, "135170001136476");
    EXPECT_EQ(prot.digVal, "EqYTTcw4JWqY8+nKOnqSvYh+LXA=");
    EXPECT_EQ(prot.cStat, 100);
    EXPECT_EQ(prot.xMotivo, "Autorizado o uso da NF-e");
    EXPECT_EQ(Texto(prot.dhRecbto), "2017-03-16 15:50:02");
    // With a start position of 0, rfind matches only at the very beginning, which makes this a
    // prefix test. The next line compares the last 10 characters, the length of "</protNFe>".
    EXPECT_EQ(prot.XMLprotDFe.rfind("<protNFe versao=\"3.10\">", 0), 0u);
    EXPECT_EQ(prot.XMLprotDFe.substr(prot.XMLprotDFe.size() - 10), "</protNFe>");
    EXPECT_NE(prot.XMLprotDFe.find("<nProt>135170001136476</nProt>"), std::string::npos);
}

// Only the key and the protocol number vary, and the number is also used in the Id. The result
// doubles as the expected XMLprotDFe, so it must stay free of anything the reader would not keep.
std::string Protocolo(const std::string &chave, const std::string &nProt) {
    return "<protNFe versao=\"4.00\"><infProt Id=\"ID" + nProt + "\"><tpAmb>1</tpAmb><verAplic>SP</verAplic><chNFe>" +
           chave + "</chNFe><dhRecbto>2023-05-02T09:16:00-03:00</dhRecbto><nProt>" + nProt +
           "</nProt><digVal>ZGln</digVal><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo>"
           "<cMsg>7</cMsg><xMsg>aviso</xMsg></infProt></protNFe>";
}

// The status is a parameter because it decides whether the protocols that follow are read.
std::string Resposta(int cStat, const std::string &protocolos) {
    return "<retConsReciNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>1</tpAmb>"
           "<verAplic>SP</verAplic><nRec>351000123456789</nRec><cStat>" +
           std::to_string(cStat) + "</cStat><xMotivo>x</xMotivo><cUF>35</cUF>" + protocolos + "</retConsReciNFe>";
}

TEST(TRetConsReciDFe, ProtocolsAreReadOnlyForAProcessedBatchInTheirOrder) {
    const std::string a = Protocolo("35230512345678000195550010000000011000000011", "135230000000001");
    const std::string b = Protocolo("35230512345678000195550010000000021000000026", "135230000000002");
    const std::string c = Protocolo("35230512345678000195550010000000031000000030", "135230000000003");
    // Both cases get the same three protocols in the text. Status 105 must yield none of them, 104
    // all three.
    const struct {
        int cStat;
        std::vector<std::string> esperados;
    } casos[] = {
        {105, {}},
        {104, {a, b, c}},
    };
    for (const auto &caso : casos) {
        TRetConsReciDFe ret("NFe");
        ret.Leitor().SetArquivo(Resposta(caso.cStat, a + b + c));
        ASSERT_TRUE(ret.LerXML());
        // Stops the case on a wrong count, so the loop below cannot index past the expected list.
        ASSERT_EQ(ret.ProtDFe.Count(), static_cast<int>(caso.esperados.size())) << caso.cStat;
        for (int i = 0; i < ret.ProtDFe.Count(); ++i) {
            EXPECT_EQ(ret.ProtDFe[i].XMLprotDFe, caso.esperados[i]);
            // The 14-digit prefix and the position make the number: item 0 gives
            // "135230000000001". This holds for up to nine protocols.
            EXPECT_EQ(ret.ProtDFe[i].nProt, "13523000000000" + std::to_string(i + 1));
            EXPECT_EQ(ret.ProtDFe[i].Id, "ID13523000000000" + std::to_string(i + 1));
            EXPECT_EQ(ret.ProtDFe[i].cMSg, 7);
            EXPECT_EQ(ret.ProtDFe[i].xMsg, "aviso");
        }
    }
}

// The item is still added and keeps its XML, while the parsed fields stay at their defaults of ""
// and 0.
TEST(TRetConsReciDFe, ProtocolWithoutInfProtKeepsOnlyItsText) {
    const std::string vazio = "<protNFe versao=\"4.00\"><Signature/></protNFe>";
    TRetConsReciDFe ret("NFe");
    ret.Leitor().SetArquivo(Resposta(104, vazio));
    ASSERT_TRUE(ret.LerXML());
    ASSERT_EQ(ret.ProtDFe.Count(), 1);
    EXPECT_EQ(ret.ProtDFe[0].XMLprotDFe, vazio);
    EXPECT_EQ(ret.ProtDFe[0].chDFe, "");
    EXPECT_EQ(ret.ProtDFe[0].nProt, "");
    EXPECT_EQ(ret.ProtDFe[0].cStat, 0);
}

TEST(TRetConsReciDFe, TextWithoutTheAnswerGivesFalse) {
    TRetConsReciDFe ret("NFe");
    // The text holds a cStat, but under another root, so it must not be picked up.
    ret.Leitor().SetArquivo("<retEnviNFe><cStat>104</cStat></retEnviNFe>");
    EXPECT_FALSE(ret.LerXML());
    EXPECT_EQ(ret.cStat, 0);
}

} // namespace
} // namespace nfe
