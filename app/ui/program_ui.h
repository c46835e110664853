// The program's user interface: the desk's message windows, with every
// notice also written on standard error ("quorvel: " and the text), so that a
// start without a display still tells what happened. Where nobody could
// answer a window (the offscreen platform, or QUORVEL_NO_MESSAGE_BOX set, as
// the program's tests do) no window opens: notices are taken as read,
// questions answered no and login prompts cancelled.
#pragma once

#include "app/purchasing/system_info.h"
#include "app/ui/message_windows.h"

namespace app {

class ProgramUi : public WindowsUi {
public:
    explicit ProgramUi(QWidget *Parent = nullptr);

    void alerta(const std::string &Message) override;
    bool alerta(const std::string &Message, int Tipo) override;
    bool alertaobs(const std::string &Line1, const std::string &Line2,
                   const std::optional<std::vector<std::string>> &Details, int Tipo) override;
    void ShowPleaseWait(const std::string &Aviso, const std::string &Avisar) override;
    void pedelogin(LoginForm &Form) override;

private:
    bool FWindows;
};

// The program's version, compiled in from the project's.
FileVersion ProgramVersion();

} // namespace app
