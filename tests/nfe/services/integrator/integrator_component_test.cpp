/*
 * Checks TDfxIntegrador from the call of a named method down to the command file, and from the
 * answer back to its split fields. Componente links it to the fake integrator's folders and fixes
 * the session number, so file names and texts can be compared exactly. A test names a method, adds
 * parameters, calls Enviar and looks at Pegos for what was sent. The remaining tests cover default
 * folders, drawn session numbers, logging, and the choice between the integrator and HTTPS for a
 * status query.
 */
#include "nfe/services/integrator/integrator_component.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "authority_bench.h"
#include "fake_integrator.h"
#include "nfe/services/integrator/integrator_exceptions.h"
#include "nfe/services/status_query.h"
#include "platform/rtl/base64.h"

namespace nfe {
namespace {

// The session comes from the event rather than from a draw, since it appears in both the file name
// and the command. The log handler leaves its flag as it came and only collects the lines.
struct Componente : FakeIntegrator {
    TDfxIntegrador integrador;
    std::vector<std::string> log;
    explicit Componente(int sessao = 4711) {
        integrador.SetPastaInput(input.Path());
        integrador.SetPastaOutput(output.Path());
        integrador.OnGetNumeroSessao = [sessao](int &n) { n = sessao; };
        integrador.OnGravarLog = [this](const std::string &linha, bool &) { log.push_back(linha); };
    }
    // The integrator answers with `retorno` in the answer's value.
    void Retorno(const std::string &retorno) {
        // retorno is copied because the Responder runs later, on the fake's thread, when this call
        // has already returned.
        Responder = [retorno](const Comando &c) {
            return RespostaDoIntegrador(c.Sessao, "<Resposta><retorno>" + retorno + "</retorno></Resposta>");
        };
    }
};

std::string Ler(const std::string &arquivo) {
    std::ifstream in(arquivo, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The value goes in as it stands, so callers pass it already escaped, as in "a &amp; b".
std::string Parametro(const std::string &nome, const std::string &valor) {
    return "<Parametro><Nome>" + nome + "</Nome><Valor>" + valor + "</Valor></Parametro>";
}

TEST(Integrador, EnviarWritesTheCommandOfItsComponentMethodAndParameters) {
    Componente c;
    c.Retorno("1|2|3");
    c.integrador.NomeComponente = "NFCE";
    // The true puts an H in front of the name. The file name below uses the same name in lower
    // case, followed by the clock's time and the session.
    c.integrador.SetNomeMetodo("NfeStatusServico2Soap12", true);
    c.integrador.Parametros.Add("versaoDados=4.00");
    // A CDATA section must go through unchanged, while the plain & of the next parameter becomes
    // &amp;.
    c.integrador.Parametros.Add("dados=<![CDATA[<a>&</a>]]>");
    c.integrador.Parametros.Add("texto=a & b");
    EXPECT_EQ(c.integrador.Enviar(true), "1|2|3");
    ASSERT_EQ(c.Pegos.size(), 1u);
    EXPECT_EQ(c.Pegos[0].Nome, "hnfestatusservico2soap12-20250304100000-4711.xml");
    EXPECT_EQ(c.Pegos[0].Texto,
              "<Integrador><Identificador><Valor>4711</Valor></Identificador><Componente Nome=\"NFCE\">"
              "<Metodo Nome=\"HNfeStatusServico2Soap12\"><Parametros>" +
                  Parametro("numeroSessao", "4711") + Parametro("versaoDados", "4.00") +
                  Parametro("dados", "<![CDATA[<a>&</a>]]>") + Parametro("texto", "a &amp; b") +
                  "</Parametros></Metodo></Componente></Integrador>");
    EXPECT_EQ(c.integrador.NumeroSessao(), 4711);
    EXPECT_EQ(c.integrador.Respostas(), (std::vector<std::string>{"1", "2", "3"}));
    // The Responder's text depends only on the session, so calling it again yields the answer that
    // was sent.
    EXPECT_EQ(c.integrador.UltimaResposta(), c.Responder(c.Pegos[0]));
    // The parameters stay until Clear; without the session number none is
    // added, and a new one replaces the previous command's.
    c.integrador.Enviar(false);
    // Both commands start within the same second and share a file name. Pegos still holds one
    // entry for each, whereas Vistos notes a name once.
    EXPECT_EQ(c.Pegos.at(1).Texto, c.Pegos[0].Texto);
    c.integrador.OnGetNumeroSessao = [](int &n) { n = 5000; };
    c.integrador.Enviar(true);
    const std::string &terceiro = c.Pegos.at(2).Texto;
    EXPECT_NE(terceiro.find("<Parametros>" + Parametro("numeroSessao", "5000") + Parametro("versaoDados", "4.00")),
              std::string::npos)
        << terceiro;
    // Looks through the whole command, so the identifier in the header must have changed to 5000
    // along with the parameter.
    EXPECT_EQ(terceiro.find("4711"), std::string::npos);
    c.integrador.Clear();
    EXPECT_EQ(c.integrador.Parametros.Count(), 0);
    EXPECT_EQ(c.integrador.NumeroSessao(), 0);
    EXPECT_EQ(c.integrador.NomeMetodo(), "");
    EXPECT_EQ(c.integrador.NomeComponente, "");
}

TEST(Integrador, TheAnswerIsSplitAtEveryBar) {
    // Empty fields are kept, also after a trailing bar, so that positions stay right: in A||C the
    // C is third. A backslash and quote at the start are dropped as a pair, but a backslash alone
    // stays.
    const struct {
        std::string retorno, valor;
        std::vector<std::string> linhas;
    } casos[] = {
        {"\\\"A|B|C", "A|B|C", {"A", "B", "C"}}, {"A||C", "A||C", {"A", "", "C"}}, {"sozinha", "sozinha", {"sozinha"}},
        {"A|B|", "A|B|", {"A", "B", ""}},        {"\\A|B", "\\A|B", {"\\A", "B"}},
    };
    for (const auto &caso : casos) {
        SCOPED_TRACE(caso.retorno);
        Componente c;
        c.Retorno(caso.retorno);
        c.integrador.SetNomeMetodo("Metodo", false);
        EXPECT_EQ(c.integrador.Enviar(false), caso.valor);
        EXPECT_EQ(c.integrador.Respostas(), caso.linhas);
    }
}

TEST(Integrador, AnErrorOfTheIntegratorIsReturnedWhole) {
    Componente c;
    // The code outweighs the body: with EE even a well-formed retorno is not extracted, and Enviar
    // returns the text instead of throwing.
    const std::string resposta = RespostaDoIntegrador(4711, "<Resposta><retorno>nao</retorno></Resposta>", "EE");
    c.Responder = [&](const FakeIntegrator::Comando &) { return resposta; };
    c.integrador.SetNomeMetodo("Metodo", false);
    EXPECT_EQ(c.integrador.Enviar(false), resposta);
    EXPECT_EQ(c.integrador.ComandoIntegrador().IntegradorResposta().Codigo, "EE");
}

TEST(Integrador, AnAnswerWithAnErrorAndNoValueFailsWithTheError) {
    Componente c;
    // The code here is the default AP. TComandoIntegrador only reports such an answer as an empty
    // value plus Erro(), and TDfxIntegrador turns it into an exception whose message is the raw
    // element.
    const std::string erro = "<Erro><Codigo>9</Codigo><Valor>certificado vencido</Valor></Erro>";
    c.Responder = [&](const FakeIntegrator::Comando &cmd) { return RespostaDoIntegrador(cmd.Sessao, erro); };
    c.integrador.SetNomeMetodo("Metodo", false);
    try {
        c.integrador.Enviar(false);
        ADD_FAILURE() << "no failure";
    } catch (const EIntegradorException &e) {
        EXPECT_EQ(std::string(e.what()), erro);
    }
    EXPECT_EQ(c.integrador.ErroResposta(), erro);
    EXPECT_EQ(c.log.back(), "EIntegradorException: " + erro);
}

TEST(Integrador, TheFoldersDefaultToTheUsersDataFolder) {
    const char *antes = std::getenv("XDG_DATA_HOME");
    // Copied, because setenv may invalidate what getenv returned. After that antes is only tested
    // for null, which tells an unset variable from an empty one.
    const std::string guardado = antes ? antes : "";
    ::setenv("XDG_DATA_HOME", "/home/teste/dados", 1);
    TDfxIntegrador integrador;
    // Restored before the first check, so a failure cannot leave the variable changed for other
    // tests. It also shows that the folders are settled in the constructor, as the getters below
    // run with the old value back.
    if (antes)
        ::setenv("XDG_DATA_HOME", guardado.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(integrador.PastaInput(), "/home/teste/dados/quorvel/integrador/input/");
    EXPECT_EQ(integrador.PastaOutput(), "/home/teste/dados/quorvel/integrador/output/");
    EXPECT_EQ(integrador.Timeout(), 30);
    EXPECT_EQ(integrador.PastaBackup(), "");
}

TEST(Integrador, SetNomeMetodoPutsHInFrontInHomologation) {
    TDfxIntegrador integrador;
    integrador.SetNomeMetodo("NfeStatusServico2Soap12", true);
    EXPECT_EQ(integrador.NomeMetodo(), "HNfeStatusServico2Soap12");
    integrador.SetNomeMetodo("NfeStatusServico2Soap12", false);
    EXPECT_EQ(integrador.NomeMetodo(), "NfeStatusServico2Soap12");
}

TEST(Integrador, WithoutAMethodNothingIsWritten) {
    Componente c;
    c.integrador.NomeComponente = "NFE";
    try {
        c.integrador.Enviar(true);
        ADD_FAILURE() << "no failure";
    } catch (const EIntegradorException &e) {
        EXPECT_STREQ(e.what(), "NomeMetodo não definido");
    }
    // No round of the fake means the clock never paused, so the missing method is noticed before
    // the wait for an answer begins.
    EXPECT_EQ(c.Passos(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(c.input.Path()));
    EXPECT_EQ(c.log, std::vector<std::string>{"EIntegradorException: NomeMetodo não definido"});
}

TEST(Integrador, ATimeoutPropagatesAndIsNoted) {
    Componente c;
    c.integrador.SetNomeMetodo("Metodo", false);
    // 10 s is below the floor, so the wait lasts 25 s plus at most the rest of the last 150 ms
    // look.
    c.integrador.SetTimeout(10);
    const std::int64_t inicio = c.relogio.NowUnixMs();
    EXPECT_THROW(c.integrador.Enviar(false), EComandoIntegradorException);
    EXPECT_TRUE(c.integrador.ErroTimeout());
    EXPECT_GE(c.relogio.NowUnixMs() - inicio, 25000);
    EXPECT_LT(c.relogio.NowUnixMs() - inicio, 25150);
}

TEST(Integrador, TheSessionNumberIsDrawnAndMayBeReplaced) {
    TDfxIntegrador integrador;
    // Fifty draws sample the range 0 to 999998. The number returned must also be the one kept in
    // NumeroSessao.
    for (int i = 0; i < 50; ++i) {
        const int n = integrador.GerarNumeroSessao();
        EXPECT_GE(n, 0);
        EXPECT_LE(n, 999998);
        EXPECT_EQ(integrador.NumeroSessao(), n);
    }
    integrador.OnGetNumeroSessao = [](int &n) { n = 123; };
    EXPECT_EQ(integrador.GerarNumeroSessao(), 123);
    // An event that leaves no positive number keeps the drawn one.
    for (int posto : {0, -5}) {
        // -1 lies outside the range of drawn numbers, so the comparison also fails if the event is
        // never called.
        int sorteado = -1;
        integrador.OnGetNumeroSessao = [&](int &n) {
            sorteado = n;
            n = posto;
        };
        EXPECT_EQ(integrador.GerarNumeroSessao(), sorteado);
    }
}

TEST(Integrador, LogLinesGoToTheHandlerAndThenToTheLogFile) {
    // Only a handler that sets tratado keeps lines out of the file. Without a handler, or with
    // tratado left false, they are written there.
    const struct { bool comHandler, tratado; } casos[] = {{false, false}, {true, false}, {true, true}};
    for (const auto &caso : casos) {
        SCOPED_TRACE(std::to_string(caso.comHandler) + std::to_string(caso.tratado));
        Componente c;
        c.Retorno("ok");
        c.integrador.ArqLOG = c.output.File("log/integrador.log"); // a folder that is missing: nothing written
        c.integrador.SetNomeMetodo("Metodo", false);
        c.integrador.Enviar(false);
        // The first command took 200 ms of the clock.
        c.integrador.ArqLOG = c.input.File("integrador.log");
        c.log.clear();
        if (!caso.comHandler)
            c.integrador.OnGravarLog = nullptr;
        else
            c.integrador.OnGravarLog = [&](const std::string &linha, bool &tratado) {
                c.log.push_back(linha);
                tratado = caso.tratado;
            };
        c.integrador.Enviar(false);
        const std::string arquivo = Ler(c.input.File("integrador.log"));
        if (caso.comHandler) {
            // The positions read below follow the order of the exchange: command text, .tmp file,
            // renaming, then the wait. ASSERT ends the test before a short list is indexed.
            ASSERT_GE(c.log.size(), 6u);
            EXPECT_EQ(c.log.front().rfind("Sessão: 4711, Dados: <Integrador>", 0), 0u);
            EXPECT_EQ(c.log[1], "Criando arquivo: " + c.input.File("metodo-20250304100000-4711.tmp"));
            EXPECT_EQ(c.log[2], "Renomeando arquivo: " + c.input.File("metodo-20250304100000-4711.tmp") +
                                    " para: " + c.input.File("metodo-20250304100000-4711.xml"));
            EXPECT_NE(c.log[3].find(" - AguardaArqResposta, sessao: 4711"), std::string::npos);
            EXPECT_EQ(c.log.back(), "Sessão: 4711, Resposta: ok");
        }
        if (caso.tratado) {
            // Ler gives an empty text for a file that does not exist, so this holds when no log
            // was created.
            EXPECT_EQ(arquivo, "");
        } else {
            // Day, month and two-digit year, then the time down to milliseconds. No pause falls
            // between the first lines, so they all show 200.
            EXPECT_EQ(arquivo.rfind("04/03/25 10:00:00:200 - Sessão: 4711, Dados: <Integrador>", 0), 0u)
                << arquivo.substr(0, 300);
            EXPECT_NE(arquivo.find("\n04/03/25 10:00:00:200 - Criando arquivo: "), std::string::npos);
            const std::string ultima = " - Sessão: 4711, Resposta: ok\n";
            EXPECT_EQ(arquivo.substr(arquivo.size() - ultima.size()), ultima);
        }
    }
}

TEST(Integrador, ConsultarNumeroSessaoIntegradorAsksForASession) {
    // 900 is the session of the asking command and 55 the one asked about. Different numbers show
    // that the header and file name take the first and the parameter takes the second.
    Componente c(900);
    c.Retorno("sessao 55 encontrada");
    // Must not appear in the command: the query replaces parameters left from earlier use.
    c.integrador.Parametros.Add("resto=antes");
    EXPECT_EQ(c.integrador.ConsultarNumeroSessaoIntegrador(55), "sessao 55 encontrada");
    ASSERT_EQ(c.Pegos.size(), 1u);
    EXPECT_EQ(c.Pegos[0].Nome, "numerosessao-20250304100000-900.xml");
    EXPECT_EQ(c.Pegos[0].Texto, "<Integrador><Identificador><Valor>900</Valor></Identificador>"
                                "<Componente Nome=\"ConsultaNumeroSessao\"><Metodo Nome=\"numeroSessao\"><Parametros>" +
                                    Parametro("numeroSessao", "55") +
                                    "</Parametros></Metodo></Componente></Integrador>");
    EXPECT_EQ(c.log.front(), "ConsultarNumeroSessaoIntegrador( 55 )");
}

// An NFC-e component sends its status query through the integrator, whose
// answer carries the authority's envelope in Base64 in its seventh field;
// an NF-e component linked to the same integrator goes over HTTPS.
TEST(Integrador, NFCeCallsGoThroughTheIntegratorAndNFeCallsOverHttps) {
    const std::string ws = NsWsdl + "NFeStatusServico4";
    const std::string ret = "<retConsStatServ xmlns=\"" + NsNFe +
                            "\" versao=\"4.00\"><tpAmb>2</tpAmb><verAplic>SVC_1</verAplic><cStat>107</cStat>"
                            "<xMotivo>Servico em Operacao</xMotivo><cUF>35</cUF>"
                            "<dhRecbto>2025-03-04T10:00:01-03:00</dhRecbto><tMed>1</tMed></retConsStatServ>";
    AuthorityBench b;
    b.Servico(
        "NFe_SP_H", "NfeStatusServico_4.00",
        {"/ws/sta", ws, ws + "/nfeStatusServicoNF", "consStatServ_v4.00.xsd", "", ret, "retConsStatServ_v4.00.xsd"});
    // The NFC-e service is set up on the bench as well, so a query that bypassed the integrator
    // would show up in the server's Requests.
    b.Servico("NFCe_SP_H", "NfeStatusServico_4.00",
              {"/ws/sta-nfce", ws, ws + "/nfeStatusServicoNF", "consStatServ_v4.00.xsd", "", ret,
               "retConsStatServ_v4.00.xsd"});
    Componente c;
    const std::string envelope = "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
                                 "<nfeResultMsg xmlns=\"" +
                                 ws + "\">" + ret + "</nfeResultMsg></soap:Body></soap:Envelope>";
    // Base64 contains neither a bar nor characters that XML would escape, so the envelope survives
    // both the answer's markup and the split into fields.
    c.Retorno("1|AP|Processado|4|5|6|" + rtl::EncodeBase64(envelope));
    b.nfe->SetIntegrador(&c.integrador);

    // The document model is the only setting that differs between the two queries, and it decides
    // the route.
    b.Config().Geral().SetModeloDF(moNFCe);
    TNFeStatusServico nfce(b.nfe.get());
    ASSERT_TRUE(nfce.Executar());
    EXPECT_EQ(nfce.cStat(), 107);
    EXPECT_EQ(nfce.xMotivo(), "Servico em Operacao");
    ASSERT_EQ(c.Pegos.size(), 1u);
    const std::string &comando = c.Pegos[0].Texto;
    EXPECT_NE(comando.find("<Componente Nome=\"NFCE\"><Metodo Nome=\"HNfeStatusServico2Soap12\"><Parametros>" +
                           Parametro("numeroSessao", "4711") + Parametro("versaoDados", "4.00") +
                           Parametro("cUF", "35") + "<Parametro><Nome>dados</Nome><Valor>"),
              std::string::npos)
        << comando;
    // 25 is the length of the text searched for, so dados points at the first character of the
    // value.
    const std::size_t dados = comando.find("<Nome>dados</Nome><Valor>") + 25;
    EXPECT_EQ(rtl::DecodeBase64(comando.substr(dados, comando.find("</Valor>", dados) - dados)), nfce.EnvelopeSoap());
    EXPECT_TRUE(b.sefaz.Server().Requests().empty());

    b.Config().Geral().SetModeloDF(moNFe);
    TNFeStatusServico nfe(b.nfe.get());
    ASSERT_TRUE(nfe.Executar());
    EXPECT_EQ(nfe.cStat(), 107);
    EXPECT_EQ(b.sefaz.Server().Requests().size(), 1u);
    // Still one command: the second query did not reach the fake, although the integrator is still
    // linked.
    EXPECT_EQ(c.Pegos.size(), 1u);
    EXPECT_EQ(b.nfe->Integrador(), &c.integrador);
    // c is declared after b and so destroyed first. Cutting the link here keeps b.nfe from holding
    // a pointer to an integrator that is gone.
    b.nfe->SetIntegrador(nullptr);
}

} // namespace
} // namespace nfe
