// TfrlDANFeRLPaisagem: the DANFE on an A4 sheet turned sideways. It is the
// portrait form with a layer of differences on top: the same bands, handlers
// and fill rules, the bands stretched to the wider page, the receipt stub as
// a vertical strip at the side of page 1 instead of the bands at its top, and
// the texts this layout writes its own way.
#pragma once

#include "nfe/danfe/portrait_form.h"

namespace nfe {

// The second portal line of the landscape form.
inline constexpr const char *PortalLinha2Paisagem = "www.nfe.fazenda.gov.br/portal ou no site da Sefaz autorizadora";

class TfrlDANFeRLPaisagem : public TfrlDANFeRLRetrato {
public:
    TfrlDANFeRLPaisagem();
    bool PreviewOnTop() const override { return true; }

    // Widths of the stub strip and of the dotted cut line beside it.
    static constexpr double LarguraCanhoto = 57;
    static constexpr double LarguraDivisao = 16;

    void RLNFeBeforePrint();
    // The texts the landscape writes differently from the portrait.
    void AplicarDiferencas();
    void TitulosVerticais();
    void FecharQuadroDadosAdicionais();
    // The pick-up and delivery values in the recipient name's type.
    void CopiarFonteRetirada();
    void CopiarFonteEntrega();
    void PosicionarFaixaCanhoto();
    // The identification's issuer box as wide as the expanded logo needs.
    void AlargarEmitente();
    void AjustarColunasValores() override;
    void rlbDadosAdicionaisBeforePrint(bool &PrintIt);
    void rlbEmitenteBeforePrint(bool &PrintIt);

protected:
    void AdaptarAoPapel() override;
    double AlturaBaseItem() const override;
    std::string CodigoDoItem(const TProd &Prod) const override { return Prod.cProd; }
    bool CstEmServicos() const override { return true; }
    double AlturaLiberadaDepois() const override;

private:
    // The values of a pick-up or delivery block in the recipient name's type.
    void CopiarFonte(const std::string &Bloco);
    // The page area's width and the bands' width beside the strip on page 1.
    double LarguraArea() const;
    double FLarguraBandas = 0;
    bool FAlargado = false; // the later pages' blocks are widened
};

} // namespace nfe
