// The printed purchase lists as data, apart from painting: which bands
// print, and in each the labels of the layout with the texts they print,
// read from the data module's datasets as they display them. A layout
// (printed_list_layouts.h) then gives every label its place and font on a
// band report, which goes to the preview, the printer or a PDF file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/purchasing/printed_list_layouts.h"
#include "platform/report/paged_document.h"
#include "platform/report/report.h"

namespace app {

class Tdm;
struct TListagemTotais;

struct TPrintedLabel {
    std::string Id;
    std::string Text; // Windows-1252
};

// One printing of a band: its labels in the layout's order.
struct TPrintedBand {
    std::vector<TPrintedLabel> Labels;
    // The text of the label Id; raises std::out_of_range when the band has none.
    const std::string &Text(const std::string &Id) const;
};

struct TPrintedList {
    TPrintedLayout Layout = TPrintedLayout::Listagem;
    // The bytes of the logo picture; empty without one.
    std::string Logo;
    TPrintedBand Title;
    // One per record: a purchase of the list, or an item of the purchase.
    std::vector<TPrintedBand> Details;
    TPrintedBand Summary;
};

// The picture of the lists: "logo.bmp" of the current folder, whose bytes the
// model carries; "" when there is no such file.
inline constexpr const char *ArquivoLogo = "logo.bmp";
std::string LogoDaPasta();

// `Tqrlistanf`: the company heading from tblsistema, the period and the
// totals from the list window, one detail per purchase of tblcompra as it is
// filtered and ordered. tblcompra stays on the purchase it was on.
TPrintedList ModeloListagem(Tdm &Dm, const TListagemTotais &Totais);
// `Tqroc`: tblcompra's current purchase with its items of tblcompra1. The
// caller makes sure that there is a current purchase.
TPrintedList ModeloCompra(Tdm &Dm);

// The band report of a model, its labels captioned from the model. The model
// must outlive the report's pagination.
std::unique_ptr<report::TReport> RelatorioImpresso(const TPrintedList &Model);
// The model laid out on pages; needs a QGuiApplication, as every text
// measurement does.
report::TPagedDocument PaginasImpressas(const TPrintedList &Model);

} // namespace app
