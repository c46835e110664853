// Access control: guarded operations name a numeric access code, granted to
// an employee (`funcion`) by a row of `acessos`. The user who entered the
// program is checked first; when that user does not hold the code, a login
// asks for another user who does, unless the workstation runs without
// passwords. The login state lives here, owned by the main window.
#pragma once

#include <string>

#include "app/purchasing/user_interface.h"
#include "engine/components/query_component.h"

namespace app {

// Access codes of the guarded operations.
inline constexpr int AcessoApagarParceiro = 100;
inline constexpr int AcessoCadastrarParceiro = 200;
inline constexpr int AcessoParcelasAbaixoDoTotal = 250;
inline constexpr int AcessoEntrar = 1300;
inline constexpr int AcessoLancarCompra = 1310;
inline constexpr int AcessoEstornarCompra = 1320;

// The refusal of a guarded operation whose code was not granted (Windows-1252).
inline constexpr const char *NaoAutorizadoEfetuar = "Usu\xE1rio n\xE3o autorizado a efetuar a opera\xE7\xE3o !";

// The logic of the login window: what its OK button and its Enter key do.
// The window (or a test) types into the two edits and calls these.
class LoginForm {
public:
    LoginForm(engine::TDUVUZOQuery &Query, UserInterface &Ui, int Acesso);

    // OK: with both texts given, looks for an employee with that login name
    // and password who holds the code; the window then closes either way.
    void Ok(const std::string &User, const std::string &Password);

    // Enter typed in an edit: a badge in User (a valid GTIN starting "56")
    // logs in as the employee whose `id` it is, filling both edits, or, when
    // no employee has it, beeps, says "Usuário não encontrado !" and empties
    // both edits. Otherwise Enter in the password edit is OK, and in the
    // user edit only moves on. True when the window closes.
    bool Enter(std::string &User, std::string &Password, bool InPassword);

    int acesso;
    bool autorizado = false;
    int quem = 0;
    std::string nomequem;

private:
    engine::TDUVUZOQuery &FQuery;
    UserInterface &FUi;
};

// Whether a text read by the login edits is a badge: a valid GTIN whose
// first two digits are "56".
bool IsBadge(const std::string &Text);

class TAccessControl {
public:
    TAccessControl(engine::TDUVUZOQuery &Query, UserInterface &Ui);

    // True when the user who entered holds Code, or when a login for Code
    // succeeds; then `quemfez` is the user of the most recent login.
    bool temacesso(int Code);
    // Asks for a login for Code when Ask is true; otherwise grants it as
    // user 1 "AUTOMATICO".
    bool pedesenha(int Code, bool Ask);

    int quementrou = 0;
    std::string nomequementrou;
    int quem = 0;
    std::string nomequem;
    int quemfez = 0;
    std::string nomequemfez; // the name recorded with quemfez at start-up
    bool pedirsenha = true;

private:
    engine::TDUVUZOQuery &FQuery;
    UserInterface &FUi;
};

} // namespace app
