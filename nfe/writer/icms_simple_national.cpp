// The ICMSSN groups of an issuer under the simple national regime, chosen by
// the item's CSOSN; the CST is not looked at.
#include <span>

#include "nfe/writer/icms_rows.h"

namespace nfe::icms {

namespace {

using T = TICMS;

const Linha CabecaSN = {"N12a", "CSOSN", tcStr, 3, 3, 1, D("CSOSN"), CodigoDe<&T::CSOSN, CSOSNIcmsToStr>};

constexpr Linha ICMSSN101[] = {
    {"N29", "pCredSN", tcTaxa, 0, 0, 1, D("pCredSN"), Valor<&T::pCredSN>},
    {"N30", "vCredICMSSN", tcDe2, 1, 15, 1, D("vCredICMSSN"), Valor<&T::vCredICMSSN>},
};

// Here the FCP-ST rows are optional; in ICMSSN202 and ICMSSN900 they are not.
constexpr auto ICMSSN201 =
    Juntar(LinhasST(nullptr, 0), std::to_array<Linha>({
                                     {"N29", "pCredSN", tcTaxa, 0, 0, 1, D("pCredSN"), Valor<&T::pCredSN>},
                                     {"N30", "vCredICMSSN", tcDe2, 1, 15, 1, D("vCredICMSSN"), Valor<&T::vCredICMSSN>},
                                 }));

// csosn202 and csosn203.
constexpr auto ICMSSN202 = LinhasST(nullptr, 1);

// pST carries the ID N26.1 here. vICMSSubstituto is written even when zero
// while the Rejeição 938 switch is on: one row for each state of the switch.
constexpr Linha ICMSSN500[] = {
    {"N26", "vBCSTRet", tcDe2, 1, 15, 1, D("vBCSTRet"), Valor<&T::vBCSTRet>, Se<'r'>},
    {"N26.1", "pST", tcTaxa, 0, 0, 1, D("pST"), Valor<&T::pST>, Se<'r', '4'>},
    {"N26b", "vICMSSubstituto", tcDe2, 1, 15, 1, D("vICMSSubstituto"), Valor<&T::vICMSSubstituto>, Se<'r', '4', 'R'>},
    {"N26b", "vICMSSubstituto", tcDe2, 1, 15, 0, D("vICMSSubstituto"), Valor<&T::vICMSSubstituto>, Se<'r', '4', 'N'>},
    {"N27", "vICMSSTRet", tcDe2, 1, 15, 1, D("vICMSSTRet"), Valor<&T::vICMSSTRet>, Se<'r'>},
    {"N27a", "vBCFCPSTRet", tcDe2, 1, 15, 1, D("vBCFCPSTRet"), Valor<&T::vBCFCPSTRet>, Se<'t'>},
    {"N27b", "pFCPSTRet", tcTaxa, 0, 0, 1, D("pFCPSTRet"), Valor<&T::pFCPSTRet>, Se<'t'>},
    {"N27d", "vFCPSTRet", tcDe2, 1, 15, 1, D("vFCPSTRet"), Valor<&T::vFCPSTRet>, Se<'t'>},
    {"N34", "pRedBCEfet", tcTaxa, 0, 0, 1, D("pRedBCEfet"), Valor<&T::pRedBCEfet>, Se<'e'>},
    {"N35", "vBCEfet", tcDe2, 1, 15, 1, D("vBCEfet"), Valor<&T::vBCEfet>, Se<'e'>},
    {"N36", "pICMSEfet", tcTaxa, 0, 0, 1, D("pICMSEfet"), Valor<&T::pICMSEfet>, Se<'e'>},
    {"N37", "vICMSEfet", tcDe2, 1, 15, 1, D("vICMSEfet"), Valor<&T::vICMSEfet>, Se<'e'>},
};

constexpr auto ICMSSN900 =
    Juntar(std::to_array<Linha>({
               {"N13", "modBC", tcStr, 1, 1, 1, D("modBC"), CodigoDe<&T::modBC, DeterminacaoBaseIcmsToStr>, Se<'b'>},
               {"N15", "vBC", tcDe2, 1, 15, 1, D("vBC"), Valor<&T::vBC>, Se<'b'>},
               {"N14", "pRedBC", tcTaxa, 0, 0, 0, D("pRedBC"), Valor<&T::pRedBC>, Se<'b'>},
               {"N16", "pICMS", tcTaxa, 0, 0, 1, D("pICMS"), Valor<&T::pICMS>, Se<'b'>},
               {"N17", "vICMS", tcDe2, 1, 15, 1, D("vICMS"), Valor<&T::vICMS>, Se<'b'>},
           }),
           LinhasST(Se<'c'>, 1),
           std::to_array<Linha>({
               {"N29", "pCredSN", tcTaxa, 0, 0, 1, D("pCredSN"), Valor<&T::pCredSN>, Se<'k'>},
               {"N30", "vCredICMSSN", tcDe2, 1, 15, 1, D("vCredICMSSN"), Valor<&T::vCredICMSSN>, Se<'k'>},
           }));

// One meaning for each letter across the ICMSSN tables; no letter means two
// things in two of them.
bool LetrasSN(char Letra, const Icms &x) {
    const bool v4 = x.Ctx.Since(400);
    switch (Letra) {
    case 'b':
        return AlgumPositivo(x.I.vBC, x.I.vICMS);
    case 'c':
        return AlgumPositivo(x.I.vBCST, x.I.vICMSST);
    case 's':
        return v4 && AlgumPositivo(x.I.vBCFCPST, x.I.pFCPST, x.I.vFCPST);
    case 'r':
        // No lower version bound, unlike ICMS60.
        return AlgumPositivo(x.I.vBCSTRet, x.I.pST, x.I.vICMSSubstituto, x.I.vICMSSTRet) ||
               DeveGerarTagRejeicao938(x.Ctx);
    case 't':
        return v4 && AlgumPositivo(x.I.vBCFCPSTRet, x.I.pFCPSTRet, x.I.vFCPSTRet);
    case 'e':
        return v4 && AlgumPositivo(x.I.pRedBCEfet, x.I.vBCEfet, x.I.pICMSEfet, x.I.vICMSEfet);
    case 'k':
        return Positivo(x.I.pCredSN);
    }
    return LetraDesconhecida(Letra);
}

std::span<const Linha> CamposDe(TnfxCSOSNIcms CSOSN) {
    switch (CSOSN) {
    case csosn101:
        return ICMSSN101;
    case csosn201:
        return ICMSSN201;
    case csosn202:
    case csosn203:
        return ICMSSN202;
    case csosn500:
        return ICMSSN500;
    case csosn900:
        return ICMSSN900;
    case csosnVazio:
    case csosn102:
    case csosn103:
    case csosn300:
    case csosn400:
        break;
    }
    return {};
}

} // namespace

void GerarSimplesNacional(WriterContext &Ctx, const TICMS &ICMS) {
    const Icms icms{Ctx, ICMS, LetrasSN};
    const std::string sufixo = CSOSNParaSufixoGrupo(ICMS.CSOSN);
    Ctx.Gerador.wGrupo("ICMSSN" + sufixo, "N" + CSOSNParaIDGrupo(ICMS.CSOSN));
    WriteRows(Ctx, icms, std::span<const Linha>(&Origem, 1));
    WriteRows(Ctx, icms, std::span<const Linha>(&CabecaSN, 1));
    WriteRows(Ctx, icms, CamposDe(ICMS.CSOSN));
    // A credit without its rate is left out with the rate; say so rather
    // than lose it silently.
    if (ICMS.CSOSN == csosn900 && Positivo(ICMS.vCredICMSSN) && !Positivo(ICMS.pCredSN))
        Ctx.Gerador.wAlerta("N30", "vCredICMSSN", D("vCredICMSSN"), ConteudoInvalido);
    Ctx.Gerador.wGrupo("/ICMSSN" + sufixo);
}

} // namespace nfe::icms
