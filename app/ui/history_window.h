// The product movement history `Tfrmhistprod`: for the product and a start
// date ("F10 - Início da análise") and scope ("Tipo de histórico"),
// "&Recalcular" gathers its movements into histprod (product_history.h),
// lists them coloured by kind, filters them by kind ("Operação", F2 to F8)
// and shows the quantities bought and sold, the period, the averages and
// how long the stock lasts. The grid's layout is kept in
// "gridhistprodcad.cnf".
#pragma once

#include <QColor>
#include <QDialog>
#include <memory>
#include <optional>
#include <vector>

#include "app/purchasing/dialogs.h"
#include "app/purchasing/product_history.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableView;

namespace ui {
class DatasetModel;
}

namespace app {

class Tdm;
class UserInterface;

// The colour of a grid row by its kind of movement; none keeps the grid's.
std::optional<QColor> HistoryRowColour(int tipo_operacao);

class Tfrmhistprod : public QDialog, private HistoryProgress {
public:
    Tfrmhistprod(Tdm &Dm, UserInterface &Ui, QWidget *Parent = nullptr);
    ~Tfrmhistprod() override;

    QLineEdit *edtcodigo, *edtref, *edtdescricao, *edtun, *edtmarca;
    QLineEdit *edtqtdecompra, *edtqtde_venda_total, *edtqtde_dias, *edtmedia_diaria, *edtmedia_mes, *edtestoque,
        *edtestoque_dias, *edtcusto, *edtvenda;
    QLineEdit *edtdti;
    // "Tipo de histórico" in the order of HistoryScope.
    std::vector<QRadioButton *> rghistorico;
    // "Operação": F2 - Vendas ... F8 - Tudo.
    std::vector<QRadioButton *> rgtipo;
    QLabel *status;
    QProgressBar *barra;
    QPushButton *btcalcular, *btvolta;
    QTableView *dbgridhist;

    // The first showing's work, for a caller that needs it before: histprod
    // emptied, the product's fields filled, the start 180 days back.
    void FormActivate();
    void Recalcular();
    // Shows one kind of movement (0 to 4) or every kind (5).
    void Operacao(int Item);

    void done(int Result) override;

protected:
    void showEvent(QShowEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void Reading(const std::string &Status, int Rows) override;
    void Advanced() override;
    void ResetStart();

    Tdm &FDm;
    UserInterface &FUi;
    std::unique_ptr<ui::DatasetModel> FModel;
    rtl::TDateTime FInicio = 0;
    bool FActivated = false;
};

// Shows the history of Product modally over Parent.
void OpenHistProd(Tdm &Dm, UserInterface &Ui, const Dialogs::ProductHeading &Product, QWidget *Parent);

} // namespace app
