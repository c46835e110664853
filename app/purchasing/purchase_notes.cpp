#include "app/purchasing/purchase_notes.h"

#include "app/purchasing/data_module.h"
#include "app/purchasing/suite_client.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_exit.h"

namespace app {

namespace {

// Notes this short were never typed on purpose (a line break, a stray key).
constexpr std::size_t NotasVazias = 2;

// Writes the text as the file of the notes folder, or raises.
void GravaNotas(const TSuiteClient &Suite, const std::string &Texto, const std::string &Arquivo) {
    const std::string pasta = PurchaseNotesFolder(Suite);
    if (!Suite.enviatexto(Texto, pasta, Arquivo))
        throw rtl::EWriteError("Cannot write file \"" + pasta + "\\" + Arquivo + "\" on the file server");
}

// Empties the current purchase's `obs`; an edit that cannot be posted is
// taken back before the error goes on.
void EsvaziaObs(db::TDataSet &Compra) {
    Compra.Edit();
    try {
        Compra.FieldByName("obs")->SetAsString("");
        Compra.Post();
    } catch (...) {
        Compra.Cancel();
        throw;
    }
}

} // namespace

std::string PurchaseNotesFolder(const TSuiteClient &Suite) {
    return Suite.pastadados() + "\\compras";
}

std::string PurchaseNotesFile(const std::string &numero) {
    return "compra_obs_" + numero + ".txt";
}

std::string PurchaseNotesSecondFile(const std::string &numero) {
    return "compra_obs_" + numero + "(2).txt";
}

std::string ReadPurchaseNotes(const TSuiteClient &Suite, const std::string &numero) {
    return Suite.recebetexto(PurchaseNotesFolder(Suite), PurchaseNotesFile(numero));
}

bool WritePurchaseNotes(const TSuiteClient &Suite, const std::string &numero, const std::string &Texto) {
    return Suite.enviatexto(Texto, PurchaseNotesFolder(Suite), PurchaseNotesFile(numero));
}

void exportaobs(Tdm &dm, const TSuiteClient &Suite) {
    db::TDataSet &compra = dm.tblcompra;
    if (!compra.Active())
        compra.Open();
    const db::TBookmark onde = compra.GetBookmark();
    compra.DisableControls();
    rtl::TAtExit devolve([&] {
        if (compra.BookmarkValid(onde))
            compra.GotoBookmark(onde);
        compra.EnableControls();
    });
    for (compra.First(); !compra.Eof(); compra.Next()) {
        const std::string obs = compra.FieldByName("obs")->AsString();
        if (obs.empty())
            continue;
        if (obs.size() > NotasVazias) {
            const std::string numero = compra.FieldByName("numero")->AsString();
            const bool existe = !ReadPurchaseNotes(Suite, numero).empty();
            GravaNotas(Suite, obs, existe ? PurchaseNotesSecondFile(numero) : PurchaseNotesFile(numero));
        }
        EsvaziaObs(compra);
    }
}

} // namespace app
