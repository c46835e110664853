// The NCM search and editor, the ANP picker and the product history
// offscreen on the demo company: the grids' keys type the searches and pick
// the orders, INS opens the editor, the editor's state fields take amounts,
// its save writes or keeps the window open, and the history builds, filters,
// colours its rows and keeps its grid's layout.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QtTest/QTest>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/purchasing/data_module.h"
#include "app/purchasing/tax_class_editor.h"
#include "app/ui/history_window.h"
#include "app/ui/register_pickers_window.h"
#include "app/ui/tax_class_window.h"
#include "company_fixture.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_format.h"
#include "qt_application.h"
#include "scripted_ui.h"
#include "temp_folder.h"
#include "window_catalog.h"

namespace app {
namespace {

using testing::Beans;
using testing::Rice;

// The editor as the NCM search opens it.
class EditorOpened : public Dialogs {
public:
    // Notes the novo flag instead of opening a window, so a test can count the requests and see
    // whether each asked for a new class.
    void edtcadcf(Tdm &, bool novo) override { Opened.push_back(novo); }
    std::vector<bool> Opened;
};

class RegisterWindows : public ::testing::Test {
protected:
    void SetUp() override { testsupport::EnsureQtApplication(); }

    Tdm &Dm() { return FDesk.Dm(); }
    // Runs a statement that returns no rows. It shares qru with Stored(), so both close the query
    // before changing its text and again when done.
    void Sql(const std::string &Text) {
        Dm().qru.Close();
        Dm().qru.SetSQL(Text);
        Dm().qru.ExecSQL();
        Dm().qru.Close();
    }
    // Reads one column of the first row by name. "(no row)" keeps a missing record apart from an
    // empty field.
    std::string Stored(const std::string &Sql, const char *Column) {
        Dm().qru.Close();
        Dm().qru.SetSQL(Sql);
        Dm().qru.Open();
        const std::string text = Dm().qru.IsEmpty() ? "(no row)" : Dm().qru.FieldByName(Column)->AsString();
        Dm().qru.Close();
        return text;
    }
    // Reads the current record, which tells the tests where a search or a pick has left the table.
    static std::string Text(db::TDataSet &DataSet, const char *Field) { return DataSet.FieldByName(Field)->AsString(); }
    static void Show(QWidget &Window) {
        Window.show();
        // Lets the events queued by showing the window run before a test sends keys or reads
        // fields.
        QApplication::processEvents();
    }

    // The order matters: the desk works in the folder of FRun, so the folder is made before it and
    // removed after it.
    engine::TComponentsRuntime FRuntime;
    testsupport::TempFolder FRun;
    testing::DemoDesk FDesk{FRun.Path()};
    testing::ScriptedUi FUi;
};

TEST_F(RegisterWindows, TheNcmSearchTypesJumpsFiltersAndOrders) {
    EditorOpened dialogs;
    Tfrmbuscacf window(Dm(), dialogs);
    Show(window);
    window.grid->setFocus();
    EXPECT_TRUE(window.rgordem_descricao->isChecked());

    // The keys go to the grid, yet the text appears in the search box, in capitals.
    QTest::keyClicks(window.grid, "feij");
    EXPECT_EQ(window.edtbusca->text(), "FEIJ");
    EXPECT_EQ(Text(Dm().tblcf, "cf"), "07133319"); // a jump: every class stays
    EXPECT_EQ(window.grid->model()->rowCount(), 2);

    // F11 empties the box first; otherwise "1006" would be added to "FEIJ".
    QTest::keyClick(window.grid, Qt::Key_F11);
    QTest::keyClicks(window.grid, "1006");
    EXPECT_EQ(window.grid->model()->rowCount(), 1); // no description begins with it: a filter
    EXPECT_EQ(Text(Dm().tblcf, "cf"), "10063021");
    // Backspace in the grid shortens the search text by one character, from "1006" to "100".
    QTest::keyClick(window.grid, Qt::Key_Backspace);
    EXPECT_EQ(window.edtbusca->text(), "100");

    QTest::keyClick(window.grid, Qt::Key_F11);
    EXPECT_EQ(window.edtbusca->text(), "");
    // Emptying the search also lifts the filter that "1006" had set.
    EXPECT_FALSE(Dm().tblcf.Filtered());
    // F6 orders by code and F7 by description. The test reads the table's index as well as the
    // button, since the index is what orders the rows.
    QTest::keyClick(window.grid, Qt::Key_F6);
    EXPECT_TRUE(window.rgordem_cf->isChecked());
    EXPECT_EQ(Dm().tblcf.IndexName(), "cf");
    QTest::keyClick(window.grid, Qt::Key_F7);
    EXPECT_EQ(Dm().tblcf.IndexName(), "descricao");

    QTest::keyClick(window.grid, Qt::Key_Insert);
    window.btnovo->click();
    // One entry comes from INS and one from the button. Both ask for a new class, and the search
    // stays open behind the editor.
    EXPECT_EQ(dialogs.Opened, (std::vector<bool>{true, true}));
    EXPECT_TRUE(window.isVisible());
}

TEST_F(RegisterWindows, TheAnpAndGroupPickersShowTheirCodesInBold) {
    Tfrmbuscaanp anp(Dm());
    Tfrmbuscagrupo groups(Dm());
    // Both pickers go through their common base, so the same checks cover the two grids.
    for (PickerWindow *window : std::initializer_list<PickerWindow *>{&anp, &groups}) {
        Show(*window);
        const QAbstractItemModel &model = *window->grid->model();
        // Stops here on an empty table, because the font checks below need a first row.
        ASSERT_GT(model.rowCount(), 0) << window->objectName().toStdString();
        EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QString::fromUtf8("Código"));
        EXPECT_TRUE(model.data(model.index(0, 0), Qt::FontRole).value<QFont>().bold());
        EXPECT_FALSE(model.data(model.index(0, 1), Qt::FontRole).value<QFont>().bold());
        window->close();
    }
}

TEST_F(RegisterWindows, TheAnpPickerTypesCapitalsAndJumps) {
    Tfrmbuscaanp window(Dm());
    Show(window);
    // The quote is dropped, the space is kept and the letters become capitals.
    QTest::keyClicks(window.grid, "gasolina\" c");
    EXPECT_EQ(window.edtbusca->text(), "GASOLINA C");
    EXPECT_EQ(Text(Dm().tblanp, "descricao"), "GASOLINA C ADITIVADA");
    EXPECT_FALSE(Dm().tblanp.Filtered());
    // These keys add to the text already in the box, which turns the jump into a filter.
    QTest::keyClicks(window.grid, "OM");
    EXPECT_TRUE(Dm().tblanp.Filtered()); // "GASOLINA COM" begins no description
    EXPECT_EQ(window.grid->model()->rowCount(), 1);
    QTest::keyClick(window.grid, Qt::Key_Return);
    // Enter leaves the table on the row found, and that is where the pick can be read.
    EXPECT_EQ(Text(Dm().tblanp, "codigo"), "320102001");
}

class TaxClassWindow : public RegisterWindows {
protected:
    // Sets novo before showing the window, since the flag decides whether the fields load the
    // current record of tblcf or start empty.
    std::unique_ptr<Tfrmedtcadcf> Open(bool Novo) {
        auto window = std::make_unique<Tfrmedtcadcf>(Dm(), FUi);
        window->novo = Novo;
        Show(*window);
        return window;
    }
    // Finds a state field by its object name, as the tests have no member for each one. The result
    // is null when no line edit has that name.
    QLineEdit *Field(Tfrmedtcadcf &Window, const char *Name) { return Window.findChild<QLineEdit *>(Name); }
};

TEST_F(TaxClassWindow, StateFieldsTakeAmountsAndLoadTheirClass) {
    Dm().tblcf.Open();
    // The editor takes no code as a parameter: with novo false it loads the class on which the
    // table stands.
    ASSERT_TRUE(Dm().tblcf.Locate("cf", db::Variant("07133319")));
    std::unique_ptr<Tfrmedtcadcf> window = Open(false);
    ASSERT_EQ(window->estados.size(), 108u);
    // The names take the prefixes edt, edti, edtiv and edtr for sp, and then two fields of other
    // states.
    for (const char *name : {"edtsp", "edtisp", "edtivsp", "edtrsp", "edtac", "edtrto"})
        EXPECT_NE(Field(*window, name), nullptr) << name;
    EXPECT_EQ(window->edtcf->text(), "07133319");
    EXPECT_EQ(window->edtdescricao->text(), "FEIJAO COMUM");
    // Amounts are padded on the left, so the text is trimmed before it is compared.
    EXPECT_EQ(Field(*window, "edtsp")->text().trimmed(), "7,00");
    // The code is selected on opening, so typing would replace it.
    EXPECT_EQ(window->edtcf->selectedText(), "07133319");

    QLineEdit *rate = Field(*window, "edtrsp");
    rate->setFocus();
    rate->clear();
    QTest::keyClicks(rate, "1.5x");
    // While typing, the dot turns into a comma and the x is refused, but the text is not yet
    // padded or given its second decimal.
    EXPECT_EQ(rate->text(), "1,5");
    QTest::keyClick(rate, Qt::Key_Return); // on to the next field
    // Leaving the field formats the amount: "1,5" becomes "1,50", aligned to the right with
    // blanks.
    EXPECT_EQ(rate->text(), "          1,50");

    // Both kinds of quote are refused, so the description stays as it was loaded.
    QTest::keyClicks(window->edtdescricao, "'\"");
    EXPECT_EQ(window->edtdescricao->text(), "FEIJAO COMUM");
    window->btsalva->click();
    EXPECT_FALSE(window->isVisible());
    // The padded "1,50" is stored as a number, so it reads back as "1,5", without the blanks or
    // the final zero.
    EXPECT_EQ(Stored("select RSP from cf where codigo=2", "RSP"), "1,5");
}

TEST_F(TaxClassWindow, ANewClassWithoutDescriptionStaysOpen) {
    std::unique_ptr<Tfrmedtcadcf> window = Open(true);
    EXPECT_EQ(window->edtcf->text(), "");
    // Only the code is filled in, so the first save lacks the description.
    QTest::keyClicks(window->edtcf, "84713012");
    window->btsalva->click();
    EXPECT_TRUE(window->isVisible());
    // Must hold before Messages[0] is read; it also shows that one refused save gives one message.
    ASSERT_EQ(FUi.Messages.size(), 1u);
    EXPECT_EQ(FUi.Messages[0].Line1, std::string(MissingTaxClassData));
    EXPECT_TRUE(FUi.Messages[0].Beeped);

    // Goes on in the same window: the code typed earlier is still there, and adding the
    // description is enough for the save to pass.
    QTest::keyClicks(window->edtdescricao, "maquinas");
    window->btsalva->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(Stored("select descricao from cf where cf='84713012'", "descricao"), "MAQUINAS");
}

TEST_F(TaxClassWindow, AFailingSaveShowsItsErrorAndKeepsWhatWasTyped) {
    // The index makes the database refuse a second class with the same code. Both fields are
    // filled in, so the error comes from the write and not from the check for missing data.
    Sql("CREATE UNIQUE INDEX cf_unico ON cf (cf)");
    std::unique_ptr<Tfrmedtcadcf> window = Open(true);
    QTest::keyClicks(window->edtcf, "07133319"); // the beans' class
    QTest::keyClicks(window->edtdescricao, "OUTRO FEIJAO");
    window->btsalva->click();
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(FUi.Messages.size(), 1u);
    EXPECT_EQ(window->edtdescricao->text(), "OUTRO FEIJAO");
    // A failed save must end its transaction, or the next attempt would start inside the old one.
    EXPECT_FALSE(Dm().dbdados.InTransaction());
    // Changing the code alone lets the save pass, which shows that the window can still be used
    // after the error.
    window->edtcf->setText("07133399");
    window->btsalva->click();
    EXPECT_FALSE(window->isVisible());
}

// Gives the rice a known set of five movements, dated backwards from today so that the day counts
// come out the same whenever the tests run.
class HistoryWindow : public RegisterWindows {
protected:
    void SetUp() override {
        RegisterWindows::SetUp();
        // DateOf cuts off the time. A TDateTime counts in days, so today - 5 is the date five days
        // ago.
        const rtl::TDateTime today = rtl::DateOf(rtl::CurrentClock().NowLocal());
        const auto day = [&](int Back) { return "'" + rtl::FormatDateTime("yyyy-mm-dd", today - Back) + "'"; };
        // Rice: 30 sold from 10 days ago to today, a purchase and a loss.
        int numero = 900;
        // Makes coupons 900, 901 and 902 with 10 units each. The number goes up only in the second
        // insert, so a coupon and its item share the same one.
        for (int back : {10, 5, 0}) {
            Sql("INSERT INTO cupom (numero, data, codigo) VALUES (" + std::to_string(numero) + ", " + day(back) +
                ", 1)");
            Sql("INSERT INTO cupom1 (numero, codigo, qtde, valor) VALUES (" + std::to_string(numero++) +
                ", 1, 10, 28)");
        }
        Sql("INSERT INTO compra (numero, documento, codigo, status, tipo) VALUES (700, '3980', 1, 'B', 0)");
        Sql("INSERT INTO compra1 (numero, item, codigo, qtde, custoreal, venda, baixado, data_compra) VALUES "
            "(700, 50, 1, 20, 20, 28, TRUE, " +
            day(8) + ")");
        Sql("INSERT INTO perdas (numero, data, hora, codigo, qtde, venda) VALUES (1, " + day(3) +
            ", '10:00:00', 1, 1, 28)");
    }
    // Fills in the code and the stock before the window is shown, as its caller would. An empty
    // stock is allowed.
    std::unique_ptr<Tfrmhistprod> Open(const std::string &Codigo, const std::string &Estoque) {
        auto window = std::make_unique<Tfrmhistprod>(Dm(), FUi);
        window->edtcodigo->setText(QString::fromStdString(Codigo));
        window->edtestoque->setText(QString::fromStdString(Estoque));
        Show(*window);
        return window;
    }
    static std::string Shown(QLineEdit *Edit) { return Edit->text().trimmed().toStdString(); }
};

TEST_F(HistoryWindow, BuildsShowsTheFiguresAndFiltersByKind) {
    Dm().tblprod.Open();
    ASSERT_TRUE(Dm().tblprod.Locate("codigo", db::Variant(Beans))); // elsewhere: the caller's product counts
    std::unique_ptr<Tfrmhistprod> window = Open(std::to_string(Rice), "10");
    EXPECT_EQ(window->edtdescricao->text(), "ARROZ TIPO 1 5KG");
    // Opening the window lists nothing; the rows come with btcalcular.
    EXPECT_EQ(window->dbgridhist->model()->rowCount(), 0);
    EXPECT_TRUE(window->rghistorico[Individual]->isChecked());
    EXPECT_TRUE(window->rgtipo.back()->isChecked());

    window->btcalcular->click();
    // Three sales, one purchase and one loss.
    EXPECT_EQ(window->dbgridhist->model()->rowCount(), 5);
    EXPECT_EQ(Shown(window->edtqtde_venda_total), "30,00");
    EXPECT_EQ(Shown(window->edtqtdecompra), "20,00");
    // The first sale was 10 days ago and the last is today, so the period is 10 days. The 30 units
    // sold give 3 a day and 90 for a month of 30 days, and a stock of 10 lasts 10 / 3 = 3,33 days.
    EXPECT_EQ(Shown(window->edtqtde_dias), "10,00");
    EXPECT_EQ(Shown(window->edtmedia_diaria), "3,00");
    EXPECT_EQ(Shown(window->edtmedia_mes), "90,00");
    EXPECT_EQ(Shown(window->edtestoque), "10,00");
    EXPECT_EQ(Shown(window->edtestoque_dias), "3,33");
    // The label keeps the text of the last step it announced after the build has ended.
    EXPECT_EQ(window->status->text(), QString::fromUtf8("Analisando Inventários..."));

    // F3 leaves only the purchase, so row 0 must have the purchase colour.
    QTest::keyClick(window->dbgridhist, Qt::Key_F3);
    EXPECT_TRUE(window->rgtipo[1]->isChecked());
    ASSERT_EQ(window->dbgridhist->model()->rowCount(), 1);
    EXPECT_EQ(
        window->dbgridhist->model()->data(window->dbgridhist->model()->index(0, 0), Qt::BackgroundRole).value<QColor>(),
        *HistoryRowColour(Compra));
    // F6 leaves the loss, which is the red row, and F8 below brings all five rows back.
    QTest::keyClick(window->dbgridhist, Qt::Key_F6);
    EXPECT_EQ(
        window->dbgridhist->model()->data(window->dbgridhist->model()->index(0, 0), Qt::BackgroundRole).value<QColor>(),
        QColor(Qt::red));
    QTest::keyClick(window->dbgridhist, Qt::Key_F8);
    EXPECT_EQ(window->dbgridhist->model()->rowCount(), 5);
}

TEST_F(HistoryWindow, WithoutMovementsTheFiguresAreZeroAndTheProductsOwn) {
    // The beans have no movements, so cost and price come from the product itself. With an average
    // of zero, the days of stock show 0,00 and not the result of a division by zero.
    std::unique_ptr<Tfrmhistprod> window = Open(std::to_string(Beans), "4");
    window->btcalcular->click();
    EXPECT_EQ(window->dbgridhist->model()->rowCount(), 0);
    const std::pair<QLineEdit *, const char *> shown[] = {
        {window->edtestoque, "4,00"},     {window->edtcusto, "6,00"},        {window->edtvenda, "8,50"},
        {window->edtqtde_dias, "0,00"},   {window->edtmedia_diaria, "0,00"}, {window->edtmedia_mes, "0,00"},
        {window->edtestoque_dias, "0,00"}};
    for (const auto &[edit, text] : shown)
        EXPECT_EQ(Shown(edit), text) << edit->objectName().toStdString();
}

TEST_F(HistoryWindow, AStartDateThatIsNoDateGoesBack180Days) {
    std::unique_ptr<Tfrmhistprod> window = Open(std::to_string(Rice), "");
    const rtl::TDateTime today = rtl::DateOf(rtl::CurrentClock().NowLocal());
    const std::string expected = rtl::FormatDateTime("dd/mm/yyyy", today - 180);
    EXPECT_EQ(window->edtdti->text().toStdString(), expected);
    // The text has the form of a date, but February has no 31st day.
    window->edtdti->setText("31/02/2026");
    QTest::keyClick(window->dbgridhist, Qt::Key_F10);
    // Enter in the box puts the default start date back. The figures below appear although the
    // test never clicks btcalcular.
    QTest::keyClick(window->edtdti, Qt::Key_Return);
    EXPECT_EQ(window->edtdti->text().toStdString(), expected);
    // No stock shown: the period ends at the last movement, today's sale.
    EXPECT_EQ(Shown(window->edtqtde_dias), "10,00");
}

TEST_F(HistoryWindow, EscapeClosesAndKeepsTheGridLayout) {
    std::unique_ptr<Tfrmhistprod> window = Open(std::to_string(Rice), "");
    // Column 2 is hidden before closing, because ESC is what writes the layout file.
    window->dbgridhist->setColumnHidden(2, true);
    QTest::keyClick(window->dbgridhist, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    // Closing the window also closes its table, so the next window starts from a closed one.
    EXPECT_FALSE(Dm().tblhistprod.Active());
    ASSERT_TRUE(std::filesystem::exists("gridhistprodcad.cnf"));
    // A new window object can know about the hidden column only from the file. Column 3 is checked
    // too, so that hiding everything would not pass.
    std::unique_ptr<Tfrmhistprod> again = Open(std::to_string(Rice), "");
    EXPECT_TRUE(again->dbgridhist->isColumnHidden(2)) << "the hour stays hidden";
    EXPECT_FALSE(again->dbgridhist->isColumnHidden(3));
}

TEST(HistoryRowColours, EachKindHasItsColour) {
    // A sale has no colour of its own, and neither does 0 below, which is no kind. The result is
    // then empty, so it must be tested before it is dereferenced.
    EXPECT_FALSE(HistoryRowColour(Venda));
    EXPECT_EQ(*HistoryRowColour(Compra), QColor(0xc0, 0xdc, 0xc0));
    EXPECT_EQ(*HistoryRowColour(Devolucao), QColor(Qt::yellow));
    EXPECT_EQ(*HistoryRowColour(Perda), QColor(Qt::red));
    EXPECT_EQ(*HistoryRowColour(Inventario), QColor(0xa6, 0xca, 0xf0));
    EXPECT_FALSE(HistoryRowColour(0));
}

} // namespace
} // namespace app
