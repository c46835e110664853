/*
 * Translates coded fields between their text codes and one-byte enumerations by table lookup. Each
 * enumeration has one code table that its writer and its reader share, so a row added there serves
 * both directions. The reader hands the caller's ok flag to the lookup, and the first row of the
 * table supplies the value for an unlisted code, which makes row order part of the behaviour. The
 * tables are constants and no state is kept, so calls need no order.
 */
#include "nfe/document/identification_codes.h"

#include "nfe/document/conversion.h"

namespace nfe {

namespace {

// A row is {code, enumerator}; in this file the code is text.
template <class E> using Row = TCodigoEnumerado<E>;

constexpr Row<TnfxTipoAmbiente> TipoAmbiente[] = {{"1", taProducao}, {"2", taHomologacao}};

// Codes run one ahead of the ordinals: teNormal is ordinal 0 and code "1", teOffLine is ordinal 8
// and code "9". Writing the ordinal as a digit would give the wrong code.
constexpr Row<TnfxTipoEmissao> TipoEmissao[] = {
    {"1", teNormal}, {"2", teContingencia}, {"3", teSCAN},  {"4", teDPEC},    {"5", teFSDA},
    {"6", teSVCAN},  {"7", teSVCRS},        {"8", teSVCSP}, {"9", teOffLine},
};

constexpr Row<TnfxTipoImpressao> TipoImpressao[] = {
    {"0", tiSemGeracao},   {"1", tiRetrato}, {"2", tiPaisagem},
    {"3", tiSimplificado}, {"4", tiNFCe},    {"5", tiMsgEletronica},
};

constexpr Row<TnfxProcessoEmissao> ProcessoEmissao[] = {
    {"0", peAplicativoContribuinte},
    {"1", peAvulsaFisco},
    {"2", peAvulsaContribuinte},
    {"3", peContribuinteAplicativoFisco},
};

// The empty code is a listed row, so it reads as ipNenhum, whereas an unlisted text such as "7"
// gives ipVista from the first row.
constexpr Row<TnfxIndicadorPagamento> IndicadorPagamento[] = {
    {"0", ipVista},
    {"1", ipPrazo},
    {"2", ipOutras},
    {"", ipNenhum},
};

constexpr Row<TnfxTipoNFe> TipoNFe[] = {{"0", tnEntrada}, {"1", tnSaida}};

constexpr Row<TnfxDestinoOperacao> DestinoOperacao[] = {
    {"1", doInterna},
    {"2", doInterestadual},
    {"3", doExterior},
};

constexpr Row<TnfxConsumidorFinal> ConsumidorFinal[] = {{"0", cfNao}, {"1", cfConsumidorFinal}};

// pcOutros is ordinal 6 but code "9", so the codes must be looked up, although the six before it
// equal their ordinals.
constexpr Row<TnfxPresencaComprador> PresencaComprador[] = {
    {"0", pcNao},
    {"1", pcPresencial},
    {"2", pcInternet},
    {"3", pcTeleatendimento},
    {"4", pcEntregaDomicilio},
    {"5", pcPresencialForaEstabelecimento},
    {"9", pcOutros},
};

// With the empty row first, an unlisted model and an empty text both read as ECFModRefVazio; only
// the ok flag tells them apart.
constexpr Row<TnfxECFModRef> ECFModRef[] = {
    {"", ECFModRefVazio},
    {"2B", ECFModRef2B},
    {"2C", ECFModRef2C},
    {"2D", ECFModRef2D},
};

// The normal regime stands twice: the empty code reads as it, "3" is written.
constexpr Row<TnfxCRT> CRT[] = {
    {"", crtRegimeNormal},
    {"1", crtSimplesNacional},
    {"2", crtSimplesExcessoReceita},
    {"3", crtRegimeNormal},
};

constexpr Row<TnfxindIEDest> kindIEDest[] = {
    {"1", inContribuinte},
    {"2", inIsento},
    {"9", inNaoContribuinte},
};

// "0" leads so that an unlisted code does not add the item to the total.
constexpr Row<TnfxIndicadorTotal> IndicadorTotal[] = {
    {"0", itNaoSomaTotalNFe},
    {"1", itSomaTotalNFe},
};

// Codes are not padded: tvMeiosProprios is "9" and tvEntradaSaidaFicta "10", and "01" has no row.
constexpr Row<TnfxTipoViaTransp> TipoViaTransp[] = {
    {"1", tvMaritima},      {"2", tvFluvial},
    {"3", tvLacustre},      {"4", tvAerea},
    {"5", tvPostal},        {"6", tvFerroviaria},
    {"7", tvRodoviaria},    {"8", tvConduto},
    {"9", tvMeiosProprios}, {"10", tvEntradaSaidaFicta},
    {"11", tvCourier},      {"12", tvEmMaos},
    {"13", tvPorReboque},
};

// The enumerations are unscoped, so these names share the namespace with the "ti" names of
// TnfxTipoImpressao; a new enumerator must differ from both sets.
constexpr Row<TnfxTipoIntermedio> TipoIntermedio[] = {
    {"1", tiContaPropria},
    {"2", tiContaOrdem},
    {"3", tiEncomenda},
};

constexpr Row<TnfxIndicadorProcesso> IndicadorProcesso[] = {
    {"0", ipSEFAZ}, {"1", ipJusticaFederal}, {"2", ipJusticaEstadual}, {"3", ipSecexRFB}, {"9", ipOutros},
};

// Printed texts, keyed by the same enumerators as the codes above. A new origin needs a row in
// both tables, and the compiler does not notice a missing one.
constexpr Row<TnfxIndicadorProcesso> IndicadorProcessoDescricao[] = {
    {"SEFAZ", ipSEFAZ},
    {"JUSTIÇA FEDERAL", ipJusticaFederal},
    {"JUSTIÇA ESTADUAL", ipJusticaEstadual},
    {"SECEX / RFB", ipSecexRFB},
    {"OUTROS", ipOutros},
};

// E is deduced from both arguments, so a value paired with another enumeration's table does not
// compile. The code is copied into a string that the caller owns.
template <class E, std::size_t N> std::string Write(E valor, const Row<E> (&tabela)[N]) {
    return std::string(EnumeradoParaCodigo(valor, tabela));
}

} // namespace

std::string TipoAmbienteToStr(TnfxTipoAmbiente t) {
    return Write(t, TipoAmbiente);
}
// A result of taProducao does not prove that "1" was read, since an unlisted code gives the same
// value; the caller has to look at `ok`. The other readers work alike, each with its own fallback.
TnfxTipoAmbiente StrToTipoAmbiente(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, TipoAmbiente);
}

std::string TipoEmissaoToStr(TnfxTipoEmissao t) {
    return Write(t, TipoEmissao);
}
TnfxTipoEmissao StrToTipoEmissao(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, TipoEmissao);
}

std::string TipoImpressaoToStr(TnfxTipoImpressao t) {
    return Write(t, TipoImpressao);
}
TnfxTipoImpressao StrToTipoImpressao(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, TipoImpressao);
}

std::string ProcessoEmissaoToStr(TnfxProcessoEmissao t) {
    return Write(t, ProcessoEmissao);
}
TnfxProcessoEmissao StrToProcessoEmissao(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, ProcessoEmissao);
}

std::string IndicadorPagamentoToStr(TnfxIndicadorPagamento t) {
    return Write(t, IndicadorPagamento);
}
TnfxIndicadorPagamento StrToIndicadorPagamento(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, IndicadorPagamento);
}

std::string TipoNFeToStr(TnfxTipoNFe t) {
    return Write(t, TipoNFe);
}
TnfxTipoNFe StrToTipoNFe(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, TipoNFe);
}

std::string DestinoOperacaoToStr(TnfxDestinoOperacao t) {
    return Write(t, DestinoOperacao);
}
TnfxDestinoOperacao StrToDestinoOperacao(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, DestinoOperacao);
}

std::string ConsumidorFinalToStr(TnfxConsumidorFinal t) {
    return Write(t, ConsumidorFinal);
}
TnfxConsumidorFinal StrToConsumidorFinal(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, ConsumidorFinal);
}

std::string PresencaCompradorToStr(TnfxPresencaComprador t) {
    return Write(t, PresencaComprador);
}
TnfxPresencaComprador StrToPresencaComprador(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, PresencaComprador);
}

std::string ECFModRefToStr(TnfxECFModRef t) {
    return Write(t, ECFModRef);
}
TnfxECFModRef StrToECFModRef(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, ECFModRef);
}

// Reading an empty text and writing the result back gives "3", so the round trip does not restore
// an omitted code.
std::string CRTToStr(TnfxCRT t) {
    return Write(t, CRT);
}
TnfxCRT StrToCRT(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, CRT);
}

std::string indIEDestToStr(TnfxindIEDest t) {
    return Write(t, kindIEDest);
}
TnfxindIEDest StrToindIEDest(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, kindIEDest);
}

std::string IndicadorTotalToStr(TnfxIndicadorTotal t) {
    return Write(t, IndicadorTotal);
}
// Ordinal 0 is itSomaTotalNFe, so a zero-initialised field counts towards the total, while an
// unlisted code read here gives ordinal 1 and does not.
TnfxIndicadorTotal StrToIndicadorTotal(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, IndicadorTotal);
}

std::string TipoViaTranspToStr(TnfxTipoViaTransp t) {
    return Write(t, TipoViaTransp);
}
TnfxTipoViaTransp StrToTipoViaTransp(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, TipoViaTransp);
}

std::string TipoIntermedioToStr(TnfxTipoIntermedio t) {
    return Write(t, TipoIntermedio);
}
TnfxTipoIntermedio StrToTipoIntermedio(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, TipoIntermedio);
}

std::string IndicadorProcessoToStr(TnfxIndicadorProcesso t) {
    return Write(t, IndicadorProcesso);
}
TnfxIndicadorProcesso StrToIndicadorProcesso(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, IndicadorProcesso);
}
// Output only: ipSecexRFB is "3" from the writer above and "SECEX / RFB" here, and no reader takes
// the description back.
std::string IndicadorProcessoToDescricao(TnfxIndicadorProcesso t) {
    return Write(t, IndicadorProcessoDescricao);
}

} // namespace nfe
