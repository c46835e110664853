/*
 * Builds the frame shared by small pickers: heading, grid over one data source, room for a
 * subclass's own pieces, and two buttons. The window filters the grid's key events, so Enter and
 * Escape run the same Ok() and reject() as the buttons, and other keys go to the subclass through
 * GridKey(). Each closing passes through done(), which saves the layouts once per showing;
 * reject() saves them earlier, before it empties the dataset.
 */
#include "app/ui/picker_window.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "platform/ui/dataset_model.h"

namespace app {

namespace {

QPushButton *Button(QWidget *Parent, const char *Text) {
    auto *button = new QPushButton(QString::fromUtf8(Text), Parent);
    QFont font = button->font();
    font.setPixelSize(16);
    font.setBold(true);
    button->setFont(font);
    button->setMinimumSize(180, 40);
    // The grid keeps the focus: it reads Enter and Escape.
    button->setFocusPolicy(Qt::NoFocus);
    // A QPushButton inside a QDialog is auto-default unless told otherwise, and Enter could then
    // click it past the grid's own handling.
    button->setAutoDefault(false);
    return button;
}

} // namespace

PickerWindow::PickerWindow(const char *Name, const char *Caption, const char *Heading, db::TDataSource &Source,
                           const std::vector<PickerColumn> &Columns, QWidget *Parent)
    : QDialog(Parent) {
    setObjectName(Name);
    setWindowTitle(QString::fromUtf8(Caption));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto *layout = new QVBoxLayout(this);

    titulo = new QLabel(QString::fromUtf8(Heading), this);
    titulo->setObjectName("lbtitulo");
    titulo->setAlignment(Qt::AlignCenter);
    QFont big = titulo->font();
    big.setPixelSize(26);
    big.setBold(true);
    titulo->setFont(big);
    layout->addWidget(titulo);

    grid = new QTableView(this);
    grid->setObjectName("grid");
    grid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->verticalHeader()->hide();
    FModel = std::make_unique<ui::DatasetModel>(&Source);
    FModel->SetColumns(GridColumns(Columns));
    ui::AttachDatasetView(*grid, *FModel);
    grid->installEventFilter(this);
    connect(grid, &QTableView::doubleClicked, this, [this] { Ok(); });
    layout->addWidget(grid, 1);

    FBody = new QVBoxLayout;
    layout->addLayout(FBody);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btok = Button(this, "ENTER - Ok");
    btvoltar = Button(this, "ESC - Voltar");
    buttons->addWidget(btok);
    buttons->addWidget(btvoltar);
    layout->addLayout(buttons);
    connect(btok, &QPushButton::clicked, this, [this] { Ok(); });
    connect(btvoltar, &QPushButton::clicked, this, [this] { reject(); });
    grid->setFocus();
}

// The model is a member and is destroyed before the QDialog base deletes the grid, its child
// widget.
PickerWindow::~PickerWindow() {
    // The view lets go of the model before the model goes.
    grid->setModel(nullptr);
}

// accept() runs done(), so the layouts are saved and the window is hidden before Chosen() acts on
// the row.
void PickerWindow::Ok() {
    accept();
    Chosen();
}

// QDialog::reject() ends in done(), whose second call of KeepLayouts() finds the flag set and
// saves nothing over the first layout.
void PickerWindow::reject() {
    KeepLayouts();
    LeaveNoRow();
    QDialog::reject();
}

void PickerWindow::done(int Result) {
    KeepLayouts();
    QDialog::done(Result);
}

// Clears the flag so that a window shown again saves its layouts again.
void PickerWindow::showEvent(QShowEvent *Event) {
    QDialog::showEvent(Event);
    FLayoutsKept = false;
}

void PickerWindow::KeepLayouts() {
    if (FLayoutsKept)
        return;
    FLayoutsKept = true;
    SaveLayouts();
}

QLineEdit *PickerWindow::SearchBox(QHBoxLayout &Line) {
    Line.addWidget(new QLabel(QString::fromUtf8("Procurar por:"), this));
    auto *box = new QLineEdit(this);
    box->setObjectName("edtbusca");
    box->setEnabled(false);
    Line.addWidget(box, 1);
    return box;
}

// With "AB" in the box, an accepted "c" gives "ABC" and Backspace then gives "AB"; on an empty box
// Backspace changes nothing but still counts as used.
bool PickerWindow::TypeIntoSearch(QLineEdit &Box, const QString &Text, int Key,
                                  const std::function<bool(QChar)> &Takes) {
    if (Key == Qt::Key_Backspace) {
        QString typed = Box.text();
        typed.chop(1);
        Box.setText(typed);
        return true;
    }
    // Keys such as the arrows carry no text, so they fail the length test before Takes is asked.
    if (Text.size() != 1 || !Takes(Text.at(0)))
        return false;
    Box.setText(Box.text() + Text.at(0).toUpper());
    return true;
}

bool PickerWindow::GridKey(int) {
    return false;
}

bool PickerWindow::eventFilter(QObject *Watched, QEvent *Event) {
    if (Watched != grid || Event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(Watched, Event);
    const int key = static_cast<QKeyEvent *>(Event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        Ok();
        return true;
    }
    if (key == Qt::Key_Escape) {
        reject();
        return true;
    }
    // False lets the grid handle the key itself, for example to move the row.
    return GridKey(key);
}

} // namespace app
