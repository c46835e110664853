// Tfrmsimilar: the products that share the current product's similar code
// (`tblsimilar`, a detail of `tblprod`), with the current one's details and
// picture below the grid. OK positions `tblprod` on the chosen product; a
// product removed meanwhile leaves `tblsimilar` without a row, as going back
// does. F3 or a double click on the picture shows it enlarged.
#pragma once

#include <memory>
#include <vector>

#include "app/ui/picker_window.h"

class QLineEdit;
class QPlainTextEdit;

namespace ui {
class FieldView;
class PictureBox;
} // namespace ui

namespace app {

class Tdm;

class Tfrmsimilar : public PickerWindow {
public:
    explicit Tfrmsimilar(Tdm &Dm, QWidget *Parent = nullptr);
    ~Tfrmsimilar() override;

    QLineEdit *edtsimilar, *edtref, *edtdescricao, *edtprateleira, *edtbox, *edtref1, *edtref2, *edtref3, *edtref4,
        *edtun, *edtmarca, *edtvenda, *edtvlminimo;
    QPlainTextEdit *memoaplicacao;
    ui::PictureBox *imagem;

    // Shows the current product's picture in the viewer, modally.
    void AmpliarImagem();

protected:
    // Each showing lists the current product's group afresh.
    void showEvent(QShowEvent *Event) override;
    void Chosen() override;
    void LeaveNoRow() override;
    bool GridKey(int Key) override;

private:
    Tdm &FDm;
    std::vector<std::unique_ptr<ui::FieldView>> FViews;
};

// Shows `Tfrmsimilar` modally over Parent; the data module holds the answer.
void OpenBuscaSimilar(Tdm &Dm, QWidget *Parent);

} // namespace app
