/*
 * Shows one product's stock movements since a start date, with totals, averages and how long the
 * stock lasts. On first show the window clears the old history and fills the heading; the
 * movements come when Recalcular builds them, works out the figures and applies the chosen
 * operation again. FInicio, the start date, is shared by the build, the statistics and the
 * operation filter, so it is set before them. While a build runs, Reading and Advanced drive the
 * progress bar. Closing stores the grid's layout and closes the history table.
 */
#include "app/ui/history_window.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>

#include "app/purchasing/data_module.h"
#include "app/purchasing/formats.h"
#include "app/purchasing/user_interface.h"
#include "app/ui/window_pieces.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/number_format.h"
#include "platform/ui/dataset_model.h"
#include "platform/ui/field_behaviour.h"
#include "platform/ui/grid_layout.h"

namespace app {

namespace {

constexpr const char *Layout = "gridhistprodcad.cnf";
constexpr int StartDaysBack = 180;

// Used by both HistoryRowColour and the legend under the grid, so that the two agree.
const QColor MoneyGreen(0xc0, 0xdc, 0xc0), SkyBlue(0xa6, 0xca, 0xf0), ActiveCaption(0x99, 0xb4, 0xd1);

// A column of the grid; its width in characters (0: the field's own).
constexpr int DateWidth = 12, AmountWidth = 14;

// The grid's columns in their declared order, before a saved layout is applied. The tipo_operacao
// field that colours the rows is not among them; the row style reads it from the dataset.
constexpr DesignedColumn Columns[] = {
    {"descricao_operacao", "Tipo de operação"},
    {"data", "Data", DateWidth},
    {"hora", "Hora", 9},
    {"cliente", "Código", 8},
    {"nome_cliente", "Nome Cliente / Fornecedor", 40},
    {"qtde_compra", "Compras", AmountWidth},
    {"qtde_venda", "Vendas", AmountWidth},
    {"qtde_devolucao", "Decolução", AmountWidth},
    {"qtde_perdas", "Perdas", AmountWidth},
    {"qtde_inventario", "Inventário", AmountWidth},
    {"custo", "Custo R$", AmountWidth},
    {"venda", "Vl.Venda R$", AmountWidth},
    {"desconto", "Desconto %", AmountWidth},
    {"vl_desconto", "Desconto R$", AmountWidth},
    {"liquido", "Vl. Líq. R$", AmountWidth},
    {"total_bruto", "Total Bruto R$", AmountWidth},
    {"total_liquido", "Total Líquido R$", AmountWidth},
    {"documento", "Documento"},
    {"numero_venda", "Venda Nr."},
    {"numero_compra", "Compra Nr."},
    {"numero_devolucao", "Devolução Nr."},
    {"numero_perda", "Perda Nr."},
    {"numero_inventario", "Inventário Nro."},
    {"codigo_atendente", "Atendente"},
    {"nome_atendente", "Nome do Atendente"},
    {"codigo_vendedor", "Vendedor"},
    {"nome_vendedor", "Nome do Vendedor"},
    {"codigo_operador", "Operador"},
    {"nome_operador", "Nome do operador"},
    {"data_entrega", "Dt.Entrega", DateWidth},
    {"data_lcto", "Dt.Lcto", DateWidth},
    {"qtde_estoque", "Estoque Anterior", AmountWidth},
    {"obs", " "},
    {"ref", "Referência"},
    {"descricao", "Descrição do Produto"},
};

// Creates a display-only field: being disabled, it takes no focus and no typing, and its text
// changes only through code.
QLineEdit *Shown(QWidget *Parent, const char *Name) {
    auto *edit = new QLineEdit(Parent);
    edit->setObjectName(Name);
    edit->setEnabled(false);
    return edit;
}

// Built on first use and then kept. The start date is both written and parsed with these settings,
// so a text set by ResetStart reads back as the same day.
const rtl::TFormatSettings &Brazilian() {
    static const rtl::TFormatSettings settings = rtl::TFormatSettings::Brazilian();
    return settings;
}

// The day without its time, so that counting days back from it gives whole days.
rtl::TDateTime Today() {
    return rtl::DateOf(rtl::CurrentClock().NowLocal());
}

// A number a disabled field shows; a text that is no number reads 0.
double Shown(const QLineEdit *Edit) {
    try {
        return valornumerico(Typed(Edit));
    } catch (const std::exception &) {
        return 0;
    }
}

// Radio buttons with the same parent exclude each other, which is why each set gets its own group
// box. Without a focus policy, a click leaves the focus where it was, for instance in the grid,
// where the function keys work.
QRadioButton *Option(QWidget *Parent, const char *Text, QLayout *Layout) {
    auto *choice = new QRadioButton(QString::fromUtf8(Text), Parent);
    choice->setFocusPolicy(Qt::NoFocus);
    Layout->addWidget(choice);
    return choice;
}

// Without a colour the label keeps its plain look, as the sales do, whose rows are not coloured
// either.
QLabel *Legend(QWidget *Parent, const char *Text, const std::optional<QColor> &Colour) {
    auto *label = new QLabel(QString::fromUtf8(Text), Parent);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumWidth(90);
    if (Colour)
        label->setStyleSheet("background-color: " + Colour->name() + "; border: 1px solid gray;");
    return label;
}

} // namespace

// An empty result means that the row keeps its usual background. A kind added here also needs its
// label in the legend that the constructor builds.
std::optional<QColor> HistoryRowColour(int tipo_operacao) {
    switch (tipo_operacao) {
    case Compra:
        return MoneyGreen;
    case Devolucao:
        return QColor(Qt::yellow);
    case Perda:
        return QColor(Qt::red);
    case Inventario:
        return SkyBlue;
    default:
        return std::nullopt;
    }
}

Tfrmhistprod::Tfrmhistprod(Tdm &Dm, UserInterface &Ui, QWidget *Parent) : QDialog(Parent), FDm(Dm), FUi(Ui) {
    setObjectName("frmhistprod");
    setWindowTitle(QString::fromUtf8("Histórico de Produtos"));
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QString::fromUtf8("Histórico do Produto"), this);
    QFont big = title->font();
    big.setPixelSize(24);
    big.setBold(true);
    title->setFont(big);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    auto *product = new QGridLayout;
    // Each entry holds the address of a member pointer, so that the loop can create the field and
    // store it in that member in one pass.
    const struct {
        const char *Caption;
        QLineEdit **Edit;
        const char *Name;
    } heading[] = {{"Código", &edtcodigo, "edtcodigo"},
                   {"Referência", &edtref, "edtref"},
                   {"Descrição", &edtdescricao, "edtdescricao"},
                   {"UN", &edtun, "edtun"},
                   {"Marca", &edtmarca, "edtmarca"}};
    int column = 0;
    for (const auto &field : heading) {
        product->addWidget(new QLabel(QString::fromUtf8(field.Caption), this), 0, column);
        *field.Edit = Shown(this, field.Name);
        product->addWidget(*field.Edit, 1, column++);
    }
    product->setColumnStretch(2, 1);
    layout->addLayout(product);

    auto *results = new QGridLayout;
    const struct {
        const char *Caption;
        QLineEdit **Edit;
        const char *Name;
    } figures[] = {{"Qtd. Compra", &edtqtdecompra, "edtqtdecompra"},
                   {"Qtd. Vendida", &edtqtde_venda_total, "edtqtde_venda_total"},
                   {"Período de dias", &edtqtde_dias, "edtqtde_dias"},
                   {"Média diária", &edtmedia_diaria, "edtmedia_diaria"},
                   {"Média mensal", &edtmedia_mes, "edtmedia_mes"},
                   {"Estoque", &edtestoque, "edtestoque"},
                   {"Tempo de autonomia do estoque para este ítem", &edtestoque_dias, "edtestoque_dias"},
                   {"Custo R$", &edtcusto, "edtcusto"},
                   {"Venda R$", &edtvenda, "edtvenda"}};
    // The figures have a grid layout of their own, so the column count starts again.
    column = 0;
    for (const auto &field : figures) {
        auto *caption = new QLabel(QString::fromUtf8(field.Caption), this);
        caption->setWordWrap(true);
        results->addWidget(caption, 0, column);
        *field.Edit = Shown(this, field.Name);
        (*field.Edit)->setAlignment(Qt::AlignRight);
        results->addWidget(*field.Edit, 1, column++);
    }
    layout->addLayout(results);

    auto *choices = new QHBoxLayout;
    auto *start = new QVBoxLayout;
    start->addWidget(new QLabel(QString::fromUtf8("F10 - Início da análise"), this));
    edtdti = new QLineEdit(this);
    edtdti->setObjectName("edtdti");
    ui::DateEdit(edtdti);
    ui::ColourOnFocus(edtdti);
    // Lets eventFilter take Return and Escape in the date field before the dialog sees them.
    edtdti->installEventFilter(this);
    start->addWidget(edtdti);
    choices->addLayout(start);

    auto *historico = new QGroupBox(QString::fromUtf8("Tipo de histórico"), this);
    historico->setObjectName("rghistorico");
    auto *scopes = new QHBoxLayout(historico);
    // A button's place in rghistorico is the escopo that Recalcular passes to montarhistorico, and
    // Individual is used as an index into it. The order of these texts therefore has to match
    // those constants.
    for (const char *text : {"Similares", "Composição", "Individual"})
        rghistorico.push_back(Option(historico, text, scopes));
    rghistorico[Individual]->setChecked(true);
    choices->addWidget(historico);

    auto *tipo = new QGroupBox(QString::fromUtf8("Operação"), this);
    tipo->setObjectName("rgtipo");
    auto *kinds = new QHBoxLayout(tipo);
    for (const char *text :
         {"F2 - Vendas", "F3 - Compras", "F5 - Devoluções", "F6 - Perdas", "F7 - Inventário", "F8 - Tudo"}) {
        QRadioButton *choice = Option(tipo, text, kinds);
        // Taken before the push_back, so it is the index this button is about to get: the first
        // gets 0, F8 gets 5. The same number goes to ShowOperation.
        const int item = static_cast<int>(rgtipo.size());
        // The clicked signal comes from the user's click and not from setChecked, so Operacao can
        // check the button without calling itself again.
        connect(choice, &QRadioButton::clicked, this, [this, item] { Operacao(item); });
        rgtipo.push_back(choice);
    }
    // Starts on the last choice, F8 - Tudo. No filter runs here, since setChecked emits no
    // clicked.
    rgtipo.back()->setChecked(true);
    choices->addWidget(tipo, 1);
    layout->addLayout(choices);

    dbgridhist = new QTableView(this);
    dbgridhist->setObjectName("dbgridhist");
    dbgridhist->verticalHeader()->hide();
    dbgridhist->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    QPalette palette = dbgridhist->palette();
    palette.setColor(QPalette::Highlight, ActiveCaption);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    dbgridhist->setPalette(palette);
    ui::ColourOnFocus(dbgridhist);
    FModel = std::make_unique<ui::DatasetModel>(&Dm.dtshistprod);
    FModel->SetColumns(GridColumns(Columns));
    // A missing or null tipo_operacao is passed on as 0. Background is written only when there is
    // a colour, so other rows keep the one they came with.
    FModel->SetRowStyle([](db::TDataSet &Row, QColor &Background, QColor &) {
        const db::TField *kind = Row.FindField("tipo_operacao");
        if (const std::optional<QColor> colour = HistoryRowColour(kind && !kind->IsNull() ? kind->AsInteger() : 0))
            Background = *colour;
    });
    ui::AttachDatasetView(*dbgridhist, *FModel);
    // Qt calls the filter installed last first, so this window sees the grid's keys ahead of any
    // filter set on it earlier.
    dbgridhist->installEventFilter(this);
    layout->addWidget(dbgridhist, 1);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(Legend(this, "Vendas", std::nullopt));
    bottom->addWidget(Legend(this, "Compras", MoneyGreen));
    bottom->addWidget(Legend(this, "Devoluções", QColor(Qt::yellow)));
    bottom->addWidget(Legend(this, "Perdas", QColor(Qt::red)));
    bottom->addWidget(Legend(this, "Inventário", SkyBlue));
    status = new QLabel(this);
    status->setObjectName("status");
    bottom->addWidget(status);
    barra = new QProgressBar(this);
    barra->setObjectName("barra");
    barra->setValue(0);
    bottom->addWidget(barra, 1);
    btcalcular = Command(this, "btcalcular", "&Recalcular");
    btvolta = Command(this, "btvolta", "ESC - Voltar");
    for (QPushButton *button : {btcalcular, btvolta}) {
        button->setMinimumSize(140, 36);
        bottom->addWidget(button);
    }
    layout->addLayout(bottom);
    connect(btcalcular, &QPushButton::clicked, this, [this] { Recalcular(); });
    connect(btvolta, &QPushButton::clicked, this, [this] { reject(); });
    resize(1280, 720);
}

// The model is a member and is destroyed before the grid, a child widget that the base destructor
// deletes. Detaching it here leaves the grid no model to refer to in between.
Tfrmhistprod::~Tfrmhistprod() {
    dbgridhist->setModel(nullptr);
}

void Tfrmhistprod::showEvent(QShowEvent *Event) {
    QDialog::showEvent(Event);
    // A window can be shown more than once; the flag keeps a later show from clearing the history
    // and resetting the date.
    if (!FActivated) {
        FormActivate();
        // Laid out once the grid shows its columns.
        ui::LoadGridLayout(*dbgridhist, *FModel, Layout);
    }
}

// The history starts empty, on the caller's product as the register holds
// it; the stock stays as the caller gave it until the first build.
void Tfrmhistprod::FormActivate() {
    FActivated = true;
    ClearHistory(FDm);
    db::TDataSet &prod = FDm.tblprod;
    std::int32_t codigo = 0;
    // A code given by the caller decides the product. Without one, the current record of tblprod
    // is used, provided that the table is open and not empty.
    const std::string given(rtl::TrimControls(Typed(edtcodigo)));
    bool found = prod.Active() && !prod.IsEmpty();
    if (!given.empty())
        found = rtl::TryStrToInt(given, codigo) && HistoryProduct(FDm, codigo).definido;
    // The fields are read from the current record of tblprod, so HistoryProduct has to leave the
    // table on the product it found. When nothing is found, the texts the caller set stay.
    if (found) {
        const auto text = [&prod](const char *Field) { return Screen(prod.FieldByName(Field)->AsString()); };
        edtcodigo->setText(text("codigo"));
        edtref->setText(text("ref"));
        edtdescricao->setText(text("descricao"));
        edtun->setText(text("un"));
        edtmarca->setText(text("marca"));
        edtcusto->setText(Screen(formata2(prod.FieldByName("custo")->AsFloat())));
        edtvenda->setText(Screen(formata2(prod.FieldByName("venda")->AsFloat())));
    }
    ResetStart();
    dbgridhist->setFocus();
}

// A TDateTime counts in days, so the subtraction goes back 180 days. The field is rewritten
// together with FInicio, so both show the same start.
void Tfrmhistprod::ResetStart() {
    FInicio = Today() - StartDaysBack;
    edtdti->setText(Screen(rtl::FormatDateTime("dd/mm/yyyy", FInicio, Brazilian())));
}

// Builds the history and refreshes everything derived from it. The order matters: the start date
// first, then the build, then the figures, and last the operation filter.
void Tfrmhistprod::Recalcular() {
    const std::string typed = rtl::Utf8ToCp1252(ui::DateText(edtdti).toStdString());
    // An invalid date is replaced by the default start, in the field too, so StrToDate only gets
    // text that datavalida accepted.
    if (!datavalida(typed))
        ResetStart();
    else
        FInicio = rtl::StrToDate(typed, Brazilian());
    std::int32_t codigo = 0;
    // The leading 0 makes an empty field read as 0 and leaves a number as it is: "123" becomes
    // "0123", still 123. Text that is no integer ends as 0 as well.
    if (!rtl::TryStrToInt("0" + std::string(rtl::TrimControls(Typed(edtcodigo))), codigo))
        codigo = 0;
    int escopo = Individual;
    for (std::size_t i = 0; i < rghistorico.size(); ++i)
        if (rghistorico[i]->isChecked())
            escopo = static_cast<int>(i);
    // Read before the loop below overwrites edtestoque. On the first build this is the stock the
    // caller gave, later the one from the previous build; the statistics receive it beside the
    // register's current stock.
    const double shownStock = Shown(edtestoque);
    try {
        montarhistorico(FDm, codigo, escopo, FInicio, this);
        // Fills the bar even if fewer steps were reported than Reading announced.
        barra->setValue(barra->maximum());
    } catch (const std::exception &e) {
        // After a failure the message is shown and the figures keep their previous values, but
        // FInicio already holds the new start.
        status->clear();
        FUi.alerta(e.what());
        return;
    }
    const std::vector<HistoryMovement> rows = MovementsSince(FDm, FInicio);
    const TCadastro_prod produto = HistoryProduct(FDm, codigo);
    const HistoryFigures figures = HistoryStatistics(rows, shownStock, produto.estoque, Today());
    const struct {
        QLineEdit *Edit;
        double Value;
    } shown[] = {{edtestoque, produto.estoque},
                 {edtcusto, produto.custo},
                 {edtvenda, produto.venda},
                 {edtqtdecompra, figures.comprado},
                 {edtqtde_venda_total, figures.vendido},
                 {edtqtde_dias, figures.dias},
                 {edtmedia_diaria, figures.media_diaria},
                 {edtestoque_dias, figures.estoque_dias},
                 {edtmedia_mes, figures.media_mes}};
    for (const auto &field : shown)
        field.Edit->setText(Screen(formata2(field.Value)));
    // Puts the chosen operation back on the new rows, now with the new FInicio.
    for (std::size_t i = 0; i < rgtipo.size(); ++i)
        if (rgtipo[i]->isChecked())
            Operacao(static_cast<int>(i));
    dbgridhist->setFocus();
}

// Reached from a click, from a function key in the grid and from Recalcular. While tblhistprod is
// closed the choice is only marked, and the next successful build applies it.
void Tfrmhistprod::Operacao(int Item) {
    rgtipo[static_cast<std::size_t>(Item)]->setChecked(true);
    if (FDm.tblhistprod.Active())
        ShowOperation(FDm, Item, FInicio);
}

void Tfrmhistprod::Reading(const std::string &Status, int Rows) {
    status->setText(Screen(Status));
    // A maximum of 0 would turn the bar into Qt's endless busy indicator, so no rows counts as 1.
    barra->setMaximum(Rows > 0 ? Rows : 1);
    barra->setValue(0);
    // Lets the window repaint during the build but holds back keys and clicks, so that nobody can
    // start a second build or close the window in the middle of one.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void Tfrmhistprod::Advanced() {
    // QProgressBar ignores a value above its maximum, so extra steps do no harm.
    barra->setValue(barra->value() + 1);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// QDialog brings accept, reject and the title bar's close button here, so the layout is saved
// whichever way the window closes. It is saved while the table is still open.
void Tfrmhistprod::done(int Result) {
    ui::SaveGridLayout(*dbgridhist, *FModel, Layout);
    FDm.tblhistprod.Close();
    QDialog::done(Result);
}

bool Tfrmhistprod::eventFilter(QObject *Watched, QEvent *Event) {
    if (Event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(Watched, Event);
    const int key = static_cast<QKeyEvent *>(Event)->key();
    if (Watched == edtdti) {
        // Consumed here, so that Return recalculates and does not also press the dialog's default
        // button.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Recalcular();
            return true;
        }
        // Escape in the date field only goes back to the grid; a second Escape, now in the grid,
        // closes the window.
        if (key == Qt::Key_Escape) {
            dbgridhist->setFocus();
            return true;
        }
        // Other keys go on to the field as normal typing. The function keys for the operations
        // therefore work in the grid and not here.
        return false;
    }
    if (Watched != dbgridhist)
        return QDialog::eventFilter(Watched, Event);
    // In the order of the rgtipo buttons, as the index is handed to Operacao: F5 is at index 2,
    // which is Devoluções. F4 has no operation.
    static constexpr int Kinds[] = {Qt::Key_F2, Qt::Key_F3, Qt::Key_F5, Qt::Key_F6, Qt::Key_F7, Qt::Key_F8};
    for (int item = 0; item < 6; ++item)
        if (key == Kinds[item]) {
            Operacao(item);
            return true;
        }
    switch (key) {
    case Qt::Key_Escape:
        reject();
        return true;
    case Qt::Key_F10:
        edtdti->setFocus();
        return true;
    case Qt::Key_Return:
    // Swallowed, so that Return in the grid does not reach the dialog and press a button.
    case Qt::Key_Enter:
        return true;
    default:
        return false;
    }
}

// The texts are set before exec because FormActivate, run by the first show, reads the code from
// edtcodigo. The stock text stays until the first successful build. The window lives on the stack,
// so it is gone when the call returns.
void OpenHistProd(Tdm &Dm, UserInterface &Ui, const Dialogs::ProductHeading &Product, QWidget *Parent) {
    Tfrmhistprod window(Dm, Ui, Parent);
    const struct {
        QLineEdit *Edit;
        const std::string &Text;
    } given[] = {{window.edtcodigo, Product.codigo},       {window.edtref, Product.ref},
                 {window.edtdescricao, Product.descricao}, {window.edtun, Product.un},
                 {window.edtmarca, Product.marca},         {window.edtestoque, Product.estoque}};
    for (const auto &field : given)
        field.Edit->setText(Screen(field.Text));
    window.exec();
}

} // namespace app
