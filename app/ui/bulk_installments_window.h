// Tfrmparcelamento: the bulk installments of the express purchases this
// workstation marked in the posted-purchase list. BulkInstallments holds the
// logic; the window mirrors its texts: the header with the value to split,
// the document and the supplier, the list of installments and the edit page
// of one, and the keys its captions name.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "app/purchasing/bulk_installments.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class QToolButton;

namespace ui {
class DatasetModel;
}

namespace app {

class Tfrmparcelamento : public QDialog {
public:
    Tfrmparcelamento(Tdm &Dm, Tdmdfx &Dmdfx, UserInterface &Ui, Dialogs &Dialogs_, TAccessControl &Acesso,
                     const TParcelamentoInicial &Inicial, QWidget *Parent = nullptr);
    ~Tfrmparcelamento() override;

    BulkInstallments &Form() { return FForm; }

    void btparcelarClick();
    void btokClick();
    void btcancelarClick();
    void btbuscacliClick();
    void btnovaparcelaClick();
    void btalteraparcelaClick();
    void btapagaparcelaClick();
    void btsalvaparcelaClick();
    void btvoltaparcelaClick();

    QLineEdit *edtvalor, *edtdata, *edtdocumento, *edtpgto_feito, *edtsaldo, *edtcodigocli, *edtnome;
    QPlainTextEdit *edtobs;
    QPushButton *btparcelar, *btbuscacli, *btok, *btcancelar, *btsalvaparcela, *btvoltaparcela;
    QTabWidget *pgcparcelas;
    QWidget *tbsparcelas, *tbsedicao;
    QTableView *dbgridparcelas;
    QToolButton *btnovaparcela, *btalteraparcela, *btapagaparcela;
    QLineEdit *edtdup, *edtvenc, *edtvlparcela;

protected:
    void showEvent(QShowEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void Show(const BulkTexts &Texts);
    void TakeTyped();
    void ShowList();
    void FocusValor();
    void MoveHeader(QWidget *From, int Step);
    bool GridKey(int Key);
    bool HeaderKey(QWidget *Field, int Key);
    bool EditKey(QWidget *Field, int Key);
    // Takes the typed texts and runs Step; an error is shown (as the
    // platform's handler would) and the result is false.
    bool Guarded(const std::function<void()> &Step);

    UserInterface &FUi;
    BulkInstallments FForm;
    std::unique_ptr<ui::DatasetModel> FModel;
    bool FShowing = false;
    bool FActivated = false;
};

// Shows Tfrmparcelamento modally for one billing.
void OpenParcelamento(Tdm &Dm, Tdmdfx &Dmdfx, UserInterface &Ui, Dialogs &Dialogs_, TAccessControl &Acesso,
                      const TParcelamentoInicial &Inicial, QWidget *Parent);

} // namespace app
