// TDfxIntegrador: the component that talks to a fiscal integrator through
// its folders (TComandoIntegrador). The NF-e component sends NFC-e requests
// through it when it is linked as the component's integrator (the
// FiscalIntegrator seam): the web service names the component, method and
// parameters, `Enviar` runs the command and the answer comes back in
// `Respostas`, one line per "|" field. The payment validator's commands
// (payment_validator.h) travel the same way.
//
// One command at a time, on the caller's thread: each takes a new session
// number and blocks until its answer arrives or the deadline passes.
#pragma once

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "nfe/document/tag_writer.h"
#include "nfe/services/component_links.h"
#include "nfe/services/integrator/command_exchange.h"
#include "nfe/services/integrator/command_writers.h"
#include "platform/rtl/string_list.h"

namespace nfe {

class TEnviarPagamento;
class TRespostaPagamento;
class TStatusPagamento;
class TRespostaStatusPagamento;
class TVerificarStatusValidador;
class TRespostaVerificarStatusValidador;
class TRespostaFiscal;
class TRetornoRespostaFiscal;

// Receives a log line; a handler that sets `Tratado` keeps it out of ArqLOG.
using TDfxIntegradorGravarLog = std::function<void(const std::string &ALogLine, bool &Tratado)>;
// May replace the drawn session number; 0 or less keeps the drawn one.
using TDfxIntegradorNumeroSessao = std::function<void(int &NumeroSessao)>;

class TDfxIntegrador : public FiscalIntegrator {
public:
    // The folders default to "integrador/input/" and "integrador/output/" in
    // the user's data folder (rtl::UserDataFolder).
    TDfxIntegrador();
    ~TDfxIntegrador() override;

    const std::string &PastaInput() const { return FComando.PastaInput(); }
    void SetPastaInput(const std::string &Value) { FComando.SetPastaInput(Value); }
    const std::string &PastaOutput() const { return FComando.PastaOutput(); }
    void SetPastaOutput(const std::string &Value) { FComando.SetPastaOutput(Value); }
    const std::string &PastaBackup() const { return FComando.PastaBackup; }
    void SetPastaBackup(const std::string &Value) { FComando.PastaBackup = Value; }
    int Timeout() const { return FComando.Timeout; }
    void SetTimeout(int Value) { FComando.Timeout = Value; }
    // The log file; lines are appended to it unless a handler took them.
    std::string ArqLOG;
    TDfxIntegradorGravarLog OnGravarLog;
    TDfxIntegradorNumeroSessao OnGetNumeroSessao;

    bool ErroTimeout() const { return FComando.ErroTimeout(); }
    TComandoIntegrador &ComandoIntegrador() { return FComando; }

    std::string NomeComponente;
    const std::string &NomeMetodo() const { return FNomeMetodo; }
    // "H" in front of the name in homologation.
    void SetNomeMetodo(const std::string &NomeMetodo, bool Homologacao);
    // The command's parameters, "name=value" lines in order.
    rtl::TStringList Parametros;
    // The last answer, split at every "|".
    std::vector<std::string> Respostas() const override { return FRespostas; }
    int NumeroSessao() const { return FNumeroSessao; }
    const std::string &UltimaResposta() const { return FComando.Resposta(); }
    const std::string &ErroResposta() const { return FComando.Erro(); }

    // Session number 0, no component, method or parameters.
    void Clear() override;
    // A new session number: drawn from 0 to 999998, then offered to
    // OnGetNumeroSessao.
    int GerarNumeroSessao();
    // Sends the command of NomeComponente, NomeMetodo and Parametros
    // (preceded by numeroSessao when asked) and returns its answer value,
    // which also fills Respostas. Raises EIntegradorException without a
    // method or without an answer value, and the exchange's errors.
    std::string Enviar(bool AdicionarNumeroSessao) override;
    std::string ConsultarNumeroSessaoIntegrador(int ANumeroSessao);

    // The payment validator's commands; the caller owns the answer. Each
    // puts the new session number in the request's Identificador.
    std::unique_ptr<TRespostaPagamento> EnviarPagamento(TEnviarPagamento &Pagamento);
    std::unique_ptr<TRespostaStatusPagamento> EnviarStatusPagamento(TStatusPagamento &StatusPagamento);
    std::unique_ptr<TRespostaVerificarStatusValidador>
    VerificarStatusValidador(TVerificarStatusValidador &AVerificarStatusValidador);
    std::unique_ptr<TRetornoRespostaFiscal> RespostaFiscal(TRespostaFiscal &ARespostaFiscal);

    // Offers the line to OnGravarLog, then appends it to ArqLOG as
    // "dd/mm/yy hh:nn:ss:zzz - <line>"; a log that cannot be written is
    // passed over.
    void DoLog(const std::string &AString);

    // The FiscalIntegrator seam of the web services.
    void SetParametro(const std::string &Nome, const std::string &Valor) override { Parametros.SetValue(Nome, Valor); }
    void SetNomeComponente(const std::string &Nome) override { NomeComponente = Nome; }
    void SetMetodo(const std::string &Metodo, bool Homologacao) override { SetNomeMetodo(Metodo, Homologacao); }

private:
    [[noreturn]] void Falhar(const std::string &Mensagem);
    // Sends a payment-validator command and returns the whole answer file.
    template <typename Resposta, typename Pedido>
    std::unique_ptr<Resposta> EnviarComandoValidador(const std::string &Nome, Pedido &Requisicao);

    TGerador FGerador;
    TMetodo FMetodo{FGerador};
    TParametro FParametro{FGerador};
    TComandoIntegrador FComando;
    std::string FNomeMetodo;
    std::vector<std::string> FRespostas;
    int FNumeroSessao = 0;
    std::mt19937 FSorteio;
};

} // namespace nfe
