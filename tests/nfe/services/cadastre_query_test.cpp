/*
 * Queries the taxpayer cadastre through TNFeConsultaCadastro and checks the envelope sent, the
 * service chosen and the answer read back. InfCad and RetConsCad compose the answer, which goes to
 * the constructor of Cadastro because the services are registered there with a fixed text. A test
 * then sets the state and one taxpayer number, changes the configuration or the authority's mode
 * where needed, and calls Executar last. Results are read from the service object, and the sent
 * text from the first request the server recorded.
 */
#include "nfe/services/cadastre_query.h"

#include <gtest/gtest.h>

#include <string>

#include "authority_bench.h"
#include "nfe/services/certificate_store.h"
#include "test_pki.h"

namespace nfe {
namespace {

using testsupport::AuthorityMode;

// The 4.00 services use this namespace plus "/consultaCadastro" as SOAP action; the 3.10 service
// uses its bare namespace for both.
const std::string Ws4 = NsWsdl + "CadConsultaCadastro4";
const std::string Ws2 = NsWsdl + "CadConsultaCadastro2";

// The name is inserted without escaping, so a caller has to pass valid XML text; the entity test
// relies on this to choose the number of escapes itself.
std::string InfCad(const std::string &ie, const std::string &nome) {
    return "<infCad><IE>" + ie +
           "</IE><CNPJ>12345678000195</CNPJ><UF>SP</UF><cSit>1</cSit><indCredNFe>1</indCredNFe><indCredCTe>4</"
           "indCredCTe><xNome>" +
           nome +
           "</xNome><ender><xLgr>RUA DAS FLORES</xLgr><nro>10</nro><cMun>3550308</cMun><xMun>SAO PAULO</xMun>"
           "</ender></infCad>";
}

// `cads` takes zero or more infCad elements, already in XML form. The CNPJ is fixed and the state
// is SP unless given, whatever was queried, so these fields do not mirror the request.
std::string RetConsCad(int cStat, const std::string &xMotivo, const std::string &cads, const std::string &uf = "SP") {
    return "<retConsCad xmlns=\"" + NsNFe + "\" versao=\"2.00\"><infCons><verAplic>CAD-1.0</verAplic><cStat>" +
           std::to_string(cStat) + "</cStat><xMotivo>" + xMotivo + "</xMotivo><UF>" + uf +
           "</UF><CNPJ>12345678000195</CNPJ><dhCons>2025-03-04T10:00:05-03:00</dhCons><cUF>35</cUF>" + cads +
           "</infCons></retConsCad>";
}

// A bench with the cadastre of SP (4.00), MT (4.00) and MG (3.10).
struct Cadastro : AuthorityBench {
    TNFeConsultaCadastro servico{nfe.get()};
    explicit Cadastro(const std::string &resposta = RetConsCad(111, "Consulta cadastro com uma ocorrencia",
                                                               InfCad("110042490114", "LOJA UM"))) {
        // The same answer is registered for all three states, so it cannot tell which service
        // replied; the URL, the namespace or the message sent has to show that.
        Servico(
            "NFe_SP_H", "NfeConsultaCadastro_4.00",
            {"/ws/cad-sp", Ws4, Ws4 + "/consultaCadastro", "consCad_v2.00.xsd", "", resposta, "retConsCad_v2.00.xsd"});
        Servico(
            "NFe_MT_H", "NfeConsultaCadastro_4.00",
            {"/ws/cad-mt", Ws4, Ws4 + "/consultaCadastro", "consCad_v2.00.xsd", "", resposta, "retConsCad_v2.00.xsd"});
        Servico("NFe_MG_H", "NfeConsultaCadastro_3.10",
                {"/ws/cad-mg", Ws2, Ws2, "consCad_v2.00.xsd", "", resposta, "retConsCad_v2.00.xsd"});
    }
    std::string Corpo() { return sefaz.Server().Requests().at(0).Body; }
};

TEST(ConsultaCadastro, ByCnpjInLayout400) {
    Cadastro c;
    c.servico.SetUF("SP");
    c.servico.SetIE("110042490114");
    c.servico.SetCNPJ("12.345.678/0001-95");
    // Setting the CNPJ clears the state registration set before it, so only the last number given
    // goes into the query. Its punctuation is dropped too, as the message below shows.
    EXPECT_EQ(c.servico.IE(), "");
    ASSERT_TRUE(c.servico.Executar());
    EXPECT_TRUE(c.sefaz.Problems().empty()) << c.sefaz.Problems().front();
    const std::string corpo = c.Corpo();
    // consultaCadastro around nfeDadosMsg, no header, the message of version 2.00 with the CNPJ only.
    EXPECT_EQ(corpo.find("Header"), std::string::npos);
    EXPECT_NE(corpo.find("<soap12:Body><consultaCadastro xmlns=\"" + Ws4 + "\"><nfeDadosMsg><ConsCad xmlns=\"" + NsNFe +
                         "\" versao=\"2.00\"><infCons><xServ>CONS-CAD</xServ><UF>SP</UF><CNPJ>12345678000195</CNPJ>"
                         "</infCons></ConsCad></nfeDadosMsg></consultaCadastro></soap12:Body>"),
              std::string::npos)
        << corpo;
    EXPECT_EQ(c.servico.SoapAction(), Ws4 + "/consultaCadastro");
    EXPECT_EQ(c.servico.cStat(), 111);
    EXPECT_EQ(c.servico.Msg(), "Consulta cadastro com uma ocorrencia");
    EXPECT_EQ(c.servico.verAplic(), "CAD-1.0");
    EXPECT_EQ(c.servico.cUF(), 35);
    ASSERT_EQ(c.servico.RetConsCad().InfCad.Count(), 1);
    EXPECT_EQ(c.servico.RetConsCad().InfCad[0].xNome, "LOJA UM");
    EXPECT_EQ(c.servico.RetConsCad().InfCad[0].xLgr, "RUA DAS FLORES");
    // The status during the call, idle after it; the body element back.
    EXPECT_EQ(c.estados, (std::vector<TStatusDfxNFe>{stNFeCadastro, stIdle}));
    EXPECT_EQ(c.servico.BodyElement(), "nfeDadosMsg");
    EXPECT_EQ(c.servico.HeaderElement(), "nfeCabecMsg");
}

// The message carries the state in upper case, as the schema requires.
TEST(ConsultaCadastro, MatoGrossoInAnyCaseGetsNoWrapper) {
    for (const char *uf : {"MT", "mt", "Mt"}) {
        SCOPED_TRACE(uf);
        Cadastro c;
        c.servico.SetUF(uf);
        c.servico.SetCPF("123.456.789-09");
        ASSERT_TRUE(c.servico.Executar());
        EXPECT_TRUE(c.sefaz.Problems().empty()) << c.sefaz.Problems().front();
        // Without the consultaCadastro wrapper, the service namespace has to stand on nfeDadosMsg
        // itself. The expected text begins at the Body tag, so a wrapper in between would fail the
        // check.
        EXPECT_NE(c.Corpo().find("<soap12:Body><nfeDadosMsg xmlns=\"" + Ws4 + "\"><ConsCad "), std::string::npos)
            << c.Corpo();
        EXPECT_NE(c.Corpo().find("<UF>MT</UF><CPF>12345678909</CPF>"), std::string::npos);
    }
}

TEST(ConsultaCadastro, Layout310SendsTheQueriedStatesCode) {
    Cadastro c;
    c.Config().Geral().VersaoDF = ve310;
    c.servico.SetUF("MG");
    c.servico.SetIE("0623079040081");
    ASSERT_TRUE(c.servico.Executar());
    EXPECT_TRUE(c.sefaz.Problems().empty()) << c.sefaz.Problems().front();
    // cUF is 31 for the queried MG, not the 35 of the configured SP. versaoDados is the version of
    // the query message, 2.00, and not the 3.10 layout that selects the service and brings the
    // header.
    EXPECT_NE(c.Corpo().find("<soap12:Header><nfeCabecMsg xmlns=\"" + Ws2 +
                             "\"><cUF>31</cUF><versaoDados>2.00</versaoDados></nfeCabecMsg></soap12:Header>"
                             "<soap12:Body><nfeDadosMsg xmlns=\"" +
                             Ws2 + "\"><ConsCad "),
              std::string::npos)
        << c.Corpo();
    EXPECT_EQ(c.servico.Servico(), Ws2);
    EXPECT_EQ(c.servico.SoapAction(), Ws2);
}

TEST(ConsultaCadastro, AnEmptyStateTakesTheConfiguredOne) {
    Cadastro c;
    c.servico.SetCNPJ("12345678000195");
    ASSERT_TRUE(c.servico.Executar());
    // The configured state is stored in the service by the call, so UF() no longer returns an
    // empty text afterwards.
    EXPECT_EQ(c.servico.UF(), "SP");
    EXPECT_EQ(c.servico.URL(), c.sefaz.Url("/ws/cad-sp"));
}

TEST(ConsultaCadastro, AnswersAndTheirResult) {
    const std::string tres =
        InfCad("110042490114", "LOJA UM") + InfCad("110042490115", "LOJA DOIS") + InfCad("110042490116", "LOJA TRES");
    const struct {
        int cStat;
        std::string cads;
        bool resultado;
        int itens;
    } casos[] = {
        {111, InfCad("110042490114", "LOJA UM"), true, 1},
        {112, tres, true, 3},
        // Not found: no failure, and one empty item still.
        {259, "", false, 1},
    };
    // The result tells whether a taxpayer was found; the item count does not, since it is 1 both
    // for 111 and for 259. A false result still comes with the authority's reason in Msg.
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.cStat);
        Cadastro c(RetConsCad(caso.cStat, "Motivo " + std::to_string(caso.cStat), caso.cads));
        c.servico.SetCNPJ("12345678000195");
        EXPECT_EQ(c.servico.Executar(), caso.resultado);
        EXPECT_EQ(c.servico.Msg(), "Motivo " + std::to_string(caso.cStat));
        ASSERT_EQ(c.servico.RetConsCad().InfCad.Count(), caso.itens);
        if (caso.itens == 3) {
            EXPECT_EQ(c.servico.RetConsCad().InfCad[2].xNome, "LOJA TRES");
        }
    }
}

TEST(ConsultaCadastro, EntitiesAreDecodedOnceByTheServiceAndOnceByTheReader) {
    // An ampersand the authority escaped twice, and one of an answer that
    // travels entity-escaped inside the result element.
    const struct {
        AuthorityMode modo;
        const char *xNome;
    } casos[] = {
        {AuthorityMode::Normal, "ARROZ &amp;amp; FEIJAO"},
        {AuthorityMode::Escaped, "ARROZ &amp; FEIJAO"},
        {AuthorityMode::PrefixEnv, "ARROZ &amp;amp; FEIJAO"},
        {AuthorityMode::Bom, "ARROZ &amp; FEIJAO"},
    };
    // In the Normal case "&amp;amp;" becomes "&amp;" in the service and "&" in the reader. In the
    // Escaped case the name starts with one escape and gains the second from the transport, so it
    // ends the same.
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.xNome);
        Cadastro c(RetConsCad(111, "Consulta cadastro com uma ocorrencia", InfCad("110042490114", caso.xNome)));
        c.sefaz.Mode = caso.modo;
        c.servico.SetCNPJ("12345678000195");
        ASSERT_TRUE(c.servico.Executar());
        EXPECT_EQ(c.servico.RetConsCad().InfCad[0].xNome, "ARROZ & FEIJAO");
    }
}

TEST(ConsultaCadastro, AnAnswerWithoutResultFailsWithTheRawAnswer) {
    Cadastro c;
    c.sefaz.Mode = AuthorityMode::NoResult;
    c.servico.SetCNPJ("12345678000195");
    const std::string erro = Falha([&] { c.servico.Executar(); });
    // The text has to start with the fixed message, followed by the answer from its XML
    // declaration on. The status and the body element are restored even though the call threw.
    EXPECT_EQ(erro.rfind("\r\nErro ao obter resposta do webservice.\r\n<?xml", 0), 0u) << erro;
    EXPECT_EQ(c.estados.back(), stIdle);
    EXPECT_EQ(c.servico.BodyElement(), "nfeDadosMsg");
}

TEST(ConsultaCadastro, TheCertificateChosenBySerialNumberFromTheStore) {
    Cadastro c;
    CertificateStore(c.pasta.File("stores/My")).Importar(BytesPKI("sosan.pfx"), SenhaPKI);
    CertificateStore(c.pasta.File("stores/My")).Importar(BytesPKI("empresa.pfx"), SenhaPKI);
    // openssl prints a line such as "serial=0A1B". With '=' at 6 and the line break at 11, the
    // substr below starts at 7 and takes 11 - 6 - 1 = 4 characters, which is "0A1B".
    const std::string serie = OpenSSL({"x509", "-in", ArquivoPKI("empresa.pem"), "-noout", "-serial"});
    TConfiguracoesNFe &conf = c.Config();
    conf.Geral().SetSSLLib(libWinCrypt);
    // The file setting is emptied so that the certificate has to come from the store. Two are
    // imported there, and only the serial number tells them apart.
    conf.Certificados().SetArquivoPFX("");
    conf.Certificados().SetNumeroSerie(serie.substr(serie.find('=') + 1, serie.find('\n') - serie.find('=') - 1));
    c.servico.SetUF("SP");
    c.servico.SetCNPJ("12345678000195");
    ASSERT_TRUE(c.servico.Executar());
    EXPECT_EQ(c.ssl->CertRazaoSocial(), "EMPRESA TESTE");
    EXPECT_TRUE(c.sefaz.Problems().empty()) << c.sefaz.Problems().front();
}

} // namespace
} // namespace nfe
