/*
 * Runs the service status query against a loopback authority and checks the parsed answer, the
 * message, the configuration it may adjust and the component's state afterwards. Status registers
 * one fixed answer for SP in its constructor and holds the query under test; tests that need
 * another state, layout or kind of answer build on AuthorityBench directly. Configuration may
 * still change between construction and Executar, which reads it during the call. The last test
 * has no bench and looks an address up in the built-in table.
 */
#include "nfe/services/status_query.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "authority_bench.h"
#include "platform/rtl/text_helpers.h"
#include "test_data.h"

namespace nfe {
namespace {

using testsupport::AuthorityMode;

const std::string Ws4 = NsWsdl + "NFeStatusServico4";

// Builds an answer with its fields in a fixed order; `extra` goes last, after dhRecbto, which is
// where tMed, dhRetorno and xObs are put. The reason is made from the status, so 108 gives "Motivo
// 108" and a test can predict the message.
std::string RetConsStatServ(int cStat, const std::string &dhRecbto, const std::string &extra = "<tMed>1</tMed>",
                            const std::string &versao = "4.00", int cUF = 35) {
    return "<retConsStatServ xmlns=\"" + NsNFe + "\" versao=\"" + versao +
           "\"><tpAmb>2</tpAmb><verAplic>SVC_1</verAplic><cStat>" + std::to_string(cStat) + "</cStat><xMotivo>Motivo " +
           std::to_string(cStat) + "</xMotivo><cUF>" + std::to_string(cUF) + "</cUF><dhRecbto>" + dhRecbto +
           "</dhRecbto>" + extra + "</retConsStatServ>";
}

// The query is built from `nfe`, which the base class must already hold. The entry registered here
// gives the path, namespace, action, request schema, answer and answer schema, under the section
// for SP in homologation, so Executar works without further setup.
struct Status : AuthorityBench {
    TNFeStatusServico servico{nfe.get()};
    explicit Status(const std::string &resposta = RetConsStatServ(107, "2025-03-04T10:00:01-03:00")) {
        Servico("NFe_SP_H", "NfeStatusServico_4.00",
                {"/ws/sta", Ws4, Ws4 + "/nfeStatusServicoNF", "consStatServ_v4.00.xsd", "", resposta,
                 "retConsStatServ_v4.00.xsd"});
    }
};

std::string Texto(rtl::TDateTime t) {
    // In this format "nn" stands for minutes, because "mm" is the month.
    return rtl::DataHoraParaTexto(t, "yyyy-mm-dd hh:nn:ss");
}

TEST(StatusServico, InOperationInLayout400) {
    Status s(RetConsStatServ(107, "2025-03-04T10:00:01-03:00",
                             "<tMed>2</tMed><dhRetorno>2025-03-04T12:00:00-03:00</dhRetorno><xObs>Tudo certo</xObs>"));
    ASSERT_TRUE(s.servico.Executar());
    EXPECT_TRUE(s.sefaz.Problems().empty()) << s.sefaz.Problems().front();
    EXPECT_EQ(s.sefaz.Messages().at(0), "<consStatServ xmlns=\"" + NsNFe +
                                            "\" versao=\"4.00\"><tpAmb>2</tpAmb><cUF>35</cUF><xServ>STATUS</xServ>"
                                            "</consStatServ>");
    // Layout 4.00 sends no SOAP header, unlike 3.10, whose test below looks for one.
    EXPECT_EQ(s.sefaz.Server().Requests().at(0).Body.find("Header"), std::string::npos);
    EXPECT_EQ(s.servico.cStat(), 107);
    EXPECT_EQ(s.servico.versao(), "4.00");
    EXPECT_EQ(s.servico.tpAmb(), taHomologacao);
    EXPECT_EQ(s.servico.verAplic(), "SVC_1");
    EXPECT_EQ(s.servico.cUF(), 35);
    EXPECT_EQ(Texto(s.servico.dhRecbto()), "2025-03-04 10:00:01");
    EXPECT_EQ(s.servico.TMed(), 2);
    EXPECT_EQ(Texto(s.servico.dhRetorno()), "2025-03-04 12:00:00");
    // The observation, when the answer has one, follows the reason on a line of its own, split by
    // CR LF.
    EXPECT_EQ(s.servico.Msg(), "Motivo 107\r\nTudo certo");
    // The component enters the status state once and is back to idle at the end; the comparison
    // covers the whole sequence.
    EXPECT_EQ(s.estados, (std::vector<TStatusDfxNFe>{stNFeStatusServico, stIdle}));
    // The answer files are named after the time stamp.
    EXPECT_EQ(s.Salvos(), (std::vector<std::string>{"20250304100000-ped-sta.xml", "20250304100000-sta.xml"}));
}

TEST(StatusServico, ParalysedServicesAreNoFailure) {
    // For both statuses Executar returns false but raises nothing, and the message still carries
    // the reason and the observation.
    for (int cStat : {108, 109}) {
        Status s(RetConsStatServ(cStat, "2025-03-04T10:00:01-03:00", "<tMed>1</tMed><xObs>Volta logo</xObs>"));
        EXPECT_FALSE(s.servico.Executar());
        EXPECT_EQ(s.servico.Msg(), "Motivo " + std::to_string(cStat) + "\r\nVolta logo");
    }
}

TEST(StatusServico, TheMeanTimeFeedsTheWaitBeforeReceiptQueriesWhenAsked) {
    for (bool ajustar : {false, true}) {
        // A tMed of 3 becomes a wait of 3000, so it is multiplied by 1000. The starting 700
        // differs from that, which shows in the other pass that the setting was left alone.
        Status s(RetConsStatServ(107, "2025-03-04T10:00:01-03:00", "<tMed>3</tMed>"));
        s.Config().WebServices().AjustaAguardaConsultaRet = ajustar;
        s.Config().WebServices().AguardarConsultaRet = 700;
        ASSERT_TRUE(s.servico.Executar());
        EXPECT_EQ(s.Config().WebServices().AguardarConsultaRet, ajustar ? 3000u : 700u);
    }
}

// An hour is taken off when the answer is more than 50 whole minutes from the local clock, on
// either side. With the clock at 10:00, 10:50:59 counts as 50 minutes and stays, while 10:51:00
// becomes 09:51:00; 09:10 stays and 09:09 becomes 08:09. The offset in the text is not applied, so
// 12:00:00-02:00 reads as 12:00:00. In December 2017 state 35 is left alone, but state 29, which
// had no daylight saving then, goes from 12:00 to 11:00.
TEST(StatusServico, TheSharedVirtualServicesClockIsCorrectedAnHourBack) {
    // The local clock stands at 2025-03-04 10:00.
    const struct {
        const char *host; // VirtualServiceHost
        const char *dhRecbto;
        int cUF;
        const char *lido;
    } casos[] = {
        {"127.0.0.1", "2025-03-04T10:50:59-03:00", 35, "2025-03-04 10:50:59"},
        {"127.0.0.1", "2025-03-04T10:51:00-03:00", 35, "2025-03-04 09:51:00"},
        {"127.0.0.1", "2025-03-04T09:10:00-03:00", 35, "2025-03-04 09:10:00"},
        {"127.0.0.1", "2025-03-04T09:09:00-03:00", 35, "2025-03-04 08:09:00"},
        {"127.0.0.1", "2025-03-04T08:59:00-03:00", 35, "2025-03-04 07:59:00"},
        // An address outside that service is never corrected.
        {"www.sefazvirtual.fazenda.gov.br", "2025-03-04T12:00:00-03:00", 35, "2025-03-04 12:00:00"},
        {"", "2025-03-04T12:00:00-03:00", 35, "2025-03-04 12:00:00"},
        // Inside the state's daylight-saving period there is nothing to correct.
        {"127.0.0.1", "2017-12-04T12:00:00-02:00", 35, "2017-12-04 12:00:00"},
        {"127.0.0.1", "2017-12-04T12:00:00-03:00", 29, "2017-12-04 11:00:00"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(std::string(c.host) + " " + c.dhRecbto);
        Status s(RetConsStatServ(107, c.dhRecbto, "<tMed>1</tMed>", "4.00", c.cUF));
        s.Config().WebServices().VirtualServiceHost = c.host;
        ASSERT_TRUE(s.servico.Executar());
        EXPECT_EQ(Texto(s.servico.dhRecbto()), c.lido);
    }
}

TEST(StatusServico, NamespaceAndActionOfLayout310) {
    // BA in normal emission is the odd one out: its namespace has no "2" and its action adds the
    // method name. In contingency the same state uses the values that SP has, with namespace and
    // action equal.
    const struct {
        const char *uf;
        TnfxTipoEmissao emissao;
        std::string servico, acao;
    } casos[] = {
        {"BA", teNormal, NsWsdl + "NfeStatusServico", NsWsdl + "NfeStatusServico/NfeStatusServicoNF"},
        {"BA", teContingencia, NsWsdl + "NfeStatusServico2", NsWsdl + "NfeStatusServico2"},
        {"SP", teNormal, NsWsdl + "NfeStatusServico2", NsWsdl + "NfeStatusServico2"},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.uf);
        AuthorityBench b;
        // The section name is built from the state, so it has to agree with the SetUF call below
        // or the query would not find this entry.
        const std::string secao = std::string("NFe_") + c.uf + "_H";
        b.Servico(secao, "NfeStatusServico_3.10",
                  {"/ws/sta", c.servico, c.acao, "consStatServ_v3.10.xsd", "",
                   RetConsStatServ(107, "2025-03-04T10:00:01-03:00", "<tMed>1</tMed>", "3.10"),
                   "retConsStatServ_v3.10.xsd"});
        b.Config().Geral().VersaoDF = ve310;
        b.Config().Geral().FormaEmissao = c.emissao;
        b.Config().WebServices().SetUF(c.uf);
        TNFeStatusServico servico(b.nfe.get());
        ASSERT_TRUE(servico.Executar());
        EXPECT_TRUE(b.sefaz.Problems().empty()) << b.sefaz.Problems().front();
        EXPECT_EQ(servico.Servico(), c.servico);
        EXPECT_EQ(servico.SoapAction(), c.acao);
        // The header in 3.10, with the configured state and the service version.
        EXPECT_NE(b.sefaz.Server().Requests().at(0).Body.find("<cUF>" +
                                                              std::to_string(b.Config().WebServices().UFCodigo()) +
                                                              "</cUF><versaoDados>3.10</versaoDados>"),
                  std::string::npos);
    }
}

TEST(StatusServico, AFailedSendNamesTheServiceAndLeavesTheComponentIdle) {
    // The text after the prefix may differ between the two failures, so just the start is
    // compared. The component must be idle again although Executar raised.
    for (AuthorityMode modo : {AuthorityMode::Close, AuthorityMode::Html500}) {
        Status s;
        s.sefaz.Mode = modo;
        const std::string erro = Falha([&] { s.servico.Executar(); });
        EXPECT_EQ(erro.rfind("WebService Consulta Status serviço:\r\n- Inativo ou Inoperante tente novamente.\r\n", 0),
                  0u)
            << erro;
        EXPECT_EQ(s.nfe->Status(), stIdle);
    }
}

// An answer the reader finds no status in (its fields buried in nesting, or
// missing) is no success, and the reason says so instead of being empty; a
// container that raises on it raises that reason.
TEST(StatusServico, AnAnswerWithoutAStatusSaysWhyItWasRefused) {
    // 20000 levels take 60000 bytes to open and 80000 to close, which gives an answer of about 140
    // kB.
    std::string abre, fecha;
    for (int i = 0; i < 20000; ++i) {
        abre += "<a>";
        fecha += "</a>";
    }
    const std::string raiz = "<retConsStatServ xmlns=\"" + NsNFe + "\" versao=\"4.00\">";
    // The three answers are deep nesting inside the expected root, the same nesting with no such
    // root, and the expected root with nothing in it.
    for (const std::string &resposta :
         {raiz + abre + fecha + "</retConsStatServ>", abre + fecha, raiz + "</retConsStatServ>"}) {
        AuthorityBench b;
        TNFeStatusServico servico{b.nfe.get()};
        testsupport::AuthorityService s{"/ws/sta", Ws4, Ws4 + "/nfeStatusServicoNF", "consStatServ_v4.00.xsd", "",
                                        "",        ""};
        // The answer is captured by value because the function is kept by the bench and called
        // later, during Executar. It supplies the reply, so the answer and its schema are left
        // empty in the entry.
        s.Answerer = [resposta](const std::string &) { return resposta; };
        b.Servico("NFe_SP_H", "NfeStatusServico_4.00", std::move(s));
        EXPECT_FALSE(servico.Executar());
        const std::string &msg = servico.Msg();
        EXPECT_EQ(msg.rfind("Resposta do webservice recusada: não traz o status (cStat) nem o motivo (xMotivo)\r\n", 0),
                  0u)
            << msg.substr(0, 300);
        // The message must stay short even for the 140 kB answers, so it cannot quote them whole.
        EXPECT_LT(msg.size(), 700u);
    }
}

// An integrator that records what it is given and must never send.
class IntegradorRegistrador : public FiscalIntegrator {
public:
    // One string per call, in the order received, so that a single comparison checks both the
    // values and their sequence.
    std::vector<std::string> Chamadas;
    void SetParametro(const std::string &Nome, const std::string &Valor) override {
        Chamadas.push_back(Nome + "=" + Valor);
    }
    void SetNomeComponente(const std::string &Nome) override { Chamadas.push_back("Componente=" + Nome); }
    void SetMetodo(const std::string &Metodo, bool Homologacao) override {
        Chamadas.push_back("Metodo=" + Metodo + (Homologacao ? " H" : " P"));
    }
    std::string Enviar(bool) override {
        // Recorded so that a send would show up as an extra entry in the list the test compares.
        Chamadas.push_back("Enviar");
        return "";
    }
};

TEST(StatusServico, NFeCallsGoThroughTheFacadeEvenWithAnIntegratorLinked) {
    Status s;
    IntegradorRegistrador integrador;
    s.nfe->SetIntegrador(&integrador);
    ASSERT_TRUE(s.servico.Executar());
    EXPECT_EQ(s.sefaz.Server().Requests().size(), 1u);
    // The integrator is told the version, state, component and method, with the version given
    // twice, but "Enviar" is absent: the one request went to the authority's server.
    EXPECT_EQ(integrador.Chamadas, (std::vector<std::string>{"versaoDados=4.00", "cUF=35", "Componente=NFE",
                                                             "versaoDados=4.00", "Metodo=NfeStatusServico2Soap12 H"}));
    EXPECT_EQ(s.nfe->Integrador(), &integrador);
    // The component holds a plain pointer to `integrador`, which is declared after `s` and so
    // destroyed before it. Unlinking here keeps the component from being left with a dangling
    // pointer.
    s.nfe->SetIntegrador(nullptr);
}

} // namespace
} // namespace nfe

namespace nfe {
namespace {

// The default host is the one of the built-in table's addresses of the
// shared virtual service, which states such as MA use.
TEST(StatusServico, TheDefaultVirtualServiceHostIsTheBuiltInTables) {
    TDfxNFe nfe;
    // The schema folder is taken from the path of one known schema, with the slash added back
    // because parent_path drops it.
    nfe.Configuracoes().Arquivos().SetPathSchemas(
        std::filesystem::path(testsupport::SchemaPath("consStatServ_v4.00.xsd")).parent_path().string() + "/");
    nfe.Configuracoes().WebServices().Ambiente = taProducao;
    nfe.Configuracoes().WebServices().SetUF("MA");
    double versao = 0;
    std::string url, servico, acao;
    // Only the address is looked up; nothing is sent. The scheme before the host and the slash
    // after it make the search match the whole host name, not a part of a longer one.
    nfe.LerServicoDeParams(LayNfeStatusServico, versao, url, servico, acao);
    EXPECT_NE(url.find("https://" + nfe.Configuracoes().WebServices().VirtualServiceHost + "/"), std::string::npos)
        << url;
}

} // namespace
} // namespace nfe
