/*
 * Undoes a posted purchase with a script that mirrors the posting's stock statements.
 * estornacompra picks the path from the list's tipo: an imported purchase goes to
 * EstornaImportada, an unbilled express one to ExcluiExpressa. Both collect their statements first
 * and hand them to RunWhile, which judges the purchase's stored state again through EstadoCompra.
 * The list may therefore be out of date without harm to the data; the run is then refused and the
 * user told. estornaitem stands apart and takes back one item without such a condition.
 */
#include "app/purchasing/purchase_reversal.h"

#include <optional>

#include "app/purchasing/access_control.h"
#include "app/purchasing/data_module.h"
#include "app/purchasing/formats.h"
#include "app/purchasing/purchase_commands.h"
#include "app/purchasing/purchase_posting.h"
#include "app/purchasing/script_runner.h"
#include "app/purchasing/sql_literals.h"
#include "app/purchasing/stock_moves.h"
#include "platform/rtl/ascii_text.h"

namespace app {

namespace {

std::string Text(db::TDataSet &DataSet, const char *Field) {
    return std::string(rtl::TrimControls(DataSet.FieldByName(Field)->AsString()));
}

// The file of an express purchase's stock script.
std::string ExpressScriptName(const std::string &numero) {
    // The time stamp keeps apart the scripts of several removals from one purchase.
    return "estorna_compra_" + ScriptTimeStamp("yyyy-mm-dd-hh-nn-ss") + "_" + numero + ".txt";
}

// Every item with a product of the current purchase, taken back.
void AddItemsTakenBack(Tdm &dm, ScriptRunner &script) {
    db::TDataSet &item = dm.tblcompra1;
    // Reopened so that the walk reads the items afresh.
    item.Close();
    item.Open();
    for (item.First(); !item.Eof(); item.Next()) {
        const std::optional<std::string> codigo = sqlCode(Text(item, "codigo"));
        // Posting moved no stock for an item without a product, so there is none to take back.
        if (!codigo)
            continue;
        const db::TField *qtde = item.FieldByName("qtde");
        for (const std::string &statement : EstornoEstoqueItem(dm, *codigo, qtde->IsNull() ? 0 : qtde->AsFloat()))
            script.Add(statement);
    }
}

// Runs a reversal script while the purchase stands as `holds` wants it.
template <typename Holds> bool RunWhile(Tdm &dm, ScriptRunner &script, const std::string &numero, Holds holds) {
    // A purchase that no longer exists fails here before holds is asked.
    return script.Run(dm.dbdados, dm.qru, [&] {
        const std::optional<PurchaseState> state = EstadoCompra(dm.qru, numero);
        return state && holds(*state);
    });
}

bool Posted(const PurchaseState &State) {
    return State.Status == StatusBaixada;
}

// Repeats on the stored row what estornacompra read from the list, so a purchase billed meanwhile
// is not deleted.
bool UnbilledExpress(const PurchaseState &State) {
    return Posted(State) && !State.Lctofinanceiro && State.Tipo == "1";
}

// The imported purchase `numero`: payables and cash entries of its
// movement, its items' stock, and its status back to pending.
bool EstornaImportada(Tdm &dm, const std::string &numero) {
    db::TDataSet &compra = dm.tblcompra;
    const db::TField *field = compra.FieldByName("movimento");
    // Written as whole-number text because it is compared below with the Movimento of
    // EstadoCompra, which is made the same way.
    const std::string movimento = field->IsNull() ? "" : std::to_string(static_cast<long long>(field->AsFloat()));
    ScriptRunner script("estorna_compra-" + ScriptTimeStamp() + numero + ".txt");
    // Without a movement there are no payables to find, and an empty value would leave the where
    // clause unfinished.
    if (!movimento.empty()) {
        script.Add("delete from cp where movimento=" + movimento + ";");
        script.Add("delete from caixa where movimento=" + movimento + ";");
    }
    AddItemsTakenBack(dm, script);
    // Only the status changes; the old movement stays on the row until another posting overwrites
    // it.
    script.Add("update compra set status='O' where numero=" + numero);
    // Posted still, and by the posting whose payables the script removes.
    return RunWhile(dm, script, numero,
                    [&](const PurchaseState &State) { return Posted(State) && State.Movimento == movimento; });
}

// The unbilled express purchase `numero`: its items' stock, then its items,
// the billing marks every workstation put on it, and itself; its
// installments and notes stay.
bool ExcluiExpressa(Tdm &dm, const std::string &numero) {
    ScriptRunner script(ExpressScriptName(numero));
    // Reads the items now, while their rows still exist; the deletes after it are only text until
    // the script runs.
    AddItemsTakenBack(dm, script);
    script.Add("delete from compra1 where numero=" + numero + ";");
    script.Add("delete from compra3 where numero=" + numero + ";");
    script.Add("delete from compra where numero=" + numero + ";");
    return RunWhile(dm, script, numero, UnbilledExpress);
}

} // namespace

std::vector<std::string> EstornoEstoqueItem(Tdm &dm, const std::string &codigo, double qtde) {
    // A query of its own, on the session and database of dm.qru, leaves the general query free.
    engine::TDUVUZOQuery lookup;
    lookup.SetSessionName(dm.qru.SessionName());
    lookup.SetDatabaseName(dm.qru.DatabaseName());
    std::vector<std::string> statements;
    // Rounded by shown3 as in the posting, so the way back starts from the same quantity.
    for (const StockShare &share : StockShares(lookup, codigo, shown3(qtde)))
        for (std::string &statement : StockStatements(share, '-'))
            statements.push_back(std::move(statement));
    return statements;
}

void estornaitem(Tdm &dm, const std::string &numero, const std::string &codigo, double qtde) {
    ScriptRunner script(ExpressScriptName(numero));
    for (const std::string &statement : EstornoEstoqueItem(dm, codigo, qtde))
        script.Add(statement);
    // Run gets no condition, so the stock moves whatever state the purchase is in; numero serves
    // only to name the script file.
    script.Run(dm.dbdados, dm.qru);
}

Estorno estornacompra(Tdm &dm, UserInterface &ui, TAccessControl &acesso) {
    if (!acesso.temacesso(AcessoEstornarCompra)) {
        ui.beep();
        ui.alerta(NaoAutorizadoEfetuar, Notice);
        return Estorno::Nenhum;
    }
    db::TDataSet &compra = dm.tblcompra;
    const std::optional<std::string> numero =
        compra.Active() && !compra.IsEmpty() ? sqlCode(Text(compra, "numero")) : std::nullopt;
    // With no purchase selected the command ends silently.
    if (!numero)
        return Estorno::Nenhum;
    Estorno done = Estorno::Nenhum;
    bool refused = false;
    if (Text(compra, "tipo") == "0") {
        // An imported purchase that is not posted gets the question too; its status is tested only
        // when the script runs.
        if (!ui.alerta(PerguntaEstorno, Question))
            return Estorno::Nenhum;
        refused = !EstornaImportada(dm, *numero);
        done = refused ? Estorno::Nenhum : Estorno::Estornada;
    } else if (compra.FieldByName("lctofinanceiro")->AsBoolean() || Text(compra, "tipo") != "1") {
        // Reached by a billed express purchase and also by any tipo other than "0" or "1".
        ui.beep();
        ui.alerta(ExpressaFaturada, Notice);
        return Estorno::Nenhum;
    } else {
        ui.beep();
        if (!ui.alerta(PerguntaExclusao, Question))
            return Estorno::Nenhum;
        refused = !ExcluiExpressa(dm, *numero);
        done = refused ? Estorno::Nenhum : Estorno::Excluida;
    }
    // Also done after a refused run, so the list already shows the other workstation's change when
    // the notice comes. The earlier returns leave the list and its current row alone.
    compra.Close();
    compra.Open();
    compra.Last();
    if (refused) {
        // Another workstation reversed, billed or deleted it meanwhile.
        ui.beep();
        ui.alerta(OperacaoImpossivel, Notice);
    }
    return done;
}

} // namespace app
