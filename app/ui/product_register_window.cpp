/*
 * Shows the product form's fields as widgets and carries the user's keys, clicks and focus changes
 * to ProductForm, which holds the texts and the rules. The widgets are made from the
 * ProductFields() table and kept in two maps, FWidgets from name to widget and FSpecs from widget
 * to table entry. Apart from the back button, each action goes through Run: the widgets' contents
 * are copied into the form, the step runs, the form's texts are shown again, and then the window
 * closes or moves the focus. FShowing and FRunning keep the focus changes caused by this from
 * starting further steps. A caller sets novo and clone, then calls Activate before showing the
 * window.
 */
#include "app/ui/product_register_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

#include "app/purchasing/user_interface.h"
#include "app/ui/window_pieces.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_exit.h"
#include "platform/ui/field_behaviour.h"

namespace app {

namespace {

// Where each field stands: the group it belongs to (0 for the main grid).
int GroupOf(std::string_view Name) {
    // The numbers index the grids and counts arrays of the constructor, so they must stay within 0
    // to 7. A field not named here falls through to the main grid.
    if (Name == "cbbalanca" || Name == "edtvalidade")
        return 1;
    if (Name == "edtprateleira" || Name == "edtbox")
        return 2;
    if (Name == "edtcomissao" || Name == "edtdesconto" || Name == "edtvlminimo")
        return 3;
    if (Name == "edtncm" || Name == "edtcest" || Name == "edtanp" || Name == "edtun_trib" || Name == "edtqtde_trib" ||
        Name == "edtcfop" || Name == "edtcst_csosn" || Name == "edtcstpis" || Name == "edtpis" || Name == "edtcofins" ||
        Name == "edtcstipi" || Name == "edtipi" || Name == "edtvbstretido" || Name == "edtaliqicmsstretido" ||
        Name == "edtvlicmsstretido" || Name == "cborigem")
        return 4;
    if (Name == "edtcomplemento1" || Name == "edtcomplemento2")
        return 5;
    if (Name == "edtbusca")
        return 6;
    if (Name == "edtobs")
        return 7;
    return 0;
}

// No value means the key is not a command of the form; KeyPress then treats it as typing.
std::optional<ProductKey> KeyOf(int Key) {
    switch (Key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return ProductKey::Enter;
    case Qt::Key_Down:
        return ProductKey::Down;
    case Qt::Key_Up:
        return ProductKey::Up;
    case Qt::Key_Escape:
        return ProductKey::Escape;
    case Qt::Key_F2:
        return ProductKey::F2;
    case Qt::Key_F3:
        return ProductKey::F3;
    case Qt::Key_F5:
        return ProductKey::F5;
    default:
        return std::nullopt;
    }
}

} // namespace

Tfrmcadprod::Tfrmcadprod(Tdmdfx &Dfx, UserInterface &Ui, const TSuiteClient &Suite, QWidget *Parent)
    : QDialog(Parent), FForm(Dfx, Ui, Suite), FUi(Ui) {
    setObjectName("frmcadprod");
    setWindowTitle("Cadastro de Produtos");
    auto *body = new QVBoxLayout(this);
    body->addWidget(Heading(this, "Edição de ítem do cadastro de Produtos"));

    // Stores the new button in the member passed by reference and returns it too, so it can go
    // straight into a layout.
    const auto button = [this](QPushButton *&Button, const char *Name, const char *Caption) {
        return Button = Command(this, Name, Caption);
    };

    // The search row with its hint, the main grid, the complements, the
    // groups beside the notes, and the commands: within a 1366 x 768 screen.
    auto *search = new QGridLayout;
    auto *main = new QGridLayout;
    auto *notes = new QGridLayout;
    const char *titles[] = {"", "Produto com venda por pesagem", "Localização física do produto", "Financeiro da venda",
                            "Informações diversas"};
    // Indexed by GroupOf's result. The empty places 1 to 5 are filled below and must be before the
    // field loop, which uses them unchecked.
    QGridLayout *grids[8] = {main, nullptr, nullptr, nullptr, nullptr, nullptr, search, notes};
    // The three small groups one above the other, their fields side by side.
    auto *groups = new QHBoxLayout;
    auto *small = new QVBoxLayout;
    groups->addLayout(small, 1);
    // Group 4 has the most fields and stands beside the column of the three small groups, with
    // three times its stretch. The loop starts at 1, so the blank first title is not shown.
    for (int g = 1; g <= 4; ++g) {
        auto *box = new QGroupBox(QString::fromUtf8(titles[g]), this);
        grids[g] = new QGridLayout(box);
        if (g == 4)
            groups->addWidget(box, 3);
        else
            small->addWidget(box);
    }
    pncomplementos = new QWidget(this);
    pncomplementos->setObjectName("pncomplementos");
    grids[5] = new QGridLayout(pncomplementos);
    grids[5]->setContentsMargins(0, 0, 0, 0);
    // Made ahead of the field loop because Activate sets their texts from the form; the loop only
    // places them.
    lbcomplemento1 = new QLabel(pncomplementos);
    lbcomplemento2 = new QLabel(pncomplementos);
    int counts[8] = {};

    // FSpecs keeps the address of each entry, so the table must outlive the window and must not
    // move.
    for (const ProductFieldSpec &spec : ProductFields()) {
        QWidget *widget = nullptr;
        switch (spec.Kind) {
        case FieldKind::Edit:
        case FieldKind::DisplayOnly:
        case FieldKind::DateMask: {
            auto *edit = new QLineEdit(this);
            // Such a field cannot be reached by Tab or click, and for that reason it gets no focus
            // colouring below either.
            if (spec.Kind == FieldKind::DisplayOnly) {
                edit->setReadOnly(true);
                edit->setFocusPolicy(Qt::NoFocus);
            } else if (spec.Kind == FieldKind::DateMask)
                ui::DateEdit(edit);
            else if (spec.Filter == KeyFilter::Text || spec.Filter == KeyFilter::None)
                ui::UpperCaseEdit(edit);
            if (spec.Filter == KeyFilter::Numeric)
                edit->setAlignment(Qt::AlignRight);
            widget = edit;
            break;
        }
        case FieldKind::CheckBox:
            widget = new QCheckBox(QString::fromUtf8(spec.Caption), this);
            break;
        case FieldKind::List: {
            auto *list = new QComboBox(this);
            for (const std::string &item : OrigemItems())
                list->addItem(Screen(item));
            // Its longest item would widen the window past the screen.
            list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
            list->setMinimumContentsLength(24);
            widget = list;
            break;
        }
        case FieldKind::Memo:
            widget = new QPlainTextEdit(this);
            widget->setMinimumHeight(60);
            break;
        }
        widget->setObjectName(spec.Name);
        if (spec.Kind != FieldKind::DisplayOnly)
            ui::ColourOnFocus(widget);
        widget->installEventFilter(this);
        FWidgets[spec.Name] = widget;
        FSpecs[widget] = &spec;

        const int g = GroupOf(spec.Name);
        QGridLayout *grid = grids[g];
        // Each field takes two grid rows, caption above widget. In the main grid, with 4 columns,
        // the sixth field has at = 5: 5 / 4 * 2 gives row 2 and 5 % 4 gives column 1, so its
        // caption is in row 2 and its widget in row 3.
        const int at = counts[g]++;
        const int columns = g == 0 || g == 4 ? 4 : g == 6 || g == 7 ? 1 : 3;
        const int row = at / columns * 2, column = at % columns;
        // A check box carries its caption itself and gets no label.
        QLabel *caption = spec.Name == std::string_view("edtcomplemento1")   ? lbcomplemento1
                          : spec.Name == std::string_view("edtcomplemento2") ? lbcomplemento2
                          : spec.Kind == FieldKind::CheckBox                 ? nullptr
                                                             : new QLabel(QString::fromUtf8(spec.Caption));
        if (caption)
            grid->addWidget(caption, row, column);
        grid->addWidget(widget, row + 1, column);
    }
    QWidget *buscaRow = new QWidget(this);
    auto *buscaLayout = new QHBoxLayout(buscaRow);
    buscaLayout->setContentsMargins(0, 0, 0, 0);
    buscaLayout->addWidget(button(btbuscaprod, "btbuscaprod", "..."));
    buscaLayout->addWidget(new QLabel(QString::fromUtf8("Esta busca verifica se o cadastro já existe\n"
                                                        "para alteração ou inclusão de novo ítem."),
                                      this));
    // edtbusca is the only field of its group, so its widget is at row 1, column 0; the button and
    // hint go beside it.
    search->addWidget(buscaRow, 1, 1);
    search->setColumnStretch(0, 1);
    body->addLayout(search);
    body->addLayout(main);
    body->addWidget(pncomplementos);
    groups->addLayout(notes, 2);
    body->addLayout(groups);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(button(btbuscacf, "btbuscacf", "... NCM"));
    buttons->addWidget(button(btedtncm, "btedtncm", "Editar NCM"));
    buttons->addWidget(button(btbuscacest, "btbuscacest", "... CEST"));
    buttons->addWidget(button(btbuscagrupo, "btbuscagrupo", "... Grupo"));
    buttons->addWidget(button(btbuscaanp, "btbuscaanp", "... ANP"));
    buttons->addSpacing(16);
    buttons->addWidget(button(btsalvar, "btsalvar", "&Salvar"));
    buttons->addWidget(button(btclonar, "btclonar", "&Clonar com similar"));
    buttons->addWidget(button(bthistorico, "bthistorico", "&Historico"));
    buttons->addWidget(button(btvolta, "btvolta", "ESC - Voltar"));
    body->addLayout(buttons);

    // Takes a ProductForm method and runs it through Run on each click, so the form sees what is
    // on the screen and the screen shows the result.
    const auto on = [this](QPushButton *Button, void (ProductForm::*Step)()) {
        connect(Button, &QPushButton::clicked, this, [this, Step] { Run([this, Step] { (FForm.*Step)(); }); });
    };
    on(btbuscaprod, &ProductForm::Search);
    on(btbuscacf, &ProductForm::BuscaCf);
    on(btedtncm, &ProductForm::EditNcm);
    on(btbuscacest, &ProductForm::BuscaCest);
    on(btbuscagrupo, &ProductForm::BuscaGrupo);
    on(btbuscaanp, &ProductForm::BuscaAnp);
    on(btclonar, &ProductForm::ClonarComSimilar);
    on(bthistorico, &ProductForm::Historico);
    connect(btsalvar, &QPushButton::clicked, this, [this] { Run([this] { FForm.Salvar(); }); });
    // Closes as rejected without running a form command, so OpenCadProd returns false.
    connect(btvolta, &QPushButton::clicked, this, [this] { reject(); });
    resize(1300, 700);
}

// An unknown name gives nullptr. Run checks for that, Activate does not: edtqtde must stay in the
// table, and as a line edit.
QWidget *Tfrmcadprod::Field(const std::string &Name) const {
    const auto found = FWidgets.find(Name);
    return found == FWidgets.end() ? nullptr : found->second;
}

void Tfrmcadprod::Activate() {
    // Opening comes first, because whether the quantity can be edited and how the complements are
    // labelled are asked of the opened form.
    Run([this] { FForm.Open(novo, clone); });
    QWidget *qtde = Field("edtqtde");
    qtde->setEnabled(FForm.QtdeEditable());
    static_cast<QLineEdit *>(qtde)->setReadOnly(!FForm.QtdeEditable());
    pncomplementos->setVisible(FForm.ComplementsShown());
    lbcomplemento1->setText(Screen(FForm.Complemento1Caption()));
    lbcomplemento2->setText(Screen(FForm.Complemento2Caption()));
}

void Tfrmcadprod::TakeTyped() {
    for (const auto &[widget, spec] : FSpecs) {
        // A reference into the form: the assignments below change the form's own text.
        std::string &text = FForm.Text(spec->Name);
        if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
            const QString shown = spec->Kind == FieldKind::DateMask ? ui::DateText(edit) : edit->text();
            // A text the form wrote keeps its blanks while the user left it alone.
            if (shown != Screen(text).trimmed())
                text = Typed(shown);
        } else if (auto *box = qobject_cast<QCheckBox *>(widget))
            text = box->isChecked() ? "TRUE" : "FALSE";
        else if (auto *list = qobject_cast<QComboBox *>(widget))
            text = std::to_string(list->currentIndex());
        else if (auto *memo = qobject_cast<QPlainTextEdit *>(widget))
            text = Typed(memo->toPlainText());
    }
}

void Tfrmcadprod::Show() {
    // Set while the widgets are rewritten, so that a focus loss meanwhile does not run a field's
    // exit routine on half-updated contents.
    FShowing = true;
    for (const auto &[widget, spec] : FSpecs) {
        const std::string &text = FForm.Text(spec->Name);
        if (auto *edit = qobject_cast<QLineEdit *>(widget))
            edit->setText(Screen(text).trimmed());
        else if (auto *box = qobject_cast<QCheckBox *>(widget))
            box->setChecked(text == "TRUE");
        else if (auto *list = qobject_cast<QComboBox *>(widget)) {
            // The form keeps the item's position as text, counted from 0: "3" selects the fourth
            // item. An empty text, or a position outside the list such as "-1", selects the first.
            const int index = text.empty() ? 0 : std::atoi(text.c_str());
            list->setCurrentIndex(index >= 0 && index < list->count() ? index : 0);
        } else if (auto *memo = qobject_cast<QPlainTextEdit *>(widget)) {
            // Rewritten only when different, since setPlainText moves the cursor to the start and
            // drops the undo history.
            if (Typed(memo->toPlainText()) != text)
                memo->setPlainText(Screen(text));
        }
    }
    FShowing = false;
}

void Tfrmcadprod::Run(const std::function<void()> &Step) {
    // A field that loses the focus to a message shown meanwhile runs nothing.
    rtl::TScopedValue running(FRunning, true);
    // Must come before the step, which works on the form's texts and would otherwise miss the
    // latest typing; Show would then overwrite it on the screen.
    TakeTyped();
    // Clears what an earlier step asked for, so the target read below is this step's own.
    FForm.ResetFocus();
    std::string target;
    bool select = false;
    try {
        Step();
        // Copied before Leave runs, so that nothing the exit routine does to the form changes
        // where this step sends the focus.
        target = FForm.Focus();
        select = FForm.SelectAll();
        // Moving on leaves the field that has the focus: its exit routine
        // runs, as when the user clicks elsewhere.
        const auto current = FSpecs.find(QApplication::focusWidget());
        // Called by hand because FRunning is still set at setFocus below, so eventFilter ignores
        // that focus loss. It is skipped when the form has closed, when no field has the focus, or
        // when the field is already the target. An error from it is handled like one from the
        // step.
        if (!target.empty() && !FForm.Closed() && current != FSpecs.end() && current->second->Name != target)
            FForm.Leave(current->second->Name);
    } catch (const std::exception &error) {
        // What the platform's default handler does: show it; nothing closes.
        FUi.beep();
        FUi.alerta(error.what());
        // The step may have changed texts before it failed, so they are shown even then.
        Show();
        return;
    }
    Show();
    // A closed form ends the dialog before any focus is moved; only a saved one counts as
    // accepted.
    if (FForm.Closed()) {
        done(FForm.Saved() ? QDialog::Accepted : QDialog::Rejected);
        return;
    }
    // With no target, or one that is not a field, the focus stays where it is.
    if (QWidget *widget = target.empty() ? nullptr : Field(target)) {
        widget->setFocus();
        if (auto *edit = qobject_cast<QLineEdit *>(widget); edit && select)
            edit->selectAll();
    }
}

// Returns true when the key is used up, false when the widget should handle it in its usual way.
bool Tfrmcadprod::KeyPress(const ProductFieldSpec &Spec, QWidget *Widget, QKeyEvent *Event) {
    if (const std::optional<ProductKey> key = KeyOf(Event->key())) {
        const bool memo = Spec.Kind == FieldKind::Memo;
        // In the notes, Enter, the arrows, F2 and F3 go to the editor and only F5 reaches the
        // form. Escape is swallowed, or QDialog would close the window.
        if (memo && *key != ProductKey::F5)
            return *key == ProductKey::Escape; // the memo keeps its lines' keys; ESC does nothing there
        const std::string name = Spec.Name;
        Run([this, name, key] { FForm.Key(name, *key); });
        return true;
    }
    auto *edit = qobject_cast<QLineEdit *>(Widget);
    const QString text = Event->text();
    // Function keys and the like give no single character, and a date edit's mask decides for
    // itself what it accepts.
    if (!edit || text.size() != 1 || edit->isReadOnly() || Spec.Kind == FieldKind::DateMask)
        return false;
    // The filters work on plain chars, so a character beyond ASCII, such as "ç", is represented by
    // '\x7f'. The tests below let that mark through even if the filter refuses it, and the edit
    // then inserts the real character.
    const char typed = text[0].unicode() < 0x80 ? static_cast<char>(text[0].unicode()) : '\x7f';
    if (typed < ' ')
        return false; // Backspace, Tab and the like keep what they do
    // The filter answers 0 for a refused key, which is swallowed, or the character to enter, which
    // may differ from the one typed.
    const char passed = Spec.Filter == KeyFilter::None ? typed : FilterKey(Spec.Filter, typed);
    if (passed == 0 && typed != '\x7f')
        return true;
    // The limit bounds what the user types; what the form wrote stays whole.
    if (Spec.Limit > 0 && edit->text().size() - edit->selectedText().size() >= Spec.Limit)
        return true;
    if (passed != typed && typed != '\x7f') {
        // The replacement is inserted here and the key used up, so the typed character does not
        // follow it.
        edit->insert(QString(QChar(passed)));
        return true;
    }
    return false;
}

bool Tfrmcadprod::eventFilter(QObject *Watched, QEvent *Event) {
    const auto found = FSpecs.find(Watched);
    if (found != FSpecs.end()) {
        const ProductFieldSpec &spec = *found->second;
        if (Event->type() == QEvent::KeyPress &&
            KeyPress(spec, static_cast<QWidget *>(Watched), static_cast<QKeyEvent *>(Event)))
            return true;
        // The exit routine runs only for a focus loss by the user in a visible window, not for one
        // caused by Show, by a step under way or by the window being hidden. The event is still
        // passed on, as the widget needs it too.
        if (Event->type() == QEvent::FocusOut && !FShowing && !FRunning && isVisible()) {
            const std::string name = spec.Name;
            Run([this, name] { FForm.Leave(name); });
        }
    }
    return QDialog::eventFilter(Watched, Event);
}

bool OpenCadProd(Tdmdfx &Dfx, UserInterface &Ui, const TSuiteClient &Suite, bool novo, bool clone, QWidget *Parent) {
    Tfrmcadprod window(Dfx, Ui, Suite, Parent);
    // Both must be set before Activate, which hands them to the form's Open; the fields are thus
    // filled before the window appears.
    window.novo = novo;
    window.clone = clone;
    window.Activate();
    return window.exec() == QDialog::Accepted;
}

} // namespace app
