/*
 * Runs two dialogs that look up a company by its CNPJ, one with a captcha, the other through a
 * taxpayer cadastre. In both, a form object does the work and holds the texts; the window copies
 * the typed boxes into it before a query and writes its texts back with Show afterwards. Preset
 * therefore has to fill the boxes before anything reads them. Run presets the window, shows it
 * modally and returns its edits, whether it was confirmed or cancelled. Escape, the cancel button
 * and the window's close box all end in Cancelar.
 */
#include "app/ui/registry_windows.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "app/purchasing/user_interface.h"
#include "app/ui/window_pieces.h"
#include "platform/ui/field_behaviour.h"
#include "platform/ui/picture_box.h"

namespace app {

namespace {

// Qt reports the main Enter key as Key_Return and the keypad's as Key_Enter.
bool IsEnter(int Key) {
    return Key == Qt::Key_Return || Key == Qt::Key_Enter;
}

// A command button; Enter in an edit never presses it.
QPushButton *Button(QWidget *Window, const char *Name, const char *Caption) {
    auto *button = new QPushButton(QString::fromUtf8(Caption), Window);
    button->setObjectName(Name);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then click
    // one.
    button->setAutoDefault(false);
    return button;
}

// A box that only shows an answer.
QLineEdit *ResultBox(QWidget *Window, const char *Name, int MaxLength = 0) {
    auto *edit = new QLineEdit(Window);
    edit->setObjectName(Name);
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    // Zero keeps QLineEdit's own limit. A set limit also cuts text put in by code: with 80, a name
    // of 95 characters shows its first 80.
    if (MaxLength > 0)
        edit->setMaxLength(MaxLength);
    return edit;
}

// A caption over its box in the grid.
void Labelled(QGridLayout *Grid, int Row, int Column, const char *Caption, QWidget *Box, int Span = 1) {
    // Each call uses two grid rows, so callers count in steps of two: Row 4 puts the caption on
    // row 4 and the box on row 5. The label is made without a parent and gets one when its layout
    // joins the window's.
    Grid->addWidget(new QLabel(QString::fromUtf8(Caption)), Row, Column, 1, Span);
    Grid->addWidget(Box, Row + 1, Column, 1, Span);
}

// "Confirmar" and "ESC - Cancelar" at the window's foot, on the right.
void Foot(QWidget *Window, QVBoxLayout *Body, QPushButton *&Confirmar, QPushButton *&Cancelar) {
    auto *commands = new QHBoxLayout;
    Confirmar = Button(Window, "btconfirmar", "Confirmar");
    Cancelar = Button(Window, "btcancelar", "ESC - Cancelar");
    commands->addStretch();
    commands->addWidget(Confirmar);
    commands->addWidget(Cancelar);
    Body->addLayout(commands);
}

} // namespace

// ---- Tfrmconsultacnpjcaptcha ----

Tfrmconsultacnpjcaptcha::Tfrmconsultacnpjcaptcha(Tdmdfx &Dmdfx, UserInterface &Ui, QWidget *Parent)
    : QDialog(Parent), FUi(Ui), FForm(DfxConsultaCNPJ, Dmdfx, Ui) {
    setObjectName("frmconsultacnpjcaptcha");
    setWindowTitle("Consulta CNPJ");
    DfxConsultaCNPJ.SetProxyPort("8080");
    DfxConsultaCNPJ.SetPesquisarIBGE(false);
    auto *body = new QVBoxLayout(this);

    auto *query = new QGridLayout;
    edtcnpj = new QLineEdit(this);
    edtcnpj->setObjectName("edtcnpj");
    // The mask supplies the dots, slash and dash around 14 digits and shows "_" for each digit
    // still missing.
    edtcnpj->setInputMask("99.999.999/9999-99;_");
    edtcaptcha = new QLineEdit(this);
    edtcaptcha->setObjectName("edtcaptcha");
    ui::UpperCaseEdit(edtcaptcha);
    Imagem = new ui::PictureBox(this);
    Imagem->setObjectName("Imagem");
    Imagem->setFixedSize(180, 50);
    btconsultar = Button(this, "btconsultar", "Consultar");
    btnovacaptcha = Button(this, "btnovacaptcha", "Nova CAPTCHA");
    Labelled(query, 0, 0, "Digite o CNPJ:", edtcnpj);
    // Spans rows 0 and 1, the height of a caption and its box; the two buttons go on row 1, level
    // with the boxes.
    query->addWidget(Imagem, 0, 1, 2, 1);
    Labelled(query, 0, 2, "Digite o Captcha", edtcaptcha);
    query->addWidget(btconsultar, 1, 3);
    query->addWidget(btnovacaptcha, 1, 4);
    body->addLayout(query);

    auto *panel = new QGridLayout;
    Labelled(panel, 0, 0, "Tipo de Empresa", EditTipo = ResultBox(this, "EditTipo"));
    Labelled(panel, 0, 1, "Razão Social", EditRazaoSocial = ResultBox(this, "EditRazaoSocial"), 3);
    Labelled(panel, 2, 0, "Porte", EditPorte = ResultBox(this, "EditPorte"));
    Labelled(panel, 2, 1, "Abertura", EditAbertura = ResultBox(this, "EditAbertura"));
    Labelled(panel, 2, 2, "Fantasia", EditFantasia = ResultBox(this, "EditFantasia"), 2);
    Labelled(panel, 4, 0, "Endereço:", EditEndereco = ResultBox(this, "EditEndereco"), 2);
    Labelled(panel, 4, 2, "Número", EditNumero = ResultBox(this, "EditNumero"));
    Labelled(panel, 4, 3, "Complemento", EditComplemento = ResultBox(this, "EditComplemento"));
    Labelled(panel, 6, 0, "Bairro", EditBairro = ResultBox(this, "EditBairro"));
    Labelled(panel, 6, 1, "Cidade", EditCidade = ResultBox(this, "EditCidade"));
    Labelled(panel, 6, 2, "UF", EditUF = ResultBox(this, "EditUF"));
    Labelled(panel, 6, 3, "CEP", EditCEP = ResultBox(this, "EditCEP"));
    Labelled(panel, 8, 0, "Situação", EditSituacao = ResultBox(this, "EditSituacao"));
    Labelled(panel, 8, 1, "CNAE Principal", EditCNAE1 = ResultBox(this, "EditCNAE1"), 3);
    ListCNAE2 = new QListWidget(this);
    ListCNAE2->setObjectName("ListCNAE2");
    ListCNAE2->setFocusPolicy(Qt::NoFocus);
    ListCNAE2->setMaximumHeight(80);
    Labelled(panel, 10, 0, "CNAE Secundário(s)", ListCNAE2, 4);
    Labelled(panel, 12, 0, "Endereço Eletrônico", EditEmail = ResultBox(this, "EditEmail"), 2);
    Labelled(panel, 12, 2, "Telefone", EditTelefone = ResultBox(this, "EditTelefone"), 2);
    for (int column = 0; column < 4; ++column)
        panel->setColumnStretch(column, 1);
    body->addLayout(panel);

    Foot(this, body, btconfirmar, btcancelar);
    // The result boxes refuse the focus, so only these two need their keys filtered. Escape
    // pressed on a button still cancels, through QDialog's call of reject.
    for (QLineEdit *edit : {edtcnpj, edtcaptcha})
        edit->installEventFilter(this);
    connect(btconsultar, &QPushButton::clicked, this, [this] { Consultar(); });
    connect(btnovacaptcha, &QPushButton::clicked, this, [this] { NovaCaptcha(); });
    connect(btconfirmar, &QPushButton::clicked, this, [this] { Confirmar(); });
    connect(btcancelar, &QPushButton::clicked, this, [this] { Cancelar(); });
    resize(760, 520);
}

// Only the CNPJ is taken from the edits. Show has to put it in its box now: showing the window
// runs NovaCaptcha, whose Guarded copies the box back into the form and would otherwise replace
// the preset CNPJ with an empty box.
void Tfrmconsultacnpjcaptcha::Preset(const TRegistryQueryEdits &Edits) {
    FForm.Texts.edtcnpj = Edits.cnpj;
    Show();
}

void Tfrmconsultacnpjcaptcha::Show() {
    const CompanyRegistryTexts &t = FForm.Texts;
    edtcnpj->setText(Screen(t.edtcnpj));
    edtcaptcha->setText(Screen(t.edtcaptcha));
    const std::pair<QLineEdit *, const std::string &> boxes[] = {{EditTipo, t.EditTipo},
                                                                 {EditRazaoSocial, t.EditRazaoSocial},
                                                                 {EditPorte, t.EditPorte},
                                                                 {EditAbertura, t.EditAbertura},
                                                                 {EditFantasia, t.EditFantasia},
                                                                 {EditEndereco, t.EditEndereco},
                                                                 {EditNumero, t.EditNumero},
                                                                 {EditComplemento, t.EditComplemento},
                                                                 {EditBairro, t.EditBairro},
                                                                 {EditCidade, t.EditCidade},
                                                                 {EditUF, t.EditUF},
                                                                 {EditCEP, t.EditCEP},
                                                                 {EditSituacao, t.EditSituacao},
                                                                 {EditCNAE1, t.EditCNAE1},
                                                                 {EditEmail, t.EditEmail},
                                                                 {EditTelefone, t.EditTelefone}};
    for (const auto &[box, text] : boxes)
        box->setText(Screen(text));
    // addItem appends, so without this the lines of an earlier query would remain above the new
    // ones.
    ListCNAE2->clear();
    for (const std::string &line : t.ListCNAE2)
        ListCNAE2->addItem(Screen(line));
}

// Wraps a step of the form. The typed texts go in first, so the step works on what is on the
// screen. A std::exception from the step is shown as a message and the window stays open; Show
// then runs in either case, so the boxes match whatever the form holds.
void Tfrmconsultacnpjcaptcha::Guarded(const std::function<void()> &Step) {
    FForm.Texts.edtcnpj = Typed(edtcnpj);
    FForm.Texts.edtcaptcha = Typed(edtcaptcha);
    try {
        Step();
    } catch (const std::exception &error) {
        FUi.alerta(error.what());
    }
    Show();
}

void Tfrmconsultacnpjcaptcha::NovaCaptcha() {
    // If fetching the captcha throws, SetPicture isn't reached and the previous picture stays.
    Guarded([this] { Imagem->SetPicture(FForm.NovaCaptcha()); });
    edtcnpj->selectAll();
    edtcnpj->setFocus();
}

void Tfrmconsultacnpjcaptcha::Consultar() {
    Guarded([this] { FForm.Consultar(); });
}

void Tfrmconsultacnpjcaptcha::Confirmar() {
    // The boxes are not read here, so the form answers from the texts it got at the last guarded
    // step or preset. On false the window stays open.
    if (FForm.Confirmar())
        accept();
}

void Tfrmconsultacnpjcaptcha::Cancelar() {
    FForm.Cancelar();
    Show();
    // The base's version is named outright because this class's reject comes back here, and
    // calling that one would recurse without end.
    QDialog::reject();
}

// QDialog calls this for Escape and for the close box, so both go through the form's Cancelar as
// the button does.
void Tfrmconsultacnpjcaptcha::reject() {
    Cancelar();
}

void Tfrmconsultacnpjcaptcha::showEvent(QShowEvent *Event) {
    QDialog::showEvent(Event);
    NovaCaptcha();
}

// Returning true stops the key here. Enter in the CNPJ box moves on to the captcha, and Enter
// there runs the query, so a lookup needs no mouse; keys not handled here reach the edit as usual.
bool Tfrmconsultacnpjcaptcha::eventFilter(QObject *Watched, QEvent *Event) {
    if (Event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(Event)->key();
        if (key == Qt::Key_Escape) {
            Cancelar();
            return true;
        }
        if (IsEnter(key) && Watched == edtcnpj) {
            edtcaptcha->setFocus();
            return true;
        }
        if (IsEnter(key) && Watched == edtcaptcha) {
            Consultar();
            return true;
        }
    }
    return QDialog::eventFilter(Watched, Event);
}

// ---- Tfrmbuscacnpjsefaz ----

Tfrmbuscacnpjsefaz::Tfrmbuscacnpjsefaz(TaxpayerCadastre Cadastre, Tdmdfx &Dmdfx, UserInterface &Ui, QWidget *Parent)
    : QDialog(Parent), FForm(std::move(Cadastre), Dmdfx, Ui) {
    setObjectName("frmbuscacnpjsefaz");
    setWindowTitle("Consulta CNPJ na SEFAZ");
    auto *body = new QVBoxLayout(this);
    body->addWidget(Heading(this, "Consultar CNPJ na SEFAZ"));

    auto *grid = new QGridLayout;
    edtcnpj = new QLineEdit(this);
    edtcnpj->setObjectName("edtcnpj");
    edtcnpj->setMaxLength(20);
    edtuf = new QLineEdit(this);
    edtuf->setObjectName("edtuf");
    edtuf->setMaxLength(2);
    ui::UpperCaseEdit(edtuf);
    btconsultar = Button(this, "btconsultar", "Consultar");
    Labelled(grid, 0, 0, "CNPJ", edtcnpj, 2);
    Labelled(grid, 0, 2, "UF", edtuf);
    grid->addWidget(btconsultar, 1, 3);
    Labelled(grid, 2, 0, "Nome", edtnome = ResultBox(this, "edtnome", 80), 4);
    Labelled(grid, 4, 0, "Nome fantasia / Apelido", edtfantasia = ResultBox(this, "edtfantasia", 40), 3);
    Labelled(grid, 4, 3, "CEP", edtcep = ResultBox(this, "edtcep", 9));
    Labelled(grid, 6, 0, "Endereço", edtendereco = ResultBox(this, "edtendereco", 50), 2);
    Labelled(grid, 6, 2, "Número", edtnumero = ResultBox(this, "edtnumero", 8));
    Labelled(grid, 6, 3, "Complemento", edtcomplemento = ResultBox(this, "edtcomplemento", 10));
    Labelled(grid, 8, 0, "Bairro", edtbairro = ResultBox(this, "edtbairro", 30), 2);
    Labelled(grid, 8, 2, "Cidade", edtcidade = ResultBox(this, "edtcidade", 30), 2);
    Labelled(grid, 10, 0, "RG/Insc.Estadual", edtie = ResultBox(this, "edtie", 20), 2);
    for (int column = 0; column < 4; ++column)
        grid->setColumnStretch(column, 1);
    body->addLayout(grid);

    Foot(this, body, btconfirmar, btcancelar);
    for (QLineEdit *edit : {edtcnpj, edtuf})
        edit->installEventFilter(this);
    connect(btconsultar, &QPushButton::clicked, this, [this] { Consultar(); });
    connect(btconfirmar, &QPushButton::clicked, this, [this] { Confirmar(); });
    connect(btcancelar, &QPushButton::clicked, this, [this] { Cancelar(); });
    resize(620, 400);
}

// Takes over the whole set of edits, unlike the captcha window, so the result boxes start with
// what the caller already had.
void Tfrmbuscacnpjsefaz::Preset(const TRegistryQueryEdits &Edits) {
    FForm.Edits = Edits;
    Show();
}

void Tfrmbuscacnpjsefaz::Show() {
    const TRegistryQueryEdits &e = FForm.Edits;
    const std::pair<QLineEdit *, const std::string &> boxes[] = {{edtcnpj, e.cnpj},     {edtuf, e.uf},
                                                                 {edtnome, e.nome},     {edtfantasia, e.fantasia},
                                                                 {edtcep, e.cep},       {edtendereco, e.endereco},
                                                                 {edtnumero, e.numero}, {edtcomplemento, e.complemento},
                                                                 {edtbairro, e.bairro}, {edtcidade, e.cidade},
                                                                 {edtie, e.ie}};
    for (const auto &[box, text] : boxes)
        box->setText(Screen(text));
}

// Only the CNPJ and the UF can be typed. The other texts are not read back, so the form keeps them
// whole even where a box's length limit cut what it shows.
void Tfrmbuscacnpjsefaz::TakeTyped() {
    FForm.Edits.cnpj = Typed(edtcnpj);
    FForm.Edits.uf = Typed(edtuf);
}

void Tfrmbuscacnpjsefaz::BackToCnpj() {
    edtcnpj->selectAll();
    edtcnpj->setFocus();
}

// The form's texts are shown whatever the outcome. Refused alone sends the user back to the CNPJ,
// selected so that typing replaces it; other outcomes leave the focus where it is.
void Tfrmbuscacnpjsefaz::Consultar() {
    TakeTyped();
    const CadastreOutcome outcome = FForm.Consultar();
    Show();
    if (outcome == CadastreOutcome::Refused)
        BackToCnpj();
}

void Tfrmbuscacnpjsefaz::Confirmar() {
    // Read again because the CNPJ or the UF may have been changed since the last query.
    TakeTyped();
    if (FForm.Confirmar())
        accept();
    else
        BackToCnpj();
}

void Tfrmbuscacnpjsefaz::Cancelar() {
    TakeTyped();
    FForm.Cancelar();
    // Follows the form's Cancelar, so that the boxes carry what it left in the edits.
    Show();
    QDialog::reject();
}

void Tfrmbuscacnpjsefaz::reject() {
    Cancelar();
}

bool Tfrmbuscacnpjsefaz::eventFilter(QObject *Watched, QEvent *Event) {
    if (Event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(Event);
        if (key->key() == Qt::Key_Escape) {
            Cancelar();
            return true;
        }
        if (IsEnter(key->key()) && Watched == edtcnpj) {
            edtuf->setFocus();
            return true;
        }
        if (IsEnter(key->key()) && Watched == edtuf) {
            Consultar();
            return true;
        }
        // The CNPJ box takes digits and Backspace alone.
        const QString text = key->text();
        // Keys without text, such as the arrows, and control characters, such as Backspace, pass
        // this test; a printable character passes only from 0 to 9. So "5" is typed, while "." and
        // "a" are swallowed. The UF box isn't limited here.
        if (Watched == edtcnpj && !text.isEmpty() && text[0].isPrint() && !(text[0] >= u'0' && text[0] <= u'9'))
            return true;
    }
    return QDialog::eventFilter(Watched, Event);
}

// ---- Opening ----

namespace {

// exec's result is dropped, so a caller can tell a cancel only by the edits it gets back. They are
// read after the window has closed, which works because W belongs to the caller and outlives exec.
template <typename Window> TRegistryQueryEdits Run(Window &W, const TRegistryQueryEdits &Edits) {
    W.Preset(Edits);
    W.exec();
    return W.Edits();
}

} // namespace

// The template is local to this file, so each window gets an overload that callers can reach.
TRegistryQueryEdits RunRegistryWindow(Tfrmconsultacnpjcaptcha &Window, const TRegistryQueryEdits &Edits) {
    return Run(Window, Edits);
}

TRegistryQueryEdits RunRegistryWindow(Tfrmbuscacnpjsefaz &Window, const TRegistryQueryEdits &Edits) {
    return Run(Window, Edits);
}

} // namespace app
