/*
 * Opens the datasets behind the choice of a posted purchase and behind its view, closing and
 * reopening those of the choice so that they show current rows.
 */
#include "app/purchasing/purchase_picker.h"

#include "app/purchasing/data_module.h"
#include "app/purchasing/purchase_notes.h"
#include "platform/rtl/ascii_text.h"

namespace app {

// The condition is appended as written, so it must be valid SQL: "codigo=7" gives "... where
// status='B' and codigo=7".
std::string PurchasePickerSql(const std::string &filtro) {
    std::string sql = "select numero,emissao,icms_vlnf,codigo,documento from compra where status='B'";
    // A blank condition would leave the statement ending in "and".
    if (!rtl::TrimControls(filtro).empty())
        sql += " and " + filtro;
    return sql;
}

void OpenPurchasePicker(Tdm &dm, const std::string &filtro) {
    dm.tblcli.Close();
    dm.tblcli.SetFilter("");
    dm.tblcli.SetFilteredValue(false);
    dm.tblcli.Open();

    dm.qrcompras.Close();
    dm.qrcompras.SetSQL(PurchasePickerSql(filtro));
    dm.qrcompras.SetFilteredValue(false);
    dm.qrcompras.Open();

    dm.tblprodcompra1.Close();
    dm.tblprodcompra1.Open();
}

std::string OpenPurchaseView(Tdm &dm, const TSuiteClient &Suite) {
    dm.tblcompra1.Open();
    dm.tbldup.Open();
    db::TDataSet &compra = dm.tblcompra;
    // With no current purchase there is no number to look up, so the notes come back empty.
    if (!compra.Active() || compra.IsEmpty())
        return {};
    return ReadPurchaseNotes(Suite, compra.FieldByName("numero")->AsString());
}

} // namespace app
