// The main window's commands on the current item of its item grid, without
// the window: "ENTER - Ajustar valores", "F7 - Associar" and
// "F3 - Desassociar". Each acts only on an item of a pending purchase; on an
// item of a posted one it beeps and says OperacaoImpossivel, and on an empty
// item list it does nothing.
#pragma once

#include <string>
#include <vector>

namespace app {

class Dialogs;
class Tdm;
class Tdmdfx;
class UserInterface;

// The question asked before an unmatched item becomes a new product.
inline constexpr const char *CadastrarAutomaticamente =
    "Produto n\xE3o encontrado no cadastro de produtos. Cadastrar automaticamente ?!";

// True when there is a current item and its purchase is pending. An item of
// a purchase that is not pending beeps and says OperacaoImpossivel.
bool ItemAlteravel(Tdm &dm, UserInterface &ui);

// "ENTER - Ajustar valores": an item without a product is first linked by
// its invoice GTIN; when that finds none, the user is asked whether it shall
// become a new product. An item that has a product then counts as edited and
// the adjustment opens. False when no adjustment opened.
bool ajustaritem(Tdm &dm, Tdmdfx &dmdfx, UserInterface &ui, Dialogs &janelas);

// "F7 - Associar" and "F3 - Desassociar" with the refusal above; the
// statements they ran.
std::vector<std::string> associaritem(Tdm &dm, UserInterface &ui, Dialogs &janelas);
std::vector<std::string> desassociaritem(Tdm &dm, UserInterface &ui);

} // namespace app
