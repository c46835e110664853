// Tfrmcompraex: the express purchase, goods bought without an invoice file.
// ExpressForm holds the logic; the window mirrors its texts, its two panels
// and the focus it asks for, sends each key of the fields to it, and keeps
// the item grid's column layout in "gridcompraex.cnf".
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

#include "app/purchasing/express_form.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QWidget;

namespace ui {
class DatasetModel;
}

namespace app {

class Dialogs;
class Tdm;
class Tdmdfx;
class TSuiteClient;
class UserInterface;

// The item grid's saved column layout, in the current directory.
inline constexpr const char *ExpressGridLayoutFile = "gridcompraex.cnf";

class Tfrmcompraex : public QDialog {
public:
    Tfrmcompraex(Tdm &Dm, Tdmdfx &Dmdfx, Dialogs &Janelas, UserInterface &Ui, const TSuiteClient &Suite,
                 QWidget *Parent = nullptr);
    ~Tfrmcompraex() override;

    QLineEdit *edtcodigocli, *edtnome, *edtdocumento, *edtdata, *edtvlfrete;
    QPlainTextEdit *edt_obs;
    QLineEdit *edtref, *edtdescricao, *edtun, *edtqtde, *edtcusto, *edttotal, *edtmargem, *edtvendacadastro,
        *edtultimocusto, *edtdtcompra, *edtcustocadastro, *edtestoque;
    QLineEdit *edtcustototal, *edtvendatotal, *edtlucro;
    QPushButton *btbuscacli, *btbuscadoc, *btbuscaprod, *btok, *btvoltar, *btestornar;
    QTableView *gridsimilar, *gridcompraex;
    QWidget *pnprodutos;

    const ExpressForm &Form() const { return FForm; }

    void Lancar();
    void Estornar();

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;
    void showEvent(QShowEvent *Event) override;
    void done(int Result) override;

private:
    struct Editable {
        QWidget *Edit;
        ExpressField Field;
    };
    void Show();
    void TakeTyped();
    bool Guarded(const std::function<void()> &Step);
    void Go(ExpressFocus Focus);
    void Move(QWidget *From, int Step);
    bool FieldKey(QWidget *Edit, int Key);
    const Editable *EditableOf(const QWidget *Edit) const;

    Tdm &FDm;
    UserInterface &FUi;
    ExpressForm FForm;
    std::vector<Editable> FEditables;
    std::unique_ptr<ui::DatasetModel> FSimilarModel, FItemModel;
    bool FShowing = false, FActivated = false, FLaidOut = false;
};

// Shows Tfrmcompraex modally and releases it when it closes.
void OpenCompraExpressa(Tdm &Dm, Tdmdfx &Dmdfx, Dialogs &Janelas, UserInterface &Ui, const TSuiteClient &Suite,
                        QWidget *Parent);

} // namespace app
