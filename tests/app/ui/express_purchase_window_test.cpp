// The express purchase window offscreen on the demo company: the cost
// warning as the cost is left, Enter in the document reopening an unbilled
// purchase, an empty product opening the picker, a product without cost,
// the arrows of "Qtde.", DEL in the item grid, and the item grid's layout
// kept between two openings.
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest/QTest>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/purchasing/data_module.h"
#include "app/purchasing/dialogs.h"
#include "app/purchasing/express_items.h"
#include "app/purchasing/nfe_data_module.h"
#include "app/purchasing/suite_client.h"
#include "app/ui/express_purchase_window.h"
#include "company_fixture.h"
#include "qt_application.h"
#include "temp_folder.h"
#include "window_catalog.h"

namespace app {
namespace {

// Drives the express purchase window by key presses on a demo company's database and reads back
// focus, field texts, grid rows and messages. The fixture opens the window over the desk's data
// module, a dialogs object that counts product pickers and a user interface that records messages
// instead of showing them. Tests prepare data by SQL or by launching items directly, then type
// into the edits. Enter carries the entry from one edit to the next, so the order of the keys
// matters. The recorded messages stay until a test clears them.
class PickerDialogs : public Dialogs {
public:
    Choice<int> buscaprod(Tdm &dm, const TProductPickerRequest &Request) override {
        ++ProductPickers;
        return Dialogs::buscaprod(dm, Request); // the user goes back
    }
    int ProductPickers = 0;
};

// Questions get the answer in Yes at once, so no modal window can stop a test; both overloads
// record in the same list, in the order of the calls.
class QuietUi : public UserInterface {
public:
    void alerta(const std::string &Message) override { Messages.push_back(Message); }
    bool alerta(const std::string &Message, int) override {
        Messages.push_back(Message);
        return Yes;
    }
    std::vector<std::string> Messages;
    bool Yes = true;
};

class ExpressWindow : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::EnsureQtApplication();
        Open();
    }
    // Called again by a test, this builds the new window before the old one is destroyed, so the
    // old one must have been closed first. Activation matters because QApplication::focusWidget()
    // is null while no window of the program is active.
    void Open() {
        FWindow = std::make_unique<Tfrmcompraex>(FDesk.Dm(), FDfx, FDialogs, FUi, FSuite);
        FWindow->show();
        QApplication::setActiveWindow(FWindow.get());
        QApplication::processEvents();
    }
    QWidget *Focused() { return QApplication::focusWidget(); }
    // Types Text into Edit, replacing what it held.
    void Type(QLineEdit *Edit, const char *Text) {
        Edit->setFocus();
        Edit->selectAll();
        // An empty Text presses no key, so the edit keeps what it held; tests that need an empty
        // edit must start from one.
        QTest::keyClicks(Edit, Text);
    }
    void Enter(QLineEdit *Edit, const char *Text) {
        Type(Edit, Text);
        QTest::keyClick(Edit, Qt::Key_Return);
    }
    // Borrows the data module's own query and leaves it closed, so no result set stays open on it
    // when the window works next.
    void Run(const std::string &Sql) {
        engine::TDUVUZOQuery &query = FDesk.Dm().qru;
        query.Close();
        query.SetSQL(Sql);
        query.ExecSQL();
        query.Close();
    }
    std::string Said() const { return FUi.Messages.empty() ? "" : FUi.Messages.back(); }

    // Members are destroyed in reverse order: the window goes first, before the desk, dialogs and
    // client it was given, and the temporary folder outlives the desk that works in it.
    engine::TComponentsRuntime FRuntime;
    testsupport::TempFolder FRun;
    testing::DemoDesk FDesk{FRun.Path()};
    PickerDialogs FDialogs;
    QuietUi FUi;
    Tdmdfx FDfx{FDesk.Dm(), FDialogs};
    TdmSessionFacts FFacts{FDesk.Dm()};
    TSuiteClient FSuite{SuiteSettings{}, FFacts};
    std::unique_ptr<Tfrmcompraex> FWindow;
};

// A typed cost of 25 warns over a last cost of 20 but not over 30. A last cost of 0 is shown as
// "0,00" yet never warns, though 25 is above it, and no earlier purchase leaves the last cost edit
// empty.
TEST_F(ExpressWindow, TheCostWarningComesOnlyAboveAPositiveLastCost) {
    const struct {
        const char *LastCost; // the rice's only earlier purchase, or none
        const char *Typed;
        bool Warned;
    } cases[] = {{nullptr, "25", false}, {"0", "25", false}, {"20", "25", true}, {"30", "25", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.LastCost ? c.LastCost : "none");
        // All cases share one window and database, so the row of the case before must go.
        Run("delete from compra1 where codigo=1");
        if (c.LastCost)
            Run(std::string("insert into compra1 (numero,codigo,custo,data_compra) values (9,1,") + c.LastCost +
                ",'2026-11-30')");
        FUi.Messages.clear();
        Enter(FWindow->edtref, "ARZ5");
        ASSERT_EQ(Focused(), FWindow->edtqtde);
        // Enter without typing accepts the quantity the window offers.
        QTest::keyClick(Focused(), Qt::Key_Return);
        ASSERT_EQ(Focused(), FWindow->edtcusto);
        Enter(FWindow->edtcusto, c.Typed);
        EXPECT_EQ(Focused(), FWindow->edtmargem);
        EXPECT_EQ(Said(), c.Warned ? CustoAcimaDaUltimaCompra : "");
        EXPECT_EQ(FWindow->edtultimocusto->text().toStdString(), c.LastCost ? (std::string(c.LastCost) + ",00") : "");
    }
}

// Both items are stored behind the window's back, so the panel stays hidden until Enter in the
// document reads them. Cost is 5 x 20,00 + 2 x 6,00 = 112,00, sale 5 x 29,90 + 2 x 8,50 = 166,50,
// and profit the difference, 54,50.
TEST_F(ExpressWindow, EnterInTheDocumentReopensAnUnbilledPurchase) {
    ExpressItem item{"1", "NF 2031", "05/12/2026", "0,00", "", "1", "5,00", "20,00", "29,90"};
    ASSERT_TRUE(lancaritem(FDesk.Dm(), FUi, FSuite, item));
    item.codigo_produto = "2";
    item.qtde = "2,00";
    item.custo = "6,00";
    item.venda = "8,50";
    ASSERT_TRUE(lancaritem(FDesk.Dm(), FUi, FSuite, item));
    EXPECT_FALSE(FWindow->pnprodutos->isVisible());

    Enter(FWindow->edtcodigocli, "1");
    EXPECT_EQ(Focused(), FWindow->edtdocumento);
    EXPECT_EQ(FWindow->edtnome->text(), "DISTRIBUIDORA EXEMPLO LTDA");
    Enter(FWindow->edtdocumento, "NF 2031");
    EXPECT_EQ(Focused(), FWindow->edtref);
    EXPECT_EQ(FWindow->edtdata->text(), "05/12/2026");
    EXPECT_TRUE(FWindow->pnprodutos->isVisible());
    EXPECT_EQ(FWindow->gridcompraex->model()->rowCount(), 2);
    EXPECT_EQ(FWindow->edtcustototal->text(), "112,00");
    EXPECT_EQ(FWindow->edtvendatotal->text(), "166,50");
    EXPECT_EQ(FWindow->edtlucro->text(), "54,50");
}

// The count proves the picker was opened once; coming back without a product gives the message and
// keeps the focus in the product edit for another try.
TEST_F(ExpressWindow, AnEmptyProductOpensThePickerAndGoingBackIsSaid) {
    Enter(FWindow->edtref, "");
    EXPECT_EQ(FDialogs.ProductPickers, 1);
    EXPECT_EQ(Said(), ProdutoNaoEncontrado);
    EXPECT_EQ(Focused(), FWindow->edtref);
    EXPECT_FALSE(FWindow->gridsimilar->isVisible());
}

// The margin is a percentage over cost, which a cost of 0 cannot give, so it shows 0,00 while the
// registered price of 8,50 stays.
TEST_F(ExpressWindow, AProductWithoutCostHasNoMargin) {
    Run("update produtos set custo=0 where codigo=2");
    Enter(FWindow->edtref, "FJC1");
    EXPECT_EQ(FWindow->edtdescricao->text(), "FEIJAO CARIOCA 1KG");
    EXPECT_EQ(FWindow->edtmargem->text(), "0,00");
    EXPECT_EQ(FWindow->edtcusto->text(), "0,00");
    EXPECT_EQ(FWindow->edtvendacadastro->text(), "8,50");
    EXPECT_TRUE(FWindow->gridsimilar->isVisible()) << "beans of a similar group";
    EXPECT_TRUE(Said().empty());
}

TEST_F(ExpressWindow, UpAndDownBothGoBackFromTheQuantity) {
    for (Qt::Key key : {Qt::Key_Up, Qt::Key_Down}) {
        SCOPED_TRACE(key);
        Enter(FWindow->edtref, "ARZ5");
        ASSERT_EQ(Focused(), FWindow->edtqtde);
        QTest::keyClick(Focused(), key);
        EXPECT_EQ(Focused(), FWindow->edtref);
    }
}

TEST_F(ExpressWindow, ItemsAreAddedByEnterInThePriceAndTakenBackByDelete) {
    Enter(FWindow->edtcodigocli, "1");
    Enter(FWindow->edtdocumento, "NF 7");
    // A document not yet stored goes on to the date; a stored one would skip to the product.
    EXPECT_EQ(Focused(), FWindow->edtdata);
    EXPECT_FALSE(FWindow->pnprodutos->isVisible());
    Enter(FWindow->edtref, "ARZ5");
    Enter(FWindow->edtqtde, "3");
    Enter(FWindow->edtcusto, "20");
    Enter(FWindow->edtmargem, "50");
    // A cost of 20 with a margin of 50 % gives 20 x 1,5 = 30,00.
    EXPECT_EQ(FWindow->edtvendacadastro->text(), "30,00");
    QTest::keyClick(FWindow->edtvendacadastro, Qt::Key_Return);
    EXPECT_EQ(Focused(), FWindow->edtref);
    EXPECT_TRUE(FWindow->pnprodutos->isVisible());
    EXPECT_EQ(FWindow->edtref->text(), "");
    EXPECT_EQ(FWindow->edtcustototal->text(), "60,00");
    EXPECT_EQ(FWindow->gridcompraex->model()->rowCount(), 1);

    // The button follows the grid's focus, which is still in the product edit here.
    EXPECT_FALSE(FWindow->btestornar->isEnabled());
    FWindow->gridcompraex->setFocus();
    EXPECT_TRUE(FWindow->btestornar->isEnabled());
    QTest::keyClick(FWindow->gridcompraex, Qt::Key_Delete);
    EXPECT_EQ(Said(), PerguntaEstornarItem);
    EXPECT_EQ(FWindow->edtcustototal->text(), "0,00");
    EXPECT_EQ(FWindow->gridcompraex->model()->rowCount(), 0);
}

// The width must survive the window object, so the first window is closed, which writes the layout
// file, before a second one is built. The item added through the button is stored, so the same
// supplier and document bring the panel back.
TEST_F(ExpressWindow, TheItemGridKeepsItsLayout) {
    Enter(FWindow->edtcodigocli, "1");
    Enter(FWindow->edtdocumento, "NF 7");
    Enter(FWindow->edtref, "ARZ5");
    QTest::keyClick(FWindow->edtqtde, Qt::Key_Return);
    Enter(FWindow->edtcusto, "20");
    FWindow->btok->click();
    ASSERT_TRUE(FWindow->pnprodutos->isVisible());
    FWindow->gridcompraex->horizontalHeader()->resizeSection(2, 333);
    FWindow->close();
    EXPECT_TRUE(std::filesystem::exists(ExpressGridLayoutFile));

    Open();
    Enter(FWindow->edtcodigocli, "1");
    Enter(FWindow->edtdocumento, "NF 7");
    ASSERT_TRUE(FWindow->pnprodutos->isVisible());
    EXPECT_EQ(FWindow->gridcompraex->horizontalHeader()->sectionSize(2), 333);
}

TEST_F(ExpressWindow, EscapeCloses) {
    Type(FWindow->edtdocumento, "NF 7");
    QTest::keyClick(FWindow->edtdocumento, Qt::Key_Escape);
    EXPECT_FALSE(FWindow->isVisible());
    EXPECT_EQ(FWindow->result(), QDialog::Rejected);
}

} // namespace
} // namespace app
