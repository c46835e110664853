// The posted-purchase list offscreen on the demo company: opened by the main
// window's F10 and given back, its look, every key of the purchase grid
// reaching its command, the rows drawn in their colours, the supplier code
// and date fields, and a click on a filter choice.
#include <QApplication>
#include <QFont>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "app/purchasing/access_control.h"
#include "app/purchasing/data_module.h"
#include "app/purchasing/formats.h"
#include "app/purchasing/nfe_data_module.h"
#include "app/purchasing/purchase_reversal.h"
#include "app/ui/main_window.h"
#include "app/ui/posted_purchases_window.h"
#include "app/ui/windows_dialogs.h"
#include "company_fixture.h"
#include "platform/ui/dataset_model.h"
#include "qt_application.h"
#include "scripted_ui.h"
#include "temp_folder.h"
#include "while_modal.h"
#include "window_catalog.h"

namespace app {
namespace {

using testing::ExpressBilled;
using testing::ExpressUnbilled;
using testing::PostedImported;

// The windows the list opens, recorded.
struct ListWindows : Dialogs {
    int Views = 0;
    std::vector<TParcelamentoInicial> Billings;
    // Returns at once without opening a window, so a key that leads here does not block the test.
    void vercompra(Tdm &) override { ++Views; }
    // Keeps a copy of the request, which a test can still read after the list's command has
    // returned.
    void parcelamento(Tdm &, const TParcelamentoInicial &Inicial) override { Billings.push_back(Inicial); }
};

// SetUp prepares the company and its posted purchases; Open builds the list window on top of them.
// RowOf and Role read the window's model, so they need Open to have run first.
class PostedWindow : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::EnsureQtApplication();
        FDesk = std::make_unique<testing::DemoDesk>(FRun.Path());
        testing::AddPostedPurchases(Dm());
        Dm().tblcli.Open();
    }
    void TearDown() override {
        // Released in reverse order of need: the window was given the access control and the
        // invoice module, and these were built on the desk's data module.
        FWindow.reset();
        FAcesso.reset();
        FDfx.reset();
        FDesk.reset();
    }
    Tdm &Dm() { return FDesk->Dm(); }

    // The list alone, shown, as the main window opens it.
    TFrmcompras &Open() {
        FDfx = std::make_unique<Tdmdfx>(Dm(), FWindows);
        FAcesso = std::make_unique<TAccessControl>(Dm().qru, FUi);
        // The manager is set as the user directly, which spares these tests the login.
        FAcesso->quementrou = testing::Manager.Codigo;
        FWindow = std::make_unique<TFrmcompras>(Dm(), *FDfx, FDesk->Suite(), FUi, FWindows, *FAcesso);
        FWindow->show();
        // Focus checks such as hasFocus hold only in an active window. This is an EXPECT because
        // ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowActive(FWindow.get()));
        return *FWindow;
    }
    // Handles the events the key leaves pending before returning, so a check right after it sees
    // the settled window.
    void Key(QWidget *Target, Qt::Key Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
        QTest::keyClick(Target, Key, Modifiers);
        QApplication::processEvents();
    }
    void Type(QLineEdit *Edit, const QString &Text) {
        Edit->setFocus();
        // Selecting the old text makes the typed keys replace it instead of adding to it.
        Edit->selectAll();
        QTest::keyClicks(Edit, Text);
    }
    // Finds the row by the purchase number in column 0. The result is -1 when the list does not
    // show that purchase, and it holds only until the list is filtered or reordered.
    int RowOf(int Numero) {
        ui::DatasetModel &model = *FWindow->PurchaseModel();
        for (int row = 0; row < model.rowCount(); ++row)
            if (model.data(model.index(row, 0)).toInt() == Numero)
                return row;
        return -1;
    }
    // Asks column 1 for the colour or font and lets that cell stand for the whole row.
    QVariant Role(int Numero, int Role) {
        const int row = RowOf(Numero);
        return FWindow->PurchaseModel()->data(FWindow->PurchaseModel()->index(row, 1), Role);
    }
    // Counts the marks in the table itself, not in what the window shows. It borrows the query
    // that the access control was also given, so it closes it before changing the SQL and again
    // when done.
    int Marks() {
        Dm().qru.Close();
        Dm().qru.SetSQL("select count(*) n from compra3");
        Dm().qru.Open();
        const int n = Dm().qru.FieldByName("n")->AsInteger();
        Dm().qru.Close();
        return n;
    }
    void GoTo(int Numero) { ASSERT_TRUE(Dm().tblcompra.Locate("numero", db::Variant(Numero))); }
    // Searches every message so far, while LastNotice looks at the latest one only.
    bool Shown(const std::string &Notice) const {
        for (const testing::ShownMessage &m : FUi.Messages)
            if (m.Line1 == Notice)
                return true;
        return false;
    }
    std::string LastNotice() const { return FUi.Messages.empty() ? "" : FUi.Messages.back().Line1; }

    engine::TComponentsRuntime FRuntime;
    testsupport::TempFolder FRun;
    std::unique_ptr<testing::DemoDesk> FDesk;
    testing::ScriptedUi FUi;
    ListWindows FWindows;
    std::unique_ptr<Tdmdfx> FDfx;
    std::unique_ptr<TAccessControl> FAcesso;
    std::unique_ptr<TFrmcompras> FWindow;
};

TEST_F(PostedWindow, TheMainWindowsF10OpensTheListAndGetsItsPurchasesBack) {
    Tfrmprinc main;
    WindowsDialogs windows(&main, &FUi);
    Tdmdfx dfx(Dm(), windows);
    // The dialogs and the invoice module need each other: dfx is built with the dialogs, so they
    // can receive it only afterwards. The access control comes last, taken from the main window
    // once that has its desk.
    windows.SetDesk(dfx, FDesk->Suite());
    main.SetDesk(Dm(), FUi, windows, FDesk->Suite());
    windows.SetAccessControl(main.Acesso());
    main.show();
    main.FormActivate();
    // Nothing below makes sense unless the user got in, so the test stops here if not.
    ASSERT_TRUE(main.entrou);
    // The list and the main window share tblcompra. The count taken now shows at the end whether
    // the list gave the table back unfiltered.
    const int before = Dm().tblcompra.RecordCount();
    main.dbgridcompra->setFocus();

    std::vector<int> listed;
    TFrmcompras *seen = testing::WhileModal<TFrmcompras>(
        [&] { Key(main.dbgridcompra, Qt::Key_F10); },
        [&](TFrmcompras &list) {
            EXPECT_EQ(list.windowTitle(), QString::fromUtf8("Compras lançadas"));
            EXPECT_TRUE(list.windowFlags() & Qt::FramelessWindowHint);
            EXPECT_EQ(list.edtdti->text().toStdString(), primeirodiames());
            EXPECT_EQ(list.edtdtf->text().toStdString(), ultimodiames());
            // The sum of the three posted purchases: 125.5 for the two express ones, as the filter
            // test below finds, and 260 for the imported one.
            EXPECT_EQ(list.edttotal->text().toStdString(), formata2(385.5));
            for (int row = 0; row < list.PurchaseModel()->rowCount(); ++row)
                listed.push_back(list.PurchaseModel()->data(list.PurchaseModel()->index(row, 0)).toInt());
            // Closes the list, which ends its modal loop and lets the F10 keystroke above return.
            Key(list.dbgridcompras, Qt::Key_Escape);
        });
    ASSERT_NE(seen, nullptr);
    // Sorted because the test checks which purchases are listed, not their order.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<int>{PostedImported, ExpressUnbilled, ExpressBilled}));
    EXPECT_EQ(Dm().tblcompra.RecordCount(), before) << "the main list as it was, pending purchase included";
}

TEST_F(PostedWindow, EveryKeyOfThePurchaseGridReachesItsCommand) {
    TFrmcompras &list = Open();
    // Some buttons appear twice because two keys lead to them; each key is still tried on its own.
    const struct {
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        QPushButton *Button;
    } keys[] = {
        {Qt::Key_Return, Qt::NoModifier, list.btabrir},     {Qt::Key_Enter, Qt::KeypadModifier, list.btabrir},
        {Qt::Key_F3, Qt::NoModifier, list.btfechar},        {Qt::Key_F5, Qt::NoModifier, list.btimprimir},
        {Qt::Key_P, Qt::ControlModifier, list.btimprimir},  {Qt::Key_F6, Qt::NoModifier, list.btestorna},
        {Qt::Key_F11, Qt::NoModifier, list.btlimpar},       {Qt::Key_Space, Qt::NoModifier, list.btmarca},
        {Qt::Key_A, Qt::ControlModifier, list.btmarcatudo}, {Qt::Key_U, Qt::ControlModifier, list.btdesmarcatudo},
        {Qt::Key_D, Qt::NoModifier, list.btdanfe},          {Qt::Key_D, Qt::ShiftModifier, list.btdanfe},
        {Qt::Key_S, Qt::ControlModifier, list.btxml},
    };
    // The listing's preview is a modal window of its own: closed once shown.
    QTimer closer;
    // A modal preview keeps Key from returning, but the timer still fires inside the preview's own
    // event loop and closes it there. The list itself is excluded, so it stays open for the next
    // key.
    QObject::connect(&closer, &QTimer::timeout, [&list] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal != &list && modal->isVisible())
            modal->close();
    });
    closer.start(10);
    for (const auto &k : keys) {
        SCOPED_TRACE(k.Button->objectName().toStdString() + " key " + std::to_string(k.Key));
        // The reversal asks; every question is answered no.
        GoTo(ExpressBilled);
        // The command before may have moved the focus or the current row, so both are set again
        // for every key.
        list.dbgridcompras->setFocus();
        // A new spy for each key: the count must be exactly 1, which also catches a key handled
        // twice.
        QSignalSpy clicked(k.Button, &QPushButton::clicked);
        Key(list.dbgridcompras, k.Key, k.Modifiers);
        EXPECT_EQ(clicked.count(), 1);
    }
    // Return and Enter both press btabrir, so the purchase was opened for viewing twice.
    EXPECT_EQ(FWindows.Views, 2);
    for (const char *notice : {NenhumaMarcacao, ExpressaFaturada, CompraNaoMarcavel})
        EXPECT_TRUE(Shown(notice)) << notice;

    // F10 goes to the start date; "CTRL+P - Imprimir" has no key.
    closer.stop();
    // The windows closed by the timer may have taken the activation, and the focus check below
    // needs the list active again.
    list.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&list));
    list.dbgridcompras->setFocus();
    Key(list.dbgridcompras, Qt::Key_F10);
    EXPECT_TRUE(list.edtdti->hasFocus());
    EXPECT_TRUE(list.isVisible());
    list.dbgridcompras->setFocus();
    Key(list.dbgridcompras, Qt::Key_Escape);
    EXPECT_FALSE(list.isVisible());
}

// An unbilled express purchase is red on yellow, a billed one bold green, and an imported one
// keeps the default background. A mark replaces the yellow.
TEST_F(PostedWindow, RowsShowBillingAndMarksInTheirColoursAndTheMarksReachTheTotal) {
    TFrmcompras &list = Open();
    EXPECT_EQ(Role(ExpressUnbilled, Qt::BackgroundRole).value<QColor>(), QColor(Qt::yellow));
    EXPECT_EQ(Role(ExpressUnbilled, Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    EXPECT_EQ(Role(ExpressBilled, Qt::ForegroundRole).value<QColor>(), QColor(0, 128, 0));
    EXPECT_TRUE(Role(ExpressBilled, Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(Role(PostedImported, Qt::BackgroundRole).isValid());

    GoTo(ExpressUnbilled);
    list.dbgridcompras->setFocus();
    Key(list.dbgridcompras, Qt::Key_Space);
    EXPECT_EQ(Marks(), 1);
    EXPECT_EQ(Role(ExpressUnbilled, Qt::BackgroundRole).value<QColor>(), QColor(0xA6, 0xCA, 0xF0));
    // Only the marked purchase counts here: 80 of the 125.5 that the two express purchases total.
    EXPECT_EQ(list.edtselecionados->text().toStdString(), formata2(80));
    // Marking redraws the row but must leave the current purchase where it was.
    EXPECT_EQ(Dm().tblcompra.FieldByName("numero")->AsInteger(), ExpressUnbilled);

    Key(list.dbgridcompras, Qt::Key_F3);
    // F3 works on the marked purchase. The recorded dialog bills nothing, so the mark is still
    // there for the counts below.
    ASSERT_EQ(FWindows.Billings.size(), 1u);
    EXPECT_EQ(FWindows.Billings[0].documento, "E-12");

    // An imported purchase is no mark's.
    GoTo(PostedImported);
    Key(list.dbgridcompras, Qt::Key_Space);
    EXPECT_EQ(LastNotice(), CompraNaoMarcavel);
    EXPECT_EQ(Marks(), 1);
    // Clears the mark although the current row is the imported purchase, since this command covers
    // all marks and not just the current one.
    Key(list.dbgridcompras, Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(Marks(), 0);
    EXPECT_EQ(list.edtselecionados->text().toStdString(), formata2(0));
}

TEST_F(PostedWindow, TheFilterFieldsResolveTheSupplierMendTheDatesAndApply) {
    TFrmcompras &list = Open();
    // A known code fills in the name and sends the focus to the grid; all three purchases remain
    // listed under supplier 1.
    Type(list.edtcodigo, "1");
    Key(list.edtcodigo, Qt::Key_Return);
    EXPECT_EQ(list.edtcodigo->text(), "1");
    EXPECT_FALSE(list.edtnome->text().isEmpty());
    EXPECT_TRUE(list.dbgridcompras->hasFocus());
    EXPECT_EQ(list.PurchaseModel()->rowCount(), 3);

    // No supplier has code 77: the notice beeps, both fields are emptied and the focus stays on
    // the code for another try.
    Type(list.edtcodigo, "77");
    Key(list.edtcodigo, Qt::Key_Return);
    EXPECT_EQ(LastNotice(), ClienteNaoEncontrado);
    EXPECT_TRUE(FUi.Messages.back().Beeped);
    EXPECT_TRUE(list.edtcodigo->text().isEmpty());
    EXPECT_TRUE(list.edtnome->text().isEmpty());
    EXPECT_TRUE(list.edtcodigo->hasFocus());

    // A start date emptied becomes the month's first day on leaving it.
    list.edtdti->setFocus();
    list.edtdti->clear();
    Key(list.edtdti, Qt::Key_Return);
    EXPECT_EQ(list.edtdti->text().toStdString(), primeirodiames());

    // A filter choice applies at once.
    list.rgtipo[static_cast<int>(FiltroTipo::Expressa)]->click();
    QApplication::processEvents();
    EXPECT_EQ(list.PurchaseModel()->rowCount(), 2);
    // Without the imported purchase's 260, the total falls from 385.5 to 125.5.
    EXPECT_EQ(list.edttotal->text().toStdString(), formata2(125.5));
    EXPECT_TRUE(list.dbgridcompras->hasFocus());

    // ESC in a field closes the window.
    list.edtdtf->setFocus();
    Key(list.edtdtf, Qt::Key_Escape);
    EXPECT_FALSE(list.isVisible());
}

} // namespace
} // namespace app
