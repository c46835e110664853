// The item adjustment over the data module: what the window reads from the
// current purchase item and its product, the similar products it lists, and
// the one update that saves it. Only an item of a pending purchase (status
// "O") is marked or written; a posted purchase's items stay as posted.
#pragma once

#include <optional>

#include "app/purchasing/adjustment_form.h"

namespace app {

class Tdm;

// True when the purchase of the current item (tblcompra1) is pending: the
// company's `compra` row of its `numero` has status "O".
bool CompraPendente(Tdm &dm);

// Marks the current item as adjusted (`editado`) through the dataset, so
// that it counts as edited even when the adjustment is cancelled. False,
// with nothing written, when the purchase is not pending.
bool MarcaEditado(Tdm &dm);

// The current item's values as its fields display them.
AdjustmentItem ItemParaAjuste(Tdm &dm);

// Closes the product dataset, drops its filter, reopens it and locates the
// current item's product; its values, or nothing when it is not found.
std::optional<AdjustmentProduct> ProdutoParaAjuste(Tdm &dm);

// Opens qrsimilares on the products sharing the current product's similar
// code; with no similar code it is left closed and lists nothing.
void AbreSimilares(Tdm &dm);

// Runs the form's save statement for the current item as a script in
// "temp", reopens the items and locates the same item again. False, with
// nothing written, when the purchase is not pending.
bool SalvaAjuste(Tdm &dm, const AdjustmentForm &form);

// After the product register: writes the current product's code and price
// into the current item. False, with nothing written, when the purchase is
// not pending.
bool RegravaProduto(Tdm &dm);

} // namespace app
