/*
 * Shows a document's installments as a list and edits one of them on a second page. SetDesk must
 * supply the data module and ports first; until then FForm is empty and the commands do nothing.
 * The buttons, the grid's keys and the field keys lead to the same click methods, which run the
 * form's step in Guarded. Texts travel from form to boxes in Show and back in TakeTyped, and
 * leaving a text field makes the whole round trip. FShowing marks the time when Show itself
 * writes.
 */
#include "app/ui/payments_tab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "app/purchasing/data_module.h"
#include "app/purchasing/user_interface.h"
#include "app/ui/speed_button.h"
#include "app/ui/window_pieces.h"
#include "platform/rtl/encoding.h"
#include "platform/ui/dataset_model.h"
#include "platform/ui/field_behaviour.h"

namespace app {

namespace {

// Makes a line edit with the settings the four text fields share; upper case, date and amount
// behaviour are added by the caller.
QLineEdit *Edit(const char *Name, int MaxLength, QWidget *Parent) {
    auto *edit = new QLineEdit(Parent);
    edit->setObjectName(Name);
    edit->setMaxLength(MaxLength);
    ui::ColourOnFocus(edit);
    return edit;
}

bool IsEnter(int Key) {
    return Key == Qt::Key_Return || Key == Qt::Key_Enter;
}

} // namespace

// Builds both pages and connects them without any data. The connections may exist before SetDesk
// because Guarded and the event filter test FForm first.
PaymentsTab::PaymentsTab(QWidget *Parent) : QWidget(Parent) {
    setObjectName("payments");
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pgcpgto = new QTabWidget(this);
    pgcpgto->setObjectName("pgcpgto");
    pgcpgto->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(pgcpgto);

    // Created without a parent: addTab takes the page over, and the tab widget then owns it.
    tblparcelas = new QWidget;
    tblparcelas->setObjectName("tblparcelas");
    auto *list = new QHBoxLayout(tblparcelas);
    dbgridpgto = RowGrid(tblparcelas, "dbgridpgto");
    dbgridpgto->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    ui::ColourOnFocus(dbgridpgto);
    list->addWidget(dbgridpgto, 1);
    auto *commands = new QVBoxLayout;
    btnovaparcela = SpeedButton("btnovaparcela", QString::fromUtf8("INS - Novo"), tblparcelas);
    btalteraparcela = SpeedButton("btalteraparcela", QString::fromUtf8("ENTER - Alterar"), tblparcelas);
    btapagaparcela = SpeedButton("btapagaparcela", QString::fromUtf8("DEL - Apagar"), tblparcelas);
    btparcelar = SpeedButton("btparcelar", QString::fromUtf8("F3 - Parcelar"), tblparcelas);
    for (QToolButton *button : {btnovaparcela, btalteraparcela, btapagaparcela, btparcelar})
        commands->addWidget(button);
    commands->addStretch(1);
    list->addLayout(commands);
    pgcpgto->addTab(tblparcelas, "&Parcelamento");

    tbsparcela = new QWidget;
    tbsparcela->setObjectName("tbsparcela");
    auto *fields = new QGridLayout(tbsparcela);
    const auto label = [this](const char *Caption, QWidget *Field) {
        auto *caption = new QLabel(QString::fromUtf8(Caption), tbsparcela);
        caption->setBuddy(Field);
        return caption;
    };
    edtdup = Edit("edtdup", 13, tbsparcela);
    ui::UpperCaseEdit(edtdup);
    edtvenc = Edit("edtvenc", 10, tbsparcela);
    ui::DateEdit(edtvenc);
    edtvalor = Edit("edtvalor", 10, tbsparcela);
    edtvalor->setAlignment(Qt::AlignRight);
    ui::AmountEdit(edtvalor);
    edtforma = Edit("edtforma", 20, tbsparcela);
    ui::UpperCaseEdit(edtforma);
    btbuscaforma = new QPushButton("...", tbsparcela);
    btbuscaforma->setObjectName("btbuscaforma");
    btbuscaforma->setFocusPolicy(Qt::NoFocus);
    // In a dialog an auto-default button can be pressed by Enter in another field. Here Enter has
    // to mean "next field".
    btbuscaforma->setAutoDefault(false);
    cbpgto = new QCheckBox(QString::fromUtf8("F2 - Lançar em caixa"), tbsparcela);
    cbpgto->setObjectName("cbpgto");
    ui::ColourOnFocus(cbpgto);
    cbtipo = new QComboBox(tbsparcela);
    cbtipo->setObjectName("cbtipo");
    ui::ColourOnFocus(cbtipo);
    fields->addWidget(label("Título", edtdup), 0, 0);
    fields->addWidget(edtdup, 0, 1);
    fields->addWidget(label("Vencimento", edtvenc), 1, 0);
    fields->addWidget(edtvenc, 1, 1);
    fields->addWidget(label("Valor R$", edtvalor), 2, 0);
    fields->addWidget(edtvalor, 2, 1);
    fields->addWidget(label("Forma / Moeda ( F5 - Buscar )", edtforma), 3, 0);
    fields->addWidget(edtforma, 3, 1);
    fields->addWidget(btbuscaforma, 3, 2);
    fields->addWidget(cbpgto, 4, 1);
    fields->addWidget(label("F3 - Caixa conta ", cbtipo), 5, 0);
    fields->addWidget(cbtipo, 5, 1);
    auto *buttons = new QHBoxLayout;
    btsalvaparcela = Command(tbsparcela, "btsalvaparcela", "&Salvar");
    btvoltaparcela = Command(tbsparcela, "btvoltaparcela", "ESC - Cancelar");
    for (QPushButton *button : {btsalvaparcela, btvoltaparcela})
        buttons->addWidget(button);
    buttons->addStretch(1);
    fields->addLayout(buttons, 6, 0, 1, 3);
    fields->setColumnStretch(1, 1);
    fields->setRowStretch(7, 1);
    pgcpgto->addTab(tbsparcela, QString::fromUtf8("&Edição da parcela"));
    // The Tab key follows the same path as Enter and the arrows do in Move, so a new field has to
    // be added in both places.
    setTabOrder(edtdup, edtvenc);
    setTabOrder(edtvenc, edtvalor);
    setTabOrder(edtvalor, edtforma);
    setTabOrder(edtforma, cbpgto);
    setTabOrder(cbpgto, cbtipo);

    for (QWidget *field :
         std::initializer_list<QWidget *>{dbgridpgto, edtdup, edtvenc, edtvalor, edtforma, cbpgto, cbtipo})
        field->installEventFilter(this);
    connect(dbgridpgto, &QAbstractItemView::doubleClicked, this, [this] { btalteraparcelaClick(); });
    connect(btnovaparcela, &QToolButton::clicked, this, [this] { btnovaparcelaClick(); });
    connect(btalteraparcela, &QToolButton::clicked, this, [this] { btalteraparcelaClick(); });
    connect(btapagaparcela, &QToolButton::clicked, this, [this] { btapagaparcelaClick(); });
    connect(btparcelar, &QToolButton::clicked, this, [this] { btparcelarClick(); });
    connect(btsalvaparcela, &QPushButton::clicked, this, [this] { btsalvaparcelaClick(); });
    connect(btvoltaparcela, &QPushButton::clicked, this, [this] { btvoltaparcelaClick(); });
    connect(btbuscaforma, &QPushButton::clicked, this, [this] { btbuscaformaClick(); });
    // Connected after both pages were added, so building the tabs does not trigger it. It covers
    // the user clicking the list's tab, which passes through none of the click methods.
    connect(pgcpgto, &QTabWidget::currentChanged, this, [this](int Page) {
        if (Page == 0 && FForm) {
            Guarded([this] { FForm->MostraLista(); });
            dbgridpgto->setFocus();
        }
    });
}

// The view would otherwise outlive its model, since members are destroyed before the child widgets
// are.
PaymentsTab::~PaymentsTab() {
    dbgridpgto->setModel(nullptr);
}

// Connects the tab to its data and may be called again: a new form replaces the old one. Only
// pointers to Dm and Ui are kept, so both must live as long as the tab uses them.
void PaymentsTab::SetDesk(Tdm &Dm, UserInterface &Ui, Dialogs &Dialogs_) {
    FDm = &Dm;
    FUi = &Ui;
    FForm.emplace(Dm, Ui, Dialogs_);
    // The old model is released by the next assignment, so the grid lets go of it first.
    dbgridpgto->setModel(nullptr);
    FModel = std::make_unique<ui::DatasetModel>(&Dm.dtsdup);
    // Widths in characters: a date and an amount as they are shown.
    const DesignedColumn designed[] = {{"dup", "Duplicata", 14},
                                       {"venc", "Vencimento", 12},
                                       {"valor", "Valor", 14},
                                       {"pgto", "Status", 9},
                                       {"forma", "Forma / Moeda", 20}};
    // The columns are set before the view is attached, so the grid meets a model that already has
    // its layout.
    FModel->SetColumns(GridColumns(designed));
    ui::AttachDatasetView(*dbgridpgto, *FModel);
}

// Returns true only when Step ran to its end. False means either that there is no form yet or that
// the step threw and the user was told. FUi is set together with FForm, so it is valid once the
// first test has passed.
bool PaymentsTab::Guarded(const std::function<void()> &Step) {
    if (!FForm)
        return false;
    try {
        Step();
        return true;
    } catch (const std::exception &e) {
        FUi->alerta(e.what());
        return false;
    }
}

void PaymentsTab::ShowList() {
    pgcpgto->setCurrentWidget(tblparcelas);
    // Asked for here as well as in the currentChanged handler, because no signal comes when the
    // list page is already in front.
    Guarded([this] { FForm->MostraLista(); });
    dbgridpgto->setFocus();
}

void PaymentsTab::Show(const InstallmentTexts &T) {
    FShowing = true;
    edtdup->setText(Screen(T.edtdup));
    edtvenc->setText(Screen(T.edtvenc));
    // Leading and trailing spaces are dropped, so an amount such as "   150,00" stands flush
    // against the right edge of its box.
    edtvalor->setText(Screen(T.edtvalor).trimmed());
    edtforma->setText(Screen(T.edtforma));
    cbpgto->setChecked(T.cbpgto);
    // The accounts are reloaded only when their number differs, so an ordinary refresh leaves the
    // list alone. With 3 entries shown and 3 in contas nothing is rebuilt, even if the names
    // differ.
    if (cbtipo->count() != static_cast<int>(T.contas.size())) {
        cbtipo->clear();
        for (const std::string &conta : T.contas)
            cbtipo->addItem(Screen(conta));
    }
    // Comes after the filling, because clear and the first addItem change the current index
    // themselves.
    cbtipo->setCurrentIndex(T.cbtipo);
    FShowing = false;
}

void PaymentsTab::ShowEdit(const InstallmentTexts &Texts) {
    // Emptying the list makes the counts differ in Show, so each opening of the editor loads the
    // current account names.
    cbtipo->clear();
    Show(Texts);
    pgcpgto->setCurrentWidget(tbsparcela);
    // The focus can only go to a field on the visible page, so the page is switched first.
    edtdup->setFocus();
    edtdup->selectAll();
}

// Uses FForm without testing it, so it must be called from inside a Guarded step. With no account
// in the list, SetConta receives -1.
void PaymentsTab::TakeTyped() {
    FForm->Type(InstallmentField::dup, Typed(edtdup->text()));
    FForm->Type(InstallmentField::venc, Typed(ui::DateText(edtvenc)));
    FForm->Type(InstallmentField::valor, Typed(edtvalor->text()));
    FForm->Type(InstallmentField::forma, Typed(edtforma->text()));
    FForm->SetPgto(cbpgto->isChecked());
    FForm->SetConta(cbtipo->currentIndex());
}

void PaymentsTab::btnovaparcelaClick() {
    // ShowEdit is part of the step: if Novo throws, the list page stays in front and the editor is
    // left as it was. Alterar works the same way.
    Guarded([this] { ShowEdit(FForm->Novo()); });
}

void PaymentsTab::btalteraparcelaClick() {
    Guarded([this] { ShowEdit(FForm->Alterar()); });
}

void PaymentsTab::btapagaparcelaClick() {
    Guarded([this] { FForm->Apagar(); });
    // The focus goes back to the grid after a failure too, so the keys keep working on the list.
    dbgridpgto->setFocus();
}

void PaymentsTab::btparcelarClick() {
    Guarded([this] { FForm->Parcelar(); });
    dbgridpgto->setFocus();
}

void PaymentsTab::btsalvaparcelaClick() {
    bool saved = false;
    Guarded([this, &saved] {
        TakeTyped();
        saved = FForm->Salvar();
    });
    // The list returns only after a successful save. A refusal or an error leaves the editor open
    // with the user's entries.
    if (saved)
        ShowList();
}

void PaymentsTab::btvoltaparcelaClick() {
    ShowList();
}

void PaymentsTab::btbuscaformaClick() {
    Guarded([this] {
        // The typed values go to the form first, since Show then overwrites all the fields with
        // the form's texts. The button takes no focus, so clicking it has not run the leave step.
        TakeTyped();
        Show(FForm->BuscaForma());
    });
}

void PaymentsTab::Move(QWidget *From, int Step) {
    QWidget *const order[] = {edtdup, edtvenc, edtvalor, edtforma, cbpgto, cbtipo};
    ui::FocusInTurn(order, From, Step);
}

// Returns true for a used key. The arrows, Page Up, Page Down, Home and End return false so that
// the grid can move; other keys are swallowed, which also stops letters from starting the view's
// own search.
bool PaymentsTab::GridKey(int Key) {
    if (IsEnter(Key))
        btalteraparcelaClick();
    else if (Key == Qt::Key_Insert)
        btnovaparcelaClick();
    else if (Key == Qt::Key_Delete)
        btapagaparcelaClick();
    else if (Key == Qt::Key_Escape) {
        // Escape is handed to the owner through OnLeave. If none is set, the key is still used up.
        if (OnLeave)
            OnLeave();
    } else
        return Key != Qt::Key_Up && Key != Qt::Key_Down && Key != Qt::Key_PageUp && Key != Qt::Key_PageDown &&
               Key != Qt::Key_Home && Key != Qt::Key_End;
    return true;
}

bool PaymentsTab::FieldKey(QWidget *Field, int Key) {
    // The account list needs Up and Down to change its choice, so there only Enter moves on. From
    // the other fields both arrows move the focus.
    const bool list = Field == cbtipo;
    if (IsEnter(Key) || (Key == Qt::Key_Down && !list))
        Move(Field, 1);
    else if (Key == Qt::Key_Up && !list)
        Move(Field, -1);
    else if (Key == Qt::Key_Escape)
        btvoltaparcelaClick();
    else if (Key == Qt::Key_F2)
        cbpgto->toggle();
    else if (Key == Qt::Key_F3)
        cbtipo->setFocus();
    else if (Key == Qt::Key_F5)
        btbuscaformaClick();
    else
        return false;
    return true;
}

bool PaymentsTab::eventFilter(QObject *Watched, QEvent *Event) {
    auto *widget = qobject_cast<QWidget *>(Watched);
    if (Event->type() == QEvent::FocusIn && Watched == dbgridpgto && FForm)
        FForm->ListaComFoco();
    if (Event->type() == QEvent::KeyPress && FForm) {
        const int key = static_cast<QKeyEvent *>(Event)->key();
        if (Watched == dbgridpgto)
            return GridKey(key);
        if (FieldKey(widget, key))
            return true;
        // The title, the due date and the form take no double quote.
        if (static_cast<QKeyEvent *>(Event)->text() == "\"" &&
            (Watched == edtdup || Watched == edtvenc || Watched == edtforma))
            return true;
    }
    // Only the four text fields run the form's leave step; the check and the account are picked up
    // by the next TakeTyped. The page test skips the step when the field loses the focus because
    // the list page has replaced the editor, as on Escape.
    if (Event->type() == QEvent::FocusOut && !FShowing && FForm &&
        (Watched == edtdup || Watched == edtvenc || Watched == edtvalor || Watched == edtforma) &&
        pgcpgto->currentWidget() == tbsparcela)
        Guarded([this] {
            TakeTyped();
            Show(FForm->Leave());
        });
    return QWidget::eventFilter(Watched, Event);
}

} // namespace app
