// The windows' side of the data module's user interface, for now a plain
// modal message box. Each message is also written on standard error, so that
// a start without a display, or a test, still reads it. The box is not shown
// on the offscreen platform, where nobody could close it, nor when the
// environment variable QUORVEL_NO_MESSAGE_BOX is set (the program tests set it).
#pragma once

#include "app/purchasing/user_interface.h"

namespace app {

class TMessageBoxInterface : public UserInterface {
public:
    void alerta(const std::string &Message) override;
};

} // namespace app
