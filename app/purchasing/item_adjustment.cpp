/*
 * Reads a purchase item and its product for an adjustment and writes the result back.
 * CompraPendente is the gate: MarcaEditado, RegravaProduto and SalvaAjuste ask it before they
 * write. The functions share the cursors of the data module: ProdutoParaAjuste leaves tblprod on
 * the item's product, and AbreSimilares and RegravaProduto read whatever row it stands on. The
 * general query qru serves both the status check and the scripts, so a caller must not keep a
 * result open in it across these calls.
 */
#include "app/purchasing/item_adjustment.h"

#include "app/purchasing/data_module.h"
#include "app/purchasing/script_runner.h"
#include "app/purchasing/sql_literals.h"
#include "platform/db/fields.h"
#include "platform/rtl/ascii_text.h"

namespace app {

namespace {

std::string Texto(Tdm &dm, const char *campo) {
    return dm.tblcompra1.FieldByName(campo)->DisplayText();
}

bool Logico(Tdm &dm, const char *campo) {
    return dm.tblcompra1.FieldByName(campo)->AsBoolean();
}

} // namespace

bool CompraPendente(Tdm &dm) {
    if (!dm.tblcompra1.Active() || dm.tblcompra1.IsEmpty())
        return false;
    const std::string numero = std::to_string(dm.tblcompra1.FieldByName("numero")->AsLargeInt());
    dm.qru.Close();
    dm.qru.SetSQL("select status from compra where numero=" + numero + ";");
    dm.qru.Open();
    // A purchase without a row counts as not pending, and the emptiness test comes first so that
    // status is read only from a real row. The answer is taken before Close ends the result.
    const bool pendente = !dm.qru.IsEmpty() && dm.qru.FieldByName("status")->AsString() == "O";
    dm.qru.Close();
    return pendente;
}

bool MarcaEditado(Tdm &dm) {
    if (!CompraPendente(dm))
        return false;
    dm.tblcompra1.Edit();
    dm.tblcompra1.FieldByName("editado")->SetAsBoolean(true);
    dm.tblcompra1.Post();
    return true;
}

AdjustmentItem ItemParaAjuste(Tdm &dm) {
    AdjustmentItem item;
    item.custo = Texto(dm, "custo");
    item.VL_Frete = Texto(dm, "VL_Frete");
    item.VL_Seguro = Texto(dm, "VL_Seguro");
    item.ICMS_VL_ICMSST = Texto(dm, "ICMS_VL_ICMSST");
    item.IPI_valor = Texto(dm, "IPI_valor");
    item.VL_Despesas = Texto(dm, "VL_Despesas");
    item.VL_Desconto = Texto(dm, "VL_Desconto");
    item.qtde = Texto(dm, "qtde");
    item.custoreal = Texto(dm, "custoreal");
    item.venda = Texto(dm, "venda");
    item.calcular_custo_medio = Logico(dm, "calcular_custo_medio");
    item.atualizarcusto = Logico(dm, "atualizarcusto");
    item.atualizarpreco = Logico(dm, "atualizarpreco");
    item.Usar_Margem_do_Cadastro = Logico(dm, "Usar_Margem_do_Cadastro");
    return item;
}

std::optional<AdjustmentProduct> ProdutoParaAjuste(Tdm &dm) {
    dm.tblprod.Close();
    // A filter left by an earlier look-up could hide the item's product and make Locate miss it,
    // so it is dropped before the search.
    dm.tblprod.SetFilteredValue(false);
    dm.tblprod.SetFilter("");
    dm.tblprod.Open();
    const db::TField *codigo = dm.tblcompra1.FieldByName("codigo");
    // An item linked to no product has a null codigo, tested first so that it is not searched for
    // as a number.
    if (codigo->IsNull() || !dm.tblprod.Locate("codigo", db::Variant(codigo->AsLargeInt())))
        return std::nullopt;
    AdjustmentProduct produto;
    produto.custo = dm.tblprod.FieldByName("custo")->AsFloat();
    produto.qtde = dm.tblprod.FieldByName("qtde")->AsFloat();
    produto.venda = dm.tblprod.FieldByName("venda")->DisplayText();
    return produto;
}

void AbreSimilares(Tdm &dm) {
    // Closing before the test keeps a previous product's list from staying open when this one has
    // no similar code.
    dm.qrsimilares.Close();
    const std::string similar = dm.tblprod.FieldByName("similar")->AsString();
    if (rtl::TrimControls(similar).empty())
        return;
    dm.qrsimilares.SetSQL("select ref,barra,descricao,un,marca,qtde,custo,venda,data_ultima_compra,"
                          "data_ultima_venda from produtos where similar=" +
                          sqlString(similar, 10) + ";");
    dm.qrsimilares.Open();
}

// Runs one statement on the current item as a script of its own.
static void RunOnItem(Tdm &dm, const std::string &statement) {
    ScriptRunner script(ScriptFileName("ajuste_compra_", dm.tblcompra1.FieldByName("numero")->AsString()));
    script.Add(statement);
    script.Run(dm.dbdados, dm.qru);
}

bool RegravaProduto(Tdm &dm) {
    if (!CompraPendente(dm))
        return false;
    RunOnItem(dm, "update compra1 set codigo=" + dm.tblprod.FieldByName("codigo")->AsString() +
                      ",venda=" + numerosql(dm.tblprod.FieldByName("venda")->AsFloat()) +
                      " where numero=" + dm.tblcompra1.FieldByName("numero")->AsString() +
                      " and item=" + dm.tblcompra1.FieldByName("item")->AsString() + ";");
    return true;
}

bool SalvaAjuste(Tdm &dm, const AdjustmentForm &form) {
    if (!CompraPendente(dm))
        return false;
    // Both keys are read before the dataset closes; item is needed again to find the row after the
    // reopen, which fetches what the script wrote.
    const long long numero = dm.tblcompra1.FieldByName("numero")->AsLargeInt();
    const long long item = dm.tblcompra1.FieldByName("item")->AsLargeInt();
    RunOnItem(dm, form.SaveStatement(numero, item));
    dm.tblcompra1.Close();
    dm.tblcompra1.Open();
    dm.tblcompra1.Locate("item", db::Variant(static_cast<std::int64_t>(item)));
    return true;
}

} // namespace app
