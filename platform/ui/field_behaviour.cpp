/*
 * Adds keyboard, colour and input behaviour to existing edits without subclassing them. Much of it
 * runs through EventHook, an event filter whose handler returns true to swallow an event and false
 * to let it go on; letter case uses a validator and dates an input mask. Qt runs the filter
 * installed last first, so the order of the calls decides which behaviour sees a key before the
 * others.
 */
#include "platform/ui/field_behaviour.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QValidator>
#include <functional>

namespace ui {

namespace {

// Runs Handle on every event of the widget it is installed on; a true
// result swallows the event.
class EventHook : public QObject {
public:
    // The target becomes the parent and deletes the hook with itself, which is why callers drop
    // the pointer that new returns.
    EventHook(QWidget *Target, std::function<bool(QWidget *, QEvent *)> Handle)
        : QObject(Target), FHandle(std::move(Handle)) {
        Target->installEventFilter(this);
    }
    bool eventFilter(QObject *Watched, QEvent *Event) override {
        return FHandle(static_cast<QWidget *>(Watched), Event);
    }

private:
    std::function<bool(QWidget *, QEvent *)> FHandle;
};

// Turns every letter typed into a capital (Upper) or a small letter.
class LetterCase : public QValidator {
public:
    LetterCase(QObject *Parent, bool Upper) : QValidator(Parent), FUpper(Upper) {}
    State validate(QString &Input, int &) const override {
        // Rewrites the text in place and accepts it, so no input is refused, only changed.
        Input = FUpper ? Input.toUpper() : Input.toLower();
        return Acceptable;
    }

private:
    bool FUpper;
};

void Paint(QWidget *Edit, bool Focused, const QColor &Unfocused) {
    QPalette palette = Edit->palette();
    // The focused colour is looked up in the application's palette, since the edit's own base
    // colour may already be the unfocused one.
    palette.setColor(QPalette::Base, Focused ? QApplication::palette().color(QPalette::Base) : Unfocused);
    Edit->setPalette(palette);
}

} // namespace

void MoveWithEnterAndArrows(QWidget *Edit) {
    new EventHook(Edit, [](QWidget *Widget, QEvent *Event) {
        if (Event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent *>(Event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Down) {
            QWidget *next = Widget->nextInFocusChain();
            // The focus chain is a ring, so the search ends at the widget itself when no other one
            // is visible, enabled and reachable by Tab.
            while (next != Widget && !(next->focusPolicy() & Qt::TabFocus && next->isEnabled() && next->isVisible()))
                next = next->nextInFocusChain();
            next->setFocus(Qt::TabFocusReason);
            return true;
        }
        if (key == Qt::Key_Up) {
            QWidget *previous = Widget->previousInFocusChain();
            while (previous != Widget &&
                   !(previous->focusPolicy() & Qt::TabFocus && previous->isEnabled() && previous->isVisible()))
                previous = previous->previousInFocusChain();
            previous->setFocus(Qt::BacktabFocusReason);
            return true;
        }
        return false;
    });
}

void FocusInTurn(std::span<QWidget *const> Order, QWidget *From, int Step) {
    const auto count = static_cast<int>(Order.size());
    int at = 0;
    while (at < count && Order[at] != From)
        ++at;
    // A widget that is not in the list moves nothing; this also covers an empty list, which would
    // otherwise divide by zero below.
    if (at == count)
        return;
    // The remainder is negative for a negative sum, so count is added before the second one: from
    // 0 with step -1 among 3, -1 becomes 2, the last widget.
    Order[((at + Step) % count + count) % count]->setFocus(Step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

void ColourOnFocus(QWidget *Edit) {
    // The inactive border of the system's windows is its mid tone here.
    ColourOnFocus(Edit, QApplication::palette().color(QPalette::Midlight));
}

void ColourOnFocus(QWidget *Edit, const QColor &Unfocused) {
    // Painted once now, as the hook only reacts to later focus changes.
    Paint(Edit, Edit->hasFocus(), Unfocused);
    new EventHook(Edit, [Unfocused](QWidget *Widget, QEvent *Event) {
        if (Event->type() == QEvent::FocusIn || Event->type() == QEvent::FocusOut)
            Paint(Widget, Event->type() == QEvent::FocusIn, Unfocused);
        return false;
    });
}

void UpperCaseEdit(QLineEdit *Edit) {
    // An edit holds one validator, so this replaces any set before, the lower-case one included.
    Edit->setValidator(new LetterCase(Edit, true));
}

void LowerCaseEdit(QLineEdit *Edit) {
    Edit->setValidator(new LetterCase(Edit, false));
}

void AmountEdit(QLineEdit *Edit) {
    new EventHook(Edit, [](QWidget *Widget, QEvent *Event) {
        if (Event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(Event);
        const QString text = key->text();
        if (key->key() == Qt::Key_Backspace || text.isEmpty() || !text.at(0).isPrint())
            return false; // Backspace and keys that type nothing (arrows, Enter) go on
        // A typed point is entered as a comma, the decimal sign accepted here; insert also
        // replaces selected text, as typing would.
        if (text == ".") {
            static_cast<QLineEdit *>(Widget)->insert(",");
            return true;
        }
        // Of the printable keys only digits and the comma get through; letters, blanks and a minus
        // sign are swallowed.
        return !(text.size() == 1 && (text.at(0).isDigit() || text == ","));
    });
}

void DateEdit(QLineEdit *Edit) {
    // Each 9 stands for a digit, the slashes are fixed, and the blank after the semicolon fills
    // places not yet typed.
    Edit->setInputMask("99/99/9999; ");
}

QString DateText(const QLineEdit *Edit) {
    // Unlike text(), this keeps the mask's blanks, so under the date mask the parts stay at fixed
    // positions even when digits are missing.
    return Edit->displayText();
}

} // namespace ui
