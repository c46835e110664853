// TDfxNFeDANFEClass: the NF-e DANFE. It adds the NF-e options (receipt
// stub, invoice block, ISSQN, referenced documents, specific item details,
// tax percentage, payments) and builds the item-description extension and
// the additional-information text. Printing belongs to its descendants.
#pragma once

#include <string>

#include "nfe/danfe/danfe_enums.h"
#include "nfe/danfe/danfe_report.h"
#include "nfe/document/dfe_enums.h"
#include "nfe/document/nfe_enums.h"
#include "nfe/document/nfe_model.h"
#include "platform/rtl/currency.h"

namespace nfe {

class TDfxNFeDANFEClass : public TDfxDFeDANFeReport {
public:
    std::string ClassName() const override { return "TDfxNFeDANFEClass"; }

    TImprimirUnidQtdeValor ImprimeValor = iuComercial;
    bool ImprimeDescPorPercentual = false;
    bool ImprimeDetalhamentoEspecifico = true;
    TnfxImprimeDescAcrescItem ImprimeDescAcrescItem = idaiSempre;
    TPosRecibo PosCanhoto = prCabecalho;
    TPosReciboLayout PosCanhotoLayout = prlPadrao;
    bool ExibeResumoCanhoto = true;
    std::string TextoResumoCanhoto;
    bool ExibeCampoFatura = true;
    bool ExibeDadosISSQN = false;
    bool ExibeDadosDocReferenciados = true;
    TDetVeiculos DetVeiculos{dv_chassi, dv_xCor, dv_nSerie, dv_tpComb, dv_nMotor, dv_anoMod, dv_anoFab};
    TDetMedicamentos DetMedicamentos{dm_nLote, dm_qLote, dm_dFab, dm_dVal, dm_vPMC};
    TDetArmamentos DetArmamentos{da_tpArma, da_nSerie, da_nCano, da_descr};
    TDetCombustiveis DetCombustiveis{dc_cProdANP, dc_CODIF,   dc_qTemp,     dc_UFCons,
                                     dc_CIDE,     dc_qBCProd, dc_vAliqProd, dc_vCIDE};
    TDetRastros DetRastros{dr_nLote, dr_qLote, dr_dFab, dr_dVal, dr_cAgreg};
    bool ExpandirDadosAdicionaisAuto = false;
    TnfxInformacoesDePagamento ExibeCampoDePagamento = eipNunca;

    // The base of the approximate-tax percentage. Any setting but
    // ptPersonalizado clears the custom percentage, which is kept only
    // under ptPersonalizado (0 otherwise).
    TnfxPercentualTributos TributosPercentual() const { return FTributosPercentual; }
    void SetTributosPercentual(TnfxPercentualTributos Value);
    double TributosPercentualPersonalizado() const { return FTributosPercentualPersonalizado; }
    void SetTributosPercentualPersonalizado(double Value);

    // The item's additional information, then its approximate taxes, then
    // (with ImprimeDetalhamentoEspecifico) its specific details.
    std::string ManterinfAdProd(const TNFe &aNFE, int inItem) const override;
    // "Val Aprox Tributos: " and the item's vTotTrib with its percentage.
    virtual std::string ManterValAprox(const TNFe &aNFE, int inItem) const;
    // Specific details of an item, each field led by its label and followed
    // by the separator; fields outside the detail sets are left out.
    virtual std::string ManterVeiculos(const TNFe &aNFE, int inItem) const;
    virtual std::string ManterMedicamentos(const TNFe &aNFE, int inItem) const;
    virtual std::string ManterRastro(const TNFe &aNFE, int inItem) const;
    virtual std::string ManterArma(const TNFe &aNFE, int inItem) const;
    virtual std::string ManterCombustivel(const TNFe &aNFE, int inItem) const;

    // The discount to print: the amount, or with ImprimeDescPorPercentual its
    // share of unit price × quantity in percent (0 when a factor is not
    // positive).
    virtual double ManterVDesc(rtl::Currency dvDesc, double dVUnCom, rtl::Currency dQCom) const;
    // The approximate-tax percentage by TributosPercentual; 0 over a base
    // that is not positive.
    virtual double ManterVTribPerc(rtl::Currency dVTotTrib, rtl::Currency dVProd, rtl::Currency dVNF) const;
    // Whether the discount column is shown, by ImprimeDescAcrescItem.
    bool ManterColunaDesconto(double Value) const;

    // The whole additional-information text: the pieces below in order,
    // every ";" turned into a line break.
    std::string ManterInformacoesDadosAdicionais(const TNFe &aNFE) const;
    std::string ManterProtocolo(const TNFe &aNFE) const;
    std::string ManterSuframa(const TNFe &aNFE) const;
    std::string ManterPagamentos(const TNFe &aNFE) const;
    virtual std::string ManterDocreferenciados(const TNFe &aNFE) const;
    virtual std::string ManterContingencia(const TNFe &aNFE) const;

private:
    TnfxPercentualTributos FTributosPercentual = ptValorProdutos;
    double FTributosPercentualPersonalizado = 0;
};

} // namespace nfe
