/*
 * Loads one tax class from tblcf into plain texts and writes such texts back as one transaction.
 * The 108 state columns are named once, in a fixed order, and both directions walk that list by
 * index, so the texts, the parsed numbers and the columns must stay in step. Saving checks the
 * required texts, parses every number, then finds or appends the row and posts it.
 */
#include "app/purchasing/tax_class_editor.h"

#include "app/purchasing/data_module.h"
#include "app/purchasing/formats.h"
#include "app/purchasing/user_interface.h"
#include "engine/components/transaction_guard.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/number_format.h"

namespace app {

namespace {

// Puts tblcf on the row of `codigo`; a search's filter that hides it is
// dropped first.
bool FindClass(TModuleTable &cf, std::int32_t codigo) {
    // The unfiltered case costs one lookup; the filter is touched only when the row was not found,
    // so a search the user left on survives when it already shows the class.
    if (cf.Locate("codigo", db::Variant(codigo)))
        return true;
    if (!cf.Filtered())
        return false;
    // The filter is not put back afterwards, so after this second lookup the table shows all its
    // rows.
    cf.SetFilteredValue(false);
    return cf.Locate("codigo", db::Variant(codigo));
}

} // namespace

const std::vector<std::string> &TaxClassStates() {
    static const std::vector<std::string> states = {"AC", "AL", "AM", "AP", "BA", "CE", "DF", "ES", "GO",
                                                    "MA", "MG", "MS", "MT", "PA", "PB", "PE", "PI", "PR",
                                                    "RJ", "RN", "RO", "RR", "RS", "SC", "SE", "SP", "TO"};
    return states;
}

const std::vector<std::string> &TaxClassColumns() {
    // Built on first use, 27 states by 4 prefixes: "AC", "IAC", "IVAC", "RAC", "AL" and so on.
    // Prefix p of state s stands at 4 * s + p, so "RAL" is at 4 * 1 + 3 = 7.
    static const std::vector<std::string> columns = [] {
        std::vector<std::string> all;
        for (const std::string &state : TaxClassStates())
            for (const char *prefix : TaxClassPrefixes)
                all.push_back(prefix + state);
        return all;
    }();
    return columns;
}

TaxClassEdits LoadTaxClass(Tdm &dm, bool novo) {
    TaxClassEdits edits;
    TModuleTable &cf = dm.tblcf;
    if (novo || !cf.Active() || cf.IsEmpty())
        return edits;
    edits.codigo = cf.FieldByName("codigo")->AsString();
    edits.cf = cf.FieldByName("cf")->AsString();
    edits.descricao = cf.FieldByName("descricao")->AsString();
    const std::vector<std::string> &columns = TaxClassColumns();
    // DisplayText gives the number as the field formats it for the screen, which is the form
    // SaveTaxClass parses back.
    for (std::size_t i = 0; i < columns.size(); ++i)
        edits.estados[i] = cf.FieldByName(columns[i])->DisplayText();
    return edits;
}

bool SaveTaxClass(Tdm &dm, UserInterface &ui, const TaxClassEdits &edits) {
    if (edits.descricao.empty() || edits.cf.empty()) {
        ui.beep();
        ui.alerta(std::string(MissingTaxClassData), Notice);
        return false;
    }
    // Every number is read before anything is written.
    std::vector<double> values;
    for (const std::string &text : edits.estados)
        values.push_back(valornumerico(text));
    TModuleTable &cf = dm.tblcf;
    if (!cf.Active())
        cf.Open();
    // Only the Commit at the end keeps the changes; an exception before it leaves the guard to
    // undo them.
    engine::TTransactionGuard transaction(dm.dbdados);
    try {
        std::int32_t codigo = 0;
        const bool coded = !rtl::TrimControls(edits.codigo).empty();
        // The leading "0" does not change a plain number: "12" is read as "012", which is 12.
        if (coded)
            codigo = rtl::StrToInt("0" + std::string(rtl::TrimControls(edits.codigo)));
        if (coded && FindClass(cf, codigo)) {
            cf.Edit();
        } else {
            // A code whose row is gone is used again for the new row; without a code the field is
            // left unset here.
            cf.Append();
            if (coded)
                cf.FieldByName("codigo")->SetAsInteger(codigo);
        }
        cf.FieldByName("descricao")->SetAsString(edits.descricao);
        cf.FieldByName("cf")->SetAsString(edits.cf);
        const std::vector<std::string> &columns = TaxClassColumns();
        // Index i means the same column in both lists, so the caller must keep one text per column
        // in estados.
        for (std::size_t i = 0; i < columns.size(); ++i)
            cf.FieldByName(columns[i])->SetAsFloat(values[i]);
        cf.Post();
    } catch (...) {
        // A failed Post can leave the row in edit, which would trouble the next user of the shared
        // table. The edit is cancelled before the rethrow, hence before the guard goes out of
        // scope.
        if (cf.State() == db::dsEdit || cf.State() == db::dsInsert)
            cf.Cancel();
        throw;
    }
    transaction.Commit();
    return true;
}

} // namespace app
