// The adjustment window offscreen on the demo company's pending purchase:
// Enter and Down move to the next editable field and Up back, skipping the
// margin and price while the product's margin is kept; F2, F3, F5 and F6
// toggle their boxes; F7 and F8 open the history and the register; Enter in
// the price saves the item, after the price's leave step.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "app/purchasing/data_module.h"
#include "app/purchasing/dialogs.h"
#include "app/purchasing/item_adjustment.h"
#include "app/ui/adjustment_window.h"
#include "company_fixture.h"
#include "qt_application.h"
#include "temp_folder.h"
#include "window_catalog.h"

namespace app {
namespace {

// Counts the requests for the register and the history instead of opening windows, so a test can
// tell that a key reached its handler.
class CountingDialogs : public Dialogs {
public:
    bool cadastroproduto(Tdm &, bool, bool) override {
        ++Registers;
        return false;
    }
    void historicoprod(Tdm &, const ProductHeading &) override { ++Histories; }
    int Registers = 0, Histories = 0;
};

// Keeps only the latest text, so a test clears Last before the step whose message it wants to see.
class QuietUi : public UserInterface {
public:
    void alerta(const std::string &Message) override { Last = Message; }
    std::string Last;
};

class AdjustmentWindow : public ::testing::Test {
protected:
    // Places both tables on item 1 of the pending purchase before the window is built, because
    // Preenche fills the edits from the data module. The saving test calls this again for each
    // case to get a fresh window.
    void SetUp() override {
        testsupport::EnsureQtApplication();
        Tdm &dm = FDesk.Dm();
        dm.tblcompra.Open();
        ASSERT_TRUE(dm.tblcompra.Locate("numero", db::Variant(testing::PendingPurchase)));
        dm.tblcompra1.Open();
        ASSERT_TRUE(dm.tblcompra1.Locate("item", db::Variant(1)));
        FWindow = std::make_unique<Tfrmajusteprod>(dm, FDialogs, FUi);
        ASSERT_TRUE(FWindow->Preenche());
        FWindow->show();
        // Qt reports a focus widget only for an active window, so without this Focused() could
        // return null and the key clicks would have no target.
        QApplication::setActiveWindow(FWindow.get());
        QApplication::processEvents();
        FWindow->edtcustonfe->setFocus();
        // Lets the focus change settle, so that each test starts in the cost field.
        QApplication::processEvents();
    }
    QWidget *Focused() { return QApplication::focusWidget(); }
    // Reads the stored row with a query instead of the open table, so the checks see what was
    // written. Field is pasted into the SQL and must be a column name. The query is the data
    // module's shared one, hence the Close before and after.
    double ItemField(const char *Field) {
        engine::TDUVUZOQuery &query = FDesk.Dm().qru;
        query.Close();
        query.SetSQL(std::string("select ") + Field + " from compra1 where numero=1 and item=1");
        query.Open();
        const double value = query.Fields(0)->AsFloat();
        query.Close();
        return value;
    }
    double ItemVenda() { return ItemField("venda"); }
    void Run(const std::string &Sql) {
        engine::TDUVUZOQuery &query = FDesk.Dm().qru;
        query.Close();
        query.SetSQL(Sql);
        query.ExecSQL();
    }

    // The order of these members matters: the components run-time is built before the desk and
    // outlives it, and the window, declared last, is destroyed before the desk, dialogs and
    // messages it was given.
    engine::TComponentsRuntime FRuntime;
    testsupport::TempFolder FRun;
    testing::DemoDesk FDesk{FRun.Path()};
    CountingDialogs FDialogs;
    QuietUi FUi;
    std::unique_ptr<Tfrmajusteprod> FWindow;
};

TEST_F(AdjustmentWindow, EnterAndArrowsMoveBetweenEditableFields) {
    Tfrmajusteprod &w = *FWindow;
    EXPECT_EQ(Focused(), w.edtcustonfe);
    QTest::keyClick(Focused(), Qt::Key_Return);
    EXPECT_EQ(Focused(), w.edtfrete);
    QTest::keyClick(Focused(), Qt::Key_Down);
    EXPECT_EQ(Focused(), w.edtseguro);
    QTest::keyClick(Focused(), Qt::Key_Up);
    EXPECT_EQ(Focused(), w.edtfrete);
    // Keeping the margin makes margin and price read-only: they are skipped.
    w.edtdesconto->setFocus();
    QTest::keyClick(Focused(), Qt::Key_F3);
    EXPECT_TRUE(w.cbmantermargem->isChecked());
    EXPECT_TRUE(w.edtvenda->isReadOnly());
    QTest::keyClick(Focused(), Qt::Key_Down);
    EXPECT_EQ(Focused(), w.edtqtde);
}

TEST_F(AdjustmentWindow, FunctionKeysToggleTheirBoxesAndOpenTheirWindows) {
    Tfrmajusteprod &w = *FWindow;
    const struct {
        Qt::Key Key;
        QCheckBox *Box;
    } keys[] = {{Qt::Key_F2, w.cbcustomedio},
                {Qt::Key_F3, w.cbmantermargem},
                {Qt::Key_F5, w.cbatualizar_custo},
                {Qt::Key_F6, w.cbatualizar_venda}};
    // Each key is pressed twice, so a box ends as it began and one toggle cannot influence the
    // check of the next.
    for (const auto &k : keys) {
        SCOPED_TRACE(k.Box->objectName().toStdString());
        const bool before = k.Box->isChecked();
        QTest::keyClick(Focused(), k.Key);
        EXPECT_NE(k.Box->isChecked(), before);
        QTest::keyClick(Focused(), k.Key);
        EXPECT_EQ(k.Box->isChecked(), before);
    }
    QTest::keyClick(Focused(), Qt::Key_F7);
    EXPECT_EQ(FDialogs.Histories, 1);
    QTest::keyClick(Focused(), Qt::Key_F8);
    EXPECT_EQ(FDialogs.Registers, 1);
    // F8 does nothing in the price.
    w.edtvenda->setFocus();
    QTest::keyClick(Focused(), Qt::Key_F8);
    EXPECT_EQ(FDialogs.Registers, 1);
}

// Saving leaves the field typed in first, so the margin saved is the one the
// typed price gives (and a price below the cost is raised to it).
TEST_F(AdjustmentWindow, SavingFromAFieldSavesWhatTheTypedTextGives) {
    // The field is a pointer to member because each case builds a new window; it is applied to
    // that window only when the case runs.
    struct Case {
        const char *Name;
        QLineEdit *Tfrmajusteprod::*Field;
        const char *Typed;
        bool EnterSaves; // else "&Salvar" is clicked
        double Custoreal, Margem, Venda;
        const char *MargemShown;
    };
    // With cost 20, a price of 30.5 gives (30.5 / 20 - 1) x 100 = 52.5 and a price of 24 gives 20.
    // A price of 15 becomes 20, so the margin is 0. Typing the cost works the other way: the
    // margin of 40 stays and the price becomes 25 x 1.4 = 35.
    const Case cases[] = {
        {"Enter in a higher price", &Tfrmajusteprod::edtvenda, "30.5", true, 20, 52.5, 30.5, "52,50"},
        {"Enter in a price below the cost", &Tfrmajusteprod::edtvenda, "15", true, 20, 0, 20, "0,00"},
        {"\"&Salvar\" after typing a price", &Tfrmajusteprod::edtvenda, "24", false, 20, 20, 24, "20,00"},
        {"\"&Salvar\" after typing the cost", &Tfrmajusteprod::edtcustonfe, "25", false, 25, 40, 35, "40,00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // Puts the item back to its first values, since the case before has saved its own.
        Run("update compra1 set custo=20, custoreal=20, margem=40, venda=28 where numero=1 and item=1");
        // Closed so that the Open in SetUp reads the row just updated.
        FDesk.Dm().tblcompra1.Close();
        SetUp();
        Tfrmajusteprod &w = *FWindow;
        EXPECT_EQ(w.edtvenda->text(), "28,00");
        EXPECT_EQ(w.edtmargem->text(), "40,00");
        QLineEdit *field = w.*c.Field;
        field->setFocus();
        field->clear();
        QTest::keyClicks(field, c.Typed);
        if (c.EnterSaves)
            QTest::keyClick(field, Qt::Key_Return);
        else
            w.btsalvar->click();
        EXPECT_EQ(w.result(), QDialog::Accepted);
        EXPECT_DOUBLE_EQ(ItemField("custoreal"), c.Custoreal);
        EXPECT_DOUBLE_EQ(ItemField("margem"), c.Margem);
        EXPECT_DOUBLE_EQ(ItemField("venda"), c.Venda);
        // Numbers may be typed with a point, as in "30.5", but are shown with a comma and two
        // decimals.
        EXPECT_EQ(w.edtmargem->text().toStdString(), c.MargemShown);
    }
}

// A lone comma passes into the edit but makes no number. Both ways out of the field are tried,
// Enter and the save button.
TEST_F(AdjustmentWindow, AFieldThatIsNoNumberIsReportedAndNothingSaved) {
    Tfrmajusteprod &w = *FWindow;
    w.edtfrete->setFocus();
    w.edtfrete->clear();
    QTest::keyClicks(w.edtfrete, ",");
    QTest::keyClick(Focused(), Qt::Key_Return);
    EXPECT_FALSE(FUi.Last.empty());
    // Emptied so that the next check proves the button reports the error itself, not that the text
    // from Enter is still there.
    FUi.Last.clear();
    w.btsalvar->click();
    EXPECT_FALSE(FUi.Last.empty());
    EXPECT_NE(w.result(), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(ItemVenda(), 28);
}

// The item is marked as edited before the window is cancelled, and the mark has to survive while
// the typed price of 99 is dropped.
TEST_F(AdjustmentWindow, EscapeCancelsWithoutWritingAndTheItemStaysEdited) {
    ASSERT_TRUE(MarcaEditado(FDesk.Dm()));
    FWindow->edtvenda->setFocus();
    FWindow->edtvenda->setText("99");
    QTest::keyClick(FWindow->edtfrete, Qt::Key_Escape);
    EXPECT_EQ(FWindow->result(), QDialog::Rejected);
    EXPECT_DOUBLE_EQ(ItemVenda(), 28);
    // Rereads the row, so the check does not rest on values the table loaded before the window was
    // cancelled.
    FDesk.Dm().tblcompra1.Refresh();
    EXPECT_TRUE(FDesk.Dm().tblcompra1.FieldByName("editado")->AsBoolean());
}

} // namespace
} // namespace app
