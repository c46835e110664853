// The payment validator hosted by the fiscal integrator (component "VFP-e"):
// its four requests with their command writers, and the answer objects with
// their readers. TDfxIntegrador sends the requests (EnviarPagamento and the
// other three, integrator_component.h).
//
// A request's command is the integrator's method frame with a constructor
// block carrying the validator key, then the request's parameters:
//   <Integrador><Identificador>..</Identificador><Componente Nome="VFP-e">
//   <Metodo Nome="EnviarPagamento"><Construtor>..chaveAcessoValidador..
//   </Construtor><Parametros><Parametro>..</Parametro>..</Parametros>
//   </Metodo></Componente></Integrador>
// Answers are read by element name, anywhere in the text and in any case.
#pragma once

#include <string>

#include "nfe/document/tag_reader.h"
#include "nfe/document/tag_writer.h"
#include "nfe/services/integrator/integrator_answer.h"

namespace nfe {

// The validator key for which EnviarPagamento writes ValorTotalVenda as
// text with "," (10,5); any other key gets two decimals and "." (10.50).
inline constexpr const char *ChaveAcessoValidadorFixa = "7A4B1E60-9F07-4D2E-8B5C-0E6A13F94B72";

class TEnviarPagamento {
public:
    int Identificador = 0;
    std::string ChaveAcessoValidador, ChaveRequisicao, Estabelecimento, SerialPOS, CNPJ;
    double IcmsBase = 0, ValorTotalVenda = 0;
    bool HabilitarMultiplosPagamentos = false, HabilitarControleAntiFraude = false;
    std::string CodigoMoeda;
    bool EmitirCupomNFCE = false;
    std::string OrigemPagamento;

    // Resets Identificador through ValorTotalVenda; the payment options
    // after them keep their values.
    void Clear();
    std::string AsXMLString() const;
    // Reads the fields back from a flat element-per-field text.
    void SetAsXMLString(const std::string &Value);
};

class TStatusPagamento {
public:
    int Identificador = 0;
    std::string ChaveAcessoValidador, CodigoAutorizacao, Bin, DonoCartao, DataExpiracao, InstituicaoFinanceira;
    int Parcelas = 0;
    std::string CodigoPagamento;
    double ValorPagamento = 0;
    int IDFila = 0;
    std::string Tipo;
    int UltimosQuatroDigitos = 0;

    void Clear() { *this = TStatusPagamento(); }
    std::string AsXMLString() const;
};

class TVerificarStatusValidador {
public:
    int Identificador = 0;
    std::string ChaveAcessoValidador;
    int IDFila = 0;
    std::string CNPJ;

    void Clear() { *this = TVerificarStatusValidador(); }
    std::string AsXMLString() const;
};

class TRespostaFiscal {
public:
    int Identificador = 0;
    std::string ChaveAcessoValidador;
    int IDFila = 0;
    std::string ChaveAcesso, Nsu, NumerodeAprovacao, Bandeira, Adquirente, CNPJ, ImpressaoFiscal, NumeroDocumento;

    void Clear() { *this = TRespostaFiscal(); }
    std::string AsXMLString() const;
};

// The writers: GerarXml builds the command in Gerador and returns False when
// the writer noted an alert (an empty or too long value); the text is built
// all the same.
template <typename Pedido> class TPedidoValidadorW {
public:
    explicit TPedidoValidadorW(const Pedido &Requisicao) : FPedido(Requisicao) {}
    TGerador Gerador;
    TGeradorOpcoes &Opcoes() { return Gerador.Opcoes; }
    bool GerarXml();

private:
    const Pedido &FPedido;
};
using TEnviarPagamentoW = TPedidoValidadorW<TEnviarPagamento>;
using TStatusPagamentoW = TPedidoValidadorW<TStatusPagamento>;
using TVerificarStatusValidadorW = TPedidoValidadorW<TVerificarStatusValidador>;
using TRespostaFiscalW = TPedidoValidadorW<TRespostaFiscal>;

class TEnviarPagamentoR {
public:
    explicit TEnviarPagamentoR(TEnviarPagamento &Pagamento) : FPagamento(Pagamento) {}
    TLeitor Leitor;
    bool LerXml();

private:
    TEnviarPagamento &FPagamento;
};

// Answer objects: setting XML stores the text and reads the fields from it
// with the answer's reader; Clear resets every field but XML.
template <typename Resposta> class TRespostaValidador {
public:
    TIntegradorResposta IntegradorResposta;
    const std::string &XML() const { return FXML; }
    void SetXML(const std::string &Value);

private:
    std::string FXML;
};

class TRespostaPagamento : public TRespostaValidador<TRespostaPagamento> {
public:
    int IDPagamento = 0;
    std::string Mensagem, StatusPagamento, Retorno;
    void Clear();
};

class TRespostaStatusPagamento : public TRespostaValidador<TRespostaStatusPagamento> {
public:
    std::string Retorno;
    void Clear();
};

class TRespostaVerificarStatusValidador : public TRespostaValidador<TRespostaVerificarStatusValidador> {
public:
    std::string CodigoAutorizacao, Bin, DonoCartao, DataExpiracao, InstituicaoFinanceira;
    int Parcelas = 0, UltimosQuatroDigitos = 0;
    std::string CodigoPagamento;
    double ValorPagamento = 0;
    int IDFila = 0;
    std::string Tipo, Retorno;
    void Clear();
};

class TRetornoRespostaFiscal : public TRespostaValidador<TRetornoRespostaFiscal> {
public:
    std::string IdRespostaFiscal;
    void Clear();
};

// The readers: each clears its answer object and reads it from the object's
// XML. A missing element reads as empty or 0.
template <typename Resposta> class TRespostaValidadorR {
public:
    explicit TRespostaValidadorR(Resposta &Objeto) : FResposta(Objeto) {}
    TLeitor Leitor;
    bool LerXml();

private:
    Resposta &FResposta;
};
using TRespostaPagamentoR = TRespostaValidadorR<TRespostaPagamento>;
using TRespostaStatusPagamentoR = TRespostaValidadorR<TRespostaStatusPagamento>;
using TRespostaVerificarStatusValidadorR = TRespostaValidadorR<TRespostaVerificarStatusValidador>;
using TRetornoRespostaFiscalR = TRespostaValidadorR<TRetornoRespostaFiscal>;

} // namespace nfe
