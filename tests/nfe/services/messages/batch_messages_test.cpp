/*
 * Reads answers to a batch submission into TretEnvNFe and checks the fields. The text is first
 * given to the reader returned by Leitor, then LerXml parses it and tells whether it was such an
 * answer. One test covers a batch processed at once, one a batch accepted for later with a
 * receipt, and one texts that cannot be read.
 */
#include "nfe/services/messages/batch_messages.h"

#include <gtest/gtest.h>

#include <string>

#include "message_test_support.h"
#include "test_data.h"

namespace nfe {
namespace {

using testing::Texto;

TEST(TretEnvNFe, SynchronousAnswerGivesTheBatchReceptionAndNoReceipt) {
    TretEnvNFe ret;
    ret.Leitor().SetArquivo(testsupport::ReadTestData("nfe/samples/retEnviNFe.xml"));
    ASSERT_TRUE(ret.LerXml());
    EXPECT_EQ(ret.versao, "4.00");
    EXPECT_EQ(ret.tpAmb, taHomologacao);
    EXPECT_EQ(ret.verAplic, "RSnfce202111190951");
    EXPECT_EQ(ret.cStat, 104);
    EXPECT_EQ(ret.xMotivo, "Lote processado");
    EXPECT_EQ(ret.cUF, 43);
    // The batch's own reception, not that of the protocol inside; the
    // time-zone suffix is left out, the clock time kept.
    EXPECT_EQ(Texto(ret.infRec.dhRecbto), "2022-01-06 17:07:34");
    EXPECT_EQ(ret.infRec.nRec, "");
    EXPECT_EQ(ret.infRec.tMed, 0);
}

TEST(TretEnvNFe, AsynchronousAnswerGivesReceiptAndMeanTime) {
    TretEnvNFe ret;
    // In the XML dhRecbto stands beside the infRec group, not inside it, yet it is stored in
    // ret.infRec along with the receipt number.
    ret.Leitor().SetArquivo(
        "<retEnviNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>1</tpAmb>"
        "<verAplic>SP_NFE_PL009_V4</verAplic><cStat>103</cStat><xMotivo>Lote recebido com sucesso</xMotivo>"
        "<cUF>35</cUF><dhRecbto>2023-05-02T09:15:00-03:00</dhRecbto><infRec><nRec>351000123456789</nRec>"
        "<tMed>3</tMed></infRec></retEnviNFe>");
    ASSERT_TRUE(ret.LerXml());
    EXPECT_EQ(ret.tpAmb, taProducao);
    EXPECT_EQ(ret.cStat, 103);
    EXPECT_EQ(ret.infRec.nRec, "351000123456789");
    EXPECT_EQ(ret.infRec.tMed, 3);
    EXPECT_EQ(Texto(ret.infRec.dhRecbto), "2023-05-02 09:15:00");
}

TEST(TretEnvNFe, TextsThatAreNoAnswerGiveFalseAndKeepWhatWasRead) {
    TretEnvNFe ret;
    // A value other than the default, so that an untouched field can be told from one reset to 0.
    ret.cStat = 7;
    ret.Leitor().SetArquivo("<retConsStatServ><cStat>107</cStat></retConsStatServ>");
    EXPECT_FALSE(ret.LerXml());
    EXPECT_EQ(ret.cStat, 7);

    // A reception time that is no date-time stops the read where it stands.
    ret.Leitor().SetArquivo("<retEnviNFe versao=\"4.00\"><cStat>103</cStat><dhRecbto>ontem</dhRecbto></retEnviNFe>");
    EXPECT_FALSE(ret.LerXml());
    EXPECT_EQ(ret.cStat, 103);
}

} // namespace
} // namespace nfe
