// The specific details of an item (vehicle, medicines, traceability,
// weapons, fuel) as the item's description cell carries them.
#include <utility>

#include "nfe/danfe/nfe_danfe.h"
#include "nfe/danfe/text_pieces.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/number_format.h"

namespace nfe {

namespace {

// A detail text under way: it opens with the separator, and each field adds
// its label, its value and the separator.
class DetailText {
public:
    // With "|" as separator, two fields give "|A: 1|B: 2|". With no field added the text is the
    // separator alone, not an empty string.
    explicit DetailText(std::string Separator) : FSeparator(std::move(Separator)), FText(FSeparator) {}

    // An empty value still prints its label, so callers test optional values before calling.
    void Field(const std::string &Label, const std::string &Value) { FText += Label + Value + FSeparator; }
    // A member missing from the set drops label, value and separator together. The value is worked
    // out by the caller before this test, whether or not it ends up printed.
    template <class Set, class E>
    void Field(const Set &Enabled, E Member, const std::string &Label, const std::string &Value) {
        if (Enabled.Contains(Member))
            Field(Label, Value);
    }

    const std::string &Text() const { return FText; }

private:
    // Must stay declared before FText: members are initialised in declaration order, and FText
    // starts as a copy of this one.
    std::string FSeparator;
    std::string FText;
};

// Uses fixed Brazilian settings, so the date does not follow the machine's regional format.
std::string ShortDate(rtl::TDateTime Date) {
    return rtl::DateToStr(Date, rtl::TFormatSettings::Brazilian());
}

std::string IntText(int Value) {
    return rtl::IntToStr(Value);
}

} // namespace

// The chassis number decides whether the item is a vehicle: without it the result is empty, with
// no separator either. Past that test the fields print in the order of the calls, filtered by
// DetVeiculos, and a field left blank in the document still shows its label.
std::string TDfxNFeDANFEClass::ManterVeiculos(const TNFe &aNFE, int inItem) const {
    if (!ValidItem(aNFE, inItem))
        return "";
    const TveicProd &v = aNFE.Det[inItem].Prod.veicProd;
    if (v.chassi.empty())
        return "";
    const TDetVeiculos &s = DetVeiculos;
    DetailText d(SeparadorDetalhamentos());
    d.Field(s, dv_tpOp, "TIPO DA OPERAÇÃO: ", TipoOperacaoToDescricao(v.tpOP));
    d.Field(s, dv_chassi, "CHASSI: ", v.chassi);
    d.Field(s, dv_cCor, "CÓDIGO DA COR: ", v.cCor);
    d.Field(s, dv_xCor, "NOME DA COR: ", v.xCor);
    d.Field(s, dv_pot, "POTÊNCIA DO MOTOR: ", v.pot);
    d.Field(s, dv_cilin, "CILINDRADAS: ", v.Cilin);
    d.Field(s, dv_pesoL, "PESO LÍQUIDO: ", v.pesoL);
    d.Field(s, dv_pesoB, "PESO BRUTO: ", v.pesoB);
    d.Field(s, dv_nSerie, "NÚMERO DE SÉRIE: ", v.nSerie);
    d.Field(s, dv_tpComb, "COMBUSTÍVEL: ", VeiculoCombustivelToDescricao(v.tpComb));
    d.Field(s, dv_nMotor, "NÚMERO DO MOTOR: ", v.nMotor);
    d.Field(s, dv_CMT, "CAP. MÁX. TRAÇÃO: ", v.CMT);
    d.Field(s, dv_dist, "DISTÂNCIA ENTRE EIXOS: ", v.dist);
    // Numeric fields are not tested for zero, so a year that was not filled in prints as 0 while
    // its flag is on.
    d.Field(s, dv_anoMod, "ANO DO MODELO: ", IntText(v.anoMod));
    d.Field(s, dv_anoFab, "ANO DE FABRICAÇÃO: ", IntText(v.anoFab));
    d.Field(s, dv_tpPint, "TIPO DE PINTURA: ", v.tpPint);
    d.Field(s, dv_tpVeic, "TIPO DE VEÍCULO: ", VeiculoTipoToDescricao(v.tpVeic));
    d.Field(s, dv_espVeic, "ESPÉCIE DO VEÍCULO: ", VeiculoEspecieToDescricao(v.espVeic));
    d.Field(s, dv_VIN, "VIN (CHASSI): ", VeiculoVINToDescricao(v.VIN));
    d.Field(s, dv_condVeic, "CONDIÇÃO DO VEÍCULO: ", CondicaoVeiculoToDescricao(v.condVeic));
    d.Field(s, dv_cMod, "CÓDIGO MARCA MODELO: ", v.cMod);
    d.Field(s, dv_cCorDENATRAN, "CÓDIGO COR DENATRAN: ", VeiculoCorDENATRANToDescricao(v.cCorDENATRAN));
    d.Field(s, dv_lota, "CAPACIDADE MÁXIMA DE LOTAÇÃO: ", IntText(v.lota));
    d.Field(s, dv_tpRest, "RESTRIÇÃO: ", VeiculoRestricaoToDescricao(v.tpRest));
    return d.Text();
}

// Medicines follow one another in a single text, with nothing but the separator between them. From
// 4.00, with "|" as separator, codes 1 and 2 without a maximum price give "|C.P. ANVISA 1|C.P.
// ANVISA 2|".
std::string TDfxNFeDANFEClass::ManterMedicamentos(const TNFe &aNFE, int inItem) const {
    if (!ValidItem(aNFE, inItem))
        return "";
    const TmedCollection &meds = aNFE.Det[inItem].Prod.med;
    if (meds.Empty())
        return "";
    // From layout 4.00 the batch moved to the traceability group; the
    // medicine keeps only its ANVISA code, printed whatever the flags say.
    bool ok = false;
    // The version is mapped to its enumerated value first, so the comparison is made between known
    // layouts and not between floating-point numbers.
    const bool layout400 = NumeroParaVersaoDF(ok, aNFE.infNFe.Versao()) >= ve400;
    const TDetMedicamentos &s = DetMedicamentos;
    DetailText d(SeparadorDetalhamentos());
    for (const TmedCollectionItem &med : meds) {
        if (layout400) {
            d.Field("C.P. ANVISA ", med.cProdANVISA);
        } else {
            d.Field(s, dm_nLote, "LOTE: ", med.nLote);
            d.Field(s, dm_qLote, "QTD: ", WithPlaces(med.qLote, 3));
            d.Field(s, dm_dFab, "FAB: ", ShortDate(med.dFab));
            d.Field(s, dm_dVal, "VAL: ", ShortDate(med.dVal));
        }
        // The price applies to both layouts, but needs an amount above zero as well as its flag.
        if (med.vPMC > rtl::Currency())
            d.Field(s, dm_vPMC, "PMC: R$", Money(med.vPMC));
    }
    return d.Text();
}

// Here an empty flag set ends the work at once and returns an empty string. The sibling methods
// have no such test and would return the lone separator for an item that has the data.
std::string TDfxNFeDANFEClass::ManterRastro(const TNFe &aNFE, int inItem) const {
    if (DetRastros.Empty() || !ValidItem(aNFE, inItem))
        return "";
    const TRastroCollection &rastros = aNFE.Det[inItem].Prod.rastro;
    if (rastros.Empty())
        return "";
    const TDetRastros &s = DetRastros;
    DetailText d(SeparadorDetalhamentos());
    for (const TRastroCollectionItem &r : rastros) {
        d.Field(s, dr_nLote, "LOTE: ", r.nLote);
        d.Field(s, dr_qLote, "QTD: ", Money(r.qLote));
        d.Field(s, dr_dFab, "FAB: ", rtl::DataHoraParaTexto(r.dFab, "DD/MM/YYYY"));
        d.Field(s, dr_dVal, "VAL: ", rtl::DataHoraParaTexto(r.dVal, "DD/MM/YYYY"));
        // The aggregation code is optional, so its label is left out when the code is blank,
        // whatever the flag says.
        if (!r.cAgreg.empty())
            d.Field(s, dr_cAgreg, "C.AGREGAÇÃO: ", r.cAgreg);
    }
    return d.Text();
}

// Each weapon adds up to four fields to the same text. The type label, when enabled, is what marks
// the start of the next weapon.
std::string TDfxNFeDANFEClass::ManterArma(const TNFe &aNFE, int inItem) const {
    if (!ValidItem(aNFE, inItem))
        return "";
    const TarmaCollection &armas = aNFE.Det[inItem].Prod.arma;
    if (armas.Empty())
        return "";
    const TDetArmamentos &s = DetArmamentos;
    DetailText d(SeparadorDetalhamentos());
    for (const TarmaCollectionItem &a : armas) {
        d.Field(s, da_tpArma, "TIPO DE ARMA: ", TipoArmaToDescricao(a.tpArma));
        d.Field(s, da_nSerie, "No. SÉRIE ARMA: ", a.nSerie);
        d.Field(s, da_nCano, "No. SÉRIE CANO: ", a.nCano);
        d.Field(s, da_descr, "DESCRIÇÃO ARMA: ", a.descr);
    }
    return d.Text();
}

std::string TDfxNFeDANFEClass::ManterCombustivel(const TNFe &aNFE, int inItem) const {
    if (!ValidItem(aNFE, inItem))
        return "";
    const TComb &c = aNFE.Det[inItem].Prod.comb;
    // A product code of zero or less means the item carries no fuel data.
    if (c.cProdANP <= 0)
        return "";
    const rtl::Currency zero;
    const TDetCombustiveis &s = DetCombustiveis;
    DetailText d(SeparadorDetalhamentos());
    d.Field(s, dc_cProdANP, "CÓD. PRODUTO ANP: ", IntText(c.cProdANP));
    // Authorization and ambient-temperature quantity depend on having a value as well as on their
    // flags; the state of consumption depends on its flag alone.
    if (!c.CODIF.empty())
        d.Field(s, dc_CODIF, "AUTORIZAÇÃO/CODIF: ", c.CODIF);
    if (c.qTemp > zero)
        d.Field(s, dc_qTemp, "QTD. FATURADA TEMP. AMBIENTE: ", WithPlaces(c.qTemp, 4));
    d.Field(s, dc_UFCons, "UF DE CONSUMO: ", c.UFcons);
    // dc_CIDE has no field of its own: the three CIDE fields answer to
    // their own flags.
    if (c.CIDE.qBCProd > zero) {
        // The base quantity alone opens this group: once it is above zero, a rate or an amount of
        // zero is printed too.
        d.Field(s, dc_qBCProd, "BASE DE CÁLCULO CIDE: ", WithPlaces(c.CIDE.qBCProd, 4));
        d.Field(s, dc_vAliqProd, "ALÍQUOTA CIDE: ", WithPlaces(c.CIDE.vAliqProd, 4));
        d.Field(s, dc_vCIDE, "VALOR CIDE: ", Money(c.CIDE.vCIDE));
    }
    const Tencerrante &e = c.encerrante;
    // The nozzle number decides whether the meter readings print. These fields use the plain Field
    // call, so no flag in DetCombustiveis can turn them off.
    if (e.nBico > 0) {
        // The empty value makes this a heading followed by the separator. With "|" as separator,
        // nozzle 3, no pump and tank 1 begin as "ENCERRANTE|BICO: 3|TANQUE: 1|".
        d.Field("ENCERRANTE", "");
        d.Field("BICO: ", IntText(e.nBico));
        // The pump is left out when its number is zero, whereas the tank prints even as 0.
        if (e.nBomba > 0)
            d.Field("BOMBA: ", IntText(e.nBomba));
        d.Field("TANQUE: ", IntText(e.nTanque));
        d.Field("NO INÍCIO: ", WithPlaces(e.vEncIni, 3));
        d.Field("NO FINAL: ", WithPlaces(e.vEncFin, 3));
    }
    return d.Text();
}

} // namespace nfe
