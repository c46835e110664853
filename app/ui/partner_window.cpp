/*
 * Builds the partner register's dialog and carries data between its boxes and the form that makes
 * the decisions. A partner command runs through Guarded: the typed texts go to the form, the
 * form's step runs, and Show copies the form's texts back. Some steps also answer where the focus
 * belongs, and Focus carries that out after the texts are back. Keys and focus changes arrive in
 * eventFilter, which picks the handler for the grid, the contact editor or the partner boxes.
 * FShowing is set while Show writes, so the window's own updates are not taken for the user's.
 */
#include "app/ui/partner_window.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "app/purchasing/data_module.h"
#include "app/purchasing/nfe_data_module.h"
#include "app/purchasing/user_interface.h"
#include "app/ui/window_pieces.h"
#include "platform/rtl/encoding.h"
#include "platform/ui/dataset_model.h"
#include "platform/ui/field_behaviour.h"
#include "platform/ui/grid_layout.h"

namespace app {

namespace {

const char *const ContactsLayoutFile = "gridcontatoscadcli.cnf";

bool IsEnter(int Key) {
    return Key == Qt::Key_Return || Key == Qt::Key_Enter;
}

} // namespace

// Builds the widgets from the form's box list, connects the commands, then opens the form and
// shows its state. The event filter is installed on the boxes as they are made, but its focus
// handling does nothing harmful here because the window is not visible yet.
Tfrmcadcli::Tfrmcadcli(Tdmdfx &Dmdfx, const TSuiteClient &Suite, UserInterface &Ui, TAccessControl &Acesso, bool Novo,
                       QWidget *Parent)
    : QDialog(Parent), FForm(Dmdfx, Suite, Ui, Acesso), FUi(Ui) {
    setObjectName("frmcadcli");
    setWindowTitle(QString::fromUtf8("Cadastro de Cliente / Fornecedor"));
    auto *body = new QVBoxLayout(this);
    body->addWidget(Heading(this, "Edição de cadastro de Cliente / Fornecedor"));

    const auto button = [this](QPushButton *&Button, const char *Name, const char *Caption) {
        return Button = Command(this, Name, Caption);
    };

    // The partner's boxes, three to a row, each under its caption.
    auto *boxes = new QGridLayout;
    int cell = 0;
    // A caption and its box take two grid rows, so three cells share each pair of rows. CEP is the
    // fifth box placed, so cell is 4: its caption goes to row (4 / 3) * 2 = 2, column 1, and the
    // box to row 3 below it.
    const auto place = [&](const char *Caption, QWidget *Box, int Span = 1) {
        const int row = (cell / 3) * 2, column = cell % 3;
        boxes->addWidget(new QLabel(QString::fromUtf8(Caption), this), row, column, 1, Span);
        boxes->addWidget(Box, row + 1, column, 1, Span);
        cell += Span;
    };
    for (const PartnerBoxSpec &spec : PartnerBoxes()) {
        // The notes are a multi-line edit, so they get no slot in FEdits, no event filter and no
        // place in FOrder. The slot stays null, which is why the loops over FEdits test for null
        // and why BoxOf can use obs to mean "none of the boxes".
        if (spec.Box == PartnerBox::obs) {
            edtobs = new QPlainTextEdit(this);
            edtobs->setObjectName(spec.Name);
            edtobs->setTabChangesFocus(true);
            continue;
        }
        auto *edit = new QLineEdit(this);
        edit->setObjectName(spec.Name);
        if (spec.Length > 0)
            edit->setMaxLength(spec.Length);
        if (spec.ReadOnly) {
            edit->setReadOnly(true);
            edit->setFocusPolicy(Qt::NoFocus);
        }
        if (spec.Case == BoxCase::Upper)
            ui::UpperCaseEdit(edit);
        else if (spec.Case == BoxCase::Digits)
            edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
        if (spec.Box == PartnerBox::dtcad)
            ui::DateEdit(edit);
        ui::ColourOnFocus(edit);
        edit->installEventFilter(this);
        // The slot number is the enum value, so a box and its text in PartnerTexts share one
        // index. BoxOf turns the position back into the enum.
        FEdits[static_cast<std::size_t>(spec.Box)] = edit;
        // FOrder is the path of the up and down arrows. Read-only boxes cannot take the focus, and
        // the search box stands apart from the register's own data, so both are left out. The
        // order is that of PartnerBoxes, not that of the place calls below.
        if (!spec.ReadOnly && spec.Box != PartnerBox::buscacnpj)
            FOrder.push_back(edit);
    }
    auto *search = new QHBoxLayout;
    search->addWidget(new QLabel(QString::fromUtf8("Procurar CNPJ / CPF"), this));
    search->addWidget(Edit(PartnerBox::buscacnpj));
    search->addWidget(button(btprocurar, "btprocurar", "Procurar cadastro"));
    search->addStretch();
    body->addLayout(search);

    // Puts a box and its small button into one widget, so that the pair fills a single grid cell.
    // The layout makes both of them children of the holder.
    const auto withButton = [this](QLineEdit *Box, QPushButton *Button) {
        auto *holder = new QWidget(this);
        auto *row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(Box);
        row->addWidget(Button);
        return holder;
    };
    using B = PartnerBox;
    place("Código", Edit(B::codigo));
    place("ID - Código EAN13", Edit(B::idcli));
    place("Nome", Edit(B::nome));
    place("Nome fantasia / Apelido", Edit(B::fantasia));
    button(btcep, "btcep", "...");
    btcep->setToolTip(QString::fromUtf8("Pesquisar o CEP no site de CEP LIVRE"));
    place("CEP", withButton(Edit(B::cep), btcep));
    place("Endereço", Edit(B::endereco));
    place("Número", Edit(B::numero));
    place("Complemento", Edit(B::complemento));
    place("Bairro", Edit(B::bairro));
    button(btcidade, "btcidade", "...");
    btcidade->setToolTip(QString::fromUtf8("Consulta cidade na base de dado local"));
    place("Cidade", withButton(Edit(B::cidade), btcidade));
    place("UF", Edit(B::uf));
    place("CPF/CNPJ", Edit(B::cnpj));
    place("RG/Insc.Estadual", Edit(B::ie));
    place("Telefone(s)", Edit(B::fone));
    place("Contato", Edit(B::contato));
    place("Ramo de Atividade", Edit(B::profissao));
    place("E-mail", Edit(B::email));
    place("E-mail para receber XML da NFE", Edit(B::emailnfe));
    place("E-mail de cobrança", Edit(B::email_cobranca));
    place("Referência  do endereço", Edit(B::referencia));
    place("Página da internet", Edit(B::pagina));
    place("Dt. Cadastro", Edit(B::dtcad));
    body->addLayout(boxes);

    auto *checks = new QHBoxLayout;
    const auto check = [&](QCheckBox *&Box, const char *Name, const char *Caption, PartnerCheck Which) {
        Box = new QCheckBox(QString::fromUtf8(Caption), this);
        Box->setObjectName(Name);
        Box->installEventFilter(this);
        // toggled also fires when Show ticks a box. The flag keeps that from going back to the
        // form, while a click and the keys F5, F6 and Ctrl+A, which call toggle, do reach it.
        connect(Box, &QCheckBox::toggled, this, [this, Which](bool On) {
            if (!FShowing)
                FForm.Check(Which, On);
        });
        checks->addWidget(Box);
        // The three checks follow the text boxes in the arrow order, because this runs after the
        // loop that filled FOrder.
        FOrder.push_back(Box);
    };
    check(cbcliente, "cbcliente", "F5 - Cliente", PartnerCheck::cliente);
    check(cbfornece, "cbfornece", "F6 - Fornecedor", PartnerCheck::fornece);
    check(cbalerta, "cbalerta", "CTRL+A - Lembrete", PartnerCheck::alerta);
    checks->addStretch();
    checks->addWidget(button(btsefaz, "btsefaz", "Consultar SEFAZ"));
    checks->addWidget(button(btrfb, "btrfb", "Consultar RFB"));
    checks->addWidget(button(btsalvar, "btsalvar", "&Salvar"));
    body->addLayout(checks);
    body->addWidget(new QLabel(QString::fromUtf8("F2 - Observações e informações complementares"), this));
    // edtobs was created in the loop over PartnerBoxes, so that list has to contain obs before
    // this line can run.
    edtobs->setMaximumHeight(70);
    body->addWidget(edtobs);

    // The contacts.
    pgc = new QTabWidget(this);
    pgc->setObjectName("pgc");
    auto *contatos = new QWidget(pgc);
    auto *contatosBody = new QVBoxLayout(contatos);
    dbgridcli = new QTableView(contatos);
    dbgridcli->setObjectName("dbgridcli");
    dbgridcli->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbgridcli->setSelectionBehavior(QAbstractItemView::SelectRows);
    dbgridcli->setSelectionMode(QAbstractItemView::SingleSelection);
    dbgridcli->verticalHeader()->hide();
    dbgridcli->installEventFilter(this);
    ui::ColourOnFocus(dbgridcli);
    Tdm &dm = Dmdfx.Dm();
    // The model reads the contacts through the data module's data source, so the grid follows the
    // dataset without a copy of the rows being kept here.
    FModel = std::make_unique<ui::DatasetModel>(&dm.dtscli1);
    std::vector<ui::TGridColumn> columns;
    for (const auto &[name, title] : std::initializer_list<std::pair<const char *, const char *>>{
             {"nome", "Nome do contato"}, {"telefone", "Telefone"}, {"email", "Email"}, {"descricao", "Descrição"}}) {
        ui::TGridColumn column;
        column.FieldName = name;
        // The source text is UTF-8 but a column title is held in code page 1252, so the title is
        // converted first. The "ç" of "Descrição" goes from two bytes to one.
        column.Title = rtl::Utf8ToCp1252(title);
        columns.push_back(column);
    }
    FModel->SetColumns(std::move(columns));
    dbgridcli->setModel(FModel.get());
    dbgridcli->horizontalHeader()->setStretchLastSection(true);
    connect(dbgridcli, &QTableView::doubleClicked, this, [this] { AlterarContato(); });
    contatosBody->addWidget(dbgridcli);
    auto *contatosButtons = new QHBoxLayout;
    contatosButtons->addWidget(button(btnovo, "btnovo", "INS - Novo"));
    contatosButtons->addWidget(button(btalterar, "btalterar", "ENTER - Alterar"));
    contatosButtons->addWidget(button(btapagar, "btapagar", "DEL - Apagar"));
    contatosButtons->addStretch();
    contatosBody->addLayout(contatosButtons);
    pgc->addTab(contatos, QString::fromUtf8("Contatos"));

    auto *editor = new QWidget(pgc);
    auto *editorGrid = new QGridLayout(editor);
    const auto contactBox = [&](QLineEdit *&Box, const char *Name, const char *Caption, int Length, int Row) {
        Box = new QLineEdit(editor);
        Box->setObjectName(Name);
        Box->setMaxLength(Length);
        ui::ColourOnFocus(Box);
        Box->installEventFilter(this);
        editorGrid->addWidget(new QLabel(QString::fromUtf8(Caption), editor), Row, 0);
        editorGrid->addWidget(Box, Row, 1);
    };
    contactBox(edtnomecontato, "edtnomecontato", "Nome do contato", 80, 0);
    contactBox(edtdescricaocontato, "edtdescricaocontato", "Descrição", 40, 1);
    contactBox(edtfonecontato, "edtfonecontato", "Telefone", 15, 2);
    contactBox(edtemailcontato, "edtemailcontato", "Email", 60, 3);
    auto *editorButtons = new QHBoxLayout;
    editorButtons->addWidget(button(btsalvarcontato, "btsalvarcontato", "&Salvar"));
    editorButtons->addWidget(button(btcancelarcontato, "btcancelarcontato", "ESC - Cancelar"));
    editorButtons->addStretch();
    editorGrid->addLayout(editorButtons, 4, 0, 1, 2);
    pgc->addTab(editor, QString::fromUtf8("Edição de Contato"));
    // With the tab bar hidden the user cannot change pages by hand. Page 0 is the grid and page 1
    // the editor, and the commands switch between them by these numbers.
    pgc->tabBar()->hide();
    body->addWidget(pgc);

    connect(btprocurar, &QPushButton::clicked, this, [this] { Procurar(); });
    // These four steps give no focus answer, so they need only Guarded and leave the focus where
    // it is.
    connect(btcep, &QPushButton::clicked, this, [this] { Guarded([this] { FForm.PostalCodeLookup(); }); });
    connect(btcidade, &QPushButton::clicked, this, [this] { Guarded([this] { FForm.CityPicker(); }); });
    connect(btsefaz, &QPushButton::clicked, this, [this] { Guarded([this] { FForm.ConsultarSefaz(); }); });
    connect(btrfb, &QPushButton::clicked, this, [this] { Guarded([this] { FForm.ConsultarRfb(); }); });
    connect(btsalvar, &QPushButton::clicked, this, [this] { Salvar(); });
    connect(btnovo, &QPushButton::clicked, this, [this] { NovoContato(); });
    connect(btalterar, &QPushButton::clicked, this, [this] { AlterarContato(); });
    connect(btapagar, &QPushButton::clicked, this, [this] { ApagarContato(); });
    connect(btsalvarcontato, &QPushButton::clicked, this, [this] { SalvarContato(); });
    connect(btcancelarcontato, &QPushButton::clicked, this, [this] { CancelarContato(); });

    // Opening: the grid's saved layout, the first tab, the form.
    ui::LoadGridLayout(*dbgridcli, *FModel, ContactsLayoutFile);
    pgc->setCurrentIndex(0);
    resize(1100, 740);
    // Open has to come first because it fills the texts that Show copies. The selection comes
    // last: setText in Show would drop it, and with the name selected the first key typed replaces
    // it.
    const PartnerFocus where = FForm.Open(Novo);
    Show();
    Focus(where);
    if (where == PartnerFocus::Nome)
        Edit(PartnerBox::nome)->selectAll();
}

// The grid is a child widget and is destroyed by the base class, after the member FModel is gone.
// Detaching it here keeps the view from holding a destroyed model in between.
Tfrmcadcli::~Tfrmcadcli() {
    dbgridcli->setModel(nullptr);
}

// accept, reject and closing the window all end in done, so the column layout is saved whichever
// way the user leaves.
void Tfrmcadcli::done(int Result) {
    ui::SaveGridLayout(*dbgridcli, *FModel, ContactsLayoutFile);
    QDialog::done(Result);
}

// Finds the box by comparing pointers. A widget that is not one of the partner's line edits, such
// as a check, the grid or a contact box, gives obs, and callers read that as "not a box".
PartnerBox Tfrmcadcli::BoxOf(QWidget *Widget) const {
    for (std::size_t i = 0; i < PartnerBoxCount; ++i)
        if (FEdits[i] == Widget)
            return static_cast<PartnerBox>(i);
    return PartnerBox::obs;
}

void Tfrmcadcli::Show() {
    FShowing = true;
    const PartnerTexts &t = FForm.Texts();
    // Only a text that differs is written, since setText moves the cursor to the end and drops the
    // selection. Without the test every Guarded step would disturb the box being typed in.
    for (std::size_t i = 0; i < PartnerBoxCount; ++i)
        if (FEdits[i] && Typed(FEdits[i]->text()) != t.Box[i])
            FEdits[i]->setText(Screen(t.Box[i]));
    if (Typed(edtobs->toPlainText()) != t[PartnerBox::obs])
        edtobs->setPlainText(Screen(t[PartnerBox::obs]));
    cbcliente->setChecked(t.cbcliente);
    cbfornece->setChecked(t.cbfornece);
    cbalerta->setChecked(t.cbalerta);
    // Hiding the tabs can push the focus elsewhere, so this happens while FShowing is still set
    // and the focus events it causes are ignored.
    pgc->setVisible(FForm.ContactsVisible);
    FShowing = false;
}

// Hands the whole screen to the form, not just the box last changed, so a step sees current texts
// however it was started. Read-only boxes are skipped because their values belong to the form. The
// contact editor is not part of this; SalvarContato reads it.
void Tfrmcadcli::TakeTyped() {
    for (std::size_t i = 0; i < PartnerBoxCount; ++i)
        if (FEdits[i] && !FEdits[i]->isReadOnly()) {
            const auto box = static_cast<PartnerBox>(i);
            // The date box goes through DateText rather than its raw text, since DateEdit governs
            // what that box displays.
            const QString text = box == PartnerBox::dtcad ? ui::DateText(FEdits[i]) : FEdits[i]->text();
            FForm.Type(box, Typed(text));
        }
    FForm.Type(PartnerBox::obs, Typed(edtobs->toPlainText()));
}

void Tfrmcadcli::Guarded(const std::function<void()> &Step) {
    TakeTyped();
    try {
        Step();
    } catch (const std::exception &error) {
        FUi.alerta(error.what());
    }
    // Runs after an error too, so what the step had changed before it threw is still shown.
    // Callers that assign a result inside Step keep their starting value in that case.
    Show();
}

// Carries out the form's answer. FShowing is clear by now, so moving the focus counts as leaving
// the old box and runs the form's Leave for it.
void Tfrmcadcli::Focus(PartnerFocus Where) {
    switch (Where) {
    case PartnerFocus::Stay:
        return;
    case PartnerFocus::Nome:
        Edit(PartnerBox::nome)->setFocus();
        return;
    case PartnerFocus::BuscaCnpj:
        Edit(PartnerBox::buscacnpj)->setFocus();
        return;
    case PartnerFocus::Endereco:
        Edit(PartnerBox::endereco)->setFocus();
        return;
    case PartnerFocus::Cnpj:
        Edit(PartnerBox::cnpj)->setFocus();
        return;
    case PartnerFocus::ContactsGrid:
        // The page is switched first because a widget on a hidden page cannot take the focus.
        // Reaching the grid then makes eventFilter run EnterGrid.
        pgc->setCurrentIndex(0);
        dbgridcli->setFocus();
        return;
    case PartnerFocus::ContactNome:
        edtnomecontato->setFocus();
        return;
    case PartnerFocus::Close:
        accept();
        return;
    }
}

void Tfrmcadcli::Move(QWidget *From, int Step) {
    ui::FocusInTurn(FOrder, From, Step);
}

void Tfrmcadcli::Procurar() {
    // If Search throws, where is still Stay and the focus does not move. Salvar and SalvarContato
    // rely on the same starting value.
    PartnerFocus where = PartnerFocus::Stay;
    Guarded([&] { where = FForm.Search(); });
    Focus(where);
}

void Tfrmcadcli::Salvar() {
    PartnerFocus where = PartnerFocus::Stay;
    Guarded([&] { where = FForm.Save(); });
    // When the form answers Close, this ends the dialog, so nothing after it may count on the
    // window still being open.
    Focus(where);
}

// Fills the editor's boxes without changing the page, because it also runs when the grid merely
// receives the focus.
void Tfrmcadcli::ShowEditor(const ContactTexts &Texts) {
    edtnomecontato->setText(Screen(Texts.nome));
    edtdescricaocontato->setText(Screen(Texts.descricao));
    edtfonecontato->setText(Screen(Texts.fone));
    edtemailcontato->setText(Screen(Texts.email));
}

void Tfrmcadcli::NovoContato() {
    bool ready = false;
    Guarded([&] {
        ShowEditor(FForm.NovoContato());
        // Reached only when the form did not throw. Otherwise the grid stays in front and the
        // editor is not opened.
        ready = true;
    });
    if (ready) {
        pgc->setCurrentIndex(1);
        edtnomecontato->setFocus();
    }
}

void Tfrmcadcli::AlterarContato() {
    ContactTexts texts;
    bool ready = false;
    // The form may decline by returning false, without an exception. The editor then keeps its old
    // texts and stays hidden.
    Guarded([&] { ready = FForm.AlterarContato(texts); });
    if (ready) {
        ShowEditor(texts);
        pgc->setCurrentIndex(1);
        edtnomecontato->setFocus();
    }
}

void Tfrmcadcli::SalvarContato() {
    // The contact's texts are read before Guarded because TakeTyped covers only the partner's
    // boxes. The e-mail is put in lower case here; the box itself keeps what was typed.
    const ContactTexts texts{Typed(edtnomecontato->text()), Typed(edtdescricaocontato->text()),
                             Typed(edtfonecontato->text()), Typed(edtemailcontato->text().toLower())};
    PartnerFocus where = PartnerFocus::Stay;
    Guarded([&] { where = FForm.SalvarContato(texts); });
    Focus(where);
}

void Tfrmcadcli::CancelarContato() {
    FForm.CancelarContato();
    // Returning to the grid triggers EnterGrid, which refills the editor, so the abandoned texts
    // do not linger there.
    Focus(PartnerFocus::ContactsGrid);
}

void Tfrmcadcli::ApagarContato() {
    Guarded([this] { FForm.ApagarContato(); });
}

// Handles keys for the partner's line edits and the three checks, and returns true when the key is
// used up. For a check BoxOf gives obs, so Enter there goes to the form's general Enter step.
bool Tfrmcadcli::PartnerKey(QWidget *Box, int Key, Qt::KeyboardModifiers Modifiers) {
    const PartnerBox box = BoxOf(Box);
    if (IsEnter(Key)) {
        PartnerFocus where = PartnerFocus::Stay;
        if (box == PartnerBox::buscacnpj) {
            Procurar();
            return true;
        }
        // Only a city that is not blank is looked up. With "  " in the box the trimmed text is
        // empty, and Enter is handled as in an ordinary box.
        if (box == PartnerBox::cidade && !Edit(PartnerBox::cidade)->text().trimmed().isEmpty())
            Guarded([&] { where = FForm.CityEnter(); });
        else if (box == PartnerBox::endereco)
            Move(Box, 1); // the look-up's address box: Enter goes on from it
        else
            Guarded([&] { where = FForm.Enter(); });
        // After Move, where is still Stay, so this does not undo the step just made.
        Focus(where);
        return true;
    }
    switch (Key) {
    case Qt::Key_Escape:
        reject();
        return true;
    case Qt::Key_Up:
        Move(Box, -1);
        return true;
    case Qt::Key_Down:
        Move(Box, 1);
        return true;
    case Qt::Key_F5:
        cbcliente->toggle();
        return true;
    case Qt::Key_F6:
        cbfornece->toggle();
        return true;
    case Qt::Key_A:
        // Ctrl+A is taken from the line edit, where it would select all. A plain A must return
        // false or the letter could not be typed.
        if (Modifiers & Qt::ControlModifier) {
            cbalerta->toggle();
            return true;
        }
        return false;
    case Qt::Key_QuoteDbl:
        return true; // the boxes take no double quote
    default:
        return false;
    }
}

// Handles keys within the contact editor. Box must be one of the four in order, because the search
// below has no other end.
bool Tfrmcadcli::ContactKey(QLineEdit *Box, int Key) {
    QLineEdit *const order[] = {edtnomecontato, edtdescricaocontato, edtfonecontato, edtemailcontato};
    int at = 0;
    while (order[at] != Box)
        ++at;
    if (IsEnter(Key) && Box == edtemailcontato) {
        SalvarContato();
        return true;
    }
    if (IsEnter(Key) || Key == Qt::Key_Down) {
        // The four boxes form a ring: Down on the e-mail, at 3, gives (3 + 1) % 4 = 0, the name.
        // Adding 3 for Up is one step back without a negative number, so 0 gives 3 and 2 gives 1.
        order[(at + 1) % 4]->setFocus();
        return true;
    }
    if (Key == Qt::Key_Up) {
        order[(at + 3) % 4]->setFocus();
        return true;
    }
    if (Key == Qt::Key_Escape) {
        CancelarContato();
        return true;
    }
    return false;
}

// Keys not listed return false and go on to the grid, which needs the arrows to change rows.
bool Tfrmcadcli::GridKey(int Key) {
    if (Key == Qt::Key_Insert) {
        NovoContato();
        return true;
    }
    if (IsEnter(Key)) {
        AlterarContato();
        return true;
    }
    if (Key == Qt::Key_Delete) {
        ApagarContato();
        return true;
    }
    if (Key == Qt::Key_Escape) {
        reject();
        return true;
    }
    return false;
}

bool Tfrmcadcli::eventFilter(QObject *Watched, QEvent *Event) {
    auto *widget = qobject_cast<QWidget *>(Watched);
    if (Event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(Event);
        if (Watched == dbgridcli)
            return GridKey(key->key()) || QDialog::eventFilter(Watched, Event);
        for (QLineEdit *box : {edtnomecontato, edtdescricaocontato, edtfonecontato, edtemailcontato})
            if (Watched == box)
                return ContactKey(box, key->key()) || QDialog::eventFilter(Watched, Event);
        // The grid and the contact boxes have been dealt with above, so what is left are the
        // partner's boxes and checks.
        if (PartnerKey(widget, key->key(), key->modifiers()))
            return true;
    }
    if (Event->type() == QEvent::FocusIn && Watched == dbgridcli && !FShowing) {
        // Entering the grid shows the form's contact texts in the editor, even while that page is
        // hidden.
        Guarded([this] { ShowEditor(FForm.EnterGrid()); });
    }
    // A box left for a message window (or the window left for another) is
    // left again when the focus comes back: checked only then.
    if (Event->type() == QEvent::FocusOut && !FShowing &&
        static_cast<QFocusEvent *>(Event)->reason() != Qt::ActiveWindowFocusReason &&
        static_cast<QFocusEvent *>(Event)->reason() != Qt::PopupFocusReason) {
        const PartnerBox box = BoxOf(widget);
        // Contact boxes, checks and the grid come out as obs and have no leave step. The
        // visibility test keeps the step from running while the window is being built or has been
        // hidden on closing.
        if (box != PartnerBox::obs && isVisible())
            Guarded([&] { FForm.Leave(box); });
    }
    return QDialog::eventFilter(Watched, Event);
}

bool OpenCadastroCliente(Tdmdfx &Dmdfx, const TSuiteClient &Suite, UserInterface &Ui, TAccessControl &Acesso, bool Novo,
                         QWidget *Parent) {
    Tfrmcadcli window(Dmdfx, Suite, Ui, Acesso, Novo, Parent);
    window.exec();
    // The answer is the form's own flag, not the result of exec, so it does not depend on how the
    // dialog was closed.
    return window.Form().salvou;
}

} // namespace app
