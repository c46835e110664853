#include "app/ui/main_window.h"

#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

#include "app/purchasing/data_module.h"
#include "platform/db/dataset.h"
#include "platform/rtl/encoding.h"
#include "platform/ui/dataset_model.h"

namespace app {

namespace {

// Amounts are shown right-aligned in 14 characters.
constexpr int AmountWidth = 14;

// The purchase grid's columns in their order (field, title, width in
// characters, 0 for the field's own); the titles are written here in UTF-8
// and handed to the model in the datasets' code page.
struct PurchaseColumn {
    const char *Field;
    const char *Title;
    int Width;
};
const PurchaseColumn PurchaseColumns[] = {
    {"emissao", "Dt.Emissão", 13},
    {"documento", "Nf.Nro", 0},
    {"ICMS_VlNF", "Valor R$", AmountWidth},
    {"codigo", "Código", 0},
    {"nome", "Nome / Razão Social", 0},
    {"fantasia", "Nome Fantasia", 0},
    {"cc", "C.Custo", 0},
    {"desccc", "Centro de custo", 0},
    {"ie", "Insc.Estadual", 0},
    {"cnpj", "CNPJ", 0},
    {"despesas_acessorias_compra", "Despesas", AmountWidth},
    {"valor_adicional", "Outros", AmountWidth},
    {"chave", "Chave da NFe", 0},
    {"data", "Data", 13},
    {"numero", " ", 0},
};

const QColor Navy(0, 0, 128);
const QColor Cream(255, 251, 240);

} // namespace

Tfrmprinc::Tfrmprinc(QWidget *Parent) : QMainWindow(Parent) {
    setObjectName("frmprinc");
    setWindowTitle("Quorvel");
    auto *client = new QWidget(this);
    auto *layout = new QVBoxLayout(client);

    auto *title = new QLabel("Quorvel", client);
    title->setObjectName("lbtitulo");
    title->setAlignment(Qt::AlignCenter);
    QFont big = title->font();
    big.setPointSize(20);
    big.setBold(true);
    title->setFont(big);
    title->setAutoFillBackground(true);
    QPalette colours = title->palette();
    colours.setColor(QPalette::Window, Cream);
    colours.setColor(QPalette::WindowText, Navy);
    title->setPalette(colours);
    title->setMinimumHeight(48);
    layout->addWidget(title);

    FGridCompra = new QTableView(client);
    FGridCompra->setObjectName("dbgridcompra");
    FGridCompra->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FGridCompra->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGridCompra->setSelectionMode(QAbstractItemView::SingleSelection);
    FGridCompra->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    layout->addWidget(FGridCompra, 1);

    setCentralWidget(client);
    resize(1012, 676);
}

Tfrmprinc::~Tfrmprinc() {
    FGridCompra->setModel(nullptr);
}

void Tfrmprinc::ShowPurchases(db::TDataSource &Source) {
    std::vector<ui::TGridColumn> columns;
    for (const auto &column : PurchaseColumns) {
        ui::TGridColumn shown;
        shown.FieldName = column.Field;
        shown.Title = rtl::Utf8ToCp1252(column.Title);
        shown.Width = column.Width;
        columns.push_back(std::move(shown));
    }
    FGridCompra->setModel(nullptr);
    FPurchaseModel = std::make_unique<ui::DatasetModel>(&Source);
    FPurchaseModel->SetColumns(std::move(columns));
    ui::AttachDatasetView(*FGridCompra, *FPurchaseModel);
}

void Tfrmprinc::OpenPurchases(Tdm &Dm) {
    // The lookups of the partner's names read empty while `tblcli` is closed.
    Dm.tblcli.Open();
    Dm.tblcompra.Open();
    ShowPurchases(Dm.dtscompra);
}

} // namespace app
