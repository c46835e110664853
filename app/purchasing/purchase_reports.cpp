/*
 * Prints the purchase listing or a single purchase: each command has its model built from the data
 * module, and Send turns that model into pages and picks the one place they go.
 */
#include "app/purchasing/purchase_reports.h"

#include "app/purchasing/data_module.h"
#include "app/purchasing/lookups.h"
#include "app/purchasing/printed_lists.h"
#include "platform/report/pdf_export.h"
#include "platform/report/preview_window.h"
#include "platform/report/printing.h"

namespace app {

namespace {

// A PDF name wins over the workstation's setting, which is asked for only when there is none.
void Send(Tdm &Dm, const TPrintedList &Model, const TDestinoImpressao &Destino) {
    const report::TPagedDocument pages = PaginasImpressas(Model);
    if (!Destino.ArquivoPdf.empty()) {
        report::TPdfOptions pdf;
        pdf.Creator = "Quorvel";
        report::ExportPdf(pages, Destino.ArquivoPdf, pdf);
    } else if (usapreview(Dm)) {
        report::TPreviewOptions preview;
        // The caption is the first title, so the pages must carry at least one.
        preview.Caption = pages.Titles.front();
        report::ShowPreview(pages, preview);
    } else {
        // A job the user stops is the user's choice, not an error.
        report::Print(pages, {});
    }
}

} // namespace

void listagemcompras(Tdm &Dm, const TListagemTotais &Totais, const TDestinoImpressao &Destino) {
    Send(Dm, ModeloListagem(Dm, Totais), Destino);
}

void imprimircompra(Tdm &Dm, UserInterface &Ui, const TDestinoImpressao &Destino) {
    // Active is tested first, so that emptiness is asked only of an open table.
    if (!Dm.tblcompra.Active() || Dm.tblcompra.IsEmpty()) {
        Ui.beep();
        Ui.alerta(SemCompraParaImprimir);
        return;
    }
    Send(Dm, ModeloCompra(Dm), Destino);
}

} // namespace app
