// The payment-form picker `Tfrmbuscaforma` over `tblforma` and the CEST
// picker `Tfrmbuscacest` over the rows of `tblcest` the caller left. A
// choice leaves the dataset on the chosen row; going back filters it so that
// it holds no row ("codigo=-999", "cest='*******'").
#pragma once

#include "app/ui/picker_window.h"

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

// Each shows its picker modally over Parent; the data module holds the answer.
void OpenBuscaForma(Tdm &Dm, QWidget *Parent);
void OpenBuscaCest(Tdm &Dm, QWidget *Parent);

} // namespace app
