// Tfrmimagem: one picture stretched over the whole window; Escape closes it.
#pragma once

#include <QDialog>
#include <string>

namespace ui {
class PictureBox;
} // namespace ui

namespace app {

class Tfrmimagem : public QDialog {
public:
    // Picture: the bytes of a stored picture.
    explicit Tfrmimagem(const std::string &Picture, QWidget *Parent = nullptr);

    ui::PictureBox *imagem;
};

// Shows Picture in a `Tfrmimagem`, modally over Parent.
void OpenImagem(const std::string &Picture, QWidget *Parent);

} // namespace app
