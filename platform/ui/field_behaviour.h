// What every edit of the desk's windows does alike: Enter and Down move to
// the next focus stop and Up to the previous one, the edit's colour shows
// where the focus is, text edits type in capitals (or small letters), amount edits take digits
// and one decimal comma ("." types ","), and date edits show the mask
// "99/99/9999", whose empty text reads "  /  /    ".
#pragma once

#include <QColor>
#include <QString>

#include <span>

class QLineEdit;
class QWidget;

namespace ui {

// Enter (either key) and Down move the focus to the next stop of Edit's
// window, Up to the previous one.
void MoveWithEnterAndArrows(QWidget *Edit);
// The focus goes Step stops on from From in Order, round the end, as the Tab
// key would take it there (an edit reached so has its text selected). A From
// outside Order moves nothing.
void FocusInTurn(std::span<QWidget *const> Order, QWidget *From, int Step);
// Edit is drawn in the inactive-border colour and switches to the window
// colour while it has the focus.
void ColourOnFocus(QWidget *Edit);
// The same with another colour while Edit (a grid, say) lacks the focus.
void ColourOnFocus(QWidget *Edit, const QColor &Unfocused);
// Letters typed into Edit become capitals.
void UpperCaseEdit(QLineEdit *Edit);
// Letters typed into Edit become small letters.
void LowerCaseEdit(QLineEdit *Edit);
// Edit takes only digits, "," and Backspace; "." types ",".
void AmountEdit(QLineEdit *Edit);
// Edit takes a date "99/99/9999"; DateText reads it with its blanks.
void DateEdit(QLineEdit *Edit);
QString DateText(const QLineEdit *Edit);

} // namespace ui
