// The product picker `Tfrmbuscaprod`: the product list with a typed search
// (the grid's keys build the search text; a description's beginning jumps,
// other words filter), the products similar to the current one below it
// (F6), and the product register and history opened through the dialogs
// port. The choice is tblprod's current row; going back leaves tblprod
// filtered by "codigo=-999999". The grids' layouts are kept in
// "gridbuscaprodcompra.cnf" and "gridbuscaprodsimilarcompra.cnf".
#pragma once

#include <memory>

#include "app/purchasing/dialogs.h"
#include "app/purchasing/user_interface.h"
#include "app/ui/picker_window.h"

class QLineEdit;

namespace app {

class Tfrmbuscaprod : public PickerWindow {
public:
    Tfrmbuscaprod(Tdm &Dm, Dialogs &Janelas, UserInterface &Ui, const TProductPickerRequest &Request,
                  QWidget *Parent = nullptr);
    ~Tfrmbuscaprod() override;

    std::string filtroprod;
    bool filtrado;
    // The invoice item the caller picks for, and the typed search text.
    QLineEdit *edtref, *edtbarra, *edtdescricao, *edtun, *edtcusto, *edtbusca;
    QTableView *dbgridsimilar;
    QPushButton *btnova, *btclone, *btaltera, *bthistorico;

    // The buttons' commands.
    void Novo();
    void Clonar();
    void Editar();
    void Historico();
    // ENTER on the similar grid.
    void TomarSimilar();
    // A key typed on either grid: it edits the search text, the double
    // quote swallowed.
    bool TypedKey(const QString &Text, int Key);

protected:
    void showEvent(QShowEvent *Event) override;
    void LeaveNoRow() override;
    void SaveLayouts() override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void Search();
    // The similar grid reads its rows again: the list's current product moved.
    void ShowSimilars();

    Tdm &FDm;
    Dialogs &FJanelas;
    UserInterface &FUi;
    std::unique_ptr<ui::DatasetModel> FSimilarModel;
    bool FLayoutsLoaded = false;
};

// Shows the picker modally over Parent; the chosen product's code, or none.
Choice<int> OpenBuscaProd(Tdm &Dm, Dialogs &Janelas, UserInterface &Ui, const TProductPickerRequest &Request,
                          QWidget *Parent);

} // namespace app
