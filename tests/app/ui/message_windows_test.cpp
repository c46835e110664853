// The message windows offscreen: which key or click closes each window with
// which answer for each type, when the OK button shows, the second line of a
// one-line message, the width rule of the screen and the please-wait notice.
#include "app/ui/message_windows.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "app/purchasing/layer_messages.h"
#include "app/purchasing/purchase_import.h"
#include "engine/storage/errors/engine_error.h"
#include "lookups/company_registry.h"
#include "nfe/services/nfe_component.h"
#include "nfe/writer/document_set.h"
#include "platform/rtl/exceptions.h"
#include "qt_application.h"
#include "test_data.h"

namespace app {
namespace {

// Above the 1365 limit that the width test pins down, so tests that are not about width get the
// wide layout.
constexpr int WideScreen = 1920;

enum class Act { Enter, Escape, ClickOk, ClickCancel };

// Labels a table row in SCOPED_TRACE, as in "1 Escape". ClickCancel breaks out to the last return,
// so that the function also ends in a return after the switch.
const char *Name(Act What) {
    switch (What) {
    case Act::Enter:
        return "Enter";
    case Act::Escape:
        return "Escape";
    case Act::ClickOk:
        return "click OK";
    case Act::ClickCancel:
        break;
    }
    return "click Voltar";
}

// Keys go to the window itself, not to a child. QAbstractButton::click() does not depend on
// visibility, so a row can press OK while the button is hidden and check that the window ignores
// it.
template <typename Window> void Do(Window &W, Act What) {
    switch (What) {
    case Act::Enter:
        QTest::keyClick(&W, Qt::Key_Return);
        break;
    case Act::Escape:
        QTest::keyClick(&W, Qt::Key_Escape);
        break;
    case Act::ClickOk:
        W.btok->click();
        break;
    case Act::ClickCancel:
        W.btcancela->click();
        break;
    }
}

// One row: OkVisible is checked after show and before the act, Closes and Answer after it. Answer
// is true for yes.
struct Case {
    int Tipo;
    Act What;
    bool OkVisible, Closes, Answer;
};

class MessageWindows : public ::testing::Test {
protected:
    // Qt needs a QApplication before the first widget is built, and each test here builds widgets.
    void SetUp() override { testsupport::EnsureQtApplication(); }
};

TEST_F(MessageWindows, AlertaAnswersByTypeAndKey) {
    // The OK button belongs to Question alone here. EscapeOnly stays open on Enter and even on a
    // click of the hidden OK. The last row passes a bare 3, which behaves the same way on Enter.
    const Case cases[] = {
        {Notice, Act::Enter, false, true, false},        {Notice, Act::Escape, false, true, false},
        {Question, Act::Enter, true, true, true},        {Question, Act::Escape, true, true, false},
        {Question, Act::ClickOk, true, true, true},      {Question, Act::ClickCancel, true, true, false},
        {EscapeOnly, Act::Enter, false, false, false},   {EscapeOnly, Act::Escape, false, true, false},
        {EscapeOnly, Act::ClickOk, false, false, false}, {3, Act::Enter, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.Tipo) + " " + Name(c.What));
        Tfrmalerta window(WideScreen);
        // The type has to be in place before show(), because the button's visibility is read right
        // after it.
        window.tipo = c.Tipo;
        window.escolha = 1; // activation starts every answer at no
        window.show();
        EXPECT_EQ(window.btok->isVisible(), c.OkVisible);
        Do(window, c.What);
        // The window was opened with show() and not exec(), so the test keeps control and can see
        // whether the act hid it.
        EXPECT_EQ(window.isVisible(), !c.Closes);
        // 1 means yes. For {Notice, Enter} the row expects no although 1 was stored before show(),
        // so a leftover answer would fail it.
        EXPECT_EQ(window.escolha == 1, c.Answer);
    }
}

TEST_F(MessageWindows, AlertaobsWithDetailsAnswersByTypeAndKey) {
    // EscapeOnly differs from the plain window: OK is visible, a click on it answers yes, and
    // Enter closes with no instead of being ignored.
    const Case cases[] = {
        {Notice, Act::Enter, false, true, false},     {Notice, Act::Escape, false, true, false},
        {Question, Act::Enter, true, true, true},     {Question, Act::Escape, true, true, false},
        {EscapeOnly, Act::Enter, true, true, false},  {EscapeOnly, Act::ClickOk, true, true, true},
        {EscapeOnly, Act::Escape, true, true, false}, {EscapeOnly, Act::ClickCancel, true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.Tipo) + " " + Name(c.What));
        Tfrmalerta2 window;
        window.tipo = c.Tipo;
        window.show();
        EXPECT_EQ(window.btok->isVisible(), c.OkVisible);
        // The free function has to agree with the button on screen; its first argument is true for
        // this window with details.
        EXPECT_EQ(OkShown(true, c.Tipo), c.OkVisible);
        Do(window, c.What);
        EXPECT_EQ(window.isVisible(), !c.Closes);
        EXPECT_EQ(window.confirmar, c.Answer);
    }
}

// Runs Show while a timer reads the open message window and presses Key in it.
template <typename Window> std::pair<bool, QStringList> Answered(const std::function<bool()> &Show, Qt::Key Key) {
    QStringList seen;
    // The timer is set before Show because Show blocks in the modal window's event loop. The zero
    // timeout fires inside that loop, when the window is already open.
    QTimer::singleShot(0, [&] {
        // A null or differently typed modal widget leaves the list empty, so the comparison in the
        // caller also proves which window class was opened.
        auto *window = dynamic_cast<Window *>(QApplication::activeModalWidget());
        if (window == nullptr)
            return;
        seen << window->alerta1->text() << window->alerta2->text();
        // Resolved at compile time, so the instantiation for Tfrmalerta never touches obs. The
        // texts are all read before the key, which closes the window.
        if constexpr (std::is_same_v<Window, Tfrmalerta2>)
            seen << window->obs->toPlainText();
        QTest::keyClick(window, Key);
    });
    const bool answer = Show();
    return {answer, seen};
}

TEST_F(MessageWindows, RoutinesFillTheLinesAndReturnTheAnswer) {
    // With a single line given, the second label is filled with "* * *". Enter on a Question
    // returns true.
    auto [yes, seen] =
        Answered<Tfrmalerta>([] { return alerta("Gravar a compra ?", Question, WideScreen); }, Qt::Key_Return);
    EXPECT_TRUE(yes);
    EXPECT_EQ(seen, QStringList({"Gravar a compra ?", "* * *"}));

    // std::nullopt for the details selects the plain window; a list, as in the next call, selects
    // Tfrmalerta2.
    std::tie(yes, seen) = Answered<Tfrmalerta>(
        [] {
            // The literal is split after \xE7 because the letters of "ada" are hex digits and
            // would otherwise be read as part of the escape.
            return alertaobs("Nota j\xE1 lan\xE7"
                             "ada",
                             "Linha 2", std::nullopt, Notice, WideScreen);
        },
        Qt::Key_Return);
    EXPECT_FALSE(yes);
    EXPECT_EQ(seen, QStringList({QString::fromUtf8("Nota já lançada"), "Linha 2"}));

    // The details arrive as one text with a line break between the items.
    std::tie(yes, seen) = Answered<Tfrmalerta2>(
        [] {
            return alertaobs("Um", "Dois", std::vector<std::string>{"item 1", "item 2"}, Question, WideScreen);
        },
        Qt::Key_Return);
    EXPECT_TRUE(yes);
    EXPECT_EQ(seen, QStringList({"Um", "Dois", "item 1\nitem 2"}));
}

// A message of each layer, caught as the windows catch one, reaches the
// message window as it was written: the engine's and the desk's in the code
// page, the NF-e layer's and the registry's in UTF-8 through the desk's edge.
TEST_F(MessageWindows, EveryLayersMessageReachesTheScreenAsWritten) {
    std::string noVersion = testsupport::ReadTestData("nfe/supplier/supplier_invoice_authorised.xml");
    for (size_t at; (at = noVersion.find(" versao=\"4.00\"")) != std::string::npos;)
        noVersion.erase(at, 15);
    nfe::TDfxNFe component;
    // Fails throws the layer's exception. Shown is a fragment, since the check is "contains" and a
    // layer may put more text around it.
    const struct {
        const char *Layer;
        std::function<void()> Fails;
        const char *Shown; // UTF-8
    } cases[] = {
        {"engine", [] { engine::RaiseEngineError(engine::DUVUZO_TABLEEXISTS, {.TableName = "a\xE7\xE3o"}); },
         "The table 'ação' already exists"},
        {"desk", [] { throw rtl::Exception(MsgSemNFe); }, "O arquivo XML não contém uma NFe válida !"},
        {"NF-e", [&] { FromNfe([&] { component.NotasFiscais()->LoadFromString(noVersion, false); }); },
         "Não encontrei o atributo: versao"},
        {"registry", [] { FromNfe([] { throw lookups::EDfxConsultaCNPJException("Código da imagem inválido"); }); },
         "Código da imagem inválido"},
    };
    WindowsUi ui;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Layer);
        // Catching by std::exception and passing what() on is the path under test. The lambda's
        // true just satisfies the signature; the answer is not checked.
        auto [answer, seen] = Answered<Tfrmalerta>(
            [&] {
                try {
                    c.Fails();
                    ADD_FAILURE() << "no failure";
                } catch (const std::exception &e) {
                    ui.alerta(e.what());
                }
                return true;
            },
            Qt::Key_Return);
        // Stops here when no message window was read, because the next lines index the first
        // element.
        ASSERT_FALSE(seen.isEmpty());
        EXPECT_TRUE(seen[0].contains(QString::fromUtf8(c.Shown))) << seen[0].toStdString();
        // UTF-8 read as a one-byte code page turns "ç" (C3 A7) into "Ã§". An "Ã" on screen
        // therefore shows that a text was decoded with the wrong encoding.
        EXPECT_FALSE(seen[0].contains(QString::fromUtf8("Ã"))) << seen[0].toStdString();
    }
}

TEST_F(MessageWindows, NarrowScreensGetTheNarrowWindow) {
    // 1366 is the first width with the wide layout and 1365 the last with the narrow one. There
    // the panel and the cancel button both give up 263 pixels: 1231 becomes 968 and 975 becomes
    // 712.
    const struct {
        int Screen, Width, PanelWidth, CancelX;
    } cases[] = {{1366, 1247, 1231, 975}, {1365, 990, 1231 - 263, 975 - 263}, {1024, 990, 1231 - 263, 975 - 263}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Screen);
        Tfrmalerta window(c.Screen);
        EXPECT_EQ(window.width(), c.Width);
        EXPECT_EQ(window.painel->width(), c.PanelWidth);
        // The label stays 16 pixels narrower than its panel in both layouts: 1215 wide, 952
        // narrow.
        EXPECT_EQ(window.alerta1->width(), c.PanelWidth - 16);
        EXPECT_EQ(window.btcancela->x(), c.CancelX);
        // Compares two conditions, so it also fails if a wide screen gets the 12 point font.
        EXPECT_EQ(window.alerta1->font().pointSize() == 12, c.Screen <= 1365);
    }
}

TEST_F(MessageWindows, PleaseWaitStaysUpWithoutWaitingUntilClosed) {
    WindowsUi ui;
    // Returns while the notice is still up; a modal call would block here and the checks below
    // would never run.
    ui.ShowPleaseWait("Importando", "Nota 123");
    QWidget *shown = nullptr;
    // The port hands out no window, so it is looked up by object name among the top-level widgets.
    // The later static_cast rests on that name.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->objectName() == "frmaviso" && top->isVisible())
            shown = top;
    ASSERT_NE(shown, nullptr);
    auto *window = static_cast<Tfrmaviso *>(shown);
    EXPECT_EQ(window->Aviso->text(), "Importando");
    EXPECT_EQ(window->avisar->text(), "Nota 123");
    EXPECT_EQ(window->avisar1->text(), "* * *");
    ui.ClosePleaseWait();
    // Passes whether closing hides the notice or destroys it.
    for (QWidget *top : QApplication::topLevelWidgets())
        EXPECT_FALSE(top->objectName() == "frmaviso" && top->isVisible());
}

} // namespace
} // namespace app
