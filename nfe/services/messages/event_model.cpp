/*
 * Supplies the event model's lookups and fallbacks. One constant table links event types to their
 * names and printed titles; DescEvento and DescricaoTipoEvento both search it through Procurar and
 * differ in what they return for a type without a row. The remaining methods fill in values that
 * the data leaves open, such as the issuing body taken from the access key or the standard
 * conditions of use.
 */
#include "nfe/services/messages/event_model.h"

namespace nfe {

namespace {

// The named event types: the name written as descEvento and the printed
// title; an empty title is the name itself.
struct TipoEventoNomeado {
    TnfxTpEvento Tipo;
    std::string_view Nome;
    std::string_view Titulo;
};

// The first row of a type wins, so each type should have just one. Names are not unique:
// tePedProrrog1 and tePedProrrog2 share theirs, so a type cannot be recovered from its name. The
// names also go into requests as descEvento, so rewording one changes the XML, while a title
// affects only the printed text.
constexpr TipoEventoNomeado TiposEvento[] = {
    {teCCe, "Carta de Correcao", "CARTA DE CORREÇÃO ELETRÔNICA"},
    {teCancelamento, "Cancelamento", "CANCELAMENTO DE NF-e"},
    {teManifDestConfirmacao, "Confirmacao da Operacao", "CONFIRMAÇÃO DA OPERAÇÃO"},
    {teManifDestCiencia, "Ciencia da Operacao", "CIÊNCIA DA OPERAÇÃO"},
    {teManifDestDesconhecimento, "Desconhecimento da Operacao", "DESCONHECIMENTO DA OPERAÇÃO"},
    {teManifDestOperNaoRealizada, "Operacao nao Realizada", "OPERAÇÃO NÃO REALIZADA"},
    {teEncerramento, "Encerramento", "ENCERRAMENTO"},
    {teEPEC, "EPEC", "EPEC"},
    {teInclusaoCondutor, "Inclusao Condutor", "INCLUSAO CONDUTOR"},
    {teMultiModal, "Registro Multimodal", "REGISTRO MULTIMODAL"},
    {teRegistroPassagem, "Registro de Passagem", "REGISTRO DE PASSAGEM"},
    {teRegistroPassagemBRId, "Registro de Passagem BRId", "REGISTRO DE PASSAGEM BRId"},
    {teEPECNFe, "EPEC", "EPEC"},
    {teRegistroCTe, "CT-e Autorizado para NF-e", ""},
    {teRegistroPassagemNFeCancelado, "Registro de Passagem para NF-e Cancelado", ""},
    {teRegistroPassagemNFeRFID, "Registro de Passagem para NF-e RFID", ""},
    {teCTeCancelado, "CT-e Cancelado", ""},
    {teMDFeCancelado, "MDF-e Cancelado", ""},
    {teVistoriaSuframa, "Vistoria SUFRAMA", ""},
    {tePedProrrog1, "Pedido de Prorrogacao", ""},
    {tePedProrrog2, "Pedido de Prorrogacao", ""},
    {teCanPedProrrog1, "Cancelamento de Pedido de Prorrogacao", ""},
    {teCanPedProrrog2, "Cancelamento de Pedido de Prorrogacao", ""},
    {teEventoFiscoPP1, "Evento Fisco", ""},
    {teEventoFiscoPP2, "Evento Fisco", ""},
    {teEventoFiscoCPP1, "Evento Fisco", ""},
    {teEventoFiscoCPP2, "Evento Fisco", ""},
    {teRegistroPassagemNFe, "Registro de Passagem NF-e", "REGISTRO DE PASSAGEM NF-e"},
    {teConfInternalizacao, "Confirmacao de Internalizacao da Mercadoria na SUFRAMA", ""},
    {teCTeAutorizado, "CT-e Autorizado", ""},
    {teMDFeAutorizado, "MDF-e Autorizado", ""},
    {teMDFeAutorizado2, "MDF-e Autorizado", ""},
    {teMDFeCancelado2, "MDF-e Cancelado", ""},
    {teCancSubst, "Cancelamento por substituicao", ""},
    {teComprEntrega, "Comprovante de Entrega do CT-e", ""},
    {teComprEntregaNFe, "Comprovante de Entrega da NF-e", ""},
    {teCancComprEntregaNFe, "Cancelamento Comprovante de Entrega da NF-e", ""},
    {teAtorInteressadoNFe, "Ator interessado na NF-e", ""},
};

// The pointer refers to the constant table and stays valid for the whole run; nullptr means that
// the type has no row, which callers must check.
const TipoEventoNomeado *Procurar(TnfxTpEvento tipo) {
    for (const TipoEventoNomeado &linha : TiposEvento) {
        if (linha.Tipo == tipo)
            return &linha;
    }
    return nullptr;
}

} // namespace

void TDetEvento::SetxCondUso(std::string_view Value) {
    // The text is copied, so the caller's buffer need not outlive the call. Until this setter
    // runs, xCondUso is empty rather than the standard conditions.
    FxCondUso = Value.empty() ? CondicaoUsoCCe : Value;
}

int TInfEvento::cOrgao() const {
    if (FcOrgao != 0)
        return FcOrgao;
    // The length is tested first so that both characters exist before they are indexed. Nothing
    // beyond them is checked.
    if (chNFe.size() < 2 || chNFe[0] < '0' || chNFe[0] > '9' || chNFe[1] < '0' || chNFe[1] > '9')
        return 0;
    // A key starting with "35" gives 3 * 10 + 5 = 35.
    return (chNFe[0] - '0') * 10 + (chNFe[1] - '0');
}

std::string TInfEvento::DescEvento() const {
    const TipoEventoNomeado *linha = Procurar(tpEvento);
    return linha ? std::string(linha->Nome) : std::string();
}

// Bypasses the table, so having no name there does not affect the code.
std::string TInfEvento::TipoEvento() const {
    return TpEventoToStr(tpEvento);
}

std::string TInfEvento::DescricaoTipoEvento(TnfxTpEvento tpEvento) {
    const TipoEventoNomeado *linha = Procurar(tpEvento);
    if (!linha)
        return "Não Definido";
    // teCCe gives its own title, while teCTeCancelado has an empty one and gives "CT-e Cancelado".
    return std::string(linha->Titulo.empty() ? linha->Nome : linha->Titulo);
}

// Compares with each value by name, so the result does not depend on the order of the enumeration.
bool EhManifestacaoDestinatario(TnfxTpEvento tpEvento) {
    return tpEvento == teManifDestConfirmacao || tpEvento == teManifDestCiencia ||
           tpEvento == teManifDestDesconhecimento || tpEvento == teManifDestOperNaoRealizada;
}

} // namespace nfe
