/*
 * Runs the express purchase window on its texts alone: each event reads the strings in F, searches
 * or moves the data module's datasets, rewrites the strings and says where the focus goes.
 * Supplier and document together lead to a purchase, whose number stays in FNumero; it is empty
 * until one is opened or the first item creates one. A chosen product fills the item texts and
 * FCodigoProduto, and leaving a field brings total, margin and price back in line. AddItem then
 * hands the texts to lancaritem, which does the writing. The look-ups share the query FDm.qru, so
 * each leaves it closed for the next.
 */
#include "app/purchasing/express_form.h"

#include <cstdint>

#include "app/purchasing/adjustment_form.h"
#include "app/purchasing/data_module.h"
#include "app/purchasing/dialogs.h"
#include "app/purchasing/express_items.h"
#include "app/purchasing/formats.h"
#include "app/purchasing/lookups.h"
#include "app/purchasing/purchase_notes.h"
#include "app/purchasing/sql_literals.h"
#include "app/purchasing/user_interface.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/number_format.h"
#include "platform/rtl/scope_exit.h"

namespace app {

namespace {

std::string Trimmed(const std::string &texto) {
    return std::string(rtl::TrimControls(texto));
}

double V(const std::string &texto) {
    return valornumerico(texto);
}

// A column that is missing and one that is null both read as empty, so callers need only test for
// an empty text.
std::string FieldText(db::TDataSet &DataSet, const char *Field) {
    const db::TField *field = DataSet.FindField(Field);
    return field && !field->IsNull() ? field->AsString() : std::string();
}

double Number(db::TDataSet &DataSet, const char *Field) {
    const db::TField *field = DataSet.FindField(Field);
    return field && !field->IsNull() ? field->AsFloat() : 0.0;
}

std::string DateText(db::TDataSet &DataSet, const char *Field) {
    const db::TField *field = DataSet.FindField(Field);
    return field && !field->IsNull() ? textodata(field->AsDateTime()) : std::string();
}

// The row a picker left current: none when it went back and its filter
// leaves the dataset without a row.
bool Chosen(db::TDataSet &DataSet, const char *Key) {
    // IsEmpty is tested before the key is read, because without a row there is no current record
    // to read it from. A row whose key is null or blank counts as no choice too.
    return DataSet.Active() && !DataSet.IsEmpty() && !Trimmed(FieldText(DataSet, Key)).empty();
}

} // namespace

// FItemsWereOpen is taken here, before any method can open or close tblcompra1, so that Close can
// tell how the window found it.
ExpressForm::ExpressForm(Tdm &Dm, Tdmdfx &Dmdfx, Dialogs &Janelas, UserInterface &Ui, const TSuiteClient &Suite)
    : FDm(Dm), FDmdfx(Dmdfx), FJanelas(Janelas), FUi(Ui), FSuite(Suite), FItemsWereOpen(Dm.tblcompra1.Active()) {
    // Freight, margin and totals get their zeros here because ClearItem, which also runs after
    // every added item, leaves them alone.
    F.edtvlfrete = formata2(0);
    F.edtmargem = formata2(0);
    for (std::string *total : {&F.edtcustototal, &F.edtvendatotal, &F.edtlucro})
        *total = formata2(0);
    ClearItem();
}

// Only the code is dropped and the product texts stay on show. AddItem takes its product from this
// code, not from edtref.
void ExpressForm::Activate() {
    FCodigoProduto.clear();
}

void ExpressForm::Close() {
    FDm.tblsimilares.Close();
    if (FItemsWereOpen && !FDm.tblcompra1.Active())
        FDm.tblcompra1.Open();
}

// Gives a reference, so that Type can write through it. The price case breaks out to the last
// return; a new enumerator without a case of its own would end there too and overwrite the price.
std::string &ExpressForm::Text(ExpressField Field) {
    switch (Field) {
    case ExpressField::codigocli:
        return F.edtcodigocli;
    case ExpressField::documento:
        return F.edtdocumento;
    case ExpressField::data:
        return F.edtdata;
    case ExpressField::obs:
        return F.edt_obs;
    case ExpressField::vlfrete:
        return F.edtvlfrete;
    case ExpressField::ref:
        return F.edtref;
    case ExpressField::qtde:
        return F.edtqtde;
    case ExpressField::custo:
        return F.edtcusto;
    case ExpressField::margem:
        return F.edtmargem;
    case ExpressField::vendacadastro:
        break;
    }
    return F.edtvendacadastro;
}

// Stores the text as typed, without any check; amounts are put into shape later, by Leave.
void ExpressForm::Type(ExpressField Field, std::string Text_) {
    Text(Field) = std::move(Text_);
}

// A typed code is searched directly and a blank one opens the picker. Either way the result is
// tblcli's current row, from which code and name are then copied, so the typed code is replaced by
// the stored one.
ExpressFocus ExpressForm::ResolveSupplier() {
    const std::string codigo = Trimmed(F.edtcodigocli);
    bool found = false;
    if (!codigo.empty()) {
        found = localizacliente(FDm, FDmdfx, codigo);
    } else {
        FJanelas.buscacli(FDm, "", 0);
        found = Chosen(FDm.tblcli, "codigo");
    }
    if (found) {
        F.edtcodigocli = FieldText(FDm.tblcli, "codigo");
        F.edtnome = FieldText(FDm.tblcli, "nome");
        return ExpressFocus::Documento;
    }
    FUi.beep();
    FUi.alerta(CadastroNaoEncontrado, Notice);
    F.edtcodigocli.clear();
    return ExpressFocus::Stay;
}

// Unlike ResolveSupplier, leaving the picker without a choice is no error here: code and name stay
// as they were and no notice appears.
void ExpressForm::PickSupplier() {
    std::int64_t codigo = 0;
    // The leading "0" lets a blank text parse as 0. The limit must be tested before the cast to
    // int: "42" becomes 42, while "3000000000" is above 2147483647 and starts the picker at 0, as
    // does a text that is no number.
    if (!rtl::TryStrToInt64("0" + Trimmed(F.edtcodigocli), codigo) || codigo > INT32_MAX)
        codigo = 0;
    FJanelas.buscacli(FDm, "", static_cast<int>(codigo));
    if (!Chosen(FDm.tblcli, "codigo"))
        return;
    F.edtcodigocli = FieldText(FDm.tblcli, "codigo");
    F.edtnome = FieldText(FDm.tblcli, "nome");
}

// With supplier and document both given, the stored purchase decides: an open one is opened and
// the focus goes to the product, a billed one is refused, and an unknown one sends the focus to
// the date. With either missing, the picker takes over.
ExpressFocus ExpressForm::ResolveDocument() {
    if (Trimmed(F.edtdocumento).empty() || Trimmed(F.edtcodigocli).empty())
        return PickDocument();
    // A supplier code that CodigoFornecedor refuses never reaches the SQL; the default
    // ExpressPurchase stands in and is handled as an unknown document.
    const std::optional<std::string> codigo = CodigoFornecedor(F.edtcodigocli);
    const ExpressPurchase compra = codigo ? CompraExpressa(FDm.qru, *codigo, F.edtdocumento) : ExpressPurchase{};
    switch (compra.Estado) {
    case ExpressPurchase::None:
        // Nothing is written for a new document at this point. The purchase row is created by its
        // first item, in AddItem.
        ClosePurchase();
        return ExpressFocus::Data;
    case ExpressPurchase::Billed:
        FUi.beep();
        FUi.alerta(DocumentoFechado, Notice);
        F.edtdocumento.clear();
        return ExpressFocus::Stay;
    case ExpressPurchase::Open:
        break;
    }
    // OpenPurchase has to come before the date is read: its totals step is what places tblcompra
    // on this purchase.
    OpenPurchase(compra.Numero);
    F.edtdata = DateText(FDm.tblcompra, "emissao");
    return ExpressFocus::Produto;
}

// Offers the unbilled express purchases, narrowed by supplier and document as far as these are
// filled in. When the picker leaves no row, the typed pair is still looked up directly, so a
// document known by number opens and a billed one gets its notice.
ExpressFocus ExpressForm::PickDocument() {
    const std::optional<std::string> codigo = CodigoFornecedor(F.edtcodigocli);
    // Cut to the column's size, because the filter compares it with the stored and equally cut
    // document.
    const std::string documento = DocumentoCompra(F.edtdocumento);
    const bool comDocumento = !Trimmed(documento).empty();
    std::string filtro = "tipo=1 and lctofinanceiro<>true";
    if (codigo)
        filtro += " and codigo=" + *codigo;
    if (comDocumento)
        filtro += " and documento=" + sqlString(documento, documento.size());
    FJanelas.buscacompras(FDm, filtro);

    ExpressFocus focus = ExpressFocus::Data;
    db::TDataSet &escolha = FDm.qrcompras;
    if (Chosen(escolha, "numero")) {
        F.edtcodigocli = FieldText(escolha, "codigo");
        F.edtnome = FieldText(escolha, "nome");
        F.edtdata = DateText(escolha, "emissao");
        F.edtdocumento = FieldText(escolha, "documento");
        // The number goes through long long because to_string on a double would write decimals: 12
        // would become "12.000000".
        OpenPurchase(std::to_string(static_cast<long long>(Number(escolha, "numero"))));
        focus = ExpressFocus::Produto;
    } else {
        // Both parts are needed for the direct look-up; with one missing the state stays None and
        // any purchase still open is closed below.
        const ExpressPurchase compra =
            codigo && comDocumento ? CompraExpressa(FDm.qru, *codigo, documento) : ExpressPurchase{};
        if (compra.Estado == ExpressPurchase::Open) {
            OpenPurchase(compra.Numero);
            F.edtdata = DateText(FDm.tblcompra, "emissao");
            focus = ExpressFocus::Produto;
        } else if (compra.Estado == ExpressPurchase::Billed) {
            ClosePurchase();
            FUi.beep();
            FUi.alerta(DocumentoFechado, Notice);
            F.edtdocumento.clear();
            focus = ExpressFocus::Stay;
        } else {
            ClosePurchase();
        }
    }
    // The notes of the purchase opened; none when no purchase is open.
    F.edt_obs = FNumero.empty() ? std::string() : ReadPurchaseNotes(FSuite, FNumero);
    return focus;
}

void ExpressForm::OpenPurchase(const std::string &Numero) {
    // FNumero must be set before Totals, which reads it. Totals in turn leaves tblcompra on the
    // purchase before the items and their similar products are read afresh.
    FNumero = Numero;
    F.pnprodutos = true;
    Totals();
    FDm.tblcompra1.Close();
    FDm.tblcompra1.Open();
    FDm.tblsimilares.Close();
    FDm.tblsimilares.Open();
}

// An empty FNumero is what marks "no purchase": Totals then shows zeros without touching the
// database, and PickDocument empties the notes.
void ExpressForm::ClosePurchase() {
    FDm.tblcompra1.Close();
    FNumero.clear();
    F.pnprodutos = false;
}

// More than a display step: for an open purchase, totalizacompra also stores the cost sum in the
// purchase and reopens tblcompra. Profit is price total less cost total, so 100 and 80 show 20.
void ExpressForm::Totals() {
    ExpressTotals totals;
    if (!FNumero.empty())
        totals = totalizacompra(FDm, FNumero);
    F.edtcustototal = formata2(totals.custo);
    F.edtvendatotal = formata2(totals.venda);
    F.edtlucro = formata2(totals.venda - totals.custo);
}

// A blank text opens the picker and any other goes to localizabarra. Both leave the product as
// tblprod's current row, which TakeProduct relies on.
ExpressFocus ExpressForm::ResolveProduct() {
    const std::string texto = Trimmed(F.edtref);
    bool found = false;
    if (texto.empty())
        found = FJanelas.buscaprod(FDm, TProductPickerRequest{}).has_value() && Chosen(FDm.tblprod, "codigo");
    else
        found = localizabarra(FDm, FJanelas, texto, true, true);
    if (!found) {
        F.gridsimilar = false;
        FUi.beep();
        FUi.alerta(ProdutoNaoEncontrado, Notice);
        F.edtref.clear();
        return ExpressFocus::Stay;
    }
    FDm.tblsimilar.Close();
    FDm.tblsimilar.Open();
    TakeProduct();
    return ExpressFocus::Qtde;
}

// Goes to the picker whatever edtref holds. Leaving it without a choice is treated as a product
// not found, with notice and cleared text.
ExpressFocus ExpressForm::PickProduct() {
    if (!FJanelas.buscaprod(FDm, TProductPickerRequest{}).has_value() || !Chosen(FDm.tblprod, "codigo")) {
        F.gridsimilar = false;
        FUi.beep();
        FUi.alerta(ProdutoNaoEncontrado, Notice);
        F.edtref.clear();
        return ExpressFocus::Stay;
    }
    TakeProduct();
    return ExpressFocus::Qtde;
}

// Copies tblprod's current row, so the caller must have placed it on the product first. The
// quantity starts at 1, and edtcustocadastro keeps the registered cost beside the one the user may
// change.
void ExpressForm::TakeProduct() {
    db::TDataSet &produto = FDm.tblprod;
    FCodigoProduto = FieldText(produto, "codigo");
    F.edtref = FieldText(produto, "ref");
    F.edtdescricao = FieldText(produto, "descricao");
    F.edtun = FieldText(produto, "un");
    F.edtqtde = formata2(1);
    F.edtcusto = formata2(Number(produto, "custo"));
    F.edtcustocadastro = F.edtcusto;
    F.edtvendacadastro = formata2(Number(produto, "venda"));
    F.edtestoque = formata2(Number(produto, "qtde"));
    // Must follow the cost and price assignments, since it calculates from those two texts.
    MarginFromPrice();
    F.gridsimilar = true;
    LastPurchase(FCodigoProduto);
}

// The product's latest purchase: the item of the latest purchase date, and
// of the latest entry among those of that date.
void ExpressForm::LastPurchase(const std::string &Produto) {
    // Cleared before anything can return early, so that a product without an earlier purchase
    // doesn't show the figures of the one before it.
    F.edtultimocusto.clear();
    F.edtdtcompra.clear();
    const std::optional<std::string> codigo = sqlCode(Produto);
    if (!codigo)
        return;
    engine::TDUVUZOQuery &query = FDm.qru;
    query.Close();
    query.SetSQL("select codigo,data_compra,data_entrada,hora_entrada,qtde,custo,margem,venda from compra1 where "
                 "codigo=" +
                 *codigo +
                 " and data_compra is not null order by data_compra desc,data_entrada desc,hora_entrada desc");
    query.Open();
    // Closes the shared query on the early return as well as at the end. Only the first row is
    // read, which the descending order makes the latest.
    rtl::TAtExit close([&] { query.Close(); });
    if (query.IsEmpty() || query.FieldByName("codigo")->IsNull())
        return;
    if (!query.FieldByName("custo")->IsNull())
        F.edtultimocusto = formata2(query.FieldByName("custo")->AsFloat());
    F.edtdtcompra = DateText(query, "data_compra");
}

void ExpressForm::MarginFromPrice() {
    F.edtmargem = formata2(MargemSobreCusto(V(F.edtvendacadastro), V(F.edtcusto)));
}

// What leaving most fields does: a date that reads as none becomes today,
// the amounts are written with two decimals and the total follows.
void ExpressForm::CommonSteps(bool Reformat) {
    if (!datavalida(Trimmed(F.edtdata)))
        F.edtdata = datahoje();
    F.edtqtde = reformata2(F.edtqtde);
    F.edtcusto = reformata2(F.edtcusto);
    // Calculated from the texts just rewritten, so the total agrees with the figures on show: 3 at
    // 2.50 gives 7.50.
    F.edttotal = formata2(V(F.edtcusto) * V(F.edtqtde));
    if (Reformat) {
        F.edtvendacadastro = reformata2(F.edtvendacadastro);
        F.edtmargem = reformata2(F.edtmargem);
    }
}

// Cost and price changes recalculate the margin, while a margin change recalculates the price, so
// the field just left keeps its value and the dependent one follows.
void ExpressForm::Leave(ExpressField Field) {
    switch (Field) {
    case ExpressField::obs:
        return;
    case ExpressField::vlfrete:
        F.edtvlfrete = reformata2(F.edtvlfrete);
        return;
    case ExpressField::custo: {
        CommonSteps(true);
        MarginFromPrice();
        const double ultimo = V(F.edtultimocusto);
        // Strictly above: with a last cost of 10.00, 10.50 warns and 10.00 doesn't. A last cost of
        // zero never warns, and the warning doesn't hold back the new cost.
        if (ultimo > 0 && ultimo < V(F.edtcusto)) {
            FUi.beep();
            FUi.alerta(CustoAcimaDaUltimaCompra, Notice);
        }
        return;
    }
    case ExpressField::margem: {
        if (!datavalida(Trimmed(F.edtdata)))
            F.edtdata = datahoje();
        F.edtmargem = reformata2(F.edtmargem);
        F.edtqtde = reformata2(F.edtqtde);
        F.edtcusto = reformata2(F.edtcusto);
        const double custo = V(F.edtcusto);
        F.edttotal = formata2(custo * V(F.edtqtde));
        // The margin is a percentage on top of cost: cost 50 with margin 20 gives a price of 60.
        // The old price text is not reformatted, as it is replaced here.
        F.edtvendacadastro = formata2(custo + custo * V(F.edtmargem) / 100);
        return;
    }
    case ExpressField::vendacadastro:
        // Passes false because price and margin are both rewritten right after it.
        CommonSteps(false);
        F.edtvendacadastro = reformata2(F.edtvendacadastro);
        MarginFromPrice();
        return;
    default:
        CommonSteps(true);
        return;
    }
}

ExpressFocus ExpressForm::AddItem() {
    if (!datavalida(Trimmed(F.edtdata)))
        F.edtdata = datahoje();
    // Filled by position and all members are strings, so a changed order here or in ExpressItem
    // would still compile and put values into the wrong columns.
    const ExpressItem item{F.edtcodigocli, F.edtdocumento, F.edtdata,  F.edtvlfrete,      F.edt_obs,
                           FCodigoProduto, F.edtqtde,      F.edtcusto, F.edtvendacadastro};
    // When the item is refused, the texts stay as they are, so the user can correct them and try
    // again.
    const std::optional<ExpressAdded> added = lancaritem(FDm, FUi, FSuite, item);
    if (!added)
        return ExpressFocus::Stay;
    // Taken from the result because the first item may have just created the purchase. The totals
    // come along with it, which spares a second run of totalizacompra.
    FNumero = added->numero;
    F.pnprodutos = true;
    FDm.tblcompra1.Close();
    FDm.tblcompra1.Open();
    FDm.tblsimilares.Close();
    FDm.tblsimilares.Open();
    ClearItem();
    F.edtcustototal = formata2(added->totais.custo);
    F.edtvendatotal = formata2(added->totais.venda);
    F.edtlucro = formata2(added->totais.venda - added->totais.custo);
    return ExpressFocus::Produto;
}

// Supplier, document, date, freight and notes are kept, since the next item normally belongs to
// the same purchase.
void ExpressForm::ClearItem() {
    FCodigoProduto.clear();
    F.edtref.clear();
    F.edtdescricao.clear();
    F.edtun.clear();
    F.edtqtde = formata2(1);
    for (std::string *campo :
         {&F.edtcusto, &F.edttotal, &F.edtultimocusto, &F.edtcustocadastro, &F.edtvendacadastro, &F.edtestoque})
        *campo = formata2(0);
    F.gridsimilar = false;
}

// The totals are calculated again only when an item really went; a refused question or a failed
// script leaves them as shown.
void ExpressForm::RemoveItem() {
    if (estornaritem(FDm, FUi))
        Totals();
    if (F.pnprodutos && !FDm.tblcompra1.Active())
        FDm.tblcompra1.Open();
}

} // namespace app
