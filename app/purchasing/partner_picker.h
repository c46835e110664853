// What the partner picker does to tblcli, apart from its window: opening it
// under the caller's filter and on the caller's partner, the typed search (a
// jump to the first name that begins with the text, else a full-text filter
// over seven columns), the three orders, the doors to the register, and the
// address of a partner's web page.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace app {

class Dialogs;
class Tdm;
class UserInterface;

// Closes tblcli, gives it `filtro` as its filter (switched off when empty),
// opens it by name and, when `codigo` is above 0, goes to that partner.
void OpenPartnerPicker(Tdm &dm, const std::string &filtro, int codigo);

// The filter of a typed search: the pattern looked for in nome, fantasia,
// cidade, bairro, contato, referencia and endereco, any one sufficing.
std::string PartnerSearchFilter(const std::string &pattern);

// Follows a change of the typed text: an empty text takes the filter off;
// otherwise tblcli jumps to the first name that begins with the text or,
// when none does, is filtered by the search.
void SearchPartners(Tdm &dm, const std::string &typed);

// The orders of the list.
enum class PartnerOrder { Codigo, Nome, Cnpj };
void OrderPartners(Tdm &dm, PartnerOrder order);

// Takes tblcli's filter off.
void UnfilterPartners(Tdm &dm);

// What "INS - Novo" (`novo`) and "F2 - Alterar" do: the register opens only
// for a user who holds the access code; anyone else hears a beep and reads
// the refusal. Temacesso answers whether the user holds a code.
void RegisterPartner(Tdm &dm, Dialogs &janelas, UserInterface &ui, const std::function<bool(int)> &temacesso,
                     bool novo);
inline constexpr std::string_view RegisterRefusedMessage =
    "Usu\xe1rio n\xe3o autorizado a realizar a a opera\xe7\xe3o !";

// The address a partner's `pagina` opens: "http://" put in front unless it
// names its scheme already; nothing for a blank page.
std::optional<std::string> PartnerPageAddress(std::string_view pagina);

// Opens the web page of tblcli's current partner through the dialogs port;
// a partner without one gets a beep and the notice below.
void OpenPartnerPage(Tdm &dm, Dialogs &janelas, UserInterface &ui);
inline constexpr std::string_view NoPageMessage = "O cliente selecionado n\xe3o possui p\xe1gina para navegar !";

} // namespace app
