/*
 * Gives three modal pickers their grids and keys, two of them with a search box; functions working
 * on the data module open, search and order the lists. Keys are read at the grid: its event filter
 * turns typed characters into changes of a disabled search box, and each change runs the search.
 * The lists are opened in showEvent, after the base's own handling. The Open functions return
 * nothing, since the answer is the state in which the data module is left.
 */
#include "app/ui/register_pickers_window.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

#include "app/purchasing/data_module.h"
#include "app/purchasing/dialogs.h"
#include "app/purchasing/register_pickers.h"
#include "app/ui/window_pieces.h"
#include "platform/ui/field_behaviour.h"

namespace app {

namespace {

// The disabled search text under its caption, added to Body.
QLineEdit *SearchText(QWidget *Parent, QVBoxLayout *Body, const char *Caption) {
    Body->addWidget(new QLabel(QString::fromUtf8(Caption), Parent));
    auto *edit = new QLineEdit(Parent);
    edit->setObjectName("edtbusca");
    // A disabled edit can't take the focus from the grid, yet changes made by code still work and
    // still emit textChanged.
    edit->setEnabled(false);
    Body->addWidget(edit);
    return edit;
}

} // namespace

Tfrmbuscacf::Tfrmbuscacf(Tdm &Dm, Dialogs &Janelas, QWidget *Parent)
    : PickerWindow("frmbuscacf", "Classificações fiscais", "Pesquisa em Classificações Fiscais / NCM", Dm.dtscf,
                   {{"cf", "Clas.Fiscal / NCM", 18}, {"descricao", "Descrição"}}, Parent),
      FDm(Dm), FJanelas(Janelas) {
    grid->setObjectName("dbgridcf");
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui::ColourOnFocus(grid);
    edtbusca = SearchText(this, Body(), "Procurar por (F11 - Limpar )");
    auto *row = new QHBoxLayout;
    auto *ordem = new QGroupBox(QString::fromUtf8("Ordenação"), this);
    ordem->setObjectName("rgordem");
    auto *choices = new QHBoxLayout(ordem);
    rgordem_cf = new QRadioButton(QString::fromUtf8("F6 - Clas. Fiscal"), ordem);
    rgordem_descricao = new QRadioButton(QString::fromUtf8("F7 - Descrição"), ordem);
    // Only marks the starting choice: setChecked emits no clicked, so Order doesn't run here.
    rgordem_descricao->setChecked(true);
    for (QRadioButton *choice : {rgordem_cf, rgordem_descricao}) {
        // Keeps a mouse click from moving the focus off the grid, where the keys are read.
        choice->setFocusPolicy(Qt::NoFocus);
        choices->addWidget(choice);
        connect(choice, &QRadioButton::clicked, this, [this, choice] { Order(choice); });
    }
    row->addWidget(ordem);
    row->addStretch(1);
    btnovo = new QPushButton(QString::fromUtf8("INS - Novo"), this);
    btnovo->setObjectName("btnovo");
    btnovo->setFocusPolicy(Qt::NoFocus);
    btnovo->setAutoDefault(false);
    row->addWidget(btnovo);
    Body()->addLayout(row);
    connect(btnovo, &QPushButton::clicked, this, [this] { Novo(); });
    // textChanged also fires for changes made by code, so F11's clearing of a filled box renews
    // the search just as a typed character does.
    connect(edtbusca, &QLineEdit::textChanged, this, [this] { SearchTaxClasses(FDm, Typed(edtbusca)); });
    resize(760, 560);
}

void Tfrmbuscacf::showEvent(QShowEvent *Event) {
    PickerWindow::showEvent(Event);
    OpenTaxClassSearch(FDm);
}

void Tfrmbuscacf::LeaveNoRow() {
    NoCfChosen(FDm);
}

// Serves clicks as well as F6 and F7. A key doesn't press the radio button, so the mark is set
// here; setChecked emits no clicked, so this doesn't call itself again.
void Tfrmbuscacf::Order(QRadioButton *Chosen) {
    Chosen->setChecked(true);
    OrderTaxClasses(FDm, Chosen == rgordem_cf ? "cf" : "descricao");
}

void Tfrmbuscacf::Novo() {
    FJanelas.edtcadcf(FDm, true);
}

// True means the key was a command and is used up; false lets eventFilter try it as search text.
bool Tfrmbuscacf::GridKey(int Key) {
    switch (Key) {
    case Qt::Key_Insert:
        Novo();
        return true;
    case Qt::Key_F6:
        Order(rgordem_cf);
        return true;
    case Qt::Key_F7:
        Order(rgordem_descricao);
        return true;
    case Qt::Key_F11:
        edtbusca->clear();
        return true;
    default:
        return false;
    }
}

// The grid's other keys type the search.
bool Tfrmbuscacf::eventFilter(QObject *Watched, QEvent *Event) {
    if (Watched == grid && Event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(Event);
        // Enter and Escape are left to the base window. Commands are tried before the search, and
        // a key that neither takes goes on to the base. The range 32 to 122 admits space up to
        // "z", so "{" (123) and "ã" (227) fall outside it.
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter && key->key() != Qt::Key_Escape &&
            (GridKey(key->key()) || TypeIntoSearch(*edtbusca, key->text(), key->key(),
                                                   [](QChar c) { return c.unicode() >= 32 && c.unicode() <= 122; })))
            return true;
    }
    return PickerWindow::eventFilter(Watched, Event);
}

Tfrmbuscaanp::Tfrmbuscaanp(Tdm &Dm, QWidget *Parent)
    : PickerWindow("frmbuscaanp", "Tabela de códigos ANP", "Tabela ANP", Dm.dtsanp,
                   {{"codigo", "Código", 12, false, true}, {"descricao", "Descrição"}}, Parent),
      FDm(Dm) {
    grid->setObjectName("dbgridanp");
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui::ColourOnFocus(grid);
    edtbusca = SearchText(this, Body(), "Procurar por");
    connect(edtbusca, &QLineEdit::textChanged, this, [this] { SearchAnp(FDm, Typed(edtbusca)); });
    resize(700, 520);
}

void Tfrmbuscaanp::showEvent(QShowEvent *Event) {
    PickerWindow::showEvent(Event);
    OpenAnpPicker(FDm);
    grid->setFocus();
}

void Tfrmbuscaanp::LeaveNoRow() {
    NoAnpChosen(FDm);
}

bool Tfrmbuscaanp::eventFilter(QObject *Watched, QEvent *Event) {
    if (Watched == grid && Event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(Event);
        // The double quote (34) lies inside the accepted range, so it is swallowed before the
        // search can see it. The limit of 255 admits accented letters, such as "ã" (227).
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter && key->key() != Qt::Key_Escape &&
            (key->text() == "\"" || TypeIntoSearch(*edtbusca, key->text(), key->key(),
                                                   [](QChar c) { return c.unicode() >= 32 && c.unicode() <= 255; })))
            return true;
    }
    return PickerWindow::eventFilter(Watched, Event);
}

// This picker has no search box and no event filter of its own, so its keys are left to the base
// window.
Tfrmbuscagrupo::Tfrmbuscagrupo(Tdm &Dm, QWidget *Parent)
    : PickerWindow("frmbuscagrupo", "Pesquisa em cadastro de grupos", "Grupos de produtos", Dm.dtsgrupos,
                   {{"codigo", "Código", 8, false, true}, {"descricao", "Descrição"}}, Parent),
      FDm(Dm) {
    grid->setObjectName("dbgridgrupos");
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui::ColourOnFocus(grid);
    resize(560, 520);
}

void Tfrmbuscagrupo::showEvent(QShowEvent *Event) {
    PickerWindow::showEvent(Event);
    OpenGroupPicker(FDm);
    grid->setFocus();
}

void Tfrmbuscagrupo::LeaveNoRow() {
    NoGrupoChosen(FDm);
}

void OpenBuscaCf(Tdm &Dm, Dialogs &Janelas, QWidget *Parent) {
    // The window lives only for this call, and exec's result is dropped because the caller reads
    // the choice from the data module.
    Tfrmbuscacf window(Dm, Janelas, Parent);
    window.exec();
}

void OpenBuscaAnp(Tdm &Dm, QWidget *Parent) {
    Tfrmbuscaanp window(Dm, Parent);
    window.exec();
}

void OpenBuscaGrupo(Tdm &Dm, QWidget *Parent) {
    Tfrmbuscagrupo window(Dm, Parent);
    window.exec();
}

} // namespace app
