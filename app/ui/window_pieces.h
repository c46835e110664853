// Pieces every desk window is built of: the title band over its content and
// the command buttons whose captions name their keys.
#pragma once

class QLabel;
class QPushButton;
class QWidget;

namespace app {

// The bold, larger title band at the top of a window.
QLabel *Heading(QWidget *Window, const char *Text);
// A command button: it never takes the focus from the field or grid the
// key is typed in, and Enter never presses it as the window's default.
QPushButton *Command(QWidget *Parent, const char *Name, const char *Caption);

} // namespace app
