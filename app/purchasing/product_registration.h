// Automatic product registration: an item of a pending purchase that no
// product matches becomes a new product, from what the invoice says of it,
// and the item is linked to it, both in one script run in one transaction.
#pragma once

namespace app {

class Tdm;

// Registers the current row of `tblcompra1` as a new product and links the
// item to it. The product number is drawn first and stays consumed when the
// script fails (its error reaches the caller). Afterwards `tblprod` stands on
// the new product (unfiltered) and `tblcompra1` on the same record number.
// Returns the new product's code.
int cadastrarproduto(Tdm &Dm);

// Registers every item without a product of the purchase Numero: positions
// `tblcompra` on it and walks its items in `tblcompra1`.
void CadastrarItensSemProduto(Tdm &Dm, int Numero);

} // namespace app
