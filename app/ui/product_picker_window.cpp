/*
 * Fills the picker around a base window that shows tblprod: the invoice item and search line go
 * above the product grid, the similar products and commands below it. Keys arrive through
 * eventFilter, which runs a command, edits the search text or hands the key to the base; a change
 * of that text runs Search, and a change of the product grid's current row refreshes the similar
 * grid. Each showing reopens the datasets with the filters taken from the request. Nothing is
 * returned by the window itself: OpenBuscaProd reads the choice from tblprod's current row once
 * the dialog is accepted.
 */
#include "app/ui/product_picker_window.h"

#include <QApplication>
#include <QGridLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include "app/purchasing/data_module.h"
#include "app/purchasing/product_picker.h"
#include "app/ui/window_pieces.h"
#include "platform/ui/dataset_model.h"
#include "platform/ui/grid_layout.h"

namespace app {

namespace {

constexpr int AmountWidth = 14;
constexpr int DateWidth = 11;
// Each name is used both by the load in showEvent and by the save in SaveLayouts, so a layout is
// found again only while the two agree. The grids need separate names because their columns
// differ.
constexpr const char *ProductLayout = "gridbuscaprodcompra.cnf";
constexpr const char *SimilarLayout = "gridbuscaprodsimilarcompra.cnf";

const std::vector<PickerColumn> ProductColumns = {
    {"qtde", "Qtde", AmountWidth},
    {"codigo", "Código"},
    {"ref", "Referência"},
    {"descricao", "Descrição da aplicação do produto"},
    {"venda", "Preço R$", AmountWidth},
    {"marca", "Fábrica/Marca"},
    {"prateleira", "Prateleira"},
    {"box", "Box"},
    {"custo", "* * *", AmountWidth},
    {"barra", "Cod. Barras"},
    {"vlminimo", "Preço minimo", AmountWidth},
    {"ref1", "Referência"},
    {"ref2", "Referência"},
    {"ref3", "Referência"},
    {"ref4", "Referência"},
    {"data_ultima_compra", "Ult.Compra", DateWidth},
    {"data_ultima_venda", "Ult.Venda", DateWidth},
};

// The base turns ProductColumns into a grid itself; the similar grid is built in this window, so
// its columns are converted here.
std::vector<ui::TGridColumn> SimilarColumns() {
    const PickerColumn columns[] = {
        {"codigo", "Código"},
        {"ref", "Referência"},
        {"descricao", "Descrição"},
        {"un", "UN"},
        {"barra", "Cod.Barras"},
        {"ref1", "Referência"},
        {"ref2", "Referência"},
        {"ref3", "Referência"},
        {"ref4", "Referência"},
        {"marca", "Marca / Fábrica"},
        {"ncm", "NCM"},
        {"custo", "Custo R$", AmountWidth},
        {"venda", "Venda R$", AmountWidth},
        {"qtde", "Estoque", AmountWidth},
        {"minimo", "Qtd.Mín.", AmountWidth},
        {"medio", "Qtd.Média", AmountWidth},
        {"similar", "Similar"},
        {"prateleira", "Prateleira"},
        {"box", "Box"},
    };
    return GridColumns(columns);
}

// A disabled edit can take neither focus nor typing, so the keys stay with the grids while the
// text remains readable.
QLineEdit *Shown(QWidget *Parent, const char *Name, const std::string &Text) {
    auto *edit = new QLineEdit(Screen(Text), Parent);
    edit->setObjectName(Name);
    edit->setEnabled(false);
    return edit;
}

// A grid with the focus takes the window colour, one without it the
// inactive-border colour.
void PaintFocus(QTableView *Grid, bool Focused) {
    // Starting from the grid's own palette keeps its other colours, such as the selection's; only
    // the background role changes.
    QPalette palette = Grid->palette();
    palette.setColor(QPalette::Base,
                     Focused ? QApplication::palette().color(QPalette::Base) : QColor(0xf4, 0xf7, 0xfc));
    Grid->setPalette(palette);
}

} // namespace

Tfrmbuscaprod::Tfrmbuscaprod(Tdm &Dm, Dialogs &Janelas, UserInterface &Ui, const TProductPickerRequest &Request,
                             QWidget *Parent)
    : PickerWindow("frmbuscaprod", "Pesquisa de produtos", "Pesquisa no cadastro de produtos", Dm.dtsprod,
                   ProductColumns, Parent),
      filtroprod(Request.filtroprod), filtrado(Request.filtrado), FDm(Dm), FJanelas(Janelas), FUi(Ui) {
    grid->setObjectName("dbgridrefs");
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);

    auto *item = new QGridLayout;
    item->addWidget(new QLabel(QString::fromUtf8("Produto da compra"), this), 0, 0, 1, 5);
    const char *captions[] = {"Referência", "Cod. Barras", "Descrição", "UN", "Custo R$"};
    for (int i = 0; i < 5; ++i)
        item->addWidget(new QLabel(QString::fromUtf8(captions[i]), this), 1, i);
    edtref = Shown(this, "edtref", Request.edtref);
    edtbarra = Shown(this, "edtbarra", Request.edtbarra);
    edtdescricao = Shown(this, "edtdescricao", Request.edtdescricao);
    edtun = Shown(this, "edtun", Request.edtun);
    edtcusto = Shown(this, "edtcusto", Request.edtcusto);
    // The edits must stand in the order of the captions above, as both are placed by counting
    // columns. Column 2, the description, takes the spare width.
    int column = 0;
    for (QLineEdit *edit : {edtref, edtbarra, edtdescricao, edtun, edtcusto})
        item->addWidget(edit, 2, column++);
    item->setColumnStretch(2, 1);
    item->addWidget(new QLabel(QString::fromUtf8("Procurar por"), this), 3, 0);
    // Disabled like the item's edits, since its text comes from TypedKey and not from typing into
    // it.
    edtbusca = new QLineEdit(this);
    edtbusca->setObjectName("edtbusca");
    edtbusca->setEnabled(false);
    item->addWidget(edtbusca, 4, 0, 1, 5);
    // Index 0 puts the item and the search line above what the base has already laid out.
    Body()->insertLayout(0, item);

    Body()->addWidget(new QLabel(QString::fromUtf8("F6 - FPRODUTOS SIMILARES"), this));
    dbgridsimilar = new QTableView(this);
    dbgridsimilar->setObjectName("dbgridsimilar");
    dbgridsimilar->setSelectionBehavior(QAbstractItemView::SelectRows);
    dbgridsimilar->verticalHeader()->hide();
    dbgridsimilar->setMaximumHeight(180);
    FSimilarModel = std::make_unique<ui::DatasetModel>(&Dm.dtssimilar);
    FSimilarModel->SetColumns(SimilarColumns());
    ui::AttachDatasetView(*dbgridsimilar, *FSimilarModel);
    dbgridsimilar->installEventFilter(this);
    connect(dbgridsimilar, &QTableView::doubleClicked, this, [this] { TomarSimilar(); });
    Body()->addWidget(dbgridsimilar);

    auto *commands = new QHBoxLayout;
    btnova = Command(this, "btnova", "INS - Novo");
    btclone = Command(this, "btclone", "F5 - Clonar");
    btaltera = Command(this, "btaltera", "F2 - Editar");
    bthistorico = Command(this, "bthistorico", "CTRL+I - Histórico");
    for (QPushButton *button : {btnova, btclone, btaltera, bthistorico})
        commands->addWidget(button);
    commands->addStretch(1);
    Body()->addLayout(commands);
    connect(btnova, &QPushButton::clicked, this, [this] { Novo(); });
    connect(btclone, &QPushButton::clicked, this, [this] { Clonar(); });
    connect(btaltera, &QPushButton::clicked, this, [this] { Editar(); });
    connect(bthistorico, &QPushButton::clicked, this, [this] { Historico(); });
    // textChanged also fires when code sets the text, which is how it changes here; textEdited
    // would stay silent and no search would run.
    connect(edtbusca, &QLineEdit::textChanged, this, [this] { Search(); });
    // The connection belongs to the selection model the grid has now. Giving the grid another
    // model later would replace it, and the similar grid would no longer follow the list.
    connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { ShowSimilars(); });

    // No FocusOut arrives for a grid that never had the focus, so its first colour is set by hand.
    PaintFocus(dbgridsimilar, false);
    resize(1200, 720);
}

// FSimilarModel is a member and is destroyed before the child widgets, which Qt deletes in the
// base destructor. The view is detached while both still exist.
Tfrmbuscaprod::~Tfrmbuscaprod() {
    dbgridsimilar->setModel(nullptr);
}

void Tfrmbuscaprod::showEvent(QShowEvent *Event) {
    PickerWindow::showEvent(Event);
    // Only the filters matter when reopening; the item's texts were put into the edits by the
    // constructor.
    TProductPickerRequest request;
    request.filtroprod = filtroprod;
    request.filtrado = filtrado;
    OpenProductPicker(FDm, request);
    // Loaded once the datasets are open and the grids have their columns.
    if (!FLayoutsLoaded) {
        // Later showings reopen the datasets but skip this, so columns the user has moved or
        // resized meanwhile keep their state.
        FLayoutsLoaded = true;
        ui::LoadGridLayout(*grid, Model(), ProductLayout);
        ui::LoadGridLayout(*dbgridsimilar, *FSimilarModel, SimilarLayout);
    }
    ShowSimilars();
}

void Tfrmbuscaprod::SaveLayouts() {
    ui::SaveGridLayout(*grid, Model(), ProductLayout);
    ui::SaveGridLayout(*dbgridsimilar, *FSimilarModel, SimilarLayout);
}

void Tfrmbuscaprod::ShowSimilars() {
    // Setting the columns the model already has serves as the refresh; the columns themselves do
    // not change.
    FSimilarModel->SetColumns(FSimilarModel->Columns());
}

void Tfrmbuscaprod::LeaveNoRow() {
    NoProdutoChosen(FDm);
}

void Tfrmbuscaprod::Search() {
    SearchProducts(FDm, filtroprod, Typed(edtbusca));
}

void Tfrmbuscaprod::Novo() {
    // The flags tell the register what to do: true and false for a new product, true and true for
    // a clone, false and false for an edit. Only a confirmed new product goes on to Ok(); after a
    // clone or an edit the picker stays open.
    if (FJanelas.cadastroproduto(FDm, true, false))
        Ok();
}

void Tfrmbuscaprod::Clonar() {
    FJanelas.cadastroproduto(FDm, true, true);
}

void Tfrmbuscaprod::Editar() {
    FJanelas.cadastroproduto(FDm, false, false);
}

void Tfrmbuscaprod::Historico() {
    db::TDataSet &prod = FDm.tblprod;
    // The order matters: rows and fields are asked for only once the dataset is known to be open.
    // A row with an empty code counts as no product.
    if (!prod.Active() || prod.IsEmpty() || prod.FieldByName("codigo")->AsString().empty()) {
        FUi.beep();
        FUi.alerta(std::string(HistoryWithoutProductMessage), Notice);
        return;
    }
    const auto text = [&prod](const char *Field) { return prod.FieldByName(Field)->AsString(); };
    FJanelas.historicoprod(FDm, {text("codigo"), text("ref"), text("descricao"), text("un"), text("marca")});
}

void Tfrmbuscaprod::TomarSimilar() {
    // When the similar product cannot be taken, the message is shown and the picker stays open for
    // another choice.
    if (TakeSimilarProduct(FDm)) {
        Ok();
        return;
    }
    FUi.beep();
    FUi.alerta(std::string(SimilarHiddenMessage), Notice);
}

bool Tfrmbuscaprod::TypedKey(const QString &Text, int Key) {
    if (Text == "\"")
        return true;
    // Characters 32 to 255 are accepted: "ç" (231) enters the search, the euro sign (8364) does
    // not.
    return TypeIntoSearch(*edtbusca, Text, Key, [](QChar c) { return c.unicode() >= 32 && c.unicode() <= 255; });
}

bool Tfrmbuscaprod::eventFilter(QObject *Watched, QEvent *Event) {
    // Focus changes only repaint the grid and are then passed on, so the base and the grid still
    // handle them.
    if (Event->type() == QEvent::FocusIn || Event->type() == QEvent::FocusOut) {
        if (Watched == grid || Watched == dbgridsimilar)
            PaintFocus(static_cast<QTableView *>(Watched), Event->type() == QEvent::FocusIn);
        return PickerWindow::eventFilter(Watched, Event);
    }
    if ((Watched != grid && Watched != dbgridsimilar) || Event->type() != QEvent::KeyPress)
        return PickerWindow::eventFilter(Watched, Event);
    const auto *key = static_cast<QKeyEvent *>(Event);
    const bool ctrlI = key->key() == Qt::Key_I && (key->modifiers() & Qt::ControlModifier);
    // Tested before the grids part ways, so both open the history. Returning true also keeps Tab
    // from moving the focus.
    if (key->key() == Qt::Key_Tab || ctrlI) {
        Historico();
        return true;
    }
    if (Watched == dbgridsimilar) {
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            TomarSimilar();
            return true;
        // Escape here only goes back to the product list; from that list it reaches the base.
        case Qt::Key_Escape:
            grid->setFocus();
            return true;
        case Qt::Key_F2:
            Editar();
            return true;
        default:
            return TypedKey(key->text(), key->key());
        }
    }
    switch (key->key()) {
    case Qt::Key_Insert:
        Novo();
        return true;
    case Qt::Key_F2:
        Editar();
        return true;
    case Qt::Key_F5:
        Clonar();
        return true;
    case Qt::Key_F6:
        // Refreshed before it gets the focus, so the user lands on the rows of the current
        // product.
        ShowSimilars();
        dbgridsimilar->setFocus();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        return PickerWindow::eventFilter(Watched, Event);
    default:
        return TypedKey(key->text(), key->key());
    }
}

Choice<int> OpenBuscaProd(Tdm &Dm, Dialogs &Janelas, UserInterface &Ui, const TProductPickerRequest &Request,
                          QWidget *Parent) {
    Tfrmbuscaprod window(Dm, Janelas, Ui, Request, Parent);
    // An accepted dialog can still have no usable row, so the dataset is checked again. The caller
    // gets the same empty result for that as for going back.
    if (window.exec() != QDialog::Accepted)
        return std::nullopt;
    db::TDataSet &prod = Dm.tblprod;
    if (!prod.Active() || prod.IsEmpty() || prod.FieldByName("codigo")->IsNull())
        return std::nullopt;
    return prod.FieldByName("codigo")->AsInteger();
}

} // namespace app
