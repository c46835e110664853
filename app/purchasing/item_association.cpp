/*
 * Links purchase items to products by SQL updates and reopens the item dataset afterwards. The
 * public routines start with PendingItem, build their statements from the current rows of
 * tblcompra, tblcompra1 and tblprod, and hand them to Run. associarbarra finds the product by
 * barcode alone, while associar takes the row that the picker leaves current in tblprod. Values of
 * the old item row must be read before Run, because it closes and reopens tblcompra1.
 */
#include "app/purchasing/item_association.h"

#include "app/purchasing/data_module.h"
#include "app/purchasing/dialogs.h"
#include "app/purchasing/document_checks.h"
#include "app/purchasing/formats.h"
#include "app/purchasing/sql_literals.h"
#include "app/purchasing/text_routines.h"
#include "engine/components/transaction_guard.h"
#include "platform/rtl/ascii_text.h"

namespace app {

namespace {

using db::Variant;

std::string Text(db::TDataSet &DataSet, const char *Field) {
    return DataSet.FieldByName(Field)->AsString();
}
double Number(db::TDataSet &DataSet, const char *Field) {
    return DataSet.FieldByName(Field)->AsFloat();
}
bool Blank(const std::string &Value) {
    return rtl::TrimControls(Value).empty();
}

// The current item, when it may change: its purchase is pending.
bool PendingItem(Tdm &dm) {
    return dm.tblcompra.Active() && !dm.tblcompra.IsEmpty() && dm.tblcompra1.Active() && !dm.tblcompra1.IsEmpty() &&
           rtl::TrimControls(Text(dm.tblcompra, "status")) == "O";
}

std::string WhereItem(Tdm &dm) {
    return " where numero=" + Text(dm.tblcompra, "numero") + " and item=" + Text(dm.tblcompra1, "item");
}

// Runs the statements as one transaction of the company database, then
// reopens the items on the row they stood on.
std::vector<std::string> Run(Tdm &dm, std::vector<std::string> Statements) {
    // The place is kept as a row number, not as a key, so it leads back to the same item only
    // while the statements leave the order of the rows alone.
    const int row = dm.tblcompra1.RecNo();
    {
        // If a statement throws, neither Commit nor the reopening below is reached, and the
        // exception goes on to the caller.
        engine::TTransactionGuard guard(dm.dbdados);
        for (const std::string &statement : Statements) {
            dm.qru.Close();
            dm.qru.SetSQL(statement);
            dm.qru.Prepare();
            dm.qru.ExecSQL();
            dm.qru.UnPrepare();
        }
        guard.Commit(true);
    }
    dm.qru.SetSQL("");
    dm.tblcompra1.Close();
    dm.tblcompra1.Open();
    if (row > 0 && row <= dm.tblcompra1.RecordCount())
        dm.tblcompra1.SetRecNo(row);
    return Statements;
}

// The reference of the product's ref4, ref3, ref2 that takes the
// supplier's code: none when the product carries the code already or all
// three are taken.
std::optional<std::string> ReferenceFor(db::TDataSet &Produto, const std::string &Codigo) {
    // A blank code is refused first, since it would otherwise match an empty reference. With ref4
    // taken and ref3 empty, a new code gets ref3; ref and ref1 are compared but never filled.
    if (Blank(Codigo))
        return std::nullopt;
    for (const char *field : {"ref", "ref1", "ref2", "ref3", "ref4"})
        if (rtl::TrimControls(Text(Produto, field)) == rtl::TrimControls(Codigo))
            return std::nullopt;
    for (const char *field : {"ref4", "ref3", "ref2"})
        if (Blank(Text(Produto, field)))
            return std::string(field);
    return std::nullopt;
}

} // namespace

std::vector<std::string> associarbarra(Tdm &dm, Tdmdfx &dmdfx) {
    if (!PendingItem(dm))
        return {};
    dm.tblprod.Close();
    dm.tblprod.SetFilter("");
    dm.tblprod.SetFilteredValue(false);
    dm.tblprod.Open();
    const std::string barra = Text(dm.tblcompra1, "barranfe");
    if (!validagtin(dmdfx, barra) || !dm.tblprod.Locate("barra", Variant(barra)))
        return {};
    const double custo = shown2(Number(dm.tblcompra1, "custoreal"));
    const double venda = Number(dm.tblprod, "venda");
    // The margin is a percentage of the shown cost: cost 8.00 and price 10.00 give (10 - 8) / 8 *
    // 100 = 25. A cost of zero or less skips the division and gives 0.
    const double margem = custo > 0 ? (venda - custo) / custo * 100 : 0;
    return Run(dm, {"update compra1 set codigo=" + Text(dm.tblprod, "codigo") + ",venda=" + numerosql(venda) +
                    ",margem=" + numerosql(margem) + WhereItem(dm) + ";"});
}

std::vector<std::string> associar(Tdm &dm, Dialogs &janelas) {
    if (!PendingItem(dm))
        return {};
    db::TDataSet &item = dm.tblcompra1;
    TProductPickerRequest request;
    request.edtref = Text(item, "refnfe");
    request.edtbarra = Text(item, "barranfe");
    request.edtdescricao = Text(item, "descricaonfe");
    request.edtun = Text(item, "unnfe");
    request.edtcusto = item.FieldByName("custoreal")->DisplayText();
    const Choice<int> chosen = janelas.buscaprod(dm, request);
    db::TDataSet &produto = dm.tblprod;
    // The picker's answer alone is not enough: tblprod must also stand on a row with a code,
    // because the statements below take the code from it.
    if (!chosen || !produto.Active() || produto.IsEmpty() || Blank(Text(produto, "codigo")))
        return {};
    dm.tblconfignf.Close();
    dm.tblconfignf.Open();

    const std::string codigo = Text(produto, "codigo");
    const std::string cestItem = Text(item, "CEST");
    const std::string cest = Blank(cestItem) ? Text(produto, "CEST") : cestItem;
    std::string update = "update compra1 set codigo=" + codigo + ",editado=true,CEST=" + sqlString(cest, 8);
    if (!dm.tblconfignf.IsEmpty() && dm.tblconfignf.FieldByName("Compra_Atualizar_Preco_Pela_Venda")->AsBoolean()) {
        update += ", Usar_Margem_do_Cadastro=True,calcular_custo_medio=false";
        const double custoProduto = Number(produto, "custo");
        if (custoProduto != 0) {
            // fator is the margin as a fraction. A product of cost 10 and price 15 gives 0.5, so
            // an item of cost 20 gets margem 50 and venda 0.5 * 20 + 20 = 30.
            const double fator = (Number(produto, "venda") - custoProduto) / custoProduto;
            const double custoItem = Number(item, "custo");
            update += ",margem=" + numerosql(fator * 100) + ",venda=" + numerosql(fator * custoItem + custoItem);
        }
    } else
        update += ", Usar_Margem_do_Cadastro=False";
    update += WhereItem(dm);

    std::vector<std::string> statements{update};
    const std::string refnfe = Text(item, "refnfe");
    if (const std::optional<std::string> ref = ReferenceFor(produto, refnfe))
        statements.push_back("update produtos set " + *ref + "=" + sqlString(refnfe, 20) + " where codigo=" + codigo);
    // The item and the product's reference are written in one transaction, and the adjustment
    // window opens only after it, on the reopened items.
    statements = Run(dm, std::move(statements));
    janelas.ajusteprod(dm);
    return statements;
}

std::vector<std::string> desassociar(Tdm &dm) {
    if (!PendingItem(dm) || dm.tblcompra1.FieldByName("codigo")->IsNull())
        return {};
    return Run(dm, {"update compra1 set codigo=null" + WhereItem(dm)});
}

} // namespace app
