// Linking the current item of a pending purchase (tblcompra1 under
// tblcompra) to a product of the register, and removing the link. Only an
// item of a purchase whose status is "O" changes; for any other purchase
// nothing is written. Each routine runs its statements in one transaction
// of the company database through the general query, then reopens the item
// dataset on the same row, and answers the statements it ran (none when it
// changed nothing).
#pragma once

#include <string>
#include <vector>

namespace app {

class Dialogs;
class Tdm;
class Tdmdfx;

// Links the item to the product whose barcode is the item's invoice GTIN,
// with the product's price and the margin of that price over the item's
// real unit cost as the grid shows it. Nothing when the GTIN is not valid
// or no product carries it.
std::vector<std::string> associarbarra(Tdm &dm, Tdmdfx &dmdfx);

// "F7 - Associar": the product picker, shown with the item's invoice data;
// the chosen product becomes the item's, the item counts as edited, an item
// without a CEST takes the product's, and the supplier's code is kept among
// the product's references (the first empty of ref4, ref3, ref2, unless the
// product carries it already). When the company prices purchases by the
// register's margin (confignf.Compra_Atualizar_Preco_Pela_Venda), the item
// takes the product's margin over its cost and the price that margin gives
// the invoice cost; a product of cost 0 has no margin, and the item keeps
// its own margin and price. The adjustment window follows.
std::vector<std::string> associar(Tdm &dm, Dialogs &janelas);

// "F3 - Desassociar": the item has no product any more; its invoice data
// and prices stay.
std::vector<std::string> desassociar(Tdm &dm);

} // namespace app
