// The registry query windows offscreen: the federal one over scripted
// registry pages (a captcha picture and the hand-made answer page), the
// cadastre one with its typing rules and messages, and a failing cadastre
// query through the desk's dialogs port on the demo company.
// Before any Qt header, whose "emit" names a member of its answers.
#include "nfe/services/web_services.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "app/purchasing/data_module.h"
#include "app/purchasing/nfe_data_module.h"
#include "app/ui/registry_windows.h"
#include "app/ui/windows_dialogs.h"
#include "engine/components/components_runtime.h"
#include "platform/rtl/format_settings.h"
#include "platform/ui/picture_box.h"
#include "qt_application.h"
#include "scripted_transport.h"
#include "scripted_ui.h"
#include "temp_folder.h"
#include "test_data.h"
#include "window_catalog.h"

namespace app {
namespace {

using testing::MessageWindow;

// Runs Open (which shows a window modally) while a timer acts in the window
// once it is up; what Open returned.
template <typename Window>
TRegistryQueryEdits WhileOpen(const std::function<TRegistryQueryEdits()> &Open,
                              const std::function<void(Window &)> &Act) {
    bool acted = false;
    std::function<void()> poll;
    // Tries again every 10 ms until the active modal window is a Window; the cast passes over
    // other modal windows. The function captures itself by reference, so poll has to live as long
    // as Open runs.
    poll = [&] {
        auto *window = dynamic_cast<Window *>(QApplication::activeModalWidget());
        if (window == nullptr) {
            QTimer::singleShot(10, poll);
            return;
        }
        acted = true;
        // Act has to close the window, because Open returns only when the modal window ends.
        Act(*window);
    };
    // Must be queued before Open, which blocks: the timer fires inside the event loop of the modal
    // window.
    QTimer::singleShot(0, poll);
    TRegistryQueryEdits edits = Open();
    // Fails when Open came back without showing the window, in which case the checks inside Act
    // never ran.
    EXPECT_TRUE(acted);
    return edits;
}

// The boxes as an opener fills them: the CNPJ, and the state for the cadastre.
TRegistryQueryEdits Opened(const std::string &Cnpj, const std::string &Uf = "") {
    // The boxes not set here stay empty, so text found in them later came from the window.
    TRegistryQueryEdits edits;
    edits.cnpj = Cnpj;
    edits.uf = Uf;
    return edits;
}

class RegistryWindows : public ::testing::Test {
protected:
    // First, so that the windows of derived fixtures may be members.
    RegistryWindows() { testsupport::EnsureQtApplication(); }

    // Each member is built from those above it: FDm takes FUi, and FDmdfx takes FDm and FWindows.
    // The order must stay.
    engine::TComponentsRuntime FRuntime;
    testing::ScriptedUi FUi;
    Tdm FDm{FUi};
    Dialogs FWindows;
    Tdmdfx FDmdfx{FDm, FWindows};
};

// ---- Tfrmconsultacnpjcaptcha ----

class CaptchaWindow : public RegistryWindows {
protected:
    void SetUp() override {
        // The format settings are shared by the whole process. They are saved here and put back in
        // TearDown, so the date format set for these tests does not leak into others.
        FFormat = rtl::FormatSettings();
        rtl::FormatSettings().ShortDateFormat = "dd/mm/yyyy";
        rtl::FormatSettings().DateSeparator = '/';
        // Answers by method: a GET receives the captcha picture and any other request the answer
        // page. FRegistryDown is read at each request, so a test can take the registry down after
        // a query that worked.
        FTransport = std::make_shared<testsupport::ScriptedTransport>([this](const net::HttpRequest &r) {
            if (FRegistryDown)
                return testsupport::Answer("fora do ar", "text/plain", 503);
            if (r.Method == "GET")
                return testsupport::Answer(testing::QuarterPicture(120, 40), "image/png");
            return testsupport::Answer(testsupport::ReadTestData("lookups/cnpj_answer.html"),
                                       "text/html; charset=ISO-8859-1");
        });
        FWindow = std::make_unique<Tfrmconsultacnpjcaptcha>(FDmdfx, FUi);
        // Both calls come before the window is shown, since showing it already fetches a captcha.
        FWindow->DfxConsultaCNPJ.SetTransport(FTransport);
        FWindow->DfxConsultaCNPJ.SetServiceUrl("https://registro.test");
    }
    void TearDown() override { rtl::FormatSettings() = FFormat; }

    // Types the captcha and presses Enter in its box.
    static void Query(Tfrmconsultacnpjcaptcha &Window) {
        // Typed in small letters on purpose, as the request must carry "AB9".
        QTest::keyClicks(Window.edtcaptcha, "ab9");
        QTest::keyClick(Window.edtcaptcha, Qt::Key_Return);
    }

    bool FRegistryDown = false;
    std::shared_ptr<testsupport::ScriptedTransport> FTransport;
    std::unique_ptr<Tfrmconsultacnpjcaptcha> FWindow;

private:
    rtl::TFormatSettings FFormat;
};

TEST_F(CaptchaWindow, ShowsACaptchaAndEnterRunsTheQueryIntoTheBoxes) {
    Tfrmconsultacnpjcaptcha &w = *FWindow;
    w.Preset(Opened("11.222.333/0001-81"));
    // Leaves an old text in the box to show that a new captcha empties it.
    w.edtcaptcha->setText("OLD");
    w.show();
    QApplication::processEvents();
    EXPECT_FALSE(w.Imagem->Picture().isNull());
    // The width is that of the scripted 120 by 40 picture, so this is the image the transport
    // sent.
    EXPECT_EQ(w.Imagem->Picture().width(), 120);
    EXPECT_EQ(w.edtcaptcha->text(), "");
    // Asks the window for its focus widget, not the application, so the check does not depend on
    // the window being active.
    EXPECT_EQ(w.focusWidget(), w.edtcnpj);
    EXPECT_EQ(w.edtcnpj->text(), "11.222.333/0001-81");

    QTest::keyClick(w.edtcnpj, Qt::Key_Return);
    EXPECT_EQ(w.focusWidget(), w.edtcaptcha);
    Query(w);
    // The captcha is the third field of the posted form, at index 2.
    EXPECT_EQ(FTransport->Requests.back().FormFields.at(2).second, "AB9") << "typed in capitals";
    EXPECT_EQ(w.EditRazaoSocial->text(), "EMPRESA DE TESTE LTDA");
    EXPECT_EQ(w.EditAbertura->text(), "02/01/2001");
    // The answer is declared as ISO-8859-1, so the accent also checks the conversion to the
    // window's text.
    EXPECT_EQ(w.EditCNAE1->text(), QString::fromUtf8("47.11-3-02 - Comércio varejista de mercadorias em geral"));
    // Stops here if the count differs, because item(1) would be null with fewer than two entries.
    ASSERT_EQ(w.ListCNAE2->count(), 2);
    EXPECT_EQ(w.ListCNAE2->item(1)->text(), QString::fromUtf8("47.23-7-00 - Comércio varejista de bebidas"));
    EXPECT_EQ(w.EditTelefone->text(), "(11) 5555-0000");
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(FUi.Messages.empty());
}

// The registry's failures are shown with their text; the window stays open
// on what it showed.
TEST_F(CaptchaWindow, RegistryFailuresAreShownAndLeaveTheBoxes) {
    Tfrmconsultacnpjcaptcha &w = *FWindow;
    w.Preset(Opened("11.222.333/0001-81"));
    w.show();
    QApplication::processEvents();
    Query(w);
    // The boxes must be filled before the registry goes down, or the checks below could not show
    // that they are kept.
    ASSERT_EQ(w.EditRazaoSocial->text(), "EMPRESA DE TESTE LTDA");

    FRegistryDown = true;
    // Two different failures follow: the query, whose message has the status 503, and then the new
    // captcha, whose message names the captcha. The messages are checked in that order.
    Query(w);
    QTest::mouseClick(w.btnovacaptcha, Qt::LeftButton);
    ASSERT_EQ(FUi.Messages.size(), 2u);
    EXPECT_NE(FUi.Messages[0].Line1.find("503"), std::string::npos) << FUi.Messages[0].Line1;
    EXPECT_NE(FUi.Messages[1].Line1.find("captcha"), std::string::npos) << FUi.Messages[1].Line1;
    EXPECT_EQ(w.EditRazaoSocial->text(), "EMPRESA DE TESTE LTDA");
    EXPECT_EQ(w.ListCNAE2->count(), 2);
    EXPECT_FALSE(w.Imagem->Picture().isNull()) << "the last captcha stays";
    EXPECT_TRUE(w.isVisible());
}

TEST_F(CaptchaWindow, ConfirmBeforeAQueryKeepsTheWindowOpen) {
    FWindow->show();
    QApplication::processEvents();
    // No query has run, so there is nothing to confirm: the window says so with a beep and stays
    // open.
    QTest::mouseClick(FWindow->btconfirmar, Qt::LeftButton);
    ASSERT_EQ(FUi.Messages.size(), 1u);
    EXPECT_EQ(FUi.Messages[0].Line1, NenhumaConsulta);
    EXPECT_TRUE(FUi.Messages[0].Beeped);
    EXPECT_TRUE(FWindow->isVisible());
}

// How the window closes after a query decides what its opener reads.
TEST_F(CaptchaWindow, TheOpenerSeesTheCompanyOnlyWhenConfirmed) {
    // Pairs each way of closing with the name the opener should then read: the company after
    // confirming, and an empty text after either way of cancelling.
    const struct {
        const char *How;
        std::function<void(Tfrmconsultacnpjcaptcha &)> Close;
        const char *Nome;
    } cases[] = {
        {"Confirmar", [](Tfrmconsultacnpjcaptcha &w) { QTest::mouseClick(w.btconfirmar, Qt::LeftButton); },
         "EMPRESA DE TESTE LTDA"},
        {"ESC - Cancelar", [](Tfrmconsultacnpjcaptcha &w) { QTest::mouseClick(w.btcancelar, Qt::LeftButton); }, ""},
        {"Escape in the captcha box", [](Tfrmconsultacnpjcaptcha &w) { QTest::keyClick(w.edtcaptcha, Qt::Key_Escape); },
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.How);
        // The same window object serves all the cases, so a run must not depend on what the one
        // before it left in the boxes.
        const TRegistryQueryEdits edits = WhileOpen<Tfrmconsultacnpjcaptcha>(
            [this] { return RunRegistryWindow(*FWindow, Opened("11.222.333/0001-81")); },
            [&](Tfrmconsultacnpjcaptcha &w) {
                Query(w);
                EXPECT_EQ(w.EditRazaoSocial->text(), "EMPRESA DE TESTE LTDA");
                c.Close(w);
            });
        EXPECT_FALSE(FWindow->isVisible());
        EXPECT_EQ(edits.nome, c.Nome);
        // The CNPJ comes back in every case, cancelled or not.
        EXPECT_EQ(edits.cnpj, "11.222.333/0001-81");
        // Looks at the first character of Nome: a name means confirmed and expects the postal
        // code, while an empty one expects an empty box.
        EXPECT_EQ(edits.cep, *c.Nome ? "01310-100" : "");
    }
}

// ---- Tfrmbuscacnpjsefaz ----

// A cadastre that is never asked: the refused queries stop before it.
class CadastreWindow : public RegistryWindows {
protected:
    // The window receives a callback and the cadastre service. The callback only counts its calls
    // in FConfigured, which is declared before the window and so is ready when the window is
    // built.
    CadastreWindow() : FWindow({[this] { ++FConfigured; }, FDmdfx.nfe.WebServices().ConsultaCadastro()}, FDmdfx, FUi) {}

    int FConfigured = 0;
    Tfrmbuscacnpjsefaz FWindow;
};

TEST_F(CadastreWindow, TheCnpjBoxTakesDigitsAndTheStateCapitals) {
    FWindow.show();
    // Dots, slash, dash and letter are all dropped, which leaves the 14 digits.
    QTest::keyClicks(FWindow.edtcnpj, "11.222/333-0001a81");
    EXPECT_EQ(FWindow.edtcnpj->text(), "11222333000181");
    QTest::keyClick(FWindow.edtcnpj, Qt::Key_Backspace);
    EXPECT_EQ(FWindow.edtcnpj->text(), "1122233300018");
    QTest::keyClick(FWindow.edtcnpj, Qt::Key_Return);
    EXPECT_EQ(FWindow.focusWidget(), FWindow.edtuf);
    // The state takes two letters and makes them capitals, so the x finds no room.
    QTest::keyClicks(FWindow.edtuf, "spx");
    EXPECT_EQ(FWindow.edtuf->text(), "SP");
}

TEST_F(CadastreWindow, RefusedQueriesAndAnEarlyConfirmGoBackToTheCnpj) {
    // Two rows lack a box, and the third has a wrong last check digit, 82 where 81 is right. The
    // fourth has good data but confirms before any query. The button is a pointer to member, so
    // each row can name the one it presses.
    const struct {
        const char *Cnpj, *Uf, *Message;
        QPushButton *Tfrmbuscacnpjsefaz::*Button;
    } cases[] = {
        {"", "SP", FaltaDados, &Tfrmbuscacnpjsefaz::btconsultar},
        {"11222333000181", "", FaltaDados, &Tfrmbuscacnpjsefaz::btconsultar},
        {"11222333000182", "SP", CnpjInvalido, &Tfrmbuscacnpjsefaz::btconsultar},
        {"11222333000181", "SP", NenhumaConsulta, &Tfrmbuscacnpjsefaz::btconfirmar},
    };
    FWindow.show();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Message);
        // Cleared for each row so that the count of one below refers to this row alone.
        FUi.Messages.clear();
        FWindow.edtcnpj->setText(c.Cnpj);
        FWindow.edtuf->setText(c.Uf);
        // Moves the focus away first; otherwise finding it on the CNPJ box could be left over from
        // the row before.
        FWindow.edtnome->setFocus();
        QTest::mouseClick(FWindow.*c.Button, Qt::LeftButton);
        ASSERT_EQ(FUi.Messages.size(), 1u);
        EXPECT_EQ(FUi.Messages[0].Line1, c.Message);
        EXPECT_TRUE(FUi.Messages[0].Beeped);
        EXPECT_EQ(FWindow.focusWidget(), FWindow.edtcnpj);
        EXPECT_TRUE(FWindow.isVisible());
    }
    // The callback never ran, so each refusal came before the service was set up.
    EXPECT_EQ(FConfigured, 0);
}

TEST_F(CadastreWindow, CancelEmptiesEverythingButTheCnpj) {
    // The values follow the order of the struct's members, so a new member in the middle would
    // shift them. The city holds the single byte C3, which is Ã in Latin-1.
    const TRegistryQueryEdits shown{"11222333000181",
                                    "110042490114",
                                    "PADARIA",
                                    "PAO QUENTE",
                                    "AV PAULISTA",
                                    "1000",
                                    "CJ 12",
                                    "BELA VISTA",
                                    "01310100",
                                    "S\xC3O PAULO",
                                    "SP",
                                    "",
                                    ""};
    const TRegistryQueryEdits edits =
        WhileOpen<Tfrmbuscacnpjsefaz>([&] { return RunRegistryWindow(FWindow, shown); },
                                      [](Tfrmbuscacnpjsefaz &w) {
                                          // The byte string has become proper text in the box,
                                          // with its accent.
                                          EXPECT_EQ(w.edtcidade->text(), QString::fromUtf8("SÃO PAULO"));
                                          EXPECT_EQ(w.edtcep->text(), "01310100");
                                          // Escape in a box cancels the window just as its button
                                          // would.
                                          QTest::keyClick(w.edtuf, Qt::Key_Escape);
                                      });
    EXPECT_FALSE(FWindow.isVisible());
    EXPECT_EQ(edits.cnpj, "11222333000181");
    // Every box filled above except the CNPJ has to come back empty.
    for (const std::string *box : {&edits.uf, &edits.ie, &edits.nome, &edits.fantasia, &edits.cep, &edits.endereco,
                                   &edits.numero, &edits.complemento, &edits.bairro, &edits.cidade})
        EXPECT_EQ(*box, "");
}

// The desk's port on the demo company: the NF-e settings load, the state's
// service cannot be reached (no certificate is installed), and the window
// reports it and empties the boxes.
TEST(RegistryWindowsOnTheDesk, AFailingCadastreShowsTheTwoLineAlertAndEmptiesTheBoxes) {
    // Widgets need a QApplication, so this comes before anything that may build one.
    testsupport::EnsureQtApplication();
    engine::TComponentsRuntime runtime;
    testsupport::TempFolder run;
    testing::DemoDesk desk(run.Path());
    testing::ScriptedUi ui;
    // Receives the scripted ui, so the messages of the windows it opens are recorded in
    // ui.Messages instead of being shown.
    WindowsDialogs windows(nullptr, &ui);
    Tdmdfx dmdfx(desk.Dm(), windows);
    dmdfx.DataModuleCreate();

    TRegistryQueryEdits given = Opened("11.222.333/0001-81", "SP");
    // A marker from before the query: finding the box empty later proves that the failure cleared
    // it.
    given.nome = "ANTES";
    std::string nome;
    const TRegistryQueryEdits edits =
        WhileOpen<Tfrmbuscacnpjsefaz>([&] { return windows.buscacnpjsefaz(dmdfx, given); },
                                      [&](Tfrmbuscacnpjsefaz &w) {
                                          // Enter in the state box starts the query, and the name
                                          // is read while the window is still up, before
                                          // cancelling could empty it as well.
                                          QTest::keyClick(w.edtuf, Qt::Key_Return);
                                          nome = w.edtnome->text().toStdString();
                                          // A failed query leaves nothing to confirm, so this
                                          // click gives the second message and the window stays
                                          // open. The cancel below then lets the modal call
                                          // return.
                                          QTest::mouseClick(w.btconfirmar, Qt::LeftButton);
                                          if (w.isVisible())
                                              QTest::mouseClick(w.btcancelar, Qt::LeftButton);
                                      });
    ASSERT_EQ(ui.Messages.size(), 2u);
    const testing::ShownMessage &failed = ui.Messages[0];
    EXPECT_EQ(failed.Window, MessageWindow::AlertaObs);
    EXPECT_EQ(failed.Line1, CadastroFalhou);
    EXPECT_EQ(failed.Line2, "* * *");
    // Checked before Details is dereferenced. The text of the error depends on the machine, so the
    // test asks only for one line that is not empty.
    ASSERT_TRUE(failed.Details.has_value());
    ASSERT_EQ(failed.Details->size(), 1u);
    EXPECT_FALSE(failed.Details->front().empty());
    EXPECT_TRUE(failed.Beeped);
    EXPECT_EQ(nome, "");
    EXPECT_EQ(ui.Messages[1].Line1, NenhumaConsulta);
    EXPECT_EQ(edits.nome, "");
    // The CNPJ was given with dots, slash and dash, but the service receives the digits alone.
    EXPECT_EQ(dmdfx.nfe.WebServices().ConsultaCadastro().CNPJ(), "11222333000181");
}

} // namespace
} // namespace app
