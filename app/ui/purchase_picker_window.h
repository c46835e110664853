// Tfrmbuscacompras: the picker of posted purchases over qrcompras, limited
// by the caller's `filtro`, with the current purchase's items below the
// grid. OK leaves qrcompras on the chosen purchase; going back leaves it
// filtered by "numero<0", showing no row.
#pragma once

#include <memory>
#include <string>

#include "app/ui/picker_window.h"

namespace app {

class Tdm;

class Tfrmbuscacompras : public PickerWindow {
public:
    explicit Tfrmbuscacompras(Tdm &Dm, QWidget *Parent = nullptr);
    ~Tfrmbuscacompras() override;

    std::string filtro;
    QTableView *dbgriditens;

    // Opens the purchases under `filtro` and their items; run before each
    // showing (a failure raises to the opener).
    void FormShow();

protected:
    void LeaveNoRow() override;

private:
    Tdm &FDm;
    std::unique_ptr<ui::DatasetModel> FItems;
};

// Shows the picker modally over Parent; qrcompras holds the answer.
void OpenBuscaCompras(Tdm &Dm, const std::string &Filtro, QWidget *Parent);

} // namespace app
