/*
 * Puts the user's messages and windows around the item routines. ItemAlteravel refuses first, so
 * associar and desassociar are reached only for an item of a pending purchase. ajustaritem tries
 * the barcode link, then the question, and opens the window only if the item ends up with a
 * product.
 */
#include "app/purchasing/item_commands.h"

#include "app/purchasing/data_module.h"
#include "app/purchasing/dialogs.h"
#include "app/purchasing/item_adjustment.h"
#include "app/purchasing/item_association.h"
#include "app/purchasing/product_registration.h"
#include "app/purchasing/purchase_commands.h"
#include "app/purchasing/user_interface.h"
#include "platform/rtl/ascii_text.h"

namespace app {

namespace {

bool HasProduct(Tdm &dm) {
    return !rtl::TrimControls(dm.tblcompra1.FieldByName("codigo")->AsString()).empty();
}

} // namespace

bool ItemAlteravel(Tdm &dm, UserInterface &ui) {
    if (!dm.tblcompra1.Active() || dm.tblcompra1.IsEmpty())
        return false;
    if (CompraPendente(dm))
        return true;
    ui.beep();
    ui.alerta(OperacaoImpossivel, Notice);
    return false;
}

bool ajustaritem(Tdm &dm, Tdmdfx &dmdfx, UserInterface &ui, Dialogs &janelas) {
    if (!ItemAlteravel(dm, ui))
        return false;
    if (!HasProduct(dm))
        associarbarra(dm, dmdfx);
    // HasProduct is asked again after each attempt because it reads the field from the dataset,
    // which associarbarra reopens after writing the link.
    if (!HasProduct(dm)) {
        ui.beep();
        if (ui.alerta(CadastrarAutomaticamente, Question))
            cadastrarproduto(dm, dmdfx);
    }
    // MarcaEditado comes last because it writes: an item still without a product is not marked.
    if (!HasProduct(dm) || !MarcaEditado(dm))
        return false;
    janelas.ajusteprod(dm);
    return true;
}

std::vector<std::string> associaritem(Tdm &dm, UserInterface &ui, Dialogs &janelas) {
    if (!ItemAlteravel(dm, ui))
        return {};
    return associar(dm, janelas);
}

std::vector<std::string> desassociaritem(Tdm &dm, UserInterface &ui) {
    if (!ItemAlteravel(dm, ui))
        return {};
    return desassociar(dm);
}

} // namespace app
