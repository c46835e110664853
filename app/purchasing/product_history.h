// A product's movement history without its window: the movements of five
// sources of the company database (sales, purchase items, returns, losses
// and stock counts) gathered into the workstation's table histprod, and the
// figures drawn from them (quantities bought and sold, the period, the daily
// and monthly sales and how many days the stock lasts).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/purchasing/suite_records.h"
#include "platform/rtl/date_time.h"

namespace app {

class Tdm;

// Which products a history takes in: those sharing the product's similar
// code, the product with its composition, or the product alone.
enum HistoryScope : int { Similares = 0, Composicao = 1, Individual = 2 };

// The kinds of movement, as histprod.tipo_operacao holds them.
enum HistoryOperation : int { Venda = 1, Compra = 2, Devolucao = 3, Perda = 4, Inventario = 5 };

// What a build tells while it reads: each source's status text and row
// count, then one step per row. The window shows them and keeps painting.
class HistoryProgress {
public:
    virtual ~HistoryProgress() = default;
    virtual void Reading(const std::string &Status, int Rows) = 0;
    virtual void Advanced() = 0;
};

// The sales of a product since `inicio`, as one statement over cupom, cupom1
// and produtos. `composites` are the products whose composition holds the
// product (read by the composition scope only).
std::string SalesSql(const TCadastro_prod &produto, int escopo, const std::vector<int> &composites,
                     rtl::TDateTime inicio);

// The filter of a table source (purchase items, returns, stock counts) for a
// scope: the similar scope's `group` lists the codes of the products sharing
// the similar code; the composition scope's `components` those the product is
// made of.
std::string SourceFilter(int codigo, int escopo, const std::vector<int> &group, const std::vector<int> &components);
// The same for losses, leaving out losses that came from a return.
std::string LossFilter(int codigo, int escopo, const std::vector<int> &group, const std::vector<int> &components);

// tblprod on the product `codigo` (reopened on its primary index without a
// filter when it stands elsewhere) and its record; `definido` is false and
// the record empty when there is no such product.
TCadastro_prod HistoryProduct(Tdm &dm, int codigo);

// Reads the five sources for the product and scope, then empties histprod
// and writes one row per movement: sales, purchases, stock counts, returns,
// losses. A sale without a valid date and a purchase item not yet posted
// write nothing. A value that does not convert raises rtl::EConvertError
// before histprod is touched, so it keeps its rows. Always true.
bool montarhistorico(Tdm &dm, int codigo, int escopo, rtl::TDateTime inicio, HistoryProgress *progress = nullptr);

// Empties histprod and reopens tblhistprod.
void ClearHistory(Tdm &dm);

// One histprod row as the figures read it.
struct HistoryMovement {
    std::optional<rtl::TDateTime> data;
    double qtde_venda = 0, qtde_compra = 0;
};

// tblhistprod filtered to the rows from `inicio` on, in date order, left on
// its first row; the rows it shows.
std::vector<HistoryMovement> MovementsSince(Tdm &dm, rtl::TDateTime inicio);

// The figures the window shows, each as its field holds it.
struct HistoryFigures {
    double comprado = 0, vendido = 0, dias = 0, media_diaria = 0, media_mes = 0, estoque_dias = 0;
};

// The figures of the rows (in date order). The period runs from the first
// movement to today while `estoque_mostrado` (the stock the window showed
// when the build started) is above 0, else to the last movement. The stock
// lasts `estoque` over the daily average, as both fields show them.
HistoryFigures HistoryStatistics(const std::vector<HistoryMovement> &rows, double estoque_mostrado, double estoque,
                                 rtl::TDateTime hoje);

// The filter of an item of the operation list (0 to 4 one kind, 5 all)
// over the rows from the build's start date on.
std::string OperationFilter(int item, rtl::TDateTime inicio);
// tblhistprod by date under that filter (opened when it is closed).
void ShowOperation(Tdm &dm, int item, rtl::TDateTime inicio);

} // namespace app
