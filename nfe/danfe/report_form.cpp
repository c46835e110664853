/*
 * Prepares the forms of a print job, lays them out and sends the pages to the preview, a printer
 * or a PDF file. Scale and printer settings must be applied first, because the runners paginate at
 * once and then work from the finished pages. Handlers can measure text just while that pagination
 * runs, when each form holds a pointer to a shared measurer.
 */
#include "nfe/danfe/report_form.h"

#include "nfe/danfe/danfe_rl.h"
#include "nfe/danfe/report_bands.h"
#include "platform/report/paginator.h"
#include "platform/report/preview_window.h"
#include "platform/report/qt_text.h"

namespace nfe {

namespace {

// Bounds and font height grow by the same factor, which keeps text in proportion to its box. A
// panel is itself an element, so its own bounds are scaled here and the recursion reaches what it
// contains.
void ScaleElements(const report::TElementContainer &Container, double Fator) {
    for (const auto &element : Container.Elements()) {
        element->SetBounds(element->Left * Fator, element->Top * Fator, element->Width * Fator,
                           element->Height * Fator);
        element->Font.Height *= Fator;
        if (auto *panel = dynamic_cast<report::TPanel *>(element.get()))
            ScaleElements(*panel, Fator);
    }
}

// Hands every form the measurer for the time of the layout.
class MeasurerLease {
public:
    MeasurerLease(const std::vector<TDFeReportForm *> &Forms, const report::TextMeasurer &Medidor) : FForms(Forms) {
        for (TDFeReportForm *form : FForms)
            form->Medidor = &Medidor;
    }
    // Runs also when a handler raises during the layout, so no form keeps a pointer to a measurer
    // that is gone.
    ~MeasurerLease() {
        for (TDFeReportForm *form : FForms)
            form->Medidor = nullptr;
    }
    MeasurerLease(const MeasurerLease &) = delete;
    MeasurerLease &operator=(const MeasurerLease &) = delete;

private:
    const std::vector<TDFeReportForm *> &FForms;
};

report::TPagedDocument Paginar(const std::vector<TDFeReportForm *> &Forms) {
    // Must be declared before the lease: locals are destroyed in reverse order, so the forms drop
    // their pointers while the measurer still exists.
    report::QtTextMeasurer medidor;
    MeasurerLease lease(Forms, medidor);
    std::vector<report::TReport *> chain;
    for (TDFeReportForm *form : Forms)
        chain.push_back(&form->Report());
    return report::Paginate(chain, medidor);
}

} // namespace

// The factor multiplies the current geometry, so calls add up: 1.5 twice gives 2.25. Bands change
// only in height and edge panels only in width, while their contents scale both ways. The report's
// margins are not touched.
void TDFeReportForm::Escalar(double Fator) {
    Report().ForEachBand([Fator](report::TReportBand &band) {
        band.Height *= Fator;
        ScaleElements(band, Fator);
    });
    for (const auto &panel : Report().EdgePanels()) {
        panel->Width *= Fator;
        ScaleElements(*panel, Fator);
    }
    ScaleElements(Report().Background(), Fator);
}

void AplicarEscala(const TDfxNFeDANFeRL &ADANFe, TDFeReportForm &Form) {
    if (!ADANFe.AlterarEscalaPadrao)
        return;
    Form.Scaled = false;
    // A scale of 96, zero or less leaves the geometry as built.
    if (ADANFe.NovaEscala > 0 && ADANFe.NovaEscala != 96)
        Form.Escalar(ADANFe.NovaEscala / report::PixelsPerInch);
}

void PrepararFormulario(const TDfxNFeDANFeRL &ADANFe, TDFeReportForm &Form) {
    AplicarEscala(ADANFe, Form);
    TDFeReportBands::AjustarReport(Form.Impressao, ADANFe);
}

void PrepararPDF(const TDfxNFeDANFeRL &ADANFe, TDFeReportForm &Form, const std::string &AFile) {
    PrepararFormulario(ADANFe, Form);
    // A refused file name raises here, before any layout work is done.
    TDFeReportBands::AjustarFiltroPDF(Form.RLPDFFilter1, ADANFe, AFile);
}

void ExecutarImpressao(TDfxNFeDANFeRL &ADANFe, const std::vector<TDFeReportForm *> &Forms) {
    if (Forms.empty())
        return;
    report::TPagedDocument documento = Paginar(Forms);
    TDFeReportForm &primeiro = *Forms.front();
    if (ADANFe.MostraPreview) {
        report::TPreviewOptions opcoes;
        opcoes.Caption = primeiro.PreviewCaption();
        opcoes.OnTop = primeiro.PreviewOnTop();
        opcoes.Print = primeiro.Impressao;
        // The first form gives caption and printer settings, but the save filter comes from the
        // last one, so the order of Forms matters.
        opcoes.Pdf = Forms.back()->RLPDFFilter1.Options;
        report::ShowPreview(documento, opcoes);
        return;
    }
    std::unique_ptr<QPrinter> impressora =
        ADANFe.CriarImpressora ? ADANFe.CriarImpressora() : std::make_unique<QPrinter>(QPrinter::HighResolution);
    report::SetUpPrinter(*impressora, primeiro.Impressao,
                         documento.Titles.empty() ? std::string() : documento.Titles.front());
    // A cancelled dialog or job is the user's choice, not an error.
    report::PrintDocument(documento, *impressora, primeiro.Impressao);
}

void ExecutarPDF(TDfxNFeDANFeRL &, TDFeReportForm &Form) {
    // The file name comes from the form's filter, so PrepararPDF has to run before this.
    report::TPagedDocument documento = Paginar({&Form});
    report::ExportPdf(documento, Form.RLPDFFilter1.FileName, Form.RLPDFFilter1.Options);
}

} // namespace nfe
