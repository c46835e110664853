/*
 * Shows a user and a password edit and hands their texts to the LoginForm it keeps by reference,
 * which must outlive the window. Enter in either edit passes through the event filter to
 * FForm.Enter, which decides whether the window closes. A click on the OK button calls FForm.Ok
 * instead and then closes. Escape and the cancel button reject the dialog without calling the
 * form.
 */
#include "app/ui/login_window.h"

#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/ui/window_pieces.h"
#include "platform/ui/field_behaviour.h"

namespace app {

namespace {

void Show(QLineEdit *Edit, const std::string &Text) {
    Edit->setText(Screen(Text));
}

} // namespace

Tfrmsenha::Tfrmsenha(LoginForm &Form, QWidget *Parent) : QDialog(Parent), FForm(Form) {
    setObjectName("frmsenha");
    setWindowTitle("Seguran\u00e7a");
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowTitleHint);
    auto *layout = new QGridLayout(this);
    auto *title = new QLabel("Usu\u00e1rio", this);
    QFont big = title->font();
    big.setPixelSize(32);
    big.setBold(true);
    title->setFont(big);
    layout->addWidget(title, 0, 0, 1, 2, Qt::AlignCenter);
    layout->addWidget(new QLabel("Usu\u00e1rio", this), 1, 0);
    layout->addWidget(new QLabel("Senha", this), 2, 0);
    edtuser = new QLineEdit(this);
    edtsenha = new QLineEdit(this);
    edtsenha->setEchoMode(QLineEdit::Password);
    layout->addWidget(edtuser, 1, 1);
    layout->addWidget(edtsenha, 2, 1);
    btok = new QPushButton("ENTER - Ok", this);
    btcancela = new QPushButton("Cancelar", this);
    layout->addWidget(btok, 3, 0);
    layout->addWidget(btcancela, 3, 1);
    // The two edits are the only focus stops.
    for (QPushButton *button : {btok, btcancela}) {
        button->setFocusPolicy(Qt::NoFocus);
        // Push buttons in a QDialog are auto-default, so Enter could click one; this leaves Enter
        // to the event filter.
        button->setAutoDefault(false);
    }
    for (QLineEdit *edit : {edtuser, edtsenha}) {
        ui::MoveWithEnterAndArrows(edit);
        ui::ColourOnFocus(edit);
        ui::UpperCaseEdit(edit);
        edit->installEventFilter(this); // after the arrows: Enter is read here first
    }
    connect(btok, &QPushButton::clicked, this, [this] {
        // The dialog is accepted whatever the form makes of the texts, so the outcome must be read
        // from the form.
        FForm.Ok(Typed(edtuser), Typed(edtsenha));
        accept();
    });
    connect(btcancela, &QPushButton::clicked, this, &QDialog::reject);
    edtuser->setFocus();
}

bool Tfrmsenha::eventFilter(QObject *Watched, QEvent *Event) {
    if (Event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(Watched, Event);
    auto *key = static_cast<QKeyEvent *>(Event);
    if (key->key() == Qt::Key_Escape) {
        reject();
        return true;
    }
    if (key->text() == "\"")
        return true;
    // Returning false passes other keys on to the helpers installed on the edits and then to the
    // edit itself.
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    std::string user = Typed(edtuser), password = Typed(edtsenha);
    const bool closes = FForm.Enter(user, password, Watched == edtsenha);
    // Both edits are rewritten from the strings given to the form, so they show what it left in
    // them.
    Show(edtuser, user);
    Show(edtsenha, password);
    // An empty user keeps the focus where it is, as does Enter in the password edit when the form
    // keeps the window open.
    if (closes)
        accept();
    else if (Watched == edtuser && !user.empty())
        edtsenha->setFocus();
    // Enter is consumed here, or the helper that moves with Enter would shift the focus a second
    // time.
    return true;
}

} // namespace app
