/*
 * Drives the partner list through tblcli alone: its filter, index and current row are the only
 * state, so each function acts on what the previous one left there. Opening sets the filter and
 * order and places the row; a typed search then moves that row or replaces the filter. The
 * register and web page actions test their condition first, and a refusal beeps, shows a notice
 * and returns before the dialogs are reached.
 */
#include "app/purchasing/partner_picker.h"

#include <cctype>

#include "app/purchasing/access_control.h"
#include "app/purchasing/data_module.h"
#include "app/purchasing/dialogs.h"
#include "app/purchasing/search_pattern.h"
#include "app/purchasing/sql_literals.h"
#include "platform/rtl/ascii_text.h"

namespace app {

namespace {

// Text and switch are set together, so an empty filter also turns filtering off and no caller
// handles the flag itself.
void SetPartnerFilter(Tdm &dm, const std::string &Filter) {
    dm.tblcli.SetFilter(Filter);
    dm.tblcli.SetFilteredValue(!Filter.empty());
}

// Whether an address starts with a scheme: a letter, then letters, digits,
// "+", "-" or ".", then "://".
bool HasScheme(std::string_view Address) {
    const std::size_t colon = Address.find("://");
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(Address[0])))
        return false;
    for (char c : Address.substr(0, colon))
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    return true;
}

} // namespace

void OpenPartnerPicker(Tdm &dm, const std::string &filtro, int codigo) {
    // Filter and index are set while the table is closed; the jump to `codigo` comes last because
    // it needs the open rows.
    dm.tblcli.Close();
    SetPartnerFilter(dm, filtro);
    dm.tblcli.SetIndexName("nome");
    dm.tblcli.Open();
    if (codigo > 0)
        dm.tblcli.Locate("codigo", db::Variant(codigo));
}

std::string PartnerSearchFilter(const std::string &pattern) {
    const std::string words = filterString("%" + pattern + "%");
    std::string filter;
    for (const char *column : {"nome", "fantasia", "cidade", "bairro", "contato", "referencia", "endereco"}) {
        if (!filter.empty())
            filter += " or ";
        filter += "(TEXTSEARCH(" + words + " IN " + column + "))";
    }
    return filter;
}

void SearchPartners(Tdm &dm, const std::string &typed) {
    if (typed.empty()) {
        SetPartnerFilter(dm, "");
        return;
    }
    // A hit returns with the current filter untouched; only a miss replaces it, including the one
    // given at opening.
    if (dm.tblcli.Locate("nome", db::Variant(typed), {db::loPartialKey}))
        return;
    SetPartnerFilter(dm, PartnerSearchFilter(SearchPattern(typed)));
}

void OrderPartners(Tdm &dm, PartnerOrder order) {
    switch (order) {
    case PartnerOrder::Codigo:
        dm.tblcli.SetIndexName("");
        break;
    case PartnerOrder::Nome:
        dm.tblcli.SetIndexName("nome");
        break;
    case PartnerOrder::Cnpj:
        dm.tblcli.SetIndexName("cnpj");
        break;
    }
}

void UnfilterPartners(Tdm &dm) {
    SetPartnerFilter(dm, "");
}

void RegisterPartner(Tdm &dm, Dialogs &janelas, UserInterface &ui, const std::function<bool(int)> &temacesso,
                     bool novo) {
    if (!temacesso(AcessoCadastrarParceiro)) {
        ui.beep();
        ui.alerta(std::string(RegisterRefusedMessage), Notice);
        return;
    }
    janelas.cadastrocliente(dm, novo);
}

std::optional<std::string> PartnerPageAddress(std::string_view pagina) {
    const std::string_view page = rtl::TrimControls(pagina);
    if (page.empty())
        return std::nullopt;
    if (HasScheme(page))
        return std::string(page);
    return "http://" + std::string(page);
}

void OpenPartnerPage(Tdm &dm, Dialogs &janelas, UserInterface &ui) {
    std::optional<std::string> address;
    // Stays empty for a closed table, no rows or a blank page, so all three end in the same
    // notice.
    if (dm.tblcli.Active() && !dm.tblcli.IsEmpty())
        address = PartnerPageAddress(dm.tblcli.FieldByName("pagina")->AsString());
    if (!address) {
        ui.beep();
        ui.alerta(std::string(NoPageMessage), Notice);
        return;
    }
    janelas.abrirpagina(*address);
}

} // namespace app
