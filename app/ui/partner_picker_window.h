// The partner picker `Tfrmbuscacli` over tblcli: the list by name with the
// current partner's details beside it, a typed search (the grid's keys build
// the search text; a name's beginning jumps, other words filter), three
// orders (F7, F8, F9), the register through the dialogs port (INS, F2) for
// users with the access code, the filter builder (F10) and its removal
// (F11), and the partner's web page. The choice is tblcli's current row;
// going back leaves tblcli filtered by "codigo<0". The grid's layout is kept
// in "gridbuscaclita.cnf".
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/purchasing/dialogs.h"
#include "app/purchasing/user_interface.h"
#include "app/ui/picker_window.h"

class QLineEdit;
class QRadioButton;

namespace ui {
class FieldView;
} // namespace ui

namespace app {

class Tfrmbuscacli : public PickerWindow {
public:
    // Temacesso answers whether the user holds an access code.
    Tfrmbuscacli(Tdm &Dm, Dialogs &Janelas, UserInterface &Ui, std::function<bool(int)> Temacesso,
                 QWidget *Parent = nullptr);
    ~Tfrmbuscacli() override;

    std::string filtro;
    int codigo_cliente_selecionado = 0;

    QLineEdit *edtbusca;
    QRadioButton *rgcCodigo, *rgcNome, *rgcCnpj; // "Ordenação"
    QPushButton *btnovo, *btaltera, *btfiltro, *btdesfiltra, *btpagina;

    void Novo();
    void Alterar();
    void Filtragem();
    void Desfiltrar();
    void Pagina();

protected:
    void showEvent(QShowEvent *Event) override;
    void LeaveNoRow() override;
    void SaveLayouts() override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    Tdm &FDm;
    Dialogs &FJanelas;
    UserInterface &FUi;
    std::function<bool(int)> FTemacesso;
    std::vector<std::unique_ptr<ui::FieldView>> FViews;
};

// Shows the picker modally over Parent; tblcli holds the answer.
void OpenBuscaCli(Tdm &Dm, Dialogs &Janelas, UserInterface &Ui, std::function<bool(int)> Temacesso,
                  const std::string &Filtro, int Codigo, QWidget *Parent);

} // namespace app
