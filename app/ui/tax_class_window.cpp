/*
 * Builds the tax class editor and carries its texts between the boxes and a TaxClassEdits. Showing
 * the window fills the boxes through LoadTaxClass; Salvar gathers them again and hands them to
 * SaveTaxClass, closing only when that gives true. The state boxes live in one flat list,
 * `estados`, whose order must match the `estados` of TaxClassEdits, since both directions copy by
 * index. The event filter guards the two text boxes against quotes and reformats a state box as it
 * loses the focus.
 */
#include "app/ui/tax_class_window.h"

#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/purchasing/formats.h"
#include "app/purchasing/tax_class_editor.h"
#include "app/purchasing/user_interface.h"
#include "app/ui/window_pieces.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/encoding.h"
#include "platform/ui/field_behaviour.h"

namespace app {

namespace {

QLineEdit *Edit(QWidget *Parent, const std::string &Name, int Limit) {
    auto *edit = new QLineEdit(Parent);
    edit->setObjectName(QString::fromStdString(Name));
    edit->setMaxLength(Limit);
    ui::MoveWithEnterAndArrows(edit);
    ui::ColourOnFocus(edit);
    return edit;
}

// Works on its own copy and changes ASCII letters only, which is enough for state codes: "SP"
// becomes "sp" in a box's name.
std::string Lower(std::string Text) {
    for (char &c : Text)
        c = rtl::LowerAscii(c);
    return Text;
}

// Headings and FieldPrefixes run in parallel: entry i of both belongs to the same setting. For
// "SP" the four boxes are named "edtsp", "edtisp", "edtivsp" and "edtrsp".
constexpr const char *Headings[] = {"M.V.A. %", "ICMS interno", "ICMS Venda", "Redução %"};
constexpr const char *FieldPrefixes[] = {"edt", "edti", "edtiv", "edtr"};

} // namespace

Tfrmedtcadcf::Tfrmedtcadcf(Tdm &Dm, UserInterface &Ui, QWidget *Parent) : QDialog(Parent), FDm(Dm), FUi(Ui) {
    setObjectName("frmedtcadcf");
    setWindowTitle(QString::fromUtf8("Cadastro de Classificações Fiscais"));
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QString::fromUtf8("Cadastro de Classificações Fiscais"), this);
    QFont big = title->font();
    big.setPixelSize(22);
    big.setBold(true);
    title->setFont(big);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    auto *top = new QGridLayout;
    top->addWidget(new QLabel(QString::fromUtf8("Clas. Fiscal"), this), 0, 0);
    top->addWidget(new QLabel(QString::fromUtf8("Descrição"), this), 0, 1);
    edtcf = Edit(this, "edtcf", 30);
    edtdescricao = Edit(this, "edtdescricao", 60);
    for (QLineEdit *edit : {edtcf, edtdescricao}) {
        ui::UpperCaseEdit(edit);
        edit->installEventFilter(this);
    }
    // Never shown or typed in: it carries the class's code from showEvent to Salvar.
    edtcodigo = new QLineEdit(this);
    edtcodigo->setObjectName("edtcodigo");
    edtcodigo->setEnabled(false);
    edtcodigo->hide();
    top->addWidget(edtcf, 1, 0);
    top->addWidget(edtdescricao, 1, 1);
    top->setColumnStretch(1, 1);
    layout->addLayout(top);

    auto *group =
        new QGroupBox(QString::fromUtf8("Configuração de tributação ICMS - MVA ( Margem por Valor Agregado )"), this);
    auto *states = new QGridLayout(group);
    const std::vector<std::string> &codes = TaxClassStates();
    // Rounds up, so that an odd count puts the extra state on the left: 27 states give 14 rows
    // there and 13 on the right.
    const int perColumn = static_cast<int>((codes.size() + 1) / 2);
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < 4; ++i) {
            auto *heading = new QLabel(QString::fromUtf8(Headings[i]), group);
            heading->setAlignment(Qt::AlignCenter);
            // Each side takes six grid columns: the state at side * 6, its four settings after it,
            // and column 5 as the gap. The right side's headings therefore stand in columns 7 to
            // 10.
            states->addWidget(heading, 0, side * 6 + 1 + i);
        }
    states->setColumnMinimumWidth(5, 24);
    for (int s = 0; s < static_cast<int>(codes.size()); ++s) {
        // With 14 per column, state 13 is the last on the left (side 0, row 14) and state 14 the
        // first on the right (side 1, row 1).
        const int side = s / perColumn, row = 1 + s % perColumn;
        states->addWidget(new QLabel(QString::fromStdString(codes[static_cast<std::size_t>(s)]), group), row, side * 6);
        for (int i = 0; i < 4; ++i) {
            QLineEdit *edit = Edit(group, FieldPrefixes[i] + Lower(codes[static_cast<std::size_t>(s)]), 30);
            ui::AmountEdit(edit);
            edit->setAlignment(Qt::AlignRight);
            edit->installEventFilter(this);
            states->addWidget(edit, row, side * 6 + 1 + i);
            // Box i of state s lands at index s * 4 + i, so the third setting of the second state
            // is estados[6]. Changing the loops' nesting would save values under the wrong
            // columns.
            estados.push_back(edit);
        }
    }
    layout->addWidget(group);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btsalva = new QPushButton(QString::fromUtf8("&Salvar"), this);
    btsalva->setObjectName("btsalva");
    btcancela = new QPushButton(QString::fromUtf8("ESC - Cancelar"), this);
    btcancela->setObjectName("btcancela");
    for (QPushButton *button : {btsalva, btcancela}) {
        // Buttons in a QDialog are auto-default otherwise, and Enter, which moves between the
        // fields here, could press one.
        button->setAutoDefault(false);
        button->setMinimumSize(160, 36);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    connect(btsalva, &QPushButton::clicked, this, [this] { Salvar(); });
    connect(btcancela, &QPushButton::clicked, this, [this] { reject(); });

    QWidget *previous = edtcf;
    for (QWidget *next : std::vector<QWidget *>{edtdescricao}) {
        setTabOrder(previous, next);
        previous = next;
    }
    // Tab follows the list: the four settings of a state, then the next state down, the left
    // column before the right.
    for (QLineEdit *edit : estados) {
        setTabOrder(previous, edit);
        previous = edit;
    }
    setTabOrder(previous, btsalva);
    setTabOrder(btsalva, btcancela);
}

void Tfrmedtcadcf::showEvent(QShowEvent *Event) {
    QDialog::showEvent(Event);
    const TaxClassEdits edits = LoadTaxClass(FDm, novo);
    edtcodigo->setText(Screen(edits.codigo));
    edtcf->setText(Screen(edits.cf));
    edtdescricao->setText(Screen(edits.descricao));
    // A new class leaves the state boxes as they were built; an existing one must bring at least
    // as many values as there are boxes.
    if (!novo)
        for (std::size_t i = 0; i < estados.size(); ++i)
            estados[i]->setText(Screen(edits.estados[i]));
    edtcf->selectAll();
    edtcf->setFocus();
}

bool Tfrmedtcadcf::eventFilter(QObject *Watched, QEvent *Event) {
    if (Event->type() == QEvent::KeyPress && (Watched == edtcf || Watched == edtdescricao)) {
        const QString text = static_cast<QKeyEvent *>(Event)->text();
        // Returning true swallows the key press, so a typed quote never reaches the class or the
        // description.
        if (text == "\"" || text == "'")
            return true;
    }
    if (Event->type() == QEvent::FocusOut && Watched != edtcf && Watched != edtdescricao) {
        // The cast holds because the filter is installed on line edits only; watching another kind
        // of widget would need a check here. The event still goes on to the base class, so the box
        // handles its loss of focus as usual.
        auto *edit = static_cast<QLineEdit *>(Watched);
        edit->setText(Screen(reformata2(Typed(edit))));
    }
    return QDialog::eventFilter(Watched, Event);
}

void Tfrmedtcadcf::Salvar() {
    TaxClassEdits edits;
    edits.codigo = Typed(edtcodigo);
    edits.cf = Typed(edtcf);
    edits.descricao = Typed(edtdescricao);
    for (std::size_t i = 0; i < estados.size(); ++i)
        edits.estados[i] = Typed(estados[i]);
    try {
        if (SaveTaxClass(FDm, FUi, edits)) {
            accept();
            return;
        }
        // A save that gives false keeps the window open and sends the user back to the
        // description; an exception shows its message and leaves the boxes as they are.
        edtdescricao->setFocus();
    } catch (const std::exception &e) {
        FUi.alerta(e.what());
    }
}

void OpenEdtCadCf(Tdm &Dm, UserInterface &Ui, bool Novo, QWidget *Parent) {
    Tfrmedtcadcf window(Dm, Ui, Parent);
    // Set before exec(), because showEvent reads it to choose between a new class and the current
    // row.
    window.novo = Novo;
    window.exec();
}

} // namespace app
