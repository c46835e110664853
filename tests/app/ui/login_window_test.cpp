// The login window offscreen: typed texts become capitals, Enter in the user
// edit moves on, Enter in the password edit logs in, Escape cancels, a badge
// fills both edits and logs in, an unknown badge empties them, and a double
// quote is never typed.
#include "app/ui/login_window.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "engine/components/components_runtime.h"
#include "folder_database.h"
#include "qt_application.h"
#include "scripted_ui.h"

namespace app {
namespace {

// Checks the login window against a small database holding one user and one access row. LoginForm
// does the checking and keeps the outcome, while Tfrmsenha wraps it and turns keys into calls on
// it. The tests therefore read the result from the form, also after the window has closed. This
// access code is the one each form asks for.
constexpr int Code = AcessoLancarCompra;

class LoginWindow : public ::testing::Test {
protected:
    void SetUp() override { testsupport::EnsureQtApplication(); }

    engine::TComponentsRuntime FRuntime;
    testing::FolderDatabase FData{
        "create table funcion (codigo integer, nome varchar(30), codenome varchar(10), senha varchar(10), "
        "id varchar(20));"
        "create table acessos (codigo integer, acesso integer);"
        "insert into funcion (codigo,nome,codenome,senha,id) values (1,'ANA','ANA','A1','5600000000014');"
        "insert into acessos (codigo,acesso) values (1,1310)"};
    // Bound to a member of FData, so it must be declared after it.
    engine::TDUVUZOQuery &FQuery = FData.Query;
    testing::ScriptedUi FUi;
};

// The quote is dropped and the rest capitalised, so a"na becomes ANA; the password a1 matches the
// stored A1 for the same reason.
TEST_F(LoginWindow, TypedLoginInCapitals) {
    LoginForm form(FQuery, FUi, Code);
    Tfrmsenha window(form);
    window.show();
    // Without an active window focusWidget() would be null and the focus check below would fail.
    QApplication::setActiveWindow(&window);
    window.edtuser->setFocus();
    QTest::keyClicks(window.edtuser, "a\"na");
    EXPECT_EQ(window.edtuser->text(), "ANA");
    QTest::keyClick(window.edtuser, Qt::Key_Return);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(QApplication::focusWidget(), window.edtsenha);
    QTest::keyClicks(window.edtsenha, "a1");
    QTest::keyClick(window.edtsenha, Qt::Key_Return);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(form.autorizado);
    EXPECT_EQ(form.quem, 1);
}

// The user name alone is valid, but Escape leaves the form unauthorised.
TEST_F(LoginWindow, EscapeCancels) {
    LoginForm form(FQuery, FUi, Code);
    Tfrmsenha window(form);
    window.show();
    QTest::keyClicks(window.edtuser, "ana");
    QTest::keyClick(window.edtuser, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(form.autorizado);
}

// An unknown badge leaves the window open with one message, ready for another try.
TEST_F(LoginWindow, BadgesLogInOrEmptyTheEdits) {
    const struct {
        const char *Badge;
        bool Authorised, Closes;
        const char *UserAfter;
    } cases[] = {{"5600000000014", true, true, "ANA"}, {"5600000000021", false, false, ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Badge);
        // A fresh recorder for each case, so the message count starts at zero.
        testing::ScriptedUi ui;
        LoginForm form(FQuery, ui, Code);
        Tfrmsenha window(form);
        window.show();
        QTest::keyClicks(window.edtuser, c.Badge);
        // This is not the user's password, so only the badge can have logged in.
        QTest::keyClicks(window.edtsenha, "X");
        QTest::keyClick(window.edtuser, Qt::Key_Return);
        EXPECT_EQ(form.autorizado, c.Authorised);
        EXPECT_EQ(window.isVisible(), !c.Closes);
        EXPECT_EQ(window.edtuser->text(), c.UserAfter);
        EXPECT_EQ(ui.Messages.size(), c.Authorised ? 0u : 1u);
    }
}

} // namespace
} // namespace app
