// The main window's new-purchase command ("INS - Novo") without its window:
// the invoice file is chosen, imported as a pending purchase under a
// please-wait notice, the purchase list is moved to its last row, and, when
// the company asks for it, the new purchase's unmatched items are registered
// as products.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/purchasing/purchase_import.h"

namespace app {

// The open-file dialog: the chosen path, or nothing when it was cancelled.
using ChooseFile = std::function<std::optional<std::string>()>;

// Runs the command. The process's working folder is the same afterwards,
// whatever the dialog did to it. Nothing chosen: nothing happens (no
// outcome). The registration pass runs only after a successful import.
std::optional<ImportOutcome> NovaCompra(Tdm &Dm, const PurchaseImportPorts &Ports, const ChooseFile &Escolher);

} // namespace app
