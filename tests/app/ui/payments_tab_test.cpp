// The "Pagamentos" tab offscreen on the demo company's pending purchase: F9
// shows its list, Insert and Enter open the edit page on a new or the current
// installment, which saves with its id; the fields move with Enter and the
// arrows, F2, F3 and F5 reach the cash box, the account list and the form
// picker, and leaving a field rewrites the amount and an impossible date.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/purchasing/data_module.h"
#include "app/purchasing/installment_form.h"
#include "app/purchasing/invoice_xml_copy.h"
#include "app/purchasing/nfe_data_module.h"
#include "app/purchasing/text_routines.h"
#include "app/ui/main_window.h"
#include "app/ui/payments_tab.h"
#include "company_fixture.h"
#include "platform/rtl/clock.h"
#include "qt_application.h"
#include "scripted_ui.h"
#include "temp_folder.h"
#include "window_catalog.h"

namespace app {
namespace {

// Stands in for two dialogs so that no window opens: each call is counted and answered at once, as
// if the user had chosen.
class FormCounter : public Dialogs {
public:
    // The answer is the row tblforma is left on, not a return value. If code 2 cannot be found,
    // the base class handles the request.
    void buscaforma(Tdm &dm) override {
        ++Forms;
        dm.tblforma.Open();
        if (!dm.tblforma.Locate("codigo", db::Variant(2))) // "BOLETO"
            Dialogs::buscaforma(dm);
    }
    Choice<std::string> Selecionar_arquivo_salvar(const TFileDialogSettings &) override {
        ++Saves;
        return SavePath;
    }
    int Forms = 0, Saves = 0;
    std::string SavePath;
};

// Counts the heap trims the timer asks for.
class TrimCounter : public MachineSystemInfo {
public:
    // The overridden method is const, which is why the counter it raises has to be mutable.
    void TrimMemory() const override { ++Trims; }
    mutable int Trims = 0;
};

class PaymentsTabTest : public ::testing::Test {
protected:
    // Each test starts where this ends: the pending purchase is current, F9 has been pressed and
    // the list of installments has the focus.
    void SetUp() override {
        testsupport::EnsureQtApplication();
        // Set before the window is built, so whatever the window reads from the clock, from its
        // construction on, is 14/12/2026.
        rtl::SetCurrentClock(&FClock);
        FWindow = std::make_unique<Tfrmprinc>();
        FWindow->SetDesk(FDesk.Dm(), FUi, FDialogs, FDesk.Suite());
        FWindow->show();
        QApplication::setActiveWindow(FWindow.get());
        // The window finishes starting up while events are processed and then sets entrou. The
        // limit of 20 rounds makes a failed start end in the assertion below instead of a hang.
        for (int round = 0; round < 20 && !FWindow->entrou; ++round)
            QApplication::processEvents();
        ASSERT_TRUE(FWindow->entrou);
        ASSERT_TRUE(FDesk.Dm().tblcompra.Locate("numero", db::Variant(testing::PendingPurchase)));
        FWindow->dbgridcompra->setFocus();
        QTest::keyClick(FWindow->dbgridcompra, Qt::Key_F9);
        QApplication::processEvents();
    }
    void TearDown() override {
        // The window goes first, while the clock still stands. The global pointer is then cleared
        // because FClock dies with the fixture.
        FWindow.reset();
        rtl::SetCurrentClock(nullptr);
    }
    PaymentsTab &Tab() { return *FWindow->payments; }
    QWidget *Focused() { return QApplication::focusWidget(); }
    // Goes to whichever widget has the focus, so a wrong focus also misdirects the next key.
    // Events are processed afterwards so that queued changes are done before a test checks them.
    void Key(int Key) {
        QTest::keyClick(Focused(), static_cast<Qt::Key>(Key));
        QApplication::processEvents();
    }
    // Selecting everything first makes the typed text replace the old one. The field is not left
    // here, so rewriting on leaving happens only with a later key or click.
    void Type(QLineEdit *Edit, const QString &Text) {
        Edit->setFocus();
        Edit->selectAll();
        QTest::keyClicks(Edit, Text);
    }
    // The purchase's installments as "dup|valor|pgto|forma|conta|id", in dup order.
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        engine::TDUVUZOQuery &query = FDesk.Dm().qru;
        query.Close();
        // Ordering by dup gives the tests fixed positions: "001" comes first and an added "003A"
        // last.
        query.SetSQL("select * from compra2 where numero=1 order by dup");
        query.Open();
        for (query.First(); !query.Eof(); query.Next()) {
            std::string row;
            // These are the stored values, not the formatted ones, so an amount shown as 12,50
            // reads "12,5" here and a set cash box reads "True".
            for (const std::string column : {"dup", "valor", "pgto", "forma", "conta", "id"})
                row += (column == "dup" ? "" : "|") + query.FieldByName(column)->AsString();
            rows.push_back(row);
        }
        query.Close();
        return rows;
    }

    // Half a day added to the date puts the clock at noon, well away from both ends of the day.
    rtl::FixedClock FClock{rtl::DateTimeToUnixMs(rtl::EncodeDate(2026, 12, 14) + 0.5)};
    engine::TComponentsRuntime FRuntime;
    testsupport::TempFolder FRun;
    testing::DemoDesk FDesk{FRun.Path()};
    testing::ScriptedUi FUi;
    FormCounter FDialogs;
    std::unique_ptr<Tfrmprinc> FWindow;
};

TEST_F(PaymentsTabTest, F9ShowsTheListAndEscapeGoesBackToThePurchases) {
    // F9 was already pressed in SetUp, so the test begins by checking its result.
    EXPECT_EQ(FWindow->pgcdetalhes->currentWidget(), FWindow->TabSheet7);
    EXPECT_EQ(Tab().pgcpgto->currentWidget(), Tab().tblparcelas);
    EXPECT_EQ(Focused(), Tab().dbgridpgto);
    EXPECT_EQ(Tab().dbgridpgto->model()->rowCount(), 2);
    Key(Qt::Key_Escape);
    EXPECT_EQ(FWindow->pgcdetalhes->currentWidget(), FWindow->TabSheet1);
    EXPECT_EQ(Focused(), FWindow->dbgridcompra);
}

TEST_F(PaymentsTabTest, InsertSavesANewInstallmentWithItsId) {
    Key(Qt::Key_Insert);
    PaymentsTab &t = Tab();
    ASSERT_EQ(t.pgcpgto->currentWidget(), t.tbsparcela);
    EXPECT_EQ(Focused(), t.edtdup);
    // Today according to the fixed clock.
    EXPECT_EQ(t.edtvenc->text(), "14/12/2026");
    EXPECT_EQ(t.edtvalor->text(), "0,00");
    EXPECT_FALSE(t.cbpgto->isChecked());
    EXPECT_EQ(t.cbtipo->count(), 2);
    // The double quote is dropped and the letter turned into a capital: 003"a becomes 003A.
    QTest::keyClicks(t.edtdup, "003\"a");
    EXPECT_EQ(t.edtdup->text(), "003A");
    Key(Qt::Key_Return);
    EXPECT_EQ(Focused(), t.edtvenc);
    Key(Qt::Key_Down);
    EXPECT_EQ(Focused(), t.edtvalor);
    // A typed point turns into the decimal comma at once, while the second decimal is added only
    // when the field is left: 12.5, then 12,5, then 12,50.
    QTest::keyClicks(t.edtvalor, "12.5");
    EXPECT_EQ(t.edtvalor->text(), "12,5");
    Key(Qt::Key_Return);
    EXPECT_EQ(t.edtvalor->text(), "12,50");
    EXPECT_EQ(Focused(), t.edtforma);
    Key(Qt::Key_F5);
    EXPECT_EQ(FDialogs.Forms, 1);
    EXPECT_EQ(t.edtforma->text(), "BOLETO");
    Key(Qt::Key_F2);
    EXPECT_TRUE(t.cbpgto->isChecked());
    Key(Qt::Key_F3);
    EXPECT_EQ(Focused(), t.cbtipo);
    t.btsalvaparcela->click();
    QApplication::processEvents();
    EXPECT_EQ(t.pgcpgto->currentWidget(), t.tblparcelas);
    EXPECT_EQ(Focused(), t.dbgridpgto);
    // Asserted rather than expected, because the next line reads the third row.
    ASSERT_EQ(Rows().size(), 3U);
    // The expected id comes from the same routine that builds codes with a check digit, so no
    // digit is written out by hand.
    EXPECT_EQ(Rows()[2], "003A|12,5|True|BOLETO|1|" + CodeWithCheckDigit("59", 1, 1));
}

TEST_F(PaymentsTabTest, EnterChangesTheCurrentInstallmentAndKeepsItsId) {
    PaymentsTab &t = Tab();
    Key(Qt::Key_Return);
    ASSERT_EQ(t.pgcpgto->currentWidget(), t.tbsparcela);
    EXPECT_EQ(t.edtdup->text(), "001");
    EXPECT_EQ(t.edtvenc->text(), "31/12/2026");
    EXPECT_EQ(t.edtvalor->text(), "130,00");
    EXPECT_EQ(t.edtforma->text(), "BOLETO");
    // The entry starts with the account's three-digit code. Here "002" matches the 2 stored in the
    // conta column below.
    EXPECT_EQ(t.cbtipo->currentText().left(3), "002");
    Type(t.edtvalor, "99");
    t.cbpgto->setChecked(true);
    t.btsalvaparcela->click();
    QApplication::processEvents();
    // Amount and cash box have changed, while the last column, the id, is still 1: the row was
    // updated, not replaced.
    EXPECT_EQ(Rows()[0], "001|99|True|BOLETO|2|1");

    // Escape leaves the edit page without writing; a new installment after
    // one with the cash box set starts with it off.
    Key(Qt::Key_Return);
    EXPECT_TRUE(t.cbpgto->isChecked());
    Type(t.edtvalor, "5");
    Key(Qt::Key_Escape);
    EXPECT_EQ(t.pgcpgto->currentWidget(), t.tblparcelas);
    EXPECT_EQ(Rows()[0], "001|99|True|BOLETO|2|1");
    Key(Qt::Key_Insert);
    EXPECT_FALSE(t.cbpgto->isChecked());
}

TEST_F(PaymentsTabTest, LeavingAFieldRewritesTheAmountAndAnImpossibleDate) {
    PaymentsTab &t = Tab();
    Key(Qt::Key_Insert);
    // The slashes appear while typing, and 31/02/2021 stays until the field is left. Only then
    // does the clock's date replace it.
    Type(t.edtvenc, "31022021");
    EXPECT_EQ(t.edtvenc->text(), "31/02/2021");
    Key(Qt::Key_Up);
    EXPECT_EQ(Focused(), t.edtdup);
    EXPECT_EQ(t.edtvenc->text(), "14/12/2026");
    // Leaving the field adds the thousands point and the second decimal: 1234,5 becomes 1.234,50.
    Type(t.edtvalor, "1234,5");
    Key(Qt::Key_Up);
    EXPECT_EQ(t.edtvalor->text(), "1.234,50");
    // Up and Down stay inside the account list.
    t.cbtipo->setFocus();
    const int conta = t.cbtipo->currentIndex();
    // The direction depends on the current entry, so there is another one to move to: down from
    // the first, up from any later one.
    Key(conta == 0 ? Qt::Key_Down : Qt::Key_Up);
    EXPECT_EQ(Focused(), t.cbtipo);
    EXPECT_NE(t.cbtipo->currentIndex(), conta);
}

TEST_F(PaymentsTabTest, DeleteOnAnEmptyListHasNothingToDelete) {
    testing::ScriptedUi &ui = FUi;
    // The answer is prepared before the key, because the question is asked while the key is being
    // handled. Each of the two deletions gets its own.
    ui.Answer(true);
    Key(Qt::Key_Delete);
    EXPECT_EQ(Rows().size(), 1U);
    ui.Answer(true);
    Key(Qt::Key_Delete);
    EXPECT_TRUE(Rows().empty());
    // Clears the earlier questions, so the single message counted below belongs to the third
    // Delete, for which no answer is prepared.
    ui.Messages.clear();
    Key(Qt::Key_Delete);
    ASSERT_EQ(ui.Messages.size(), 1U);
    EXPECT_EQ(ui.Messages[0].Line1, SemParcelaParaExcluir);
}

TEST_F(PaymentsTabTest, FieldsShowWhereTheFocusIs) {
    PaymentsTab &t = Tab();
    Key(Qt::Key_Insert);
    // The palette's normal base colour marks the focused field. For the others only a difference
    // is required, so their exact colour can change without breaking the test.
    const QColor window = QApplication::palette().color(QPalette::Base);
    EXPECT_EQ(t.edtdup->palette().color(QPalette::Base), window);
    EXPECT_NE(t.edtvenc->palette().color(QPalette::Base), window);
    Key(Qt::Key_Return);
    EXPECT_NE(t.edtdup->palette().color(QPalette::Base), window);
    EXPECT_EQ(t.edtvenc->palette().color(QPalette::Base), window);
}

TEST_F(PaymentsTabTest, SavingTheXmlOfAPurchaseWithoutOneWritesNothing) {
    Tdmdfx dmdfx(FDesk.Dm(), FDialogs);
    FWindow->SetNfe(dmdfx);
    FDialogs.SavePath = FRun.File("copia.xml");
    FWindow->btsalvaxml->click();
    // The file name is asked for once even though the purchase has no XML. The message follows and
    // no file appears under the chosen name.
    EXPECT_EQ(FDialogs.Saves, 1);
    ASSERT_FALSE(FUi.Messages.empty());
    EXPECT_EQ(FUi.Messages.back().Line1, XmlNaoEncontrado);
    EXPECT_FALSE(std::filesystem::exists(FDialogs.SavePath));
}

TEST_F(PaymentsTabTest, TheTimerTrimsMemory) {
    TrimCounter machine;
    SetCurrentSystemInfo(&machine);
    // One millisecond instead of the normal interval, so the first trim comes quickly.
    FWindow->Timer->setInterval(1);
    // qWait runs the event loop, which the timer needs to fire. The loop ends at the first trim
    // and gives up after about 60 seconds, 6000 rounds of 10 ms.
    for (int round = 0; round < 6000 && machine.Trims == 0; ++round)
        QTest::qWait(10);
    // Cleared before the local counter goes out of scope, as the global pointer would otherwise
    // outlive it. The check comes afterwards so that a failure cannot skip this.
    SetCurrentSystemInfo(nullptr);
    EXPECT_GT(machine.Trims, 0);
}

} // namespace
} // namespace app
