// The product register's small pickers: the NCM search `Tfrmbuscacf` (typed
// search, orders F6 and F7, INS opens the NCM editor), the ANP picker
// `Tfrmbuscaanp` (typed search) and the group picker `Tfrmbuscagrupo`. A
// choice leaves the table on the chosen row; going back filters it so that
// it holds no row (dialogs.h).
#pragma once

#include "app/ui/picker_window.h"

class QRadioButton;

namespace app {

class Dialogs;
class Tdm;

class Tfrmbuscacf : public PickerWindow {
public:
    Tfrmbuscacf(Tdm &Dm, Dialogs &Janelas, QWidget *Parent = nullptr);

    QLineEdit *edtbusca;
    // The group "Ordenação": by class or by description.
    QRadioButton *rgordem_cf, *rgordem_descricao;
    QPushButton *btnovo;

    void Novo();

protected:
    void showEvent(QShowEvent *Event) override;
    void LeaveNoRow() override;
    bool GridKey(int Key) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void Order(QRadioButton *Chosen);
    Tdm &FDm;
    Dialogs &FJanelas;
};

class Tfrmbuscaanp : public PickerWindow {
public:
    explicit Tfrmbuscaanp(Tdm &Dm, QWidget *Parent = nullptr);

    QLineEdit *edtbusca;

protected:
    void showEvent(QShowEvent *Event) override;
    void LeaveNoRow() override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    Tdm &FDm;
};

class Tfrmbuscagrupo : public PickerWindow {
public:
    explicit Tfrmbuscagrupo(Tdm &Dm, QWidget *Parent = nullptr);

protected:
    void showEvent(QShowEvent *Event) override;
    void LeaveNoRow() override;

private:
    Tdm &FDm;
};

// Each shows its picker modally over Parent; the data module holds the answer.
void OpenBuscaCf(Tdm &Dm, Dialogs &Janelas, QWidget *Parent);
void OpenBuscaAnp(Tdm &Dm, QWidget *Parent);
void OpenBuscaGrupo(Tdm &Dm, QWidget *Parent);

} // namespace app
