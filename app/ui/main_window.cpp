#include "app/ui/main_window.h"

#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

#include "platform/db/dataset.h"
#include "platform/rtl/encoding.h"
#include "platform/ui/dataset_model.h"

namespace app {

namespace {

// The purchase grid's columns in their order (field, title); the titles are
// written here in UTF-8 and handed to the model in the datasets' code page.
const char *const PurchaseColumns[][2] = {
    {"emissao", "Dt.Emissão"},
    {"documento", "Nf.Nro"},
    {"ICMS_VlNF", "Valor R$"},
    {"codigo", "Código"},
    {"nome", "Nome / Razão Social"},
    {"fantasia", "Nome Fantasia"},
    {"cc", "C.Custo"},
    {"desccc", "Centro de custo"},
    {"ie", "Insc.Estadual"},
    {"cnpj", "CNPJ"},
    {"despesas_acessorias_compra", "Despesas"},
    {"valor_adicional", "Outros"},
    {"chave", "Chave da NFe"},
    {"data", "Data"},
    {"numero", " "},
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
    db::TDataSet *dataset = Source.DataSet();
    for (const auto &column : PurchaseColumns)
        if (dataset && dataset->FindField(column[0])) {
            ui::TGridColumn shown;
            shown.FieldName = column[0];
            shown.Title = rtl::Utf8ToCp1252(column[1]);
            columns.push_back(std::move(shown));
        }
    FGridCompra->setModel(nullptr);
    FPurchaseModel = std::make_unique<ui::DatasetModel>(&Source);
    FPurchaseModel->SetColumns(std::move(columns));
    ui::AttachDatasetView(*FGridCompra, *FPurchaseModel);
}

} // namespace app
