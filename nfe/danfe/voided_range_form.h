// The report of a voided range of invoice numbers: the base form
// TfrmNFeDAInutRL and its portrait layout, filled in the report's
// before-print handler.
#pragma once

#include <string>

#include "nfe/danfe/danfe_rl.h"
#include "nfe/danfe/report_form.h"
#include "nfe/document/nfe_model.h"
#include "nfe/services/messages/voiding_messages.h"
#include "platform/report/report.h"

namespace nfe {

inline constexpr const char *InutLinha1 = "INUTILIZAÇÃO DE NUMERAÇÃO DA NF-E";
inline constexpr const char *InutLinha2 = "Não possui valor fiscal, simples representação do fato indicado abaixo.";
inline constexpr const char *InutImpressaoPrefixo = "DATA E HORA DA IMPRESSÃO: ";
// Shown when the footer has neither Sistema nor Usuario.
inline constexpr const char *InutCredito = "Quorvel - DANFE";

class TfrmNFeDAInutRL : public TDFeReportForm {
public:
    TfrmNFeDAInutRL();

    report::TReport &Report() override { return RLNFeInut; }
    bool PreviewOnTop() const override { return true; }

    report::TReport RLNFeInut{"RLNFeInut"};
    const TinutNFe *fpInutNFe = nullptr;
    const TNFe *fpNFe = nullptr;
    TDfxNFeDANFeRL *fpDANFe = nullptr;

    static void Imprimir(const TInutFormClass &Classe, TDfxNFeDANFeRL &aDANFe, const TinutNFe &AInutNFe,
                         const TNFe *ANFe);
    // Every frame is drawn with a pen of 1 in the file.
    static void SalvarPDF(const TInutFormClass &Classe, TDfxNFeDANFeRL &aDANFe, const TinutNFe &AInutNFe,
                          const TNFe *ANFe, const std::string &AFile);
};

class TfrmNFeDAInutRLRetrato : public TfrmNFeDAInutRL {
public:
    TfrmNFeDAInutRLRetrato();
    std::string Caption() const { return "Inutilização - Retrato"; }

private:
    void RLInutBeforePrint();
};

} // namespace nfe
