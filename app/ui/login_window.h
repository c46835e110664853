// Tfrmsenha: the login window. It asks for a user and password (or a badge
// read into the user edit) for one access code; what its keys and buttons do
// with the texts is the logic's `LoginForm`, which also holds the outcome.
#pragma once

#include <QDialog>

#include "app/purchasing/access_control.h"

class QLineEdit;
class QPushButton;

namespace app {

class Tfrmsenha : public QDialog {
public:
    explicit Tfrmsenha(LoginForm &Form, QWidget *Parent = nullptr);

    QLineEdit *edtuser, *edtsenha;
    QPushButton *btok, *btcancela;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    LoginForm &FForm;
};

} // namespace app
