/*
 * Builds the message dialogs and runs them for the rest of the program. A question or notice lives
 * on the stack for one call: its texts and tipo are set, exec() blocks, and the answer is read
 * from a field of the window before it goes. The order matters, since showEvent reads tipo to
 * decide which buttons appear. The please-wait window is different: it is shown without blocking
 * and kept in FAviso between calls until it is closed. WindowsUi adds the screen width and parent
 * window to each message call.
 */
#include "app/ui/message_windows.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include "app/ui/login_window.h"
#include "app/ui/window_pieces.h"
#include "platform/rtl/encoding.h"

namespace app {

namespace {

// How much narrower every piece of the message window is on a narrow screen.
constexpr int NarrowBy = 263;

// Qt reports the main Enter key as Key_Return and the keypad one as Key_Enter, so both must be
// tested.
bool IsEnter(const QKeyEvent *Event) {
    return Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter;
}

QLabel *CentredLine(QWidget *Parent, const QString &Text, const QFont &Font, const QRect &Place) {
    auto *label = new QLabel(Text, Parent);
    label->setFont(Font);
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(Place);
    return label;
}

QPushButton *Button(QWidget *Parent, const QString &Text, const QRect &Place) {
    auto *button = new QPushButton(Text, Parent);
    QFont font("Arial");
    font.setPixelSize(20);
    font.setBold(true);
    button->setFont(font);
    button->setFocusPolicy(Qt::NoFocus);
    // In a QDialog a push button is auto-default unless told otherwise, and Enter could then press
    // it apart from the windows' own key handling.
    button->setAutoDefault(false);
    button->setGeometry(Place);
    return button;
}

void FixedWindow(QDialog *Window, const char *Name, const QString &Caption, int Width, int Height) {
    Window->setObjectName(Name);
    Window->setWindowTitle(Caption);
    // CustomizeWindowHint drops the default title bar buttons and only the title is asked for
    // again, so the user answers through the window's own buttons or keys.
    Window->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    Window->setFixedSize(Width, Height);
}

} // namespace

Tfrmalerta::Tfrmalerta(int ScreenWidth, QWidget *Parent) : QDialog(Parent) {
    FixedWindow(this, "frmalerta", "Aten\u00e7\u00e3o", 1247, 203);
    painel = new QFrame(this);
    // A child frame does not paint its palette's Window colour unless it fills its own background;
    // without this the white set below would not show.
    painel->setAutoFillBackground(true);
    QPalette white = painel->palette();
    white.setColor(QPalette::Window, Qt::white);
    painel->setPalette(white);
    painel->setGeometry(8, 8, 1231, 128);
    QFont font("Arial Black");
    font.setPixelSize(20);
    font.setBold(true);
    alerta1 = CentredLine(painel, "* * *", font, QRect(8, 12, 1215, 44));
    alerta2 = CentredLine(painel, "* * *", font, QRect(8, 68, 1215, 44));
    btok = Button(this, "ENTER - OK", QRect(700, 148, 260, 44));
    btcancela = Button(this, "ESC - Voltar", QRect(975, 148, 260, 44));
    // The window is first laid out for a wide screen and then shrunk. With NarrowBy at 263 the
    // panel goes from 1231 to 968 pixels, the labels from 1215 to 952, and the buttons move left
    // from 700 and 975 to 437 and 712. The right button then ends at 972, inside the new width of
    // 990. Changing one of these numbers means checking the others.
    if (ScreenWidth <= NarrowScreenWidth) {
        // Setting a point size replaces the pixel size of 20 set above; the labels hold copies of
        // the font, so it has to be given to them again.
        font.setPointSize(12);
        for (QWidget *piece : std::initializer_list<QWidget *>{alerta1, alerta2, painel})
            piece->resize(piece->width() - NarrowBy, piece->height());
        alerta1->setFont(font);
        alerta2->setFont(font);
        for (QPushButton *button : {btok, btcancela})
            button->move(button->x() - NarrowBy, button->y());
        setFixedSize(990, height());
    }
    connect(btok, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(btcancela, &QPushButton::clicked, this, [this] { CancelaClick(); });
}

void Tfrmalerta::showEvent(QShowEvent *Event) {
    QDialog::showEvent(Event);
    // tipo is read when the window is shown, so a change made afterwards does not bring the button
    // back or hide it.
    btok->setVisible(tipo == Question);
    // Clears the answer of an earlier showing, so a window closed without a choice counts as not
    // confirmed.
    escolha = 0;
}

// Keys go through click(), so keyboard and mouse share the same handlers. A tipo that is neither
// Question nor Notice ignores Enter and leaves only Escape. Keys not handled here are not passed
// on to QDialog.
void Tfrmalerta::keyPressEvent(QKeyEvent *Event) {
    if (IsEnter(Event)) {
        if (tipo == Question)
            btok->click();
        else if (tipo == Notice)
            btcancela->click();
    } else if (Event->key() == Qt::Key_Escape) {
        btcancela->click();
    }
}

void Tfrmalerta::OkClick() {
    // For a tipo of 2 or more the window stays open and escolha keeps its value.
    if (tipo >= 2)
        return;
    escolha = 1;
    accept();
}

void Tfrmalerta::CancelaClick() {
    escolha = 0;
    reject();
}

// Has a single layout, 989 pixels wide, and so takes no screen width. The answer starts as false
// and is changed only by the two buttons; showing the window does not reset it, so a window used
// twice would start with its last answer.
Tfrmalerta2::Tfrmalerta2(QWidget *Parent) : QDialog(Parent) {
    FixedWindow(this, "frmalerta2", "Aten\u00e7\u00e3o", 989, 655);
    QFont font("Arial Black");
    font.setPixelSize(20);
    font.setBold(true);
    alerta1 = CentredLine(this, "* * *", font, QRect(8, 12, 973, 44));
    alerta2 = CentredLine(this, "* * *", font, QRect(8, 64, 973, 44));
    obs = new QPlainTextEdit(this);
    QFont detail;
    detail.setPixelSize(16);
    detail.setBold(true);
    obs->setFont(detail);
    // A disabled box cannot take the focus, which leaves Enter and Escape to the window.
    obs->setEnabled(false);
    obs->setGeometry(8, 116, 973, 470);
    btok = Button(this, "Enter - Ok", QRect(440, 600, 260, 44));
    btcancela = Button(this, "ESC - Voltar", QRect(715, 600, 260, 44));
    connect(btok, &QPushButton::clicked, this, [this] {
        confirmar = true;
        accept();
    });
    connect(btcancela, &QPushButton::clicked, this, [this] {
        confirmar = false;
        reject();
    });
}

void Tfrmalerta2::showEvent(QShowEvent *Event) {
    QDialog::showEvent(Event);
    btok->setVisible(tipo != Notice);
}

// Enter confirms only a Question; for other types it closes the window as not confirmed, as Escape
// does.
void Tfrmalerta2::keyPressEvent(QKeyEvent *Event) {
    if (IsEnter(Event))
        (tipo == Question ? btok : btcancela)->click();
    else if (Event->key() == Qt::Key_Escape)
        btcancela->click();
}

// Has no buttons and no result, because the code that shows it also takes it away.
Tfrmaviso::Tfrmaviso(QWidget *Parent) : QDialog(Parent) {
    setObjectName("frmaviso");
    setWindowTitle("A  T  E  N  \u00c7  \u00c3  O");
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowTitleHint);
    setFixedSize(707, 244);
    titulo = new QPlainTextEdit("A T E N \u00c7 \u00c3 O", this);
    titulo->setEnabled(false);
    titulo->setStyleSheet("background: yellow;");
    titulo->setGeometry(8, 8, 691, 44);
    QFont font("Arial");
    font.setPixelSize(20);
    font.setBold(true);
    Aviso = CentredLine(this, "Aviso", font, QRect(8, 64, 691, 40));
    avisar = CentredLine(this, "* * *", font, QRect(8, 114, 691, 40));
    avisar1 = CentredLine(this, "* * *", font, QRect(8, 164, 691, 40));
    for (QLabel *line : {Aviso, avisar, avisar1})
        line->setStyleSheet("color: red;");
}

void Tfrmaviso::showEvent(QShowEvent *Event) {
    QDialog::showEvent(Event);
    // repaint() draws immediately, where update() would wait for an event loop that may not run
    // during the work.
    repaint();
}

bool alerta(const std::string &Message, int Tipo, int ScreenWidth, QWidget *Parent) {
    // The second line keeps its designed "* * *".
    return alertaobs(Message, "* * *", std::nullopt, Tipo, ScreenWidth, Parent);
}

bool alertaobs(const std::string &Line1, const std::string &Line2,
               const std::optional<std::vector<std::string>> &Details, int Tipo, int ScreenWidth, QWidget *Parent) {
    // Only a missing list selects the small window. A list that is present but empty still opens
    // Tfrmalerta2, with an empty box.
    if (!Details) {
        Tfrmalerta window(ScreenWidth, Parent);
        window.alerta1->setText(Screen(Line1));
        window.alerta2->setText(Screen(Line2));
        window.tipo = Tipo;
        window.exec();
        return window.escolha == 1;
    }
    Tfrmalerta2 window(Parent);
    window.alerta1->setText(Screen(Line1));
    window.alerta2->setText(Screen(Line2));
    QStringList lines;
    for (const std::string &line : *Details)
        lines << Screen(line);
    window.obs->setPlainText(lines.join("\n"));
    window.tipo = Tipo;
    window.exec();
    return window.confirmar;
}

WindowsUi::WindowsUi(QWidget *Parent) : FParent(Parent) {}

WindowsUi::~WindowsUi() = default;

int WindowsUi::ScreenWidth() const {
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a screen the width becomes 1366, one more than the narrow limit, so the wide layout
    // is used.
    return screen ? screen->geometry().width() : NarrowScreenWidth + 1;
}

void WindowsUi::alerta(const std::string &Message) {
    alerta(Message, Notice);
}

void WindowsUi::beep() {
    QApplication::beep();
}

bool WindowsUi::alerta(const std::string &Message, int Tipo) {
    // The app:: prefix is needed, because the member functions of the same name hide the free
    // ones.
    return app::alerta(Message, Tipo, ScreenWidth(), FParent);
}

bool WindowsUi::alertaobs(const std::string &Line1, const std::string &Line2,
                          const std::optional<std::vector<std::string>> &Details, int Tipo) {
    return app::alertaobs(Line1, Line2, Details, Tipo, ScreenWidth(), FParent);
}

void WindowsUi::ShowPleaseWait(const std::string &Aviso, const std::string &Avisar) {
    // The window is made on the first call and reused until ClosePleaseWait, so a second call only
    // changes the two texts.
    if (!FAviso)
        FAviso = std::make_unique<Tfrmaviso>(FParent);
    FAviso->Aviso->setText(Screen(Aviso));
    FAviso->avisar->setText(Screen(Avisar));
    FAviso->show();
    // Paint at once: the long work that follows lets no event run.
    QApplication::processEvents();
}

void WindowsUi::ClosePleaseWait() {
    // Destroying the window also takes it off the screen; with none open this does nothing, and
    // the next ShowPleaseWait makes a new one.
    FAviso.reset();
}

void WindowsUi::pedelogin(LoginForm &Form) {
    Tfrmsenha window(Form, FParent);
    window.exec();
}

} // namespace app
