// PickerWindow: what the desk's small pickers share. A large heading over a
// read-only grid of one data source and the buttons "ENTER - Ok" and
// "ESC - Voltar". Enter or a double click in the grid, or the OK button,
// close the window on the grid's row; Escape or the back button leave the
// dataset without a row. Closing the window any other way goes back too, so
// a window closed without a choice never hands one on. The grid's last
// column takes the room the others leave.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

#include "app/ui/window_pieces.h"

namespace db {
class TDataSource;
} // namespace db

namespace ui {
class DatasetModel;
} // namespace ui

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QString;
class QTableView;
class QVBoxLayout;

namespace app {

using PickerColumn = DesignedColumn;

class PickerWindow : public QDialog {
public:
    ~PickerWindow() override;

    QLabel *titulo;
    QTableView *grid;
    QPushButton *btok, *btvoltar;

    // OK: closes the window, then does what the picker does with the choice.
    void Ok();
    // Back: leaves the dataset without a row and closes the window.
    void reject() override;
    void done(int Result) override;

protected:
    PickerWindow(const char *Name, const char *Caption, const char *Heading, db::TDataSource &Source,
                 const std::vector<PickerColumn> &Columns, QWidget *Parent);

    // What the picker does after OK closed it; nothing by default.
    virtual void Chosen() {}
    // Filters the dataset so that it holds no row.
    virtual void LeaveNoRow() = 0;
    // Saves the grids' layouts; called once per showing as the window
    // closes, before going back empties the list (which lays it out anew).
    virtual void SaveLayouts() {}
    void showEvent(QShowEvent *Event) override;
    // A key of the grid besides Enter and Escape; true when it was used.
    virtual bool GridKey(int Key);
    // Where a picker adds its own pieces, between the grid and the buttons.
    QVBoxLayout *Body() const { return FBody; }
    // Adds to Line the label "Procurar por:" and the disabled box that the
    // grid's typing fills.
    QLineEdit *SearchBox(QHBoxLayout &Line);
    // A key typed on the grid edits the search box: Backspace takes its last
    // character off, a character that Takes accepts is appended in capitals.
    // True when the key was used.
    static bool TypeIntoSearch(QLineEdit &Box, const QString &Text, int Key, const std::function<bool(QChar)> &Takes);
    ui::DatasetModel &Model() const { return *FModel; }

    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void KeepLayouts();

    std::unique_ptr<ui::DatasetModel> FModel;
    QVBoxLayout *FBody;
    bool FLayoutsKept = false;
};

} // namespace app
