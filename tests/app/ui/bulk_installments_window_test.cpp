// The bulk installments window offscreen on the demo company, with two
// express purchases marked here: activation focuses the value to split, F3
// splits by the plan the picker gives and focuses the list, Insert and Enter
// reach the edit page, whose Escape goes back and whose Enter in the amount
// saves, F3 without a document says so and goes back to the value, and F2
// bills the purchases and closes the window. The posted-purchase list's
// handover opens it through the dialogs port.
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableView>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "app/purchasing/access_control.h"
#include "app/purchasing/bulk_installments.h"
#include "app/purchasing/data_module.h"
#include "app/purchasing/nfe_data_module.h"
#include "app/ui/bulk_installments_window.h"
#include "app/ui/windows_dialogs.h"
#include "company_fixture.h"
#include "platform/rtl/clock.h"
#include "qt_application.h"
#include "scripted_ui.h"
#include "temp_folder.h"
#include "while_modal.h"
#include "window_catalog.h"

namespace app {
namespace {

// The payment-plan picker chooses the three-times-thirty plan.
class PlanPicker : public Dialogs {
public:
    // Leaves tblpgto on the chosen plan, which is how the choice reaches the caller, as nothing is
    // returned. If the plan is not found, the base class answers instead. The count tells whether
    // the picker was opened at all.
    void buscapgto(Tdm &dm) override {
        ++Plans;
        dm.tblpgto.Open();
        if (!dm.tblpgto.Locate("codigo", db::Variant(testing::ThreeTimesThirty)))
            Dialogs::buscapgto(dm);
    }
    int Plans = 0;
};

// Names this machine "desk", as the marks below do.
class Desk : public MachineSystemInfo {
public:
    std::string HostName() const override { return "desk"; }
};

// Runs the window on a fixed clock and a fixed machine name, with two purchases of 60 and 40 that
// together make the 100,00 passed to the window.
class BulkWindowTest : public ::testing::Test {
protected:
    // The two compra3 rows carry the host name that Desk returns, and that name is what ties the
    // marks to this machine. The clock and the machine are installed before any window is opened.
    void SetUp() override {
        testsupport::EnsureQtApplication();
        rtl::SetCurrentClock(&FClock);
        SetCurrentSystemInfo(&FMachine);
        for (const char *sql :
             {"insert into compra (numero,emissao,data,documento,codigo,status,tipo,lctofinanceiro,ICMS_VlNF) "
              "values (771,'2026-12-01','2026-12-01','771',1,'B',1,false,60)",
              "insert into compra (numero,emissao,data,documento,codigo,status,tipo,lctofinanceiro,ICMS_VlNF) "
              "values (772,'2026-12-03','2026-12-03','772',1,'B',1,false,40)",
              "insert into compra3 (numero,nome_terminal) values (771,'desk')",
              "insert into compra3 (numero,nome_terminal) values (772,'desk')"})
            Sql(sql);
        Tdm &dm = FDesk.Dm();
        // Closed first so the filter is in place when the table opens. It lets the two purchases
        // added here through and keeps out the demo company's own purchase, which has status 'O'
        // and tipo 0.
        dm.tblcompra.Close();
        dm.tblcompra.SetFilter("status='B' and tipo=1");
        dm.tblcompra.SetFilteredValue(true);
        dm.tblcompra.Open();
    }
    // The window goes first, while the clock and machine name are still installed. Both pointers
    // are then cleared because they point to members of this fixture, which are about to be
    // destroyed.
    void TearDown() override {
        FWindow.reset();
        SetCurrentSystemInfo(nullptr);
        rtl::SetCurrentClock(nullptr);
    }
    void Sql(const std::string &Text) {
        engine::TDUVUZOQuery &query = FDesk.Dm().qru;
        query.Close();
        query.SetSQL(Text);
        query.ExecSQL();
        query.Close();
    }
    // Returns the first column of the first row as text, or an empty string when there is no row.
    // Counts are therefore compared as strings such as "3".
    std::string Value(const std::string &Text) {
        engine::TDUVUZOQuery &query = FDesk.Dm().qru;
        query.Close();
        query.SetSQL(Text);
        query.Open();
        const std::string value = query.IsEmpty() ? "" : query.Fields(0)->AsString();
        query.Close();
        return value;
    }
    // Documento can be replaced so that a test may open the window without one. The value is
    // handed over padded with blanks, and the window shows it as "100,00".
    Tfrmparcelamento &Open(const std::string &Documento = "772") {
        FWindow = std::make_unique<Tfrmparcelamento>(FDesk.Dm(), FDfx, FUi, FDialogs, FAcesso,
                                                     TParcelamentoInicial{"PARCELAMENTO DE COMPRA EXPRESSA ",
                                                                          "         100,00", Documento, "03/12/2026",
                                                                          "1", "DISTRIBUIDORA EXEMPLO LTDA"});
        FWindow->show();
        QApplication::setActiveWindow(FWindow.get());
        // Focus arrives through queued events, so they are processed until the value field has it.
        // The limit of 20 rounds keeps a window that never takes the focus from hanging the test.
        for (int round = 0; round < 20 && Focused() != FWindow->edtvalor; ++round)
            QApplication::processEvents();
        return *FWindow;
    }
    QWidget *Focused() { return QApplication::focusWidget(); }
    // Sends the key to whatever has the focus at that moment, as a keyboard would, then processes
    // events so that focus changes are done before the next check.
    void Key(int Key) {
        QTest::keyClick(Focused(), static_cast<Qt::Key>(Key));
        QApplication::processEvents();
    }

    // Adding 0.5 to the date makes it noon on 14 December 2026.
    rtl::FixedClock FClock{rtl::DateTimeToUnixMs(rtl::EncodeDate(2026, 12, 14) + 0.5)};
    Desk FMachine;
    // Declared in order of need: the run-time before the desk, the desk before the objects built
    // on it, and the window last so that it is destroyed first.
    engine::TComponentsRuntime FRuntime;
    testsupport::TempFolder FRun;
    testing::DemoDesk FDesk{FRun.Path()};
    testing::ScriptedUi FUi;
    PlanPicker FDialogs;
    Tdmdfx FDfx{FDesk.Dm(), FDialogs};
    TAccessControl FAcesso{FDesk.Dm().qru, FUi};
    std::unique_ptr<Tfrmparcelamento> FWindow;
};

// One continuous session in which each step starts from the state the step before left, so the
// order of the blocks cannot be changed freely.
TEST_F(BulkWindowTest, SplitEditAndFinishFromTheKeyboard) {
    Tfrmparcelamento &w = Open();
    ASSERT_EQ(Focused(), w.edtvalor);
    EXPECT_EQ(w.windowTitle(), "Parcelamento da Compra");
    EXPECT_EQ(w.edtvalor->text(), "100,00");
    EXPECT_EQ(w.edtsaldo->text(), "100,00");
    EXPECT_EQ(w.edtobs->toPlainText(), "PARCELAMENTO DE COMPRA EXPRESSA ");

    Key(Qt::Key_F3);
    EXPECT_EQ(FDialogs.Plans, 1);
    EXPECT_EQ(w.pgcparcelas->currentWidget(), w.tbsparcelas);
    EXPECT_EQ(Focused(), w.dbgridparcelas);
    EXPECT_EQ(w.dbgridparcelas->model()->rowCount(), 3);
    EXPECT_EQ(w.dbgridparcelas->model()->index(0, 0).data().toString(), "772-01");
    EXPECT_EQ(w.edtpgto_feito->text(), "100,00");
    EXPECT_EQ(w.edtsaldo->text(), "0,00");

    // Enter changes the current installment; Escape goes back unsaved.
    Key(Qt::Key_Return);
    ASSERT_EQ(w.pgcparcelas->currentWidget(), w.tbsedicao);
    EXPECT_EQ(Focused(), w.edtdup);
    // 100,00 does not divide evenly by three: three times 33,33 is 99,99, and the first
    // installment takes the missing cent.
    EXPECT_EQ(w.edtvlparcela->text(), "33,34");
    Key(Qt::Key_Escape);
    EXPECT_EQ(w.pgcparcelas->currentWidget(), w.tbsparcelas);
    EXPECT_EQ(Focused(), w.dbgridparcelas);

    // Insert proposes the fourth title; quotes never reach it; Enter in
    // the amount saves.
    Key(Qt::Key_Insert);
    ASSERT_EQ(Focused(), w.edtdup);
    EXPECT_EQ(w.edtdup->text(), "772-04");
    // Moves the cursor behind the proposed title, so the typed characters are appended to it.
    QTest::keyClick(w.edtdup, Qt::Key_End);
    QTest::keyClicks(w.edtdup, "\"'A");
    EXPECT_EQ(w.edtdup->text(), "772-04A");
    Key(Qt::Key_Return);
    EXPECT_EQ(Focused(), w.edtvenc);
    Key(Qt::Key_Return);
    ASSERT_EQ(Focused(), w.edtvlparcela);
    // Selected so that the typed amount replaces the one already in the field. Adding 5,50 brings
    // the total to 105,50, and the balance is 100,00 - 105,50 = -5,50.
    w.edtvlparcela->selectAll();
    QTest::keyClicks(w.edtvlparcela, "5.5");
    Key(Qt::Key_Return);
    EXPECT_EQ(w.pgcparcelas->currentWidget(), w.tbsparcelas);
    EXPECT_EQ(w.dbgridparcelas->model()->rowCount(), 4);
    EXPECT_EQ(w.edtpgto_feito->text(), "105,50");
    EXPECT_EQ(w.edtsaldo->text(), "-5,50");

    // Delete asks; yes removes it.
    FUi.Answer(true);
    // The answer is queued before the key because the question is asked while the key is handled;
    // with an empty queue it would be answered no.
    Key(Qt::Key_Delete);
    EXPECT_EQ(w.dbgridparcelas->model()->rowCount(), 3);
    EXPECT_EQ(w.edtsaldo->text(), "0,00");

    // F2 bills both marked purchases and closes the window.
    Key(Qt::Key_F2);
    EXPECT_FALSE(w.isVisible());
    // Three rows for both purchases together, not three for each: the installments split their
    // common total, and the fourth was deleted above.
    EXPECT_EQ(Value("select count(*) from cp where descricao='PARCELA DE COMPRA EXPRESSA EM MASSA'"), "3");
    // The condition on tipo matters, because the demo company's own purchase also has
    // lctofinanceiro true but is of tipo 0.
    EXPECT_EQ(Value("select count(*) from compra where lctofinanceiro=true and tipo=1"), "2");
    EXPECT_EQ(Value("select count(*) from compra3"), "0");
}

// The empty document stops the split before the plan picker opens, so the count of plans stays 0.
TEST_F(BulkWindowTest, SplittingWithoutADocumentSaysSoAndGoesBackToTheValue) {
    Tfrmparcelamento &w = Open("");
    // Moves the focus away from the value, otherwise the later check that it went back there would
    // prove nothing.
    w.edtdata->setFocus();
    QApplication::processEvents();
    Key(Qt::Key_F3);
    EXPECT_EQ(FDialogs.Plans, 0);
    ASSERT_FALSE(FUi.Messages.empty());
    EXPECT_EQ(FUi.Messages.back().Line1, FaltaDadosParcelamento);
    EXPECT_EQ(Focused(), w.edtvalor);
    // F2 with nothing split says the minimum is missing.
    Key(Qt::Key_F2);
    EXPECT_EQ(FUi.Messages.back().Line1, DadosMinimosParcelamento);
    EXPECT_TRUE(w.isVisible());
}

// Here the window is opened by the dialogs object, so the desk and the access control are handed
// to it before the call.
TEST_F(BulkWindowTest, TheListsHandoverOpensTheWindow) {
    WindowsDialogs windows(nullptr, &FUi);
    windows.SetDesk(FDfx, FDesk.Suite());
    windows.SetAccessControl(FAcesso);
    const TParcelamentoInicial inicial{"NOTA", "60,00", "771", "01/12/2026", "1", "DISTRIBUIDORA EXEMPLO LTDA"};
    std::string shown;
    // The first function opens the window and the second inspects it while it is open. The
    // returned pointer is compared with null but not followed, since the window may be gone by
    // then.
    Tfrmparcelamento *seen = testing::WhileModal<Tfrmparcelamento>([&] { windows.parcelamento(FDesk.Dm(), inicial); },
                                                                   [&](Tfrmparcelamento &w) {
                                                                       // Copies the texts out while the window still
                                                                       // exists, for the check after it has closed.
                                                                       shown = w.edtdocumento->text().toStdString() +
                                                                               " " + w.edtvalor->text().toStdString();
                                                                   });
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(shown, "771 60,00");
}

} // namespace
} // namespace app
