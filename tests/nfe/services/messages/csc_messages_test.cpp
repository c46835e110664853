/*
 * Exercises both directions of the CSC administration exchange: the request is filled field by
 * field and its generated text compared, and the answer is fed in as a string and its parsed
 * fields compared. The request writer reports problems through its false result and a list of
 * alerts while still leaving the full XML in its generator. The answer reader works on whatever
 * text its Leitor was last given, so one object can read several answers in turn.
 */
#include "nfe/services/messages/csc_messages.h"

#include <gtest/gtest.h>

#include <string>

#include "message_test_support.h"

namespace nfe {
namespace {

using testing::TemAlerta;

// The id and code are set in all three cases, so the query and the new-code request also show that
// the writer drops them there. Only ioRevogaCSC adds the dadosCsc group, where the number 2 is
// padded to 000002.
TEST(TAdmCSCNFCe, WritesEachOperationAndTheCodeOnlyToRevoke) {
    const std::string inicio =
        "<admCscNFCe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><tpAmb>2</tpAmb>";
    const struct {
        TnfxIndOperacao indOP;
        std::string texto;
    } casos[] = {
        {ioConsultaCSC, inicio + "<indOp>1</indOp><raizCNPJ>58716523</raizCNPJ></admCscNFCe>"},
        {ioNovoCSC, inicio + "<indOp>2</indOp><raizCNPJ>58716523</raizCNPJ></admCscNFCe>"},
        {ioRevogaCSC, inicio + "<indOp>3</indOp><raizCNPJ>58716523</raizCNPJ><dadosCsc><idCsc>000002</idCsc>"
                               "<codigoCsc>A1B2C3D4E5F6G7H8</codigoCsc></dadosCsc></admCscNFCe>"},
    };
    for (const auto &caso : casos) {
        TAdmCSCNFCe adm;
        adm.Versao = "1.00";
        adm.tpAmb = taHomologacao;
        adm.indOP = caso.indOP;
        adm.raizCNPJ = "58716523";
        adm.idCsc = 2;
        adm.codigoCsc = "A1B2C3D4E5F6G7H8";
        EXPECT_TRUE(adm.GerarXML());
        EXPECT_EQ(adm.Gerador().ArquivoFormatoXML, caso.texto);
    }
}

// A false result does not mean that nothing was written: the 14-digit CNPJ and the 7-digit id both
// appear complete in the XML, and each raises its own length alert.
TEST(TAdmCSCNFCe, WholeCnpjOrLongIdIsWrittenWhole) {
    TAdmCSCNFCe adm;
    adm.Versao = "1.00";
    adm.indOP = ioRevogaCSC;
    adm.raizCNPJ = "58716523000119";
    adm.idCsc = 1234567;
    adm.codigoCsc = "A1B2C3D4E5F6G7H8";
    EXPECT_FALSE(adm.GerarXML());
    const std::string &xml = adm.Gerador().ArquivoFormatoXML;
    EXPECT_NE(xml.find("<raizCNPJ>58716523000119</raizCNPJ>"), std::string::npos);
    EXPECT_TRUE(TemAlerta(adm.Gerador(), "ID:AP05/raizCNPJ(Raiz do CNPJ) - Tamanho maior que o máximo permitido"));
    // Never cut to six digits: that would revoke another code.
    EXPECT_NE(xml.find("<idCsc>1234567</idCsc>"), std::string::npos);
    EXPECT_TRUE(TemAlerta(adm.Gerador(), "ID:AP07/idCsc(Identificador do CSC) - Tamanho maior que o máximo permitido"));
}

// The clock must be fixed before the name is asked for, because the name is built from it:
// 2022-01-06 17:07:34 becomes 20220106170734.
TEST(TAdmCSCNFCe, FileNameIsTheLocalTimeOfTheClock) {
    testing::RelogioFixo relogio(2022, 1, 6, 17, 7, 34);
    EXPECT_EQ(TAdmCSCNFCe().ObterNomeArquivo(), "20220106170734-ped-csc.xml");
}

// Puts dados in as the last children of a successful query answer. An empty string gives a
// well-formed answer without any dadosCsc group.
std::string Resposta(const std::string &dados) {
    return "<retAdmCscNFCe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><tpAmb>2</tpAmb>"
           "<indOp>1</indOp><cStat>150</cStat><xMotivo>Consulta CSC realizada com sucesso</xMotivo>" +
           dados + "</retAdmCscNFCe>";
}

TEST(TRetAdmCSCNFCe, ReadsTheCodesInOrder) {
    TRetAdmCSCNFCe ret;
    ret.Leitor().SetArquivo(
        Resposta("<dadosCsc><idCsc>000001</idCsc><codigoCsc>AAAABBBBCCCCDDDD</codigoCsc></dadosCsc>"
                 "<dadosCsc><idCsc>000002</idCsc><codigoCsc>EEEEFFFFGGGGHHHH</codigoCsc></dadosCsc>"));
    ASSERT_TRUE(ret.LerXml());
    EXPECT_EQ(ret.versao, "1.00");
    EXPECT_EQ(ret.tpAmb, taHomologacao);
    EXPECT_EQ(ret.indOP, ioConsultaCSC);
    EXPECT_EQ(ret.cStat, 150);
    EXPECT_EQ(ret.xMotivo, "Consulta CSC realizada com sucesso");
    // Fatal on purpose, since the lines below index both items. The ids come back as numbers, so
    // 000001 is read as 1 and loses its zeros.
    ASSERT_EQ(ret.dadosCsc.Count(), 2);
    EXPECT_EQ(ret.dadosCsc[0].idCsc, 1);
    EXPECT_EQ(ret.dadosCsc[0].codigoCsc, "AAAABBBBCCCCDDDD");
    EXPECT_EQ(ret.dadosCsc[1].idCsc, 2);
    EXPECT_EQ(ret.dadosCsc[1].codigoCsc, "EEEEFFFFGGGGHHHH");
}

// A count of one does not prove that a code was received: with no dadosCsc group the reader still
// leaves one item, with id 0 and an empty code.
TEST(TRetAdmCSCNFCe, AnswerWithoutCodesGivesOneEmptyItem) {
    TRetAdmCSCNFCe ret;
    ret.Leitor().SetArquivo(Resposta(""));
    ASSERT_TRUE(ret.LerXml());
    ASSERT_EQ(ret.dadosCsc.Count(), 1);
    EXPECT_EQ(ret.dadosCsc[0].idCsc, 0);
    EXPECT_EQ(ret.dadosCsc[0].codigoCsc, "");

    // Text with another root element makes the read return false, and the item from the earlier
    // answer stays in the collection.
    ret.Leitor().SetArquivo("<retConsStatServ><cStat>107</cStat></retConsStatServ>");
    EXPECT_FALSE(ret.LerXml());
    EXPECT_EQ(ret.dadosCsc.Count(), 1);
}

} // namespace
} // namespace nfe
