// A fake fiscal integrator: a thread that watches an input and an output
// folder as the real program does, taking ".xml" command files and writing
// answers named after their session. It runs in lock-step with the test
// clock: every pause the component takes moves the clock on and lets the
// integrator do one round of work, so intervals and deadlines are exact and
// nothing waits for real time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/clock.h"
#include "temp_folder.h"

namespace nfe {

// A fixed clock that hands every pause to a hook once it has moved on.
class SteppingClock : public rtl::FixedClock {
public:
    using rtl::FixedClock::FixedClock;
    std::function<void()> OnPausa;
    void Sleep(std::uint32_t ms) const override {
        rtl::FixedClock::Sleep(ms);
        if (OnPausa)
            OnPausa();
    }
};

// An answer with the integrator's header for `sessao` and `corpo` after it.
std::string RespostaDoIntegrador(int sessao, const std::string &corpo, const std::string &codigo = "AP");

class FakeIntegrator {
public:
    struct Comando {
        std::string Nome; // file name, without folder
        std::string Texto;
        std::int64_t Hora = 0; // clock time when taken
        int Sessao = -1;
    };
    struct Arquivo {
        std::string Nome;
        std::int64_t Hora = 0; // clock time when first seen
    };

    // The clock becomes the process clock for the fake's life.
    FakeIntegrator();
    ~FakeIntegrator();

    testsupport::TempFolder input, output;
    SteppingClock relogio{1741093200000, -180}; // 2025-03-04 10:00:00 local

    // What to do: take command files from this clock time on (never when
    // negative); answer this long after taking; the answer's text for a
    // taken command (none when empty); steps during which a new answer file
    // cannot be read.
    std::int64_t PegarAPartirDe = 0;
    std::int64_t Atraso = 0;
    std::function<std::string(const Comando &)> Responder;
    int PassosIlegivel = 0;

    // Run under the fake's lock: read them once the component has returned.
    std::vector<Comando> Pegos;
    std::vector<Arquivo> Vistos;
    std::vector<std::string> Escritos; // answer files written, in order
    int Passos() const { return FPassos; }

private:
    void Passo();
    void Trabalhar();
    void Rodar();

    struct Pendente {
        Comando comando;
        std::int64_t quando = 0;
    };
    struct Ilegivel {
        std::string nome, texto;
        int restantes = 0;
    };
    std::vector<Pendente> FPendentes;
    std::vector<Ilegivel> FIlegiveis;
    int FPassos = 0;
    int FRespostas = 0;

    std::mutex FTrava;
    std::condition_variable FSinal;
    bool FPedido = false, FParar = false;
    std::thread FThread;
};

} // namespace nfe
