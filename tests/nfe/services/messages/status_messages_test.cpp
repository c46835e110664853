/*
 * Checks the service status request and the reading of its answer. The request tests build a
 * TConsStatServ with and without the state code, compare its text and test its file name under a
 * fixed clock. The answer tests load a text through Leitor().SetArquivo, call LerXml and check
 * full, minimal and foreign texts in turn.
 */
#include "nfe/services/messages/status_messages.h"

#include <gtest/gtest.h>

#include <string>

#include "message_test_support.h"
#include "nfe/services/messages/message_support.h"
#include "xml_schema_check.h"

namespace nfe {
namespace {

using testing::Texto;

TEST(TConsStatServ, WritesTheRequestThatTheSchemaAccepts) {
    // The flag given to the constructor decides whether cUF is written; the value in cUF does not.
    // With the flag set, even 0 is written, as "00".
    const struct {
        bool gerarcUF;
        int cUF;
        const char *corpo;
    } casos[] = {
        {true, 35, "<tpAmb>2</tpAmb><cUF>35</cUF><xServ>STATUS</xServ>"},
        {false, 35, "<tpAmb>2</tpAmb><xServ>STATUS</xServ>"},
        // An integer is padded to its minimum length.
        {true, 0, "<tpAmb>2</tpAmb><cUF>00</cUF><xServ>STATUS</xServ>"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.corpo);
        TConsStatServ cons("4.00", AtributoNamespaceNFe, "", c.gerarcUF);
        cons.tpAmb = taHomologacao;
        cons.cUF = c.cUF;
        cons.GerarXML();
        const std::string &xml = cons.Gerador().ArquivoFormatoXML;
        EXPECT_EQ(xml, "<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">" +
                           std::string(c.corpo) + "</consStatServ>");
        // The row with "00" is left out of the schema check. For 35 the schema must accept the
        // text exactly when cUF is present, so the row without it has to produce errors.
        if (c.cUF == 35) {
            EXPECT_EQ(testsupport::SchemaErrors(xml, "consStatServ_v4.00.xsd").empty(), c.gerarcUF);
        }
    }
}

TEST(TConsStatServ, NamesItsFileAfterTheLocalTime) {
    // Must stay in scope until the name is made. The clock is three hours west of UTC, so a name
    // taken from UTC would show hour 13, not 10.
    testing::RelogioFixo relogio(2025, 3, 4, 10, 5, 6);
    TConsStatServ cons("4.00", AtributoNamespaceNFe, "", true);
    EXPECT_EQ(cons.ObterNomeArquivo(), "20250304100506-ped-sta.xml");
}

TEST(TRetConsStatServ, ReadsTheAnswer) {
    // The two times carry different suffixes, -01:00 and -03:00, so converting to a single zone
    // would move at least one of them.
    const std::string xml = "<retConsStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
                            "<tpAmb>2</tpAmb><verAplic>SP_NFE_PL009_V4</verAplic><cStat>107</cStat>"
                            "<xMotivo>Servico em Operacao</xMotivo><cUF>35</cUF>"
                            "<dhRecbto>2025-03-04T10:00:00-01:00</dhRecbto><tMed>3</tMed>"
                            "<dhRetorno>2025-03-05T11:00:00-03:00</dhRetorno><xObs>Sem observacao</xObs>"
                            "</retConsStatServ>";
    EXPECT_EQ(testsupport::SchemaErrors(xml, "retConsStatServ_v4.00.xsd"), "");
    TRetConsStatServ ret("");
    ret.Leitor().SetArquivo(xml);
    ASSERT_TRUE(ret.LerXml());
    EXPECT_EQ(ret.versao, "4.00");
    EXPECT_EQ(ret.tpAmb, taHomologacao);
    EXPECT_EQ(ret.verAplic, "SP_NFE_PL009_V4");
    EXPECT_EQ(ret.cStat, 107);
    EXPECT_EQ(ret.xMotivo, "Servico em Operacao");
    EXPECT_EQ(ret.cUF, 35);
    // The clock time as written, the zone suffix ignored.
    EXPECT_EQ(Texto(ret.dhRecbto), "2025-03-04 10:00:00");
    EXPECT_EQ(ret.tMed, 3);
    EXPECT_EQ(Texto(ret.dhRetorno), "2025-03-05 11:00:00");
    EXPECT_EQ(ret.xObs, "Sem observacao");

    // A fresh object with a minimal answer shows the defaults for absent tags: 0 for tMed and
    // dhRetorno, and taProducao for tpAmb.
    TRetConsStatServ sem("");
    sem.Leitor().SetArquivo("<retConsStatServ versao=\"4.00\"><cStat>108</cStat></retConsStatServ>");
    ASSERT_TRUE(sem.LerXml());
    EXPECT_EQ(sem.tMed, 0);
    EXPECT_EQ(sem.dhRetorno, 0);
    EXPECT_EQ(sem.tpAmb, taProducao);
}

TEST(TRetConsStatServ, ATextWithoutTheAnswerChangesNothing) {
    TRetConsStatServ ret("");
    // Values set before reading must survive a failed one. The cStat of 111 in the other answer
    // must not replace the 5.
    ret.cStat = 5;
    ret.xMotivo = "antes";
    ret.Leitor().SetArquivo("<retConsCad><infCons><cStat>111</cStat></infCons></retConsCad>");
    EXPECT_FALSE(ret.LerXml());
    EXPECT_EQ(ret.cStat, 5);
    EXPECT_EQ(ret.xMotivo, "antes");
}

} // namespace
} // namespace nfe
