/*
 * Builds the purchase window, fills it on its first activation and turns clicks and grid keys into
 * purchase commands. The constructor only lays out widgets and connects signals; SetDesk must then
 * supply the data module and its companions, which the window does not own. FormActivate runs the
 * start-up checks and the login, and ends with either entrou or FRefused set. The two grids read
 * dtscompra and dtscompra1 through dataset models, and the grid that has the focus decides which
 * buttons are enabled and which keys work. Commands run through Guarded, which shows their errors.
 */
#include "app/ui/main_window.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "app/purchasing/data_module.h"
#include "app/purchasing/dialogs.h"
#include "app/purchasing/invoice_xml_copy.h"
#include "app/purchasing/item_commands.h"
#include "app/purchasing/purchase_commands.h"
#include "app/purchasing/purchase_notes.h"
#include "app/purchasing/purchase_posting.h"
#include "app/purchasing/stored_danfe.h"
#include "app/purchasing/suite_client.h"
#include "app/purchasing/system_info.h"
#include "app/ui/payments_tab.h"
#include "app/ui/speed_button.h"
#include "app/ui/window_pieces.h"
#include "platform/db/dataset.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/format_settings.h"
#include "platform/ui/dataset_model.h"
#include "platform/ui/field_behaviour.h"
#include "platform/ui/grid_layout.h"

namespace app {

namespace {

// Amounts are shown right-aligned in 14 characters.
constexpr int AmountWidth = 14;

// A grid column as designed: field, title (UTF-8 here, the datasets' code
// page in the model) and width in characters, 0 for the field's own.
// The purchase list. The cost centre columns of the design ("cc", "desccc")
// are no fields of `compra` and are left out.
const DesignedColumn PurchaseColumns[] = {
    {"emissao", "Dt.Emissão", 13},
    {"documento", "Nf.Nro", 0},
    {"ICMS_VlNF", "Valor R$", AmountWidth},
    {"codigo", "Código", 0},
    {"nome", "Nome / Razão Social", 0},
    {"fantasia", "Nome Fantasia", 0},
    {"ie", "Insc.Estadual", 0},
    {"cnpj", "CNPJ", 0},
    {"despesas_acessorias_compra", "Despesas", AmountWidth},
    {"valor_adicional", "Outros", AmountWidth},
    {"chave", "Chave da NFe", 0},
    {"data", "Data", 13},
    {"numero", " ", 0},
};

// The items of the current purchase. The field "codigo" also decides the row colour in ShowGrids
// and what Enter does in ItemGridKey.
const DesignedColumn ItemColumns[] = {
    {"item_na_nf", "Ítem", 0},
    {"ref", "Referência", 0},
    {"descricao", "Descrição", 0},
    {"qtde", "Qtde", AmountWidth},
    {"custo", "Compra R$", AmountWidth},
    {"custoreal", "Custo R$", AmountWidth},
    {"margem", "Margem", AmountWidth},
    {"venda", "Venda", AmountWidth},
    {"total", "Total", AmountWidth},
    {"barra", "Cod.Barras", 0},
    {"barranfe", "Cod.Barras NFE", 0},
    {"refnfe", "Ref - NFe", 0},
    {"descricaonfe", "Descrição - NFe", 0},
    {"percentual_na_compra", "Despesas %", AmountWidth},
    {"custo_despesas_adicionais", "Despesas R$", AmountWidth},
    {"preco_cadastro", "Preço Cad R$", AmountWidth},
    {"calculo_custo", "Custo para o produto", 0},
    {"codigo", "Código", 0},
    {"similar", "Cod.Similar", 0},
    {"editado", "Editado", 0},
};

const QColor Navy(0, 0, 128);
const QColor Cream(255, 251, 240);
// The system colours the grids are drawn in: the inactive caption's while
// a grid lacks the focus, the active caption's under a selected cell.
const QColor InactiveCaption(191, 205, 219);
const QColor ActiveCaption(0, 84, 227);
// An item without a product.
const QColor SkyBlue(166, 202, 240);

constexpr int TimerInterval = 5000;

// Gives both grids the same look. The row height follows the font with 6 pixels to spare, so a
// font 16 pixels high gives rows of 22.
QTableView *Grid(const char *Name, QWidget *Parent) {
    QTableView *grid = RowGrid(Parent, Name);
    grid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    grid->horizontalHeader()->setSectionsMovable(true);
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    QPalette colours = grid->palette();
    colours.setColor(QPalette::Highlight, ActiveCaption);
    colours.setColor(QPalette::HighlightedText, Qt::white);
    grid->setPalette(colours);
    ui::ColourOnFocus(grid, InactiveCaption);
    return grid;
}

// Stacks the buttons at the top of a new column in Row. The stretch comes after them, so a widget
// added later to the returned layout lands at the bottom, which is how SpeedButton1 is set apart
// from the others.
QVBoxLayout *ButtonColumn(QHBoxLayout *Row, std::initializer_list<QToolButton *> Buttons) {
    auto *column = new QVBoxLayout;
    for (QToolButton *button : Buttons)
        column->addWidget(button);
    column->addStretch(1);
    Row->addLayout(column);
    return column;
}

bool IsEnter(int Key) {
    return Key == Qt::Key_Return || Key == Qt::Key_Enter;
}

} // namespace

Tfrmprinc::Tfrmprinc(QWidget *Parent) : QMainWindow(Parent) {
    setObjectName("frmprinc");
    setWindowTitle("Quorvel");
    // No minimise or maximise button is asked for, in keeping with the fixed size set further
    // down.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Dates written in the short format come out day first: 5 March 2024 reads 05/03/2024.
    rtl::FormatSettings().ShortDateFormat = "dd/mm/yyyy";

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

    auto *purchases = new QHBoxLayout;
    dbgridcompra = Grid("dbgridcompra", client);
    purchases->addWidget(dbgridcompra, 1);
    btnova = SpeedButton("btnova", "INS - Novo", client);
    btapaga = SpeedButton("btapaga", "DEL - Apagar", client);
    btbaixar = SpeedButton("btbaixar", "F6 - Baixar compra", client);
    btexpressa = SpeedButton("btexpressa", "F5 - Compra expressa", client);
    btdanfe = SpeedButton("btdanfe", "A - Imprimir DANFE", client);
    btsalvaxml = SpeedButton("btsalvaxml", "K - Salvar XML da NFe", client);
    btbaixados = SpeedButton("btbaixados", "F10 - Compras baixadas", client);
    SpeedButton1 = SpeedButton("SpeedButton1", "", client);
    SpeedButton1->setAutoRaise(true);
    ButtonColumn(purchases, {btnova, btapaga, btbaixar, btexpressa, btdanfe, btsalvaxml, btbaixados})
        ->addWidget(SpeedButton1);
    layout->addLayout(purchases, 1);

    pgcdetalhes = new QTabWidget(client);
    pgcdetalhes->setObjectName("pgcdetalhes");
    pgcdetalhes->setFocusPolicy(Qt::NoFocus);
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName("TabSheet1");
    auto *items = new QHBoxLayout(TabSheet1);
    dbgriddetalhesprodnf = Grid("dbgriddetalhesprodnf", TabSheet1);
    items->addWidget(dbgriddetalhesprodnf, 1);
    btajuste = SpeedButton("btajuste", "ENTER - Ajustar valores", TabSheet1);
    btdesassociar_prod = SpeedButton("btdesassociar_prod", "F3 - Desassociar", TabSheet1);
    btassociar_prod = SpeedButton("btassociar_prod", "F7 - Associar", TabSheet1);
    bthistoricoprod = SpeedButton("bthistoricoprod", "Hist\u00f3rico", TabSheet1);
    ButtonColumn(items, {btajuste, btdesassociar_prod, btassociar_prod, bthistoricoprod});
    pgcdetalhes->addTab(TabSheet1, "Produtos do documento de compra");
    TabSheet7 = new QWidget;
    TabSheet7->setObjectName("TabSheet7");
    payments = new PaymentsTab(TabSheet7);
    (new QVBoxLayout(TabSheet7))->addWidget(payments);
    pgcdetalhes->addTab(TabSheet7, "Pagamentos");
    // Whenever the payments page becomes the current one it starts at its first inner page,
    // whichever was left open before.
    connect(pgcdetalhes, &QTabWidget::currentChanged, this, [this] {
        if (pgcdetalhes->currentWidget() == TabSheet7)
            payments->pgcpgto->setCurrentIndex(0);
    });
    pgcdetalhes->setCurrentIndex(0);
    layout->addWidget(pgcdetalhes, 1);
    setCentralWidget(client);
    setFixedSize(1012, 676);

    for (QTableView *grid : {dbgridcompra, dbgriddetalhesprodnf})
        grid->installEventFilter(this);
    // A double click goes to the adjustment directly, whereas Enter chooses between association
    // and adjustment in ItemGridKey.
    connect(dbgriddetalhesprodnf, &QAbstractItemView::doubleClicked, btajuste, &QToolButton::click);
    connect(btnova, &QToolButton::clicked, this, [this] { btnovaClick(); });
    connect(btapaga, &QToolButton::clicked, this, [this] { btapagaClick(); });
    connect(btexpressa, &QToolButton::clicked, this, [this] { btexpressaClick(); });
    connect(btbaixados, &QToolButton::clicked, this, [this] { btbaixadosClick(); });
    connect(btbaixar, &QToolButton::clicked, this, [this] { btbaixarClick(); });
    connect(bthistoricoprod, &QToolButton::clicked, this, [this] { bthistoricoprodClick(); });
    connect(btajuste, &QToolButton::clicked, this, [this] { btajusteClick(); });
    connect(btassociar_prod, &QToolButton::clicked, this, [this] { btassociar_prodClick(); });
    connect(btdesassociar_prod, &QToolButton::clicked, this, [this] { btdesassociar_prodClick(); });
    connect(btsalvaxml, &QToolButton::clicked, this, [this] { btsalvaxmlClick(); });
    connect(btdanfe, &QToolButton::clicked, this, [this] { btdanfeClick(); });

    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });

    Timer = new QTimer(this);
    Timer->setObjectName("Timer");
    Timer->setInterval(TimerInterval);
    // The timer runs from construction, so ticks can come before SetDesk and before the login.
    // OnTimer is looked up at each tick and may be set or cleared at any time between them.
    connect(Timer, &QTimer::timeout, this, [this] {
        liberamemoria();
        if (OnTimer)
            OnTimer();
    });
    Timer->start();
}

// The models are members and are destroyed before the child grids, which the base class deletes.
// Detaching them first keeps the grids from referring to a model that is gone.
Tfrmprinc::~Tfrmprinc() {
    dbgridcompra->setModel(nullptr);
    dbgriddetalhesprodnf->setModel(nullptr);
}

// Only the addresses are kept, so the four objects must outlive the window's use of them. FDm is
// set together with the other three, which is why a test of FDm alone stands for the whole desk
// elsewhere.
void Tfrmprinc::SetDesk(Tdm &Dm, UserInterface &Ui, Dialogs &Dialogs, const TSuiteClient &Suite) {
    FDm = &Dm;
    FUi = &Ui;
    FDialogs = &Dialogs;
    FSuite = &Suite;
    host_orv_ws = Suite.Settings().WebServiceAddress;
    // Acesso() dereferences this pointer, so it may be called only after SetDesk.
    FAcesso = std::make_unique<TAccessControl>(Dm.qru, Ui);
    payments->SetDesk(Dm, Ui, Dialogs);
    // Leaving the payments brings back the items page and gives the keys to the purchase list,
    // from which F9 opened them.
    payments->OnLeave = [this] {
        pgcdetalhes->setCurrentWidget(TabSheet1);
        dbgridcompra->setFocus();
    };
}

// The first showing and every activation: the block runs from the event
// loop, so that its message windows and login open over a shown window.
void Tfrmprinc::ActivateLater() {
    // Showing and activating the window can each queue a call before the first one has run; the
    // tests at the top of FormActivate make the extra calls harmless. With this as the context
    // object, a call still pending when the window is destroyed is dropped.
    if (!entrou)
        QTimer::singleShot(0, this, [this] { FormActivate(); });
}

void Tfrmprinc::showEvent(QShowEvent *Event) {
    QMainWindow::showEvent(Event);
    ActivateLater();
}

// Ports is kept by address and must stay alive as long as new purchases can be started.
void Tfrmprinc::SetNewPurchase(const PurchaseImportPorts &Ports) {
    FImport = &Ports;
}

void Tfrmprinc::changeEvent(QEvent *Event) {
    QMainWindow::changeEvent(Event);
    // The same event type also reports the loss of activation, so the window's present state is
    // tested as well.
    if (Event->type() == QEvent::ActivationChange && isActiveWindow())
        ActivateLater();
}

void Tfrmprinc::FormActivate() {
    // The messages and the login run their own event loops, and closing them activates this window
    // again, so FActivating keeps a second run from starting inside the first. FRefused keeps a
    // closing window from starting over. Without a desk nothing is recorded, so a later activation
    // can still do the work.
    if (entrou || FActivating || FRefused || !FDm)
        return;
    FActivating = true;
    try {
        RunFirstActivation();
    } catch (const std::exception &e) {
        FUi->alerta(e.what());
        // An error before the login is complete refuses the start and closes the window. Once
        // entrou is set, as when a grid layout fails to load, the message is shown and the window
        // stays open.
        if (!entrou) {
            FRefused = true;
            close();
        }
    }
    FActivating = false;
}

// The parameter hides the constant of the same name, hence app::Notice for the kind of message.
// While the message is open FActivating is still set, so the activation that follows it starts
// nothing. As entrou is still false, the close leaves the layout files untouched.
void Tfrmprinc::Refuse(const char *Notice) {
    FUi->beep();
    FUi->alerta(Notice, app::Notice);
    FRefused = true;
    close();
}

// The order matters: the server and the data folder are checked before any table is opened, and
// the grids get their models before the login is asked for. Each refusal returns at once, so
// entrou is set only when every step before it has succeeded.
void Tfrmprinc::RunFirstActivation() {
    if (!FSuite->servidorativo())
        return Refuse(ServidorInativo);
    if (!FSuite->existepasta(FSuite->pastadados()))
        return Refuse(PastaInexistente);
    OpenPurchaseTables(*FDm);
    setWindowTitle(QString::fromStdString("Quorvel v." + versaoarquivo()));
    ShowGrids();
    TAccessControl &acesso = *FAcesso;
    acesso.pedirsenha = AsksForPasswords(*FDm);
    if (!acesso.pedesenha(AcessoEntrar, acesso.pedirsenha)) {
        FUi->beep();
        FUi->alerta(UsuarioNaoAutorizado, Notice);
        FRefused = true;
        close();
        return;
    }
    // The person who logged in is copied into both pairs of fields at once, so these keep the name
    // and user of the start even if quem and nomequem change later.
    acesso.quemfez = acesso.quem;
    acesso.quementrou = acesso.quem;
    acesso.nomequemfez = acesso.nomequem;
    acesso.nomequementrou = acesso.nomequem;
    // From here on activations do nothing and closing the window saves the layouts. The layouts
    // are loaded only now because they apply to the models and columns that ShowGrids has set up.
    entrou = true;
    ui::LoadGridLayout(*dbgridcompra, *FPurchaseModel, PurchaseGridLayoutFile);
    ui::LoadGridLayout(*dbgriddetalhesprodnf, *FItemModel, ItemGridLayoutFile);
    dbgridcompra->setFocus();
}

// Each grid is detached before its model is replaced, because the assignment destroys the previous
// model. The columns are set before the view is attached, so the grid starts with the designed
// ones.
void Tfrmprinc::ShowGrids() {
    dbgridcompra->setModel(nullptr);
    FPurchaseModel = std::make_unique<ui::DatasetModel>(&FDm->dtscompra);
    FPurchaseModel->SetColumns(GridColumns(PurchaseColumns));
    ui::AttachDatasetView(*dbgridcompra, *FPurchaseModel);

    dbgriddetalhesprodnf->setModel(nullptr);
    FItemModel = std::make_unique<ui::DatasetModel>(&FDm->dtscompra1);
    FItemModel->SetColumns(GridColumns(ItemColumns));
    // A code that is empty after trimming counts as no product. ItemHasProduct makes the same
    // test, so the blue rows are those where Enter opens the association; a change to one belongs
    // in the other too.
    FItemModel->SetRowStyle([](db::TDataSet &Item, QColor &Background, QColor &) {
        if (rtl::TrimControls(Item.FieldByName("codigo")->AsString()).empty())
            Background = SkyBlue;
    });
    ui::AttachDatasetView(*dbgriddetalhesprodnf, *FItemModel);
}

void Tfrmprinc::closeEvent(QCloseEvent *Event) {
    // Only layouts that were loaded are saved: a start refused before they
    // were read leaves the files as they were.
    if (entrou && FPurchaseModel && FItemModel) {
        // Saving has to happen here, while the grids still have their models; the destructor
        // detaches them.
        ui::SaveGridLayout(*dbgridcompra, *FPurchaseModel, PurchaseGridLayoutFile);
        ui::SaveGridLayout(*dbgriddetalhesprodnf, *FItemModel, ItemGridLayoutFile);
    }
    QMainWindow::closeEvent(Event);
}

// The two sets of buttons are enabled in turn, never both by this method. SpeedButton1 is in
// neither list and stays as it is. The state changes only when a grid gains the focus, so it holds
// while the focus is on some other widget.
void Tfrmprinc::EnableForGrid(bool PurchaseGrid) {
    for (QToolButton *button : {btnova, btapaga, btbaixar, btbaixados, btsalvaxml, btdanfe, btexpressa})
        button->setEnabled(PurchaseGrid);
    for (QToolButton *button : {btajuste, btdesassociar_prod, btassociar_prod, bthistoricoprod})
        button->setEnabled(!PurchaseGrid);
}

bool Tfrmprinc::eventFilter(QObject *Watched, QEvent *Event) {
    // Whatever is not the purchase grid is treated as the item grid, so installing this filter on
    // a third widget would give it the item keys.
    const bool purchases = Watched == dbgridcompra;
    if (Event->type() == QEvent::FocusIn)
        EnableForGrid(purchases);
    // The key handlers return true for a key they used, which keeps it from the grid. The focus
    // event above is not consumed and still reaches the grid. Without a desk the keys go to the
    // grid unhandled.
    if (Event->type() == QEvent::KeyPress && FDm) {
        const int key = static_cast<QKeyEvent *>(Event)->key();
        return purchases ? PurchaseGridKey(key) : ItemGridKey(key);
    }
    return QMainWindow::eventFilter(Watched, Event);
}

// Keys that go through click() do nothing while their button is disabled; Insert and Delete call
// their commands directly and do not look at the button. A key not listed returns false, so arrows
// and paging still move through the list.
bool Tfrmprinc::PurchaseGridKey(int Key) {
    if (IsEnter(Key)) {
        pgcdetalhes->setCurrentWidget(TabSheet1);
        dbgriddetalhesprodnf->setFocus();
    } else if (Key == Qt::Key_Insert) {
        btnovaClick();
    } else if (Key == Qt::Key_Delete) {
        btapagaClick();
    } else if (Key == Qt::Key_F5) {
        btexpressa->click();
    } else if (Key == Qt::Key_F6) {
        btbaixar->click();
    } else if (Key == Qt::Key_F9) {
        // If another page was showing, the switch first runs the handler that resets the inner
        // page, and ShowList comes after it.
        pgcdetalhes->setCurrentWidget(TabSheet7);
        payments->ShowList();
    } else if (Key == Qt::Key_F10) {
        btbaixados->click();
    } else {
        return false;
    }
    return true;
}

bool Tfrmprinc::ItemGridKey(int Key) {
    if (IsEnter(Key)) {
        // An item without a product is associated first; the association
        // opens the adjustment itself once a product is chosen.
        if (!ItemHasProduct())
            btassociar_prod->click();
        else
            btajuste->click();
    } else if (Key == Qt::Key_Escape) {
        // The focus change reaches the event filter, which enables the purchase buttons again and
        // disables those of the items.
        dbgridcompra->setFocus();
    } else if (Key == Qt::Key_F3) {
        btdesassociar_prod->click();
    } else if (Key == Qt::Key_F7) {
        btassociar_prod->click();
    } else {
        return false;
    }
    return true;
}

// The order of the tests matters: the field is read only from an open dataset that has a record. A
// closed or empty one counts as having no product, so Enter in an empty item list goes to the
// association command.
bool Tfrmprinc::ItemHasProduct() {
    db::TDataSet &item = FDm->tblcompra1;
    return item.Active() && !item.IsEmpty() && !rtl::TrimControls(item.FieldByName("codigo")->AsString()).empty();
}

// Runs the command at once and turns an exception into a message, since Qt does not support
// exceptions leaving a slot or an event handler. Only types derived from std::exception are
// caught. Before SetDesk the command is skipped silently, so the commands can dereference the
// desk's pointers without testing them.
void Tfrmprinc::Guarded(const std::function<void()> &Command) {
    if (!FDm)
        return;
    try {
        Command();
    } catch (const std::exception &e) {
        FUi->alerta(e.what());
    }
}

void Tfrmprinc::btnovaClick() {
    Guarded([this] {
        // The import ports are supplied separately from the desk, so the test in Guarded does not
        // cover them.
        if (FImport)
            NovaCompra(*FDm, *FImport);
    });
}

void Tfrmprinc::btapagaClick() {
    Guarded([this] { apagacompra(*FDm, *FUi); });
}

void Tfrmprinc::bthistoricoprodClick() {
    Guarded([this] { historicoprod(*FDm, *FUi, *FDialogs); });
}

void Tfrmprinc::btexpressaClick() {
    Guarded([this] { compraexpressa(*FDm, *FDialogs); });
}

void Tfrmprinc::btsalvaxmlClick() {
    Guarded([this] {
        // FDmdfx comes from SetNfe and not from SetDesk, so it needs its own test here, as in the
        // DANFE and adjustment commands.
        if (FDmdfx)
            salvaxmlnfe(*FDm, *FDmdfx, *FSuite, *FUi);
    });
}

void Tfrmprinc::btdanfeClick() {
    Guarded([this] {
        if (FDmdfx)
            imprimirdanfe(*FDm, *FDmdfx, *FSuite, *FUi);
    });
}

void Tfrmprinc::SpeedButton1Click() {
    Guarded([this] { exportaobs(*FDm, *FSuite); });
}

void Tfrmprinc::btbaixadosClick() {
    Guarded([this] { comprasbaixadas(*FDm, *FDialogs); });
}

// The item commands reopen the items, so the grid shows the item's new
// product (and colour) when they return.
void Tfrmprinc::btajusteClick() {
    Guarded([this] {
        if (FDmdfx)
            ajustaritem(*FDm, *FDmdfx, *FUi, *FDialogs);
    });
}

void Tfrmprinc::btassociar_prodClick() {
    Guarded([this] { associaritem(*FDm, *FUi, *FDialogs); });
}

void Tfrmprinc::btdesassociar_prodClick() {
    Guarded([this] { desassociaritem(*FDm, *FUi); });
}

void Tfrmprinc::btbaixarClick() {
    // FAcesso is created in the same call that sets FDm, so Guarded's test also covers this
    // dereference. The command receives the access object that holds the login of this run.
    Guarded([this] { baixardocumento(*FDm, *FUi, *FAcesso); });
}

} // namespace app
