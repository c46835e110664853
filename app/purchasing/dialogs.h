// The windows that the desk's logic opens to let the user choose something:
// pickers, registers, history, registry queries, file dialogs. Each such
// window adds one entry here; the window room implements them with the real
// windows and tests script them. An entry answers "nothing chosen"
// (an empty Choice) until its window exists, so that logic calling it
// behaves as if the user closed the window at once.
#pragma once

#include <optional>

namespace app {

// What an entry answers: the chosen value, or nothing chosen.
template <typename T> using Choice = std::optional<T>;

class Dialogs {
public:
    virtual ~Dialogs() = default;
};

} // namespace app
