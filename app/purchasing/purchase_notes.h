// The notes of a purchase: one text file per purchase, "compra_obs_" + its
// number + ".txt", in the data folder's "compras", read and written through
// the suite client (the file server for a remote database, the disk
// otherwise).
#pragma once

#include <string>

namespace app {

class TSuiteClient;
class Tdm;

// The data folder's "compras", where the notes files live.
std::string PurchaseNotesFolder(const TSuiteClient &Suite);
// "compra_obs_" + numero + ".txt".
std::string PurchaseNotesFile(const std::string &numero);
// "compra_obs_" + numero + "(2).txt": where the notes export puts a
// purchase's old notes when its notes file is already there.
std::string PurchaseNotesSecondFile(const std::string &numero);

// The purchase's notes; empty when it has no file.
std::string ReadPurchaseNotes(const TSuiteClient &Suite, const std::string &numero);
// Replaces the purchase's notes file with Texto; false when the file server
// refused it.
bool WritePurchaseNotes(const TSuiteClient &Suite, const std::string &numero, const std::string &Texto);

// The notes export: moves the old notes field `obs` of every purchase of
// tblcompra (from its first row to its end) into the notes files. An `obs`
// of at most 2 characters is emptied and written nowhere; a longer one goes
// to the purchase's notes file or, when that file is there already, to its
// "(2)" file, and is then emptied. Whether the file is there is asked through
// the suite client, so a remote workstation sees the server's files. The file
// is written before the field is emptied: a write that fails raises (an
// rtl::EStreamError) with that purchase's and every later purchase's `obs`
// as they were, so a second run goes on where the first stopped.
// tblcompra is left on the purchase it stood on.
void exportaobs(Tdm &dm, const TSuiteClient &Suite);

} // namespace app
