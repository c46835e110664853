// What the data module needs of the windows: a way to show the user a
// message. The window room implements it; tests record the messages.
#pragma once

#include <string>

namespace app {

class UserInterface {
public:
    virtual ~UserInterface() = default;
    // Shows Message and waits until the user has read it.
    virtual void alerta(const std::string &Message) = 0;
};

} // namespace app
