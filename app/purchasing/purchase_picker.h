// What the posted-purchase picker and the posted purchase view do to the
// data module, apart from their windows.
#pragma once

#include <string>

namespace app {

class TSuiteClient;
class Tdm;

// The picker's query: the posted purchases that also meet `filtro`, a
// condition the caller writes in SQL (every posted purchase when it is blank).
std::string PurchasePickerSql(const std::string &filtro);

// Opens the picker's datasets: tblcli afresh without a filter (the purchases
// read their supplier's name from it), qrcompras on PurchasePickerSql(filtro)
// without a filter, and tblprodcompra1, the items of qrcompras' current row.
void OpenPurchasePicker(Tdm &dm, const std::string &filtro);

// Opens the items and installments of tblcompra's current purchase and gives
// its notes (empty without a notes file, or without a current purchase).
std::string OpenPurchaseView(Tdm &dm, const TSuiteClient &Suite);

} // namespace app
