// The enumerations that belong to the NF-e alone, with their codes, the
// service-name and schema tables of the NF-e web services, the NF-e reading
// of event codes and the DANFE's fixed texts of vehicle fields. Enumerations
// are one-byte ordinals, order fixed; new enumerators go last. An unlisted
// code reads as the named fallback with ok false.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "nfe/document/event_codes.h"

namespace nfe {

// finNFe; fallback fnNormal.
enum TnfxFinalidadeNFe : std::uint8_t { fnNormal, fnComplementar, fnAjuste, fnDevolucao };
std::string FinalidadeNFeToStr(TnfxFinalidadeNFe t);
TnfxFinalidadeNFe StrToFinalidadeNFe(bool &ok, std::string_view s);

// mod; fallback moNFe.
enum TnfxModeloDF : std::uint8_t { moNFe, moNFCe };
std::string ModeloDFToStr(TnfxModeloDF t);
TnfxModeloDF StrToModeloDF(bool &ok, std::string_view s);
// "NFCe" for moNFCe, "NFe" otherwise.
std::string ModeloDFParaPrefixo(TnfxModeloDF t);

// The layout version of a document.
enum TnfxVersaoDF : std::uint8_t { ve200, ve300, ve310, ve400 };
std::string VersaoDFToStr(TnfxVersaoDF t);
double VersaoDFParaNumero(TnfxVersaoDF t);
// Any number maps to a layout (below 3 ve200, below 3.10 ve300, below 4
// ve310, else ve400); ok is always true.
TnfxVersaoDF NumeroParaVersaoDF(bool &ok, double numero);

// The NFC-e QR-code version.
enum TnfxVersaoQrCode : std::uint8_t { veqr000, veqr100, veqr200 };
std::string VersaoQrCodeToStr(TnfxVersaoQrCode t);
int VersaoQrCodeParaNumero(TnfxVersaoQrCode t);

// tpOp of a vehicle; fallback toVendaConcessionaria.
enum TnfxTipoOperacao : std::uint8_t {
    toVendaConcessionaria,
    toFaturamentoDireto,
    toVendaDireta,
    toOutros,
};
std::string TipoOperacaoToStr(TnfxTipoOperacao t);
TnfxTipoOperacao StrToTipoOperacao(bool &ok, std::string_view s);
std::string TipoOperacaoToDescricao(TnfxTipoOperacao t);

// condVeic of a vehicle; fallback cvAcabado.
enum TnfxCondicaoVeiculo : std::uint8_t { cvAcabado, cvInacabado, cvSemiAcabado };
std::string CondicaoVeiculoToStr(TnfxCondicaoVeiculo t);
TnfxCondicaoVeiculo StrToCondicaoVeiculo(bool &ok, std::string_view s);
std::string CondicaoVeiculoToDescricao(TnfxCondicaoVeiculo t);

// tpArma of a weapon; fallback taUsoPermitido.
enum TnfxTipoArma : std::uint8_t { taUsoPermitido, taUsoRestrito };
std::string TipoArmaToStr(TnfxTipoArma t);
TnfxTipoArma StrToTipoArma(bool &ok, std::string_view s);
std::string TipoArmaToDescricao(TnfxTipoArma t);

// indEscala of a product; fallback ieRelevante.
enum TnfxIndEscala : std::uint8_t { ieRelevante, ieNaoRelevante, ieNenhum };
std::string IndEscalaToStr(TnfxIndEscala t);
TnfxIndEscala StrToIndEscala(bool &ok, std::string_view s);

// modFrete; fallback mfContaEmitente. The DANFE's text changed with layout
// 4.00, so the description takes the document's version.
enum TnfxModalidadeFrete : std::uint8_t {
    mfContaEmitente,
    mfContaDestinatario,
    mfContaTerceiros,
    mfProprioRemetente,
    mfProprioDestinatario,
    mfSemFrete,
};
std::string ModalidadeFreteToStr(TnfxModalidadeFrete t);
TnfxModalidadeFrete StrToModalidadeFrete(bool &ok, std::string_view s);
std::string ModalidadeFreteToDescricao(TnfxModalidadeFrete t, TnfxVersaoDF versao);

// tpAutorizacao of the interested-party event; fallback taNaoPermite.
enum TAutorizacao : std::uint8_t { taNaoPermite, taPermite };
std::string AutorizacaoToStr(TAutorizacao t);
TAutorizacao StrToAutorizacao(bool &ok, std::string_view s);

// indIntermed; fallback iiSemOperacao, the empty code.
enum TindIntermed : std::uint8_t {
    iiSemOperacao,
    iiOperacaoSemIntermediador,
    iiOperacaoComIntermediador,
};
std::string IndIntermedToStr(TindIntermed t);
TindIntermed StrToIndIntermed(bool &ok, std::string_view s);

// Where the DANFE prints payment information.
enum TnfxInformacoesDePagamento : std::uint8_t { eipNunca, eipAdicionais, eipQuadro };

// What the NF-e component is doing.
enum TStatusDfxNFe : std::uint8_t {
    stIdle,
    stNFeStatusServico,
    stNFeRecepcao,
    stNFeRetRecepcao,
    stNFeConsulta,
    stNFeCancelamento,
    stNFeInutilizacao,
    stNFeRecibo,
    stNFeCadastro,
    stNFeEmail,
    stNFeCCe,
    stNFeEvento,
    stConsNFeDest,
    stDownloadNFe,
    stAdmCSCNFCe,
    stDistDFeInt,
    stEnvioWebService,
};

// The schema files of the NF-e messages; a schema's base name is its
// enumerator's name without "sch".
enum TSchemaNFe : std::uint8_t {
    schErro,
    schNfe,
    schcancNFe,
    schInutNFe,
    schEnvCCe,
    schEnvEventoCancNFe,
    schEnvConfRecebto,
    schEnvEPEC,
    schconsReciNFe,
    schconsSitNFe,
    schconsStatServ,
    schconsCad,
    schenvEvento,
    schconsNFeDest,
    schdownloadNFe,
    schretEnviNFe,
    schadmCscNFCe,
    schdistDFeInt,
    scheventoEPEC,
    schCancSubst,
    schPedProrrog1,
    schPedProrrog2,
    schCanPedProrrog1,
    schCanPedProrrog2,
    schManifDestConfirmacao,
    schManifDestCiencia,
    schManifDestDesconhecimento,
    schManifDestOperNaoRealizada,
    schCompEntrega,
    schCancCompEntrega,
    schAtorInteressadoNFe,
};
std::string SchemaNFeParaNome(TSchemaNFe t);
// The name of an event's schema file ("e110111"); empty for other schemas.
std::string SchemaEventoToStr(TSchemaNFe t);

// Which web service a message is for. The service name is the key of the
// services table; three layouts share "RecepcaoEvento", which reads back as
// LayNFeEventoAN. An unknown name reads as LayNfeRecepcao with ok false.
enum TLayOut : std::uint8_t {
    LayNfeRecepcao,
    LayNfeRetRecepcao,
    LayNfeCancelamento,
    LayNfeInutilizacao,
    LayNfeConsulta,
    LayNfeStatusServico,
    LayNfeCadastro,
    LayNFeCCe,
    LayNFeEvento,
    LayNFeEventoAN,
    LayNFeConsNFeDest,
    LayNFeDownloadNFe,
    LayNfeAutorizacao,
    LayNfeRetAutorizacao,
    LayAdministrarCSCNFCe,
    LayDistDFeInt,
    LayNFCeEPEC,
};
std::string LayOutParaNomeServico(TLayOut t);
TLayOut NomeServicoParaLayOut(bool &ok, std::string_view s);
// The schema of the layout's request; schErro for a value outside the table.
TSchemaNFe LayOutParaSchema(TLayOut t);

// An NF-e's reading of event codes; fallback teNaoMapeado.
TnfxTpEvento StrToTpEventoNFe(bool &ok, std::string_view s);

// Registers StrToTpEventoNFe under the DF-e name "NFe". Every unit that
// includes this header runs it once before main, as the NF-e kind must be
// known before any event is read; repeating it is harmless.
bool RegistrarConversorEventoNFe();
inline const bool NFeConversorEventoRegistrado = RegistrarConversorEventoNFe();

// The DANFE's texts of vehicle fields (UTF-8). An unlisted value gives the
// value followed directly by "NÃO DEFINIDO" or "NÃO DEFINIDA".
std::string VeiculoRestricaoToDescricao(int tpRest);
std::string VeiculoCorDENATRANToDescricao(std::string_view cCorDENATRAN);
std::string VeiculoVINToDescricao(std::string_view VIN);
std::string VeiculoEspecieToDescricao(int espVeic);
std::string VeiculoTipoToDescricao(int tpVeic);
std::string VeiculoCombustivelToDescricao(std::string_view tpComb);

} // namespace nfe
