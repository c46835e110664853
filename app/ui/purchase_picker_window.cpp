/*
 * Builds a picker with two grids over the data module: the purchases, run by the base picker, and
 * below them the items, shown through a model this class owns. The opener sets the filter, calls
 * FormShow to open the data and only then runs the window modally. Nothing is returned, because
 * the answer stays in the data module.
 */
#include "app/ui/purchase_picker_window.h"

#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

#include "app/purchasing/data_module.h"
#include "app/purchasing/dialogs.h"
#include "app/purchasing/purchase_picker.h"
#include "platform/ui/dataset_model.h"

namespace app {

namespace {

// Amounts are shown right-aligned in 14 characters.
constexpr int AmountWidth = 14;

const std::vector<PickerColumn> PurchaseColumns = {
    {"documento", "Documento", 12}, {"emissao", "Dt.Emissão", 12, true}, {"icms_vlnf", "Valor da NFe R$", 16},
    {"codigo", "Código", 8},        {"nome", "Nome do Fornecedor"},
};

const PickerColumn ItemColumns[] = {
    {"ref", "Referência"},
    {"descricao", "Descrição"},
    {"un", "UN", 4, true},
    {"classe", "Marca / Fabricante"},
    {"qtde", "Qtde", AmountWidth},
    {"custo", "Custo R$", AmountWidth},
    {"margem", "Margem %", AmountWidth},
    {"venda", "Venda R$", AmountWidth},
};

} // namespace

Tfrmbuscacompras::Tfrmbuscacompras(Tdm &Dm, QWidget *Parent)
    : PickerWindow("frmbuscacompras", "Pesquisa compras", "Seleção de compra expressa", Dm.dtsqrcompras,
                   PurchaseColumns, Parent),
      FDm(Dm) {
    grid->setObjectName("dbgridcompras");
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);

    dbgriditens = new QTableView(this);
    dbgriditens->setObjectName("dbgriditens");
    // The purchases' grid keeps the focus: it reads Enter and Escape.
    dbgriditens->setFocusPolicy(Qt::NoFocus);
    dbgriditens->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    dbgriditens->horizontalHeader()->setStretchLastSection(true);
    dbgriditens->verticalHeader()->hide();
    // FItems owns this model and the view only uses it, which is why the destructor has to part
    // them.
    FItems = std::make_unique<ui::DatasetModel>(&Dm.dtsprodcompra1);
    FItems->SetColumns(GridColumns(ItemColumns));
    ui::AttachDatasetView(*dbgriditens, *FItems);
    Body()->addWidget(dbgriditens, 1);
    resize(980, 640);
}

// Members are destroyed before the QWidget base deletes its child widgets, so without this the
// view would still be attached while FItems destroys its model.
Tfrmbuscacompras::~Tfrmbuscacompras() {
    // The view lets go of the model before the model goes.
    dbgriditens->setModel(nullptr);
}

void Tfrmbuscacompras::FormShow() {
    OpenPurchasePicker(FDm, filtro);
    grid->setFocus();
}

void Tfrmbuscacompras::LeaveNoRow() {
    NoCompraChosen(FDm);
}

void OpenBuscaCompras(Tdm &Dm, const std::string &Filtro, QWidget *Parent) {
    Tfrmbuscacompras window(Dm, Parent);
    window.filtro = Filtro;
    // Comes after the filter, which it reads, and before exec, so that a failure leaves before the
    // window is seen.
    window.FormShow();
    window.exec();
}

} // namespace app
