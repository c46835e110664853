/*
 * Plays the integrator's side on a worker thread, in strict turns with the component under test.
 * Each Sleep on the stepping clock calls Passo, which wakes Rodar for one round of Trabalhar and
 * blocks until it is done. A test may therefore change the settings or read the records whenever
 * no pause is under way. Only one fake may live at a time, since its clock becomes the process
 * clock.
 */
#include "fake_integrator.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace nfe {

namespace fs = std::filesystem;

namespace {

std::string Ler(const fs::path &arquivo) {
    std::ifstream in(arquivo, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Gravar(const fs::path &arquivo, const std::string &texto) {
    std::ofstream(arquivo, std::ios::binary) << texto;
}

// Identificador/Valor of a command, or -1.
int SessaoDe(const std::string &texto) {
    const std::string abre = "<Identificador><Valor>";
    const std::size_t p = texto.find(abre);
    if (p == std::string::npos)
        return -1;
    // atoi stops at the first character that is not a digit, so "4711</Valor>" gives 4711.
    return std::atoi(texto.c_str() + p + abre.size());
}

} // namespace

std::string RespostaDoIntegrador(int sessao, const std::string &corpo, const std::string &codigo) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Integrador><Identificador><Valor>" + std::to_string(sessao) +
           "</Valor></Identificador><IntegradorResposta><Codigo>" + codigo +
           "</Codigo><Valor>Resposta</Valor></IntegradorResposta>" + corpo + "</Integrador>";
}

FakeIntegrator::FakeIntegrator() {
    relogio.OnPausa = [this] { Passo(); };
    rtl::SetCurrentClock(&relogio);
    FThread = std::thread([this] { Rodar(); });
}

FakeIntegrator::~FakeIntegrator() {
    {
        // Set under the lock, so the worker cannot miss it between testing its condition and going
        // to sleep. The lock is released before join, because the worker needs it to wake.
        std::lock_guard<std::mutex> trava(FTrava);
        FParar = true;
    }
    FSinal.notify_all();
    FThread.join();
    rtl::SetCurrentClock(nullptr);
}

void FakeIntegrator::Passo() {
    std::unique_lock<std::mutex> trava(FTrava);
    FPedido = true;
    FSinal.notify_all();
    FSinal.wait(trava, [this] { return !FPedido; });
}

void FakeIntegrator::Rodar() {
    std::unique_lock<std::mutex> trava(FTrava);
    for (;;) {
        FSinal.wait(trava, [this] { return FPedido || FParar; });
        if (FParar)
            return;
        // The lock is held here, so a Responder must not sleep on this clock: Passo would wait for
        // a lock its own thread holds.
        Trabalhar();
        FPedido = false;
        FSinal.notify_all();
    }
}

void FakeIntegrator::Trabalhar() {
    ++FPassos;
    const std::int64_t agora = relogio.NowUnixMs();

    // Collected first, because taking a command removes it from the folder being listed. Files
    // still named .tmp are passed over.
    std::vector<fs::path> arquivos;
    for (const auto &e : fs::directory_iterator(input.Path()))
        if (e.path().extension() == ".xml")
            arquivos.push_back(e.path());
    std::sort(arquivos.begin(), arquivos.end());
    for (const fs::path &arquivo : arquivos) {
        const std::string nome = arquivo.filename().string();
        // Noted once per name and before the time check, so commands that are never taken count
        // too.
        if (std::none_of(Vistos.begin(), Vistos.end(), [&](const Arquivo &a) { return a.Nome == nome; }))
            Vistos.push_back({nome, agora});
        if (PegarAPartirDe < 0 || agora < PegarAPartirDe)
            continue;
        Comando c{nome, Ler(arquivo), agora, -1};
        c.Sessao = SessaoDe(c.Texto);
        fs::remove(arquivo);
        Pegos.push_back(c);
        FPendentes.push_back({c, agora + Atraso});
    }

    // Answers that could not be read become readable after their steps.
    for (auto it = FIlegiveis.begin(); it != FIlegiveis.end();) {
        // Counted down before new answers are made, so one made in round n with PassosIlegivel 3
        // becomes readable in round n + 3.
        if (--it->restantes > 0) {
            ++it;
            continue;
        }
        fs::remove(output.File(it->nome));
        Gravar(output.File(it->nome), it->texto);
        it = FIlegiveis.erase(it);
    }

    for (auto it = FPendentes.begin(); it != FPendentes.end();) {
        // With Atraso 0 a command is answered in the same round that took it.
        if (it->quando > agora) {
            ++it;
            continue;
        }
        const std::string texto = Responder ? Responder(it->comando) : std::string();
        if (!texto.empty()) {
            const std::string nome = "resposta-" + std::to_string(++FRespostas) + ".xml";
            if (PassosIlegivel > 0) {
                // A folder in the file's place: it opens, but does not read.
                fs::create_directory(output.File(nome));
                FIlegiveis.push_back({nome, texto, PassosIlegivel});
            } else {
                Gravar(output.File(nome), texto);
            }
            Escritos.push_back(nome);
        }
        it = FPendentes.erase(it);
    }
}

} // namespace nfe
