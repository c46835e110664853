/*
 * Lays out a read-only view of one purchase and fills it from two directions. The header boxes are
 * tied to fields of dtscompra by field views made in the constructor, and the two grids read
 * dtscompra1 and dtsdup through their models. FormShow() opens the purchase's details and fetches
 * the notes, so it must run before the window is shown, as OpenVerCompra does. Nearly all widgets
 * refuse the focus, which leaves it to the grid of the current page.
 */
#include "app/ui/posted_purchase_view.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "app/purchasing/data_module.h"
#include "app/purchasing/purchase_picker.h"
#include "app/ui/window_pieces.h"
#include "platform/ui/dataset_model.h"
#include "platform/ui/field_views.h"

namespace app {

namespace {

// Amounts are shown right-aligned in 14 characters.
constexpr int AmountWidth = 14;

const DesignedColumn ItemColumns[] = {
    {"ref", "Referência"},
    {"descricao", "Descrição"},
    {"un", "UN"},
    {"qtde", "Qtde", AmountWidth},
    {"custoreal", "Custo R$", AmountWidth},
    {"margem", "Margem %", AmountWidth},
    {"venda", "Vl. Venda R$", AmountWidth},
    {"custo", "Preço R$", AmountWidth},
    {"VL_Frete", "Frete R$", AmountWidth},
    {"VL_Seguro", "Seguro R$", AmountWidth},
    {"VL_Desconto", "Desconto R$", AmountWidth},
    {"ICMS_VL_ICMSST", "ICMS ST R$", AmountWidth},
    {"similar", ""},
};

const DesignedColumn InstallmentColumns[] = {
    {"dup", "Título"},
    {"venc", "Vencimento"},
    {"valor", "Valor", AmountWidth},
};

// A read-only grid of Source with the columns; Model keeps its rows.
QTableView *Grid(QWidget *Parent, const char *Name, db::TDataSource &Source, std::span<const DesignedColumn> Columns,
                 std::unique_ptr<ui::DatasetModel> &Model) {
    auto *grid = new QTableView(Parent);
    grid->setObjectName(Name);
    grid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    grid->verticalHeader()->hide();
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The caller's pointer owns the model, while the grid only refers to it; the caller must
    // therefore detach the grid before the pointer is released.
    Model = std::make_unique<ui::DatasetModel>(&Source);
    Model->SetColumns(GridColumns(Columns));
    ui::AttachDatasetView(*grid, *Model);
    return grid;
}

} // namespace

Tfrmnfcb::Tfrmnfcb(Tdm &Dm, const TSuiteClient &Suite, QWidget *Parent) : QDialog(Parent), FDm(Dm), FSuite(Suite) {
    setObjectName("frmnfcb");
    setWindowTitle(QString::fromUtf8("Compras"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto *layout = new QVBoxLayout(this);
    QLabel *heading = Heading(this, "Documento de compra Baixado");
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);

    // Edit is a reference to one of the window's member pointers, so the loop below can create the
    // box and set the member through the table.
    struct Box {
        QLineEdit *&Edit;
        const char *Name, *Caption, *Field;
        int Row, Column, Span;
        bool Amount;
    };
    const Box boxes[] = {
        {edtnumero, "edtnumero", "Número", "numero", 0, 0, 1, false},
        {edtcodigo, "edtcodigo", "Código", "codigo", 0, 1, 1, false},
        {edtnome, "edtnome", "Nome do Fornecedor", "nome", 0, 2, 3, false},
        {edtdocumento, "edtdocumento", "Documento", "documento", 0, 5, 1, false},
        {edtemissao, "edtemissao", "Dt.Emissão", "emissao", 0, 6, 1, false},
        {edtdata, "edtdata", "Dt.Recto.", "data", 0, 7, 1, false},
        {edtvlprod, "edtvlprod", "Vl. Produtos", "ICMS_VlProd", 2, 0, 1, true},
        {edtfrete, "edtfrete", "Frete R$", "ICMS_VlFrete", 2, 1, 1, true},
        {edtseguro, "edtseguro", "Seguro R$", "ICMS_VlSeguro", 2, 2, 1, true},
        {edtipi, "edtipi", "IPI R$", "ICMS_VlIPI", 2, 3, 1, true},
        {edtst, "edtst", "ICMS ST R$", "ICMS_VST", 2, 4, 1, true},
        {edtdesconto, "edtdesconto", "Desconto R$", "ICMS_VlDesconto", 2, 5, 1, true},
        {edtvlnf, "edtvlnf", "Valor NF R$", "ICMS_VlNF", 2, 6, 2, true},
        {edtchave, "edtchave", "CHAVE da NF-e", "chave", 4, 0, 8, false},
    };
    auto *fields = new QGridLayout;
    // Each entry takes two grid rows, the caption in Row and the box below it, which is why the
    // table uses rows 0, 2 and 4. edtvlnf, for instance, has its caption in row 2 and its box in
    // row 3, both across columns 6 and 7.
    for (const Box &box : boxes) {
        box.Edit = new QLineEdit(this);
        box.Edit->setObjectName(box.Name);
        box.Edit->setReadOnly(true);
        box.Edit->setFocusPolicy(Qt::NoFocus);
        if (box.Amount)
            box.Edit->setAlignment(Qt::AlignRight);
        // The views are kept in FViews for the window's lifetime, and FormShow() sets none of
        // these boxes itself.
        FViews.push_back(ui::ShowFieldText(*box.Edit, Dm.dtscompra, box.Field));
        fields->addWidget(new QLabel(QString::fromUtf8(box.Caption), this), box.Row, box.Column, 1, box.Span);
        fields->addWidget(box.Edit, box.Row + 1, box.Column, 1, box.Span);
    }
    layout->addLayout(fields);

    layout->addWidget(new QLabel(QString::fromUtf8("Observação"), this));
    // The notes are not tied to a field; FormShow() puts their text here.
    edtobs = new QPlainTextEdit(this);
    edtobs->setObjectName("edtobs");
    edtobs->setReadOnly(true);
    edtobs->setFocusPolicy(Qt::NoFocus);
    edtobs->setMaximumHeight(80);
    layout->addWidget(edtobs);

    pgcdetalhes = new QTabWidget(this);
    pgcdetalhes->setObjectName("pgcdetalhes");
    pgcdetalhes->setFocusPolicy(Qt::NoFocus);
    dbgridprodutos = Grid(this, "dbgridprodutos", Dm.dtscompra1, ItemColumns, FItems);
    pgcdetalhes->addTab(dbgridprodutos, QString::fromUtf8("Produtos da Compra"));
    auto *faturamento = new QWidget(this);
    auto *parcelas = new QVBoxLayout(faturamento);
    QLabel *parcelamento = Heading(faturamento, "Parcelamento da Compra");
    parcelamento->setAlignment(Qt::AlignCenter);
    parcelas->addWidget(parcelamento);
    dbgridparcelas = Grid(faturamento, "dbgridparcelas", Dm.dtsdup, InstallmentColumns, FInstallments);
    parcelas->addWidget(dbgridparcelas, 1);
    // Both pages are added before the handler below is connected, because adding the first page
    // already changes the current index, at a time when dbgridparcelas is not yet set.
    pgcdetalhes->addTab(faturamento, QString::fromUtf8("Faturamento"));
    // The page shown gives its grid the focus, which reads Escape.
    connect(pgcdetalhes, &QTabWidget::currentChanged, this,
            [this](int Page) { (Page == 0 ? dbgridprodutos : dbgridparcelas)->setFocus(); });
    layout->addWidget(pgcdetalhes, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btcancela = Command(this, "btcancela", "ESC - Voltar");
    btcancela->setMinimumSize(180, 40);
    buttons->addWidget(btcancela);
    layout->addLayout(buttons);
    connect(btcancela, &QPushButton::clicked, this, [this] { reject(); });

    resize(1100, 680);
}

// The models are members and are destroyed before the QDialog base deletes the grids, which are
// its child widgets.
Tfrmnfcb::~Tfrmnfcb() {
    // The views let go of the models before the models go.
    dbgridprodutos->setModel(nullptr);
    dbgridparcelas->setModel(nullptr);
}

// The notes are cleared first, so a failure in OpenPurchaseView() leaves the box empty rather than
// with the notes of an earlier showing. The exception is not caught here.
void Tfrmnfcb::FormShow() {
    edtobs->clear();
    edtobs->setPlainText(Screen(OpenPurchaseView(FDm, FSuite)));
    pgcdetalhes->setCurrentIndex(0);
    // setCurrentIndex(0) signals nothing when the first page is already current, as on the first
    // showing, so the focus is set explicitly as well.
    dbgridprodutos->setFocus();
}

// If FormShow() throws, exec() is not reached: the window is destroyed unseen and the caller gets
// the exception.
void OpenVerCompra(Tdm &Dm, const TSuiteClient &Suite, QWidget *Parent) {
    Tfrmnfcb window(Dm, Suite, Parent);
    window.FormShow();
    window.exec();
}

} // namespace app
