// The product picker offscreen on the demo company: the grid's keys build
// the search that jumps or filters, backspace gives the caller's restriction
// back, the similar grid's products are taken unless the filter hides them,
// the register and the history open through the dialogs port, and the
// grids' layouts outlive the window in the main window's format.
#include "app/ui/product_picker_window.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest/QTest>
#include <fstream>

#include <gtest/gtest.h>

#include "app/purchasing/data_module.h"
#include "app/purchasing/product_picker.h"
#include "company_fixture.h"
#include "qt_application.h"
#include "scripted_ui.h"
#include "shown_columns.h"
#include "temp_folder.h"
#include "window_catalog.h"

namespace app {
namespace {

using testing::Beans;
using testing::BlackBeans;
using testing::Rice;

// The register and the history as a test sees them opened.
class RegisterAndHistory : public Dialogs {
public:
    // Records the two flags in the order of the calls and answers with Saves, which the picker
    // takes as whether a product was saved.
    bool cadastroproduto(Tdm &, bool novo, bool clone) override {
        Registers.push_back({novo, clone});
        return Saves;
    }
    void historicoprod(Tdm &, const ProductHeading &Edits) override { Histories.push_back(Edits); }
    // False unless a test sets it, as if the user left the register without saving.
    bool Saves = false;
    std::vector<std::pair<bool, bool>> Registers;
    std::vector<ProductHeading> Histories;
};

// The picker has no result of its own beyond accepted or rejected: the product chosen is the row
// tblprod is left on. So the tests read Current and the table's filter, and these outlive each
// window.
class ProductPickerWindow : public ::testing::Test {
protected:
    void SetUp() override { testsupport::EnsureQtApplication(); }

    Tdm &Dm() { return FDesk.Dm(); }
    // A request left out means no restriction and no description from the caller. The grid gets
    // the focus because the search is typed there, not in the search field.
    std::unique_ptr<Tfrmbuscaprod> Show(const TProductPickerRequest &Request = {}) {
        auto window = std::make_unique<Tfrmbuscaprod>(Dm(), FWindows, FUi, Request);
        window->show();
        QApplication::processEvents();
        window->grid->setFocus();
        return window;
    }
    int Current() { return Dm().tblprod.FieldByName("codigo")->AsInteger(); }
    // The codes the product grid shows, in order.
    std::vector<int> Listed(Tfrmbuscaprod &Window) {
        // Column 1 holds the product code. The order is kept, so a comparison checks the sorting
        // as well as the filter.
        std::vector<int> codes;
        QAbstractItemModel *model = Window.grid->model();
        for (int row = 0; row < model->rowCount(); ++row)
            codes.push_back(model->data(model->index(row, 1)).toString().trimmed().toInt());
        return codes;
    }

    engine::TComponentsRuntime FRuntime;
    testsupport::TempFolder FRun;
    // Built after FRun, whose path it uses, and destroyed before it.
    testing::DemoDesk FDesk{FRun.Path()};
    testing::ScriptedUi FUi;
    RegisterAndHistory FWindows;
};

TEST_F(ProductPickerWindow, TypedKeysJumpToADescriptionOrFilterByItsWords) {
    auto window = Show();
    // A description begins with these letters, so the picker only moves to it and leaves the table
    // unfiltered. The search text is shown in capitals.
    QTest::keyClicks(window->grid, "feijao p");
    EXPECT_EQ(window->edtbusca->text(), "FEIJAO P");
    EXPECT_FALSE(Dm().tblprod.Filtered());
    EXPECT_EQ(Current(), BlackBeans);

    // One backspace for each of the 8 characters of "FEIJAO P", so the next search starts empty.
    for (int i = 0; i < 8; ++i)
        QTest::keyClick(window->grid, Qt::Key_Backspace);
    // No description begins with "KG TIPO", so the search turns into a filter. Each word gets a
    // star and both must occur: 'KG* TIPO*'.
    QTest::keyClicks(window->grid, "\"kg tipo");
    EXPECT_EQ(window->edtbusca->text(), "KG TIPO"); // the quote is dropped
    EXPECT_EQ(Dm().tblprod.Filter(), "(TEXTSEARCH ('KG* TIPO*' in produto))");
    EXPECT_EQ(Listed(*window), (std::vector<int>{Rice, Beans, BlackBeans}));
}

TEST_F(ProductPickerWindow, BackspaceGivesBackExactlyTheCallersRestriction) {
    TProductPickerRequest request;
    // Leaves out product 4, the basket, so three products remain.
    request.filtroprod = "codigo<>4";
    auto window = Show(request);
    EXPECT_EQ(Listed(*window).size(), 3u);
    QTest::keyClicks(window->grid, "tipo");
    // The typed words are added to the caller's restriction with "and"; they never widen it.
    EXPECT_EQ(Dm().tblprod.Filter(), "codigo<>4 and (TEXTSEARCH ('TIPO*' in produto))");
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(window->grid, Qt::Key_Backspace);
    EXPECT_EQ(window->edtbusca->text(), "");
    // With the search empty, the filter is the caller's text again, neither cleared nor left with
    // a remnant of the search.
    EXPECT_EQ(Dm().tblprod.Filter(), "codigo<>4");
    EXPECT_TRUE(Dm().tblprod.Filtered());
    EXPECT_EQ(Listed(*window).size(), 3u);
}

TEST_F(ProductPickerWindow, EscapeLeavesNoProductAndEnterTheGridsOne) {
    auto window = Show();
    QTest::keyClick(window->grid, Qt::Key_Escape);
    // No product has this code, so the table is left without a row and the caller reads an empty
    // code.
    EXPECT_EQ(Dm().tblprod.Filter(), "codigo=-999999");
    EXPECT_EQ(Dm().tblprod.FieldByName("codigo")->AsString(), "");

    // The new window is built and shown before the assignment destroys the old one, so this also
    // checks that a closed picker does not touch the filter on its way out.
    window = Show();
    EXPECT_FALSE(Dm().tblprod.Filtered()) << "each showing starts from the whole register";
    QTest::keyClicks(window->grid, "arroz");
    QTest::keyClick(window->grid, Qt::Key_Return);
    EXPECT_EQ(window->result(), QDialog::Accepted);
    EXPECT_EQ(Current(), Rice);
}

TEST_F(ProductPickerWindow, ASimilarProductIsTakenUnlessTheFilterHidesIt) {
    auto window = Show();
    QTest::keyClicks(window->grid, "feijao c");
    ASSERT_EQ(Current(), Beans);
    // F6 goes to the similar products of the current one, here two for Beans.
    QTest::keyClick(window->grid, Qt::Key_F6);
    QApplication::processEvents();
    ASSERT_EQ(window->dbgridsimilar->model()->rowCount(), 2);
    // Moves the similar table directly to the wanted row, whatever order the grid lists it in.
    ASSERT_TRUE(Dm().tblsimilar.Locate("codigo", db::Variant(BlackBeans)));
    QTest::keyClick(window->dbgridsimilar, Qt::Key_Return);
    EXPECT_EQ(window->result(), QDialog::Accepted);
    EXPECT_EQ(Current(), BlackBeans);
    EXPECT_TRUE(FUi.Messages.empty());

    window = Show();
    QTest::keyClicks(window->grid, "carioca"); // no description begins so: a filter without BlackBeans
    ASSERT_EQ(Listed(*window), (std::vector<int>{testing::BasicBasket, Beans}));
    // The basket is listed first, so one step down reaches Beans.
    QTest::keyClick(window->grid, Qt::Key_Down);
    ASSERT_EQ(Current(), Beans);
    QTest::keyClick(window->grid, Qt::Key_F6);
    // BlackBeans is still among the similar products although the filter keeps it out of tblprod,
    // so Return has no row there to go to.
    ASSERT_TRUE(Dm().tblsimilar.Locate("codigo", db::Variant(BlackBeans)));
    QTest::keyClick(window->dbgridsimilar, Qt::Key_Return);
    ASSERT_EQ(FUi.Messages.size(), 1u);
    EXPECT_EQ(FUi.Messages[0].Line1, SimilarHiddenMessage);
    EXPECT_TRUE(FUi.Messages[0].Beeped);
    // The notice is no choice: the picker stays open for another one.
    EXPECT_TRUE(window->isVisible());
}

TEST_F(ProductPickerWindow, TheRegisterAndTheHistoryOpenOnTheCurrentProduct) {
    auto window = Show();
    QTest::keyClicks(window->grid, "cesta");
    QTest::keyClick(window->grid, Qt::Key_F2);
    QTest::keyClick(window->grid, Qt::Key_F5);
    QTest::keyClick(window->grid, Qt::Key_Insert);
    // As {novo, clone} pairs: F2 opens the current product, F5 a new one copied from it, and
    // Insert an empty new one.
    EXPECT_EQ(FWindows.Registers, (std::vector<std::pair<bool, bool>>{{false, false}, {true, true}, {true, false}}));
    EXPECT_TRUE(window->isVisible()) << "a new product not saved is no choice";

    QTest::keyClick(window->grid, Qt::Key_I, Qt::ControlModifier);
    ASSERT_EQ(FWindows.Histories.size(), 1u);
    EXPECT_EQ(FWindows.Histories[0].codigo, "4");
    EXPECT_EQ(FWindows.Histories[0].descricao, "CESTA BASICA");
    EXPECT_EQ(FWindows.Histories[0].marca, "QUORVEL");

    // The same command as Insert, but now the register reports a saved product, and that counts as
    // the choice and closes the picker.
    FWindows.Saves = true;
    window->btnova->click();
    EXPECT_EQ(window->result(), QDialog::Accepted);

    window = Show();
    NoProdutoChosen(Dm()); // a list without a row
    window->bthistorico->click();
    ASSERT_EQ(FUi.Messages.size(), 1u);
    EXPECT_EQ(FUi.Messages[0].Line1, HistoryWithoutProductMessage);
    // Still the one from Ctrl+I: without a current product only the notice appears.
    EXPECT_EQ(FWindows.Histories.size(), 1u);
}

// The cast relies on both of the picker's grids having a DatasetModel. The columns come in the
// order shown, so a moved column changes the result.
std::vector<std::pair<std::string, int>> Arranged(const QTableView &Grid) {
    return testing::ShownColumns(Grid, static_cast<const ui::DatasetModel &>(*Grid.model()));
}

// The layouts are the main window's format; a file with a line that does
// not read is ignored whole, leaving the designed columns.
TEST_F(ProductPickerWindow, GridLayoutsAreKeptInTheirFilesAndAnUnreadableFileIsIgnored) {
    TProductPickerRequest request;
    request.edtdescricao = "FEIJAO CARIOCA TIPO 1";
    auto window = Show(request);
    EXPECT_EQ(window->edtdescricao->text(), "FEIJAO CARIOCA TIPO 1");
    // Taken before any change, as the layout to expect when a file is ignored.
    const auto designed = Arranged(*window->grid);
    window->grid->setColumnWidth(1, 123);
    window->grid->setColumnHidden(7, true); // "box"
    // moveSection counts positions on screen, while the width and hiding above go by model column.
    window->grid->horizontalHeader()->moveSection(3, 0);
    window->dbgridsimilar->setColumnWidth(2, 321);
    const auto products = Arranged(*window->grid), similars = Arranged(*window->dbgridsimilar);
    ASSERT_EQ(products.front().first, "descricao");
    QTest::keyClick(window->grid, Qt::Key_Escape);
    // With the window gone, the next one can get the layout only from the files.
    window.reset();

    window = Show();
    EXPECT_EQ(Arranged(*window->grid), products);
    EXPECT_EQ(Arranged(*window->dbgridsimilar), similars);
    // Typing filters the list and keeps the layout.
    QTest::keyClicks(window->grid, "PACOTE");
    EXPECT_TRUE(Dm().tblprod.Filtered());
    EXPECT_EQ(Arranged(*window->grid), products);
    QTest::keyClick(window->grid, Qt::Key_Escape);
    window.reset();

    {
        // Appending keeps the good lines already saved, so the file has just one that cannot be
        // read. The block ends before Show, which closes the stream and puts the line on disk.
        std::ofstream file("gridbuscaprodcompra.cnf", std::ios::app);
        // "abc" stands where a number is expected.
        file << "descricao\tabc\t0\t1\n";
    }
    window = Show();
    EXPECT_EQ(Arranged(*window->grid), designed);
    // Each grid has its own file, so the similar grid keeps its layout when the other file is
    // ignored.
    EXPECT_EQ(Arranged(*window->dbgridsimilar), similars);
}

} // namespace
} // namespace app
