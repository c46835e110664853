/*
 * Shows one stored picture in a dialog that lives on the stack of OpenImagem, which returns once
 * the dialog is closed.
 */
#include "app/ui/picture_window.h"

#include <QVBoxLayout>

#include "platform/ui/picture_box.h"

namespace app {

Tfrmimagem::Tfrmimagem(const std::string &Picture, QWidget *Parent) : QDialog(Parent) {
    setObjectName("frmimagem");
    setWindowTitle(QString::fromUtf8("Visualização de imagem"));
    auto *layout = new QVBoxLayout(this);
    // Without margins the picture box reaches the window's edges.
    layout->setContentsMargins(0, 0, 0, 0);
    imagem = new ui::PictureBox(this);
    imagem->setObjectName("imagem");
    imagem->SetPicture(Picture);
    layout->addWidget(imagem);
    resize(800, 600);
}

void OpenImagem(const std::string &Picture, QWidget *Parent) {
    Tfrmimagem window(Picture, Parent);
    window.exec();
}

} // namespace app
