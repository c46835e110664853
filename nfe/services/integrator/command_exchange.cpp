/*
 * Carries a command to the integrator and its answer back through files. EnviaComando clears the
 * last result, writes the command with CriarArquivo, calls ProcurarResposta until an answer or the
 * deadline comes, then reads the value out of the answer. The search and the final reading share
 * FLeitor, and results stay in members, so calls on one object must not overlap. Failures go
 * through Falhar, which logs before it throws.
 */
#include "nfe/services/integrator/command_exchange.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "nfe/services/integrator/integrator_exceptions.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/number_format.h"
#include "platform/rtl/text_helpers.h"

namespace nfe {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t IntervaloReenvio = 5000; // ms before a command not taken is written again
// Milliseconds, like the next two.
constexpr std::uint32_t PausaEntreBuscas = 100;
constexpr std::uint32_t PausaAposListar = 50;
constexpr std::uint32_t PausaLeitura = 500;
constexpr int TentativasLeitura = 5; // further reads of a file that did not read
constexpr int TimeoutMinimo = 25;    // seconds

// Paths are built by plain concatenation, so the slash must be there: "/tmp/in" becomes
// "/tmp/in/". An empty folder stays empty, since adding a slash would make it the root.
std::string ComBarra(const std::string &pasta) {
    std::string p(rtl::TrimControls(pasta));
    if (!p.empty() && p.back() != '/')
        p += '/';
    return p;
}

std::string Minusculas(std::string texto) {
    for (char &c : texto)
        c = rtl::LowerAscii(c);
    return texto;
}

std::int64_t Agora() {
    return rtl::CurrentClock().NowUnixMs();
}

// The whole content of a file, or nothing when it cannot be opened or read
// (the integrator may still be writing it).
bool LerBytes(const std::string &arquivo, std::string &bytes) {
    const int fd = ::open(arquivo.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bytes.clear();
    char bloco[16384];
    bool ok = true;
    for (;;) {
        // A read may return less than a full block, so only 0 means the end. One interrupted by a
        // signal (EINTR) matches no branch and is tried again.
        const ssize_t n = ::read(fd, bloco, sizeof bloco);
        if (n > 0) {
            bytes.append(bloco, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    return ok;
}

bool GravarBytes(const std::string &arquivo, const std::string &bytes) {
    std::ofstream saida(arquivo, std::ios::binary | std::ios::trunc);
    saida.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a write error such as a full disk may show only after this.
    saida.close();
    return !saida.fail();
}

bool Existe(const std::string &arquivo) {
    std::error_code ec;
    return fs::exists(arquivo, ec);
}

// The session number an answer carries in Identificador/Valor, exactly.
bool EhDaSessao(TLeitor &leitor, const std::string &texto, int numeroSessao) {
    leitor.SetArquivo(texto);
    // Identificador has to be extracted first, so that the Valor read next is the one inside it.
    if (leitor.rExtrai(1, "Identificador").empty())
        return false;
    std::int32_t valor = 0;
    return rtl::TryStrToInt(leitor.rCampo(tcStr, "Valor").RawText(), valor) && valor == numeroSessao;
}

} // namespace

void TComandoIntegrador::SetPastaInput(const std::string &Value) {
    FPastaInput = ComBarra(Value);
}

void TComandoIntegrador::SetPastaOutput(const std::string &Value) {
    FPastaOutput = ComBarra(Value);
}

// Drops only the last exchange's results; folders, backup and Timeout remain.
void TComandoIntegrador::Clear() {
    FErro.clear();
    FResposta.clear();
    FErroTimeout = false;
    FIntegradorResposta.Clear();
}

void TComandoIntegrador::Log(const std::string &Texto) {
    if (OnLog)
        OnLog(Texto);
}

void TComandoIntegrador::Falhar(const std::string &Mensagem) {
    Log("EComandoIntegradorException: " + Mensagem);
    throw EComandoIntegradorException(Mensagem);
}

void TComandoIntegrador::GuardarCopia(const std::string &Nome, const std::string &Texto) {
    if (PastaBackup.empty())
        return;
    const std::string pasta =
        ComBarra(PastaBackup) + rtl::DataHoraParaTexto(rtl::CurrentClock().NowLocal(), "yyyymmdd") + "/";
    std::error_code ec;
    // An error here is not tested because the write below then fails and raises.
    fs::create_directories(pasta, ec);
    if (!GravarBytes(pasta + Nome, Texto))
        Falhar("Erro ao criar o arquivo: " + pasta + Nome);
}

std::string TComandoIntegrador::CriarArquivo(const std::string &Base, const std::string &Comando) {
    const std::string tmp = Base + ".tmp";
    const std::string xml = Base + ".xml";
    Log("Criando arquivo: " + tmp);
    GravarBytes(tmp, Comando);
    if (!Existe(tmp))
        Falhar("Erro ao criar o arquivo: " + tmp);
    // The copy is made before the rename, so a backup failure raises before the integrator can see
    // the command.
    GuardarCopia(fs::path(xml).filename().string(), Comando);
    Log("Renomeando arquivo: " + tmp + " para: " + xml);
    std::error_code ec;
    fs::rename(tmp, xml, ec);
    if (ec)
        Falhar("Erro ao renomear o arquivo: " + tmp + " para: " + xml);
    return xml;
}

std::string TComandoIntegrador::ProcurarResposta(int numeroSessao) {
    Log(rtl::DateTimeToStr(rtl::CurrentClock().NowLocal()) +
        " - AguardaArqResposta, sessao: " + std::to_string(numeroSessao));
    std::vector<std::string> arquivos;
    std::error_code ec;
    // With no output folder set, the current directory is searched and the names stay relative to
    // it. An error in the listing ends it without throwing, keeping the names found so far.
    for (fs::directory_iterator it(FPastaOutput.empty() ? "." : FPastaOutput, ec), fim; !ec && it != fim;
         it.increment(ec)) {
        const std::string nome = it->path().filename().string();
        if (nome.size() >= 4 && Minusculas(nome.substr(nome.size() - 4)) == ".xml")
            arquivos.push_back(FPastaOutput + nome);
    }
    rtl::SleepMs(PausaAposListar);

    for (const std::string &arquivo : arquivos) {
        std::string bytes;
        bool lido = LerBytes(arquivo, bytes);
        // Up to six reads with five pauses of 500 ms, so one unreadable file can hold a look up
        // for 2.5 seconds. It is then passed over until the next look.
        for (int tentativa = 0; !lido && tentativa < TentativasLeitura; ++tentativa) {
            rtl::SleepMs(PausaLeitura);
            lido = LerBytes(arquivo, bytes);
        }
        if (!lido)
            continue;
        std::string texto = rtl::DecodeTextFile(std::move(bytes));
        if (!EhDaSessao(FLeitor, texto, numeroSessao))
            continue;
        // Removed once matched, so that a later look does not find the same answer again.
        fs::remove(arquivo, ec);
        // A matched text contains an Identificador, so it is not empty, and the empty result can
        // mean "not found".
        return std::string(rtl::TrimControls(texto));
    }
    return "";
}

std::string TComandoIntegrador::EnviaComando(int numeroSessao, const std::string &Nome, const std::string &Comando,
                                             int TimeOutComando) {
    Clear();
    // Command "Venda" of session 42 with input folder "/in/" gives "/in/venda-42"; CriarArquivo
    // adds the extensions.
    const std::string base = FPastaInput + Minusculas(Nome) + "-" + std::to_string(numeroSessao);
    std::string arquivo = CriarArquivo(base, Comando);

    const std::int64_t inicio = Agora();
    std::int64_t proximoReenvio = inicio + IntervaloReenvio;
    // With Timeout 30, an argument of 0 waits 30 seconds, while an argument of 10 is raised to 25.
    int segundos = TimeOutComando < 1 ? Timeout : TimeOutComando;
    if (segundos <= TimeoutMinimo)
        segundos = TimeoutMinimo;
    const std::int64_t limite = inicio + static_cast<std::int64_t>(segundos) * 1000;

    // The first look comes before any deadline test, and the wait was counted from after the
    // command was written.
    std::string resposta = ProcurarResposta(numeroSessao);
    while (resposta.empty() && Agora() < limite) {
        rtl::SleepMs(PausaEntreBuscas);
        resposta = ProcurarResposta(numeroSessao);
        if (Agora() > proximoReenvio) {
            proximoReenvio = Agora() + IntervaloReenvio;
            if (Existe(arquivo)) {
                // Not taken: the integrator may have missed it; write it anew.
                Log("Apagando arquivo não processado: " + arquivo);
                std::error_code ec;
                fs::remove(arquivo, ec);
                // The suffix is added to the unchanged base, so suffixes do not pile up: at
                // 14:03:09 the name is "venda-42-140309.xml". From here on arquivo names this
                // newest file, which later checks and the final removal use.
                arquivo = CriarArquivo(base + "-" + rtl::DataHoraParaTexto(rtl::CurrentClock().NowLocal(), "hhnnss"),
                                       Comando);
            }
        }
    }
    // Reached with or without an answer, so that a command still lying there is not taken after
    // the caller has stopped waiting.
    if (Existe(arquivo)) {
        Log("Apagando arquivo: " + arquivo);
        std::error_code ec;
        fs::remove(arquivo, ec);
    }
    if (resposta.empty()) {
        // Set before Falhar, which does not return.
        FErroTimeout = true;
        Falhar("Sem Resposta do Integrador");
    }

    GuardarCopia(Nome + "-resposta-" + std::to_string(numeroSessao) + ".xml", resposta);
    Log("RespostaIntegrador: " + resposta);
    FResposta = resposta;
    FIntegradorResposta.LerResposta(resposta);
    // On this path Erro() stays empty, as Clear left it.
    if (FIntegradorResposta.Codigo == "EE")
        return resposta;

    // The search last used the reader on Identificador, so the whole answer is loaded again before
    // other fields are looked up.
    FLeitor.SetArquivo(resposta);
    FLeitor.SetGrupo(resposta);
    std::string valor = FLeitor.rCampo(tcStr, "retorno").RawText();
    if (valor.empty())
        valor = FLeitor.rCampo(tcStr, "Resposta").RawText();
    FErro = std::string(FLeitor.rExtrai(1, "Erro"));
    // An answer with an Erro element but no value returns an empty string, so the caller must
    // check Erro() to tell why.
    if (valor.empty() && FErro.empty())
        return resposta;
    return valor;
}

} // namespace nfe
