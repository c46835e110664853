// The small pickers and the picture viewer offscreen, on the demo company:
// going back in any way leaves the dataset without a row, OK leaves it on the
// grid's row, a similar product removed meanwhile is no choice, a product
// without a similar code lists nothing, the similar window shows the current
// product's details and picture, and the viewer stretches the picture.
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QtTest/QTest>
#include <functional>

#include <gtest/gtest.h>

#include "app/purchasing/data_module.h"
#include "app/ui/partner_picker_window.h"
#include "app/ui/picture_window.h"
#include "app/ui/product_picker_window.h"
#include "app/ui/purchase_picker_window.h"
#include "app/ui/register_pickers_window.h"
#include "app/ui/similar_products_window.h"
#include "app/ui/small_pickers.h"
#include "app/ui/windows_dialogs.h"
#include "company_fixture.h"
#include "platform/ui/picture_box.h"
#include "qt_application.h"
#include "scripted_ui.h"
#include "temp_folder.h"
#include "while_modal.h"
#include "window_catalog.h"

namespace app {
namespace {

using testing::Beans;
using testing::BlackBeans;
using testing::Rice;
using testing::WhileModal;

class Pickers : public ::testing::Test {
protected:
    void SetUp() override { testsupport::EnsureQtApplication(); }

    Tdm &Dm() { return FDesk.Dm(); }
    // Puts tblprod on a product, as the look-up by similar code does.
    void OnProduct(int Codigo) {
        // An ASSERT in a helper leaves only the helper, so after a failed look-up the test still
        // goes on, with the failure recorded.
        Dm().tblprod.Open();
        ASSERT_TRUE(Dm().tblprod.Locate("codigo", db::Variant(Codigo)));
    }
    // The similar-products window over the beans' group, shown, its grid on
    // product Codigo of the group.
    std::unique_ptr<Tfrmsimilar> ShowBeansOn(int Codigo) {
        // The window lists the group of the product tblprod stands on, so the table is placed
        // before the window is built.
        OnProduct(Beans);
        auto window = std::make_unique<Tfrmsimilar>(Dm());
        window->show();
        QApplication::processEvents();
        // Starts from the first row whatever the sort order. The group has two products, so if the
        // first is not the wanted one, a single Down reaches it.
        QTest::keyClick(window->grid, Qt::Key_Home, Qt::ControlModifier);
        if (Dm().tblsimilar.FieldByName("codigo")->AsInteger() != Codigo)
            QTest::keyClick(window->grid, Qt::Key_Down);
        EXPECT_EQ(Dm().tblsimilar.FieldByName("codigo")->AsInteger(), Codigo);
        return window;
    }
    // Gives an empty string when the dataset has no row, which is how the tests recognise that
    // nothing was chosen.
    static std::string Text(db::TDataSet &DataSet, const char *Field) { return DataSet.FieldByName(Field)->AsString(); }
    // Reads the text the grid displays, formatting included, rather than the field's value.
    static std::string GridText(QTableView &Grid, int Row, int Column) {
        return Grid.model()->data(Grid.model()->index(Row, Column)).toString().toStdString();
    }

    engine::TComponentsRuntime FRuntime;
    testsupport::TempFolder FRun;
    testing::DemoDesk FDesk{FRun.Path()};
};

// Each picker as its caller opens it, with the dataset it answers through and
// the filter that going back leaves.
struct PickerCase {
    const char *Name;
    // Called anew for each way of leaving, so it has to prepare the data module again after the
    // previous window left its filter there.
    std::function<std::unique_ptr<PickerWindow>(Tdm &)> Open;
    // Returns a dataset that belongs to the data module. It therefore stays usable after the
    // picker has closed.
    db::TDataSet *(*DataSet)(Tdm &);
    // A condition that no row meets. It is compared as text, so it has to match the window's own
    // filter character for character: "codigo<0" and "codigo=-999" are not interchangeable.
    const char *NoRowFilter;
    const char *ChoiceField; // what the caller reads the choice by
    // Compared with the first cell of the chosen row. It can differ from ChoiceField, as with the
    // payment forms, which show descricao but are read by codigo.
    const char *FirstColumn; // the field of the grid's first column
};

std::vector<PickerCase> PickerCases() {
    return {
        {"frmbuscaforma", [](Tdm &Dm) { return std::make_unique<Tfrmbuscaforma>(Dm); },
         [](Tdm &Dm) -> db::TDataSet * { return &Dm.tblforma; }, "codigo=-999", "codigo", "descricao"},
        {"frmbuscacest",
         [](Tdm &Dm) {
             // As the CEST look-up does: a filter of its own over the table.
             Dm.tblcest.Close();
             // Replaces the filter that an earlier going back left on the table. The picker keeps
             // the caller's filter, so without this the second opening would list nothing.
             Dm.tblcest.SetFilter("NCM<>''");
             Dm.tblcest.SetFilteredValue(true);
             Dm.tblcest.Open();
             return std::make_unique<Tfrmbuscacest>(Dm);
         },
         [](Tdm &Dm) -> db::TDataSet * { return &Dm.tblcest; }, "cest='*******'", "CEST", "CEST"},
        {"frmsimilar",
         [](Tdm &Dm) {
             // The list follows the current product, so tblprod must be on one that has similar
             // products.
             Dm.tblprod.Open();
             Dm.tblprod.Locate("codigo", db::Variant(Beans));
             return std::make_unique<Tfrmsimilar>(Dm);
         },
         [](Tdm &Dm) -> db::TDataSet * { return &Dm.tblsimilar; }, "codigo=-999", "codigo", "qtde"},
        {"frmbuscaprod",
         [](Tdm &Dm) {
             // Static, because the returned window outlives this function and was handed these
             // objects; locals would be gone while it is still open.
             static Dialogs windows;
             static testing::ScriptedUi messages;
             return std::make_unique<Tfrmbuscaprod>(Dm, windows, messages, TProductPickerRequest{});
         },
         [](Tdm &Dm) -> db::TDataSet * { return &Dm.tblprod; }, "codigo=-999999", "codigo", "qtde"},
        {"frmbuscacf",
         [](Tdm &Dm) {
             static Dialogs windows;
             return std::make_unique<Tfrmbuscacf>(Dm, windows);
         },
         [](Tdm &Dm) -> db::TDataSet * { return &Dm.tblcf; }, "codigo=-999", "codigo", "cf"},
        {"frmbuscaanp", [](Tdm &Dm) { return std::make_unique<Tfrmbuscaanp>(Dm); },
         [](Tdm &Dm) -> db::TDataSet * { return &Dm.tblanp; }, "codigo='*********'", "codigo", "codigo"},
        {"frmbuscagrupo", [](Tdm &Dm) { return std::make_unique<Tfrmbuscagrupo>(Dm); },
         [](Tdm &Dm) -> db::TDataSet * { return &Dm.tblgrupos; }, "codigo<0", "codigo", "codigo"},
        {"frmbuscacli",
         [](Tdm &Dm) {
             static Dialogs windows;
             static testing::ScriptedUi messages;
             // Makes sure there is a second row, since the test of OK moves down to row 1 before
             // choosing.
             testing::AddPartner(Dm, 2, "'MERCADO BOA VISTA', 'BOA VISTA', 'CAMPINAS', '', TRUE, FALSE");
             return std::make_unique<Tfrmbuscacli>(Dm, windows, messages, [](int) { return true; });
         },
         [](Tdm &Dm) -> db::TDataSet * { return &Dm.tblcli; }, "codigo<0", "codigo", "codigo"},
        {"frmbuscacidades", [](Tdm &Dm) { return std::make_unique<Tfrmbuscacidades>(Dm); },
         [](Tdm &Dm) -> db::TDataSet * { return &Dm.tblcidades; }, "id='xxxxxx'", "id", "id"},
        {"frmbuscapgto", [](Tdm &Dm) { return std::make_unique<Tfrmbuscapgto>(Dm); },
         [](Tdm &Dm) -> db::TDataSet * { return &Dm.tblpgto; }, "codigo=-999999", "codigo", "codigo"},
        {"frmbuscacompras",
         [](Tdm &Dm) {
             // Supplies posted purchases for the list, which the filter below would otherwise
             // narrow with nothing certain to show.
             testing::AddPostedExpressPurchases(Dm);
             auto window = std::make_unique<Tfrmbuscacompras>(Dm);
             // The restriction is in place before FormShow is called. The call is made by hand
             // here, ahead of the test's own show().
             window->filtro = "tipo=1 and lctofinanceiro<>true";
             window->FormShow();
             return window;
         },
         [](Tdm &Dm) -> db::TDataSet * { return &Dm.qrcompras; }, "numero<0", "numero", "documento"},
    };
}

TEST_F(Pickers, GoingBackInAnyWayLeavesNoRow) {
    const std::pair<const char *, std::function<void(PickerWindow &)>> ways[] = {
        {"Escape in the grid", [](PickerWindow &Window) { QTest::keyClick(Window.grid, Qt::Key_Escape); }},
        {"the back button", [](PickerWindow &Window) { Window.btvoltar->click(); }},
        {"closing the window", [](PickerWindow &Window) { Window.close(); }},
    };
    for (const PickerCase &picker : PickerCases()) {
        // All windows work on the same data module, so each one starts from what the previous one
        // left. A picker that could not recover from a no-row filter would fail at the row count
        // below.
        for (const auto &[way, goBack] : ways) {
            SCOPED_TRACE(std::string(picker.Name) + ", " + way);
            std::unique_ptr<PickerWindow> window = picker.Open(Dm());
            window->show();
            QApplication::processEvents();
            db::TDataSet &dataset = *picker.DataSet(Dm());
            // Without rows at the start, the empty dataset checked later would prove nothing about
            // going back.
            ASSERT_GT(window->grid->model()->rowCount(), 0) << "a list to go back from";
            goBack(*window);
            EXPECT_FALSE(window->isVisible());
            EXPECT_EQ(window->result(), QDialog::Rejected);
            // The filter's text, its active state and the missing row are checked separately: a
            // right filter that is not switched on would still leave the caller on a row.
            EXPECT_EQ(dataset.Filter(), picker.NoRowFilter);
            EXPECT_TRUE(dataset.Filtered());
            EXPECT_TRUE(dataset.IsEmpty());
            EXPECT_EQ(Text(dataset, picker.ChoiceField), "") << "the caller reads no choice";
        }
    }
}

TEST_F(Pickers, OkLeavesTheDatasetOnTheGridsRow) {
    const std::pair<const char *, std::function<void(PickerWindow &)>> ways[] = {
        {"Enter in the grid", [](PickerWindow &Window) { QTest::keyClick(Window.grid, Qt::Key_Return); }},
        {"the OK button", [](PickerWindow &Window) { Window.btok->click(); }},
        {"a double click",
         [](PickerWindow &Window) {
             // visualRect gives viewport coordinates, so the mouse events go to the viewport and
             // not to the grid itself.
             const QPoint cell = Window.grid->visualRect(Window.grid->currentIndex()).center();
             // The plain click comes first because Qt's item views accept a double click only on
             // the cell that was pressed before.
             QTest::mouseClick(Window.grid->viewport(), Qt::LeftButton, {}, cell);
             QTest::mouseDClick(Window.grid->viewport(), Qt::LeftButton, {}, cell);
         }},
    };
    for (const PickerCase &picker : PickerCases()) {
        if (std::string(picker.Name) == "frmsimilar")
            continue; // its OK moves tblprod: below
        for (const auto &[way, choose] : ways) {
            SCOPED_TRACE(std::string(picker.Name) + ", " + way);
            db::TDataSet &dataset = *picker.DataSet(Dm());
            std::unique_ptr<PickerWindow> window = picker.Open(Dm());
            window->show();
            QApplication::processEvents();
            // Moves off the first row, so a picker that left its dataset on row 0 regardless of
            // the selection would be caught.
            QTest::keyClick(window->grid, Qt::Key_Down);
            ASSERT_EQ(window->grid->currentIndex().row(), 1);
            // Read before choosing, as the choice closes the window and may change what the grid's
            // dataset shows.
            const std::string shown = GridText(*window->grid, 1, 0);
            choose(*window);
            EXPECT_FALSE(window->isVisible());
            EXPECT_EQ(window->result(), QDialog::Accepted);
            EXPECT_FALSE(dataset.IsEmpty());
            // DisplayText is used because the grid shows formatted text. The plain value of a
            // quantity, for instance, could be written differently.
            EXPECT_EQ(dataset.FieldByName(picker.FirstColumn)->DisplayText(), shown);
        }
    }
}

TEST_F(Pickers, PaymentFormsStartFromEveryForm) {
    // What an earlier going back left, and a filter of the caller's own.
    for (const char *filter : {"codigo=-999", "codigo=1"}) {
        SCOPED_TRACE(filter);
        Dm().tblforma.Open();
        // The first filter leaves no row and the second at most one code. The picker must drop
        // either and list all three forms.
        Dm().tblforma.SetFilter(filter);
        Dm().tblforma.SetFilteredValue(true);
        Tfrmbuscaforma window(Dm());
        window.show();
        QApplication::processEvents();
        EXPECT_FALSE(Dm().tblforma.Filtered());
        EXPECT_EQ(window.grid->model()->rowCount(), 3);
        EXPECT_EQ(GridText(*window.grid, 0, 0), "DINHEIRO");
        EXPECT_EQ(window.grid->model()->headerData(0, Qt::Horizontal).toString().toStdString(), "Forma");
        window.close();
    }
}

TEST_F(Pickers, CestPickerShowsTheRowsTheCallerLeft) {
    Dm().tblcest.Open();
    // Unlike the payment forms, this picker must respect the filter it finds: one row matches, and
    // one row is listed.
    Dm().tblcest.SetFilter("NCM='2203'");
    Dm().tblcest.SetFilteredValue(true);
    Tfrmbuscacest window(Dm());
    window.show();
    QApplication::processEvents();
    ASSERT_EQ(window.grid->model()->rowCount(), 1);
    EXPECT_EQ(GridText(*window.grid, 0, 0), "0300700");
    EXPECT_EQ(GridText(*window.grid, 0, 2), "CERVEJA");
    EXPECT_EQ(window.grid->model()->headerData(2, Qt::Horizontal).toString(), QString::fromUtf8("Descrição do ítem"));
    // Enter leaves the table on the chosen row, from which the caller reads the code.
    QTest::keyClick(window.grid, Qt::Key_Return);
    EXPECT_EQ(Text(Dm().tblcest, "CEST"), "0300700");
}

TEST_F(Pickers, ChoosingASimilarProductPutsTheProductsOnIt) {
    std::unique_ptr<Tfrmsimilar> window = ShowBeansOn(BlackBeans);
    // While the window is open the products are sorted by description. This is a temporary state
    // that OK has to undo, as checked below.
    EXPECT_EQ(Dm().tblprod.IndexName(), "descricao");
    EXPECT_EQ(Dm().tblprod.FieldByName("codigo")->AsInteger(), Beans) << "the index changes, the row stays";
    ASSERT_EQ(window->grid->model()->rowCount(), 2);
    QTest::keyClick(window->grid, Qt::Key_Return);

    EXPECT_EQ(window->result(), QDialog::Accepted);
    // Choosing moves the product table itself from Beans to BlackBeans, besides leaving the choice
    // in tblsimilar. This is why the general test of OK leaves this window out.
    EXPECT_EQ(Dm().tblprod.FieldByName("codigo")->AsInteger(), BlackBeans);
    EXPECT_EQ(Dm().tblprod.IndexName(), "") << "back on the primary index";
    // A filter left behind would hide other products from the code that uses the table next.
    EXPECT_FALSE(Dm().tblprod.Filtered());
    EXPECT_NE(Text(Dm().tblsimilar, "codigo"), "") << "the caller reads a choice";
}

TEST_F(Pickers, ASimilarProductRemovedMeanwhileIsNoChoice) {
    std::unique_ptr<Tfrmsimilar> window = ShowBeansOn(BlackBeans);
    // Another workstation removes it while the window is open.
    Dm().qru.SetSQL("delete from produtos where codigo=" + std::to_string(BlackBeans));
    // The row is deleted straight from the table, while the open grid was filled earlier and can
    // still offer it.
    Dm().qru.ExecSQL();
    QTest::keyClick(window->grid, Qt::Key_Return);

    // The dataset ends up as after going back, with the no-row filter active, so the caller needs
    // no special case for a product that has vanished.
    EXPECT_TRUE(Dm().tblsimilar.IsEmpty());
    EXPECT_EQ(Text(Dm().tblsimilar, "codigo"), "");
    EXPECT_EQ(Dm().tblsimilar.Filter(), "codigo=-999");
    EXPECT_TRUE(Dm().tblsimilar.Filtered());
}

TEST_F(Pickers, AProductWithoutSimilarCodeListsNothing) {
    OnProduct(Rice);
    Tfrmsimilar window(Dm());
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(window.grid->model()->rowCount(), 0);
    EXPECT_EQ(window.edtdescricao->text(), "");
    QTest::keyClick(window.grid, Qt::Key_Return);
    // Enter on an empty list still counts as accepted, so the result alone does not tell whether
    // something was chosen. The caller has to look at the code, which is empty here.
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_EQ(Dm().tblprod.FieldByName("codigo")->AsInteger(), Rice) << "OK changes nothing";
    EXPECT_EQ(Text(Dm().tblsimilar, "codigo"), "");
}

TEST_F(Pickers, SimilarWindowShowsTheCurrentProductsDetailsAndPicture) {
    const std::string picture = testing::QuarterPicture(40, 20);
    testing::DescribeProduct(Dm(), BlackBeans, "Feijoada", picture);
    // The details are written before the window opens, so they are already there when it loads the
    // product.
    Dm().qru.SetSQL("update produtos set desconto=10, prateleira='P2', ref1='FP-A' where codigo=" +
                    std::to_string(BlackBeans));
    Dm().qru.ExecSQL();
    std::unique_ptr<Tfrmsimilar> shownWindow = ShowBeansOn(BlackBeans);
    Tfrmsimilar &window = *shownWindow;

    const std::pair<QLineEdit *, const char *> shown[] = {
        {window.edtsimilar, "FEIJAO"}, {window.edtdescricao, "FEIJAO PRETO 1KG"},
        {window.edtprateleira, "P2"},  {window.edtref1, "FP-A"},
        {window.edtvenda, "9,90"},     {window.edtvlminimo, "8,91"}, // 9,90 less 10 %
    };
    for (const auto &[edit, text] : shown) {
        SCOPED_TRACE(edit->objectName().toStdString());
        // Trimmed, so padding around a formatted value does not matter.
        EXPECT_EQ(edit->text().trimmed().toStdString(), text);
        EXPECT_TRUE(edit->isReadOnly());
    }
    EXPECT_EQ(window.memoaplicacao->toPlainText(), "Feijoada");
    // Bytes() is compared with what was stored and Picture() must have been decoded from it: the
    // first shows the data arrived whole, the second that it can be drawn.
    EXPECT_EQ(window.imagem->Bytes(), picture);
    EXPECT_FALSE(window.imagem->Picture().isNull());
    const std::vector<std::string> titles = {
        "Qtde",          "Código",     "Referência", "Preço R$", "Fábrica/Marca", "Descrição do Produto",
        "Linha / Grupo", "Cod.Barras", "Prateleira", "Box",      "Cd.Similar",    "Ult.Compra",
        "Ult.Venda"};
    std::vector<std::string> headers;
    for (int column = 0; column < window.grid->model()->columnCount(); ++column)
        headers.push_back(window.grid->model()->headerData(column, Qt::Horizontal).toString().toStdString());
    // Comparing the whole list checks the number and the order of the columns along with their
    // titles.
    EXPECT_EQ(headers, titles);

    // Moving to the product without a picture empties the box.
    QTest::keyClick(window.grid, window.grid->currentIndex().row() == 0 ? Qt::Key_Down : Qt::Key_Up);
    EXPECT_EQ(window.edtdescricao->text().toStdString(), "FEIJAO CARIOCA 1KG");
    // Proves that the previous product's picture does not linger when the new row has none.
    EXPECT_TRUE(window.imagem->Picture().isNull());
}

TEST_F(Pickers, F3AndADoubleClickOnThePictureShowItEnlarged) {
    const std::string picture = testing::QuarterPicture(40, 20);
    testing::DescribeProduct(Dm(), Beans, "", picture);
    std::unique_ptr<Tfrmsimilar> shownWindow = ShowBeansOn(Beans);
    Tfrmsimilar &window = *shownWindow;
    const std::pair<const char *, std::function<void()>> ways[] = {
        {"F3", [&] { QTest::keyClick(window.grid, Qt::Key_F3); }},
        {"double click", [&] { QTest::mouseDClick(window.imagem, Qt::LeftButton); }},
    };
    for (const auto &[way, open] : ways) {
        SCOPED_TRACE(way);
        // Filled while the viewer is open, because its picture box may no longer exist once the
        // call has returned.
        std::string viewed;
        Tfrmimagem *viewer = WhileModal<Tfrmimagem>(open, [&](Tfrmimagem &Viewer) {
            viewed = Viewer.imagem->Bytes();
            // Opening the viewer blocks until it closes, so Escape is what lets the test continue
            // with the next way.
            QTest::keyClick(&Viewer, Qt::Key_Escape);
        });
        EXPECT_NE(viewer, nullptr);
        EXPECT_EQ(viewed, picture);
        EXPECT_TRUE(window.isVisible()) << "the picker stays open";
    }
}

TEST_F(Pickers, ViewerStretchesThePictureOverTheWindow) {
    Tfrmimagem window(testing::QuarterPicture(40, 20));
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8("Visualização de imagem"));
    window.resize(400, 300);
    window.show();
    QApplication::processEvents();
    const QImage shot = window.grab().toImage();
    // The points below are window coordinates used as pixels, which holds only if the grabbed
    // image has exactly the window's size.
    ASSERT_EQ(shot.size(), QSize(400, 300));
    // A picture twice as wide as high fills a window of another shape.
    const std::pair<QPoint, QColor> quarters[] = {{{100, 75}, Qt::red},   {{300, 75}, Qt::green},
                                                  {{100, 225}, Qt::blue}, {{300, 225}, Qt::yellow},
                                                  {{3, 3}, Qt::red},      {{396, 296}, Qt::yellow}};
    // Each quarter measures 200 by 150, so its centre is at (100, 75) and so on. The two points
    // near the corners rule out blank bands: keeping the 2:1 shape would make the picture 400 by
    // 200 and leave 50 pixels empty above and below, so (3, 3) would not be red.
    for (const auto &[point, colour] : quarters)
        EXPECT_EQ(shot.pixelColor(point), colour) << point.x() << "," << point.y();
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(Pickers, UnreadablePictureLeavesTheViewerBlank) {
    // Covers a product with no picture at all and one whose bytes cannot be decoded. Both must end
    // in an empty picture, not in an error.
    for (const std::string &bytes : {std::string(), std::string("not a picture")}) {
        Tfrmimagem window(bytes);
        window.show();
        QApplication::processEvents();
        EXPECT_TRUE(window.imagem->Picture().isNull());
        const QImage shot = window.grab().toImage();
        // The middle of the window shows its plain background, so nothing was drawn there.
        EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() / 2), window.palette().color(QPalette::Window));
    }
}

// The dialogs port opens each window modally and reads its answer from the
// data module.
TEST_F(Pickers, WindowsDialogsOpenTheRealWindows) {
    WindowsDialogs dialogs;
    Tfrmbuscaforma *forma =
        WhileModal<Tfrmbuscaforma>([&] { dialogs.buscaforma(Dm()); },
                                   [](Tfrmbuscaforma &Window) {
                                       // Ctrl+End goes to the last form in the list, so the
                                       // description read afterwards cannot come from the row the
                                       // picker opened on.
                                       QTest::keyClick(Window.grid, Qt::Key_End, Qt::ControlModifier);
                                       QTest::keyClick(Window.grid, Qt::Key_Return);
                                   });
    EXPECT_NE(forma, nullptr);
    EXPECT_EQ(Text(Dm().tblforma, "descricao"), "CHEQUE");

    // The table is opened by the caller, because this picker shows the rows it is given.
    Dm().tblcest.Open();
    EXPECT_NE(WhileModal<Tfrmbuscacest>([&] { dialogs.buscacest(Dm()); },
                                        [](Tfrmbuscacest &Window) { QTest::keyClick(Window.grid, Qt::Key_Escape); }),
              nullptr);
    EXPECT_TRUE(Dm().tblcest.IsEmpty());

    OnProduct(Beans);
    // The callback does nothing, so the window is closed without a key or button of its own. That
    // has to count as going back, with no row left.
    EXPECT_NE(WhileModal<Tfrmsimilar>([&] { dialogs.buscasimilar(Dm()); }, [](Tfrmsimilar &) {}), nullptr);
    EXPECT_TRUE(Dm().tblsimilar.IsEmpty()) << "closed without a choice";

    std::string viewed;
    // The text is no valid image, but the port must pass the bytes on unchanged, and the picture
    // box keeps them even if it cannot draw them.
    EXPECT_NE(WhileModal<Tfrmimagem>([&] { dialogs.mostraimagem("picture"); },
                                     [&](Tfrmimagem &Window) { viewed = Window.imagem->Bytes(); }),
              nullptr);
    EXPECT_EQ(viewed, "picture");
}

} // namespace
} // namespace app
