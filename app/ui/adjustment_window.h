// Tfrmajusteprod: the adjustment of the current purchase item's costs, margin
// and price, and of what posting does to its product. AdjustmentForm holds
// the logic; the window mirrors its texts, moves between the editable fields
// with Enter and the arrows, toggles the check boxes by F2, F3, F5 and F6 and
// saves with "&Salvar" or Enter in the price.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

#include "app/purchasing/adjustment_form.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTableView;

namespace ui {
class DatasetModel;
}

namespace app {

class Dialogs;
class Tdm;
class UserInterface;

class Tfrmajusteprod : public QDialog {
public:
    Tfrmajusteprod(Tdm &Dm, Dialogs &Dialogs_, UserInterface &Ui, QWidget *Parent = nullptr);
    ~Tfrmajusteprod() override;

    QLineEdit *edtrefnfe, *edtdescricaonfe, *edtunnfe, *edtref, *edtdescricao, *edtun, *edtclasse;
    QLineEdit *edtcustonfe, *edtfrete, *edtseguro, *edticmsst, *edtipi, *edtdespesas, *edtdesconto, *edttotal,
        *edtcustocadastro, *edtmargem, *edtvenda, *edtestoque, *edtqtde, *edttotalcustoestoque, *edtnovocusto,
        *edtnovocustototal, *edtprecocadastro, *edtmargemcadastro;
    QCheckBox *cbcustomedio, *cbmantermargem, *cbatualizar_custo, *cbatualizar_venda;
    QPushButton *btsalvar, *btcancelar, *bthistorico, *btaltera_prod;
    QTableView *gridsimilar;

    // Fills the window from the item and its product; false, after the
    // notice, when the product is missing.
    bool Preenche();
    void Salvar();
    void Historico();
    void AlteraProduto();

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    struct Editable {
        QLineEdit *Edit;
        AdjustmentField Field;
    };
    void Show(const AdjustmentTexts &Texts);
    void TakeTyped();
    // Takes the typed texts and runs Step; a text that is no number stops
    // it with a message, and the result is false.
    bool Guarded(const std::function<void()> &Step);
    void Move(QLineEdit *From, int Step);
    bool FieldKey(QLineEdit *Edit, int Key);

    Tdm &FDm;
    Dialogs &FDialogs;
    UserInterface &FUi;
    AdjustmentForm FForm;
    std::vector<Editable> FEditables;
    std::unique_ptr<ui::DatasetModel> FModel;
    bool FShowing = false;
};

// Shows Tfrmajusteprod modally on the current item; the caller has marked it
// as adjusted.
void OpenAjusteProd(Tdm &Dm, Dialogs &Dialogs_, UserInterface &Ui, QWidget *Parent);

} // namespace app
