/*
 * Shows one purchase item beside its registered product and lets the user adjust costs, margin and
 * price before saving. The window does no arithmetic: FForm holds the figures, and Show writes the
 * texts it returns into the widgets. Leaving a field, clicking a box and saving all go through
 * Guarded, which first hands the typed texts to FForm and turns a text that is no number into a
 * message. Preenche must succeed before the window is run, and it runs again after the product's
 * registration was changed. The function keys and arrows are caught by an event filter on the
 * editable fields.
 */
#include "app/ui/adjustment_window.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "app/purchasing/data_module.h"
#include "app/purchasing/dialogs.h"
#include "app/purchasing/item_adjustment.h"
#include "app/purchasing/sql_literals.h"
#include "app/purchasing/user_interface.h"
#include "app/ui/window_pieces.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/exceptions.h"
#include "platform/ui/dataset_model.h"
#include "platform/ui/field_behaviour.h"

namespace app {

// Builds all widgets and connections but reads no data; Preenche fills them. The data module,
// dialogs and user interface are kept by reference, so they must outlive the window.
Tfrmajusteprod::Tfrmajusteprod(Tdm &Dm, Dialogs &Dialogs_, UserInterface &Ui, QWidget *Parent)
    : QDialog(Parent), FDm(Dm), FDialogs(Dialogs_), FUi(Ui) {
    setObjectName("frmajusteprod");
    setWindowTitle(QString::fromUtf8("Ajuste de preço e custo no cadastro de produtos"));
    auto *body = new QVBoxLayout(this);
    body->addWidget(Heading(this, "Ajuste de valores para lançar no estoque"));

    // Makes a line edit, stores it in the member passed by reference and returns it, so that it
    // can be placed in the same expression. Read-only ones refuse focus, so neither Tab nor a
    // click stops there.
    const auto edit = [this](QLineEdit *&Edit, const char *Name, bool ReadOnly) {
        Edit = new QLineEdit(this);
        Edit->setObjectName(Name);
        if (ReadOnly) {
            Edit->setReadOnly(true);
            Edit->setFocusPolicy(Qt::NoFocus);
        }
        return Edit;
    };
    const auto box = [this](const char *Title) {
        auto *group = new QGroupBox(QString::fromUtf8(Title), this);
        return std::make_pair(group, new QGridLayout(group));
    };
    auto [nfe, nfeGrid] = box("Informações do produto contido na NF de compra");
    nfeGrid->addWidget(edit(edtrefnfe, "edtrefnfe", true), 0, 0);
    nfeGrid->addWidget(edit(edtdescricaonfe, "edtdescricaonfe", true), 0, 1);
    nfeGrid->addWidget(edit(edtunnfe, "edtunnfe", true), 0, 2);
    nfeGrid->setColumnStretch(1, 1);
    auto [prod, prodGrid] = box("Informações do produto cadastrado");
    prodGrid->addWidget(edit(edtref, "edtref", true), 0, 0);
    prodGrid->addWidget(edit(edtdescricao, "edtdescricao", true), 0, 1);
    prodGrid->addWidget(edit(edtun, "edtun", true), 0, 2);
    prodGrid->addWidget(edit(edtclasse, "edtclasse", true), 0, 3);
    prodGrid->setColumnStretch(1, 1);
    body->addWidget(nfe);
    body->addWidget(prod);

    gridsimilar = new QTableView(this);
    gridsimilar->setObjectName("gridsimilar");
    gridsimilar->setFocusPolicy(Qt::NoFocus);
    gridsimilar->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridsimilar->verticalHeader()->hide();
    gridsimilar->setMaximumHeight(130);
    // The model belongs to this window, not to the view, which is why the destructor has to part
    // them.
    FModel = std::make_unique<ui::DatasetModel>(&Dm.dtsqrsimilares);
    std::vector<ui::TGridColumn> columns;
    for (const auto &[name, title] :
         std::initializer_list<std::pair<const char *, const char *>>{{"data_ultima_compra", "Ult.Compra"},
                                                                      {"data_ultima_venda", "Ult.Venda"},
                                                                      {"qtde", "Estoque"},
                                                                      {"ref", "Referência"},
                                                                      {"custo", "Custo R$"},
                                                                      {"venda", "Preço R$"},
                                                                      {"marca", "Marca / Fábrica"},
                                                                      {"descricao", "Descrição"},
                                                                      {"un", "UN"},
                                                                      {"barra", "Cód.Barras"}}) {
        ui::TGridColumn column;
        column.FieldName = name;
        // The titles are UTF-8 in this source, while the grid's columns take them in Windows-1252
        // like the table texts.
        column.Title = rtl::Utf8ToCp1252(title);
        columns.push_back(column);
    }
    FModel->SetColumns(std::move(columns));
    gridsimilar->setModel(FModel.get());
    body->addWidget(gridsimilar);

    auto *fields = new QGridLayout;
    int row = 0;
    // Adds a caption and its edit on the current row and moves on to the next row. Column counts
    // caption and edit pairs: 0 uses grid columns 0 and 1, and 1 uses grid columns 2 and 3.
    const auto field = [&](const char *Caption, QLineEdit *&Edit, const char *Name, bool ReadOnly, int Column) {
        fields->addWidget(new QLabel(QString::fromUtf8(Caption), this), row, Column * 2);
        fields->addWidget(edit(Edit, Name, ReadOnly), row, Column * 2 + 1);
        Edit->setAlignment(Qt::AlignRight);
        ++row;
    };
    field("Custo unit. de aquisição R$", edtcustonfe, "edtcustonfe", false, 0);
    field("Frete R$", edtfrete, "edtfrete", false, 0);
    field("Seguro R$", edtseguro, "edtseguro", false, 0);
    field("ICMS ST R$", edticmsst, "edticmsst", false, 0);
    field("IPI R$", edtipi, "edtipi", false, 0);
    field("Outras despesas R$", edtdespesas, "edtdespesas", false, 0);
    field("Desconto R$", edtdesconto, "edtdesconto", false, 0);
    field("Custo efetivo R$", edttotal, "edttotal", true, 0);
    field("Custo no cadastro R$", edtcustocadastro, "edtcustocadastro", true, 0);
    field("Margem %", edtmargem, "edtmargem", false, 0);
    field("Valor de venda R$", edtvenda, "edtvenda", false, 0);
    // Column is a real grid column here, not a pair as in `field`, so the right half is 2. The box
    // spans caption and edit, and the caller advances the row itself.
    const auto check = [&](QCheckBox *&Box, const char *Name, const char *Caption, int Row, int Column,
                           AdjustmentBox Which) {
        Box = new QCheckBox(QString::fromUtf8(Caption), this);
        Box->setObjectName(Name);
        Box->setFocusPolicy(Qt::NoFocus);
        fields->addWidget(Box, Row, Column, 1, 2);
        // Listens to clicked, which setChecked does not emit, so Show can set the boxes without
        // starting another Toggle. Which is captured by value because the connection outlives this
        // call.
        connect(Box, &QCheckBox::clicked, this, [this, Which] { Guarded([&] { Show(FForm.Toggle(Which)); }); });
    };
    check(cbcustomedio, "cbcustomedio", "F2 - Fazer custo médio", row++, 0, AdjustmentBox::customedio);
    check(cbmantermargem, "cbmantermargem", "F3 - Manter a margem do cadastro de produtos", row++, 0,
          AdjustmentBox::mantermargem);
    // Back to the top row for the right half of the same grid.
    row = 0;
    field("Estoque", edtestoque, "edtestoque", true, 1);
    field("Qtde", edtqtde, "edtqtde", false, 1);
    field("Custo do estoque R$", edttotalcustoestoque, "edttotalcustoestoque", true, 1);
    field("Novo custo unitário R$", edtnovocusto, "edtnovocusto", true, 1);
    field("Novo custo do estoque R$", edtnovocustototal, "edtnovocustototal", true, 1);
    field("Preço do cadastro R$", edtprecocadastro, "edtprecocadastro", true, 1);
    check(cbatualizar_custo, "cbatualizar_custo", "F5 - Alterar o custo no cadastro de produtos", row++, 2,
          AdjustmentBox::atualizar_custo);
    check(cbatualizar_venda, "cbatualizar_venda", "F6 - Alterar o valor de venda  no cadastro de produtos", row++, 2,
          AdjustmentBox::atualizar_venda);
    field("Margem no cadastro %", edtmargemcadastro, "edtmargemcadastro", true, 1);
    body->addLayout(fields);

    auto *buttons = new QHBoxLayout;
    const auto button = [&](QPushButton *&Button, const char *Name, const char *Caption) {
        buttons->addWidget(Button = Command(this, Name, Caption));
    };
    button(btsalvar, "btsalvar", "&Salvar");
    button(btcancelar, "btcancelar", "ESC - Cancelar");
    button(bthistorico, "bthistorico", "F7 - Ver histórico do Produto");
    button(btaltera_prod, "btaltera_prod", "F8 - Alterar cadastro do produto");
    connect(btsalvar, &QPushButton::clicked, this, [this] { Salvar(); });
    connect(btcancelar, &QPushButton::clicked, this, [this] { reject(); });
    connect(bthistorico, &QPushButton::clicked, this, [this] { Historico(); });
    connect(btaltera_prod, &QPushButton::clicked, this, [this] { AlteraProduto(); });
    body->addLayout(buttons);

    // This order is the one in which Enter and the arrows walk the fields, whatever their place on
    // the screen: from the price on to the quantity, then round to the unit cost. It also names
    // the form field behind each edit, so an editable field left out here would never reach FForm.
    FEditables = {{edtcustonfe, AdjustmentField::custonfe}, {edtfrete, AdjustmentField::frete},
                  {edtseguro, AdjustmentField::seguro},     {edticmsst, AdjustmentField::icmsst},
                  {edtipi, AdjustmentField::ipi},           {edtdespesas, AdjustmentField::despesas},
                  {edtdesconto, AdjustmentField::desconto}, {edtmargem, AdjustmentField::margem},
                  {edtvenda, AdjustmentField::venda},       {edtqtde, AdjustmentField::qtde}};
    for (const Editable &e : FEditables) {
        ui::AmountEdit(e.Edit);
        ui::ColourOnFocus(e.Edit);
        // Qt asks the filter installed last first, so this window sees a key before any filter the
        // two calls above may install on the edit.
        e.Edit->installEventFilter(this);
    }
    resize(1000, 720);
}

Tfrmajusteprod::~Tfrmajusteprod() {
    // FModel is destroyed with the members, before the base class deletes the child widgets; the
    // view lets go of it first.
    gridsimilar->setModel(nullptr);
}

// Fills the window from the current item of tblcompra1 and its product. False means that there is
// no product to adjust: the user has been told, and the caller must not go on with the window.
// Everything typed before is replaced, since FForm is opened anew.
bool Tfrmajusteprod::Preenche() {
    const AdjustmentItem item = ItemParaAjuste(FDm);
    db::TDataSet &itens = FDm.tblcompra1;
    edtrefnfe->setText(Screen(itens.FieldByName("refnfe")->AsString()));
    edtdescricaonfe->setText(Screen(itens.FieldByName("descricaonfe")->AsString()));
    edtunnfe->setText(Screen(itens.FieldByName("unnfe")->AsString()));
    const auto produto = ProdutoParaAjuste(FDm);
    // The invoice's own fields are already filled at this point, but the product's fields and
    // FForm are still untouched.
    if (!produto) {
        FUi.beep();
        FUi.alerta("N\xE3o \xE9 poss\xEDvel fazer o ajuste !");
        return false;
    }
    // These texts too come from the purchase item's row, not from the product table.
    for (auto [edit, name] :
         {std::pair{edtref, "ref"}, {edtdescricao, "descricao"}, {edtun, "un"}, {edtclasse, "classe"}})
        edit->setText(Screen(itens.FieldByName(name)->AsString()));
    AbreSimilares(FDm);
    Show(FForm.Open(item, *produto));
    // The cost is selected whole, so that the first digit typed replaces it.
    edtcustonfe->setFocus();
    edtcustonfe->selectAll();
    return true;
}

// Copies one state of the form into the widgets. It overwrites the editable fields too, so the
// typed texts must have reached FForm first, which Guarded sees to.
void Tfrmajusteprod::Show(const AdjustmentTexts &T) {
    // While this is set the event filter ignores a field losing focus, so that filling the widgets
    // cannot call Leave and come back here.
    FShowing = true;
    const std::pair<QLineEdit *, const std::string *> texts[] = {{edtcustonfe, &T.edtcustonfe},
                                                                 {edtfrete, &T.edtfrete},
                                                                 {edtseguro, &T.edtseguro},
                                                                 {edticmsst, &T.edticmsst},
                                                                 {edtipi, &T.edtipi},
                                                                 {edtdespesas, &T.edtdespesas},
                                                                 {edtdesconto, &T.edtdesconto},
                                                                 {edttotal, &T.edttotal},
                                                                 {edtcustocadastro, &T.edtcustocadastro},
                                                                 {edtmargem, &T.edtmargem},
                                                                 {edtvenda, &T.edtvenda},
                                                                 {edtestoque, &T.edtestoque},
                                                                 {edtqtde, &T.edtqtde},
                                                                 {edttotalcustoestoque, &T.edttotalcustoestoque},
                                                                 {edtnovocusto, &T.edtnovocusto},
                                                                 {edtnovocustototal, &T.edtnovocustototal},
                                                                 {edtprecocadastro, &T.edtprecocadastro},
                                                                 {edtmargemcadastro, &T.edtmargemcadastro}};
    for (const auto &[edit, text] : texts)
        edit->setText(Screen(*text).trimmed());
    cbcustomedio->setChecked(T.cbcustomedio);
    cbmantermargem->setChecked(T.cbmantermargem);
    cbatualizar_custo->setChecked(T.cbatualizar_custo);
    cbatualizar_venda->setChecked(T.cbatualizar_venda);
    // Margin and price are locked and freed together, as the form says. Without focus policy they
    // are passed over by Tab, and Move passes over them because they are read-only.
    for (QLineEdit *edit : {edtmargem, edtvenda}) {
        edit->setReadOnly(T.MargemVendaReadOnly);
        edit->setFocusPolicy(T.MargemVendaReadOnly ? Qt::NoFocus : Qt::StrongFocus);
    }
    FShowing = false;
}

// Hands over every editable text, not just the one last changed, converted from the screen's
// Unicode to the Windows-1252 that FForm works with. It takes the read-only margin and price along
// as well.
void Tfrmajusteprod::TakeTyped() {
    for (const Editable &e : FEditables)
        FForm.Type(e.Field, rtl::Utf8ToCp1252(e.Edit->text().toStdString()));
}

// Puts the focus on the next field that can be typed in, forwards for Step 1 and backwards for -1,
// going round at the ends. The focus change makes the field left behind go through the event
// filter, which recalculates.
void Tfrmajusteprod::Move(QLineEdit *From, int Step) {
    const int count = static_cast<int>(FEditables.size());
    int at = 0;
    while (at < count && FEditables[at].Edit != From)
        ++at;
    // Stops short of a full round, so From itself is not tried; if no other field is open, the
    // focus stays.
    for (int i = 1; i < count; ++i) {
        // The remainder of a negative number is negative in C++, hence the added count. With 10
        // fields, Up from index 0 gives -1, then 9, the quantity. Enter on the discount, index 6,
        // with margin and price locked passes 7 and 8 and also lands on 9.
        QLineEdit *next = FEditables[((at + Step * i) % count + count) % count].Edit;
        if (!next->isReadOnly()) {
            next->setFocus();
            next->selectAll();
            return;
        }
    }
}

// Carries out a key pressed in an editable field. True means that the key is used up, and the edit
// and the dialog do not see it.
bool Tfrmajusteprod::FieldKey(QLineEdit *Edit, int Key) {
    const bool venda = Edit == edtvenda;
    switch (Key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The price is the last step of the usual entry, so Enter there saves instead of moving on
        // to the quantity.
        if (venda)
            Salvar();
        else
            Move(Edit, 1);
        return true;
    case Qt::Key_Down:
        Move(Edit, 1);
        return true;
    case Qt::Key_Up:
        Move(Edit, -1);
        return true;
    case Qt::Key_Escape:
        reject();
        return true;
    case Qt::Key_F2:
        // click() acts as the mouse would, so the key and the box share one handler.
        cbcustomedio->click();
        return true;
    case Qt::Key_F3:
        cbmantermargem->click();
        return true;
    case Qt::Key_F5:
        cbatualizar_custo->click();
        return true;
    case Qt::Key_F6:
        cbatualizar_venda->click();
        return true;
    case Qt::Key_F7:
        Historico();
        return true;
    case Qt::Key_F8:
        // In the price field F8 does nothing, yet it still counts as handled.
        if (!venda)
            AlteraProduto();
        return true;
    default:
        return false;
    }
}

bool Tfrmajusteprod::eventFilter(QObject *Watched, QEvent *Event) {
    auto *edit = qobject_cast<QLineEdit *>(Watched);
    // Swallowing Enter matters: a QDialog would otherwise press its default button.
    if (edit && Event->type() == QEvent::KeyPress && FieldKey(edit, static_cast<QKeyEvent *>(Event)->key()))
        return true;
    // Only a real departure from an open field recalculates. The event still goes on to the base
    // class below, so the edit finishes its own handling of the lost focus.
    if (edit && Event->type() == QEvent::FocusOut && !FShowing && !edit->isReadOnly()) {
        for (const Editable &e : FEditables)
            if (e.Edit == edit)
                Guarded([&] { Show(FForm.Leave(e.Field)); });
    }
    return QDialog::eventFilter(Watched, Event);
}

// The field in which the user typed is left first (Enter in the price, or
// "&Salvar", which takes no focus): what is saved is what the window shows
// for the typed text, the margin agreeing with the price.
void Tfrmajusteprod::Salvar() {
    const Editable *typing = nullptr;
    // A click on a button that takes no focus leaves focusWidget on the edit, whose text has not
    // gone through Leave yet. At most one field matches; with the focus elsewhere nothing is left
    // to settle.
    for (const Editable &e : FEditables)
        if (e.Edit == focusWidget() && !e.Edit->isReadOnly())
            typing = &e;
    // Leaving the field and saving share one guarded step, so a text that is no number stops the
    // save before SalvaAjuste runs.
    const bool saved = Guarded([&] {
        if (typing)
            Show(FForm.Leave(typing->Field));
        SalvaAjuste(FDm, FForm);
    });
    // After a conversion error the window stays open with the typed texts for the user to correct.
    if (saved)
        accept();
}

// Runs a step on the texts as they stand in the edits and tells whether it went through. Only a
// conversion error is handled here; any other exception, such as one from the database, goes on to
// the caller.
bool Tfrmajusteprod::Guarded(const std::function<void()> &Step) {
    // Before the try, so that the handler below shows FForm with the user's own text in it and not
    // an older state.
    TakeTyped();
    try {
        Step();
        return true;
    } catch (const rtl::EConvertError &error) {
        // A field that reads as no number ("," alone): say so and keep the
        // window open, writing nothing.
        Show(FForm.Texts());
        FUi.beep();
        FUi.alerta(error.what());
        return false;
    }
}

void Tfrmajusteprod::Historico() {
    // The history is asked for by the product row on which tblprod stands, so there has to be one.
    if (!FDm.tblprod.Active() || FDm.tblprod.IsEmpty()) {
        FUi.beep();
        FUi.alerta("N\xE3o \xE9 poss\xEDvel compor o hist\xF3rico, produto n\xE3o selecionado !");
        return;
    }
    const auto text = [this](const char *Field) { return FDm.tblprod.FieldByName(Field)->AsString(); };
    FDialogs.historicoprod(FDm, {text("codigo"), text("ref"), text("descricao"), text("un"), text("marca")});
}

// Opens the product's registration and then rebuilds this window from the stored data. The order
// counts: find the product, edit it, find it again, rewrite the item, reopen the items, and fill
// the window.
void Tfrmajusteprod::AlteraProduto() {
    const db::TField *codigo = FDm.tblcompra1.FieldByName("codigo");
    // An item without a code has no product linked to it; the test comes first so that no lookup
    // is made for an empty code.
    if (codigo->IsNull() || !FDm.tblprod.Locate("codigo", db::Variant(codigo->AsLargeInt()))) {
        FUi.beep();
        FUi.alerta("Erro ao acessar o cadastro do produto. Desassocie e fa\xE7"
                   "a o cadastro novamente !");
        return;
    }
    // Copied out of the field, because the dialog works on the same data module and the items
    // table is closed further down.
    const std::int64_t produto = codigo->AsLargeInt();
    FDialogs.cadastroproduto(FDm, false, false);
    // The dialog may have moved tblprod. If the product can no longer be found, the window simply
    // stays as it was.
    if (!FDm.tblprod.Locate("codigo", db::Variant(produto)))
        return;
    // Closing the table loses its position, so the row number is noted now and set again after the
    // reopening. It leads back to the same item as long as the rows keep their order.
    const int registro = FDm.tblcompra1.RecNo();
    RegravaProduto(FDm);
    FDm.tblcompra1.Close();
    FDm.tblcompra1.Open();
    FDm.tblcompra1.SetRecNo(registro);
    // The item may no longer offer a product to adjust; Preenche has then told the user, and the
    // window closes without saving.
    if (!Preenche())
        reject();
}

void OpenAjusteProd(Tdm &Dm, Dialogs &Dialogs_, UserInterface &Ui, QWidget *Parent) {
    Tfrmajusteprod window(Dm, Dialogs_, Ui, Parent);
    // Without a product the window is never shown. Otherwise exec returns once it is closed, and
    // the result is not needed because Salvar has done the writing.
    if (window.Preenche())
        window.exec();
}

} // namespace app
