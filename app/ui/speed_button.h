// A command button of the desk's windows as a column of them shows it: its
// caption names its key, it never takes the focus from the grid or field the
// key is typed in, and it fills the column's width.
#pragma once

#include <QString>

class QToolButton;
class QWidget;

namespace app {

QToolButton *SpeedButton(const char *Name, const QString &Caption, QWidget *Parent);

} // namespace app
