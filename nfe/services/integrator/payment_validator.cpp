/*
 * Turns payment requests into integrator commands and answer texts into filled objects.
 * AsXMLString runs ComoXml, whose writer builds the method frame and lets overloads picked by
 * request type supply the method name and the parameters. In the other direction SetXML stores the
 * text, and a reader clears the object and calls the Ler overload for its type. The writer and
 * reader templates are defined here, so each type that uses them needs its explicit instantiation
 * in this unit.
 */
#include "nfe/services/integrator/payment_validator.h"

#include "nfe/services/integrator/command_writers.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/case_map.h"
#include "platform/rtl/text_helpers.h"

namespace nfe {

namespace {

// The method of each request and its parameters, in the order the
// validator takes them. Parameter names are the validator's own, whose case
// differs from the fields' in places.
const char *NomeMetodo(const TEnviarPagamento &) {
    return "EnviarPagamento";
}
const char *NomeMetodo(const TStatusPagamento &) {
    return "EnviarStatusPagamento";
}
const char *NomeMetodo(const TVerificarStatusValidador &) {
    return "VerificarStatusValidador";
}
const char *NomeMetodo(const TRespostaFiscal &) {
    return "RespostaFiscal";
}

// The parameters go out in the order of these calls, so a new field belongs at the place where the
// validator takes it, not simply at the end.
void Parametros(TParametro &p, const TEnviarPagamento &r) {
    p.GerarParametro("ChaveRequisicao", r.ChaveRequisicao);
    p.GerarParametro("Estabelecimento", r.Estabelecimento);
    p.GerarParametro("SerialPos", r.SerialPOS);
    p.GerarParametro("Cnpj", r.CNPJ);
    p.GerarParametro("IcmsBase", r.IcmsBase, tcDe2);
    // The key changes only the form of the total; IcmsBase above keeps two decimals either way.
    if (r.ChaveAcessoValidador == ChaveAcessoValidadorFixa)
        p.GerarParametro("ValorTotalVenda", rtl::NumeroParaTexto(r.ValorTotalVenda, ','));
    else
        p.GerarParametro("ValorTotalVenda", r.ValorTotalVenda, tcDe2);
    p.GerarParametro("HabilitarMultiplosPagamentos", r.HabilitarMultiplosPagamentos, tcBoolStr);
    p.GerarParametro("HabilitarControleAntiFraude", r.HabilitarControleAntiFraude, tcBoolStr);
    p.GerarParametro("CodigoMoeda", r.CodigoMoeda);
    p.GerarParametro("EmitirCupomNFCE", r.EmitirCupomNFCE, tcBoolStr);
    p.GerarParametro("OrigemPagamento", r.OrigemPagamento);
}

// Amounts are written with tcDe2 and whole numbers with tcInt; calls without a type use the
// default of GerarParametro.
void Parametros(TParametro &p, const TStatusPagamento &r) {
    p.GerarParametro("CodigoAutorizacao", r.CodigoAutorizacao);
    p.GerarParametro("Bin", r.Bin);
    p.GerarParametro("DonoCartao", r.DonoCartao);
    p.GerarParametro("DataExpiracao", r.DataExpiracao);
    p.GerarParametro("InstituicaoFinanceira", r.InstituicaoFinanceira);
    p.GerarParametro("Parcelas", r.Parcelas, tcInt);
    p.GerarParametro("CodigoPagamento", r.CodigoPagamento);
    p.GerarParametro("ValorPagamento", r.ValorPagamento, tcDe2);
    p.GerarParametro("idFila", r.IDFila, tcInt);
    p.GerarParametro("Tipo", r.Tipo);
    p.GerarParametro("UltimosQuatroDigitos", r.UltimosQuatroDigitos, tcInt);
}

void Parametros(TParametro &p, const TVerificarStatusValidador &r) {
    p.GerarParametro("idFila", r.IDFila, tcInt);
    p.GerarParametro("cnpj", r.CNPJ);
}

void Parametros(TParametro &p, const TRespostaFiscal &r) {
    p.GerarParametro("idFila", r.IDFila, tcInt);
    p.GerarParametro("ChaveAcesso", r.ChaveAcesso);
    p.GerarParametro("Nsu", r.Nsu);
    p.GerarParametro("NumerodeAprovacao", r.NumerodeAprovacao);
    p.GerarParametro("Bandeira", r.Bandeira);
    p.GerarParametro("Adquirente", r.Adquirente);
    p.GerarParametro("CNPJ", r.CNPJ);
    p.GerarParametro("ImpressaoFiscal", r.ImpressaoFiscal);
    p.GerarParametro("NumeroDocumento", r.NumeroDocumento);
}

// The result of GerarXml is dropped, so a value that raised an alert still goes out in the
// command. A caller who needs to know about alerts has to use the writer class directly.
template <typename Pedido> std::string ComoXml(const Pedido &pedido) {
    TPedidoValidadorW<Pedido> escritor(pedido);
    escritor.Opcoes().IdentarXML = false;
    escritor.GerarXml();
    return escritor.Gerador.ArquivoFormatoXML;
}

// Field readers over a whole answer: elements anywhere, any letter case.
struct Campos {
    TLeitor &leitor;
    // Making the whole text the current group lets rCampo find an element without an rExtrai for
    // its parent first.
    explicit Campos(TLeitor &l) : leitor(l) { leitor.SetGrupo(leitor.Arquivo()); }
    std::string Texto(const char *tag) { return leitor.rCampo(tcStr, tag).RawText(); }
    int Inteiro(const char *tag) { return static_cast<int>(leitor.rCampo(tcInt, tag).RawInteger()); }
    double Numero(const char *tag) { return leitor.rCampo(tcDe2, tag).RawFloat(); }
};

// Both sides are raised to upper case, so "Retorno" is found in "<RETORNO>". It is a plain text
// search, not an element search.
bool Contem(const std::string &texto, const char *palavra) {
    return rtl::UpperAscii(texto).find(rtl::UpperAscii(palavra)) != std::string::npos;
}

void Ler(TLeitor &leitor, TRespostaPagamento &r) {
    Campos c(leitor);
    r.IDPagamento = c.Inteiro("IDPagamento");
    r.Mensagem = c.Texto("Mensagem");
    r.StatusPagamento = c.Texto("StatusPagamento");
    r.Retorno = c.Texto("retorno");
    // The header is read from the full text by a reader of its own, so it does not depend on the
    // group set in this one.
    r.IntegradorResposta.LerResposta(leitor.Arquivo());
}

// The status and fiscal answers: a bare text is the answer itself.
void LerRetorno(TLeitor &leitor, std::string &retorno, TIntegradorResposta &cabecalho) {
    const std::string &texto = leitor.Arquivo();
    // The text "12345" names neither word and becomes the result as it stands, with the header
    // left cleared. "<retorno>ok</retorno>" goes on to the element reader and gives "ok".
    if (!Contem(texto, "retorno") && !Contem(texto, "Integrador")) {
        retorno = texto;
        return;
    }
    retorno = Campos(leitor).Texto("retorno");
    cabecalho.LerResposta(texto);
}

void Ler(TLeitor &leitor, TRespostaStatusPagamento &r) {
    LerRetorno(leitor, r.Retorno, r.IntegradorResposta);
}

void Ler(TLeitor &leitor, TRetornoRespostaFiscal &r) {
    // This answer's retorno element is kept under another field name, IdRespostaFiscal.
    LerRetorno(leitor, r.IdRespostaFiscal, r.IntegradorResposta);
}

void Ler(TLeitor &leitor, TRespostaVerificarStatusValidador &r) {
    Campos c(leitor);
    r.CodigoAutorizacao = c.Texto("CodigoAutorizacao");
    r.Bin = c.Texto("Bin");
    r.DonoCartao = c.Texto("DonoCartao");
    r.DataExpiracao = c.Texto("DataExpiracao");
    r.InstituicaoFinanceira = c.Texto("InstituicaoFinanceira");
    r.Parcelas = c.Inteiro("Parcelas");
    r.UltimosQuatroDigitos = c.Inteiro("UltimosQuatroDigitos");
    r.CodigoPagamento = c.Texto("CodigoPagamento");
    r.ValorPagamento = c.Numero("ValorPagamento");
    r.IDFila = c.Inteiro("idFila");
    r.Tipo = c.Texto("Tipo");
    r.Retorno = c.Texto("retorno");
    r.IntegradorResposta.LerResposta(leitor.Arquivo());
}

} // namespace

// NomeMetodo and Parametros are chosen by the type of FPedido. They live in the unnamed namespace
// and must be declared above this template, since argument-dependent lookup at instantiation would
// not find them there.
template <typename Pedido> bool TPedidoValidadorW<Pedido>::GerarXml() {
    Gerador.ArquivoFormatoXML.clear();
    Gerador.LayoutArquivoTXT.clear();
    TMetodo metodo(Gerador);
    // The constructor block has to stand before the parameters. The flag is therefore off while
    // the frame is opened, and the Parametros group is opened by hand after the constructor.
    metodo.AdicionarParametros = false;
    metodo.GerarMetodo(FPedido.Identificador, "VFP-e", NomeMetodo(FPedido));
    TConstrutor(Gerador).GerarConstructor("chaveAcessoValidador", FPedido.ChaveAcessoValidador);
    Gerador.wGrupo("Parametros");
    TParametro parametro(Gerador);
    Parametros(parametro, FPedido);
    // Set again before the frame is finished, because the Parametros group is open by now and has
    // to be closed with it.
    metodo.AdicionarParametros = true;
    metodo.FinalizarMetodo();
    return Gerador.ListaDeAlertas.empty();
}

// A new request type needs a line here as well as its NomeMetodo and Parametros overloads; without
// the line its writer fails at link time.
template class TPedidoValidadorW<TEnviarPagamento>;
template class TPedidoValidadorW<TStatusPagamento>;
template class TPedidoValidadorW<TVerificarStatusValidador>;
template class TPedidoValidadorW<TRespostaFiscal>;

template <typename Resposta> bool TRespostaValidadorR<Resposta>::LerXml() {
    // Clearing first matters when an answer object is used twice: the header reader leaves a field
    // alone when its element is missing, so an old Codigo would otherwise survive into the new
    // answer.
    FResposta.Clear();
    Ler(Leitor, FResposta);
    return true;
}

template class TRespostaValidadorR<TRespostaPagamento>;
template class TRespostaValidadorR<TRespostaStatusPagamento>;
template class TRespostaValidadorR<TRespostaVerificarStatusValidador>;
template class TRespostaValidadorR<TRetornoRespostaFiscal>;

// The class is a base of its own template argument, which makes the cast to the concrete answer
// valid. The text is stored before reading, and the Clear that the reader calls does not touch
// FXML.
template <typename Resposta> void TRespostaValidador<Resposta>::SetXML(const std::string &Value) {
    FXML = Value;
    TRespostaValidadorR<Resposta> leitor(static_cast<Resposta &>(*this));
    leitor.Leitor.SetArquivo(FXML);
    leitor.LerXml();
}

template class TRespostaValidador<TRespostaPagamento>;
template class TRespostaValidador<TRespostaStatusPagamento>;
template class TRespostaValidador<TRespostaVerificarStatusValidador>;
template class TRespostaValidador<TRetornoRespostaFiscal>;

void TEnviarPagamento::Clear() {
    Identificador = 0;
    ChaveAcessoValidador.clear();
    ChaveRequisicao.clear();
    Estabelecimento.clear();
    SerialPOS.clear();
    CNPJ.clear();
    IcmsBase = 0;
    ValorTotalVenda = 0;
}

std::string TEnviarPagamento::AsXMLString() const {
    return ComoXml(*this);
}

// Expects one element per field. That is not the frame AsXMLString writes, where the fields stand
// as parameters.
void TEnviarPagamento::SetAsXMLString(const std::string &Value) {
    TEnviarPagamentoR leitor(*this);
    leitor.Leitor.SetArquivo(Value);
    leitor.LerXml();
}

bool TEnviarPagamentoR::LerXml() {
    // The fields cleared here are the ones read below; the payment options are neither cleared nor
    // read, so they keep the caller's values.
    FPagamento.Clear();
    Campos c(Leitor);
    FPagamento.Identificador = c.Inteiro("identificador");
    FPagamento.ChaveAcessoValidador = c.Texto("chaveAcessoValidador");
    FPagamento.ChaveRequisicao = c.Texto("chaveRequisicao");
    FPagamento.Estabelecimento = c.Texto("Estabelecimento");
    FPagamento.CNPJ = c.Texto("CNPJ");
    FPagamento.SerialPOS = c.Texto("SerialPOS");
    FPagamento.IcmsBase = c.Numero("IcmsBase");
    FPagamento.ValorTotalVenda = c.Numero("ValorTotalVenda");
    return true;
}

std::string TStatusPagamento::AsXMLString() const {
    return ComoXml(*this);
}

std::string TVerificarStatusValidador::AsXMLString() const {
    return ComoXml(*this);
}

std::string TRespostaFiscal::AsXMLString() const {
    return ComoXml(*this);
}

// The Clear methods of the answers name every field by hand. A field added to a class has to be
// added to its Clear too, or a second SetXML may start from an old value.
void TRespostaPagamento::Clear() {
    IDPagamento = 0;
    Mensagem.clear();
    StatusPagamento.clear();
    Retorno.clear();
    IntegradorResposta.Clear();
}

void TRespostaStatusPagamento::Clear() {
    Retorno.clear();
    IntegradorResposta.Clear();
}

void TRespostaVerificarStatusValidador::Clear() {
    CodigoAutorizacao.clear();
    Bin.clear();
    DonoCartao.clear();
    DataExpiracao.clear();
    InstituicaoFinanceira.clear();
    Parcelas = 0;
    UltimosQuatroDigitos = 0;
    CodigoPagamento.clear();
    ValorPagamento = 0;
    IDFila = 0;
    Tipo.clear();
    Retorno.clear();
    IntegradorResposta.Clear();
}

void TRetornoRespostaFiscal::Clear() {
    IdRespostaFiscal.clear();
    IntegradorResposta.Clear();
}

} // namespace nfe
