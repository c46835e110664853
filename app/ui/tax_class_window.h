// The NCM tax class editor `Tfrmedtcadcf`: the class, its description and
// the 27 states' four ICMS settings, in two columns of states. It creates a
// class (`novo`) or changes tblcf's current row; "&Salvar" writes it and
// closes, "ESC - Cancelar" closes without writing. A write that fails shows
// its error and the editor stays open with what was typed.
#pragma once

#include <QDialog>
#include <vector>

class QLineEdit;
class QPushButton;

namespace app {

class Tdm;
class UserInterface;

class Tfrmedtcadcf : public QDialog {
public:
    Tfrmedtcadcf(Tdm &Dm, UserInterface &Ui, QWidget *Parent = nullptr);

    bool novo = false;
    QLineEdit *edtcodigo, *edtcf, *edtdescricao;
    // The 108 state fields in the order of TaxClassColumns().
    std::vector<QLineEdit *> estados;
    QPushButton *btsalva, *btcancela;

    void Salvar();

protected:
    void showEvent(QShowEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    Tdm &FDm;
    UserInterface &FUi;
};

// Shows the editor modally over Parent.
void OpenEdtCadCf(Tdm &Dm, UserInterface &Ui, bool Novo, QWidget *Parent);

} // namespace app
