// TFrmcompras: the list of posted purchases, a borderless dialog over the
// main window. Its filter area, totals, marks and commands are the logic's
// (PostedPurchaseList, posted_purchases.h); the window types into it, calls
// it on each key, button and click, and shows its texts. The purchase grid
// draws express purchases and this workstation's marks in the colours of
// CorDaLinha.
#pragma once

#include <QDialog>
#include <memory>
#include <vector>

#include "app/purchasing/posted_purchases.h"

class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;

namespace ui {
class DatasetModel;
}

namespace app {

class Dialogs;
class TAccessControl;
class TSuiteClient;
class Tdm;
class Tdmdfx;
class UserInterface;

class TFrmcompras : public QDialog {
public:
    TFrmcompras(Tdm &Dm, Tdmdfx &Dmdfx, const TSuiteClient &Suite, UserInterface &Ui, Dialogs &Janelas,
                TAccessControl &Acesso, QWidget *Parent = nullptr);
    ~TFrmcompras() override;

    // The first showing's work, for a caller that needs it before: this
    // month's posted purchases listed and totalled.
    void FormActivate();
    PostedPurchaseList &List() { return FList; }

    QTableView *dbgridcompras, *dbgriditens;
    QGroupBox *filtragem;
    QLineEdit *edtdti, *edtdtf, *edtcodigo, *edtnome;
    QPushButton *btbuscacli, *btaplicar, *btlimpar;
    // "Financeiro" and "Tipo de compra", in the order of their enums.
    std::vector<QRadioButton *> rgfinanceiro, rgtipo;
    QLineEdit *edtprodutos, *edticmsst, *edtfrete, *edtseguro, *edtipi, *edtdescontos, *edttotal, *edtvalor_icms,
        *edtselecionados;
    QPushButton *btimprimir, *btabrir, *btdanfe, *btxml, *btoc, *btestorna, *btmarca, *btmarcatudo, *btdesmarcatudo,
        *btfechar, *btvolta;

    ui::DatasetModel *PurchaseModel() const { return FPurchaseModel.get(); }

protected:
    void showEvent(QShowEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    bool GridKey(int Key, Qt::KeyboardModifiers Modifiers);
    bool CodigoKey(int Key);
    // Runs a step of the logic and shows the texts; its error is shown, as
    // the platform's handler would.
    void Guarded(const std::function<void()> &Step);
    void Show();
    void Read();
    void FocusGrid();

    Tdm &FDm;
    UserInterface &FUi;
    PostedPurchaseList FList;
    std::unique_ptr<ui::DatasetModel> FPurchaseModel, FItemModel;
};

// Shows the list modally over Parent.
void OpenComprasBaixadas(Tdm &Dm, Tdmdfx &Dmdfx, const TSuiteClient &Suite, UserInterface &Ui, Dialogs &Janelas,
                         TAccessControl &Acesso, QWidget *Parent);

} // namespace app
