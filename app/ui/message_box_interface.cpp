/*
 * Writes each message to standard error before trying the box, because the modal warning blocks
 * the caller until the user closes it.
 */
#include "app/ui/message_box_interface.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdlib>
#include <iostream>

#include "platform/rtl/encoding.h"

namespace app {

namespace {

bool BoxesAllowed() {
    const char *off = std::getenv("QUORVEL_NO_MESSAGE_BOX");
    // A variable set to an empty string counts as unset here, so the box still appears.
    if (off && *off)
        return false;
    return QGuiApplication::platformName() != "offscreen";
}

} // namespace

void TMessageBoxInterface::alerta(const std::string &Message) {
    // The data's texts are in the datasets' code page.
    const std::string text = rtl::Cp1252ToUtf8(Message);
    std::cerr << "quorvel: " << text << std::endl;
    if (BoxesAllowed())
        QMessageBox::warning(QApplication::activeWindow(), QApplication::applicationName(),
                             QString::fromStdString(text));
}

} // namespace app
