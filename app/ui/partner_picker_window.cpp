/*
 * Shows the partner list with the current row's details, a search box, three orderings and the
 * commands on partners. PickerWindow supplies the grid and the general layout, and this class
 * fills its body and handles the extra keys. The window holds no rows of its own: searching,
 * ordering and filtering all go through the shared data module, and the grid and detail fields
 * follow its dtscli source. filtro and codigo_cliente_selecionado must be set before the window is
 * shown, because showEvent opens the list with them.
 */
#include "app/ui/partner_picker_window.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

#include "app/purchasing/data_module.h"
#include "app/purchasing/partner_picker.h"
#include "app/ui/partner_filter_window.h"
#include "app/ui/window_pieces.h"
#include "platform/rtl/encoding.h"
#include "platform/ui/field_views.h"
#include "platform/ui/grid_layout.h"

namespace app {

namespace {

// Loading and saving share this name, so the column layout saved from one window is found by the
// next.
constexpr const char *LayoutFile = "gridbuscaclita.cnf";

const std::vector<PickerColumn> PartnerColumns = {
    {"codigo", "Código"},    {"nome", "Nome do Cliente"}, {"fantasia", "Nome Fantasia"},
    {"fone", "Telefone(s)"}, {"cnpj", "CPF / CNPJ"},
};

// The current partner's details: the field and its caption.
const std::pair<const char *, const char *> Details[] = {
    {"codigo", "Código"}, {"nome", "Nome"},        {"fantasia", "Fantasia"}, {"endereco", "Endereço"},
    {"numero", "Número"}, {"bairro", "Bairro"},    {"cep", "CEP"},           {"cidade", "Cidade"},
    {"uf", "UF"},         {"fone", "Telefone(s)"}, {"email", "E-mail"},      {"cnpj", "CPF / CNPJ"},
    {"ie", "Inscrição"},  {"pagina", "Página"},
};

} // namespace

// The base is constructed first and receives the data source and columns, so grid and Body() are
// ready when this body runs. The data module, dialogs and user interface are kept by reference and
// must outlive the window.
Tfrmbuscacli::Tfrmbuscacli(Tdm &Dm, Dialogs &Janelas, UserInterface &Ui, std::function<bool(int)> Temacesso,
                           QWidget *Parent)
    : PickerWindow("frmbuscacli", "Pesquisa no Cadastro de Clientes", "Pesquisa no cadastro de Clientes / Fornecedores",
                   Dm.dtscli, PartnerColumns, Parent),
      FDm(Dm), FJanelas(Janelas), FUi(Ui), FTemacesso(std::move(Temacesso)) {
    grid->setObjectName("dbgridforn");
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);

    auto *details = new QGridLayout;
    int row = 0;
    for (const auto &[field, caption] : Details) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QString("dbedt") + field);
        edit->setReadOnly(true);
        // The details only display the current row; refusing the focus keeps the keyboard with the
        // list and the search box.
        edit->setFocusPolicy(Qt::NoFocus);
        // Two fields share each grid row, each taking a caption column and a value column. Bairro
        // has index 5, so it goes to row 2 with its caption in column 2 and its value in column 3.
        // The 14 fields fill 7 rows.
        details->addWidget(new QLabel(QString::fromUtf8(caption), this), row / 2, (row % 2) * 2);
        details->addWidget(edit, row / 2, (row % 2) * 2 + 1);
        FViews.push_back(ui::ShowFieldText(*edit, Dm.dtscli, field));
        ++row;
    }
    Body()->addLayout(details);

    auto *search = new QHBoxLayout;
    edtbusca = SearchBox(*search);

    auto *rgc = new QGroupBox(QString::fromUtf8("Ordenação"), this);
    rgc->setObjectName("rgc");
    auto *orders = new QHBoxLayout(rgc);
    rgcCodigo = new QRadioButton(QString::fromUtf8("F7 - Código"), rgc);
    rgcNome = new QRadioButton(QString::fromUtf8("F8 - Nome"), rgc);
    rgcCnpj = new QRadioButton(QString::fromUtf8("F9 - CPF / CNPJ"), rgc);
    for (QRadioButton *order : {rgcCodigo, rgcNome, rgcCnpj}) {
        order->setFocusPolicy(Qt::NoFocus);
        orders->addWidget(order);
    }
    // Checked before the toggled signals are connected below, so building the window does not
    // reorder the table.
    rgcNome->setChecked(true);
    search->addWidget(rgc);
    Body()->addLayout(search);
    auto order = [this](QRadioButton *Button, PartnerOrder Order) {
        // A change of order fires toggled twice, once for the button going off and once for the
        // one going on; testing On makes the table reorder once. While the table is closed the
        // button changes but no ordering is done.
        connect(Button, &QRadioButton::toggled, this, [this, Order](bool On) {
            if (On && FDm.tblcli.Active())
                OrderPartners(FDm, Order);
        });
    };
    order(rgcCodigo, PartnerOrder::Codigo);
    order(rgcNome, PartnerOrder::Nome);
    order(rgcCnpj, PartnerOrder::Cnpj);

    auto *commands = new QHBoxLayout;
    btnovo = Command(this, "btnovo", "INS - Novo");
    btaltera = Command(this, "btaltera", "F2 - Alterar");
    btfiltro = Command(this, "btfiltro", "F10 - Filtragem");
    btdesfiltra = Command(this, "btdesfiltra", "F11 - Desfiltrar");
    btpagina = Command(this, "btpagina", "Página na internet");
    for (QPushButton *button : {btnovo, btaltera, btfiltro, btdesfiltra, btpagina})
        commands->addWidget(button);
    commands->addStretch(1);
    Body()->addLayout(commands);
    connect(btnovo, &QPushButton::clicked, this, [this] { Novo(); });
    connect(btaltera, &QPushButton::clicked, this, [this] { Alterar(); });
    connect(btfiltro, &QPushButton::clicked, this, [this] { Filtragem(); });
    connect(btdesfiltra, &QPushButton::clicked, this, [this] { Desfiltrar(); });
    connect(btpagina, &QPushButton::clicked, this, [this] { Pagina(); });
    // Runs on each change of the text, also when code changes it. Qt's text is converted because
    // the datasets hold Windows-1252, where an accented letter is one byte instead of the two it
    // takes in UTF-8.
    connect(edtbusca, &QLineEdit::textChanged, this,
            [this] { SearchPartners(FDm, rtl::Utf8ToCp1252(edtbusca->text().toStdString())); });

    resize(1100, 720);
}

Tfrmbuscacli::~Tfrmbuscacli() = default;

// The base handles the event first, then the list is opened with the filter and partner code given
// by the caller. This happens at each showing, not just the first.
void Tfrmbuscacli::showEvent(QShowEvent *Event) {
    PickerWindow::showEvent(Event);
    OpenPartnerPicker(FDm, filtro, codigo_cliente_selecionado);
    // Laid out once the list has its rows, which size the columns anew.
    ui::LoadGridLayout(*grid, Model(), LayoutFile);
}

void Tfrmbuscacli::SaveLayouts() {
    ui::SaveGridLayout(*grid, Model(), LayoutFile);
}

void Tfrmbuscacli::LeaveNoRow() {
    NoClienteChosen(FDm);
}

// Novo and Alterar share RegisterPartner and differ only in its last argument, true for a new
// partner and false for the current one.
void Tfrmbuscacli::Novo() {
    RegisterPartner(FDm, FJanelas, FUi, FTemacesso, true);
}

void Tfrmbuscacli::Alterar() {
    RegisterPartner(FDm, FJanelas, FUi, FTemacesso, false);
}

void Tfrmbuscacli::Filtragem() {
    Tfrmfiltro window(FDm, this);
    // The result of exec() is not needed: the filter window has already changed the table itself,
    // or left it alone if the user went back.
    window.exec();
}

void Tfrmbuscacli::Desfiltrar() {
    UnfilterPartners(FDm);
}

void Tfrmbuscacli::Pagina() {
    OpenPartnerPage(FDm, FJanelas, FUi);
}

// Handles the shortcuts for keys pressed in the grid; events of other widgets go to the base
// unchanged. Returning true keeps the grid from acting on the key as well, which matters for F2,
// commonly the key that starts editing in an item view.
bool Tfrmbuscacli::eventFilter(QObject *Watched, QEvent *Event) {
    if (Watched != grid || Event->type() != QEvent::KeyPress)
        return PickerWindow::eventFilter(Watched, Event);
    const auto *key = static_cast<QKeyEvent *>(Event);
    switch (key->key()) {
    case Qt::Key_Insert:
        Novo();
        return true;
    case Qt::Key_F2:
        Alterar();
        return true;
    case Qt::Key_F7:
        // Checking the button is enough, as its toggled signal does the ordering. Pressing the key
        // of the order already in use changes nothing and causes no second ordering.
        rgcCodigo->setChecked(true);
        return true;
    case Qt::Key_F8:
        rgcNome->setChecked(true);
        return true;
    case Qt::Key_F9:
        rgcCnpj->setChecked(true);
        return true;
    case Qt::Key_F10:
        Filtragem();
        return true;
    case Qt::Key_F11:
        Desfiltrar();
        return true;
    // These keys are named so that they reach the base's handling and do not fall into the default
    // branch, where they would be offered to the search box.
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        return PickerWindow::eventFilter(Watched, Event);
    default:
        // Other keys typed in the grid are offered to the search box, so the user need not move
        // there first. The test admits codes from space (32) to 'z' (122), so 'A' (65) passes,
        // while '{' (123) and 'ç' (231) do not.
        return TypeIntoSearch(*edtbusca, key->text(), key->key(),
                              [](QChar c) { return c.unicode() >= ' ' && c.unicode() <= 'z'; });
    }
}

// Runs the picker as a modal window and returns once it is closed. Both fields are set between
// construction and exec(), since the show event reads them. The window is destroyed on return, so
// what the user did remains only in the data module.
void OpenBuscaCli(Tdm &Dm, Dialogs &Janelas, UserInterface &Ui, std::function<bool(int)> Temacesso,
                  const std::string &Filtro, int Codigo, QWidget *Parent) {
    Tfrmbuscacli window(Dm, Janelas, Ui, std::move(Temacesso), Parent);
    window.filtro = Filtro;
    window.codigo_cliente_selecionado = Codigo;
    window.exec();
}

} // namespace app
