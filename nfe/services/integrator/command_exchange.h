// TComandoIntegrador: the folder exchange with a fiscal integrator, a
// separate program that takes command files from an input folder and writes
// answer files into an output folder.
//
// A command is written as "<nome>-<session>.tmp" and then renamed to
// ".xml", so the integrator never sees half a file. The answer is any ".xml"
// file of the output folder whose Identificador/Valor is the session number;
// it is taken (read and deleted) and the others are left to their own
// sessions, so several processes may share the output folder. A command the
// integrator has not taken within 5 seconds is replaced by a copy named with
// the time ("-HHNNSS"), again every 5 seconds, until the deadline.
//
// Every pause goes through rtl::SleepMs and every instant through
// rtl::CurrentClock(), so a test clock runs the waits without waiting.
#pragma once

#include <functional>
#include <string>

#include "nfe/document/tag_reader.h"
#include "nfe/services/integrator/integrator_answer.h"

namespace nfe {

class TComandoIntegrador {
public:
    // Receives every log line; set by the component that owns the exchange.
    std::function<void(const std::string &)> OnLog;

    // The folders are kept trimmed and end in "/" (an empty one stays empty).
    const std::string &PastaInput() const { return FPastaInput; }
    void SetPastaInput(const std::string &Value);
    const std::string &PastaOutput() const { return FPastaOutput; }
    void SetPastaOutput(const std::string &Value);
    // When set, a copy of every command and answer is kept in a folder per
    // day under it ("<PastaBackup>/yyyymmdd/").
    std::string PastaBackup;
    // Seconds to wait for an answer; below 25 counts as 25.
    int Timeout = 30;

    bool ErroTimeout() const { return FErroTimeout; }
    // The "Erro" element of the last answer, whole.
    const std::string &Erro() const { return FErro; }
    // The whole text of the last answer file.
    const std::string &Resposta() const { return FResposta; }
    TIntegradorResposta &IntegradorResposta() { return FIntegradorResposta; }
    TLeitor &Leitor() { return FLeitor; }

    void Clear();

    // Writes `Comando` as the command `Nome` of session `numeroSessao`,
    // waits for its answer (`TimeOutComando` seconds, `Timeout` when below
    // 1) and returns its value: the whole answer when its code is "EE", else
    // the text of its first "retorno" element, else of its first "Resposta"
    // one, else (when it has no "Erro" element either) the whole answer.
    // Raises EComandoIntegradorException when the file cannot be written or
    // no answer comes in time (ErroTimeout is then set).
    std::string EnviaComando(int numeroSessao, const std::string &Nome, const std::string &Comando, int TimeOutComando);

private:
    void Log(const std::string &Texto);
    [[noreturn]] void Falhar(const std::string &Mensagem);
    // Writes B.tmp and renames it B.xml; returns the ".xml" name.
    std::string CriarArquivo(const std::string &Base, const std::string &Comando);
    // One look at the output folder: the answer of the session, taken, or
    // empty.
    std::string ProcurarResposta(int numeroSessao);
    void GuardarCopia(const std::string &Nome, const std::string &Texto);

    std::string FPastaInput;
    std::string FPastaOutput;
    bool FErroTimeout = false;
    std::string FErro;
    std::string FResposta;
    TIntegradorResposta FIntegradorResposta;
    TLeitor FLeitor;
};

} // namespace nfe
