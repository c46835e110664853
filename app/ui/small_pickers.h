// The small pickers: the payment-form picker `Tfrmbuscaforma` over
// `tblforma`, the CEST picker `Tfrmbuscacest` over the rows of `tblcest` the
// caller left, the city and the payment-plan pickers. A choice leaves the
// dataset on the chosen row; going back filters it so that it holds no row
// ("codigo=-999", "cest='*******'").
#pragma once

#include <string>

#include "app/ui/picker_window.h"

class QLineEdit;

namespace app {

class Tdm;

class Tfrmbuscaforma : public PickerWindow {
public:
    explicit Tfrmbuscaforma(Tdm &Dm, QWidget *Parent = nullptr);

    bool avista = false; // for callers; the picker itself leaves it alone

protected:
    // Each showing starts from every payment form.
    void showEvent(QShowEvent *Event) override;
    void LeaveNoRow() override;

private:
    Tdm &FDm;
};

class Tfrmbuscacest : public PickerWindow {
public:
    explicit Tfrmbuscacest(Tdm &Dm, QWidget *Parent = nullptr);

protected:
    void LeaveNoRow() override;

private:
    Tdm &FDm;
};

// The city picker `Tfrmbuscacidades` over tblcidades under the caller's
// `filtro`, by city name, with a typed search (a city's beginning jumps,
// other words filter); going back leaves "id='xxxxxx'".
class Tfrmbuscacidades : public PickerWindow {
public:
    explicit Tfrmbuscacidades(Tdm &Dm, QWidget *Parent = nullptr);

    std::string filtro;
    QLineEdit *edtbusca;

protected:
    void showEvent(QShowEvent *Event) override;
    void LeaveNoRow() override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    Tdm &FDm;
};

// The payment-plan picker `Tfrmbuscapgto` over every plan of tblpgto; going
// back ("ESC - Cancelar") leaves "codigo=-999999".
class Tfrmbuscapgto : public PickerWindow {
public:
    explicit Tfrmbuscapgto(Tdm &Dm, QWidget *Parent = nullptr);

protected:
    void showEvent(QShowEvent *Event) override;
    void LeaveNoRow() override;

private:
    Tdm &FDm;
};

// Each shows its picker modally over Parent; the data module holds the answer.
void OpenBuscaForma(Tdm &Dm, QWidget *Parent);
void OpenBuscaCest(Tdm &Dm, QWidget *Parent);
void OpenBuscaCidades(Tdm &Dm, const std::string &Filtro, QWidget *Parent);
void OpenBuscaPgto(Tdm &Dm, QWidget *Parent);

} // namespace app
