/*
 * Runs the new-purchase command from the choice of a file to the optional registration of
 * products. An empty choice ends it before anything is touched. The purchase table is brought up
 * to date whatever the import's outcome, but only an imported purchase goes on to the settings
 * check.
 */
#include "app/purchasing/new_purchase.h"

#include <filesystem>

#include "app/purchasing/data_module.h"
#include "app/purchasing/product_registration.h"
#include "platform/rtl/scope_exit.h"

namespace app {

std::optional<ImportOutcome> NovaCompra(Tdm &Dm, const PurchaseImportPorts &Ports, const ChooseFile &Escolher) {
    std::optional<std::string> arquivo;
    {
        const std::filesystem::path pasta = std::filesystem::current_path();
        // The guard puts the folder back even when the dialog throws.
        rtl::TAtExit restore([&pasta] { std::filesystem::current_path(pasta); });
        arquivo = Escolher();
    }
    if (!arquivo || arquivo->empty())
        return std::nullopt;

    ImportOutcome outcome;
    {
        Ports.Ui.ShowPleaseWait("Carregando XML da NFe selecionada...", "Aguarde...");
        rtl::TAtExit close([&Ports] { Ports.Ui.ClosePleaseWait(); });
        outcome = importarxml(Dm, Ports, *arquivo, 0, 0, 0);
    }
    if (Dm.tblcompra.Active())
        Dm.tblcompra.Refresh();
    else
        Dm.tblcompra.Open();
    Dm.tblcompra.Last();

    if (outcome.Imported()) {
        // Reopened so that the flag is read afresh; a null flag counts as no.
        Dm.tblconfignf.Close();
        Dm.tblconfignf.Open();
        db::TField *automatico = Dm.tblconfignf.FieldByName("COMPRA_Cadastrar_Automatico");
        if (!automatico->IsNull() && automatico->AsBoolean())
            CadastrarItensSemProduto(Dm, *outcome.Compra);
    }
    return outcome;
}

} // namespace app
