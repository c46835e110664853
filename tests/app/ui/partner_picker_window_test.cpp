// The partner picker, its filter builder, the city and the payment-plan
// pickers offscreen on the demo company: the grid's keys build the search
// that jumps or filters, the orders follow F7 to F9, the register opens only
// under its access code, the web page through the dialogs port, the filter
// builder's keys and buttons, and the dialogs port's entries.
#include "app/ui/partner_picker_window.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QtTest/QTest>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/purchasing/data_module.h"
#include "app/ui/partner_filter_window.h"
#include "app/ui/small_pickers.h"
#include "app/ui/windows_dialogs.h"
#include "company_fixture.h"
#include "qt_application.h"
#include "scripted_ui.h"
#include "temp_folder.h"
#include "while_modal.h"
#include "window_catalog.h"

namespace app {
namespace {

using testing::WhileModal;

// The register and the web page as a test sees them opened.
class RegisterAndPage : public Dialogs {
public:
    // Records whether a new entry was asked for and reports false to the picker.
    bool cadastrocliente(Tdm &, bool novo) override {
        Registers.push_back(novo);
        return false;
    }
    void abrirpagina(const std::string &Address) override { Pages.push_back(Address); }
    std::vector<bool> Registers;
    std::vector<std::string> Pages;
};

class PartnerPickerWindow : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::EnsureQtApplication();
        // Partner 1 is the demo company's supplier, without a web page.
        testing::AddPartner(Dm(), 2,
                            "'JOAO DA SILVA', 'MERCADO SAO JOAO', 'CAMPINAS', 'www.silva.com.br', TRUE, FALSE");
        // Has SILVA in the city but JOAO nowhere, so a search for both words must leave this
        // partner out.
        testing::AddPartner(Dm(), 3, "'MARIA APARECIDA', 'MARIA MODAS', 'SILVA JARDIM', '', FALSE, TRUE");
        testing::AddPartner(Dm(), 4, "'ANALIA PEREIRA', 'ANA FLORES', 'CAMPINAS', 'https://ana.com', TRUE, FALSE");
    }
    Tdm &Dm() { return FDesk.Dm(); }
    // Filter and partner are set before show(), which is when the picker applies them. Events are
    // then processed so that the opening work is finished before the grid gets the focus that the
    // key tests need. The access callback notes each code asked for and answers with FGranted as
    // it stands at that moment.
    std::unique_ptr<Tfrmbuscacli> Show(const std::string &Filtro = "", int Codigo = 0) {
        auto window = std::make_unique<Tfrmbuscacli>(Dm(), FWindows, FUi, [this](int Code) {
            FAsked.push_back(Code);
            return FGranted;
        });
        window->filtro = Filtro;
        window->codigo_cliente_selecionado = Codigo;
        window->show();
        QApplication::processEvents();
        window->grid->setFocus();
        return window;
    }
    // The picker's choice is the table's current record, so this reads the table and not the
    // window. It gives "" when the filter leaves no record.
    std::string Current() { return Dm().tblcli.FieldByName("codigo")->AsString(); }
    // The codes the grid shows, in order.
    static std::vector<std::string> Listed(QTableView &Grid) {
        // The code is in column 0. Trimming keeps display padding out of the comparison.
        std::vector<std::string> codes;
        QAbstractItemModel *model = Grid.model();
        for (int row = 0; row < model->rowCount(); ++row)
            codes.push_back(model->data(model->index(row, 0)).toString().trimmed().toStdString());
        return codes;
    }
    using Codes = std::vector<std::string>;

    // The order matters: FDesk is built from FRun's path, and members are destroyed in reverse, so
    // the desk goes before its folder and before the runtime.
    engine::TComponentsRuntime FRuntime;
    testsupport::TempFolder FRun;
    testing::DemoDesk FDesk{FRun.Path()};
    testing::ScriptedUi FUi;
    RegisterAndPage FWindows;
    // Access is refused until a test grants it.
    bool FGranted = false;
    std::vector<int> FAsked;
};

TEST_F(PartnerPickerWindow, TypedKeysJumpToANameOrFilterBySevenColumns) {
    std::unique_ptr<Tfrmbuscacli> window = Show();
    EXPECT_EQ(Listed(*window->grid), (Codes{"4", "1", "2", "3"})); // by name
    // A text that begins a name moves the cursor to that name and leaves the list unfiltered.
    QTest::keyClicks(window->grid, "maria");
    EXPECT_EQ(window->edtbusca->text(), "MARIA");
    EXPECT_FALSE(Dm().tblcli.Filtered());
    EXPECT_EQ(Current(), "3");

    // Five backspaces for the five letters of MARIA, so that the next search starts from an empty
    // text.
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(window->grid, Qt::Key_Backspace);
    // No name begins with "JOAO SILVA", so the picker filters instead of jumping. Each word gets a
    // trailing *, the whole is put between % signs, and the same pattern is tried on seven columns
    // joined by "or". Partner 2, JOAO DA SILVA, matches.
    QTest::keyClicks(window->grid, "joao silva");
    EXPECT_EQ(window->edtbusca->text(), "JOAO SILVA");
    EXPECT_EQ(Dm().tblcli.Filter(),
              "(TEXTSEARCH('%JOAO* SILVA*%' IN nome)) or (TEXTSEARCH('%JOAO* SILVA*%' IN fantasia)) or "
              "(TEXTSEARCH('%JOAO* SILVA*%' IN cidade)) or (TEXTSEARCH('%JOAO* SILVA*%' IN bairro)) or "
              "(TEXTSEARCH('%JOAO* SILVA*%' IN contato)) or (TEXTSEARCH('%JOAO* SILVA*%' IN referencia)) or "
              "(TEXTSEARCH('%JOAO* SILVA*%' IN endereco))");
    EXPECT_EQ(Listed(*window->grid), (Codes{"2"}));

    // Emptying the search text must also take the filter off.
    while (!window->edtbusca->text().isEmpty())
        QTest::keyClick(window->grid, Qt::Key_Backspace);
    EXPECT_FALSE(Dm().tblcli.Filtered());
    EXPECT_EQ(Listed(*window->grid).size(), 4u);

    // Going back is told to the caller through the table: a filter that no partner here meets
    // leaves no current record, so the code reads as "".
    QTest::keyClick(window->grid, Qt::Key_Escape);
    EXPECT_EQ(Dm().tblcli.Filter(), "codigo<0");
    EXPECT_EQ(Current(), "");
}

TEST_F(PartnerPickerWindow, OpensUnderTheCallersFilterOnTheCallersPartnerAndOrdersByItsKeys) {
    // The filter keeps partners 2 and 4. By name ANALIA comes before JOAO, hence 4 before 2.
    std::unique_ptr<Tfrmbuscacli> window = Show("cliente=true", 4);
    EXPECT_EQ(Listed(*window->grid), (Codes{"4", "2"}));
    EXPECT_EQ(Current(), "4");
    EXPECT_TRUE(window->rgcNome->isChecked());

    // F7 orders by code, F8 by name again, F9 by cnpj. The caller's filter stays on through the
    // changes of order, as the two rows show.
    QTest::keyClick(window->grid, Qt::Key_F7);
    EXPECT_TRUE(window->rgcCodigo->isChecked());
    EXPECT_EQ(Listed(*window->grid), (Codes{"2", "4"}));
    QTest::keyClick(window->grid, Qt::Key_F8);
    EXPECT_EQ(Listed(*window->grid), (Codes{"4", "2"}));
    QTest::keyClick(window->grid, Qt::Key_F9);
    EXPECT_EQ(Dm().tblcli.IndexName(), "cnpj");

    // F11 drops even the filter the caller gave, so all four partners appear.
    QTest::keyClick(window->grid, Qt::Key_F11);
    EXPECT_FALSE(Dm().tblcli.Filtered());
    EXPECT_EQ(Listed(*window->grid).size(), 4u);
}

TEST_F(PartnerPickerWindow, TheRegisterOpensOnlyUnderItsAccessCode) {
    std::unique_ptr<Tfrmbuscacli> window = Show();
    // The ways alternate between new and change, which gives the true, false, true, false expected
    // from the register further down.
    const std::pair<const char *, std::function<void()>> ways[] = {
        {"INS", [&] { QTest::keyClick(window->grid, Qt::Key_Insert); }},
        {"F2", [&] { QTest::keyClick(window->grid, Qt::Key_F2); }},
        {"INS - Novo", [&] { window->btnovo->click(); }},
        {"F2 - Alterar", [&] { window->btaltera->click(); }},
    };
    for (const auto &[way, press] : ways)
        press();
    // Keys and buttons all ask for the same code, 200, and a refusal gives one message with a beep
    // and opens no register.
    EXPECT_EQ(FAsked, (std::vector<int>{200, 200, 200, 200}));
    EXPECT_TRUE(FWindows.Registers.empty());
    ASSERT_EQ(FUi.Messages.size(), 4u);
    for (const testing::ShownMessage &message : FUi.Messages) {
        EXPECT_EQ(message.Line1, "Usu\xe1rio n\xe3o autorizado a realizar a a opera\xe7\xe3o !");
        EXPECT_TRUE(message.Beeped);
    }
    EXPECT_TRUE(window->isVisible()) << "a refusal leaves the picker open";

    // The callback reads FGranted on every call, so the same open window now lets the four ways
    // through. The message count staying at 4 shows that no further refusal was reported.
    FGranted = true;
    for (const auto &[way, press] : ways)
        press();
    EXPECT_EQ(FWindows.Registers, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(FUi.Messages.size(), 4u);
}

TEST_F(PartnerPickerWindow, TheWebPageButtonOpensThePartnersAddress) {
    std::unique_ptr<Tfrmbuscacli> window = Show();
    for (const int codigo : {2, 4, 1}) {
        // The button works on the table's current record, so moving the table's cursor is enough
        // to choose the partner.
        ASSERT_TRUE(Dm().tblcli.Locate("codigo", db::Variant(codigo)));
        window->btpagina->click();
    }
    EXPECT_EQ(FWindows.Pages, (std::vector<std::string>{"http://www.silva.com.br", "https://ana.com"}));
    ASSERT_EQ(FUi.Messages.size(), 1u);
    EXPECT_EQ(FUi.Messages[0].Line1, "O cliente selecionado n\xe3o possui p\xe1gina para navegar !");
    EXPECT_TRUE(window->isVisible());
}

TEST_F(PartnerPickerWindow, F10BuildsAFilterThatTheListShows) {
    std::unique_ptr<Tfrmbuscacli> window = Show();
    // The key click blocks while the builder is open, so the second function does the typing and
    // clicking inside it. The result is used just to tell that a builder was opened.
    const auto built = WhileModal<Tfrmfiltro>([&] { QTest::keyClick(window->grid, Qt::Key_F10); },
                                              [](Tfrmfiltro &Filter) {
                                                  // The typed double quote does not reach the filter,
                                                  // and the name is put in capitals: maria" becomes
                                                  // 'MARIA%'.
                                                  QTest::keyClicks(Filter.edtnome, "maria\"");
                                                  // F6 sets the supplier choice to yes, which adds
                                                  // "fornecedor=true".
                                                  QTest::keyClick(Filter.edtnome, Qt::Key_F6);
                                                  Filter.btaplicar->click();
                                              });
    ASSERT_NE(built, nullptr);
    // The text starts with "codigo>0", so every further condition can be added with "and" in
    // front, whichever fields are filled.
    EXPECT_EQ(Dm().tblcli.Filter(), "codigo>0  and nome like 'MARIA%' and fornecedor=true");
    EXPECT_TRUE(Dm().tblcli.Filtered());
    EXPECT_EQ(Listed(*window->grid), (Codes{"3"}));

    // Going back from the builder leaves the filter; clearing takes it off.
    WhileModal<Tfrmfiltro>([&] { window->btfiltro->click(); },
                           [](Tfrmfiltro &Filter) { QTest::keyClick(Filter.edtnome, Qt::Key_Escape); });
    EXPECT_EQ(Listed(*window->grid), (Codes{"3"}));
    // Clearing closes the builder as well, otherwise this call would not return.
    WhileModal<Tfrmfiltro>([&] { window->btfiltro->click(); }, [](Tfrmfiltro &Filter) { Filter.btlimpar->click(); });
    EXPECT_FALSE(Dm().tblcli.Filtered());
    EXPECT_EQ(Listed(*window->grid).size(), 4u);
}

TEST_F(PartnerPickerWindow, TheFilterBuildersKeysMoveChooseAndCase) {
    Tfrmfiltro window(Dm());
    window.show();
    QApplication::processEvents();
    window.edtnome->setFocus();
    // The apostrophe is typed on purpose: it has to survive in the form and be doubled in the
    // filter.
    QTest::keyClicks(window.edtnome, "d'avila");
    // Enter moves to the next field and Up moves back, so Enter cannot serve as a shortcut for
    // applying.
    QTest::keyClick(window.edtnome, Qt::Key_Return);
    EXPECT_TRUE(window.edtfantasia->hasFocus());
    QTest::keyClick(window.edtfantasia, Qt::Key_Up);
    EXPECT_TRUE(window.edtnome->hasFocus());
    // The e-mail is turned to small letters, while the name is turned to capitals.
    QTest::keyClicks(window.edtemail, "Loja@X");
    // F3 and F7 choose "no" for customer and supplier; F6 in the test above chose "yes" for
    // supplier.
    QTest::keyClick(window.edtnome, Qt::Key_F3);
    QTest::keyClick(window.edtnome, Qt::Key_F7);
    EXPECT_TRUE(window.isVisible()) << "Enter moves on and applies nothing";

    const PartnerFilterForm form = window.Form();
    EXPECT_EQ(form.edtnome, "D'AVILA");
    EXPECT_EQ(form.edtemail, "loja@x");
    EXPECT_EQ(form.rgcli, FlagChoice::False);
    EXPECT_EQ(form.rgforn, FlagChoice::False);
    window.Aplicar();
    // The name is matched from its start ('D''AVILA%') and the e-mail anywhere ('%loja@x%').
    EXPECT_EQ(Dm().tblcli.Filter(),
              "codigo>0  and nome like 'D''AVILA%' and email like '%loja@x%' and cliente=false and fornecedor=false");
    // Reading the table makes the engine parse the filter, so a badly quoted apostrophe would show
    // up here. No partner matches.
    EXPECT_TRUE(Dm().tblcli.IsEmpty()) << "the filter reads";
}

TEST_F(PartnerPickerWindow, TheGridsLayoutIsKeptInItsFile) {
    {
        // The inner block destroys the first picker before the second is built, so the width of
        // 333 cannot come from the first grid.
        std::unique_ptr<Tfrmbuscacli> window = Show();
        window->grid->setColumnWidth(1, 333);
        QTest::keyClick(window->grid, Qt::Key_Return);
    }
    // A relative name, so the file is looked for in the current working directory.
    ASSERT_TRUE(std::filesystem::exists("gridbuscaclita.cnf"));
    std::unique_ptr<Tfrmbuscacli> again = Show();
    EXPECT_EQ(again->grid->columnWidth(1), 333);
}

TEST_F(PartnerPickerWindow, TheCityPickerShowsTheCallersCityAndSearchesTypedNames) {
    Tfrmbuscacidades window(Dm());
    window.filtro = "cidade='RIO DE JANEIRO'";
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(Listed(*window.grid), (Codes{"3304557"}));

    // A changed filter takes effect when the window is shown again, hence the hide and show.
    window.filtro = "";
    window.hide();
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(Listed(*window.grid), (Codes{"3106200", "3304557", "3550308"})); // by name
    // As in the partner picker, a text that begins a name jumps to it without filtering.
    QTest::keyClicks(window.grid, "sao");
    EXPECT_EQ(window.edtbusca->text(), "SAO");
    EXPECT_EQ(Dm().tblcidades.FieldByName("cidade")->AsString(), "SAO PAULO");
    EXPECT_FALSE(Dm().tblcidades.Filtered());
    QTest::keyClicks(window.grid, "1"); // only letters and the blank
    EXPECT_EQ(window.edtbusca->text(), "SAO");
    // Takes SAO off again, so that "janeiro" is searched alone. No city begins with it, so the
    // picker filters on the word inside the name and finds RIO DE JANEIRO.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(window.grid, Qt::Key_Backspace);
    QTest::keyClicks(window.grid, "janeiro");
    EXPECT_EQ(Dm().tblcidades.Filter(), "textsearch('JANEIRO' in cidade)");
    EXPECT_EQ(Listed(*window.grid), (Codes{"3304557"}));
    // Escape leaves a filter that no city meets, so the caller finds an empty table and no city
    // chosen.
    QTest::keyClick(window.grid, Qt::Key_Escape);
    EXPECT_EQ(Dm().tblcidades.Filter(), "id='xxxxxx'");
    EXPECT_TRUE(Dm().tblcidades.IsEmpty());
}

TEST_F(PartnerPickerWindow, ThePlanPickerListsEveryPlanAndCancelsWithEscape) {
    Dm().tblpgto.Open();
    // Starts from a filter that hides the plans. The picker has to take it off when it opens, or
    // the list of 1 and 2 below would be empty.
    NoPgtoChosen(Dm()); // what an earlier going back left
    Tfrmbuscapgto window(Dm());
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(window.btvoltar->text(), "ESC - Cancelar");
    EXPECT_EQ(Listed(*window.grid), (Codes{"1", "2"}));
    QTest::keyClick(window.grid, Qt::Key_Escape);
    // The same way of saying "nothing chosen": no plan here has this code, so the field reads as
    // "".
    EXPECT_EQ(Dm().tblpgto.Filter(), "codigo=-999999");
    EXPECT_EQ(Dm().tblpgto.FieldByName("codigo")->AsString(), "");
}

// The dialogs port opens each window modally, with what the caller gave it.
TEST_F(PartnerPickerWindow, WindowsDialogsOpenThePickers) {
    WindowsDialogs dialogs(nullptr, &FUi);
    // The third argument puts the cursor on partner 2. Insert is refused with one message and
    // leaves the picker open, and Enter then closes it with partner 2 still current.
    Tfrmbuscacli *cli = WhileModal<Tfrmbuscacli>([&] { dialogs.buscacli(Dm(), "cliente=true", 2); },
                                                 [](Tfrmbuscacli &Window) {
                                                     QTest::keyClick(Window.grid, Qt::Key_Insert);
                                                     QTest::keyClick(Window.grid, Qt::Key_Return);
                                                 });
    ASSERT_NE(cli, nullptr);
    EXPECT_EQ(Current(), "2");
    ASSERT_EQ(FUi.Messages.size(), 1u) << "without a login every code is refused";

    // The filter leaves one city of the three, and Enter keeps it. The choice is read from the
    // table, as a caller would do.
    WhileModal<Tfrmbuscacidades>([&] { dialogs.buscacidades(Dm(), "uf='MG'"); },
                                 [](Tfrmbuscacidades &Window) { QTest::keyClick(Window.grid, Qt::Key_Return); });
    EXPECT_EQ(Dm().tblcidades.FieldByName("cidade")->AsString(), "BELO HORIZONTE");

    WhileModal<Tfrmbuscapgto>([&] { dialogs.buscapgto(Dm()); },
                              [](Tfrmbuscapgto &Window) { QTest::keyClick(Window.grid, Qt::Key_Escape); });
    EXPECT_TRUE(Dm().tblpgto.IsEmpty());
}

} // namespace
} // namespace app
