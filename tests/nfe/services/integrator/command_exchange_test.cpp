/*
 * Runs whole exchanges between TComandoIntegrador and the fake integrator. A command file goes
 * into the input folder, the fake takes it and may put an answer in the output folder, and the
 * component either finds the answer for its session or gives up at a deadline. Troca joins both
 * sides over the same two temporary folders. A test sets the fake's timing and Responder, calls
 * Enviar, and then reads the fake's records, the folders and the log.
 */
#include "nfe/services/integrator/command_exchange.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fake_integrator.h"
#include "nfe/services/integrator/integrator_exceptions.h"

namespace nfe {
namespace {

namespace fs = std::filesystem;

const std::string NomeComando = "NfeStatusServico-20250304100000";
std::string ComandoDaSessao(int sessao) {
    return "<Integrador><Identificador><Valor>" + std::to_string(sessao) + "</Valor></Identificador></Integrador>";
}
const std::string TextoComando = ComandoDaSessao(4711);

// The base is built first, so the folders and the process clock exist before comando and inicio
// are initialised. inicio is therefore the clock's start, 10:00:00 local.
struct Troca : FakeIntegrator {
    TComandoIntegrador comando;
    std::vector<std::string> log;
    std::int64_t inicio = relogio.NowUnixMs();
    Troca() {
        comando.SetPastaInput(input.Path());
        comando.SetPastaOutput(output.Path());
        comando.OnLog = [this](const std::string &linha) { log.push_back(linha); };
    }
    // A timeout of 0 leaves the component's own Timeout in force.
    std::string Enviar(int sessao = 4711, int timeout = 0) {
        return comando.EnviaComando(sessao, NomeComando, ComandoDaSessao(sessao), timeout);
    }
    std::int64_t Decorrido() const { return relogio.NowUnixMs() - inicio; }
    // Sorted, because directory_iterator gives names in no fixed order and the tests compare whole
    // lists.
    std::vector<std::string> Arquivos(const std::string &pasta) const {
        std::vector<std::string> nomes;
        for (const auto &e : fs::directory_iterator(pasta))
            nomes.push_back(e.path().filename().string());
        std::sort(nomes.begin(), nomes.end());
        return nomes;
    }
};

std::string Ler(const std::string &arquivo) {
    std::ifstream in(arquivo, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Repeats the session in the text, so a test can tell whose answer came back: session 111 gives
// "ok 111".
std::string Responde(const FakeIntegrator::Comando &c) {
    return RespostaDoIntegrador(c.Sessao, "<retorno>ok " + std::to_string(c.Sessao) + "</retorno>");
}

TEST(ComandoIntegrador, TheDeadlineIsTheTimeoutButNeverBelow25Seconds) {
    // A positive TimeOutComando replaces Timeout, and the result is then raised to at least 25 s:
    // 40 with 30 gives 30 s, 40 with 10 gives 25 s. With 0, Timeout counts.
    const struct {
        int Timeout, TimeOutComando;
        std::int64_t espera; // ms
    } casos[] = {{10, 0, 25000},  {40, 0, 40000},  {25, 0, 25000}, {26, 0, 26000},
                 {40, 30, 30000}, {40, 10, 25000}, {10, -1, 25000}};
    for (const auto &c : casos) {
        SCOPED_TRACE(std::to_string(c.Timeout) + "/" + std::to_string(c.TimeOutComando));
        Troca t; // takes every command, never answers
        t.comando.Timeout = c.Timeout;
        try {
            t.Enviar(4711, c.TimeOutComando);
            ADD_FAILURE() << "no failure";
        } catch (const EComandoIntegradorException &e) {
            EXPECT_STREQ(e.what(), "Sem Resposta do Integrador");
        }
        EXPECT_TRUE(t.comando.ErroTimeout());
        // The last look starts before the deadline and takes 150 ms.
        EXPECT_GE(t.Decorrido(), c.espera);
        EXPECT_LT(t.Decorrido(), c.espera + 150);
        EXPECT_EQ(t.log.back(), "EComandoIntegradorException: Sem Resposta do Integrador");
    }
}

TEST(ComandoIntegrador, ACommandTakenAtOnceIsWrittenOnce) {
    Troca t;
    t.Atraso = 12000; // answers late, after two re-issue intervals
    t.Responder = Responde;
    EXPECT_EQ(t.Enviar(), "ok 4711");
    ASSERT_EQ(t.Pegos.size(), 1u);
    EXPECT_EQ(t.Pegos[0].Nome, "nfestatusservico-20250304100000-4711.xml");
    EXPECT_EQ(t.Pegos[0].Texto, TextoComando);
    // The fake notes each new file name, so one entry means that no second command file turned up
    // during the 12 s wait.
    EXPECT_EQ(t.Vistos.size(), 1u);
    EXPECT_FALSE(t.comando.ErroTimeout());
    // The answer is taken; nothing is left behind.
    EXPECT_TRUE(t.Arquivos(t.input.Path()).empty());
    EXPECT_TRUE(t.Arquivos(t.output.Path()).empty());
    EXPECT_EQ(t.comando.Resposta(), RespostaDoIntegrador(4711, "<retorno>ok 4711</retorno>"));
    EXPECT_EQ(t.comando.IntegradorResposta().Identificador, 4711);
    EXPECT_EQ(t.comando.IntegradorResposta().Codigo, "AP");
}

TEST(ComandoIntegrador, ACommandNotTakenIsWrittenAgainEveryFiveSecondsWithTheTime) {
    Troca t;
    // The first two files are replaced before this time. The third, written at 10.25 s, is the one
    // lying there when taking starts at 12 s.
    t.PegarAPartirDe = t.inicio + 12000;
    t.Responder = Responde;
    EXPECT_EQ(t.Enviar(), "ok 4711");
    // Looks end at 50 ms + 150 ms steps: the first after 5 s is 5.15 s
    // (10:00:05), the next after 10.15 s is 10.25 s (10:00:10).
    std::vector<std::string> nomes;
    for (const auto &v : t.Vistos)
        nomes.push_back(v.Nome);
    const std::string base = "nfestatusservico-20250304100000-4711";
    EXPECT_EQ(nomes, (std::vector<std::string>{base + ".xml", base + "-100005.xml", base + "-100010.xml"}));
    ASSERT_EQ(t.Pegos.size(), 1u);
    EXPECT_EQ(t.Pegos[0].Nome, base + "-100010.xml");
    EXPECT_EQ(t.Pegos[0].Texto, TextoComando);
    EXPECT_TRUE(t.Arquivos(t.input.Path()).empty());
    EXPECT_NE(std::find(t.log.begin(), t.log.end(), "Apagando arquivo não processado: " + t.input.File(base + ".xml")),
              t.log.end());
}

TEST(ComandoIntegrador, ACommandNeverTakenIsRemovedAtTheDeadline) {
    Troca t;
    t.PegarAPartirDe = -1;
    EXPECT_THROW(t.Enviar(), EComandoIntegradorException);
    EXPECT_EQ(t.Vistos.size(), 6u); // at 0, 5, 10, 15, 20 and 25 of 30 seconds
    EXPECT_TRUE(t.Arquivos(t.input.Path()).empty());
    // The last line is the exception, so the removal stands just before it. rfind limited to
    // position 0 tests for a prefix.
    EXPECT_EQ(t.log.at(t.log.size() - 2).rfind("Apagando arquivo: " + t.input.Path(), 0), 0u);
}

TEST(ComandoIntegrador, EachSessionTakesOnlyItsOwnAnswerFromASharedFolder) {
    Troca t;
    // Another process's answer waits in the folder.
    std::ofstream(t.output.File("outro.xml"), std::ios::binary)
        << "\xEF\xBB\xBF" + RespostaDoIntegrador(222, "<retorno>da 222</retorno>");
    t.Responder = Responde;
    EXPECT_EQ(t.Enviar(111), "ok 111");
    EXPECT_EQ(t.Arquivos(t.output.Path()), std::vector<std::string>{"outro.xml"});
    // Its own session finds it at the first look, byte-order mark and all.
    t.Responder = nullptr;
    // The fake still takes this command but writes no answer, so the value can only come from
    // outro.xml.
    EXPECT_EQ(t.Enviar(222), "da 222");
    EXPECT_TRUE(t.Arquivos(t.output.Path()).empty());
}

TEST(ComandoIntegrador, AnAnswerForAnotherSessionIsLeftAlone) {
    Troca t;
    // The command is for 4711 but the answer is made out to 4712, so the component must leave the
    // file in place and run into its deadline.
    t.Responder = [](const FakeIntegrator::Comando &c) { return Responde({c.Nome, c.Texto, c.Hora, c.Sessao + 1}); };
    EXPECT_THROW(t.Enviar(4711), EComandoIntegradorException);
    EXPECT_EQ(t.Arquivos(t.output.Path()), std::vector<std::string>{"resposta-1.xml"});
}

TEST(ComandoIntegrador, AnAnswerThatCannotBeReadYetIsReadAgain) {
    // Three steps: read on the first retry of the same look (listed at 150
    // ms, read at 200 and 700); eight: the look passes it over after five
    // retries (200 + 5 x 500 ms) and the next look reads it.
    for (int passos : {3, 8}) {
        SCOPED_TRACE(passos);
        Troca t;
        t.PassosIlegivel = passos;
        t.Responder = Responde;
        EXPECT_EQ(t.Enviar(), "ok 4711");
        EXPECT_TRUE(t.Arquivos(t.output.Path()).empty());
        // With eight steps the first look ends at 200 + 2500 = 2700 ms and the next one takes 150
        // ms, which gives 2850.
        EXPECT_EQ(t.Decorrido(), passos == 3 ? 700 : 2850);
    }
}

TEST(ComandoIntegrador, TheAnswerValue) {
    // With code AP, retorno is preferred to Resposta and its entities are decoded. If neither is
    // there, an Erro element is kept whole in Erro() and the value is empty. Code EE and an
    // unknown element return the whole answer, so valor is not used for them.
    const struct {
        std::string codigo, corpo, valor, erro;
        bool inteira; // the whole answer is the value
    } casos[] = {
        {"AP", "<Resposta><retorno>R1</retorno></Resposta>", "R1", "", false},
        {"AP", "<Resposta>so resposta</Resposta>", "so resposta", "", false},
        {"AP", "<retorno>a &amp; b</retorno><Resposta>nao</Resposta>", "a & b", "", false},
        {"EE", "<retorno>ignorado</retorno>", "", "", true},
        {"AP", "<Erro><Codigo>1</Codigo><Valor>falhou</Valor></Erro>", "",
         "<Erro><Codigo>1</Codigo><Valor>falhou</Valor></Erro>", false},
        {"AP", "<Outro>x</Outro>", "", "", true},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.corpo);
        Troca t;
        const std::string resposta = RespostaDoIntegrador(4711, c.corpo, c.codigo);
        t.Responder = [&](const FakeIntegrator::Comando &) { return "\n  " + resposta + "\r\n"; };
        EXPECT_EQ(t.Enviar(), c.inteira ? resposta : c.valor);
        EXPECT_EQ(t.comando.Erro(), c.erro);
        EXPECT_EQ(t.comando.Resposta(), resposta); // blanks around it removed
        EXPECT_EQ(t.comando.IntegradorResposta().Codigo, c.codigo);
    }
}

TEST(ComandoIntegrador, BackupsGoToAFolderPerDay) {
    Troca t;
    testsupport::TempFolder copias;
    t.comando.PastaBackup = copias.Path().substr(0, copias.Path().size() - 1); // without "/"
    // Taking starts after the first re-issue at 5.15 s, so two command files are written and both
    // must be in the backup.
    t.PegarAPartirDe = t.inicio + 6000;
    t.Responder = Responde;
    t.Enviar();
    const std::string dia = copias.File("20250304/");
    // Byte order decides this list: N comes before n, and after 4711 the hyphen of the re-issued
    // name comes before the dot. The answer's backup keeps the capitals of the command name, while
    // command files are in lower case.
    EXPECT_EQ(t.Arquivos(dia), (std::vector<std::string>{"NfeStatusServico-20250304100000-resposta-4711.xml",
                                                         "nfestatusservico-20250304100000-4711-100005.xml",
                                                         "nfestatusservico-20250304100000-4711.xml"}));
    EXPECT_EQ(Ler(dia + "nfestatusservico-20250304100000-4711.xml"), TextoComando);
    EXPECT_EQ(Ler(dia + "NfeStatusServico-20250304100000-resposta-4711.xml"), t.comando.Resposta());
}

TEST(ComandoIntegrador, ACommandFileThatCannotBeWrittenIsAnError) {
    Troca t;
    // This folder is never created, so the .tmp file that is written first cannot be opened. That
    // must surface as an error of its own, with ErroTimeout still false.
    t.comando.SetPastaInput(t.input.File("falta"));
    EXPECT_EQ(t.comando.PastaInput(), t.input.File("falta/"));
    try {
        t.Enviar();
        ADD_FAILURE() << "no failure";
    } catch (const EComandoIntegradorException &e) {
        EXPECT_EQ(std::string(e.what()),
                  "Erro ao criar o arquivo: " + t.input.File("falta/nfestatusservico-20250304100000-4711.tmp"));
    }
    EXPECT_FALSE(t.comando.ErroTimeout());
}

TEST(ComandoIntegrador, FoldersAreTrimmedAndEndInASlash) {
    TComandoIntegrador c;
    c.SetPastaInput("  /tmp/entrada ");
    c.SetPastaOutput("/tmp/saida/");
    EXPECT_EQ(c.PastaInput(), "/tmp/entrada/");
    EXPECT_EQ(c.PastaOutput(), "/tmp/saida/");
}

} // namespace
} // namespace nfe
