// Tfrmnfcb: the read-only view of a posted purchase, tblcompra's current
// row: its header fields, its notes from the notes file, and two pages, the
// items ("Produtos da Compra") and the installments ("Faturamento").
// Escape or "ESC - Voltar" closes it.
#pragma once

#include <QDialog>
#include <memory>
#include <vector>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableView;

namespace ui {
class DatasetModel;
class FieldView;
} // namespace ui

namespace app {

class TSuiteClient;
class Tdm;

class Tfrmnfcb : public QDialog {
public:
    Tfrmnfcb(Tdm &Dm, const TSuiteClient &Suite, QWidget *Parent = nullptr);
    ~Tfrmnfcb() override;

    QLineEdit *edtnumero, *edtcodigo, *edtnome, *edtdocumento, *edtemissao, *edtdata, *edtvlprod, *edtfrete, *edtseguro,
        *edtipi, *edtst, *edtdesconto, *edtvlnf, *edtchave;
    QPlainTextEdit *edtobs;
    QTabWidget *pgcdetalhes;
    QTableView *dbgridprodutos, *dbgridparcelas;
    QPushButton *btcancela;

    // Opens the purchase's items and installments and shows its notes,
    // read afresh; run before each showing (a failure raises to the opener).
    void FormShow();

private:
    Tdm &FDm;
    const TSuiteClient &FSuite;
    std::vector<std::unique_ptr<ui::FieldView>> FViews;
    std::unique_ptr<ui::DatasetModel> FItems, FInstallments;
};

// Shows the view of tblcompra's current purchase modally over Parent.
void OpenVerCompra(Tdm &Dm, const TSuiteClient &Suite, QWidget *Parent);

} // namespace app
