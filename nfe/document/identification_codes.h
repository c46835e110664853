// Codes of a document's identification, its parties, its items' totals and
// import declarations, and its process references. Every enumeration is held
// as a one-byte ordinal, so its order is fixed; new enumerators go last.
// Readers take an ok flag that tells whether the code was listed; an unlisted
// code reads as the enumeration's fallback, which each comment names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nfe {

// tpAmb; fallback taProducao.
enum TnfxTipoAmbiente : std::uint8_t { taProducao, taHomologacao };
std::string TipoAmbienteToStr(TnfxTipoAmbiente t);
TnfxTipoAmbiente StrToTipoAmbiente(bool &ok, std::string_view s);

// tpEmis; fallback teNormal.
enum TnfxTipoEmissao : std::uint8_t {
    teNormal,
    teContingencia,
    teSCAN,
    teDPEC,
    teFSDA,
    teSVCAN,
    teSVCRS,
    teSVCSP,
    teOffLine,
};
std::string TipoEmissaoToStr(TnfxTipoEmissao t);
TnfxTipoEmissao StrToTipoEmissao(bool &ok, std::string_view s);

// tpImp; fallback tiSemGeracao.
enum TnfxTipoImpressao : std::uint8_t {
    tiSemGeracao,
    tiRetrato,
    tiPaisagem,
    tiSimplificado,
    tiNFCe,
    tiMsgEletronica,
};
std::string TipoImpressaoToStr(TnfxTipoImpressao t);
TnfxTipoImpressao StrToTipoImpressao(bool &ok, std::string_view s);

// procEmi; fallback peAplicativoContribuinte.
enum TnfxProcessoEmissao : std::uint8_t {
    peAplicativoContribuinte,
    peAvulsaFisco,
    peAvulsaContribuinte,
    peContribuinteAplicativoFisco,
};
std::string ProcessoEmissaoToStr(TnfxProcessoEmissao t);
TnfxProcessoEmissao StrToProcessoEmissao(bool &ok, std::string_view s);

// indPag; fallback ipVista. ipNenhum is the empty code.
enum TnfxIndicadorPagamento : std::uint8_t { ipVista, ipPrazo, ipOutras, ipNenhum };
std::string IndicadorPagamentoToStr(TnfxIndicadorPagamento t);
TnfxIndicadorPagamento StrToIndicadorPagamento(bool &ok, std::string_view s);

// tpNF; fallback tnEntrada.
enum TnfxTipoNFe : std::uint8_t { tnEntrada, tnSaida };
std::string TipoNFeToStr(TnfxTipoNFe t);
TnfxTipoNFe StrToTipoNFe(bool &ok, std::string_view s);

// idDest; fallback doInterna.
enum TnfxDestinoOperacao : std::uint8_t { doInterna, doInterestadual, doExterior };
std::string DestinoOperacaoToStr(TnfxDestinoOperacao t);
TnfxDestinoOperacao StrToDestinoOperacao(bool &ok, std::string_view s);

// indFinal; fallback cfNao.
enum TnfxConsumidorFinal : std::uint8_t { cfNao, cfConsumidorFinal };
std::string ConsumidorFinalToStr(TnfxConsumidorFinal t);
TnfxConsumidorFinal StrToConsumidorFinal(bool &ok, std::string_view s);

// indPres; fallback pcNao. The code after "5" is "9".
enum TnfxPresencaComprador : std::uint8_t {
    pcNao,
    pcPresencial,
    pcInternet,
    pcTeleatendimento,
    pcEntregaDomicilio,
    pcPresencialForaEstabelecimento,
    pcOutros,
};
std::string PresencaCompradorToStr(TnfxPresencaComprador t);
TnfxPresencaComprador StrToPresencaComprador(bool &ok, std::string_view s);

// mod of a referenced fiscal-printer coupon; fallback ECFModRefVazio.
enum TnfxECFModRef : std::uint8_t { ECFModRefVazio, ECFModRef2B, ECFModRef2C, ECFModRef2D };
std::string ECFModRefToStr(TnfxECFModRef t);
TnfxECFModRef StrToECFModRef(bool &ok, std::string_view s);

// CRT of the issuer; fallback crtRegimeNormal. Documents that omit the tag
// are of the normal regime: the empty text reads as it, and it writes "3".
enum TnfxCRT : std::uint8_t { crtSimplesNacional, crtSimplesExcessoReceita, crtRegimeNormal };
std::string CRTToStr(TnfxCRT t);
TnfxCRT StrToCRT(bool &ok, std::string_view s);

// indIEDest of the recipient; fallback inContribuinte.
enum TnfxindIEDest : std::uint8_t { inContribuinte, inIsento, inNaoContribuinte };
std::string indIEDestToStr(TnfxindIEDest t);
TnfxindIEDest StrToindIEDest(bool &ok, std::string_view s);

// indTot of an item; fallback itNaoSomaTotalNFe, although declared second.
enum TnfxIndicadorTotal : std::uint8_t { itSomaTotalNFe, itNaoSomaTotalNFe };
std::string IndicadorTotalToStr(TnfxIndicadorTotal t);
TnfxIndicadorTotal StrToIndicadorTotal(bool &ok, std::string_view s);

// tpViaTransp of an import declaration; fallback tvMaritima.
enum TnfxTipoViaTransp : std::uint8_t {
    tvMaritima,
    tvFluvial,
    tvLacustre,
    tvAerea,
    tvPostal,
    tvFerroviaria,
    tvRodoviaria,
    tvConduto,
    tvMeiosProprios,
    tvEntradaSaidaFicta,
    tvCourier,
    tvEmMaos,
    tvPorReboque,
};
std::string TipoViaTranspToStr(TnfxTipoViaTransp t);
TnfxTipoViaTransp StrToTipoViaTransp(bool &ok, std::string_view s);

// tpIntermedio of an import declaration; fallback tiContaPropria.
enum TnfxTipoIntermedio : std::uint8_t { tiContaPropria, tiContaOrdem, tiEncomenda };
std::string TipoIntermedioToStr(TnfxTipoIntermedio t);
TnfxTipoIntermedio StrToTipoIntermedio(bool &ok, std::string_view s);

// indProc of a referenced process; fallback ipSEFAZ. The description is the
// origin the DANFE prints (UTF-8).
enum TnfxIndicadorProcesso : std::uint8_t {
    ipSEFAZ,
    ipJusticaFederal,
    ipJusticaEstadual,
    ipSecexRFB,
    ipOutros,
};
std::string IndicadorProcessoToStr(TnfxIndicadorProcesso t);
TnfxIndicadorProcesso StrToIndicadorProcesso(bool &ok, std::string_view s);
std::string IndicadorProcessoToDescricao(TnfxIndicadorProcesso t);

} // namespace nfe
