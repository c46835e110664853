/*
 * Translates tax enumerators into the short text codes used in documents and back, through
 * constant tables that pair a code with an enumerator. Writing searches a table by enumerator,
 * reading searches it by code and hands the caller's ok flag to the lookup. Most enumerations use
 * one table for both directions. The ICMS CST and CSOSN use separate ones, because several
 * enumerators share a written code or the empty value is spelled differently, and have further
 * tables that pick the group a code travels in. The tables are constant and the functions keep no
 * state, so calls may come in any order.
 */
#include "nfe/document/tax_codes.h"

#include "nfe/document/conversion.h"

namespace nfe {

namespace {

// A row holds the code first and the enumerator second. Row order matters for reading, since the
// first row doubles as the result for an unlisted code.
template <class E> using Row = TCodigoEnumerado<E>;

// Taking the table by array reference lets the compiler deduce its length N, so a table can grow
// without a count to update. The result is copied into a string that the caller owns.
template <class E, std::size_t N> std::string Write(E valor, const Row<E> (&tabela)[N]) {
    return std::string(EnumeradoParaCodigo(valor, tabela));
}

// Having no row for an empty code, this table reads an unlisted origin as its first row,
// oeNacional, so callers need ok to tell that from a real "0".
constexpr Row<TnfxOrigemMercadoria> OrigemMercadoria[] = {
    {"0", oeNacional},
    {"1", oeEstrangeiraImportacaoDireta},
    {"2", oeEstrangeiraAdquiridaBrasil},
    {"3", oeNacionalConteudoImportacaoSuperior40},
    {"4", oeNacionalProcessosBasicos},
    {"5", oeNacionalConteudoImportacaoInferiorIgual40},
    {"6", oeEstrangeiraImportacaoDiretaSemSimilar},
    {"7", oeEstrangeiraAdquiridaBrasilSemSimilar},
    {"8", oeNacionalConteudoImportacaoSuperior70},
};

// For writing only: codes repeat here, so a search by code would be ambiguous. "10" stands for
// both cst10 and cstPart10, and "90" for cst90, cstPart90 and cstICMSOutraUF. Each enumerator has
// a single row, which keeps the search by enumerator exact.
constexpr Row<TnfxCSTIcms> CSTIcmsEscrita[] = {
    {"00", cst00},          {"10", cst10},     {"20", cst20},     {"30", cst30},     {"40", cst40},    {"41", cst41},
    {"45", cst45},          {"50", cst50},     {"51", cst51},     {"60", cst60},     {"70", cst70},    {"80", cst80},
    {"81", cst81},          {"90", cst90},     {"10", cstPart10}, {"90", cstPart90}, {"41", cstRep41}, {"", cstVazio},
    {"90", cstICMSOutraUF}, {"SN", cstICMSSN}, {"60", cstRep60},
};

// cstVazio leads: it is what an unlisted CST reads as.
constexpr Row<TnfxCSTIcms> CSTIcmsLeitura[] = {
    {"", cstVazio},        {"00", cst00},         {"10", cst10},       {"20", cst20},          {"30", cst30},
    {"40", cst40},         {"41", cst41},         {"45", cst45},       {"50", cst50},          {"51", cst51},
    {"60", cst60},         {"70", cst70},         {"80", cst80},       {"81", cst81},          {"90", cst90},
    {"10part", cstPart10}, {"90part", cstPart90}, {"41rep", cstRep41}, {"91", cstICMSOutraUF}, {"SN", cstICMSSN},
    {"60rep", cstRep60},
};

// Several CSTs share one group ID: cst40, cst41 and cst50 all give "06". The variants have their
// own IDs although they write the same CST as the plain ones: cst10 gives "03" but cstPart10 gives
// "10a". There is no row for cst45, cstVazio, cstICMSOutraUF or cstICMSSN.
constexpr Row<TnfxCSTIcms> CSTIcmsIDGrupo[] = {
    {"02", cst00}, {"03", cst10},      {"04", cst20},      {"05", cst30},     {"06", cst40},     {"06", cst41},
    {"06", cst50}, {"07", cst51},      {"08", cst60},      {"09", cst70},     {"10", cst80},     {"11", cst81},
    {"12", cst90}, {"10a", cstPart10}, {"10a", cstPart90}, {"10b", cstRep41}, {"10b", cstRep60},
};

// The empty value is written as "0", while the reading table lists it as empty text. This is the
// one row in which the two tables differ.
constexpr Row<TnfxCSOSNIcms> CSOSNEscrita[] = {
    {"0", csosnVazio}, {"101", csosn101}, {"102", csosn102}, {"103", csosn103}, {"201", csosn201}, {"202", csosn202},
    {"203", csosn203}, {"300", csosn300}, {"400", csosn400}, {"500", csosn500}, {"900", csosn900},
};

constexpr Row<TnfxCSOSNIcms> CSOSNLeitura[] = {
    {"", csosnVazio},  {"101", csosn101}, {"102", csosn102}, {"103", csosn103}, {"201", csosn201}, {"202", csosn202},
    {"203", csosn203}, {"300", csosn300}, {"400", csosn400}, {"500", csosn500}, {"900", csosn900},
};

// Several CSOSN travel in the group of another: 103, 300 and 400 in that
// of 102, 203 in that of 202.
constexpr Row<TnfxCSOSNIcms> CSOSNSufixoGrupo[] = {
    {"101", csosn101}, {"102", csosn102}, {"102", csosn103}, {"201", csosn201}, {"202", csosn202},
    {"202", csosn203}, {"102", csosn300}, {"102", csosn400}, {"500", csosn500}, {"900", csosn900},
};

// Must group the CSOSN in the same way as the suffix table above: 102, 103, 300 and 400 share
// "10d", and 202 and 203 share "10f". Moving a CSOSN to another group means changing both tables.
constexpr Row<TnfxCSOSNIcms> CSOSNIDGrupo[] = {
    {"10c", csosn101}, {"10d", csosn102}, {"10d", csosn103}, {"10e", csosn201}, {"10f", csosn202},
    {"10f", csosn203}, {"10d", csosn300}, {"10d", csosn400}, {"10g", csosn500}, {"10h", csosn900},
};

// Empty text has its own row, so it reads as dbiNenhum, and dbiNenhum is written as empty text.
// That row is last, so an unlisted code reads as dbiMargemValorAgregado instead.
constexpr Row<TnfxDeterminacaoBaseIcms> DeterminacaoBaseIcms[] = {
    {"0", dbiMargemValorAgregado}, {"1", dbiPauta}, {"2", dbiPrecoTabelado}, {"3", dbiValorOperacao}, {"", dbiNenhum},
};

// Unlike the table above, this one has no row for "none". The same digit also means different
// things in the two: "0" is dbiMargemValorAgregado there and dbisPrecoTabelado here.
constexpr Row<TnfxDeterminacaoBaseIcmsST> DeterminacaoBaseIcmsST[] = {
    {"0", dbisPrecoTabelado},       {"1", dbisListaNegativa}, {"2", dbisListaPositiva},   {"3", dbisListaNeutra},
    {"4", dbisMargemValorAgregado}, {"5", dbisPauta},         {"6", dbisValordaOperacao},
};

// The codes jump from "12" to "16" and then to "90", so a code can't be computed from a row's
// position.
constexpr Row<TnfxMotivoDesoneracaoICMS> MotivoDesoneracaoICMS[] = {
    {"1", mdiTaxi},
    {"2", mdiDeficienteFisico},
    {"3", mdiProdutorAgropecuario},
    {"4", mdiFrotistaLocadora},
    {"5", mdiDiplomaticoConsular},
    {"6", mdiAmazoniaLivreComercio},
    {"7", mdiSuframa},
    {"8", mdiVendaOrgaosPublicos},
    {"9", mdiOutros},
    {"10", mdiDeficienteCondutor},
    {"11", mdiDeficienteNaoCondutor},
    {"12", mdiOrgaoFomento},
    {"16", mdiOlimpiadaRio2016},
    {"90", mdiSolicitadoFisco},
};

// Rows are not in numeric order. Sorting them would be harmless as long as "00" stays first, the
// row an unlisted code falls back to.
constexpr Row<TnfxCstIpi> CstIpi[] = {
    {"00", ipi00}, {"49", ipi49}, {"50", ipi50}, {"99", ipi99}, {"01", ipi01}, {"02", ipi02}, {"03", ipi03},
    {"04", ipi04}, {"05", ipi05}, {"51", ipi51}, {"52", ipi52}, {"53", ipi53}, {"54", ipi54}, {"55", ipi55},
};

// The codes have gaps, for example from "09" to "49", and keep their leading zero: "1" does not
// match the row "01".
constexpr Row<TnfxCstPis> CstPis[] = {
    {"01", pis01}, {"02", pis02}, {"03", pis03}, {"04", pis04}, {"05", pis05}, {"06", pis06}, {"07", pis07},
    {"08", pis08}, {"09", pis09}, {"49", pis49}, {"50", pis50}, {"51", pis51}, {"52", pis52}, {"53", pis53},
    {"54", pis54}, {"55", pis55}, {"56", pis56}, {"60", pis60}, {"61", pis61}, {"62", pis62}, {"63", pis63},
    {"64", pis64}, {"65", pis65}, {"66", pis66}, {"67", pis67}, {"70", pis70}, {"71", pis71}, {"72", pis72},
    {"73", pis73}, {"74", pis74}, {"75", pis75}, {"98", pis98}, {"99", pis99},
};

// Lists the same codes as the PIS table but maps them to a separate enumeration, so a code added
// to one does not appear in the other.
constexpr Row<TnfxCstCofins> CstCofins[] = {
    {"01", cof01}, {"02", cof02}, {"03", cof03}, {"04", cof04}, {"05", cof05}, {"06", cof06}, {"07", cof07},
    {"08", cof08}, {"09", cof09}, {"49", cof49}, {"50", cof50}, {"51", cof51}, {"52", cof52}, {"53", cof53},
    {"54", cof54}, {"55", cof55}, {"56", cof56}, {"60", cof60}, {"61", cof61}, {"62", cof62}, {"63", cof63},
    {"64", cof64}, {"65", cof65}, {"66", cof66}, {"67", cof67}, {"70", cof70}, {"71", cof71}, {"72", cof72},
    {"73", cof73}, {"74", cof74}, {"75", cof75}, {"98", cof98}, {"99", cof99},
};

// Three states: empty text means not stated, which is distinct from an explicit "0". Being first,
// the empty row also serves unlisted codes.
constexpr Row<TIndSomaPISST> IndSomaPISST[] = {
    {"", ispNenhum},
    {"0", ispPISSTNaoCompoe},
    {"1", ispPISSTCompoe},
};

constexpr Row<TIndSomaCOFINSST> IndSomaCOFINSST[] = {
    {"", iscNenhum},
    {"0", iscCOFINSSTNaoCompoe},
    {"1", iscCOFINSSTCompoe},
};

// The codes are letters, with the empty value first as the fallback.
constexpr Row<TnfxISSQNcSitTrib> ISSQNcSitTrib[] = {
    {"", ISSQNcSitTribVazio},       {"N", ISSQNcSitTribNORMAL}, {"R", ISSQNcSitTribRETIDA},
    {"S", ISSQNcSitTribSUBSTITUTA}, {"I", ISSQNcSitTribISENTA},
};

constexpr Row<TnfxindISS> kindISS[] = {
    {"1", iiExigivel},
    {"2", iiNaoIncidencia},
    {"3", iiIsencao},
    {"4", iiExportacao},
    {"5", iiImunidade},
    {"6", iiExigSuspDecisaoJudicial},
    {"7", iiExigSuspProcessoAdm},
};

// "No" is "2", not "0", so this can't be treated as a boolean digit. An unlisted code falls back
// to iiSim, which makes checking ok important.
constexpr Row<TnfxindIncentivo> kindIncentivo[] = {{"1", iiSim}, {"2", iiNao}};

// "0" leads so that an unlisted regime reads as none.
constexpr Row<TnfxRegTribISSQN> RegTribISSQN[] = {
    {"0", RTISSNenhum},      {"1", RTISSMicroempresaMunicipal},
    {"2", RTISSEstimativa},  {"3", RTISSSociedadeProfissionais},
    {"4", RTISSCooperativa}, {"5", RTISSMEI},
    {"6", RTISSMEEPP},
};

} // namespace

std::string OrigemMercadoriaToStr(TnfxOrigemMercadoria t) {
    return Write(t, OrigemMercadoria);
}
TnfxOrigemMercadoria StrToOrigemMercadoria(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, OrigemMercadoria);
}

std::string CSTIcmsToStr(TnfxCSTIcms t) {
    return Write(t, CSTIcmsEscrita);
}
// Does not undo CSTIcmsToStr for the variants. cstPart10 is written as "10", which reads back as
// cst10; reading cstPart10 takes "10part". Likewise cstICMSOutraUF is written as "90" but read
// from "91". A caller that needs the variant must pass the longer or distinct code.
TnfxCSTIcms StrToCSTIcms(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, CSTIcmsLeitura);
}
std::string CSTIcmsParaIDGrupo(TnfxCSTIcms t) {
    return Write(t, CSTIcmsIDGrupo);
}

std::string CSOSNIcmsToStr(TnfxCSOSNIcms t) {
    return Write(t, CSOSNEscrita);
}
TnfxCSOSNIcms StrToCSOSNIcms(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, CSOSNLeitura);
}
// Gives the CSOSN that names the group, not the one to write as the field's value: csosn103 gives
// "102" here but "103" from CSOSNIcmsToStr. There is no row for csosnVazio.
std::string CSOSNParaSufixoGrupo(TnfxCSOSNIcms t) {
    return Write(t, CSOSNSufixoGrupo);
}
std::string CSOSNParaIDGrupo(TnfxCSOSNIcms t) {
    return Write(t, CSOSNIDGrupo);
}

std::string DeterminacaoBaseIcmsToStr(TnfxDeterminacaoBaseIcms t) {
    return Write(t, DeterminacaoBaseIcms);
}
TnfxDeterminacaoBaseIcms StrToDeterminacaoBaseIcms(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, DeterminacaoBaseIcms);
}

std::string DeterminacaoBaseIcmsSTToStr(TnfxDeterminacaoBaseIcmsST t) {
    return Write(t, DeterminacaoBaseIcmsST);
}
TnfxDeterminacaoBaseIcmsST StrToDeterminacaoBaseIcmsST(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, DeterminacaoBaseIcmsST);
}

std::string MotivoDesoneracaoICMSToStr(TnfxMotivoDesoneracaoICMS t) {
    return Write(t, MotivoDesoneracaoICMS);
}
TnfxMotivoDesoneracaoICMS StrToMotivoDesoneracaoICMS(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, MotivoDesoneracaoICMS);
}

std::string CstIpiToStr(TnfxCstIpi t) {
    return Write(t, CstIpi);
}
TnfxCstIpi StrToCstIpi(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, CstIpi);
}

std::string CstPisToStr(TnfxCstPis t) {
    return Write(t, CstPis);
}
TnfxCstPis StrToCstPis(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, CstPis);
}

std::string CstCofinsToStr(TnfxCstCofins t) {
    return Write(t, CstCofins);
}
TnfxCstCofins StrToCstCofins(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, CstCofins);
}

std::string IndSomaPISSTToStr(TIndSomaPISST t) {
    return Write(t, IndSomaPISST);
}
TIndSomaPISST StrToIndSomaPISST(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, IndSomaPISST);
}

std::string IndSomaCOFINSSTToStr(TIndSomaCOFINSST t) {
    return Write(t, IndSomaCOFINSST);
}
TIndSomaCOFINSST StrToIndSomaCOFINSST(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, IndSomaCOFINSST);
}

std::string ISSQNcSitTribToStr(TnfxISSQNcSitTrib t) {
    return Write(t, ISSQNcSitTrib);
}
TnfxISSQNcSitTrib StrToISSQNcSitTrib(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, ISSQNcSitTrib);
}

std::string indISSToStr(TnfxindISS t) {
    return Write(t, kindISS);
}
TnfxindISS StrToindISS(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, kindISS);
}

std::string indIncentivoToStr(TnfxindIncentivo t) {
    return Write(t, kindIncentivo);
}
TnfxindIncentivo StrToindIncentivo(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, kindIncentivo);
}

std::string RegTribISSQNToStr(TnfxRegTribISSQN t) {
    return Write(t, RegTribISSQN);
}
// Both "0" and an unlisted code return RTISSNenhum, so the result alone can't tell them apart.
TnfxRegTribISSQN StrToRegTribISSQN(bool &ok, std::string_view s) {
    return CodigoParaEnumerado(ok, s, RegTribISSQN);
}

} // namespace nfe
