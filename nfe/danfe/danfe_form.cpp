/*
 * Makes DANFE forms from a layout's factory, gives each its document and the component, and hands
 * them to the print or PDF routines. A print gathers the forms of all its documents into one job,
 * while a PDF export works on a single form and document. The forms keep plain pointers to both
 * objects, so the caller's document and component must outlive the call.
 */
#include "nfe/danfe/danfe_form.h"

#include "nfe/danfe/report_bands.h"
#include "nfe/danfe/text_pieces.h"
#include "platform/rtl/text_helpers.h"

namespace nfe {

TfrlDANFeRL::TfrlDANFeRL() {
    Scaled = false;
    fpCorDestaqueProdutos = 0xE5E5E5;
    RLNFe.PaperSize = report::TPaperSize::A4;
}

void TfrlDANFeRL::Imprimir(const TDANFeFormClass &Classe, TDfxNFeDANFeRL &ADANFe,
                           const std::vector<const TNFe *> &ADocumentos) {
    // `forms` owns the forms and must live until ExecutarImpressao returns, since `job` only
    // points at them. Growth of the vector moves the owners, not the forms, so earlier pointers
    // stay valid.
    std::vector<std::unique_ptr<TfrlDANFeRL>> forms;
    std::vector<TDFeReportForm *> job;
    for (const TNFe *documento : ADocumentos) {
        forms.push_back(Classe());
        TfrlDANFeRL &form = *forms.back();
        form.fpNFe = documento;
        form.fpDANFe = &ADANFe;
        AplicarEscala(ADANFe, form);
        form.fpAuxDiferencaPDF = 0;
        job.push_back(&form);
    }
    // front() on an empty vector is undefined, so this test has to stay ahead of it.
    if (job.empty())
        return;
    TDFeReportBands::AjustarReport(job.front()->Impressao, ADANFe);
    ExecutarImpressao(ADANFe, job);
}

void TfrlDANFeRL::SalvarPDF(const TDANFeFormClass &Classe, TDfxNFeDANFeRL &ADANFe, const TNFe &ANFe,
                            const std::string &AFile) {
    std::unique_ptr<TfrlDANFeRL> form = Classe();
    form->fpNFe = &ANFe;
    form->fpDANFe = &ADANFe;
    PrepararPDF(ADANFe, *form, AFile);
    form->RLPDFFilter1.Options.Title = "DANFE - Nota fiscal nº " + NumeroNotaPDF(ANFe);
    form->RLPDFFilter1.Options.Keywords = PalavrasChavePDF(ANFe, "DD/MM/YYYY", true);
    form->fpAuxDiferencaPDF = 10;
    ExecutarPDF(ADANFe, *form);
}

std::string NumeroNotaPDF(const TNFe &ANFe) {
    return rtl::FormatarNumeroBR(static_cast<rtl::Extended>(ANFe.Ide.nNF), "000,000,000");
}

std::string PalavrasChavePDF(const TNFe &ANFe, const std::string &PadraoData, bool ComTotal) {
    std::string texto = "Número:" + NumeroNotaPDF(ANFe) +
                        "; Data de emissão: " + rtl::DataHoraParaTexto(ANFe.Ide.dEmi, PadraoData) +
                        "; Destinatário: " + ANFe.Dest.xNome + "; CNPJ: " + ANFe.Dest.CNPJCPF;
    if (ComTotal)
        texto += "; Valor total: " + Money(ANFe.Total.ICMSTot.vNF);
    return texto;
}

} // namespace nfe
