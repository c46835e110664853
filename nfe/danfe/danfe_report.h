// TDfxDFeDANFeReport: the DANFE base. It links to an NF-e component, holds
// the DANFE kind and the tax and item-text options, declares the nine print
// operations (each fails here until a printer overrides it) and builds the
// texts of an item row's cells.
#pragma once

#include <string>

#include "nfe/danfe/danfe_enums.h"
#include "nfe/danfe/report_base.h"
#include "nfe/document/danfe_link.h"
#include "nfe/document/identification_codes.h"
#include "nfe/document/nfe_model.h"
#include "nfe/document/tax_codes.h"
#include "platform/rtl/currency.h"

namespace nfe {

class TDfxDFeDANFeReport : public TDfxDFeReport, public LinkedDanfe {
public:
    TDfxDFeDANFeReport() = default;
    // Unlinks from the NF-e component, so that it keeps no pointer here.
    ~TDfxDFeDANFeReport() override;

    std::string ClassName() const override { return "TDfxDFeDANFeReport"; }

    // The linked NF-e component (not owned). Linking anything but an NF-e
    // component raises EDfxNFeException and keeps the old link.
    NFeComponentView *DfxNFe() const final { return FDfxNFe; }
    void SetDfxNFe(DFeComponentView *Value) final;

    TnfxTipoImpressao TipoDANFE() const override { return FTipoDANFE; }
    virtual void SetTipoDANFE(TnfxTipoImpressao Value) { FTipoDANFE = Value; }

    bool QuebraLinhaEmDetalhamentos = true;
    bool ImprimeTotalLiquido = true;
    TnfxTributos ImprimeTributos = trbNormal;
    bool ExibeICMSDesoneradoComoDesconto = false;
    bool ExibeTotalTributosItem = false;
    TinfAdcProd ExibeInforAdicProduto = infDescricao;
    bool ImprimeCodigoEan = false;
    bool ImprimeInfContr = true;
    bool ImprimeNomeFantasia = false;

    // Set by callers before a print, read by the layouts.
    std::string Protocolo;
    bool Cancelada = false;
    rtl::Currency vTribFed;
    rtl::Currency vTribEst;
    rtl::Currency vTribMun;
    std::string FonteTributos;
    std::string ChaveTributos;

    // The print operations. A null document means every document loaded in
    // the linked component (or its event batch or voiding). Here each raises
    // EDfxNFeException "<operation> não implementado em: <class>", except
    // ImprimirDANFECancelado, which prints through ImprimirDANFE with
    // Cancelada set for the duration.
    void ImprimirDANFE(TNFe *NFE) override;
    void ImprimirDANFECancelado(TNFe *NFE) override;
    void ImprimirDANFEResumido(TNFe *NFE) override;
    void ImprimirDANFEPDF(TNFe *NFE) override;
    void ImprimirDANFEResumidoPDF(TNFe *NFE) override;
    void ImprimirEVENTO(TNFe *NFE) override;
    void ImprimirEVENTOPDF(TNFe *NFE) override;
    void ImprimirINUTILIZACAO(TNFe *NFE) override;
    void ImprimirINUTILIZACAOPDF(TNFe *NFE) override;

    const std::string &ArquivoPDF() const override { return TDfxDFeReport::ArquivoPDF(); }

    // The first loaded document decides the sub-folders; without a linked
    // component or without documents the path is returned as it is.
    std::string GetSeparadorPathPDF(const std::string &aInitialPath) const override;

    // Cell builders. Item indexes are zero-based; an index outside the
    // document's items gives an empty text.
    virtual std::string SeparadorDetalhamentos() const;
    virtual std::string ManterCodigo(const std::string &scEAN, const std::string &scProd) const;
    virtual std::string ManterNomeImpresso(const std::string &sXNome, const std::string &sXFant) const;
    std::string ManterXProd(const TNFe &aNFE, int inItem) const;
    virtual std::string ManterinfAdProd(const TNFe &aNFE, int inItem) const;
    virtual std::string ManterUnidades(const std::string &sUCom, const std::string &sUTrib) const;
    virtual std::string ManterQuantidades(rtl::Currency dQCom, rtl::Currency dQTrib) const;
    virtual std::string ManterValoresUnitarios(double dVCom, double dVTrib) const;
    virtual std::string ManterVprod(rtl::Currency dVProd, rtl::Currency dvDesc) const;
    virtual std::string ManterdvTotTrib(rtl::Currency dvTotTrib) const;
    virtual std::string ManterCst(TnfxCRT dCRT, TnfxCSOSNIcms dCSOSN, TnfxCSTIcms dCST) const;
    virtual std::string TrataDocumento(const std::string &sCNPJCPF) const;

    // Pieces of the additional-information text.
    virtual std::string ManterInfAdFisco(const TNFe &aNFE) const;
    virtual std::string ManterObsFisco(const TNFe &aNFE) const;
    virtual std::string ManterProcreferenciado(const TNFe &aNFE) const;
    virtual std::string ManterInfContr(const TNFe &aNFE) const;
    virtual std::string ManterInfCompl(const TNFe &aNFE) const;

protected:
    // Raises the error of a print operation this class does not provide.
    [[noreturn]] void RaiseNotImplemented(const std::string &Operacao) const;

    // Whether `inItem` names an item of the document.
    static bool ValidItem(const TNFe &aNFE, int inItem) { return inItem >= 0 && inItem < aNFE.Det.Count(); }

private:
    NFeComponentView *FDfxNFe = nullptr;
    TnfxTipoImpressao FTipoDANFE = tiRetrato;
};

} // namespace nfe
