// The forms that the DANFE printer creates for one job: each builds a report
// of the band layer with the control names of its layout as element ids, and
// is kept in a unique_ptr for one call. The job runners below lay the forms
// out and preview, print or export them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/report/pdf_export.h"
#include "platform/report/printing.h"
#include "platform/report/report.h"
#include "platform/report/text_measurer.h"

namespace nfe {

class TDfxNFeDANFeRL;

// A form's PDF export filter.
struct TDANFePdfFilter {
    std::string DisplayName = "Documento PDF";
    std::string FileName;
    bool ShowProgress = false;
    report::TPdfOptions Options;
};

// The credit line written as the creator of every PDF.
inline constexpr const char *CreditoPDF = "Quorvel - DANFE";

// What the printer needs of any form: its report, the printer settings and
// PDF filter that AjustarReport and AjustarFiltroPDF fill, and the measurer
// its handlers use while the report is laid out.
class TDFeReportForm {
public:
    TDFeReportForm() = default;
    TDFeReportForm(const TDFeReportForm &) = delete;
    TDFeReportForm &operator=(const TDFeReportForm &) = delete;
    virtual ~TDFeReportForm() = default;

    virtual report::TReport &Report() = 0;
    // The caption of the modal preview.
    virtual std::string PreviewCaption() const { return "DANFe"; }
    virtual bool PreviewOnTop() const { return false; }

    report::TPrintOptions Impressao;
    TDANFePdfFilter RLPDFFilter1;
    // Set for the time of the layout; the handlers measure text with it.
    const report::TextMeasurer *Medidor = nullptr;
    // Whether the form's geometry follows the screen's scale.
    bool AutoScroll = false;
    bool Scaled = false;

    // Scales every length and font of the report by `Fator`.
    void Escalar(double Fator);
};

// Runs one print job over the forms (chained, page numbers restarting per
// form): the first form's printer settings, the last form's PDF filter as
// the preview's save filter. Preview or print by the component's settings.
// A print dialog the user cancels prints nothing and raises nothing.
void ExecutarImpressao(TDfxNFeDANFeRL &ADANFe, const std::vector<TDFeReportForm *> &Forms);
// Lays the form out and writes it through its PDF filter; a failure leaves
// no file behind.
void ExecutarPDF(TDfxNFeDANFeRL &ADANFe, TDFeReportForm &Form);
// Applies AlterarEscalaPadrao to a new form.
void AplicarEscala(const TDfxNFeDANFeRL &ADANFe, TDFeReportForm &Form);
// A new form's scale and printer settings (AjustarReport), and for an
// export its PDF filter's file (AjustarFiltroPDF, which may refuse it).
void PrepararFormulario(const TDfxNFeDANFeRL &ADANFe, TDFeReportForm &Form);
void PrepararPDF(const TDfxNFeDANFeRL &ADANFe, TDFeReportForm &Form, const std::string &AFile);

} // namespace nfe
