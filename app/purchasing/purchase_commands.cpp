/*
 * Carries out the commands of the purchase window on the shared tables of the data module. Opening
 * the tables comes first, as the other commands read current rows. Deleting runs a script and
 * refreshes the list; the commands that open other windows pass through Dialogs, and those that
 * may disturb the list take a ListState beforehand and give it back afterwards.
 */
#include "app/purchasing/purchase_commands.h"

#include "app/purchasing/data_module.h"
#include "app/purchasing/dialogs.h"
#include "app/purchasing/script_runner.h"
#include "app/purchasing/sql_literals.h"
#include "app/purchasing/text_routines.h"
#include "app/purchasing/user_interface.h"
#include "platform/rtl/ascii_text.h"

#include <optional>

namespace app {

namespace {

std::string Text(db::TDataSet &DataSet, const char *Field) {
    return DataSet.FieldByName(Field)->AsString();
}

// What a window that changes tblcompra's filter, index or place leaves to be given back.
struct ListState {
    std::string Filter, Index;
    int RecNo;
    explicit ListState(Tdm &dm)
        : Filter(dm.tblcompra.Filter()), Index(dm.tblcompra.IndexName()), RecNo(dm.tblcompra.RecNo()) {}
    // Filtering is switched on together with the text, as ListState keeps the text and not whether
    // it was in force.
    void RestoreFilter(Tdm &dm) const {
        dm.tblcompra.SetFilter(Filter);
        dm.tblcompra.SetFilteredValue(true);
    }
    // Call this last: a record number leads back to the same row only once the list has its
    // earlier filter and order. A number of 0 or less, or an empty list, leaves the cursor where
    // it is.
    void RestorePlace(Tdm &dm) const {
        if (RecNo > 0 && !dm.tblcompra.IsEmpty())
            dm.tblcompra.SetRecNo(RecNo);
    }
};

} // namespace

void OpenPurchaseTables(Tdm &dm) {
    dm.tblsistema.Close();
    dm.tblsistema.Open();
    // The partners and products first: the purchases and items read their
    // names through them.
    for (TModuleTable *table :
         {&dm.tblpath, &dm.tblcli, &dm.tblprod, &dm.tblcompra, &dm.tblcompra1, &dm.tbldup, &dm.tblconfigsenhas})
        table->Open();
}

// The first row for COMPRAS decides. Without such a row the answer is true, so passwords are asked
// for by default.
bool AsksForPasswords(Tdm &dm) {
    db::TDataSet &configs = dm.tblconfigsenhas;
    for (configs.First(); !configs.Eof(); configs.Next())
        if (rtl::TrimControls(Text(configs, "programa")) == "COMPRAS")
            return textobool(Text(configs, "senha"));
    return true;
}

// Returns true only after the script has run; a refusal and a "no" to the question both give false
// and change nothing.
bool apagacompra(Tdm &dm, UserInterface &ui) {
    db::TDataSet &compra = dm.tblcompra;
    const std::string numero = compra.IsEmpty() ? std::string() : Text(compra, "numero");
    // Only a pending purchase may go: a posted one has its stock, prices and
    // payables written, which deleting the purchase would leave behind.
    const std::optional<std::string> code = sqlCode(numero);
    if (!code || rtl::TrimControls(Text(compra, "status")) != StatusPendente) {
        ui.beep();
        ui.alerta(OperacaoImpossivel, Notice);
        return false;
    }
    ui.beep();
    if (!ui.alerta(ApagarItem, Question))
        return false;
    ScriptRunner script(ScriptFileName("apaga_compra_", *code));
    // The rows that belong to the purchase go before the purchase itself. Each later piece begins
    // with the ";" that ends the statement before it.
    script.Add("delete from compra1 where numero=" + *code);
    script.Add(";delete from compra2 where numero=" + *code);
    script.Add(";delete from compra4 where numero=" + *code);
    script.Add(";delete from compra where numero=" + *code);
    script.Run(dm.dbdados, dm.qru);
    compra.Refresh();
    return true;
}

void historicoprod(Tdm &dm, UserInterface &ui, Dialogs &dialogs) {
    db::TDataSet &item = dm.tblcompra1;
    if (item.IsEmpty() || rtl::TrimControls(Text(item, "codigo")).empty()) {
        ui.beep();
        ui.alerta(HistoricoSemProduto, Notice);
        return;
    }
    dialogs.historicoprod(
        dm, {Text(item, "codigo"), Text(item, "ref"), Text(item, "descricao"), Text(item, "un"), Text(item, "classe")});
}

// The window may leave filters on the partners and the items, so both are cleared before the
// purchase list is put back.
void compraexpressa(Tdm &dm, Dialogs &dialogs) {
    const ListState before(dm);
    dialogs.compraexpressa(dm);
    for (TModuleTable *table : {&dm.tblcli, &dm.tblcompra1}) {
        table->SetFilter("");
        table->SetFilteredValue(false);
    }
    before.RestoreFilter(dm);
    before.RestorePlace(dm);
}

void comprasbaixadas(Tdm &dm, Dialogs &dialogs) {
    const ListState before(dm);
    dialogs.comprasbaixadas(dm);
    before.RestoreFilter(dm);
    // The index is given back before the place, since the order of the rows decides which one a
    // record number means.
    dm.tblcompra.SetIndexName(before.Index);
    before.RestorePlace(dm);
}

} // namespace app
