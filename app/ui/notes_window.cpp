/*
 * Lays out a heading, a memo that takes the spare height and a button; closing only hides the
 * dialog, so the memo keeps its text.
 */
#include "app/ui/notes_window.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/window_pieces.h"

namespace app {

Tfrm_obs::Tfrm_obs(QWidget *Parent) : QDialog(Parent) {
    setObjectName("frm_obs");
    setWindowTitle(QString::fromUtf8("Observações"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Heading(this, "Observações"));
    memo = new QPlainTextEdit(this);
    memo->setObjectName("memo");
    layout->addWidget(memo, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btvolta = Command(this, "btvolta", "ESC - Voltar");
    // QDialog itself answers Escape with reject(), so the key named in the caption needs no
    // handler here.
    connect(btvolta, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(btvolta);
    layout->addLayout(buttons);
    resize(640, 420);
}

} // namespace app
