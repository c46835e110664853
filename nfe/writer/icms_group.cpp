// The ICMS group and its normal-regime situations: one table of rows per
// situation in the layout's order, each row naming the condition letters it
// needs and each situation saying what its letters mean.
#include "nfe/writer/icms_group.h"

#include <span>

#include "nfe/writer/icms_rows.h"

namespace nfe {

namespace icms {
namespace {

using T = TICMS;

// Versions are whole hundredths, so 4.00 is 400 and 3.10 is 310, and the comparison is exact. The
// letter functions join this test with a value test, so a field that came with 4.00 is silently
// left out of an older document instead of being reported.
bool V4(const Icms &x) {
    return x.Ctx.Since(400);
}
// One positive value among the three is enough. The rows sharing the letter then go out together,
// so a base of 100.00 with a zero rate still sends the rate row. The version test is left to the
// caller.
bool FCP(const Icms &x) {
    return AlgumPositivo(x.I.vBCFCP, x.I.pFCP, x.I.vFCP);
}
bool FCPST(const Icms &x) {
    return AlgumPositivo(x.I.vBCFCPST, x.I.pFCPST, x.I.vFCPST);
}
bool FCPSTRetido(const Icms &x) {
    return AlgumPositivo(x.I.vBCFCPSTRet, x.I.pFCPSTRet, x.I.vFCPSTRet);
}
// It holds no version test because its two users differ: ICMS60 adds V4 and drops the rows before
// 4.00, while ICMSST calls it alone and lets the rows' checks raise the alert.
bool Efetivo(const Icms &x) {
    return AlgumPositivo(x.I.pRedBCEfet, x.I.vBCEfet, x.I.pICMSEfet, x.I.vICMSEfet);
}
// The second half matters when all four amounts are zero. With the switch at fgtNunca the result
// is false and ICMS60 leaves its retained rows out; with fgtSempre it is true and vBCSTRet and
// vICMSSTRet are sent as required rows with zeros.
bool Retido(const Icms &x) {
    return AlgumPositivo(x.I.vBCSTRet, x.I.pST, x.I.vICMSSubstituto, x.I.vICMSSTRet) || DeveGerarTagRejeicao938(x.Ctx);
}
// The caller passes the sharing situation of its own table, cstPart10 or cstPart90. For that CST
// the answer is true even with UFST empty and pBCOp zero, so the two required rows are still sent.
// pBCOp is compared with zero for inequality, so a negative percentage counts as given too.
bool Partilha(const Icms &x, TnfxCSTIcms CSTPartilha) {
    return !x.I.UFST.empty() || x.I.pBCOp != rtl::Currency() || x.I.CST == CSTPartilha;
}

// This row follows the origin in every normal-regime group, whatever the situation. WriteRows
// calls the check after writing the field, so an alert never suppresses the CST.
const Linha Cabeca = {"N12",
                      "CST",
                      tcStr,
                      2,
                      2,
                      1,
                      D("CST"),
                      CodigoDe<&T::CST, CSTIcmsToStr>,
                      nullptr,
                      [](const Icms &x) -> const char * {
                          // These situations name a group that no layout has;
                          // the group is written all the same, with the alert.
                          switch (x.I.CST) {
                          // SituacaoDe gives these codes no table, so their group holds just the
                          // origin and the CST.
                          case cst45:
                          case cst80:
                          case cst81:
                          case cstICMSOutraUF:
                          case cstICMSSN:
                              return ConteudoInvalido;
                          // Before 4.00 this situation is named ICMS60 by SufixoDoGrupoICMS but
                          // still takes the rows of ICMSST. The alert reports that mixture; from
                          // 4.00 on, the group is ICMSST and there is nothing to report.
                          case cstRep60:
                              return x.Ctx.Since(400) ? nullptr : ConteudoInvalido;
                          default:
                              return nullptr;
                          }
                      }};

// The order of the rows is the order of the tags in the XML, so a row cannot be moved freely. The
// 0, 0 widths of the tcTaxa rows are placeholders: WriteRows replaces them with the run's rate
// format, at most 7 digits from 3.10 on and 5 before. The same holds for the other tables here.
constexpr Linha ICMS00[] = {
    {"N13", "modBC", tcStr, 1, 1, 1, D("modBC"), CodigoDe<&T::modBC, DeterminacaoBaseIcmsToStr>},
    {"N15", "vBC", tcDe2, 1, 15, 1, D("vBC"), Valor<&T::vBC>},
    {"N16", "pICMS", tcTaxa, 0, 0, 1, D("pICMS"), Valor<&T::pICMS>},
    {"N17", "vICMS", tcDe2, 1, 15, 1, D("vICMS"), Valor<&T::vICMS>},
    {"N17b", "pFCP", tcTaxa, 0, 0, 1, D("pFCP"), Valor<&T::pFCP>, Se<'a'>},
    {"N17c", "vFCP", tcDe2, 1, 15, 1, D("vFCP"), Valor<&T::vFCP>, Se<'a'>},
};
bool LetrasICMS00(char Letra, const Icms &x) {
    // The FCP function is not used because this table has no vBCFCP row. With it, a base given
    // alone would send the rate and value rows with nothing in them.
    if (Letra == 'a')
        return V4(x) && AlgumPositivo(x.I.pFCP, x.I.vFCP);
    return LetraDesconhecida(Letra);
}

// cst10 under ICMS10, cstPart10 under ICMSPart.
constexpr auto ICMS10Part =
    Juntar(std::to_array<Linha>({
               {"N13", "modBC", tcStr, 1, 1, 1, D("modBC"), CodigoDe<&T::modBC, DeterminacaoBaseIcmsToStr>},
               {"N15", "vBC", tcDe2, 1, 15, 1, D("vBC"), Valor<&T::vBC>},
               {"N14", "pRedBC", tcDe2, 1, 5, 0, D("pRedBC"), Valor<&T::pRedBC>, Se<'p'>},
               {"N16", "pICMS", tcTaxa, 0, 0, 1, D("pICMS"), Valor<&T::pICMS>},
               {"N17", "vICMS", tcDe2, 1, 15, 1, D("vICMS"), Valor<&T::vICMS>},
               {"N17a", "vBCFCP", tcDe2, 1, 15, 1, D("vBCFCP"), Valor<&T::vBCFCP>, Se<'f'>},
               {"N17b", "pFCP", tcTaxa, 0, 0, 1, D("pFCP"), Valor<&T::pFCP>, Se<'f'>},
               {"N17c", "vFCP", tcDe2, 1, 15, 1, D("vFCP"), Valor<&T::vFCP>, Se<'f'>},
           }),
           LinhasST(nullptr, 1),
           std::to_array<Linha>({
               {"N25", "pBCOp", tcTaxa, 0, 0, 1, D("pBCOp"), Valor<&T::pBCOp>, Se<'p'>},
               {"N24", "UFST", tcStr, 2, 2, 1, D("UFST"), Valor<&T::UFST>, Se<'p'>},
               {"N33a", "vICMSSTDeson", tcDe2, 1, 15, 1, D("vICMSSTDeson"), Valor<&T::vICMSSTDeson>, Se<'d'>},
               {"N33b", "motDesICMSST", tcStr, 1, 2, 1, D("motDesICMSST"),
                CodigoDe<&T::motDesICMSST, MotivoDesoneracaoICMSToStr>, Se<'d'>},
           }));
// One table serves two situations, and this function separates them. For cstPart10, comoICMS10 is
// false, so the FCP, FCP-ST and ST relief rows are left out even when their amounts are filled;
// the sharing rows depend on 'p' alone.
bool LetrasICMS10Part(char Letra, const Icms &x) {
    const bool comoICMS10 = V4(x) && x.I.CST == cst10;
    switch (Letra) {
    case 'p':
        return Partilha(x, cstPart10);
    case 'f':
        return comoICMS10 && FCP(x);
    case 's':
        return comoICMS10 && FCPST(x);
    case 'd':
        return comoICMS10 && Positivo(x.I.vICMSSTDeson);
    }
    return LetraDesconhecida(Letra);
}

// The base reduction is a required row here, without a condition, so it is sent even when zero. In
// the tables shared with the Part situations the same tag is optional.
constexpr Linha ICMS20[] = {
    {"N13", "modBC", tcStr, 1, 1, 1, D("modBC"), CodigoDe<&T::modBC, DeterminacaoBaseIcmsToStr>},
    {"N14", "pRedBC", tcTaxa, 0, 0, 1, D("pRedBC"), Valor<&T::pRedBC>},
    {"N15", "vBC", tcDe2, 1, 15, 1, D("vBC"), Valor<&T::vBC>},
    {"N16", "pICMS", tcTaxa, 0, 0, 1, D("pICMS"), Valor<&T::pICMS>},
    {"N17", "vICMS", tcDe2, 1, 15, 1, D("vICMS"), Valor<&T::vICMS>},
    {"N17a", "vBCFCP", tcDe2, 1, 15, 1, D("vBCFCP"), Valor<&T::vBCFCP>, Se<'f'>},
    {"N17b", "pFCP", tcTaxa, 0, 0, 1, D("pFCP"), Valor<&T::pFCP>, Se<'f'>},
    {"N17c", "vFCP", tcDe2, 1, 15, 1, D("vFCP"), Valor<&T::vFCP>, Se<'f'>},
    {"N27a", "vICMSDeson", tcDe2, 1, 15, 1, D("vICMSDeson"), Valor<&T::vICMSDeson>, Se<'z'>},
    {"N28", "motDesICMS", tcStr, 1, 2, 1, D("motDesICMS"), CodigoDe<&T::motDesICMS, MotivoDesoneracaoICMSToStr>,
     Se<'z'>},
};
bool LetrasICMS20(char Letra, const Icms &x) {
    switch (Letra) {
    case 'f':
        return V4(x) && FCP(x);
    // The amount decides for both rows of the relief. A motive given with vICMSDeson at zero is
    // not written, so the motive never appears without its amount.
    case 'z':
        return x.Ctx.Since(310) && Positivo(x.I.vICMSDeson);
    }
    return LetraDesconhecida(Letra);
}

// Situation 30 has no rows for the issuer's own base, rate or tax, only substitution and relief.
// Juntar keeps the order of its arguments, so the substitution rows come before the relief.
constexpr auto ICMS30 = Juntar(
    LinhasST(nullptr, 1), std::to_array<Linha>({
                              {"N27a", "vICMSDeson", tcDe2, 1, 15, 1, D("vICMSDeson"), Valor<&T::vICMSDeson>, Se<'z'>},
                              {"N28", "motDesICMS", tcStr, 1, 2, 1, D("motDesICMS"),
                               CodigoDe<&T::motDesICMS, MotivoDesoneracaoICMSToStr>, Se<'z'>},
                          }));
bool LetrasICMS30(char Letra, const Icms &x) {
    switch (Letra) {
    case 's':
        return V4(x) && FCPST(x);
    case 'z':
        return x.Ctx.Since(310) && Positivo(x.I.vICMSDeson);
    }
    return LetraDesconhecida(Letra);
}

// cst40, cst41 and cst50; the relief moved to vICMSDeson in 3.10.
constexpr Linha ICMS40[] = {
    {"N17", "vICMS", tcDe2, 1, 15, 0, D("vICMS"), Valor<&T::vICMS>, Se<'v'>},
    {"N28", "motDesICMS", tcStr, 1, 1, 0, D("motDesICMS"), CodigoDe<&T::motDesICMS, MotivoDesoneracaoICMSToStr>,
     Se<'w'>},
    {"N13a", "vICMSDeson", tcDe2, 1, 15, 1, D("vICMSDeson"), Valor<&T::vICMSDeson>, Se<'z'>},
    {"N13b", "motDesICMS", tcStr, 1, 2, 1, D("motDesICMS"), CodigoDe<&T::motDesICMS, MotivoDesoneracaoICMSToStr>,
     Se<'z'>},
};
// The table names motDesICMS twice, and the version keeps the two apart: 'v' and 'w' hold only
// before 3.10, 'z' only from 3.10 on. In 3.00 a positive vICMS brings the one-digit motive; in
// 3.10 vICMS is ignored and a positive vICMSDeson brings the motive of up to two digits. Changing
// one limit without the others would write the tag twice or lose it.
bool LetrasICMS40(char Letra, const Icms &x) {
    switch (Letra) {
    case 'v':
        return !x.Ctx.Since(310);
    case 'w':
        return !x.Ctx.Since(310) && Positivo(x.I.vICMS);
    case 'z':
        return x.Ctx.Since(310) && Positivo(x.I.vICMSDeson);
    }
    return LetraDesconhecida(Letra);
}

constexpr Linha ICMS51[] = {
    {"N13", "modBC", tcStr, 1, 1, 1, D("modBC"), CodigoDe<&T::modBC, DeterminacaoBaseIcmsToStr>, Se<'m'>},
    {"N14", "pRedBC", tcTaxa, 0, 0, 1, D("pRedBC"), Valor<&T::pRedBC>},
    {"N15", "vBC", tcDe2, 1, 15, 1, D("vBC"), Valor<&T::vBC>},
    {"N16", "pICMS", tcTaxa, 0, 0, 1, D("pICMS"), Valor<&T::pICMS>},
    {"N16a", "vICMSOp", tcDe2, 1, 15, 1, D("vICMSOp"), Valor<&T::vICMSOp>},
    {"N16b", "pDif", tcTaxa, 0, 0, 1, D("pDif"), Valor<&T::pDif>},
    {"N16c", "vICMSDif", tcDe2, 1, 15, 1, D("vICMSDif"), Valor<&T::vICMSDif>},
    {"N17", "vICMS", tcDe2, 1, 15, 1, D("vICMS"), Valor<&T::vICMS>},
    {"N17a", "vBCFCP", tcDe2, 1, 15, 1, D("vBCFCP"), Valor<&T::vBCFCP>, Se<'f'>},
    {"N17b", "pFCP", tcTaxa, 0, 0, 1, D("pFCP"), Valor<&T::pFCP>, Se<'f'>},
    {"N17c", "vFCP", tcDe2, 1, 15, 1, D("vFCP"), Valor<&T::vFCP>, Se<'f'>},
    {"N17d", "pFCPDif", tcTaxa, 0, 0, 1, D("pFCPDif"), Valor<&T::pFCPDif>, Se<'g'>},
    {"N17e", "vFCPDif", tcDe2, 1, 15, 1, D("vFCPDif"), Valor<&T::vFCPDif>, Se<'g'>},
    {"N17f", "vFCPEfet", tcDe2, 1, 15, 0, D("vFCPEfet"), Valor<&T::vFCPEfet>, Se<'g'>},
};
bool LetrasICMS51(char Letra, const Icms &x) {
    switch (Letra) {
    case 'm':
        // dbiNenhum means that no way of fixing the base was given. The row is required once
        // selected, so it has to be left out here rather than sent with no value.
        return x.I.modBC != dbiNenhum;
    case 'f':
        return V4(x) && FCP(x);
    case 'g':
        // The deferred FCP has its own letter, so it can be written without the ordinary FCP rows
        // and the reverse. When vFCPEfet alone is positive, the required pFCPDif and vFCPDif rows
        // go out with zeros.
        return V4(x) && AlgumPositivo(x.I.pFCPDif, x.I.vFCPDif, x.I.vFCPEfet);
    }
    return LetraDesconhecida(Letra);
}

// vICMSSubstituto is written even when zero while the Rejeição 938 switch
// is on: one row for each state of the switch.
constexpr Linha ICMS60[] = {
    {"N26", "vBCSTRet", tcDe2, 1, 15, 1, D("vBCSTRet"), Valor<&T::vBCSTRet>, Se<'r'>},
    {"N26a", "pST", tcTaxa, 0, 0, 1, D("pST"), Valor<&T::pST>, Se<'r', '4'>},
    {"N26b", "vICMSSubstituto", tcDe2, 1, 15, 1, D("vICMSSubstituto"), Valor<&T::vICMSSubstituto>, Se<'r', '4', 'R'>},
    {"N26b", "vICMSSubstituto", tcDe2, 1, 15, 0, D("vICMSSubstituto"), Valor<&T::vICMSSubstituto>, Se<'r', '4', 'N'>},
    {"N27", "vICMSSTRet", tcDe2, 1, 15, 1, D("vICMSSTRet"), Valor<&T::vICMSSTRet>, Se<'r'>},
    {"N23a", "vBCFCPSTRet", tcDe2, 1, 15, 1, D("vBCFCPSTRet"), Valor<&T::vBCFCPSTRet>, Se<'t'>},
    {"N27b", "pFCPSTRet", tcTaxa, 0, 0, 1, D("pFCPSTRet"), Valor<&T::pFCPSTRet>, Se<'t'>},
    {"N27d", "vFCPSTRet", tcDe2, 1, 15, 1, D("vFCPSTRet"), Valor<&T::vFCPSTRet>, Se<'t'>},
    {"N34", "pRedBCEfet", tcTaxa, 0, 0, 1, D("pRedBCEfet"), Valor<&T::pRedBCEfet>, Se<'e'>},
    {"N35", "vBCEfet", tcDe2, 1, 15, 1, D("vBCEfet"), Valor<&T::vBCEfet>, Se<'e'>},
    {"N36", "pICMSEfet", tcTaxa, 0, 0, 1, D("pICMSEfet"), Valor<&T::pICMSEfet>, Se<'e'>},
    {"N37", "vICMSEfet", tcDe2, 1, 15, 1, D("vICMSEfet"), Valor<&T::vICMSEfet>, Se<'e'>},
};
bool LetrasICMS60(char Letra, const Icms &x) {
    switch (Letra) {
    case 'r':
        // There is no V4 here because vBCSTRet and vICMSSTRet also belong to older layouts. The
        // rows that need more than the retained tax add further letters of their own in the table,
        // and all the letters of a row must hold.
        return Retido(x);
    case 't':
        return V4(x) && FCPSTRetido(x);
    case 'e':
        return V4(x) && Efetivo(x);
    }
    return LetraDesconhecida(Letra);
}

// The ICMS60 group of the layouts before 2.00.
constexpr Linha ICMS60Anterior200[] = {
    {"N21", "vBCST", tcDe2, 1, 15, 1, D("vBCST"), Valor<&T::vBCST>},
    {"N23", "vICMSST", tcDe2, 1, 15, 1, D("vICMSST"), Valor<&T::vICMSST>},
};

// The FCP rows of ICMS70 carry the IDs of its FCP-ST rows.
constexpr auto ICMS70 =
    Juntar(std::to_array<Linha>({
               {"N13", "modBC", tcStr, 1, 1, 1, D("modBC"), CodigoDe<&T::modBC, DeterminacaoBaseIcmsToStr>},
               {"N14", "pRedBC", tcTaxa, 0, 0, 1, D("pRedBC"), Valor<&T::pRedBC>},
               {"N15", "vBC", tcDe2, 1, 15, 1, D("vBC"), Valor<&T::vBC>},
               {"N16", "pICMS", tcTaxa, 0, 0, 1, D("pICMS"), Valor<&T::pICMS>},
               {"N17", "vICMS", tcDe2, 1, 15, 1, D("vICMS"), Valor<&T::vICMS>},
               {"N23a", "vBCFCP", tcDe2, 1, 15, 1, D("vBCFCP"), Valor<&T::vBCFCP>, Se<'f'>},
               {"N23b", "pFCP", tcTaxa, 0, 0, 1, D("pFCP"), Valor<&T::pFCP>, Se<'f'>},
               {"N23d", "vFCP", tcDe2, 1, 15, 1, D("vFCP"), Valor<&T::vFCP>, Se<'f'>},
           }),
           LinhasST(nullptr, 1),
           std::to_array<Linha>({
               {"N27a", "vICMSDeson", tcDe2, 1, 15, 1, D("vICMSDeson"), Valor<&T::vICMSDeson>, Se<'z'>},
               {"N28", "motDesICMS", tcStr, 1, 2, 1, D("motDesICMS"),
                CodigoDe<&T::motDesICMS, MotivoDesoneracaoICMSToStr>, Se<'z'>},
               {"N33a", "vICMSSTDeson", tcDe2, 1, 15, 1, D("vICMSSTDeson"), Valor<&T::vICMSSTDeson>, Se<'d'>},
               {"N33b", "motDesICMSST", tcStr, 1, 2, 1, D("motDesICMSST"),
                CodigoDe<&T::motDesICMSST, MotivoDesoneracaoICMSToStr>, Se<'d'>},
           }));
bool LetrasICMS70(char Letra, const Icms &x) {
    switch (Letra) {
    case 'f':
        // The issuer's FCP and the substitution's FCP are tested apart, so either may appear
        // without the other. As their rows share IDs, only the tag name tells them apart in an
        // alert.
        return V4(x) && FCP(x);
    case 's':
        return V4(x) && FCPST(x);
    case 'z':
        return x.Ctx.Since(300) && Positivo(x.I.vICMSDeson);
    case 'd':
        return V4(x) && Positivo(x.I.vICMSSTDeson);
    }
    return LetraDesconhecida(Letra);
}

// cst90 under ICMS90, cstPart90 under ICMSPart.
constexpr auto ICMS90Part =
    Juntar(std::to_array<Linha>({
               {"N13", "modBC", tcStr, 1, 1, 1, D("modBC"), CodigoDe<&T::modBC, DeterminacaoBaseIcmsToStr>, Se<'b'>},
               {"N15", "vBC", tcDe2, 1, 15, 1, D("vBC"), Valor<&T::vBC>, Se<'b'>},
               {"N14", "pRedBC", tcTaxa, 0, 0, 0, D("pRedBC"), Valor<&T::pRedBC>, Se<'b'>},
               {"N16", "pICMS", tcTaxa, 0, 0, 1, D("pICMS"), Valor<&T::pICMS>, Se<'b'>},
               {"N17", "vICMS", tcDe2, 1, 15, 1, D("vICMS"), Valor<&T::vICMS>, Se<'b'>},
               {"N17a", "vBCFCP", tcDe2, 1, 15, 0, D("vBCFCP"), Valor<&T::vBCFCP>, Se<'f'>},
               {"N17b", "pFCP", tcTaxa, 0, 0, 0, D("pFCP"), Valor<&T::pFCP>, Se<'f'>},
               {"N17c", "vFCP", tcDe2, 1, 15, 0, D("vFCP"), Valor<&T::vFCP>, Se<'f'>},
           }),
           LinhasST(Se<'c'>, 0, true),
           std::to_array<Linha>({
               {"N27a", "vICMSDeson", tcDe2, 1, 15, 1, D("vICMSDeson"), Valor<&T::vICMSDeson>, Se<'z'>},
               {"N28", "motDesICMS", tcStr, 1, 2, 1, D("motDesICMS"),
                CodigoDe<&T::motDesICMS, MotivoDesoneracaoICMSToStr>, Se<'z'>},
               {"N25", "pBCOp", tcTaxa, 0, 0, 1, D("pBCOp"), Valor<&T::pBCOp>, Se<'p'>},
               {"N24", "UFST", tcStr, 2, 2, 1, D("UFST"), Valor<&T::UFST>, Se<'p'>},
               {"N33a", "vICMSSTDeson", tcDe2, 1, 15, 1, D("vICMSSTDeson"), Valor<&T::vICMSSTDeson>, Se<'d'>},
               {"N33b", "motDesICMSST", tcStr, 1, 2, 1, D("motDesICMSST"),
                CodigoDe<&T::motDesICMSST, MotivoDesoneracaoICMSToStr>, Se<'d'>},
           }));
// Nothing in this table is unconditional, so a document without amounts gives a group with just
// the origin and the CST. For cstPart90, comoICMS90 is false and the FCP, FCP-ST and both relief
// blocks stay out, while own tax, substitution and sharing are judged alike for both situations.
bool LetrasICMS90Part(char Letra, const Icms &x) {
    const bool comoICMS90 = x.I.CST == cst90;
    switch (Letra) {
    case 'b':
        // Only the base and the tax count. With pICMS at 18 but vBC and vICMS at zero, all five
        // rows of the own tax are left out, the rate included.
        return AlgumPositivo(x.I.vBC, x.I.vICMS);
    case 'f':
        return V4(x) && comoICMS90 && FCP(x);
    case 'c':
        return AlgumPositivo(x.I.vBCST, x.I.vICMSST);
    case 's':
        return V4(x) && comoICMS90 && FCPST(x);
    case 'z':
        return comoICMS90 && x.Ctx.Since(310) && Positivo(x.I.vICMSDeson);
    case 'p':
        return Partilha(x, cstPart90);
    case 'd':
        return V4(x) && comoICMS90 && Positivo(x.I.vICMSSTDeson);
    }
    return LetraDesconhecida(Letra);
}

// The retained FCP and the effective rates came with layout 4.00; given for
// an older one they are written all the same, and reported: the required
// rows whenever written, the optional ones when they hold a value.
const char *SoDesde400(const Icms &x) {
    // The value is not looked at, since 'e' has already let the four rows through together. In
    // 3.10, vBCEfet at 100.00 with the other three at zero gives four alerts, one for each row.
    return OnlySince(x.Ctx, 400);
}
// A row's check is a plain function pointer that receives only the source, so the field is a
// template argument and each field gets a function of its own. In 3.10, vBCFCPSTRet at 100.00 with
// the other two FCP fields at zero gives one alert, because zeros are passed over.
template <auto Campo> const char *DadoDesde400(const Icms &x) {
    return DadoDesde(x.Ctx, 400, x.I.*Campo);
}

// cstRep41 and cstRep60, with the descriptions of this group.
constexpr Linha ICMSST[] = {
    {"N26", "vBCSTRet", tcDe2, 1, 15, 1, D("vBCSTRet", true), Valor<&T::vBCSTRet>},
    {"N26a", "pST", tcTaxa, 0, 0, 1, D("pST", true), Valor<&T::pST>, Se<'4', 'R'>},
    {"N26a", "pST", tcTaxa, 0, 0, 0, D("pST", true), Valor<&T::pST>, Se<'4', 'N'>},
    {"N26b", "vICMSSubstituto", tcDe2, 1, 15, 1, D("vICMSSubstituto", true), Valor<&T::vICMSSubstituto>, Se<'4', 'R'>},
    {"N26b", "vICMSSubstituto", tcDe2, 1, 15, 0, D("vICMSSubstituto", true), Valor<&T::vICMSSubstituto>, Se<'4', 'N'>},
    {"N27", "vICMSSTRet", tcDe2, 1, 15, 1, D("vICMSSTRet", true), Valor<&T::vICMSSTRet>},
    {"N27a", "vBCFCPSTRet", tcDe2, 1, 15, 0, D("vBCFCPSTRet", true), Valor<&T::vBCFCPSTRet>, Se<'t'>,
     DadoDesde400<&T::vBCFCPSTRet>},
    {"N27b", "pFCPSTRet", tcTaxa, 0, 0, 0, D("pFCPSTRet", true), Valor<&T::pFCPSTRet>, Se<'t'>,
     DadoDesde400<&T::pFCPSTRet>},
    {"N27c", "vFCPSTRet", tcDe2, 1, 15, 0, D("vFCPSTRet", true), Valor<&T::vFCPSTRet>, Se<'t'>,
     DadoDesde400<&T::vFCPSTRet>},
    {"N31", "vBCSTDest", tcDe2, 1, 15, 1, D("vBCSTDest", true), Valor<&T::vBCSTDest>},
    {"N32", "vICMSSTDest", tcDe2, 1, 15, 1, D("vICMSSTDest", true), Valor<&T::vICMSSTDest>},
    {"N34", "pRedBCEfet", tcTaxa, 0, 0, 1, D("pRedBCEfet", true), Valor<&T::pRedBCEfet>, Se<'e'>, SoDesde400},
    {"N35", "vBCEfet", tcDe2, 1, 15, 1, D("vBCEfet", true), Valor<&T::vBCEfet>, Se<'e'>, SoDesde400},
    {"N36", "pICMSEfet", tcTaxa, 0, 0, 1, D("pICMSEfet", true), Valor<&T::pICMSEfet>, Se<'e'>, SoDesde400},
    {"N37", "vICMSEfet", tcDe2, 1, 15, 1, D("vICMSEfet", true), Valor<&T::vICMSEfet>, Se<'e'>, SoDesde400},
};
// Unlike ICMS60, in every layout version.
bool LetrasICMSST(char Letra, const Icms &x) {
    switch (Letra) {
    case 't':
        // V4 must not be added here: it would drop the rows from an older document before their
        // checks could report them.
        return FCPSTRetido(x);
    case 'e':
        return Efetivo(x);
    }
    return LetraDesconhecida(Letra);
}

// Couples a table with the function that explains its letters; the two must be changed together,
// since the same letter may mean something else in another table. The span does not own its rows,
// so it may only point to tables with static lifetime.
struct Situacao {
    std::span<const Linha> Campos; // empty: the head only
    bool (*Letras)(char, const Icms &) = nullptr;
};

// Chooses the table by situation, and the version matters for cst60 alone. A situation that shares
// a group name with another need not share its table: cstRep60 takes ICMSST in every version, even
// where its group is called ICMS60.
Situacao SituacaoDe(TnfxCSTIcms CST, int Versao) {
    switch (CST) {
    case cst00:
        return {ICMS00, LetrasICMS00};
    case cst10:
    case cstPart10:
        return {ICMS10Part, LetrasICMS10Part};
    case cst20:
        return {ICMS20, LetrasICMS20};
    case cst30:
        return {ICMS30, LetrasICMS30};
    case cst40:
    case cst41:
    case cst50:
        return {ICMS40, LetrasICMS40};
    case cst51:
        return {ICMS51, LetrasICMS51};
    case cst60:
        // No letter function is given because neither row of that table has a condition. Adding a
        // conditional row there would also need a function here.
        if (Versao < 200)
            return {ICMS60Anterior200};
        return {ICMS60, LetrasICMS60};
    case cst70:
        return {ICMS70, LetrasICMS70};
    case cst90:
    case cstPart90:
        return {ICMS90Part, LetrasICMS90Part};
    case cstRep41:
    case cstRep60:
        return {ICMSST, LetrasICMSST};
    case cst45:
    case cst80:
    case cst81:
    case cstVazio:
    case cstICMSOutraUF:
    case cstICMSSN:
        break;
    }
    // An empty result is valid: WriteRows gets no rows, and the group closes after the CST.
    return {};
}

// The group ID selects the TXT record the group fills: ICMS90 fills the N10
// record, the one the TXT layout keeps for it; ICMS80 and ICMS81 have no
// record of their own.
std::string IdDoGrupo(TnfxCSTIcms CST) {
    switch (CST) {
    case cst90:
        return "N10";
    case cst80:
    case cst81:
        return "N";
    default:
        // Codes that share a group in the XML can still have separate records, as the ID comes
        // from the CST itself and not from the group's suffix.
        return "N" + CSTIcmsParaIDGrupo(CST);
    }
}

// Writes the inner group: the situation is chosen once, its letter function travels in icms, and
// the conditions of the rows call it from there while WriteRows runs. The suffix is computed once
// so that the opening and closing names match. For cst41 the group is ICMS40, while the CST row
// still carries the code of cst41 itself.
void GerarRegimeNormal(WriterContext &Ctx, const TICMS &ICMS) {
    const Situacao situacao = SituacaoDe(ICMS.CST, Ctx.Versao);
    const Icms icms{Ctx, ICMS, situacao.Letras};
    const std::string sufixo = SufixoDoGrupoICMS(ICMS.CST, Ctx.Versao);
    Ctx.Gerador.wGrupo("ICMS" + sufixo, IdDoGrupo(ICMS.CST));
    // Origem and Cabeca are single rows, wrapped as spans of one so that they pass through the
    // same loop as the tables. The origin has to come first, then the CST, then the situation's
    // own fields.
    WriteRows(Ctx, icms, std::span<const Linha>(&Origem, 1));
    WriteRows(Ctx, icms, std::span<const Linha>(&Cabeca, 1));
    WriteRows(Ctx, icms, situacao.Campos);
    Ctx.Gerador.wGrupo("/ICMS" + sufixo);
}

} // namespace
} // namespace icms

// Only the group name is decided here, not its content. Situations 40, 41 and 50 share one group,
// and so do the two Part situations, so the suffix cannot be turned back into a CST.
std::string SufixoDoGrupoICMS(TnfxCSTIcms CST, int Versao) {
    switch (CST) {
    case cst00:
        return "00";
    case cst10:
        return "10";
    case cst20:
        return "20";
    case cst30:
        return "30";
    case cst40:
    case cst41:
    case cst50:
        return "40";
    case cst51:
        return "51";
    case cst60:
        return "60";
    case cst70:
        return "70";
    case cst80:
        return "80";
    case cst81:
        return "81";
    case cst90:
        return "90";
    case cstPart10:
    case cstPart90:
        return "Part";
    case cstRep41:
        return "ST";
    case cstRep60:
        // Version 310 gives "60" and 400 gives "ST". The alert in the CST row uses the same limit,
        // so the two must change together.
        return Versao < 400 ? "60" : "ST";
    case cst45:
    case cstVazio:
    case cstICMSOutraUF:
    case cstICMSSN:
        break;
    }
    // With no suffix the inner group is called plain ICMS, inside the outer ICMS that
    // GerarGrupoICMS opens.
    return "";
}

// The environment compared is the one in the document itself, tpAmb, not the component's current
// setting. A homologation document under fgtSomenteProducao therefore gives false. The answer
// reaches the ICMS60 rows through Retido.
bool DeveGerarTagRejeicao938(const WriterContext &Ctx) {
    switch (Ctx.Opcoes.ForcarGerarTagRejeicao938) {
    case fgtSempre:
        return true;
    case fgtSomenteProducao:
        return Ctx.NFe.Ide.tpAmb == taProducao;
    case fgtSomenteHomologacao:
        return Ctx.NFe.Ide.tpAmb == taHomologacao;
    case fgtNunca:
        break;
    }
    return false;
}

// Item is a zero-based index into NFe.Det and is not checked here, so the caller must pass one
// that exists. The outer group opened here wraps exactly one inner group, written by the branch
// for the issuer's regime.
void GerarGrupoICMS(WriterContext &Ctx, int Item) {
    const TICMS &icms = Ctx.NFe.Det[Item].Imposto.ICMS;
    Ctx.Gerador.wGrupo("ICMS", "N01");
    // The regime comes from the issuer, so it is the same for all items of a document; every CRT
    // other than crtSimplesNacional takes the normal regime. The local variable icms does not hide
    // the namespace in the calls below, because a name before :: is never looked up as a variable.
    if (Ctx.NFe.Emit.CRT == crtSimplesNacional)
        icms::GerarSimplesNacional(Ctx, icms);
    else
        icms::GerarRegimeNormal(Ctx, icms);
    Ctx.Gerador.wGrupo("/ICMS");
}

} // namespace nfe
