/*
 * Puts a window around FList, which holds the logic and the texts of the posted purchases list.
 * Buttons, radio buttons, a double click and the grid's keys all end in Guarded(), which hands the
 * typed filter to FList, runs one step, reports an exception and copies FList's texts back to the
 * widgets. The widgets thus hold no state of their own beyond what is being typed. The grids read
 * dtscompra and dtscompra1 directly through their models. The first showing starts the list
 * through showEvent() and FormActivate().
 */
#include "app/ui/posted_purchases_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>
#include <exception>

#include "app/purchasing/data_module.h"
#include "app/purchasing/user_interface.h"
#include "app/ui/window_pieces.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/format_settings.h"
#include "platform/ui/dataset_model.h"
#include "platform/ui/field_behaviour.h"

namespace app {

namespace {

constexpr int AmountWidth = 14, DateWidth = 13;

// A grid column: field, title (UTF-8; empty for the field's own) and width
// in characters (0 for the field's own).
// The list. The cost centre columns of the design ("C.Custo", "Centro de
// custo") are no fields of `compra` and are left out.
constexpr DesignedColumn PurchaseColumns[] = {
    {"numero", ""},
    {"emissao", "Dt.Emissão", DateWidth},
    {"data", "Data", DateWidth},
    {"documento", "Documento"},
    {"ICMS_VlNF", "Valor R$", AmountWidth},
    {"codigo", "Código"},
    {"nome", "Nome / Razão Social", 40},
    {"fantasia", "Nome Fantasia", 30},
    {"despesas_acessorias_compra", "Despesas", AmountWidth},
    {"valor_adicional", "Outros", AmountWidth},
    {"chave", "Cjhave da NFe"},
    {"desc_financeiro", "Financeiro"},
    {"desc_tipo", "Tipo de compra"},
};

constexpr DesignedColumn ItemColumns[] = {
    {"item_na_nf", "Ítem"},
    {"ref", "Referência"},
    {"descricao", "Descrição"},
    {"qtde", "Qtde", AmountWidth},
    {"custo", "Compra R$", AmountWidth},
    {"custoreal", "Custo R$", AmountWidth},
    {"margem", "Margem", AmountWidth},
    {"venda", "Venda", AmountWidth},
    {"total", "Total", AmountWidth},
    {"barra", "Cod.Barras"},
    {"barranfe", "Cod.Barras NFE"},
    {"refnfe", "Ref - NFe"},
    {"descricaonfe", "Descrição - NFe"},
    {"percentual_na_compra", "Despesas %", AmountWidth},
    {"custo_despesas_adicionais", "Despesas R$", AmountWidth},
    {"preco_cadastro", "Preço Cad R$", AmountWidth},
    {"calculo_custo", "Custo para o produto"},
    {"codigo", "Código"},
    {"similar", "Cod.Similar"},
    {"editado", "Edição"},
};

// QColor::fromRgb ignores the top byte and gives an opaque colour, so a plain 0xRRGGBB value is
// enough: 0x00FF00 is solid green.
QColor Colour(std::uint32_t Rgb) {
    return QColor::fromRgb(static_cast<QRgb>(Rgb));
}

QTableView *Grid(const char *Name, QWidget *Parent) {
    QTableView *grid = RowGrid(Parent, Name);
    grid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    // Rows follow the font: a font 15 pixels high gives rows of 21.
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    // palette() is changed as a copy and takes effect only when it is set back on the grid.
    QPalette colours = grid->palette();
    colours.setColor(QPalette::Highlight, Colour(CorSelecao));
    colours.setColor(QPalette::HighlightedText, Colour(CorFonteSelecao));
    grid->setPalette(colours);
    ui::ColourOnFocus(grid);
    return grid;
}

QLineEdit *Edit(QWidget *Parent, const char *Name) {
    auto *edit = new QLineEdit(Parent);
    edit->setObjectName(Name);
    ui::ColourOnFocus(edit);
    return edit;
}

// A read-only total, right-aligned as amounts are.
QLineEdit *Total(QWidget *Parent, const char *Name) {
    auto *edit = new QLineEdit(Parent);
    edit->setObjectName(Name);
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    edit->setAlignment(Qt::AlignRight);
    return edit;
}

// The buttons come back in the order of Items, and callers use the position as the value of a
// filter enum. Radio buttons under one parent exclude each other, so each group box holds one
// independent choice.
std::vector<QRadioButton *> Choices(QGroupBox *Box, std::initializer_list<const char *> Items) {
    auto *layout = new QVBoxLayout(Box);
    std::vector<QRadioButton *> choices;
    for (const char *item : Items) {
        auto *choice = new QRadioButton(QString::fromUtf8(item), Box);
        // Clicking a choice does not take the focus, so it triggers no focus-out step in a field
        // being edited.
        choice->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(choice);
        choices.push_back(choice);
    }
    return choices;
}

bool IsEnter(int Key) {
    return Key == Qt::Key_Return || Key == Qt::Key_Enter;
}

} // namespace

TFrmcompras::TFrmcompras(Tdm &Dm, Tdmdfx &Dmdfx, const TSuiteClient &Suite, UserInterface &Ui, Dialogs &Janelas,
                         TAccessControl &Acesso, QWidget *Parent)
    : QDialog(Parent), FDm(Dm), FUi(Ui), FList(Dm, Dmdfx, Suite, Ui, Janelas, Acesso) {
    setObjectName("frmcompras");
    setWindowTitle(QString::fromUtf8("Compras lançadas"));
    // Without a frame there is no title bar to close the window with; Escape and btvolta lead to
    // reject().
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // This writes to the format settings of rtl, not to a setting of this window.
    rtl::FormatSettings().ShortDateFormat = "dd/mm/yyyy";
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Heading(this, "Compras baixadas"));

    auto *body = new QHBoxLayout;
    auto *grids = new QVBoxLayout;
    dbgridcompras = Grid("dbgridcompras", this);
    grids->addWidget(dbgridcompras, 3);
    dbgriditens = Grid("dbgriditens", this);
    // The items grid cannot take the focus, so the window's keys are read from the purchases grid.
    dbgriditens->setFocusPolicy(Qt::NoFocus);
    grids->addWidget(dbgriditens, 2);
    body->addLayout(grids, 1);

    auto *commands = new QVBoxLayout;
    btimprimir = Command(this, "btimprimir", "F5 - Listagem");
    btabrir = Command(this, "btabrir", "ENTER  - Abrir");
    btdanfe = Command(this, "btdanfe", "D - Imprimir DANFE");
    btxml = Command(this, "btxml", "CTRL+S - Salvar XML");
    btoc = Command(this, "btoc", "CTRL+P - Imprimir");
    btestorna = Command(this, "btestorna", "F6 - Estornar");
    btmarca = Command(this, "btmarca", "Espaçador - Marca / Desmarca");
    btmarcatudo = Command(this, "btmarcatudo", "CTRL+A - Marcar tudo");
    btdesmarcatudo = Command(this, "btdesmarcatudo", "CTRL+U - Desmarcar tudo");
    btfechar = Command(this, "btfechar", "F3 - Lançar marcação em Contas a Pagar");
    btfechar->setStyleSheet("background-color: yellow;");
    btvolta = Command(this, "btvolta", "ESC - Voltar");
    for (QPushButton *button :
         {btimprimir, btabrir, btdanfe, btxml, btoc, btestorna, btmarca, btmarcatudo, btdesmarcatudo, btfechar})
        commands->addWidget(button);
    // The stretch pushes btvolta to the bottom, apart from the commands above it.
    commands->addStretch(1);
    commands->addWidget(btvolta);
    body->addLayout(commands);
    layout->addLayout(body, 1);

    auto *bottom = new QHBoxLayout;
    filtragem = new QGroupBox("F10 - Filtragem", this);
    filtragem->setObjectName("filtragem");
    auto *filter = new QGridLayout(filtragem);
    filter->addWidget(new QLabel(QString::fromUtf8("Dt.Inícial"), filtragem), 0, 0);
    edtdti = Edit(filtragem, "edtdti");
    filter->addWidget(edtdti, 1, 0);
    filter->addWidget(new QLabel("Dt.Final", filtragem), 0, 1);
    edtdtf = Edit(filtragem, "edtdtf");
    filter->addWidget(edtdtf, 1, 1);
    for (QLineEdit *date : {edtdti, edtdtf}) {
        ui::DateEdit(date);
        ui::MoveWithEnterAndArrows(date);
    }
    filter->addWidget(new QLabel("Fornecedor / Emitente", filtragem), 0, 2, 1, 3);
    edtcodigo = Edit(filtragem, "edtcodigo");
    edtcodigo->setMaximumWidth(90);
    filter->addWidget(edtcodigo, 1, 2);
    btbuscacli = Command(filtragem, "btbuscacli", "...");
    btbuscacli->setMaximumWidth(30);
    filter->addWidget(btbuscacli, 1, 3);
    // Made without Edit() since it cannot be focused and needs no focus colour; Show() fills it
    // from the texts of FList.
    edtnome = new QLineEdit(filtragem);
    edtnome->setObjectName("edtnome");
    edtnome->setReadOnly(true);
    edtnome->setFocusPolicy(Qt::NoFocus);
    filter->addWidget(edtnome, 1, 4);
    filter->setColumnStretch(4, 1);

    auto *financeiro = new QGroupBox("Financeiro", filtragem);
    financeiro->setObjectName("rgfinanceiro");
    // The captions must stay in the order of the FiltroFinanceiro values, because the position is
    // cast to the enum on a click and the enum back to a position in Show().
    rgfinanceiro = Choices(financeiro, {"&Lançada", "&Pendentes", "&Tudo"});
    rgfinanceiro[static_cast<int>(FiltroFinanceiro::Tudo)]->setChecked(true);
    filter->addWidget(financeiro, 0, 5, 3, 1);
    auto *tipo = new QGroupBox("Tipo de compra", filtragem);
    tipo->setObjectName("rgtipo");
    // The same rule ties these captions to the order of FiltroTipo.
    rgtipo = Choices(tipo, {"&Normal", "&Expressa", "T&udo"});
    rgtipo[static_cast<int>(FiltroTipo::Tudo)]->setChecked(true);
    filter->addWidget(tipo, 0, 6, 3, 1);
    btaplicar = Command(filtragem, "btaplicar", "&Aplicar");
    btlimpar = Command(filtragem, "btlimpar", "F11 - Limpar");
    filter->addWidget(btaplicar, 2, 0);
    filter->addWidget(btlimpar, 2, 1);
    bottom->addWidget(filtragem, 1);

    auto *totals = new QGridLayout;
    // Edit points to a member pointer, which the loop below sets to the box it creates.
    const struct {
        const char *Caption;
        QLineEdit **Edit;
        const char *Name;
    } shown[] = {{"Produtos R$", &edtprodutos, "edtprodutos"},
                 {"ICMS ST R$", &edticmsst, "edticmsst"},
                 {"Frete R$", &edtfrete, "edtfrete"},
                 {"Seguro R$", &edtseguro, "edtseguro"},
                 {"IPI R$", &edtipi, "edtipi"},
                 {"Descontos R$", &edtdescontos, "edtdescontos"},
                 {"Total R$", &edttotal, "edttotal"},
                 {"Valor ICMS R$", &edtvalor_icms, "edtvalor_icms"},
                 {"Selecionados R$", &edtselecionados, "edtselecionados"}};
    // The totals fill columns of three, each with a caption row and a box row. IPI, at index 4,
    // has its caption in row 4 % 3 * 2 = 2, its box in row 3, and stands in column 4 / 3 = 1.
    int at = 0;
    for (const auto &total : shown) {
        totals->addWidget(new QLabel(total.Caption, this), (at % 3) * 2, at / 3);
        *total.Edit = Total(this, total.Name);
        totals->addWidget(*total.Edit, (at % 3) * 2 + 1, at / 3);
        ++at;
    }
    bottom->addLayout(totals);
    layout->addLayout(bottom);
    resize(1100, 720);

    FPurchaseModel = std::make_unique<ui::DatasetModel>(&Dm.dtscompra);
    FPurchaseModel->SetColumns(GridColumns(PurchaseColumns));
    // The colours are replaced only where CorDaLinha gives one; otherwise Background and
    // Foreground keep the values they came in with.
    FPurchaseModel->SetRowStyle([](db::TDataSet &Row, QColor &Background, QColor &Foreground) {
        const TCorLinha cor = CorDaLinha(LinhaDaCompra(Row));
        if (cor.Fundo)
            Background = Colour(*cor.Fundo);
        if (cor.Fonte)
            Foreground = Colour(*cor.Fonte);
    });
    FPurchaseModel->SetRowBold([](db::TDataSet &Row) { return CorDaLinha(LinhaDaCompra(Row)).Negrito; });
    ui::AttachDatasetView(*dbgridcompras, *FPurchaseModel);
    FItemModel = std::make_unique<ui::DatasetModel>(&Dm.dtscompra1);
    FItemModel->SetColumns(GridColumns(ItemColumns));
    ui::AttachDatasetView(*dbgriditens, *FItemModel);

    // The casts give the list a single element type, as the grid and the edits are different
    // classes.
    for (QWidget *watched : {static_cast<QWidget *>(dbgridcompras), static_cast<QWidget *>(edtdti),
                             static_cast<QWidget *>(edtdtf), static_cast<QWidget *>(edtcodigo)})
        watched->installEventFilter(this);
    // A double click presses the button, so it takes the same guarded path as Enter.
    connect(dbgridcompras, &QAbstractItemView::doubleClicked, btabrir, &QPushButton::click);

    // Ties a button to a step of FList. The step is copied into the handler, since this helper's
    // parameters are gone by the time of a click. ToGrid sends the focus back to the list
    // afterwards, also when the step failed, so that the grid's keys work again at once.
    const auto command = [this](QAbstractButton *Button, std::function<void()> Step, bool ToGrid = true) {
        connect(Button, &QAbstractButton::clicked, this, [this, Step, ToGrid] {
            Guarded(Step);
            if (ToGrid)
                FocusGrid();
        });
    };
    command(btaplicar, [this] { FList.Aplicar(); });
    command(btlimpar, [this] { FList.Limpar(); });
    // The supplier search leaves the focus where the step put it instead of moving it to the grid.
    command(
        btbuscacli, [this] { FList.BuscaCli(); }, false);
    command(btimprimir, [this] { FList.Listagem(); });
    command(btabrir, [this] { FList.Abrir(); });
    command(btdanfe, [this] { FList.Danfe(); });
    command(btxml, [this] { FList.SalvarXml(); });
    command(btoc, [this] { FList.Imprimir(); });
    command(btestorna, [this] { FList.Estornar(); });
    command(btmarca, [this] { FList.Marca(); });
    command(btmarcatudo, [this] { FList.MarcaTudo(); });
    command(btdesmarcatudo, [this] { FList.DesmarcaTudo(); });
    command(btfechar, [this] { FList.Lancar(); });
    connect(btvolta, &QPushButton::clicked, this, [this] { reject(); });
    // The handler hangs on clicked, which setChecked() does not emit. Show() can therefore check a
    // button without running SetFinanceiro() again.
    for (std::size_t i = 0; i < rgfinanceiro.size(); ++i)
        command(rgfinanceiro[i], [this, i] { FList.SetFinanceiro(static_cast<FiltroFinanceiro>(i)); });
    for (std::size_t i = 0; i < rgtipo.size(); ++i)
        command(rgtipo[i], [this, i] { FList.SetTipo(static_cast<FiltroTipo>(i)); });
}

// The models are members and are destroyed before the base class deletes the grids, so the grids
// are detached first.
TFrmcompras::~TFrmcompras() {
    dbgridcompras->setModel(nullptr);
    dbgriditens->setModel(nullptr);
}

void TFrmcompras::showEvent(QShowEvent *Event) {
    QDialog::showEvent(Event);
    FormActivate();
}

// Runs on each showing, but does nothing once FList.entrou is set; this class only reads that
// flag.
void TFrmcompras::FormActivate() {
    if (FList.entrou)
        return;
    Guarded([this] { FList.FormActivate(); });
    FocusGrid();
}

void TFrmcompras::FocusGrid() {
    dbgridcompras->setFocus();
}

// Passes on the three fields the user can type in. The other boxes are read-only and are filled
// from FList alone.
void TFrmcompras::Read() {
    FList.Type(PostedField::dti, Typed(ui::DateText(edtdti)));
    FList.Type(PostedField::dtf, Typed(ui::DateText(edtdtf)));
    FList.Type(PostedField::codigo, Typed(edtcodigo->text()));
}

void TFrmcompras::Show() {
    const PostedPurchaseTexts &texts = FList.Texts();
    // A box is written only when its text differs, because setText() moves the cursor to the end
    // and drops the selection and the undo history even if the text is the same.
    const auto put = [](QLineEdit *Edit, const std::string &Text) {
        if (Edit->text() != Screen(Text))
            Edit->setText(Screen(Text));
    };
    put(edtdti, texts.edtdti);
    put(edtdtf, texts.edtdtf);
    put(edtcodigo, texts.edtcodigo);
    put(edtnome, texts.edtnome);
    rgfinanceiro[static_cast<std::size_t>(texts.rgfinanceiro)]->setChecked(true);
    rgtipo[static_cast<std::size_t>(texts.rgtipo)]->setChecked(true);
    put(edtprodutos, texts.totais.produtos);
    put(edticmsst, texts.totais.icmsst);
    put(edtfrete, texts.totais.frete);
    put(edtseguro, texts.totais.seguro);
    put(edtipi, texts.totais.ipi);
    put(edtdescontos, texts.totais.descontos);
    put(edttotal, texts.totais.total);
    put(edtvalor_icms, texts.totais.valoricms);
    put(edtselecionados, texts.selecionados);
}

// Read() comes first so that the step works on what is typed now. Show() also runs after an
// exception, so the widgets match whatever state FList was left in. Exceptions not derived from
// std::exception pass through, and so do those thrown by Read() or Show(), which stand outside the
// try block.
void TFrmcompras::Guarded(const std::function<void()> &Step) {
    Read();
    try {
        Step();
    } catch (const std::exception &e) {
        FUi.alerta(e.what());
    }
    Show();
}

bool TFrmcompras::eventFilter(QObject *Watched, QEvent *Event) {
    // Leaving a date or the code field runs SaiData(), also when the focus goes because another
    // window becomes active. The event is not consumed: it goes on to the end of the function, and
    // the field still gets its own focus-out handling.
    if (Event->type() == QEvent::FocusOut && Watched != dbgridcompras)
        Guarded([this] { FList.SaiData(); });
    if (Event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(Event);
        // For the grid, GridKey() decides alone: a key it does not use returns false and reaches
        // the grid, which moves the row with it.
        if (Watched == dbgridcompras)
            return GridKey(key->key(), key->modifiers());
        // From here on the key comes from one of the filter fields, where Escape closes the window
        // just as it does in the grid.
        if (key->key() == Qt::Key_Escape) {
            reject();
            return true;
        }
        if (Watched == edtcodigo)
            return CodigoKey(key->key());
    }
    return QDialog::eventFilter(Watched, Event);
}

bool TFrmcompras::CodigoKey(int Key) {
    if (IsEnter(Key)) {
        // Starting at Stay means that a CodigoEnter() that throws leaves the focus in the code
        // field, as if the code had not been accepted.
        PostedFocus focus = PostedFocus::Stay;
        Guarded([&] { focus = FList.CodigoEnter(); });
        if (focus == PostedFocus::Grid)
            FocusGrid();
        else
            edtcodigo->setFocus();
    } else if (Key == Qt::Key_Up) {
        focusNextChild();
    } else if (Key == Qt::Key_Down) {
        focusPreviousChild();
    } else {
        return false;
    }
    return true;
}

// Turns a key into a click on the matching button, so keys and mouse share one path, including the
// return of the focus. A click on a disabled button does nothing, yet the key still counts as
// used.
bool TFrmcompras::GridKey(int Key, Qt::KeyboardModifiers Modifiers) {
    const bool control = Modifiers & Qt::ControlModifier;
    // Shift and the keypad flag are left out on purpose of this test: Enter on the numeric keypad
    // carries the keypad flag and must still open the purchase.
    const bool plain = !(Modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    QPushButton *button = nullptr;
    if (IsEnter(Key) && plain)
        button = btabrir;
    else if (Key == Qt::Key_Escape) {
        reject();
        return true;
    } else if (Key == Qt::Key_F3)
        button = btfechar;
    else if (Key == Qt::Key_F5 || (control && Key == Qt::Key_P))
        button = btimprimir;
    else if (Key == Qt::Key_F6)
        button = btestorna;
    else if (Key == Qt::Key_F10) {
        // F10 presses no button; it moves into the filter at its first date.
        edtdti->setFocus();
        return true;
    } else if (Key == Qt::Key_F11)
        button = btlimpar;
    else if (Key == Qt::Key_Space && plain)
        button = btmarca;
    else if (control && Key == Qt::Key_A)
        button = btmarcatudo;
    else if (control && Key == Qt::Key_U)
        button = btdesmarcatudo;
    else if (control && Key == Qt::Key_S)
        button = btxml;
    else if (Key == Qt::Key_D && !control && !(Modifiers & Qt::AltModifier))
        button = btdanfe;
    // Letters without a command, such as A without Ctrl, end here and stay with the grid.
    if (!button)
        return false;
    button->click();
    return true;
}

// exec() shows the window, and showEvent() then starts the list, so no separate call is needed.
// The window keeps references to the objects passed in, which must outlive this call.
void OpenComprasBaixadas(Tdm &Dm, Tdmdfx &Dmdfx, const TSuiteClient &Suite, UserInterface &Ui, Dialogs &Janelas,
                         TAccessControl &Acesso, QWidget *Parent) {
    TFrmcompras window(Dm, Dmdfx, Suite, Ui, Janelas, Acesso, Parent);
    window.exec();
}

} // namespace app
