// The message windows: `Tfrmalerta` (one or two lines, a notice or a yes/no
// question), `Tfrmalerta2` (two lines and a box of detail lines) and
// `Tfrmaviso` (the please-wait notice, shown without waiting). Nothing in the
// first two takes the focus, so the window itself reads Enter and Escape.
// `WindowsUi` shows the desk's messages through them.
#pragma once

#include <QDialog>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/purchasing/user_interface.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QFrame;

namespace app {

// Screens at most this wide get the narrow message window.
inline constexpr int NarrowScreenWidth = 1365;

class Tfrmalerta : public QDialog {
public:
    // ScreenWidth decides the window's width: 990 pixels on a screen of at
    // most 1365, the designed 1247 on wider ones.
    explicit Tfrmalerta(int ScreenWidth, QWidget *Parent = nullptr);

    int tipo = Notice;
    int escolha = 0; // 1 confirmed, 0 otherwise
    QFrame *painel;
    QLabel *alerta1, *alerta2;
    QPushButton *btok, *btcancela;

protected:
    void showEvent(QShowEvent *Event) override;
    void keyPressEvent(QKeyEvent *Event) override;

private:
    void OkClick();
    void CancelaClick();
};

class Tfrmalerta2 : public QDialog {
public:
    explicit Tfrmalerta2(QWidget *Parent = nullptr);

    int tipo = Notice;
    bool confirmar = false;
    QLabel *alerta1, *alerta2;
    QPlainTextEdit *obs;
    QPushButton *btok, *btcancela;

protected:
    void showEvent(QShowEvent *Event) override;
    void keyPressEvent(QKeyEvent *Event) override;
};

class Tfrmaviso : public QDialog {
public:
    explicit Tfrmaviso(QWidget *Parent = nullptr);

    QPlainTextEdit *titulo;
    QLabel *Aviso, *avisar, *avisar1;

protected:
    void showEvent(QShowEvent *Event) override;
};

// Shows Message (Windows-1252) in a `Tfrmalerta` of the given type and
// returns whether the user confirmed.
bool alerta(const std::string &Message, int Tipo, int ScreenWidth, QWidget *Parent = nullptr);
// Two lines, with detail lines in a `Tfrmalerta2` when Details is given, or
// in a `Tfrmalerta` otherwise; whether the user confirmed.
bool alertaobs(const std::string &Line1, const std::string &Line2,
               const std::optional<std::vector<std::string>> &Details, int Tipo, int ScreenWidth,
               QWidget *Parent = nullptr);

// The desk's messages through the message windows, centred on Parent.
class WindowsUi : public UserInterface {
public:
    explicit WindowsUi(QWidget *Parent = nullptr);
    ~WindowsUi() override;

    void alerta(const std::string &Message) override;
    void beep() override;
    bool alerta(const std::string &Message, int Tipo) override;
    bool alertaobs(const std::string &Line1, const std::string &Line2,
                   const std::optional<std::vector<std::string>> &Details, int Tipo) override;
    void ShowPleaseWait(const std::string &Aviso, const std::string &Avisar) override;
    void ClosePleaseWait() override;
    // Shows the login window `Tfrmsenha` for Form.
    void pedelogin(LoginForm &Form) override;

private:
    int ScreenWidth() const;

    QWidget *FParent;
    std::unique_ptr<Tfrmaviso> FAviso;
};

} // namespace app
