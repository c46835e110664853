#include "app/purchasing/purchase_notes.h"

#include "app/purchasing/suite_client.h"

namespace app {

std::string PurchaseNotesFolder(const TSuiteClient &Suite) {
    return Suite.pastadados() + "\\compras";
}

std::string PurchaseNotesFile(const std::string &numero) {
    return "compra_obs_" + numero + ".txt";
}

std::string ReadPurchaseNotes(const TSuiteClient &Suite, const std::string &numero) {
    return Suite.recebetexto(PurchaseNotesFolder(Suite), PurchaseNotesFile(numero));
}

bool WritePurchaseNotes(const TSuiteClient &Suite, const std::string &numero, const std::string &Texto) {
    return Suite.enviatexto(Texto, PurchaseNotesFolder(Suite), PurchaseNotesFile(numero));
}

} // namespace app
