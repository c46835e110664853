// Access codes and the login: the entered user who holds a code is never
// asked; otherwise a login for a user who holds it grants it, and a wrong
// password, a cancel or an empty field refuses it; without passwords every
// code goes to user 1 "AUTOMATICO". Badges log in by their `id`, and what
// the user types can never change the statement.
#include "app/purchasing/access_control.h"

#include <gtest/gtest.h>

#include "data_module_fixture.h"
#include "platform/rtl/encoding.h"
#include "scripted_ui.h"

namespace app::testing {
namespace {

// Exercises access checks against a company database seeded with four employees, three of whom
// hold the code. The table test builds a new TAccessControl per row, sets who entered and whether
// passwords are asked, calls temacesso, and then reads who was recorded. The remaining tests drive
// LoginForm directly through Enter and Ok. Both classes run on the shared query FDm->qru, while a
// scripted UI stands in for the user, supplying logins and recording prompts and messages.
constexpr int Code = AcessoLancarCompra;
// The check digit fits with weights 1 and 3 alternating from the left: 5 + 18 + 3 = 26, and 4
// completes 30.
const std::string ValidBadge = "5600000000014";
// Its check digit is right too (5 + 18 + 6 = 29, plus 1), but no employee row carries it, so the
// badge lookup is what fails.
const std::string UnknownBadge = "5600000000021";
// An eight-digit code whose check digit should be 7: short enough to be a login name.
const std::string WrongDigitBadge = "56000008";

class AccessControl : public Workstation {
protected:
    void SetUp() override {
        Workstation::SetUp();
        OpenLocalCompany();
        // Insert order matters: the rows give no codigo, and acessos refers to them as 1, 3 and 4.
        // BETO, the second, is left without the code.
        CompanySql("insert into funcion (nome,codenome,senha,id) values ('ANA GERENTE','ANA','A1','" + ValidBadge +
                   "');"
                   "insert into funcion (nome,codenome,senha,id) values ('BETO CAIXA','BETO','B2','');"
                   "insert into funcion (nome,codenome,senha,id) values ('DAVILA','D''AVILA','D3XXXXXXXX','');"
                   "insert into funcion (nome,codenome,senha,id) values ('BADGE','" +
                   WrongDigitBadge +
                   "','X9','');"
                   "insert into acessos (codigo,acesso) values (1," +
                   std::to_string(Code) +
                   ");"
                   "insert into acessos (codigo,acesso) values (3," +
                   std::to_string(Code) +
                   ");"
                   "insert into acessos (codigo,acesso) values (4," +
                   std::to_string(Code) + ")");
    }

    ScriptedUi FScripted;
};

TEST_F(AccessControl, TableOfLogins) {
    const struct {
        const char *Name;
        int Entered;
        bool Ask;
        // Empty in the rows where no prompt is expected, so no login is queued for them.
        std::optional<LoginAction> Login;
        bool Granted;
        // Stays 0 when the entered user already holds the code, although access is granted.
        int Quem;
        const char *NomeQuem;
        bool Prompted;
    } cases[] = {
        // User 2 (BETO) holds no code; users 1, 3 and 4 hold it.
        {"entered user holds the code", 1, true, std::nullopt, true, 0, "", false},
        {"login right", 2, true, LoginAction{false, "ANA", "A1"}, true, 1, "ANA GERENTE", true},
        {"wrong password", 2, true, LoginAction{false, "ANA", "A2"}, false, 0, "", true},
        {"password in small letters", 2, true, LoginAction{false, "ANA", "a1"}, false, 0, "", true},
        {"user without the code", 2, true, LoginAction{false, "BETO", "B2"}, false, 0, "", true},
        {"cancel", 2, true, LoginAction{true, "", ""}, false, 0, "", true},
        {"no passwords asked", 2, false, std::nullopt, true, 1, "AUTOMATICO", false},
        {"apostrophe in the name", 2, true, LoginAction{false, "D'AVILA", "D3XXXXXXXX"}, true, 3, "DAVILA", true},
        {"quote trick as password", 2, true, LoginAction{false, "ANA", "' or ''='"}, false, 0, "", true},
        {"password longer than the column", 2, true, LoginAction{false, "D'AVILA", "D3XXXXXXXXXX"}, false, 0, "", true},
        {"empty password", 2, true, LoginAction{false, "ANA", ""}, false, 0, "", true},
        {"badge", 2, true, LoginAction{false, ValidBadge, ""}, true, 1, "ANA GERENTE", true},
        {"badge with a wrong digit is a name", 2, true, LoginAction{false, WrongDigitBadge, "X9"}, true, 4, "BADGE",
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // A local UI for each row keeps prompts and queued logins from running into the next one.
        ScriptedUi ui;
        TAccessControl access(FDm->qru, ui);
        access.quementrou = c.Entered;
        access.pedirsenha = c.Ask;
        // -1 tells an untouched field from one set to 0: the first row grants with quem 0 and must
        // store that 0, while a refusal must leave -1.
        access.quemfez = -1;
        if (c.Login)
            ui.Login(*c.Login);
        EXPECT_EQ(access.temacesso(Code), c.Granted);
        EXPECT_EQ(access.quem, c.Quem);
        EXPECT_EQ(access.nomequem, c.NomeQuem);
        EXPECT_EQ(access.quemfez, c.Granted ? c.Quem : -1);
        EXPECT_EQ(ui.LoginPrompts, c.Prompted ? std::vector<int>{Code} : std::vector<int>{});
        // Refusals are silent here: even a wrong password shows no message.
        EXPECT_TRUE(ui.Messages.empty());
    }
}

TEST_F(AccessControl, UnknownBadgeSaysSoAndEmptiesBothEdits) {
    LoginForm form(FDm->qru, FScripted, Code);
    // The password starts filled so that its clearing can be seen; Enter changes both strings in
    // place.
    std::string user = UnknownBadge, password = "SOMETHING";
    EXPECT_FALSE(form.Enter(user, password, false));
    EXPECT_EQ(user, "");
    EXPECT_EQ(password, "");
    EXPECT_FALSE(form.autorizado);
    ASSERT_EQ(FScripted.Messages.size(), 1u);
    // The message is held in code page 1252, so the UTF-8 literal is converted before comparing.
    EXPECT_EQ(FScripted.Messages[0].Line1, rtl::Utf8ToCp1252("Usuário não encontrado !"));
    EXPECT_EQ(FScripted.Messages[0].Tipo, Notice);
    EXPECT_TRUE(FScripted.Messages[0].Beeped);
}

TEST_F(AccessControl, BadgeFillsTheEditsFromItsEmployee) {
    LoginForm form(FDm->qru, FScripted, Code);
    std::string user = ValidBadge, password;
    EXPECT_TRUE(form.Enter(user, password, false));
    // The badge text is replaced by the employee's login name and stored password, and the same
    // call authorizes.
    EXPECT_EQ(user, "ANA");
    EXPECT_EQ(password, "A1");
    EXPECT_TRUE(form.autorizado);
}

TEST_F(AccessControl, EnterInTheUserEditOnlyMovesOn) {
    LoginForm form(FDm->qru, FScripted, Code);
    std::string user = "ANA", password = "A1";
    // Even a correct pair is not checked at this point, because the user text is not a badge.
    EXPECT_FALSE(form.Enter(user, password, false));
    EXPECT_FALSE(form.autorizado);
}

TEST_F(AccessControl, EmptyFieldsNeverQuery) {
    LoginForm form(FDm->qru, FScripted, Code);
    FDm->qru.Close();
    // A marker statement on the shared query: if Ok had run a lookup, this text would have been
    // replaced.
    FDm->qru.SetSQL("select codigo from funcion");
    form.Ok("", "A1");
    form.Ok("ANA", "");
    EXPECT_EQ(FDm->qru.SQL(), "select codigo from funcion");
    EXPECT_FALSE(form.autorizado);
}

} // namespace
} // namespace app::testing
