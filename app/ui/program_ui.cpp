/*
 * Echoes alerts to standard error, then hands them on to the desk's windows if the choice made at
 * construction allows windows; waiting notices and login prompts follow the same choice without an
 * echo.
 */
#include "app/ui/program_ui.h"

#include <QGuiApplication>
#include <cstdlib>
#include <iostream>

#include "platform/rtl/encoding.h"

namespace app {

namespace {

// An empty variable counts as unset, while another value, even "0", turns the windows off.
bool WindowsAnswered() {
    const char *off = std::getenv("QUORVEL_NO_MESSAGE_BOX");
    return !(off && *off) && QGuiApplication::platformName() != "offscreen";
}

void Echo(const std::string &Text) {
    std::cerr << "quorvel: " << rtl::Cp1252ToUtf8(Text) << std::endl;
}

} // namespace

// platformName needs the QApplication, so that must exist before this object.
ProgramUi::ProgramUi(QWidget *Parent) : WindowsUi(Parent), FWindows(WindowsAnswered()) {}

void ProgramUi::alerta(const std::string &Message) {
    // Calls the override below, so the text is echoed once and FWindows still applies.
    alerta(Message, Notice);
}

bool ProgramUi::alerta(const std::string &Message, int Tipo) {
    Echo(Message);
    return FWindows && WindowsUi::alerta(Message, Tipo);
}

bool ProgramUi::alertaobs(const std::string &Line1, const std::string &Line2,
                          const std::optional<std::vector<std::string>> &Details, int Tipo) {
    Echo(Line1 + " " + Line2);
    return FWindows && WindowsUi::alertaobs(Line1, Line2, Details, Tipo);
}

void ProgramUi::ShowPleaseWait(const std::string &Aviso, const std::string &Avisar) {
    if (FWindows)
        WindowsUi::ShowPleaseWait(Aviso, Avisar);
}

void ProgramUi::pedelogin(LoginForm &Form) {
    if (FWindows)
        WindowsUi::pedelogin(Form);
}

FileVersion ProgramVersion() {
    return {QUORVEL_VERSION_MAJOR, QUORVEL_VERSION_MINOR, QUORVEL_VERSION_PATCH, QUORVEL_VERSION_TWEAK};
}

} // namespace app
