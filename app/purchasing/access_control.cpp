/*
 * Decides whether an employee holds a numeric access code by joining `funcion` with `acessos`,
 * first for the user already in the program and then, if needed, through a login. TAccessControl
 * makes a LoginForm for one code, hands it to the user interface, and copies its result once that
 * call returns. Both classes run their statements on one query component, so each new statement
 * discards the previous rows and values must be copied out first.
 */
#include "app/purchasing/access_control.h"

#include "app/purchasing/schema_sizes.h"
#include "app/purchasing/sql_literals.h"
#include "lookups/gtin.h"

namespace app {

namespace {

// A login text as a literal of the `funcion` column it is compared with.
std::string FuncionLiteral(const std::string &Text, std::string_view Column) {
    return sqlString(Text, static_cast<std::size_t>(TextSize("funcion", Column)));
}

// Ends at `acesso=`, so the code number must be appended first and further conditions after it,
// each starting with " and ".
const std::string AccessSelect = "select funcion.codigo,funcion.nome,acessos.acesso from funcion,acessos "
                                 "where acessos.codigo=funcion.codigo and acesso=";

// Opens Sql on the query; true when its first row has a `codigo`.
bool FirstRowHasCode(engine::TDUVUZOQuery &Query, const std::string &Sql) {
    // The query stays open on return, because Ok reads `codigo` and `nome` from that same row.
    Query.Close();
    Query.SetSQL(Sql);
    Query.Open();
    return !Query.IsEmpty() && !Query.FieldByName("codigo")->IsNull();
}

bool AllDigits(const std::string &Text) {
    for (char c : Text)
        if (c < '0' || c > '9')
            return false;
    // The loop passes an empty text, so emptiness is refused here.
    return !Text.empty();
}

} // namespace

// "56123456" passes: the digits 5612345, weighted 3,1,3,1,3,1,3, add up to 54, and 6 more reach
// the next multiple of ten, which is the last digit.
bool IsBadge(const std::string &Text) {
    const std::size_t n = Text.size();
    if (Text.rfind("56", 0) != 0 || !AllDigits(Text) || (n != 8 && n != 12 && n != 13 && n != 14))
        return false;
    return Text.substr(n - 1) == lookups::CalcularDigitoGTIN(std::string_view(Text).substr(0, n - 1));
}

LoginForm::LoginForm(engine::TDUVUZOQuery &Query, UserInterface &Ui, int Acesso)
    : acesso(Acesso), FQuery(Query), FUi(Ui) {}

void LoginForm::Ok(const std::string &User, const std::string &Password) {
    if (User.empty() || Password.empty())
        return;
    // The literal is cut to the column: a longer text would match the
    // stored one by its first characters, so it matches nothing.
    if (User.size() > static_cast<std::size_t>(TextSize("funcion", "codenome")) ||
        Password.size() > static_cast<std::size_t>(TextSize("funcion", "senha")))
        return;
    const std::string sql = AccessSelect + std::to_string(acesso) +
                            " and funcion.codenome=" + FuncionLiteral(User, "codenome") +
                            " and funcion.senha=" + FuncionLiteral(Password, "senha");
    // The result fields change only on a match; a failed try leaves them as they were.
    if (FirstRowHasCode(FQuery, sql)) {
        autorizado = true;
        quem = FQuery.FieldByName("codigo")->AsInteger();
        nomequem = FQuery.FieldByName("nome")->AsString();
    }
}

bool LoginForm::Enter(std::string &User, std::string &Password, bool InPassword) {
    if (IsBadge(User)) {
        FQuery.Close();
        FQuery.SetSQL("select codenome,senha from funcion where id=" + FuncionLiteral(User, "id"));
        FQuery.Open();
        if (FQuery.IsEmpty()) {
            FUi.beep();
            FUi.alerta("Usu\xE1rio n\xE3o encontrado !", Notice);
            User.clear();
            Password.clear();
            return false;
        }
        // Copied before Ok, which reuses FQuery and so closes this row.
        User = FQuery.FieldByName("codenome")->AsString();
        Password = FQuery.FieldByName("senha")->AsString();
        Ok(User, Password);
        // True only closes the window; `autorizado` tells whether the badge's owner holds the
        // code.
        return true;
    }
    if (!InPassword)
        return false;
    Ok(User, Password);
    return true;
}

TAccessControl::TAccessControl(engine::TDUVUZOQuery &Query, UserInterface &Ui) : FQuery(Query), FUi(Ui) {}

bool TAccessControl::temacesso(int Code) {
    const bool held = FirstRowHasCode(FQuery, AccessSelect + std::to_string(Code) +
                                                  " and funcion.codigo=" + std::to_string(quementrou));
    // The login opens only when the first check fails, since `||` stops at a true left side.
    const bool result = held || pedesenha(Code, pedirsenha);
    if (result)
        quemfez = quem;
    return result;
}

bool TAccessControl::pedesenha(int Code, bool Ask) {
    if (!Ask) {
        quem = 1;
        nomequem = "AUTOMATICO";
        return true;
    }
    LoginForm form(FQuery, FUi, Code);
    FUi.pedelogin(form);
    // Copied after a refusal too, when they are 0 and empty.
    quem = form.quem;
    nomequem = form.nomequem;
    return form.autorizado;
}

} // namespace app
