/*
 * Builds integrator commands, sends them through the folder exchange and hands back the answers.
 * For a web-service command the component, method and parameters are gathered first; Enviar then
 * frames them, waits for the answer and splits it. A validator command brings its own XML and gets
 * a typed answer object. Both paths take a session number first and share FComando and
 * FNumeroSessao. Log lines of the component and of the exchange meet in DoLog.
 */
#include "nfe/services/integrator/integrator_component.h"

#include <fstream>

#include "nfe/services/integrator/integrator_exceptions.h"
#include "nfe/services/integrator/payment_validator.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/program_folder.h"
#include "platform/rtl/text_helpers.h"

namespace nfe {

namespace {

constexpr int MaiorNumeroSessao = 999998;

} // namespace

// The log handler keeps this object's address, so the component must stay where it was built while
// FComando can log.
TDfxIntegrador::TDfxIntegrador() : FSorteio(std::random_device{}()) {
    const std::string dados = rtl::UserDataFolder();
    FComando.SetPastaInput(dados + "integrador/input/");
    FComando.SetPastaOutput(dados + "integrador/output/");
    FComando.OnLog = [this](const std::string &linha) { DoLog(linha); };
}

TDfxIntegrador::~TDfxIntegrador() = default;

void TDfxIntegrador::SetNomeMetodo(const std::string &NomeMetodo, bool Homologacao) {
    FNomeMetodo = Homologacao ? "H" + NomeMetodo : NomeMetodo;
}

void TDfxIntegrador::Clear() {
    FNumeroSessao = 0;
    FNomeMetodo.clear();
    NomeComponente.clear();
    Parametros.Clear();
}

// With 4711 drawn, a handler that sets 25 gives 25, and one that sets 0 gives 4711. No upper limit
// is applied to a handler's number.
int TDfxIntegrador::GerarNumeroSessao() {
    const int sorteado = std::uniform_int_distribution<int>(0, MaiorNumeroSessao)(FSorteio);
    FNumeroSessao = sorteado;
    if (OnGetNumeroSessao)
        OnGetNumeroSessao(FNumeroSessao);
    if (FNumeroSessao <= 0)
        FNumeroSessao = sorteado;
    return FNumeroSessao;
}

void TDfxIntegrador::Falhar(const std::string &Mensagem) {
    DoLog("EIntegradorException: " + Mensagem);
    throw EIntegradorException(Mensagem);
}

// Respostas is emptied first, so a command that fails leaves no fields of an earlier answer
// behind.
std::string TDfxIntegrador::Enviar(bool AdicionarNumeroSessao) {
    FRespostas.clear();
    FComando.Clear();
    const int sessao = GerarNumeroSessao();
    if (AdicionarNumeroSessao) {
        // Parameters outlive a command: the previous command's number goes,
        // so the integrator never gets two.
        if (const int anterior = Parametros.IndexOfName("numeroSessao"); anterior >= 0)
            Parametros.Delete(anterior);
        Parametros.Insert(0, "numeroSessao=" + std::to_string(sessao));
    }

    // The writer lives as long as the component: its alerts (a Base64
    // envelope is longer than a field's 99 characters) go with each command.
    FGerador.ArquivoFormatoXML.clear();
    FGerador.ListaDeAlertas.clear();
    FMetodo.GerarMetodo(sessao, NomeComponente, FNomeMetodo);
    // The last argument is false just for a value that holds a CDATA section; "a&b" gets true.
    for (int i = 0; i < Parametros.Count(); ++i) {
        const std::string valor = Parametros.ValueFromIndex(i);
        FParametro.GerarParametro(Parametros.Names(i), FieldValue(valor), tcStr,
                                  valor.find("<![CDATA[") == std::string::npos);
    }
    FMetodo.FinalizarMetodo();
    const std::string comando = FGerador.ArquivoFormatoXML;

    // Falhar throws, so a command without a method is never handed to the exchange.
    if (FNomeMetodo.empty())
        Falhar("NomeMetodo não definido");
    const std::string nome =
        FNomeMetodo + "-" + rtl::DataHoraParaTexto(rtl::CurrentClock().NowLocal(), "yyyymmddhhnnss");
    DoLog("Sessão: " + std::to_string(sessao) + ", Dados: " + comando);
    std::string resposta = FComando.EnviaComando(sessao, nome, comando, 0);
    DoLog("Sessão: " + std::to_string(sessao) + ", Resposta: " + resposta);
    if (resposta.empty())
        Falhar(FComando.Erro().empty() ? "Sem resposta do Integrador" : FComando.Erro());
    // An answer may open with a backslash and a quote, which would stick to the first field:
    // \"100|ok becomes 100|ok and Respostas holds "100" and "ok".
    if (resposta.compare(0, 2, "\\\"") == 0)
        resposta.erase(0, 2);
    FRespostas = rtl::Separar(resposta, '|');
    return resposta;
}

// The number asked about is itself the numeroSessao parameter. Enviar(true) would delete it and
// insert the new command's number, hence the false.
std::string TDfxIntegrador::ConsultarNumeroSessaoIntegrador(int ANumeroSessao) {
    DoLog("ConsultarNumeroSessaoIntegrador( " + std::to_string(ANumeroSessao) + " )");
    Clear();
    NomeComponente = "ConsultaNumeroSessao";
    FNomeMetodo = "numeroSessao";
    Parametros.SetValue("numeroSessao", std::to_string(ANumeroSessao));
    return Enviar(false);
}

// The handler is called even when ArqLOG is empty. The file is opened for each line, so no handle
// stays open between commands.
void TDfxIntegrador::DoLog(const std::string &AString) {
    bool tratado = false;
    if (OnGravarLog)
        OnGravarLog(AString, tratado);
    if (tratado || ArqLOG.empty())
        return;
    std::ofstream log(ArqLOG, std::ios::binary | std::ios::app);
    log << rtl::DataHoraParaTexto(rtl::CurrentClock().NowLocal(), "dd/mm/yy hh:nn:ss:zzz") << " - " << AString << '\n';
}

template <typename Resposta, typename Pedido>
std::unique_ptr<Resposta> TDfxIntegrador::EnviarComandoValidador(const std::string &Nome, Pedido &Requisicao) {
    auto resposta = std::make_unique<Resposta>();
    // The number has to be in the request before AsXMLString, which writes it into the frame.
    Requisicao.Identificador = GerarNumeroSessao();
    const std::string comando = Requisicao.AsXMLString();
    DoLog(Nome + "( " + comando + " )");
    FComando.EnviaComando(FNumeroSessao, Nome, comando, 0);
    // The whole answer text is read here; Respostas and Parametros are left as they were.
    resposta->SetXML(FComando.Resposta());
    return resposta;
}

std::unique_ptr<TRespostaPagamento> TDfxIntegrador::EnviarPagamento(TEnviarPagamento &Pagamento) {
    return EnviarComandoValidador<TRespostaPagamento>("EnviarPagamento", Pagamento);
}

std::unique_ptr<TRespostaStatusPagamento> TDfxIntegrador::EnviarStatusPagamento(TStatusPagamento &StatusPagamento) {
    return EnviarComandoValidador<TRespostaStatusPagamento>("EnviarStatusPagamento", StatusPagamento);
}

std::unique_ptr<TRespostaVerificarStatusValidador>
TDfxIntegrador::VerificarStatusValidador(TVerificarStatusValidador &AVerificarStatusValidador) {
    return EnviarComandoValidador<TRespostaVerificarStatusValidador>("VerificarStatusValidador",
                                                                     AVerificarStatusValidador);
}

std::unique_ptr<TRetornoRespostaFiscal> TDfxIntegrador::RespostaFiscal(TRespostaFiscal &ARespostaFiscal) {
    return EnviarComandoValidador<TRetornoRespostaFiscal>("RespostaFiscal", ARespostaFiscal);
}

} // namespace nfe
