// The partner filter builder `Tfrmfiltro`: boxes for the partner's columns
// and two three-way choices (clients, suppliers). "&Aplicar" filters tblcli
// by what was filled and closes, "&Limpar" takes tblcli's filter off and
// closes, "ESC - Voltar" closes leaving it as it was. Enter and Down move to
// the next box or button, Up to the previous one; F2, F3, F5 choose among
// clients and F6, F7, F8 among suppliers.
#pragma once

#include <QDialog>

#include "app/purchasing/partner_filter.h"

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace app {

class Tdm;

class Tfrmfiltro : public QDialog {
public:
    explicit Tfrmfiltro(Tdm &Dm, QWidget *Parent = nullptr);

    QLineEdit *edtnome, *edtfantasia, *edtbairro, *edtcidade, *edtuf, *edtemail, *edtfone, *edtprofissao, *edtcontato,
        *edtobs, *edtbusca;
    QRadioButton *rgcli[3], *rgforn[3];
    QPushButton *btaplicar, *btvoltar, *btlimpar;

    // What the boxes and choices hold.
    PartnerFilterForm Form() const;
    void Aplicar();
    void Limpar();

protected:
    void keyPressEvent(QKeyEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    Tdm &FDm;
};

} // namespace app
