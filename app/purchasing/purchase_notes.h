// The notes of a purchase: one text file per purchase, "compra_obs_" + its
// number + ".txt", in the data folder's "compras", read and written through
// the suite client (the file server for a remote database, the disk
// otherwise).
#pragma once

#include <string>

namespace app {

class TSuiteClient;

// The data folder's "compras", where the notes files live.
std::string PurchaseNotesFolder(const TSuiteClient &Suite);
// "compra_obs_" + numero + ".txt".
std::string PurchaseNotesFile(const std::string &numero);

// The purchase's notes; empty when it has no file.
std::string ReadPurchaseNotes(const TSuiteClient &Suite, const std::string &numero);
// Replaces the purchase's notes file with Texto; false when the file server
// refused it.
bool WritePurchaseNotes(const TSuiteClient &Suite, const std::string &numero, const std::string &Texto);

} // namespace app
