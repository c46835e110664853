/*
 * Enters a purchase item by item: supplier and document on top, one product line to fill in, the
 * similar products and the items already launched. Most commands go through Guarded(), which hands
 * the typed texts to FForm, runs one step and lets Show() write back its texts and the visibility
 * of the two lower areas; Go() then puts the focus where the form asks. FEditables ties each
 * editable widget to its form field and gives the order in which Enter and the arrows move. The
 * form is activated on the first show and closed in done().
 */
#include "app/ui/express_purchase_window.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "app/purchasing/data_module.h"
#include "app/purchasing/express_items.h"
#include "app/ui/window_pieces.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/dataset_model.h"
#include "platform/ui/field_behaviour.h"
#include "platform/ui/grid_layout.h"

namespace app {

namespace {

// The grid's colour while another control has the focus.
const QColor InactiveCaption(191, 205, 219);

// The columns ref and ref1 to ref4 share one caption, so only the field name tells these five
// apart.
const DesignedColumn SimilarColumns[] = {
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
    {"custo", "Custo R$"},
    {"venda", "Venda R$"},
    {"qtde", "Estoque"},
    {"minimo", "Qtd.Mín."},
    {"medio", "Qtd.Média"},
    {"similar", "Similar"},
    {"prateleira", "Prateleira"},
    {"box", "Box"},
};

// The items as the purchase holds them; the item rows keep no tax situation
// or ICMS base of their own, so those two columns have nothing to show.
const DesignedColumn ItemColumns[] = {
    {"item", "Ítem"},
    {"ref", "Referência"},
    {"descricao", "Descrição"},
    {"un", "UN"},
    {"classe", "Marca / Fabricante"},
    {"qtde", "Qtde"},
    {"custo", "Custo R$"},
    {"margem", "Margem %"},
    {"venda", "Venda R$"},
    {"barranfe", "Cod.Barras"},
    {"VL_Frete", "Frete R$"},
    {"VL_Seguro", "Seguro R$"},
    {"VL_Desconto", "Desconto R$"},
    {"ICMS_VL_ICMSST", "ICMS ST R$"},
};

// Both grids are made here. Their columns can be dragged into another order; done() saves the
// layout of gridcompraex, while that of gridsimilar is not kept.
QTableView *Grid(QWidget *Parent, const char *Name, ui::DatasetModel &Model) {
    QTableView *grid = RowGrid(Parent, Name);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setSectionsMovable(true);
    grid->setModel(&Model);
    return grid;
}

} // namespace

// Creates the widgets, then wires the buttons, the fields and the Tab order. The first Show()
// comes last because it writes to widgets from all parts of the window.
Tfrmcompraex::Tfrmcompraex(Tdm &Dm, Tdmdfx &Dmdfx, Dialogs &Janelas, UserInterface &Ui, const TSuiteClient &Suite,
                           QWidget *Parent)
    : QDialog(Parent), FDm(Dm), FUi(Ui), FForm(Dm, Dmdfx, Janelas, Ui, Suite) {
    setObjectName("frmcompraex");
    setWindowTitle(QString::fromUtf8("Entrada de produtos - Compra expressa"));
    auto *body = new QVBoxLayout(this);
    body->addWidget(Heading(this, "Compra expressa"));

    // Creates a field, stores it in the member passed by reference and returns it, so that making
    // and placing it fit in one call. A read-only field takes no focus and is not in FEditables.
    const auto edit = [this](QLineEdit *&Edit, const char *Name, bool ReadOnly) {
        Edit = new QLineEdit(this);
        Edit->setObjectName(Name);
        if (ReadOnly) {
            Edit->setReadOnly(true);
            Edit->setFocusPolicy(Qt::NoFocus);
        }
        return Edit;
    };
    const auto button = [this](QPushButton *&Button, const char *Name, const char *Caption) {
        Button = Command(this, Name, Caption);
        return Button;
    };
    auto *header = new QGridLayout;
    const auto label = [this](const char *Caption) { return new QLabel(QString::fromUtf8(Caption), this); };
    header->addWidget(label("Código"), 0, 0);
    header->addWidget(edit(edtcodigocli, "edtcodigocli", false), 1, 0);
    header->addWidget(button(btbuscacli, "btbuscacli", "..."), 1, 1);
    header->addWidget(label("Nome do Fornecedor"), 0, 2);
    header->addWidget(edit(edtnome, "edtnome", true), 1, 2);
    header->addWidget(label("Documento Nr."), 0, 3);
    header->addWidget(edit(edtdocumento, "edtdocumento", false), 1, 3);
    header->addWidget(button(btbuscadoc, "btbuscadoc", "..."), 1, 4);
    header->addWidget(label("Data"), 0, 5);
    header->addWidget(edit(edtdata, "edtdata", false), 1, 5);
    header->addWidget(label("Valor do Frete R$"), 0, 6);
    header->addWidget(edit(edtvlfrete, "edtvlfrete", false), 1, 6);
    header->addWidget(label("Observações"), 2, 0);
    edt_obs = new QPlainTextEdit(this);
    edt_obs->setObjectName("edt_obs");
    // Without this, Tab would insert a tab character in the notes instead of moving on.
    edt_obs->setTabChangesFocus(true);
    edt_obs->setMaximumHeight(60);
    header->addWidget(edt_obs, 3, 0, 1, 7);
    header->setColumnStretch(2, 1);
    body->addLayout(header);

    auto *item = new QGridLayout;
    int column = 0;
    // Puts the caption in row 0 and the field in row 1 of the next column. The product's search
    // button uses up a column in between: edtref lands in 0, the button in 1 and edtdescricao in
    // 2, which is why column 2 stretches.
    const auto field = [&](const char *Caption, QLineEdit *&Edit, const char *Name, bool ReadOnly) {
        item->addWidget(label(Caption), 0, column);
        item->addWidget(edit(Edit, Name, ReadOnly), 1, column);
        ++column;
    };
    field("Produto", edtref, "edtref", false);
    item->addWidget(button(btbuscaprod, "btbuscaprod", "..."), 1, column++);
    field("Descrição do produto", edtdescricao, "edtdescricao", true);
    field("UN", edtun, "edtun", true);
    field("Qtde.", edtqtde, "edtqtde", false);
    field("Valor de compra R$", edtcusto, "edtcusto", false);
    field("Total R$", edttotal, "edttotal", true);
    field("Margem %", edtmargem, "edtmargem", false);
    field("Preço R$", edtvendacadastro, "edtvendacadastro", false);
    item->setColumnStretch(2, 1);
    column = 0;
    auto *history = new QHBoxLayout;
    // Each tuple carries the address of a member pointer, which edit() fills through *target.
    for (auto [caption, target, name] : {std::tuple{"Última compra R$", &edtultimocusto, "edtultimocusto"},
                                         std::tuple{"Realizada em", &edtdtcompra, "edtdtcompra"},
                                         std::tuple{"Custo cad. R$", &edtcustocadastro, "edtcustocadastro"},
                                         std::tuple{"Estoque", &edtestoque, "edtestoque"}}) {
        history->addWidget(label(caption));
        history->addWidget(edit(*target, name, true));
    }
    body->addLayout(item);
    body->addLayout(history);

    FSimilarModel = std::make_unique<ui::DatasetModel>(&Dm.dtssimilar);
    FSimilarModel->SetColumns(GridColumns(SimilarColumns));
    gridsimilar = Grid(this, "gridsimilar", *FSimilarModel);
    // The similar products are there to look at: without the focus this grid gets no keys and
    // stays out of the Tab chain.
    gridsimilar->setFocusPolicy(Qt::NoFocus);
    gridsimilar->setMaximumHeight(120);
    body->addWidget(gridsimilar);

    pnprodutos = new QWidget(this);
    pnprodutos->setObjectName("pnprodutos");
    auto *panel = new QVBoxLayout(pnprodutos);
    panel->setContentsMargins(0, 0, 0, 0);
    FItemModel = std::make_unique<ui::DatasetModel>(&Dm.dtscompra1);
    FItemModel->SetColumns(GridColumns(ItemColumns));
    gridcompraex = Grid(pnprodutos, "gridcompraex", *FItemModel);
    ui::ColourOnFocus(gridcompraex, InactiveCaption);
    // The grid is not in FEditables, so it needs its own filter, for Delete, Escape and the focus
    // that enables btestornar.
    gridcompraex->installEventFilter(this);
    panel->addWidget(gridcompraex);
    auto *totals = new QHBoxLayout;
    btestornar = Command(pnprodutos, "btestornar", "DELETE - Estornar ítem");
    btestornar->setEnabled(false);
    totals->addWidget(btestornar);
    totals->addStretch(1);
    for (auto [caption, target, name] : {std::tuple{"Custo total R$", &edtcustototal, "edtcustototal"},
                                         std::tuple{"Venda total R$", &edtvendatotal, "edtvendatotal"},
                                         std::tuple{"Lucro bruto estimado R$", &edtlucro, "edtlucro"}}) {
        totals->addWidget(label(caption));
        totals->addWidget(edit(*target, name, true));
        (*target)->setAlignment(Qt::AlignRight);
    }
    panel->addLayout(totals);
    body->addWidget(pnprodutos, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(button(btok, "btok", "&Lançar ítem"));
    buttons->addWidget(button(btvoltar, "btvoltar", "ESC - Voltar"));
    body->addLayout(buttons);

    connect(btbuscacli, &QPushButton::clicked, this, [this] { Guarded([this] { FForm.PickSupplier(); }); });
    connect(btbuscadoc, &QPushButton::clicked, this, [this] {
        // Stay fits a failure, when nothing should move. Go() runs after Guarded() has shown the
        // new texts, so that selectAll() marks what was just written.
        ExpressFocus focus = ExpressFocus::Stay;
        if (Guarded([&] { focus = FForm.PickDocument(); }))
            Go(focus);
    });
    connect(btbuscaprod, &QPushButton::clicked, this, [this] {
        ExpressFocus focus = ExpressFocus::Stay;
        if (Guarded([&] { focus = FForm.PickProduct(); }))
            Go(focus);
    });
    connect(btok, &QPushButton::clicked, this, [this] { Lancar(); });
    connect(btvoltar, &QPushButton::clicked, this, [this] { reject(); });
    connect(btestornar, &QPushButton::clicked, this, [this] { Estornar(); });

    // The order matters: Move() steps through it by index, and it matches the Tab order set below.
    // TakeTyped() reads these entries and no others, so an editable field missing here would not
    // reach the form.
    FEditables = {{edtcodigocli, ExpressField::codigocli}, {edtdocumento, ExpressField::documento},
                  {edtdata, ExpressField::data},           {edt_obs, ExpressField::obs},
                  {edtvlfrete, ExpressField::vlfrete},     {edtref, ExpressField::ref},
                  {edtqtde, ExpressField::qtde},           {edtcusto, ExpressField::custo},
                  {edtmargem, ExpressField::margem},       {edtvendacadastro, ExpressField::vendacadastro}};
    ui::UpperCaseEdit(edtcodigocli);
    ui::UpperCaseEdit(edtdocumento);
    ui::UpperCaseEdit(edtref);
    ui::DateEdit(edtdata);
    for (QLineEdit *amount : {edtvlfrete, edtqtde, edtcusto, edtmargem, edtvendacadastro}) {
        ui::AmountEdit(amount);
        amount->setAlignment(Qt::AlignRight);
    }
    for (const Editable &e : FEditables) {
        ui::ColourOnFocus(e.Edit);
        e.Edit->installEventFilter(this);
    }
    setTabOrder(edtcodigocli, edtdocumento);
    setTabOrder(edtdocumento, edtdata);
    setTabOrder(edtdata, edt_obs);
    setTabOrder(edt_obs, edtvlfrete);
    setTabOrder(edtvlfrete, edtref);
    setTabOrder(edtref, edtqtde);
    setTabOrder(edtqtde, edtcusto);
    setTabOrder(edtcusto, edtmargem);
    setTabOrder(edtmargem, edtvendacadastro);
    setTabOrder(edtvendacadastro, gridcompraex);
    Show();
    resize(1100, 680);
}

// Both models are members and are destroyed before the base class deletes the grids as child
// widgets, so the views are detached first.
Tfrmcompraex::~Tfrmcompraex() {
    gridsimilar->setModel(nullptr);
    gridcompraex->setModel(nullptr);
}

void Tfrmcompraex::showEvent(QShowEvent *Event) {
    QDialog::showEvent(Event);
    // Once, when the window first shows: the message windows it opens
    // itself must not make it forget the chosen product.
    if (FActivated)
        return;
    FActivated = true;
    FForm.Activate();
    edtcodigocli->setFocus();
}

// reject() ends here, so Escape, btvoltar and the window's close box all save the layout and close
// the form. Cleanup put in a button's handler would miss the other ways out.
void Tfrmcompraex::done(int Result) {
    // Saved only once the grid has shown its columns: an empty layout
    // would replace the one kept.
    if (FLaidOut)
        ui::SaveGridLayout(*gridcompraex, *FItemModel, ExpressGridLayoutFile);
    FForm.Close();
    QDialog::done(Result);
}

// Runs after each guarded step, also when the focus has already moved to another field. A text is
// therefore written only when it differs: setText() would move the cursor to the end and drop the
// selection.
void Tfrmcompraex::Show() {
    FShowing = true;
    const ExpressTexts &T = FForm.Texts();
    const std::pair<QLineEdit *, const std::string *> texts[] = {{edtcodigocli, &T.edtcodigocli},
                                                                 {edtnome, &T.edtnome},
                                                                 {edtdocumento, &T.edtdocumento},
                                                                 {edtvlfrete, &T.edtvlfrete},
                                                                 {edtref, &T.edtref},
                                                                 {edtdescricao, &T.edtdescricao},
                                                                 {edtun, &T.edtun},
                                                                 {edtqtde, &T.edtqtde},
                                                                 {edtcusto, &T.edtcusto},
                                                                 {edttotal, &T.edttotal},
                                                                 {edtmargem, &T.edtmargem},
                                                                 {edtvendacadastro, &T.edtvendacadastro},
                                                                 {edtultimocusto, &T.edtultimocusto},
                                                                 {edtdtcompra, &T.edtdtcompra},
                                                                 {edtcustocadastro, &T.edtcustocadastro},
                                                                 {edtestoque, &T.edtestoque},
                                                                 {edtcustototal, &T.edtcustototal},
                                                                 {edtvendatotal, &T.edtvendatotal},
                                                                 {edtlucro, &T.edtlucro}};
    for (const auto &[edit, text] : texts) {
        // Trimmed before the comparison: if the form holds " 12,50" and the field "12,50", nothing
        // is written.
        const QString shown = Screen(*text).trimmed();
        if (edit->text() != shown)
            edit->setText(shown);
    }
    // An empty date clears the field at once. Otherwise the date is compared through
    // ui::DateText(), the same reading that TakeTyped() hands to the form.
    if (T.edtdata.empty())
        edtdata->clear();
    else if (ui::DateText(edtdata) != Screen(T.edtdata))
        edtdata->setText(Screen(T.edtdata));
    const QString obs = Screen(T.edt_obs);
    if (edt_obs->toPlainText() != obs)
        edt_obs->setPlainText(obs);
    gridsimilar->setVisible(T.gridsimilar);
    pnprodutos->setVisible(T.pnprodutos);
    // The stored layout is applied once, when the panel is shown, the table is open and the model
    // has columns to apply it to. Later refreshes skip this, so they do not undo what the user has
    // rearranged.
    if (T.pnprodutos && !FLaidOut && FDm.tblcompra1.Active() && FItemModel->columnCount() > 0) {
        FLaidOut = true;
        ui::LoadGridLayout(*gridcompraex, *FItemModel, ExpressGridLayoutFile);
    }
    FShowing = false;
}

// Apart from edt_obs the entries are line edits, which the static_cast relies on; an editable of
// another kind needs a branch of its own.
void Tfrmcompraex::TakeTyped() {
    for (const Editable &e : FEditables) {
        if (e.Edit == edt_obs)
            FForm.Type(e.Field, Typed(edt_obs->toPlainText()));
        else if (e.Edit == edtdata)
            FForm.Type(e.Field, Typed(ui::DateText(edtdata)));
        else
            FForm.Type(e.Field, Typed(static_cast<QLineEdit *>(e.Edit)->text()));
    }
}

// TakeTyped() comes first because Show() rewrites the fields from the form and would wipe out any
// text it had not been given. Only rtl::EConvertError becomes a message; another exception leaves
// the method without a Show(). The result tells the caller whether it may move the focus.
bool Tfrmcompraex::Guarded(const std::function<void()> &Step) {
    TakeTyped();
    try {
        Step();
        Show();
        return true;
    } catch (const rtl::EConvertError &error) {
        // A field that reads as no number (a "," alone): said, and nothing written.
        Show();
        FUi.beep();
        FUi.alerta(error.what());
        return false;
    }
}

// Selects the text of the field it enters, so that typing replaces it. Stay returns early, while
// target is still null.
void Tfrmcompraex::Go(ExpressFocus Focus) {
    QWidget *target = nullptr;
    switch (Focus) {
    case ExpressFocus::Stay:
        return;
    case ExpressFocus::CodigoCli:
        target = edtcodigocli;
        break;
    case ExpressFocus::Documento:
        target = edtdocumento;
        break;
    case ExpressFocus::Data:
        target = edtdata;
        break;
    case ExpressFocus::Produto:
        target = edtref;
        break;
    case ExpressFocus::Qtde:
        target = edtqtde;
        break;
    }
    // This reason is not one that eventFilter() ignores, so the field being left still runs its
    // leave rule.
    target->setFocus(Qt::OtherFocusReason);
    if (auto *line = qobject_cast<QLineEdit *>(target))
        line->selectAll();
}

// Null for a widget that is no editable, and for a null Edit, as when nothing in the window has
// the focus. Lancar() relies on the latter.
const Tfrmcompraex::Editable *Tfrmcompraex::EditableOf(const QWidget *Edit) const {
    for (const Editable &e : FEditables)
        if (e.Edit == Edit)
            return &e;
    return nullptr;
}

// Steps to a neighbour in FEditables and stops at both ends. From edtqtde, index 6, a Step of 1
// gives 7, edtcusto; from edtcodigocli, index 0, a Step of -1 gives -1 and nothing moves. From
// must be an entry of the list.
void Tfrmcompraex::Move(QWidget *From, int Step) {
    const int count = static_cast<int>(FEditables.size());
    int at = 0;
    while (at < count && FEditables[at].Edit != From)
        ++at;
    const int to = at + Step;
    if (to < 0 || to >= count)
        return;
    FEditables[to].Edit->setFocus(Step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    if (auto *line = qobject_cast<QLineEdit *>(FEditables[to].Edit))
        line->selectAll();
}

// The keys of the fields: Enter resolves the supplier, the document and
// the product or moves on, Up (and Down, in most fields) goes back, Escape
// closes the window.
bool Tfrmcompraex::FieldKey(QWidget *Edit, int Key) {
    const bool enter = Key == Qt::Key_Return || Key == Qt::Key_Enter;
    if (Key == Qt::Key_Escape) {
        reject();
        return true;
    }
    // The notes keep their keys apart from Escape: Enter starts a new line and the arrows move
    // within the text.
    if (Edit == edt_obs)
        return false;
    // Edit is known to be an entry, since eventFilter() looks it up before calling.
    const ExpressField field = EditableOf(Edit)->Field;
    // Runs a resolving step and follows the focus it returns. It answers true even when the step
    // fails: the message has dealt with the Enter, which must not go on to the dialog.
    const auto resolve = [&](const std::function<ExpressFocus()> &Step) {
        ExpressFocus focus = ExpressFocus::Stay;
        if (Guarded([&] { focus = Step(); }))
            Go(focus);
        return true;
    };
    switch (field) {
    case ExpressField::codigocli:
    case ExpressField::documento:
        if (enter)
            return resolve(
                [&] { return field == ExpressField::codigocli ? FForm.ResolveSupplier() : FForm.ResolveDocument(); });
        // The supplier's code is the first entry, so nothing moves there, but the key is still
        // used up.
        if (Key == Qt::Key_Up || Key == Qt::Key_Down) {
            Move(Edit, -1);
            return true;
        }
        return false;
    // In these two fields Down goes forward: from the date to the notes, from the freight to the
    // product.
    case ExpressField::data:
    case ExpressField::vlfrete:
        if (enter || Key == Qt::Key_Down) {
            Move(Edit, 1);
            return true;
        }
        if (Key == Qt::Key_Up) {
            Move(Edit, -1);
            return true;
        }
        return false;
    case ExpressField::ref:
        if (enter)
            return resolve([this] { return FForm.ResolveProduct(); });
        return false;
    // The price is the last entry, so Enter launches the item instead of moving on. Other keys go
    // to the shared test after the switch.
    case ExpressField::vendacadastro:
        if (enter) {
            Lancar();
            return true;
        }
        break;
    // Quantity, cost and margin arrive here; the notes have returned above.
    default:
        if (enter) {
            Move(Edit, 1);
            return true;
        }
        break;
    }
    // Shared by quantity, cost, margin and price, where both arrows go back one field.
    if (Key == Qt::Key_Up || Key == Qt::Key_Down) {
        Move(Edit, -1);
        return true;
    }
    return false;
}

// The grid is handled first, then the entries of FEditables. For an entry, a key is tried as a
// command and then as a character to refuse, and a loss of focus starts the leave rule.
bool Tfrmcompraex::eventFilter(QObject *Watched, QEvent *Event) {
    if (Watched == gridcompraex) {
        // btestornar is enabled just while the grid has the focus. It must not take the focus when
        // clicked: the grid's FocusOut would disable it before the click is complete.
        if (Event->type() == QEvent::FocusIn || Event->type() == QEvent::FocusOut)
            btestornar->setEnabled(Event->type() == QEvent::FocusIn);
        if (Event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(Event)->key();
            if (key == Qt::Key_Delete) {
                Estornar();
                return true;
            }
            if (key == Qt::Key_Escape) {
                reject();
                return true;
            }
        }
        return QDialog::eventFilter(Watched, Event);
    }
    auto *edit = qobject_cast<QWidget *>(Watched);
    const Editable *editable = edit ? EditableOf(edit) : nullptr;
    if (!editable)
        return QDialog::eventFilter(Watched, Event);
    if (Event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(Event);
        if (FieldKey(edit, key->key()))
            return true;
        // "Código" takes digits, the apostrophe and Backspace only.
        const QString text = key->text();
        // "7" passes and "A" is swallowed. Delete and the arrows pass as well, because their text
        // is empty or not printable.
        if (edit == edtcodigocli && key->key() != Qt::Key_Backspace && !text.isEmpty() && text.at(0).isPrint() &&
            !(text.size() == 1 && (text.at(0).isDigit() || text == "'")))
            return true;
        if (edit == edtdata && text == "\"")
            return true;
    }
    // While Show() is writing, a lost focus starts no step, which would hand half-written fields
    // to the form.
    if (Event->type() == QEvent::FocusOut && !FShowing) {
        // A message window of our own taking the focus is no leaving.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(Event)->reason();
        // Tab, the mouse, Move() and Go() all lead here. After Enter in the supplier's code, for
        // example, ResolveSupplier() runs first, and Leave() follows if Go() moves the focus to
        // another field.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            Guarded([&] { FForm.Leave(editable->Field); });
    }
    return QDialog::eventFilter(Watched, Event);
}

// The field typed in is left first (Enter in the price, or the button,
// which takes no focus), so that the item is what the window shows.
void Tfrmcompraex::Lancar() {
    // Null when the focus is in the grid, for example; then AddItem() runs alone.
    const Editable *typing = EditableOf(focusWidget());
    ExpressFocus focus = ExpressFocus::Stay;
    // Both calls share one guarded step: if Leave() throws because a text is no number, AddItem()
    // is not reached and the focus stays.
    if (Guarded([&] {
            if (typing)
                FForm.Leave(typing->Field);
            focus = FForm.AddItem();
        }))
        Go(focus);
}

// The focus is not moved here, whether the item was removed or a message was shown.
void Tfrmcompraex::Estornar() {
    Guarded([this] { FForm.RemoveItem(); });
}

// By the time exec() returns, done() has saved the layout and closed the form; the result is not
// used.
void OpenCompraExpressa(Tdm &Dm, Tdmdfx &Dmdfx, Dialogs &Janelas, UserInterface &Ui, const TSuiteClient &Suite,
                        QWidget *Parent) {
    Tfrmcompraex window(Dm, Dmdfx, Janelas, Ui, Suite, Parent);
    window.exec();
}

} // namespace app
