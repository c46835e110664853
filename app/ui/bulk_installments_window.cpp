/*
 * Lets the user split a purchase value into installments, with a header, a tab listing the
 * installments and a tab that edits one of them. Most actions take one path: Guarded() hands the
 * typed texts to FForm and runs one of its steps, and Show() writes the resulting texts back over
 * the fields. FShowing mutes TakeTyped() and the focus rules during a refresh. Keys arrive through
 * eventFilter(), which sends them by widget to GridKey(), HeaderKey() or EditKey(), and these call
 * the same methods as the buttons.
 */
#include "app/ui/bulk_installments_window.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "app/purchasing/nfe_data_module.h"
#include "app/purchasing/user_interface.h"
#include "app/ui/speed_button.h"
#include "app/ui/window_pieces.h"
#include "platform/rtl/encoding.h"
#include "platform/ui/dataset_model.h"
#include "platform/ui/field_behaviour.h"

namespace app {

namespace {

QLineEdit *Edit(const char *Name, int MaxLength, QWidget *Parent) {
    auto *edit = new QLineEdit(Parent);
    edit->setObjectName(Name);
    edit->setMaxLength(MaxLength);
    ui::ColourOnFocus(edit);
    return edit;
}

// Makes a display field. With Qt::NoFocus neither Tab nor a click enters it, so it needs no event
// filter and no leave rule.
QLineEdit *Shown(const char *Name, QWidget *Parent) {
    auto *edit = new QLineEdit(Parent);
    edit->setObjectName(Name);
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    return edit;
}

bool IsEnter(int Key) {
    return Key == Qt::Key_Return || Key == Qt::Key_Enter;
}

} // namespace

Tfrmparcelamento::Tfrmparcelamento(Tdm &Dm, Tdmdfx &Dmdfx, UserInterface &Ui, Dialogs &Dialogs_, TAccessControl &Acesso,
                                   const TParcelamentoInicial &Inicial, QWidget *Parent)
    : QDialog(Parent), FUi(Ui), FForm(Dm, Dmdfx, Ui, Dialogs_, Acesso, Inicial) {
    setObjectName("frmparcelamento");
    setWindowTitle("Parcelamento da Compra");
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Heading(this, "Parcelamento de valor"));

    auto *header = new QGridLayout;
    const auto label = [this](const char *Caption, QWidget *Field) {
        auto *caption = new QLabel(QString::fromUtf8(Caption), this);
        caption->setBuddy(Field);
        return caption;
    };
    edtvalor = Edit("edtvalor", 14, this);
    edtvalor->setAlignment(Qt::AlignRight);
    ui::AmountEdit(edtvalor);
    edtdata = Edit("edtdata", 10, this);
    ui::DateEdit(edtdata);
    edtdocumento = Edit("edtdocumento", 20, this);
    btparcelar = Command(this, "btparcelar", "F3 - Parcelar");
    edtpgto_feito = Shown("edtpgto_feito", this);
    edtpgto_feito->setAlignment(Qt::AlignRight);
    edtsaldo = Shown("edtsaldo", this);
    edtsaldo->setAlignment(Qt::AlignRight);
    edtobs = new QPlainTextEdit(this);
    edtobs->setObjectName("edtobs");
    edtobs->setReadOnly(true);
    edtobs->setFocusPolicy(Qt::NoFocus);
    edtobs->setMaximumHeight(80);
    edtcodigocli = Edit("edtcodigocli", 8, this);
    ui::UpperCaseEdit(edtcodigocli);
    btbuscacli = new QPushButton("...", this);
    btbuscacli->setObjectName("btbuscacli");
    btbuscacli->setFocusPolicy(Qt::NoFocus);
    // In a QDialog a push button is auto-default and could be triggered by Enter; this is off so
    // that Enter stays with the fields.
    btbuscacli->setAutoDefault(false);
    edtnome = Shown("edtnome", this);
    header->addWidget(label("Valor para parcelar R$", edtvalor), 0, 0);
    header->addWidget(edtvalor, 1, 0);
    header->addWidget(label("Data do Documento", edtdata), 0, 1);
    header->addWidget(edtdata, 1, 1);
    header->addWidget(label("Documento", edtdocumento), 0, 2);
    header->addWidget(edtdocumento, 1, 2);
    header->addWidget(btparcelar, 1, 3);
    header->addWidget(label("Parcelado R$", edtpgto_feito), 0, 4);
    header->addWidget(edtpgto_feito, 1, 4);
    header->addWidget(label("Saldo R$", edtsaldo), 0, 5);
    header->addWidget(edtsaldo, 1, 5);
    header->addWidget(edtobs, 2, 0, 1, 6);
    auto *supplier = new QHBoxLayout;
    supplier->addWidget(label("Fornecedor", edtcodigocli));
    supplier->addWidget(edtcodigocli);
    supplier->addWidget(btbuscacli);
    supplier->addWidget(edtnome, 1);
    header->addLayout(supplier, 3, 0, 1, 6);
    layout->addLayout(header);

    pgcparcelas = new QTabWidget(this);
    pgcparcelas->setObjectName("pgcparcelas");
    pgcparcelas->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(pgcparcelas, 1);

    // Made without a parent: addTab() below hands the page to pgcparcelas, which then owns it. The
    // same goes for tbsedicao.
    tbsparcelas = new QWidget;
    tbsparcelas->setObjectName("tbsparcelas");
    auto *list = new QHBoxLayout(tbsparcelas);
    dbgridparcelas = RowGrid(tbsparcelas, "dbgridparcelas");
    dbgridparcelas->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    ui::ColourOnFocus(dbgridparcelas);
    list->addWidget(dbgridparcelas, 1);
    auto *commands = new QVBoxLayout;
    btnovaparcela = SpeedButton("btnovaparcela", QString::fromUtf8("INS - Novo"), tbsparcelas);
    btalteraparcela = SpeedButton("btalteraparcela", QString::fromUtf8("ENTER - Alterar"), tbsparcelas);
    btapagaparcela = SpeedButton("btapagaparcela", QString::fromUtf8("DEL - Apagar"), tbsparcelas);
    for (QToolButton *button : {btnovaparcela, btalteraparcela, btapagaparcela})
        commands->addWidget(button);
    commands->addStretch(1);
    list->addLayout(commands);
    pgcparcelas->addTab(tbsparcelas, "&Parcelamento");

    tbsedicao = new QWidget;
    tbsedicao->setObjectName("tbsedicao");
    auto *fields = new QGridLayout(tbsedicao);
    edtdup = Edit("edtdup", 13, tbsedicao);
    ui::UpperCaseEdit(edtdup);
    edtvenc = Edit("edtvenc", 10, tbsedicao);
    ui::DateEdit(edtvenc);
    edtvlparcela = Edit("edtvlparcela", 10, tbsedicao);
    edtvlparcela->setAlignment(Qt::AlignRight);
    ui::AmountEdit(edtvlparcela);
    const auto pageLabel = [this](const char *Caption, QWidget *Field) {
        auto *caption = new QLabel(QString::fromUtf8(Caption), tbsedicao);
        caption->setBuddy(Field);
        return caption;
    };
    fields->addWidget(pageLabel("Título", edtdup), 0, 0);
    fields->addWidget(edtdup, 0, 1);
    fields->addWidget(pageLabel("Vencimento", edtvenc), 1, 0);
    fields->addWidget(edtvenc, 1, 1);
    fields->addWidget(pageLabel("Valor R$", edtvlparcela), 2, 0);
    fields->addWidget(edtvlparcela, 2, 1);
    auto *buttons = new QHBoxLayout;
    btsalvaparcela = Command(tbsedicao, "btsalvaparcela", "&Salvar");
    btvoltaparcela = Command(tbsedicao, "btvoltaparcela", "ESC - Cancelar");
    buttons->addWidget(btsalvaparcela);
    buttons->addWidget(btvoltaparcela);
    buttons->addStretch(1);
    fields->addLayout(buttons, 3, 0, 1, 2);
    fields->setColumnStretch(1, 1);
    fields->setRowStretch(4, 1);
    pgcparcelas->addTab(tbsedicao, QString::fromUtf8("&Edição da parcela"));

    auto *closing = new QHBoxLayout;
    btok = Command(this, "btok", "F2 - Finalizar");
    btcancelar = Command(this, "btcancelar", "ESC - Cancelar");
    closing->addStretch(1);
    closing->addWidget(btok);
    closing->addWidget(btcancelar);
    layout->addLayout(closing);
    setTabOrder(edtvalor, edtdata);
    setTabOrder(edtdata, edtdocumento);
    setTabOrder(edtdocumento, edtcodigocli);
    setTabOrder(edtdup, edtvenc);
    setTabOrder(edtvenc, edtvlparcela);

    FModel = std::make_unique<ui::DatasetModel>(&Dmdfx.dtsdup);
    const DesignedColumn designed[] = {{"dup", "Duplicata", 14}, {"venc", "Vencimento", 12}, {"valor", "Valor", 14}};
    FModel->SetColumns(GridColumns(designed));
    ui::AttachDatasetView(*dbgridparcelas, *FModel);

    // eventFilter() sees just the widgets listed here; a new field needs an entry here and a place
    // in the filter's tests.
    for (QWidget *field : std::initializer_list<QWidget *>{dbgridparcelas, edtvalor, edtdata, edtdocumento,
                                                           edtcodigocli, edtdup, edtvenc, edtvlparcela})
        field->installEventFilter(this);
    connect(dbgridparcelas, &QAbstractItemView::doubleClicked, this, [this] { btalteraparcelaClick(); });
    connect(btparcelar, &QPushButton::clicked, this, [this] { btparcelarClick(); });
    connect(btok, &QPushButton::clicked, this, [this] { btokClick(); });
    connect(btcancelar, &QPushButton::clicked, this, [this] { btcancelarClick(); });
    connect(btbuscacli, &QPushButton::clicked, this, [this] { btbuscacliClick(); });
    connect(btnovaparcela, &QToolButton::clicked, this, [this] { btnovaparcelaClick(); });
    connect(btalteraparcela, &QToolButton::clicked, this, [this] { btalteraparcelaClick(); });
    connect(btapagaparcela, &QToolButton::clicked, this, [this] { btapagaparcelaClick(); });
    connect(btsalvaparcela, &QPushButton::clicked, this, [this] { btsalvaparcelaClick(); });
    connect(btvoltaparcela, &QPushButton::clicked, this, [this] { btvoltaparcelaClick(); });
    // Page 0 is the list, so a click on its tab recalculates too. The connection comes after both
    // addTab() calls, because the first of them already makes a page current and would run the
    // step during construction.
    connect(pgcparcelas, &QTabWidget::currentChanged, this, [this](int Page) {
        if (Page == 0)
            Guarded([this] { Show(FForm.Recalcula()); });
    });
    Show(FForm.Texts());
    pgcparcelas->setCurrentWidget(tbsparcelas);
    resize(760, 520);
}

// FModel is destroyed with the members, before the base class deletes the child widgets, so the
// grid is detached while both still exist.
Tfrmparcelamento::~Tfrmparcelamento() {
    dbgridparcelas->setModel(nullptr);
}

// TakeTyped() runs inside the try as well, so an error from either part ends in the same message.
// What Step did before it threw is not undone here, and callers that carry a result out of Step
// must give it a start value that fits a failure.
bool Tfrmparcelamento::Guarded(const std::function<void()> &Step) {
    try {
        TakeTyped();
        Step();
        return true;
    } catch (const std::exception &e) {
        FUi.alerta(e.what());
        return false;
    }
}

// FShowing is held while the fields are written, so that a focus change in between cannot send
// half-refreshed texts to the form. The amounts are trimmed to keep padding out of the fields.
void Tfrmparcelamento::Show(const BulkTexts &T) {
    FShowing = true;
    edtvalor->setText(Screen(T.edtvalor).trimmed());
    edtdata->setText(Screen(T.edtdata));
    edtdocumento->setText(Screen(T.edtdocumento));
    edtpgto_feito->setText(Screen(T.edtpgto_feito).trimmed());
    edtsaldo->setText(Screen(T.edtsaldo).trimmed());
    // setPlainText() resets the cursor and the scroll position, so the notes are replaced only
    // when they differ.
    if (edtobs->toPlainText() != Screen(T.edtobs))
        edtobs->setPlainText(Screen(T.edtobs));
    edtcodigocli->setText(Screen(T.edtcodigocli));
    edtnome->setText(Screen(T.edtnome));
    edtdup->setText(Screen(T.edtdup));
    edtvenc->setText(Screen(T.edtvenc));
    edtvlparcela->setText(Screen(T.edtvlparcela).trimmed());
    FShowing = false;
}

// Copies the seven editable fields, those of the hidden tab too, so that each step works on the
// whole state. During a refresh it does nothing, since fields not yet written would put old texts
// over the new ones.
void Tfrmparcelamento::TakeTyped() {
    if (FShowing)
        return;
    FForm.Type(BulkField::valor, Typed(edtvalor->text()));
    FForm.Type(BulkField::data, Typed(ui::DateText(edtdata)));
    FForm.Type(BulkField::documento, Typed(edtdocumento->text()));
    FForm.Type(BulkField::codigocli, Typed(edtcodigocli->text()));
    FForm.Type(BulkField::dup, Typed(edtdup->text()));
    FForm.Type(BulkField::venc, Typed(ui::DateText(edtvenc)));
    FForm.Type(BulkField::vlparcela, Typed(edtvlparcela->text()));
}

// A dialog can get further show events, for instance when it is restored after being minimised;
// FActivated keeps Ativar() to the first. The value gets the focus even when Ativar() fails, since
// the result of Guarded() is not used.
void Tfrmparcelamento::showEvent(QShowEvent *Event) {
    QDialog::showEvent(Event);
    if (FActivated)
        return;
    FActivated = true;
    Guarded([this] { Show(FForm.Ativar()); });
    FocusValor();
}

void Tfrmparcelamento::FocusValor() {
    edtvalor->setFocus();
    edtvalor->selectAll();
}

void Tfrmparcelamento::ShowList() {
    FShowing = true; // the edit page's fields lose the focus without their leave rules
    pgcparcelas->setCurrentWidget(tbsparcelas);
    dbgridparcelas->setFocus();
    FShowing = false;
    // Runs after the flag is cleared, because TakeTyped() returns early while it is set. The call
    // is needed although currentChanged recalculates too: that signal stays silent when the list
    // is already in front, as after F3 in the grid.
    Guarded([this] { Show(FForm.Recalcula()); });
}

// After an error the method stops before Show(), so the typed texts stay on screen. SemPlano is
// the start value and, having no branch below, leaves the focus where it is.
void Tfrmparcelamento::btparcelarClick() {
    SplitOutcome outcome = SplitOutcome::SemPlano;
    if (!Guarded([this, &outcome] { outcome = FForm.Parcelar(); }))
        return;
    Show(FForm.Texts());
    if (outcome == SplitOutcome::FaltaDados)
        FocusValor();
    else if (outcome == SplitOutcome::Parcelado)
        ShowList();
}

// Closes the window only on Finalizado; Desistiu leaves it open with the refreshed texts. It
// closes with reject() although the work is done, which does no harm because OpenParcelamento()
// does not look at the result of exec().
void Tfrmparcelamento::btokClick() {
    FinishOutcome outcome = FinishOutcome::Desistiu;
    if (!Guarded([this, &outcome] { outcome = FForm.Finalizar(); }))
        return;
    Show(FForm.Texts());
    if (outcome == FinishOutcome::Finalizado)
        reject();
    else if (outcome == FinishOutcome::FaltaDados)
        FocusValor();
}

// Runs outside Guarded(), so texts typed since the last step are not handed to the form.
void Tfrmparcelamento::btcancelarClick() {
    FForm.Cancelar();
    reject();
}

void Tfrmparcelamento::btbuscacliClick() {
    Guarded([this] { Show(FForm.BuscaFornecedor()); });
}

// The page and the focus change inside the guarded step, after Novo(): if it throws, the list
// stays in front. The fields are filled before selectAll() marks the title.
void Tfrmparcelamento::btnovaparcelaClick() {
    Guarded([this] {
        Show(FForm.Novo());
        pgcparcelas->setCurrentWidget(tbsedicao);
        edtdup->setFocus();
        edtdup->selectAll();
    });
}

// When Alterar() answers false the step ends quietly and the list stays in front.
void Tfrmparcelamento::btalteraparcelaClick() {
    Guarded([this] {
        if (!FForm.Alterar())
            return;
        Show(FForm.Texts());
        pgcparcelas->setCurrentWidget(tbsedicao);
        edtdup->setFocus();
        edtdup->selectAll();
    });
}

// Show() stands outside the guarded step, so the texts are refreshed after a failure too. The grid
// gets the focus back, so its keys work on.
void Tfrmparcelamento::btapagaparcelaClick() {
    Guarded([this] { FForm.Apagar(); });
    Show(FForm.Texts());
    dbgridparcelas->setFocus();
}

// saved stays false when Salvar() refuses or throws, and then the edit page remains open for
// correction.
void Tfrmparcelamento::btsalvaparcelaClick() {
    bool saved = false;
    Guarded([this, &saved] { saved = FForm.Salvar(); });
    Show(FForm.Texts());
    if (saved)
        ShowList();
}

void Tfrmparcelamento::btvoltaparcelaClick() {
    ShowList();
}

// The supplier's code is left out of this order, since HeaderKey() treats it apart; Tab or the
// mouse reaches it.
void Tfrmparcelamento::MoveHeader(QWidget *From, int Step) {
    QWidget *const order[] = {edtvalor, edtdata, edtdocumento};
    ui::FocusInTurn(order, From, Step);
}

// True means the key is used up. Other keys, such as the arrows, return false and reach the grid,
// which moves its own selection.
bool Tfrmparcelamento::GridKey(int Key) {
    if (IsEnter(Key))
        btalteraparcelaClick();
    else if (Key == Qt::Key_Insert)
        btnovaparcelaClick();
    else if (Key == Qt::Key_Delete)
        btapagaparcelaClick();
    else if (Key == Qt::Key_Escape)
        btcancelarClick();
    else if (Key == Qt::Key_F2)
        btokClick();
    else if (Key == Qt::Key_F3)
        btparcelarClick();
    else
        return false;
    return true;
}

bool Tfrmparcelamento::HeaderKey(QWidget *Field, int Key) {
    if (Field == edtcodigocli) {
        if (IsEnter(Key)) {
            // found stays false on an error, so the focus remains in the code. Otherwise it moves
            // to edtdocumento, and that loss of focus runs SaiCabecalho() through eventFilter().
            bool found = false;
            Guarded([this, &found] { found = FForm.Fornecedor(); });
            Show(FForm.Texts());
            if (found)
                edtdocumento->setFocus();
        } else if (Key == Qt::Key_Escape)
            btcancelarClick();
        else
            return false;
        return true;
    }
    if (IsEnter(Key) || Key == Qt::Key_Down)
        MoveHeader(Field, 1);
    else if (Key == Qt::Key_Up)
        MoveHeader(Field, -1);
    else if (Key == Qt::Key_Escape)
        btcancelarClick();
    else if (Key == Qt::Key_F2)
        btokClick();
    else if (Key == Qt::Key_F3)
        btparcelarClick();
    else
        return false;
    return true;
}

// Enter walks from edtdup to edtvenc to edtvlparcela and saves from the last. Up and Down are not
// taken here, unlike in the header.
bool Tfrmparcelamento::EditKey(QWidget *Field, int Key) {
    if (IsEnter(Key)) {
        if (Field == edtvlparcela)
            btsalvaparcelaClick();
        else
            (Field == edtdup ? edtvenc : edtvlparcela)->setFocus(Qt::TabFocusReason);
    } else if (Key == Qt::Key_Escape)
        btvoltaparcelaClick();
    else if (Key == Qt::Key_F2)
        btokClick();
    else if (Key == Qt::Key_F3) {
        // The edit page is left first, without Salvar(), so that the split starts from the list.
        btvoltaparcelaClick();
        btparcelarClick();
    } else
        return false;
    return true;
}

// Returning true swallows an event before the widget sees it. The order counts: command keys are
// tried first, then unwanted characters are dropped, and the rest goes on to the widget.
bool Tfrmparcelamento::eventFilter(QObject *Watched, QEvent *Event) {
    auto *widget = qobject_cast<QWidget *>(Watched);
    const bool header = Watched == edtvalor || Watched == edtdata || Watched == edtdocumento;
    const bool page = Watched == edtdup || Watched == edtvenc || Watched == edtvlparcela;
    if (Event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(Event);
        if (Watched == dbgridparcelas)
            return GridKey(key->key()) || QDialog::eventFilter(Watched, Event);
        if ((header || Watched == edtcodigocli) && HeaderKey(widget, key->key()))
            return true;
        if (page && EditKey(widget, key->key()))
            return true;
        const QString text = key->text();
        // The texts take no quote of either kind; the supplier's code only
        // digits and the apostrophe.
        if ((text == "\"" || text == "'") &&
            (Watched == edtdata || Watched == edtdocumento || Watched == edtdup || Watched == edtvenc))
            return true;
        // "A" is dropped and "7" passes; Backspace passes too, since its text is a control
        // character and not printable.
        if (Watched == edtcodigocli && text.size() == 1 && text[0].isPrint() && !text[0].isDigit() && text != "'")
            return true;
    }
    // The form applies its leave rule and the result is shown. The event is not swallowed, so the
    // field still handles its own loss of focus.
    if (Event->type() == QEvent::FocusOut && !FShowing && (header || Watched == edtcodigocli))
        Guarded([this] { Show(FForm.SaiCabecalho()); });
    // The page test keeps SaiEdicao() from running once the list has come to the front.
    if (Event->type() == QEvent::FocusOut && !FShowing && page && pgcparcelas->currentWidget() == tbsedicao)
        Guarded([this] { Show(FForm.SaiEdicao()); });
    return QDialog::eventFilter(Watched, Event);
}

// The window lives on the stack while exec() runs, so the references it keeps need to outlive just
// this call.
void OpenParcelamento(Tdm &Dm, Tdmdfx &Dmdfx, UserInterface &Ui, Dialogs &Dialogs_, TAccessControl &Acesso,
                      const TParcelamentoInicial &Inicial, QWidget *Parent) {
    Tfrmparcelamento window(Dm, Dmdfx, Ui, Dialogs_, Acesso, Inicial, Parent);
    window.exec();
}

} // namespace app
