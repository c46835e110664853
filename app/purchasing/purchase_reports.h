// The printed purchase lists of the posted-purchase list: "F5 - Listagem"
// (the filtered purchases with their totals) and "CTRL+P - Imprimir" (one
// purchase with its items), previewed or printed as the workstation says.
#pragma once

#include <string>

namespace app {

class Tdm;
class UserInterface;

inline constexpr const char *SemCompraParaImprimir = "N\xE3o h\xE1 documento de compra p/imprimir !";

// What the list window shows and the listing prints: the period and the
// totals of the filtered purchases, as displayed.
struct TListagemTotais {
    std::string dti, dtf;
    std::string produtos, icmsst, ipi, frete, seguro, descontos, total, valoricms;
};

// Where the pages of a list go. By default as the workstation's preview
// setting says: the preview, else at once the system's default printer. A
// PDF file name sends them to that file instead.
struct TDestinoImpressao {
    std::string ArquivoPdf;
};

// "F5 - Listagem": tblcompra as the list filtered and ordered it. A printer
// or a file that fails raises report::EReportError; no data changes.
void listagemcompras(Tdm &Dm, const TListagemTotais &Totais, const TDestinoImpressao &Destino = {});
// "CTRL+P - Imprimir": tblcompra's current purchase with its items; without
// one, a beep and SemCompraParaImprimir, and nothing prints.
void imprimircompra(Tdm &Dm, UserInterface &Ui, const TDestinoImpressao &Destino = {});

} // namespace app
