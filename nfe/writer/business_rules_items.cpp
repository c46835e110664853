/*
 * Applies the item, total and payment rules to the document held by one shared run, which gathers
 * a line for each failure. A single pass over the items does three jobs: it reports item failures,
 * adds the counted amounts into one set of sums, and raises flags that later switch total rules
 * off or change them. The declared totals are compared only after that pass, because they need
 * finished sums and flags, and the payments come last. Amounts stay scaled integers throughout, so
 * comparisons are exact except for the small tolerance on ICMS.
 */
#include "nfe/writer/business_rules_items.h"

#include <algorithm>

#include "nfe/document/code_rules.h"
#include "nfe/document/conversion.h"
#include "nfe/writer/business_rule_messages.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/text_helpers.h"

namespace nfe {

namespace {

namespace r = rejection;

constexpr int GLP = 210203001; // the fuel code of liquefied petroleum gas
constexpr std::string_view SemGTIN = "SEM GTIN";

// The CFOPs an NFC-e may carry. The whole code must be one of them: a part of
// one ("510", "5", "01") is no CFOP.
constexpr std::string_view CFOPsNFCe[] = {"5101", "5102", "5103", "5104", "5115", "5405", "5656", "5667", "5933"};

// Strictly greater than zero: a negative amount counts as absent here, just as zero does.
bool Positive(rtl::Currency Value) {
    return Value.Raw() > 0;
}

bool AnyPositive(std::initializer_list<rtl::Currency> Values) {
    return std::any_of(Values.begin(), Values.end(), Positive);
}

// No tolerance: with four decimal places, a declared 10.00 against a sum of 10.0001 already
// differs. Widening the declared side keeps the comparison in 128 bits.
bool Differs(rtl::Currency Declared, Sum Summed) {
    return static_cast<Sum>(Declared.Raw()) != Summed;
}

// Whether the declared ICMS is more than 0.01 away from base times rate. The
// product is exact at ten places (both factors have four, the rate is then
// divided by 100); the difference is rounded to nine places, halves away from
// zero, before it is compared, so 0.0100000004 still passes.
bool IcmsDiffersFromBaseTimesRate(const TICMS &ICMS) {
    // The cast comes before the multiplication so that the product is formed in 128 bits. Base
    // 100.00 and rate 18 are 1000000 and 180000 raw; their product 180000000000 reads as 18.00 at
    // ten places.
    const Sum produto = static_cast<Sum>(ICMS.vBC.Raw()) * ICMS.pICMS.Raw();
    // The factor 1000000 lifts the declared value from four places to ten, so both sides share one
    // scale before the subtraction.
    Sum diferenca = static_cast<Sum>(ICMS.vICMS.Raw()) * 1000000 - produto;
    if (diferenca < 0)
        diferenca = -diferenca;
    // Adding 5 rounds halves away from zero only for a value that is not negative, which is why
    // the sign is dropped first. A difference of 0.0100000004 becomes 10000000 and passes;
    // 0.0100000005 becomes 10000001 and fails.
    const Sum noveCasas = (diferenca + 5) / 10;
    return noveCasas > 10000000; // 0.01 at nine places
}

// Either mark is enough: the NCM "00" or a service list code. The answer exempts the item from the
// NCM length rule and steers its PIS, COFINS and product value in the sums.
bool IsServiceItem(const TDetCollectionItem &Det) {
    return rtl::TrimControls(Det.Prod.NCM) == "00" || !IsBlank(Det.Imposto.ISSQN.cListServ);
}

bool IsNoGTIN(std::string_view GTIN) {
    return IsBlank(GTIN) || rtl::TrimControls(GTIN) == SemGTIN;
}

// Running sums in raw currency units, filled by Add for items that count towards the total and
// read by CheckTotals. PIS and COFINS are kept twice because service items are declared in a
// separate total group.
struct ItemSums {
    Sum vTotTrib = 0, vBC = 0, vICMS = 0, vICMSDeson = 0, vBCST = 0, vST = 0, vFrete = 0, vSeg = 0, vDesc = 0, vII = 0,
        vIPI = 0, vPIS = 0, vCOFINS = 0, vPISServ = 0, vCOFINSServ = 0, vOutro = 0, vFCP = 0, vFCPST = 0, vFCPSTRet = 0,
        vIPIDevol = 0, vProd = 0;

    // A service item sends its PIS and COFINS to the service sums and leaves its value out of
    // vProd, unless the invoice is an adjustment. All other amounts are added alike for both kinds
    // of item.
    void Add(const TDetCollectionItem &Det, bool Servico, bool Ajuste) {
        const TProd &prod = Det.Prod;
        const TImposto &imposto = Det.Imposto;
        const TICMS &icms = imposto.ICMS;
        vTotTrib += imposto.vTotTrib.Raw();
        vBC += icms.vBC.Raw();
        vICMS += icms.vICMS.Raw();
        vICMSDeson += icms.vICMSDeson.Raw();
        vBCST += icms.vBCST.Raw();
        vST += icms.vICMSST.Raw();
        vFrete += prod.vFrete.Raw();
        vSeg += prod.vSeg.Raw();
        vDesc += prod.vDesc.Raw();
        vII += imposto.II.vII.Raw();
        vIPI += imposto.IPI.vIPI.Raw();
        (Servico ? vPISServ : vPIS) += imposto.PIS.vPIS.Raw();
        (Servico ? vCOFINSServ : vCOFINS) += imposto.COFINS.vCOFINS.Raw();
        vOutro += prod.vOutro.Raw();
        vFCP += icms.vFCP.Raw();
        vFCPST += icms.vFCPST.Raw();
        vFCPSTRet += icms.vFCPSTRet.Raw();
        vIPIDevol += Det.vIPIDevol.Raw();
        if (!Servico || Ajuste)
            vProd += prod.vProd.Raw();
    }
};

// Marks that one item sets for the whole invoice. They start false and are only ever raised, so
// the order of the items does not matter.
struct ItemFlags {
    bool FaturamentoDireto = false;
    bool Importacao = false;
    bool CombustivelOutraUF = false;
};

// The rules only an NFC-e item has to pass.
void CheckNFCeItem(BusinessRuleRun &Run, const TDetCollectionItem &Det) {
    const TProd &prod = Det.Prod;
    const TImposto &imposto = Det.Imposto;
    const int n = prod.nItem;
    // Punctuation is dropped before the lookup, so "5.102" is found as "5102".
    const std::string cfop = rtl::SomenteDigitos(prod.CFOP);
    if (std::find(std::begin(CFOPsNFCe), std::end(CFOPsNFCe), cfop) == std::end(CFOPsNFCe))
        Run.FailItem(r::Text725, n);
    if (prod.IndTot == itNaoSomaTotalNFe)
        Run.FailItem(r::Text774, n);
    if (!prod.veicProd.chassi.empty())
        Run.FailItem(r::Text736, n);
    if (!prod.med.Empty())
        Run.FailItem(r::Text737, n);
    if (!prod.arma.Empty())
        Run.FailItem(r::Text738, n);
    if (!prod.nRECOPI.empty())
        Run.FailItem(r::Text348, n);
    if (imposto.ICMS.CST == cst50)
        Run.FailItem(r::Text766, n);
    if (imposto.ICMS.CST == cst51)
        Run.FailItem(r::Text740, n);
    if (OneOf(imposto.ICMS.CST, {cstPart10, cstPart90}))
        Run.FailItem(r::Text741, n);
    const TIPI &ipi = imposto.IPI;
    const rtl::Currency zero;
    // Compared with zero rather than tested for a positive amount, so a negative IPI value fails
    // as well. A filled cEnq is enough by itself.
    if (!ipi.cEnq.empty() || ipi.vBC != zero || ipi.qUnid != zero || ipi.vUnid != zero || ipi.pIPI != zero ||
        ipi.vIPI != zero)
        Run.FailItem(r::Text742, n);
    const TII &ii = imposto.II;
    // A CFOP such as "3102" yields two lines for the item, this one and Text725, since no accepted
    // NFC-e code begins with 3.
    if (AnyPositive({ii.vBc, ii.vDespAdu, ii.vII, ii.vIOF}) || prod.CFOP.starts_with('3'))
        Run.FailItem(r::Text743, n);
    const TPISST &pisst = imposto.PISST;
    if (AnyPositive({pisst.vBc, pisst.pPis, pisst.qBCProd, pisst.vAliqProd, pisst.vPIS}))
        Run.FailItem(r::Text746, n);
    const TCOFINSST &cofinsst = imposto.COFINSST;
    if (AnyPositive({cofinsst.vBC, cofinsst.pCOFINS, cofinsst.qBCProd, cofinsst.vAliqProd, cofinsst.vCOFINS}))
        Run.FailItem(r::Text749, n);
}

// The GTIN, scale, fuel and traceability rules of layout 4.00.
void CheckItemFrom400(BusinessRuleRun &Run, const TDetCollectionItem &Det, ItemFlags &Flags) {
    const TProd &prod = Det.Prod;
    const TComb &comb = prod.comb;
    const int n = prod.nItem;
    // Blank and "SEM GTIN" both mean there is no code to validate. Otherwise the validity and
    // prefix tests run independently, and the other GTIN must be present too: a real cEAN beside a
    // cEANTrib of "SEM GTIN" gives Text885. The next block mirrors this for cEANTrib.
    if (!IsBlank(prod.cEAN) && prod.cEAN != SemGTIN) {
        if (!GTINValido(prod.cEAN))
            Run.FailItem(r::Text611, n);
        if (!PrefixoGTINValido(prod.cEAN))
            Run.FailItem(r::Text882, n);
        if (IsNoGTIN(prod.cEANTrib))
            Run.FailItem(r::Text885, n);
    }
    if (!IsBlank(prod.cEANTrib) && prod.cEANTrib != SemGTIN) {
        if (!GTINValido(prod.cEANTrib))
            Run.FailItem(r::Text612, n);
        if (!PrefixoGTINValido(prod.cEANTrib))
            Run.FailItem(r::Text884, n);
        if (IsNoGTIN(prod.cEAN))
            Run.FailItem(r::Text886, n);
    }
    if (IsBlank(prod.cEAN))
        Run.FailItem(r::Text889, n);
    if (prod.indEscala == ieNaoRelevante && prod.CNPJFab.empty())
        Run.FailItem(r::Text879, n);
    if (!prod.CNPJFab.empty() && !CNPJValido(prod.CNPJFab))
        Run.FailItem(r::Text489, n);
    if (comb.cProdANP == GLP && !MesmoCodigo(prod.uTrib, "KG"))
        Run.FailItem(r::Text854, n);
    // One such fuel item lifts the interstate rule Text772 for the whole invoice in CheckTotals.
    if (!comb.UFcons.empty() && comb.UFcons != Run.NFe.Emit.EnderEmit.UF)
        Flags.CombustivelOutraUF = true;
    const std::int64_t emissao = Milliseconds(Run.NFe.Ide.dEmi);
    // An unset date is 0, so a batch with a manufacturing date but no expiry date fails Text870.
    // Each batch reports on its own, which can repeat a line for the same item.
    for (const TRastroCollectionItem &rastro : prod.rastro) {
        const std::int64_t fabricacao = Milliseconds(rastro.dFab);
        if (fabricacao > emissao)
            Run.FailItem(r::Text877, n);
        if (fabricacao > Milliseconds(rastro.dVal))
            Run.FailItem(r::Text870, n);
    }
    for (const TmedCollectionItem &med : prod.med) {
        if (!med.cProdANVISA.empty() && prod.rastro.Empty())
            Run.FailItem(r::Text873, n);
    }
    if (comb.cProdANP != GLP && AnyPositive({comb.pGLP, comb.pGNn, comb.pGNi}))
        Run.FailItem(r::Text461, n);
    // The three shares must make exactly 100: three times 33.3333 gives 99.9999 and fails.
    if (comb.cProdANP == GLP &&
        static_cast<Sum>(comb.pGLP.Raw()) + comb.pGNn.Raw() + comb.pGNi.Raw() != 100 * rtl::Currency::Scale)
        Run.FailItem(r::Text855, n);
}

void CheckItem(BusinessRuleRun &Run, const TDetCollectionItem &Det, ItemFlags &Flags) {
    const TNFe &NFe = Run.NFe;
    const TProd &prod = Det.Prod;
    const TICMS &icms = Det.Imposto.ICMS;
    const TISSQN &issqn = Det.Imposto.ISSQN;
    const int n = prod.nItem;

    // The length is taken after trimming, so padding cannot stand in for missing digits.
    if (!IsServiceItem(Det) && rtl::TrimControls(prod.NCM).size() < 8)
        Run.FailItem(r::Text777, n);
    if (Run.Modelo == 65)
        CheckNFCeItem(Run, Det);
    if (Run.Modelo == 55 && Run.Versao >= 4.0 && prod.comb.cProdANP == GLP && prod.comb.vPart.Raw() <= 0)
        Run.FailItem(r::Text856, n);
    // Base times rate is checked only for these four CSTs on a normal invoice; other purposes may
    // declare an ICMS that does not follow from it.
    if (OneOf(icms.CST, {cst00, cst10, cst20, cst70}) && NFe.Ide.finNFe == fnNormal &&
        IcmsDiffersFromBaseTimesRate(icms))
        Run.FailItem(r::Text528, n);
    if (icms.motDesICMS == mdiSuframa && NFe.Dest.ISUF.empty())
        Run.FailItem(r::Text625, n);
    if (NFe.Emit.IM.empty() &&
        (AnyPositive({issqn.vBC, issqn.vAliq, issqn.vISSQN}) || issqn.cMunFG > 0 || !issqn.cListServ.empty()))
        Run.FailItem(r::Text530, n);
    if (issqn.cMunFG > 0 && !CodigoMunicipioValido(issqn.cMunFG))
        Run.FailItem(r::Text287, n);
    if (Run.Versao >= 4.0)
        CheckItemFrom400(Run, Det, Flags);
}

void CheckTotals(BusinessRuleRun &Run, const ItemSums &S, const ItemFlags &Flags) {
    const TNFe &NFe = Run.NFe;
    const TICMSTot &tot = NFe.Total.ICMSTot;
    const TISSQNtot &issqnTot = NFe.Total.ISSQNtot;

    // An interstate operation within one state is accepted when issuer and recipient have the same
    // CNPJ or CPF, or when a fuel item named another state.
    if (!Flags.CombustivelOutraUF && NFe.Ide.idDest == doInterestadual &&
        NFe.Dest.EnderDest.UF == NFe.Emit.EnderEmit.UF && NFe.Dest.CNPJCPF != NFe.Emit.CNPJCPF)
        Run.Fail(r::Text772);
    if (Differs(tot.vBC, S.vBC))
        Run.Fail(r::Text531);
    if (Differs(tot.vICMS, S.vICMS))
        Run.Fail(r::Text532);
    if (Differs(tot.vICMSDeson, S.vICMSDeson))
        Run.Fail(r::Text795);
    if (Differs(tot.vBCST, S.vBCST))
        Run.Fail(r::Text533);
    if (Differs(tot.vST, S.vST))
        Run.Fail(r::Text534);
    if (Differs(tot.vProd, S.vProd))
        Run.Fail(r::Text564);
    if (Differs(tot.vFrete, S.vFrete))
        Run.Fail(r::Text535);
    if (Differs(tot.vSeg, S.vSeg))
        Run.Fail(r::Text536);
    if (Differs(tot.vDesc, S.vDesc))
        Run.Fail(r::Text537);
    if (Differs(tot.vII, S.vII))
        Run.Fail(r::Text601);
    if (Differs(tot.vIPI, S.vIPI))
        Run.Fail(r::Text538);
    if (Differs(tot.vPIS, S.vPIS))
        Run.Fail(r::Text602);
    if (Differs(tot.vCOFINS, S.vCOFINS))
        Run.Fail(r::Text603);
    if (Differs(tot.vOutro, S.vOutro))
        Run.Fail(r::Text604);
    if (Differs(issqnTot.vPIS, S.vPISServ))
        Run.Fail(r::Text608);
    if (Differs(issqnTot.vCOFINS, S.vCOFINSServ))
        Run.Fail(r::Text609);
    if (Differs(tot.vFCP, S.vFCP))
        Run.Fail(r::Text861);
    if (Run.Modelo == 55 && Differs(tot.vFCPST, S.vFCPST))
        Run.Fail(r::Text862);
    if (Run.Modelo == 55 && Differs(tot.vFCPSTRet, S.vFCPSTRet))
        Run.Fail(r::Text859);
    if (Run.Modelo == 55 && Differs(tot.vIPIDevol, S.vIPIDevol))
        Run.Fail(r::Text863);

    // A vehicle billed directly to its buyer leaves the ST amounts and the
    // returned IPI out of the invoice total.
    Sum T = S.vProd + S.vFrete + S.vSeg + S.vOutro + S.vII + S.vIPI + issqnTot.vServ.Raw() - (S.vDesc + S.vICMSDeson);
    // With vProd 100.00, vFrete 10.00, vDesc 5.00 and vST 8.00, T is 105.00 before this step and
    // 113.00 after it. Services enter T through the declared vServ.
    if (!Flags.FaturamentoDireto)
        T += S.vST + S.vFCPST + S.vIPIDevol;
    // A total that leaves the relieved ICMS in passes too.
    if (!Flags.Importacao && Differs(tot.vNF, T) && Differs(tot.vNF, T + S.vICMSDeson))
        Run.Fail(r::Text610);
    if (Differs(tot.vTotTrib, S.vTotTrib))
        Run.Fail(r::Text685);
}

// Compares the payments with the declared vNF, not with the total recomputed from the items, so a
// wrong vNF can fail here as well as in CheckTotals.
void CheckPayments(BusinessRuleRun &Run) {
    const TNFe &NFe = Run.NFe;
    const TpagCollection &pag = NFe.pag;
    const Sum vNF = NFe.Total.ICMSTot.vNF.Raw();
    const Sum vTroco = pag.vTroco.Raw();
    Sum P = 0;
    bool semPagamento = false;
    for (const TpagCollectionItem &pagamento : pag) {
        P += pagamento.vPag.Raw();
        semPagamento = semPagamento || pagamento.tPag == fpSemPagamento;
    }

    if (Run.Modelo == 65 && Run.Versao < 4.0 && P != vNF)
        Run.Fail(r::Text767);
    if (Run.Versao < 4.0)
        return;
    const TnfxFinalidadeNFe finNFe = NFe.Ide.finNFe;
    if (OneOf(finNFe, {fnNormal, fnComplementar})) {
        if (Run.Modelo == 65 && semPagamento)
            Run.Fail(r::Text899);
        if (Run.Modelo == 65 && vNF > P)
            Run.Fail(r::Text865);
        // Without change, paying too much fails for both models, while paying too little fails
        // only for model 65. With change the match must be exact: 100.00 paid and 10.00 returned
        // fit a vNF of 90.00.
        if (vTroco == 0 && P > vNF)
            Run.Fail(r::Text866);
        if (vTroco > 0 && vNF != P - vTroco)
            Run.Fail(r::Text869);
    } else if (finNFe == fnDevolucao) {
        // One line for each payment that carries a real form; a return without payments passes.
        for (const TpagCollectionItem &pagamento : pag) {
            if (pagamento.tPag != fpSemPagamento)
                Run.Fail(r::Text871);
        }
    }
}

} // namespace

void CheckItemsTotalsAndPayments(BusinessRuleRun &Run) {
    const bool ajuste = Run.NFe.Ide.finNFe == fnAjuste;
    ItemSums sums;
    ItemFlags flags;
    for (const TDetCollectionItem &det : Run.NFe.Det) {
        CheckItem(Run, det, flags);
        // An item outside the total is still checked above, but adds nothing to the sums.
        if (det.Prod.IndTot == itSomaTotalNFe)
            sums.Add(det, IsServiceItem(det), ajuste);
        // Items outside the total still mark the invoice.
        if (det.Prod.veicProd.tpOP == toFaturamentoDireto)
            flags.FaturamentoDireto = true;
        if (det.Prod.CFOP.starts_with('3'))
            flags.Importacao = true;
    }
    CheckTotals(Run, sums, flags);
    CheckPayments(Run);
}

} // namespace nfe
