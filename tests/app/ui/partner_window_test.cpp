// The partner register offscreen on the demo company: typing keeps each box's
// case, Enter, the arrows, F5, F6 and Escape do what the register says,
// leaving the CPF box formats it, saving a new partner stays open on its
// contacts, the contact editor saves with Enter in its e-mail box, delete
// asks for its access code, and the contacts grid keeps its layout.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QtTest/QTest>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/purchasing/access_control.h"
#include "app/purchasing/data_module.h"
#include "app/purchasing/nfe_data_module.h"
#include "app/ui/partner_window.h"
#include "app/ui/windows_dialogs.h"
#include "company_fixture.h"
#include "platform/rtl/encoding.h"
#include "qt_application.h"
#include "temp_folder.h"
#include "window_catalog.h"

namespace app {
namespace {

using B = PartnerBox;

// Both overloads end in Messages, so a test sees plain messages and questions in the order they
// came. A question is answered with Yes, which starts as false: a test that wants an operation
// confirmed has to set it first.
class RecordingUi : public UserInterface {
public:
    // The window sends Windows-1252 text. Converting it here lets the expectations be written as
    // ordinary UTF-8 literals with accents.
    void alerta(const std::string &Message) override { Messages.push_back(rtl::Cp1252ToUtf8(Message)); }
    bool alerta(const std::string &Message, int) override {
        alerta(Message);
        return Yes;
    }
    std::vector<std::string> Messages;
    bool Yes = false;
};

class PartnerWindow : public ::testing::Test {
protected:
    void SetUp() override { testsupport::EnsureQtApplication(); }
    Tdm &Dm() { return FDesk.Dm(); }

    // The register shown and active, on a new partner or on Codigo.
    Tfrmcadcli &Open(bool Novo, int Codigo = testing::Supplier) {
        // For an existing partner the table has to be on the right row before the window is built,
        // because the constructor gets only Novo and no code.
        if (!Novo) {
            Dm().tblcli.Open();
            EXPECT_TRUE(Dm().tblcli.Locate("codigo", db::Variant(Codigo)));
        }
        FWindow = std::make_unique<Tfrmcadcli>(FDmdfx, FDesk.Suite(), FUi, FAcesso, Novo);
        FWindow->show();
        // Qt reports a focus widget only while one of its windows is active. Without this call
        // Focused() could return null and the key clicks would have no target.
        QApplication::setActiveWindow(FWindow.get());
        QApplication::processEvents();
        return *FWindow;
    }
    QWidget *Focused() { return QApplication::focusWidget(); }
    // Sql must return a number in its first column. The query is the data module's shared one,
    // which FAcesso also uses, so it is closed before and after, and whatever result it held is
    // lost.
    int Count(const std::string &Sql) {
        engine::TDUVUZOQuery &query = Dm().qru;
        query.Close();
        query.SetSQL(Sql);
        query.Open();
        const int n = query.Fields(0)->AsInteger();
        query.Close();
        return n;
    }

    engine::TComponentsRuntime FRuntime;
    testsupport::TempFolder FRun;
    // The desk is built in the temporary folder, so FRun has to be declared before it and outlive
    // it.
    testing::DemoDesk FDesk{FRun.Path()};
    Dialogs FDialogs;
    Tdmdfx FDmdfx{FDesk.Dm(), FDialogs};
    RecordingUi FUi;
    TAccessControl FAcesso{FDesk.Dm().qru, FUi};
    // Declared last and so destroyed first, while the desk, data modules, messages and access
    // control it was built with still exist.
    std::unique_ptr<Tfrmcadcli> FWindow;
};

TEST_F(PartnerWindow, NewPartnerIsTypedSavedAndStaysOnItsContacts) {
    FAcesso.quementrou = testing::Manager.Codigo;
    Tfrmcadcli &w = Open(true);
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8("Cadastro de Cliente / Fornecedor"));
    EXPECT_EQ(Focused(), w.Edit(B::buscacnpj));
    EXPECT_FALSE(w.pgc->isVisible()) << "no contacts before the partner exists";
    EXPECT_TRUE(w.cbcliente->isChecked());
    EXPECT_TRUE(w.cbfornece->isChecked());

    w.Edit(B::nome)->setFocus();
    // Keys are typed rather than set with setText, so the box handles each character. The
    // apostrophe stays, so the save further down also shows that such a name can be stored.
    QTest::keyClicks(Focused(), "d'avila \"ltda\"");
    EXPECT_EQ(w.Edit(B::nome)->text(), "D'AVILA LTDA") << "capitals, and no double quote";
    w.Edit(B::email)->setFocus();
    QTest::keyClicks(Focused(), "Compras@DAvila.com");
    w.Edit(B::cnpj)->setFocus(); // leaving the e-mail copies it
    EXPECT_EQ(w.Edit(B::emailnfe)->text(), "compras@davila.com");
    // Eleven digits are grouped 3-3-3-2 once focus moves to the next box: 11144477735 becomes
    // 111.444.777-35.
    QTest::keyClicks(Focused(), "11144477735");
    w.Edit(B::ie)->setFocus();
    EXPECT_EQ(w.Edit(B::cnpj)->text(), "111.444.777-35");
    // Only the length is compared, because this fixture sets no fixed clock.
    EXPECT_EQ(w.Edit(B::dtcad)->text().size(), 10);

    // Counting before and after keeps the test independent of how many partners the demo company
    // has.
    const int before = Count("select count(*) from cliente");
    w.btsalvar->click();
    QApplication::processEvents();
    // No message at all is the sign of a successful save. On failure the first one is printed to
    // show what went wrong.
    EXPECT_TRUE(FUi.Messages.empty()) << (FUi.Messages.empty() ? "" : FUi.Messages[0]);
    EXPECT_EQ(Count("select count(*) from cliente"), before + 1);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.pgc->isVisible());
    EXPECT_EQ(w.pgc->currentIndex(), 0);
    EXPECT_EQ(Focused(), w.dbgridcli);
    EXPECT_FALSE(w.Edit(B::codigo)->text().isEmpty());

    // A contact with only a phone, saved by Enter in its e-mail box.
    QTest::keyClick(w.dbgridcli, Qt::Key_Insert);
    // Page 0 of the contacts is the list and page 1 the editor. Insert in the grid switches from
    // one to the other.
    EXPECT_EQ(w.pgc->currentIndex(), 1);
    EXPECT_EQ(Focused(), w.edtnomecontato);
    // Two Enters pass the name and the box after it, both left empty, to reach the phone.
    QTest::keyClick(Focused(), Qt::Key_Return);
    QTest::keyClick(Focused(), Qt::Key_Return);
    EXPECT_EQ(Focused(), w.edtfonecontato);
    QTest::keyClicks(Focused(), "11977776666");
    // Down leaves the phone for the e-mail box, where the next Enter saves and returns to the
    // list.
    QTest::keyClick(Focused(), Qt::Key_Down);
    QTest::keyClick(Focused(), Qt::Key_Return);
    EXPECT_EQ(w.pgc->currentIndex(), 0);
    // The partner's own code is part of the condition, so a contact stored under another partner
    // would not count.
    EXPECT_EQ(Count("select count(*) from cliente1 where telefone='11977776666' and codigo=" +
                    w.Edit(B::codigo)->text().toStdString()),
              1);
}

TEST_F(PartnerWindow, KeysOfThePartnerBoxes) {
    Tfrmcadcli &w = Open(false);
    EXPECT_EQ(Focused(), w.Edit(B::nome));
    EXPECT_EQ(w.Edit(B::nome)->text(), "DISTRIBUIDORA EXEMPLO LTDA");
    EXPECT_EQ(w.Edit(B::cep)->text(), "01001-000");
    w.Edit(B::cep)->clear();
    QTest::keyClick(Focused(), Qt::Key_Return);
    EXPECT_EQ(Focused(), w.Edit(B::endereco)) << "Enter with no postal code only moves to the address";
    QTest::keyClick(Focused(), Qt::Key_Down);
    EXPECT_EQ(Focused(), w.Edit(B::numero));
    QTest::keyClick(Focused(), Qt::Key_Up);
    EXPECT_EQ(Focused(), w.Edit(B::endereco));
    // Both keys are pressed while a text box has the focus, so they must work from there and not
    // only on the check boxes.
    QTest::keyClick(Focused(), Qt::Key_F5);
    QTest::keyClick(Focused(), Qt::Key_F6);
    EXPECT_TRUE(w.cbcliente->isChecked());
    EXPECT_FALSE(w.cbfornece->isChecked());
    // The form behind the window must agree with the check box, so the state is looked up in both.
    EXPECT_TRUE(w.Form().Texts().cbcliente);
    QTest::keyClick(Focused(), Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
    // The name is relative, so the file is expected in the working directory of the test.
    EXPECT_TRUE(std::filesystem::exists("gridcontatoscadcli.cnf")) << "the contacts grid's layout is kept";
}

TEST_F(PartnerWindow, EnterInTheSearchBoxFindsThePartner) {
    Tfrmcadcli &w = Open(true);
    // The search is typed without punctuation into a window opened for a new partner. Enter loads
    // the existing one and regroups the digits as 2-3-3-4-2, giving 11.222.333/0001-81.
    QTest::keyClicks(Focused(), "11222333000181");
    QTest::keyClick(Focused(), Qt::Key_Return);
    EXPECT_EQ(w.Edit(B::nome)->text(), "DISTRIBUIDORA EXEMPLO LTDA");
    EXPECT_EQ(w.Edit(B::buscacnpj)->text(), "11.222.333/0001-81");
    EXPECT_EQ(Focused(), w.Edit(B::nome));
}

TEST_F(PartnerWindow, FailingSaveShowsTheErrorAndKeepsTheWindow) {
    // The counter stands behind the table: the new code is the supplier's.
    Dm().qru.Close();
    // A code already in use makes the insert fail in the database itself, so the error path runs
    // without a faked failure.
    Dm().qru.SetSQL("update sistema set CLI_Numero_sequencial=0");
    Dm().qru.ExecSQL();
    Tfrmcadcli &w = Open(true);
    w.Edit(B::nome)->setText("NOVO PARCEIRO");
    const int before = Count("select count(*) from cliente");
    w.btsalvar->click();
    // The error is shown exactly once. Its text is left unchecked, and the checks after it cover
    // what must survive: the row count, the open window, the typed name and the hidden contacts.
    EXPECT_EQ(FUi.Messages.size(), 1u);
    EXPECT_EQ(Count("select count(*) from cliente"), before);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.Edit(B::nome)->text(), "NOVO PARCEIRO");
    EXPECT_FALSE(w.pgc->isVisible());
}

TEST_F(PartnerWindow, DeletingAContactNeedsTheAccessCode) {
    FAcesso.quementrou = testing::Trainee.Codigo;
    FAcesso.pedirsenha = true;
    Tfrmcadcli &w = Open(false);
    w.dbgridcli->setFocus();
    QTest::keyClick(w.dbgridcli, Qt::Key_Delete);
    // Stops the test here if nothing was recorded, as back() on an empty vector is undefined.
    ASSERT_FALSE(FUi.Messages.empty());
    EXPECT_EQ(FUi.Messages.back(), "Usuário não autorizado a realizar a operação !!");
    EXPECT_EQ(Count("select count(*) from cliente1"), 1);

    // The same window stays open and pedirsenha stays true, so what changes the outcome is the
    // user's code together with the confirmed question.
    FAcesso.quementrou = testing::Manager.Codigo;
    FUi.Yes = true;
    QTest::keyClick(w.dbgridcli, Qt::Key_Delete);
    EXPECT_EQ(FUi.Messages.back(), "O cadastro selecionado será excluído ?!");
    EXPECT_EQ(Count("select count(*) from cliente1"), 0);
}

TEST_F(PartnerWindow, DialogsPortOpensTheRegister) {
    WindowsDialogs dialogs(nullptr, &FUi);
    EXPECT_FALSE(dialogs.cadastrocliente(Dm(), true)) << "without the desk it cannot open";
    dialogs.SetDesk(FDmdfx, FDesk.Suite());
    dialogs.SetAccessControl(FAcesso);
    Tfrmcadcli *seen = nullptr;
    // cadastrocliente blocks in the modal window's own event loop, so the steps are queued before
    // the call and run inside that loop.
    QTimer::singleShot(0, [&] {
        seen = dynamic_cast<Tfrmcadcli *>(QApplication::activeModalWidget());
        if (seen) {
            seen->Edit(B::nome)->setText("NOVO FORNECEDOR");
            seen->btsalvar->click();
        }
        // A saved new partner leaves the register open. Whatever is still modal is closed here, or
        // the call below would not return.
        if (QWidget *still = QApplication::activeModalWidget())
            still->close();
    });
    EXPECT_TRUE(dialogs.cadastrocliente(Dm(), true));
    // The pointer is only compared with null, because the window may already be destroyed by now.
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(Count("select count(*) from cliente where nome='NOVO FORNECEDOR'"), 1);
}

} // namespace
} // namespace app
