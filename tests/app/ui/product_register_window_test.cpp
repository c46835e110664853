// The product register offscreen on the demo company: the fields the table
// makes, keys typed through their filters and limits, Enter and the arrows
// along the focus order with the exit routines run on the way, F5, and a
// save that writes the product and closes the window, ESC that writes nothing.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "app/purchasing/data_module.h"
#include "app/purchasing/nfe_data_module.h"
#include "app/ui/product_register_window.h"
#include "company_fixture.h"
#include "qt_application.h"
#include "temp_folder.h"
#include "window_catalog.h"

namespace app {
namespace {

// Takes the place of the message windows so that no test waits for an answer. Both forms keep the
// text in Last, and the one that returns a bool answers false.
class QuietUi : public UserInterface {
public:
    void alerta(const std::string &Message) override { Last = Message; }
    bool alerta(const std::string &Message, int) override {
        Last = Message;
        return false;
    }
    std::string Last;
};

class RegisterWindow : public ::testing::Test {
protected:
    void SetUp() override { testsupport::EnsureQtApplication(); }
    // Puts tblprod on the beans before the window is built, because the window shows the table's
    // current record. A second call replaces the window of the first. A failed ASSERT leaves only
    // this function, not the test that called it.
    void Open(bool novo) {
        Tdm &dm = FDesk.Dm();
        dm.tblprod.Open();
        ASSERT_TRUE(dm.tblprod.Locate("codigo", db::Variant(testing::Beans)));
        FWindow = std::make_unique<Tfrmcadprod>(FDfx, FUi, FDesk.Suite());
        FWindow->novo = novo;
        FWindow->Activate();
        FWindow->show();
        // Qt reports a focus widget only while one of its windows is active, so without this line
        // Focused() would return null.
        QApplication::setActiveWindow(FWindow.get());
        QApplication::processEvents();
    }
    // Gives null for a field that is not a line edit, such as cbbalanca, which the tests cast from
    // Field() themselves.
    QLineEdit *Edit(const char *Name) { return qobject_cast<QLineEdit *>(FWindow->Field(Name)); }
    QWidget *Focused() { return QApplication::focusWidget(); }
    void Type(const char *Name, const QString &Text) {
        QLineEdit *edit = Edit(Name);
        edit->setFocus();
        // With the old text selected, the first key replaces it instead of adding to it.
        edit->selectAll();
        QTest::keyClicks(edit, Text);
    }
    std::string Stored(const std::string &Sql) {
        engine::TDUVUZOQuery &query = FDesk.Dm().qru;
        query.Close();
        query.SetSQL(Sql);
        query.Open();
        const std::string value = query.IsEmpty() ? "<none>" : query.Fields(0)->AsString();
        query.Close();
        return value;
    }

    // Members are destroyed in reverse order, so the window goes before the modules, dialogs and
    // desk it was built on, and the run folder outlives the desk.
    engine::TComponentsRuntime FRuntime;
    testsupport::TempFolder FRun;
    testing::DemoDesk FDesk{FRun.Path()};
    Dialogs FDialogs;
    Tdmdfx FDfx{FDesk.Dm(), FDialogs};
    QuietUi FUi;
    std::unique_ptr<Tfrmcadprod> FWindow;
};

TEST_F(RegisterWindow, EveryFieldOfTheTableHasItsWidget) {
    Open(false);
    for (const ProductFieldSpec &spec : ProductFields()) {
        QWidget *widget = FWindow->Field(spec.Name);
        ASSERT_NE(widget, nullptr) << spec.Name;
        EXPECT_EQ(widget->objectName().toStdString(), spec.Name);
    }
    EXPECT_EQ(Edit("edtcodigo")->text(), QString::number(testing::Beans));
    EXPECT_EQ(Focused(), Edit("edtbarra"));
}

TEST_F(RegisterWindow, TypedKeysPassTheirFiltersAndEnterRunsTheExitRoutines) {
    Open(false);
    Type("edtcusto", "100.5x");
    // The dot becomes the decimal comma and the x is dropped.
    EXPECT_EQ(Edit("edtcusto")->text(), "100,5");
    Type("edtncm", "84a71");
    EXPECT_EQ(Edit("edtncm")->text(), "8471");
    Type("edtun", "kgx");
    EXPECT_EQ(Edit("edtun")->text(), "KG"); // capitals, two at most

    Type("edtcusto", "100");
    QTest::keyClick(Edit("edtcusto"), Qt::Key_Return);
    EXPECT_EQ(Focused(), Edit("edtmargem"));
    Type("edtmargem", "20");
    QTest::keyClick(Edit("edtmargem"), Qt::Key_Return);
    EXPECT_EQ(Focused(), Edit("edtvenda"));
    // Nobody typed this price: leaving the margin field worked it out as 100 plus 20 %, which is
    // 120, shown with three decimals.
    EXPECT_EQ(Edit("edtvenda")->text(), "120,000");
    QTest::keyClick(Edit("edtvenda"), Qt::Key_Up);
    EXPECT_EQ(Focused(), Edit("edtmargem"));

    auto *balanca = qobject_cast<QCheckBox *>(FWindow->Field("cbbalanca"));
    // The test compares with the state before the key, so it holds whichever way the product's box
    // was set.
    const bool before = balanca->isChecked();
    QTest::keyClick(Edit("edtmargem"), Qt::Key_F5);
    EXPECT_NE(balanca->isChecked(), before);
}

TEST_F(RegisterWindow, SaveWritesAndClosesEscapeWritesNothing) {
    Open(false);
    Type("edtdescricao", "FEIJAO CARIOCA");
    Type("edtvalidade", "");
    qobject_cast<QCheckBox *>(FWindow->Field("cbbalanca"))->setChecked(false);
    FWindow->btsalvar->click();
    EXPECT_EQ(FWindow->result(), QDialog::Accepted);
    EXPECT_EQ(Stored("select descricao from produtos where codigo=" + std::to_string(testing::Beans)),
              "FEIJAO CARIOCA");

    // The description saved above is now the baseline, so finding it again after ESC shows that
    // "OUTRO" never reached the table.
    Open(false);
    Type("edtdescricao", "OUTRO");
    QTest::keyClick(Edit("edtdescricao"), Qt::Key_Escape);
    EXPECT_FALSE(FWindow->isVisible());
    EXPECT_EQ(FWindow->result(), QDialog::Rejected);
    EXPECT_EQ(Stored("select descricao from produtos where codigo=" + std::to_string(testing::Beans)),
              "FEIJAO CARIOCA");
}

} // namespace
} // namespace app
