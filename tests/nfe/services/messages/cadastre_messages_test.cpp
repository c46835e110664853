/*
 * Covers both sides of a registration query: TConsCad, which writes the request, and TRetConsCad,
 * which reads the reply. Requests are compared as whole strings and, where they name a taxpayer,
 * also checked against the schema. Replies are assembled by Resposta around the groups made by
 * InfCad, given to the reader through Leitor and parsed by LerXML. Invalid request values raise
 * alerts but do not stop the writing.
 */
#include "nfe/services/messages/cadastre_messages.h"

#include <gtest/gtest.h>

#include <string>

#include "message_test_support.h"
#include "xml_schema_check.h"

namespace nfe {
namespace {

using testing::TemAlerta;
using testing::Texto;

// The whole attribute, not just the address, to be placed after an element name and a blank.
const std::string Ns = "xmlns=\"http://www.portalfiscal.inf.br/nfe\"";

TEST(TConsCad, WritesOneIdentificationThatTheSchemaAccepts) {
    struct Caso {
        const char *IE, *CNPJ, *CPF;
        const char *identificacao; // what follows UF in infCons
    };
    const Caso casos[] = {
        // IE wins over the others; CNPJ over CPF.
        {"110042490114", "12345678000195", "", "<IE>110042490114</IE>"},
        {"", "12.345.678/0001-95", "12345678909", "<CNPJ>12345678000195</CNPJ>"},
        {"", "", "123.456.789-09", "<CPF>12345678909</CPF>"},
        // 13 digits: a CNPJ with one leading zero; 11 digits in CNPJ: a CPF tag.
        {"", "1234567000195", "", "<CNPJ>01234567000195</CNPJ>"},
        {"", "12345678909", "", "<CPF>12345678909</CPF>"},
        // None: xServ and UF only, and no alert for the missing one.
        {"", "", "", ""},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.identificacao);
        TConsCad cons;
        cons.UF = "SP";
        cons.IE = c.IE;
        cons.CNPJ = c.CNPJ;
        cons.CPF = c.CPF;
        cons.Versao = "2.00";
        // The streamed alert is evaluated only if the expectation fails, so front() is not called
        // on the empty list of a good request.
        EXPECT_TRUE(cons.GerarXML()) << cons.Gerador().ListaDeAlertas.front();
        const std::string &xml = cons.Gerador().ArquivoFormatoXML;
        EXPECT_EQ(xml, "<ConsCad " + Ns + " versao=\"2.00\"><infCons><xServ>CONS-CAD</xServ><UF>SP</UF>" +
                           c.identificacao + "</infCons></ConsCad>");
        // The row without identification is left out of the schema check; there only the text and
        // the absence of alerts are tested.
        if (*c.identificacao) {
            EXPECT_EQ(testsupport::SchemaErrors(xml, "consCad_v2.00.xsd"), "");
        }
    }
}

TEST(TConsCad, BadValuesAlertButAreWritten) {
    TConsCad uf;
    uf.UF = "S";
    uf.CNPJ = "12345678000195";
    uf.Versao = "2.00";
    EXPECT_FALSE(uf.GerarXML());
    EXPECT_TRUE(TemAlerta(uf.Gerador(), "Tamanho menor que o mínimo permitido"));
    EXPECT_NE(uf.Gerador().ArquivoFormatoXML.find("<UF>S</UF>"), std::string::npos);

    TConsCad cnpj;
    cnpj.UF = "SP";
    // Has the right 14 digits but wrong check digits, 00 where 95 is correct, so the alert
    // concerns the content and not the length.
    cnpj.CNPJ = "12345678000100";
    cnpj.Versao = "2.00";
    EXPECT_FALSE(cnpj.GerarXML());
    EXPECT_TRUE(TemAlerta(cnpj.Gerador(), "Conteúdo inválido"));
}

// infCons gets a CNPJ but no IE, which makes the reader fall back on the first registration for
// ret.IE. The cnpj argument exists so that a shortened number can be tried.
std::string Resposta(const std::string &infCads, const std::string &cnpj = "12345678000195") {
    return "<retConsCad " + Ns +
           " versao=\"2.00\"><infCons><verAplic>SP-CAD_PL_100</verAplic><cStat>111</cStat>"
           "<xMotivo>Consulta cadastro com uma ocorrência</xMotivo><UF>SP</UF><CNPJ>" +
           cnpj + "</CNPJ><dhCons>2025-03-04T10:11:12-03:00</dhCons><cUF>35</cUF>" + infCads +
           "</infCons></retConsCad>";
}

std::string InfCad(const std::string &ie, const std::string &nome) {
    return "<infCad><IE>" + ie +
           "</IE><CNPJ>12345678000195</CNPJ><UF>SP</UF><cSit>1</cSit><indCredNFe>1</indCredNFe>"
           "<indCredCTe>4</indCredCTe><xNome>" +
           nome +
           "</xNome><xRegApur>NORMAL</xRegApur><CNAE>4711302</CNAE>"
           "<dIniAtiv>2001-02-03</dIniAtiv><dUltSit>2010-11-12</dUltSit><ender><xLgr>RUA DAS FLORES</xLgr>"
           "<nro>10</nro><xBairro>CENTRO</xBairro><cMun>3550308</cMun><xMun>SAO PAULO</xMun><CEP>1001000</CEP>"
           "</ender></infCad>";
}

TEST(TRetConsCad, ReadsEveryRegistrationInOrder) {
    for (int n : {0, 1, 3}) {
        SCOPED_TRACE(n);
        std::string cads;
        // The index is the last digit of the IE, from 110042490110 upward, and part of the name,
        // so a wrong order shows up. It must stay a single digit to keep the IE at 12.
        for (int i = 0; i < n; ++i)
            cads += InfCad("11004249011" + std::to_string(i), "LOJA " + std::to_string(i));
        const std::string xml = Resposta(cads);
        EXPECT_EQ(testsupport::SchemaErrors(xml, "retConsCad_v2.00.xsd"), "");
        TRetConsCad ret;
        ret.Leitor().SetArquivo(xml);
        ASSERT_TRUE(ret.LerXML());
        EXPECT_EQ(ret.versao, "2.00");
        EXPECT_EQ(ret.verAplic, "SP-CAD_PL_100");
        EXPECT_EQ(ret.cStat, 111);
        EXPECT_EQ(ret.xMotivo, "Consulta cadastro com uma ocorrência");
        EXPECT_EQ(ret.UF, "SP");
        EXPECT_EQ(ret.CNPJ, "12345678000195");
        EXPECT_EQ(Texto(ret.dhCons), "2025-03-04 10:11:12");
        EXPECT_EQ(ret.cUF, 35);
        // Without infCad, one empty item; else one per group in order.
        ASSERT_EQ(ret.InfCad.Count(), n == 0 ? 1 : n);
        if (n == 0) {
            EXPECT_EQ(ret.InfCad[0].xNome, "");
            EXPECT_EQ(ret.IE, "");
            continue;
        }
        // infCons has no IE: the first infCad's is read.
        EXPECT_EQ(ret.IE, "110042490110");
        for (int i = 0; i < n; ++i) {
            const TInfCadCollectionItem &c = ret.InfCad[i];
            EXPECT_EQ(c.IE, "11004249011" + std::to_string(i));
            EXPECT_EQ(c.xNome, "LOJA " + std::to_string(i));
        }
        const TInfCadCollectionItem &c = ret.InfCad[0];
        EXPECT_EQ(c.CNPJ, "12345678000195");
        EXPECT_EQ(c.UF, "SP");
        EXPECT_EQ(c.cSit, 1);
        EXPECT_EQ(c.indCredNFe, 1);
        EXPECT_EQ(c.indCredCTe, 4);
        EXPECT_EQ(c.xRegApur, "NORMAL");
        EXPECT_EQ(c.CNAE, 4711302);
        EXPECT_EQ(Texto(c.dIniAtiv), "2001-02-03 00:00:00");
        EXPECT_EQ(Texto(c.dUltSit), "2010-11-12 00:00:00");
        // InfCad writes no dBaixa element, and a missing date reads as 0. The dates above come
        // without a clock time and read as midnight.
        EXPECT_EQ(c.dBaixa, 0);
        EXPECT_EQ(c.xLgr, "RUA DAS FLORES");
        EXPECT_EQ(c.nro, "10");
        EXPECT_EQ(c.xBairro, "CENTRO");
        EXPECT_EQ(c.cMun, 3550308);
        EXPECT_EQ(c.xMun, "SAO PAULO");
        EXPECT_EQ(c.CEP, 1001000);
    }
}

TEST(TRetConsCad, PadsShortNumbersAppendsOnRereadAndRefusesOtherTexts) {
    TRetConsCad ret;
    // The 12 digits given are filled up with two zeros on the left to the 14 of a CNPJ.
    ret.Leitor().SetArquivo(Resposta(InfCad("110042490114", "A"), "345678000195"));
    ASSERT_TRUE(ret.LerXML());
    EXPECT_EQ(ret.CNPJ, "00345678000195");
    // Reading again does not empty the list first: the single registration is added a second time,
    // giving 2. Use a new object where this is not wanted.
    ASSERT_TRUE(ret.LerXML());
    EXPECT_EQ(ret.InfCad.Count(), 2);

    TRetConsCad outro;
    outro.cStat = 7;
    outro.Leitor().SetArquivo("<retConsStatServ><cStat>107</cStat></retConsStatServ>");
    EXPECT_FALSE(outro.LerXML());
    EXPECT_EQ(outro.cStat, 7);
    // A refused text adds no item at all, unlike an accepted reply without infCad, which leaves
    // one empty item.
    EXPECT_EQ(outro.InfCad.Count(), 0);
}

} // namespace
} // namespace nfe
