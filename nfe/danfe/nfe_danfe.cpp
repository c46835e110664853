/*
 * Composes the text printed under an item's description and works out the discount and
 * approximate-tax figures of the NF-e. ManterinfAdProd chains the pieces, with ManterValAprox
 * checking the item index itself because it can also be called alone. Percentages are computed
 * over fixed-point sums and guarded against a base of zero.
 */
#include "nfe/danfe/nfe_danfe.h"

#include "nfe/danfe/text_pieces.h"
#include "platform/rtl/text_helpers.h"

namespace nfe {

void TDfxNFeDANFEClass::SetTributosPercentual(TnfxPercentualTributos Value) {
    FTributosPercentual = Value;
    if (Value != ptPersonalizado)
        FTributosPercentualPersonalizado = 0;
}

void TDfxNFeDANFEClass::SetTributosPercentualPersonalizado(double Value) {
    // The mode has to be set first: a value given under another mode is stored as 0.
    FTributosPercentualPersonalizado = FTributosPercentual == ptPersonalizado ? Value : 0;
}

std::string TDfxNFeDANFEClass::ManterinfAdProd(const TNFe &aNFE, int inItem) const {
    // The check stands before Det is indexed; an invalid index yields an empty text.
    if (!ValidItem(aNFE, inItem))
        return "";
    std::string texto = TDfxDFeDANFeReport::ManterinfAdProd(aNFE, inItem) + ManterValAprox(aNFE, inItem);
    if (ImprimeDetalhamentoEspecifico) {
        texto += ManterVeiculos(aNFE, inItem);
        texto += ManterMedicamentos(aNFE, inItem);
        texto += ManterRastro(aNFE, inItem);
        texto += ManterArma(aNFE, inItem);
        texto += ManterCombustivel(aNFE, inItem);
    }
    return texto;
}

std::string TDfxNFeDANFEClass::ManterValAprox(const TNFe &aNFE, int inItem) const {
    if (!ExibeTotalTributosItem || !ValidItem(aNFE, inItem))
        return "";
    const TDetCollectionItem &item = aNFE.Det[inItem];
    const rtl::Currency vTotTrib = item.Imposto.vTotTrib;
    if (vTotTrib == rtl::Currency())
        return "";
    std::string texto = SeparadorDetalhamentos() + "Val Aprox Tributos: " + Money(vTotTrib);
    // The base is summed in fixed point, so it is exact to four places.
    const TProd &prod = item.Prod;
    // The base is the product value unless ptValorNF asks for the item's share of the note's
    // total. Taxes of 30 over a product of 100 print 30%; with 20 of freight the base is 120 and
    // the result 25%.
    rtl::Currency base = prod.vProd;
    if (TributosPercentual() == ptValorNF)
        base = prod.vProd + prod.vFrete + prod.vOutro + prod.vSeg + item.Imposto.IPI.vIPI + item.Imposto.ICMS.vICMSST;
    if (base != rtl::Currency()) {
        const rtl::Extended percentual = vTotTrib.ToExtended() * 100 / base.ToExtended();
        texto += " (" + rtl::FormatarNumeroBR(percentual, ",0.00") + "%)";
    }
    return texto;
}

double TDfxNFeDANFEClass::ManterVDesc(rtl::Currency dvDesc, double dVUnCom, rtl::Currency dQCom) const {
    if (!ImprimeDescPorPercentual)
        return dvDesc.ToDouble();
    const rtl::Currency zero;
    // A discount of 5 on 2 units at 50 gives 5 * 100 / 100 = 5 percent.
    if (dvDesc > zero && dVUnCom > 0 && dQCom > zero)
        return static_cast<double>(dvDesc.ToExtended() * 100 / (dVUnCom * dQCom.ToExtended()));
    return 0;
}

double TDfxNFeDANFEClass::ManterVTribPerc(rtl::Currency dVTotTrib, rtl::Currency dVProd, rtl::Currency dVNF) const {
    // Percentage of dVTotTrib over a base, with 0 standing for a zero or negative base so nothing
    // is divided by it.
    auto sobre = [dVTotTrib](rtl::Currency base) {
        return base > rtl::Currency() ? static_cast<double>(dVTotTrib.ToExtended() * 100 / base.ToExtended()) : 0.0;
    };
    switch (TributosPercentual()) {
    case ptValorNF:
        return sobre(dVNF);
    case ptPersonalizado:
        return TributosPercentualPersonalizado();
    case ptValorProdutos:
    default:
        return sobre(dVProd);
    }
}

bool TDfxNFeDANFEClass::ManterColunaDesconto(double Value) const {
    switch (ImprimeDescAcrescItem) {
    case idaiNunca:
        return false;
    case idaiComValor:
        return Value > 0;
    case idaiSempre:
    default:
        return true;
    }
}

} // namespace nfe
