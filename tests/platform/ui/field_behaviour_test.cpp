// The shared edit behaviour offscreen: keys typed into amount, upper-case
// and date edits, Enter and the arrows moving between the focus stops, and
// the colour of the focused edit.
#include "platform/ui/field_behaviour.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "qt_application.h"

namespace ui {
namespace {

class FieldBehaviour : public ::testing::Test {
protected:
    // Widgets can't be created without an application object, so each test makes sure of it first.
    void SetUp() override { testsupport::EnsureQtApplication(); }
};

// A typed point turns into a comma, and whatever is neither digit nor separator is dropped without
// ending the input: "1a2-3 b" leaves "123". Signs and the exponent letter are refused too.
TEST_F(FieldBehaviour, AmountEditsTakeDigitsAndOneKindOfComma) {
    const struct {
        const char *Typed, *Shown;
    } cases[] = {
        {"12,50", "12,50"}, {"12.50", "12,50"}, {"1a2-3 b", "123"}, {"R$ 7", "7"}, {"+-e5", "5"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Typed);
        QLineEdit edit;
        AmountEdit(&edit);
        QTest::keyClicks(&edit, c.Typed);
        EXPECT_EQ(edit.text(), c.Shown);
    }
    // Backspace also arrives as a key press, so a filter that lets only digits and commas through
    // would block it.
    QLineEdit edit;
    AmountEdit(&edit);
    QTest::keyClicks(&edit, "123");
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), "12");
}

TEST_F(FieldBehaviour, UpperCaseEditsTypeCapitals) {
    QLineEdit edit;
    UpperCaseEdit(&edit);
    // The blanks, the apostrophe and the digit have no capital form and must pass unchanged.
    QTest::keyClicks(&edit, "joao d'avila 7");
    EXPECT_EQ(edit.text(), "JOAO D'AVILA 7");
}

TEST_F(FieldBehaviour, DateEditsShowTheirMask) {
    QLineEdit edit;
    DateEdit(&edit);
    // The empty mask keeps its blanks: two for the day, two for the month and four for the year.
    EXPECT_EQ(DateText(&edit), "  /  /    ");
    QTest::keyClicks(&edit, "05032024");
    EXPECT_EQ(DateText(&edit), "05/03/2024");
    QLineEdit letters;
    DateEdit(&letters);
    // Refused letters use up no place in the mask, so the 1 lands in the first position of the
    // day.
    QTest::keyClicks(&letters, "ab1");
    EXPECT_EQ(DateText(&letters), "1 /  /    ");
}

// The keys walk a ring of three edits: Enter on the last goes to the first, and Up on the first
// goes to the last. The button shows that a widget without a focus policy is passed over.
TEST_F(FieldBehaviour, EnterAndArrowsMoveBetweenTheFocusStops) {
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    QLineEdit *edits[3];
    // A reference to the pointer, so that the loop fills the array. The window owns the edits and
    // deletes them.
    for (QLineEdit *&edit : edits) {
        edit = new QLineEdit(&window);
        layout->addWidget(edit);
        MoveWithEnterAndArrows(edit);
    }
    auto *button = new QPushButton("nao para aqui", &window);
    button->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(button);
    window.show();
    // Without an active window focusWidget returns null and no key could be sent.
    QApplication::setActiveWindow(&window);
    edits[0]->setFocus();
    const struct {
        Qt::Key Key;
        int Then;
    } steps[] = {{Qt::Key_Return, 1}, {Qt::Key_Down, 2}, {Qt::Key_Enter, 0}, {Qt::Key_Up, 2}, {Qt::Key_Up, 1}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.Then);
        // Each key goes to the edit the step before reached, so the table is one walk: 0, 1, 2, 0,
        // 2, 1.
        QTest::keyClick(QApplication::focusWidget(), step.Key);
        EXPECT_EQ(QApplication::focusWidget(), edits[step.Then]);
    }
}

// Steps wrap in both directions and may exceed the number of widgets: from 1 by 4 gives 5, which
// is place 2 of three, and from 0 by -1 gives 2.
TEST_F(FieldBehaviour, FocusInTurnGoesRoundTheOrderAndSelectsTheText) {
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    QLineEdit *edits[3];
    for (QLineEdit *&edit : edits) {
        edit = new QLineEdit("texto", &window);
        layout->addWidget(edit);
    }
    // On the stack but with a parent: declared after the window, it is destroyed first and leaves
    // the window's children before the window deletes them.
    QLineEdit outside("fora", &window);
    layout->addWidget(&outside);
    window.show();
    QApplication::setActiveWindow(&window);
    QWidget *const order[] = {edits[0], edits[1], edits[2]};
    const struct { int From, Step, Then; } moves[] = {{0, 1, 1}, {2, 1, 0}, {0, -1, 2}, {1, -1, 0}, {1, 4, 2}};
    for (const auto &move : moves) {
        SCOPED_TRACE(testing::Message() << move.From << " by " << move.Step);
        edits[move.From]->setFocus();
        FocusInTurn(order, edits[move.From], move.Step);
        EXPECT_EQ(QApplication::focusWidget(), edits[move.Then]);
        EXPECT_EQ(edits[move.Then]->selectedText(), "texto");
    }
    // A starting widget that isn't in the order has no next one, so the focus stays where it is.
    outside.setFocus();
    FocusInTurn(order, &outside, 1);
    EXPECT_EQ(QApplication::focusWidget(), &outside);
}

TEST_F(FieldBehaviour, TheFocusedEditTakesTheWindowColour) {
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *first = new QLineEdit(&window), *second = new QLineEdit(&window);
    layout->addWidget(first);
    layout->addWidget(second);
    ColourOnFocus(first);
    ColourOnFocus(second);
    window.show();
    QApplication::setActiveWindow(&window);
    first->setFocus();
    // Lets pending events run before the palettes are compared.
    QApplication::processEvents();
    // The focused edit is expected to show the application's own base colour, and the others a
    // different one.
    const QColor focused = QApplication::palette().color(QPalette::Base);
    EXPECT_EQ(first->palette().color(QPalette::Base), focused);
    EXPECT_NE(second->palette().color(QPalette::Base), focused);
    // Moving on must undo the first edit's colour as well as set the second's.
    second->setFocus();
    QApplication::processEvents();
    EXPECT_NE(first->palette().color(QPalette::Base), focused);
    EXPECT_EQ(second->palette().color(QPalette::Base), focused);
}

} // namespace
} // namespace ui
