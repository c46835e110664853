// TfrlDANFeRLSimplificado: the DANFE on a narrow 90 × 280 mm strip, a column
// of short blocks (key, issuer, general data, recipient, items on two lines,
// totals, invoice, duplicates, approximate taxes). It has no stub, no
// watermark and no font options: every text is the form's Times New Roman,
// Arial in the invoice and duplicate blocks.
#pragma once

#include <string>

#include "nfe/danfe/danfe_form.h"

namespace nfe {

class TfrlDANFeRLSimplificado : public TfrlDANFeRL {
public:
    TfrlDANFeRLSimplificado();

    // Slots of the duplicate grid; the band takes this many px per
    // duplicate written.
    static constexpr int Duplicatas = 15;
    static constexpr double AlturaDuplicata = 22;

    int FNumItem = 0;

    void RLNFeBeforePrint();
    void PreencherCobranca();
    void PreencherFatura();
    void MontarDuplicatas();
    void rlb01_ChaveBeforePrint(bool &PrintIt);
    void RLb02_EmitenteBeforePrint(bool &PrintIt);
    void RLb03_DadosGeraisBeforePrint(bool &PrintIt);
    void RLb04_DestinatarioBeforePrint(bool &PrintIt);
    void rlb05b_Desc_ItensBeforePrint(bool &PrintIt);
    void RLb06a_TotaisBeforePrint(bool &PrintIt);
    void RLb06b_TributosBeforePrint(bool &PrintIt);
    // Stores sProtocolo as the component's Protocolo.
    void ProtocoloNFE(const std::string &sProtocolo);

private:
    void Texto(const std::string &Id, const std::string &Valor);
};

} // namespace nfe
