// The express purchase window's logic: the supplier and the document that
// name the purchase, the product of the next item with its last purchase,
// the arithmetic of quantity, cost, margin and price as fields are left, and
// the item commands. Every field is a text, as the window shows it; each
// event reads and rewrites the texts and says where the focus goes. The open
// purchase is tblcompra's current row and its items tblcompra1; the window
// mirrors the texts, the two panels' visibility and the focus. Texts are
// Windows-1252.
#pragma once

#include <string>

#include "app/purchasing/lookups.h"

namespace app {

class Dialogs;
class Tdm;
class Tdmdfx;
class TSuiteClient;
class UserInterface;

// The notices of the window (Windows-1252).
inline constexpr const char *ProdutoNaoEncontrado = "Cadastro de produto n\xE3o encontrado !";
inline constexpr const char *CustoAcimaDaUltimaCompra =
    "O custo atual est\xE1 mais alto comparado \xE0 \xFAltima aquisi\xE7\xE3o !";

// The fields the user types into, in the window's order.
enum class ExpressField { codigocli, documento, data, obs, vlfrete, ref, qtde, custo, margem, vendacadastro };

struct ExpressTexts {
    std::string edtcodigocli, edtnome, edtdocumento, edtdata, edt_obs, edtvlfrete;
    std::string edtref, edtdescricao, edtun, edtqtde, edtcusto, edttotal, edtmargem, edtvendacadastro, edtultimocusto,
        edtdtcompra, edtcustocadastro, edtestoque;
    // "Custo total R$", "Venda total R$" and "Lucro bruto estimado R$".
    std::string edtcustototal, edtvendatotal, edtlucro;
    // The items panel (a purchase is open) and the similar-products grid
    // (a product is chosen).
    bool pnprodutos = false, gridsimilar = false;
};

// Where the focus goes after an event.
enum class ExpressFocus { Stay, CodigoCli, Documento, Data, Produto, Qtde };

class ExpressForm {
public:
    ExpressForm(Tdm &Dm, Tdmdfx &Dmdfx, Dialogs &Janelas, UserInterface &Ui, const TSuiteClient &Suite);

    // The window's creation and every activation: no product chosen.
    void Activate();
    // The window closes: the items' similar products close, and the items
    // open again when they were open before the window.
    void Close();

    const ExpressTexts &Texts() const { return F; }
    void Type(ExpressField Field, std::string Text);
    const std::string &codigo_produto() const { return FCodigoProduto; }
    // The open purchase's number ("" while none is open).
    const std::string &Numero() const { return FNumero; }

    // Enter in "Código", and the "..." beside it.
    ExpressFocus ResolveSupplier();
    void PickSupplier();
    // Enter in "Documento Nr.", and the "..." beside it.
    ExpressFocus ResolveDocument();
    ExpressFocus PickDocument();
    // Enter in "Produto", and the "..." beside it.
    ExpressFocus ResolveProduct();
    ExpressFocus PickProduct();

    // The user leaves a field. Leaving "Valor de compra R$" may end in the
    // cost warning.
    void Leave(ExpressField Field);

    // "&Lançar ítem" (or Enter in "Preço R$"): Produto after an item went in.
    ExpressFocus AddItem();
    // "DELETE - Estornar ítem" on the items grid's current row.
    void RemoveItem();

private:
    std::string &Text(ExpressField Field);
    void CommonSteps(bool Reformat);
    void MarginFromPrice();
    void LastPurchase(const std::string &Produto);
    void TakeProduct();
    void ClearItem();
    void OpenPurchase(const std::string &Numero);
    void ClosePurchase();
    void Totals();

    Tdm &FDm;
    Tdmdfx &FDmdfx;
    Dialogs &FJanelas;
    UserInterface &FUi;
    const TSuiteClient &FSuite;
    ExpressTexts F;
    std::string FCodigoProduto, FNumero;
    bool FItemsWereOpen = false;
};

} // namespace app
