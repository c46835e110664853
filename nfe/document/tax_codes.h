// Codes of an item's taxes: origin of the goods, ICMS situation (normal and
// simplified regime) with the group names the writer derives from it, base
// determinations, relief reasons, IPI/PIS/COFINS situations and the service
// tax. Enumerations are held as one-byte ordinals, so their order is fixed;
// new enumerators go last. An unlisted code reads as the named fallback with
// ok false.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nfe {

// orig; fallback oeNacional.
enum TnfxOrigemMercadoria : std::uint8_t {
    oeNacional,
    oeEstrangeiraImportacaoDireta,
    oeEstrangeiraAdquiridaBrasil,
    oeNacionalConteudoImportacaoSuperior40,
    oeNacionalProcessosBasicos,
    oeNacionalConteudoImportacaoInferiorIgual40,
    oeEstrangeiraImportacaoDiretaSemSimilar,
    oeEstrangeiraAdquiridaBrasilSemSimilar,
    oeNacionalConteudoImportacaoSuperior70,
};
std::string OrigemMercadoriaToStr(TnfxOrigemMercadoria t);
TnfxOrigemMercadoria StrToOrigemMercadoria(bool &ok, std::string_view s);

// CST of the ICMS group; fallback cstVazio. Writing and reading use separate
// tables: the sharing and ST-transfer situations write the plain two-figure
// CST but read only from the suffixed codes ("10part", "41rep", ...), which
// the reader composes once it has seen the groups that follow the CST.
enum TnfxCSTIcms : std::uint8_t {
    cst00,
    cst10,
    cst20,
    cst30,
    cst40,
    cst41,
    cst45,
    cst50,
    cst51,
    cst60,
    cst70,
    cst80,
    cst81,
    cst90,
    cstPart10,
    cstPart90,
    cstRep41,
    cstVazio,
    cstICMSOutraUF,
    cstICMSSN,
    cstRep60,
};
std::string CSTIcmsToStr(TnfxCSTIcms t);
TnfxCSTIcms StrToCSTIcms(bool &ok, std::string_view s);
// The identifier the writer puts after "N" when it opens the ICMS group;
// empty for situations that have no group of their own.
std::string CSTIcmsParaIDGrupo(TnfxCSTIcms t);

// CSOSN of the simplified regime; fallback csosnVazio, which is read from the
// empty text but written as "0".
enum TnfxCSOSNIcms : std::uint8_t {
    csosnVazio,
    csosn101,
    csosn102,
    csosn103,
    csosn201,
    csosn202,
    csosn203,
    csosn300,
    csosn400,
    csosn500,
    csosn900,
};
std::string CSOSNIcmsToStr(TnfxCSOSNIcms t);
TnfxCSOSNIcms StrToCSOSNIcms(bool &ok, std::string_view s);
// The suffix of the group name "ICMSSN..." (several CSOSN share one group)
// and the group's identifier.
std::string CSOSNParaSufixoGrupo(TnfxCSOSNIcms t);
std::string CSOSNParaIDGrupo(TnfxCSOSNIcms t);

// modBC; fallback dbiMargemValorAgregado.
enum TnfxDeterminacaoBaseIcms : std::uint8_t {
    dbiMargemValorAgregado,
    dbiPauta,
    dbiPrecoTabelado,
    dbiValorOperacao,
    dbiNenhum,
};
std::string DeterminacaoBaseIcmsToStr(TnfxDeterminacaoBaseIcms t);
TnfxDeterminacaoBaseIcms StrToDeterminacaoBaseIcms(bool &ok, std::string_view s);

// modBCST; fallback dbisPrecoTabelado.
enum TnfxDeterminacaoBaseIcmsST : std::uint8_t {
    dbisPrecoTabelado,
    dbisListaNegativa,
    dbisListaPositiva,
    dbisListaNeutra,
    dbisMargemValorAgregado,
    dbisPauta,
    dbisValordaOperacao,
};
std::string DeterminacaoBaseIcmsSTToStr(TnfxDeterminacaoBaseIcmsST t);
TnfxDeterminacaoBaseIcmsST StrToDeterminacaoBaseIcmsST(bool &ok, std::string_view s);

// motDesICMS and motDesICMSST; fallback mdiTaxi.
enum TnfxMotivoDesoneracaoICMS : std::uint8_t {
    mdiTaxi,
    mdiDeficienteFisico,
    mdiProdutorAgropecuario,
    mdiFrotistaLocadora,
    mdiDiplomaticoConsular,
    mdiAmazoniaLivreComercio,
    mdiSuframa,
    mdiVendaOrgaosPublicos,
    mdiOutros,
    mdiDeficienteCondutor,
    mdiDeficienteNaoCondutor,
    mdiOrgaoFomento,
    mdiOlimpiadaRio2016,
    mdiSolicitadoFisco,
};
std::string MotivoDesoneracaoICMSToStr(TnfxMotivoDesoneracaoICMS t);
TnfxMotivoDesoneracaoICMS StrToMotivoDesoneracaoICMS(bool &ok, std::string_view s);

// CST of the IPI group; fallback ipi00. Each code is the name's two figures.
enum TnfxCstIpi : std::uint8_t {
    ipi00,
    ipi49,
    ipi50,
    ipi99,
    ipi01,
    ipi02,
    ipi03,
    ipi04,
    ipi05,
    ipi51,
    ipi52,
    ipi53,
    ipi54,
    ipi55,
};
std::string CstIpiToStr(TnfxCstIpi t);
TnfxCstIpi StrToCstIpi(bool &ok, std::string_view s);

// CST of the PIS group; fallback pis01. Each code is the name's two figures.
enum TnfxCstPis : std::uint8_t {
    pis01,
    pis02,
    pis03,
    pis04,
    pis05,
    pis06,
    pis07,
    pis08,
    pis09,
    pis49,
    pis50,
    pis51,
    pis52,
    pis53,
    pis54,
    pis55,
    pis56,
    pis60,
    pis61,
    pis62,
    pis63,
    pis64,
    pis65,
    pis66,
    pis67,
    pis70,
    pis71,
    pis72,
    pis73,
    pis74,
    pis75,
    pis98,
    pis99,
};
std::string CstPisToStr(TnfxCstPis t);
TnfxCstPis StrToCstPis(bool &ok, std::string_view s);

// CST of the COFINS group; fallback cof01. The same codes as PIS.
enum TnfxCstCofins : std::uint8_t {
    cof01,
    cof02,
    cof03,
    cof04,
    cof05,
    cof06,
    cof07,
    cof08,
    cof09,
    cof49,
    cof50,
    cof51,
    cof52,
    cof53,
    cof54,
    cof55,
    cof56,
    cof60,
    cof61,
    cof62,
    cof63,
    cof64,
    cof65,
    cof66,
    cof67,
    cof70,
    cof71,
    cof72,
    cof73,
    cof74,
    cof75,
    cof98,
    cof99,
};
std::string CstCofinsToStr(TnfxCstCofins t);
TnfxCstCofins StrToCstCofins(bool &ok, std::string_view s);

// indSomaPISST; fallback ispNenhum.
enum TIndSomaPISST : std::uint8_t { ispNenhum, ispPISSTNaoCompoe, ispPISSTCompoe };
std::string IndSomaPISSTToStr(TIndSomaPISST t);
TIndSomaPISST StrToIndSomaPISST(bool &ok, std::string_view s);

// indSomaCOFINSST; fallback iscNenhum.
enum TIndSomaCOFINSST : std::uint8_t { iscNenhum, iscCOFINSSTNaoCompoe, iscCOFINSSTCompoe };
std::string IndSomaCOFINSSTToStr(TIndSomaCOFINSST t);
TIndSomaCOFINSST StrToIndSomaCOFINSST(bool &ok, std::string_view s);

// cSitTrib of the service tax; fallback ISSQNcSitTribVazio.
enum TnfxISSQNcSitTrib : std::uint8_t {
    ISSQNcSitTribVazio,
    ISSQNcSitTribNORMAL,
    ISSQNcSitTribRETIDA,
    ISSQNcSitTribSUBSTITUTA,
    ISSQNcSitTribISENTA,
};
std::string ISSQNcSitTribToStr(TnfxISSQNcSitTrib t);
TnfxISSQNcSitTrib StrToISSQNcSitTrib(bool &ok, std::string_view s);

// indISS of the service tax; fallback iiExigivel.
enum TnfxindISS : std::uint8_t {
    iiExigivel,
    iiNaoIncidencia,
    iiIsencao,
    iiExportacao,
    iiImunidade,
    iiExigSuspDecisaoJudicial,
    iiExigSuspProcessoAdm,
};
std::string indISSToStr(TnfxindISS t);
TnfxindISS StrToindISS(bool &ok, std::string_view s);

// indIncentivo of the service tax; fallback iiSim.
enum TnfxindIncentivo : std::uint8_t { iiSim, iiNao };
std::string indIncentivoToStr(TnfxindIncentivo t);
TnfxindIncentivo StrToindIncentivo(bool &ok, std::string_view s);

// cRegTrib of the service-tax totals; fallback RTISSNenhum, declared last.
enum TnfxRegTribISSQN : std::uint8_t {
    RTISSMicroempresaMunicipal,
    RTISSEstimativa,
    RTISSSociedadeProfissionais,
    RTISSCooperativa,
    RTISSMEI,
    RTISSMEEPP,
    RTISSNenhum,
};
std::string RegTribISSQNToStr(TnfxRegTribISSQN t);
TnfxRegTribISSQN StrToRegTribISSQN(bool &ok, std::string_view s);

} // namespace nfe
