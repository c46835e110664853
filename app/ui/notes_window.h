// Tfrm_obs: the notes dialog, made at start-up after the data modules and
// kept for the run. No command of the program opens it: it holds a memo for
// notes and closes with "ESC - Voltar".
#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace app {

class Tfrm_obs : public QDialog {
public:
    explicit Tfrm_obs(QWidget *Parent = nullptr);

    QPlainTextEdit *memo;
    QPushButton *btvolta;
};

} // namespace app
