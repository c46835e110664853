// The posted purchase view and the posted-purchase picker offscreen on the
// demo company: the view shows the current purchase's fields, notes, items
// and installments, empty notes for a purchase without a notes file, and
// closes on Escape from either page; the picker lists the caller's posted
// purchases with the current one's items, and through the dialogs port a
// choice leaves qrcompras on it while going back leaves no current purchase.
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "app/purchasing/data_module.h"
#include "app/purchasing/purchase_commands.h"
#include "app/purchasing/purchase_notes.h"
#include "app/ui/posted_purchase_view.h"
#include "app/ui/purchase_picker_window.h"
#include "app/ui/windows_dialogs.h"
#include "platform/rtl/format_settings.h"
#include "qt_application.h"
#include "temp_folder.h"
#include "while_modal.h"
#include "window_catalog.h"

namespace app {
namespace {

using testing::PostedPurchase;
using testing::WhileModal;

// Each test runs on its own demo company in a temporary folder, with the posted express purchases
// added and the purchase tables open. The windows follow the current row of the shared data
// module, so a test first moves tblcompra and then lets FormShow load what the window displays.
class PostedPurchaseWindows : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::EnsureQtApplication();
        // As the main window sets it for the run.
        FFormat = rtl::FormatSettings();
        // The copy in FFormat is taken before these changes. The dates the view test expects, such
        // as 03/12/2026, are written in this format.
        rtl::FormatSettings().ShortDateFormat = "dd/mm/yyyy";
        rtl::FormatSettings().DateSeparator = '/';
        testing::AddPostedExpressPurchases(Dm());
        OpenPurchaseTables(Dm());
    }
    // The settings are shared beyond the fixture, so they are put back here. This also runs after
    // a failed ASSERT, and later tests keep their own format.
    void TearDown() override { rtl::FormatSettings() = FFormat; }

    Tdm &Dm() { return FDesk.Dm(); }
    // ASSERT_TRUE returns from this helper only: a purchase that is not found fails the test, but
    // the test's body goes on.
    void OnPurchase(int Numero) { ASSERT_TRUE(Dm().tblcompra.Locate("numero", db::Variant(Numero))); }
    static std::string Text(const QLineEdit *Edit) { return Edit->text().toStdString(); }
    // Reads the display text from the model, not from the painted grid, so Column counts model
    // columns whatever order the header shows. Trimming drops padding around numbers; a grid
    // without rows gives an empty vector.
    static std::vector<std::string> Column(const QTableView &Grid, int Column) {
        std::vector<std::string> texts;
        const QAbstractItemModel &model = *Grid.model();
        for (int row = 0; row < model.rowCount(); ++row)
            texts.push_back(model.data(model.index(row, Column)).toString().trimmed().toStdString());
        return texts;
    }

    rtl::TFormatSettings FFormat;
    engine::TComponentsRuntime FRuntime;
    // Declared before FDesk, whose initializer needs the path. Members are destroyed in reverse,
    // so the desk is gone before its folder is.
    testsupport::TempFolder FRun;
    testing::DemoDesk FDesk{FRun.Path()};
};

TEST_F(PostedPurchaseWindows, ViewShowsThePurchaseWithItsNotesAndDetails) {
    // The notes are filed under the purchase's number as text, and must exist before FormShow
    // reads them.
    ASSERT_TRUE(WritePurchaseNotes(FDesk.Suite(), std::to_string(PostedPurchase), "Entregar no deposito\nda rua 7"));
    OnPurchase(PostedPurchase);
    Tfrmnfcb view(Dm(), FDesk.Suite());
    view.FormShow();
    view.show();
    QApplication::processEvents();

    EXPECT_EQ(view.windowTitle().toStdString(), "Compras");
    EXPECT_EQ(Text(view.edtnumero), "800");
    EXPECT_EQ(Text(view.edtnome), "DISTRIBUIDORA EXEMPLO LTDA");
    EXPECT_EQ(Text(view.edtdocumento), "7710");
    EXPECT_EQ(Text(view.edtemissao), "03/12/2026");
    EXPECT_EQ(Text(view.edtdata), "04/12/2026");
    EXPECT_EQ(view.edtfrete->text().trimmed().toStdString(), "12,50");
    EXPECT_EQ(view.edtvlnf->text().trimmed().toStdString(), "312,50");
    // The text comes back with a line break at its end that the written notes did not have.
    EXPECT_EQ(view.edtobs->toPlainText().toStdString(), "Entregar no deposito\nda rua 7\n");
    EXPECT_EQ(Column(*view.dbgridprodutos, 1), (std::vector<std::string>{"ARROZ TIPO 1 5KG", "FEIJAO CARIOCA 1KG"}));
    EXPECT_EQ(Column(*view.dbgridparcelas, 0), (std::vector<std::string>{"7710-1", "7710-2"}));
    // The two installments add up to the invoice value checked above: 2 x 156,25 = 312,50.
    EXPECT_EQ(Column(*view.dbgridparcelas, 2), (std::vector<std::string>{"156,25", "156,25"}));

    // The next purchase has no notes file: the notes shown before go.
    view.close();
    // The same view object is used again, so anything FormShow failed to replace would still show
    // purchase 800's values here.
    OnPurchase(PostedPurchase + 1);
    view.FormShow();
    EXPECT_EQ(view.edtobs->toPlainText().toStdString(), "");
    EXPECT_EQ(Text(view.edtdocumento), "7745");
    EXPECT_EQ(Column(*view.dbgridparcelas, 0), std::vector<std::string>{});
}

TEST_F(PostedPurchaseWindows, ViewClosesOnEscapeFromEitherPageAndOnItsButton) {
    OnPurchase(PostedPurchase);
    // Each way of closing is paired with a name, which SCOPED_TRACE adds to a failure to tell
    // which one broke.
    const std::pair<const char *, std::function<void(Tfrmnfcb &)>> ways[] = {
        {"Escape on the items", [](Tfrmnfcb &View) { QTest::keyClick(View.dbgridprodutos, Qt::Key_Escape); }},
        {"Escape on the installments",
         [](Tfrmnfcb &View) {
             // The installments grid is on the second page, which is brought forward so the key
             // goes to a grid that is showing.
             View.pgcdetalhes->setCurrentIndex(1);
             QTest::keyClick(View.dbgridparcelas, Qt::Key_Escape);
         }},
        {"the button", [](Tfrmnfcb &View) { View.btcancela->click(); }},
    };
    for (const auto &[way, close] : ways) {
        SCOPED_TRACE(way);
        // A new view for each way, because the one before ends closed.
        Tfrmnfcb view(Dm(), FDesk.Suite());
        view.FormShow();
        view.show();
        QApplication::processEvents();
        close(view);
        EXPECT_FALSE(view.isVisible());
    }
}

TEST_F(PostedPurchaseWindows, PickerShowsTheCurrentPurchasesItems) {
    Tfrmbuscacompras picker(Dm());
    // Set before FormShow, so the list is already narrowed when it is first shown. Both posted
    // express purchases pass this filter.
    picker.filtro = "tipo=1 and lctofinanceiro<>true";
    picker.FormShow();
    picker.show();
    QApplication::processEvents();
    EXPECT_EQ(picker.windowTitle().toStdString(), "Pesquisa compras");
    EXPECT_EQ(Column(*picker.grid, 0), (std::vector<std::string>{"7710", "7745"}));
    EXPECT_EQ(Column(*picker.grid, 4),
              (std::vector<std::string>{"DISTRIBUIDORA EXEMPLO LTDA", "DISTRIBUIDORA EXEMPLO LTDA"}));
    EXPECT_EQ(Column(*picker.dbgriditens, 1), (std::vector<std::string>{"ARROZ TIPO 1 5KG", "FEIJAO CARIOCA 1KG"}));
    // Moving to the second purchase must refill the items grid: two items for document 7710, one
    // for 7745.
    QTest::keyClick(picker.grid, Qt::Key_Down);
    QApplication::processEvents();
    EXPECT_EQ(Column(*picker.dbgriditens, 1), (std::vector<std::string>{"FEIJAO CARIOCA 1KG"}));
    EXPECT_EQ(Column(*picker.dbgriditens, 4), (std::vector<std::string>{"6,00"}));
}

TEST_F(PostedPurchaseWindows, DialogsPortLeavesTheChoiceOrNoCurrentPurchase) {
    WindowsDialogs dialogs;
    const std::string filtro = "tipo=1 and lctofinanceiro<>true";

    // buscacompras does not return until the picker closes, so the keys are sent from the second
    // function while the window is open. The returned pointer is only compared with null, to tell
    // that the picker did appear.
    auto *picker = WhileModal<Tfrmbuscacompras>([&] { dialogs.buscacompras(Dm(), filtro); },
                                                [](Tfrmbuscacompras &Window) {
                                                    QTest::keyClick(Window.grid, Qt::Key_Down);
                                                    QTest::keyClick(Window.grid, Qt::Key_Return);
                                                });
    ASSERT_NE(picker, nullptr);
    // The picker opens on purchase 800; Down moves to 801 and Return takes it.
    EXPECT_EQ(Dm().qrcompras.FieldByName("numero")->AsInteger(), PostedPurchase + 1);

    picker =
        WhileModal<Tfrmbuscacompras>([&] { dialogs.buscacompras(Dm(), filtro); },
                                     [](Tfrmbuscacompras &Window) { QTest::keyClick(Window.grid, Qt::Key_Escape); });
    ASSERT_NE(picker, nullptr);
    // qrcompras still held 801 from the first choice, so finding it empty shows that going back
    // clears an earlier choice too.
    EXPECT_TRUE(Dm().qrcompras.IsEmpty());
    EXPECT_EQ(Dm().qrcompras.FieldByName("numero")->AsString(), "") << "the caller finds no purchase";
}

} // namespace
} // namespace app
