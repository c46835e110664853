// Pieces every desk window is built of: the title band over its content,
// the command buttons whose captions name their keys, and the texts between
// the desk and the screen.
#pragma once

#include <QString>

#include <span>
#include <string>
#include <vector>

#include "platform/ui/dataset_model.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QWidget;

namespace app {

// The bold, larger title band at the top of a window.
QLabel *Heading(QWidget *Window, const char *Text);
// A command button: it never takes the focus from the field or grid the
// key is typed in, and Enter never presses it as the window's default.
QPushButton *Command(QWidget *Parent, const char *Name, const char *Caption);

// The desk keeps its texts in Windows-1252: a text as the screen shows it,
// and what the user typed as the desk keeps it.
QString Screen(const std::string &Text);
std::string Typed(const QString &Text);
std::string Typed(const QLineEdit *Edit);

// A grid column as a window designs it: the field, its title (UTF-8), its
// width in characters (0: the field's own) and whether its texts are centred.
struct DesignedColumn {
    const char *Field;
    const char *Title;
    int Width = 0;
    bool Centred = false;
    bool Bold = false;
};
// The columns a grid's model shows, titles in the desk's encoding.
std::vector<ui::TGridColumn> GridColumns(std::span<const DesignedColumn> Designed);
// A read-only grid that selects one whole row and leaves Tab to the window.
QTableView *RowGrid(QWidget *Parent, const char *Name);

} // namespace app
