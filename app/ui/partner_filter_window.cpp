/*
 * Turns what the user fills in into a filter on the partner table. The constructor builds the
 * boxes from one table and the two radio groups from one lambda, and stores each widget in its
 * public member. Aplicar gathers them through Form() and hands the result to ApplyPartnerFilter,
 * while Limpar ignores them and removes the filter. Both act on the shared data module first and
 * then close with accept(), so the caller has nothing left to apply. The window keeps only a
 * reference to that module, which must outlive it.
 */
#include "app/ui/partner_filter_window.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/purchasing/partner_picker.h"
#include "app/ui/window_pieces.h"
#include "platform/ui/field_behaviour.h"

namespace app {

namespace {

// The position in the array carries the meaning: 0 is yes, 1 is no, and anything else, including
// no button checked, sets no condition.
FlagChoice Chosen(QRadioButton *const (&Choices)[3]) {
    if (Choices[0]->isChecked())
        return FlagChoice::True;
    if (Choices[1]->isChecked())
        return FlagChoice::False;
    return FlagChoice::Either;
}

} // namespace

Tfrmfiltro::Tfrmfiltro(Tdm &Dm, QWidget *Parent) : QDialog(Parent), FDm(Dm) {
    setObjectName("frmfiltro");
    setWindowTitle(QString::fromUtf8("Filtragem de Cadastros"));
    auto *layout = new QVBoxLayout(this);
    auto *titulo = new QLabel(QString::fromUtf8("Filtragem de Cliente / Fornecedor"), this);
    titulo->setAlignment(Qt::AlignCenter);
    QFont big = titulo->font();
    big.setPixelSize(24);
    big.setBold(true);
    titulo->setFont(big);
    layout->addWidget(titulo);

    // Edit is a reference to the window's member pointer, so assigning through it in the loop
    // below fills edtnome and the others even though the table is const.
    struct Box {
        QLineEdit *&Edit;
        const char *Name, *Caption;
        bool Lower;
    };
    // The order here is the order of the rows and also of creation, which Qt uses as the default
    // tab order. Lower marks the boxes that get LowerCaseEdit instead of UpperCaseEdit.
    const Box boxes[] = {
        {edtnome, "edtnome", "Nome/Razão Social", false},
        {edtfantasia, "edtfantasia", "Nome Fantasia", false},
        {edtbairro, "edtbairro", "Bairro", false},
        {edtcidade, "edtcidade", "Cidade", false},
        {edtuf, "edtuf", "UF", false},
        {edtemail, "edtemail", "E-mail", true},
        {edtfone, "edtfone", "Telefone", false},
        {edtprofissao, "edtprofissao", "Profissão / Atividade", true},
        {edtcontato, "edtcontato", "Contato", true},
        {edtobs, "edtobs", "Observação", false},
        {edtbusca, "edtbusca", "Expressão contida em um ou mais campos do cadastro", false},
    };
    auto *form = new QGridLayout;
    int row = 0;
    for (const Box &box : boxes) {
        box.Edit = new QLineEdit(this);
        box.Edit->setObjectName(box.Name);
        if (box.Lower)
            ui::LowerCaseEdit(box.Edit);
        else
            ui::UpperCaseEdit(box.Edit);
        ui::MoveWithEnterAndArrows(box.Edit);
        ui::ColourOnFocus(box.Edit);
        // Qt calls the filter installed last first, so the double quote is dropped before any
        // filter placed on the box by the helpers above sees it.
        box.Edit->installEventFilter(this);
        form->addWidget(new QLabel(QString::fromUtf8(box.Caption), this), row, 0);
        form->addWidget(box.Edit, row, 1);
        ++row;
    }
    layout->addLayout(form);

    // The three buttons share the group box as parent, which makes them exclusive among themselves
    // while clients and suppliers stay independent. Choices is taken by reference, so the new
    // buttons land in rgcli or rgforn.
    auto group = [this](const char *Name, const char *Title, QRadioButton *(&Choices)[3],
                        const char *const(&Captions)[3]) {
        auto *box = new QGroupBox(QString::fromUtf8(Title), this);
        box->setObjectName(Name);
        auto *line = new QHBoxLayout(box);
        for (int i = 0; i < 3; ++i) {
            Choices[i] = new QRadioButton(QString::fromUtf8(Captions[i]), box);
            // Without focus the radio buttons stay out of the tab order, so a function key can
            // change a choice while the cursor remains in its box.
            Choices[i]->setFocusPolicy(Qt::NoFocus);
            line->addWidget(Choices[i]);
        }
        Choices[2]->setChecked(true);
        return box;
    };
    auto *groups = new QHBoxLayout;
    groups->addWidget(
        group("rgcli", "Cadastro de Clientes", rgcli, {"F2 - Clientes", "F3 - Não clientes", "F5 - Todos"}));
    groups->addWidget(group("rgforn", "Cadastro de Fornecedores", rgforn,
                            {"F6 - Fornecedores", "F7 - Não fornecedores", "F8 - Todos"}));
    layout->addLayout(groups);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btaplicar = new QPushButton(QString::fromUtf8("&Aplicar"), this);
    btvoltar = new QPushButton(QString::fromUtf8("ESC - Voltar"), this);
    btlimpar = new QPushButton(QString::fromUtf8("&Limpar"), this);
    btaplicar->setObjectName("btaplicar");
    btvoltar->setObjectName("btvoltar");
    btlimpar->setObjectName("btlimpar");
    for (QPushButton *button : {btaplicar, btvoltar, btlimpar}) {
        // Keeps QDialog from choosing one of these as the button that Enter presses.
        button->setAutoDefault(false);
        ui::MoveWithEnterAndArrows(button);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    connect(btaplicar, &QPushButton::clicked, this, [this] { Aplicar(); });
    connect(btvoltar, &QPushButton::clicked, this, [this] { reject(); });
    connect(btlimpar, &QPushButton::clicked, this, [this] { Limpar(); });
    edtnome->setFocus();
    resize(760, 560);
}

// Reads the widgets afresh on each call and changes nothing, so it can be called at any time while
// the window exists.
PartnerFilterForm Tfrmfiltro::Form() const {
    PartnerFilterForm form;
    form.edtnome = Typed(edtnome);
    form.edtfantasia = Typed(edtfantasia);
    form.edtbairro = Typed(edtbairro);
    form.edtcidade = Typed(edtcidade);
    form.edtuf = Typed(edtuf);
    form.edtemail = Typed(edtemail);
    form.edtfone = Typed(edtfone);
    form.edtprofissao = Typed(edtprofissao);
    form.edtcontato = Typed(edtcontato);
    form.edtobs = Typed(edtobs);
    form.edtbusca = Typed(edtbusca);
    form.rgcli = Chosen(rgcli);
    form.rgforn = Chosen(rgforn);
    return form;
}

void Tfrmfiltro::Aplicar() {
    ApplyPartnerFilter(FDm, Form());
    accept();
}

void Tfrmfiltro::Limpar() {
    UnfilterPartners(FDm);
    accept();
}

void Tfrmfiltro::keyPressEvent(QKeyEvent *Event) {
    // The two arrays are matched by index and must keep the same order: F5 is at index 2 and
    // checks rgcli[2], F6 is at index 3 and checks rgforn[0]. Checking a button unchecks the
    // others in its group.
    QRadioButton *const choices[] = {rgcli[0], rgcli[1], rgcli[2], rgforn[0], rgforn[1], rgforn[2]};
    const int keys[] = {Qt::Key_F2, Qt::Key_F3, Qt::Key_F5, Qt::Key_F6, Qt::Key_F7, Qt::Key_F8};
    for (int i = 0; i < 6; ++i) {
        if (Event->key() == keys[i]) {
            choices[i]->setChecked(true);
            return;
        }
    }
    // Enter moves between the boxes and never presses a button.
    if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter)
        return;
    // Escape arrives here too, and QDialog answers it with reject(), leaving the filter as it was.
    QDialog::keyPressEvent(Event);
}

// A box types no double quote.
bool Tfrmfiltro::eventFilter(QObject *Watched, QEvent *Event) {
    // Comparing the typed text rather than the key code catches the character on every keyboard
    // layout. Returning true ends the event, so the box never receives it.
    if (Event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(Event)->text() == "\"")
        return true;
    return QDialog::eventFilter(Watched, Event);
}

} // namespace app
