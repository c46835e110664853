// Event codes shared by the DF-e kinds, the authors of events and the
// operations of the consumer security code (CSC). One-byte ordinals, order
// fixed; new enumerators last.
//
// An event code means different events for different DF-e kinds, so there is
// no single reading table for it: each kind registers its own reader once at
// start-up, and CodigoParaTpEventoDFe picks the reader by the kind's name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nfe {

// tpEvento.
enum TnfxTpEvento : std::uint8_t {
    teNaoMapeado,
    teCCe,
    teCancelamento,
    teManifDestConfirmacao,
    teManifDestCiencia,
    teManifDestDesconhecimento,
    teManifDestOperNaoRealizada,
    teEncerramento,
    teEPEC,
    teInclusaoCondutor,
    teMultiModal,
    teRegistroPassagem,
    teRegistroPassagemBRId,
    teEPECNFe,
    teRegistroCTe,
    teRegistroPassagemNFeCancelado,
    teRegistroPassagemNFeRFID,
    teCTeCancelado,
    teMDFeCancelado,
    teVistoriaSuframa,
    tePedProrrog1,
    tePedProrrog2,
    teCanPedProrrog1,
    teCanPedProrrog2,
    teEventoFiscoPP1,
    teEventoFiscoPP2,
    teEventoFiscoCPP1,
    teEventoFiscoCPP2,
    teRegistroPassagemNFe,
    teConfInternalizacao,
    teCTeAutorizado,
    teMDFeAutorizado,
    tePrestDesacordo,
    teGTV,
    teMDFeAutorizado2,
    teNaoEmbarque,
    teMDFeCancelado2,
    teMDFeAutorizadoComCTe,
    teRegPasNfeProMDFe,
    teRegPasNfeProMDFeCte,
    teRegPasAutMDFeComCte,
    teCancelamentoMDFeAutComCTe,
    teAverbacaoExportacao,
    teAutCteComplementar,
    teCancCteComplementar,
    teCTeSubstituicao,
    teCTeAnulacao,
    teLiberacaoEPEC,
    teLiberacaoPrazoCanc,
    teAutorizadoRedespacho,
    teautorizadoRedespIntermed,
    teAutorizadoSubcontratacao,
    teautorizadoServMultimodal,
    teCancSubst,
    teAlteracaoPoltrona,
    teComprEntrega,
    teCancComprEntrega,
    teInclusaoDFe,
    teAutorizadoSubstituicao,
    teAutorizadoAjuste,
    teLiberacaoPrazoCancelado,
    tePagamentoOperacao,
    teExcessoBagagem,
    teEncerramentoFisco,
    teComprEntregaNFe,
    teCancComprEntregaNFe,
    teAtorInteressadoNFe,
    teComprEntregaCTe,
    teCancComprEntregaCTe,
};

// The event's code; every enumerator has one.
std::string TpEventoToStr(TnfxTpEvento t);
// The folder name of the event's files; empty for the events without one.
std::string TpEventoParaNomeEvento(TnfxTpEvento t);

// How one DF-e kind reads event-type codes.
using TStrToTpEvento = TnfxTpEvento (*)(bool &ok, std::string_view s);

// One entry of the registry: the reader and the kind's upper-cased name.
struct TStrToTpEventoDFe {
    TStrToTpEvento StrToTpEventoMethod;
    std::string NomeDFe;
};

// Registers a kind's reader under its name, upper-cased (ASCII). The first
// registration of a name stays in force; a null reader is not registered.
void RegistrarConversorEventoDFe(TStrToTpEvento conversor, std::string_view nomeDFe);

// Reads an event-type code with the reader of the named kind (the name's
// letter case does not matter). A kind nobody registered gives teNaoMapeado
// with ok false.
TnfxTpEvento CodigoParaTpEventoDFe(bool &ok, std::string_view codigo, std::string_view nomeDFe);

// tpAutor of an event detail; fallback taEmpresaEmitente. There is no "4".
enum TnfxTipoAutor : std::uint8_t {
    taEmpresaEmitente,
    taEmpresaDestinataria,
    taEmpresa,
    taFisco,
    taRFB,
    taOutros,
};
std::string TipoAutorToStr(TnfxTipoAutor t);
TnfxTipoAutor StrToTipoAutor(bool &ok, std::string_view s);

// indOp of the CSC administration; fallback ioConsultaCSC.
enum TnfxIndOperacao : std::uint8_t { ioConsultaCSC, ioNovoCSC, ioRevogaCSC };
std::string IndOperacaoToStr(TnfxIndOperacao t);
TnfxIndOperacao StrToIndOperacao(bool &ok, std::string_view s);

} // namespace nfe
