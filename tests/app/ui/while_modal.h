// Drives a modal window from a test: the window that a call opens is acted
// on from the event loop it runs, then closed so that the call returns.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace app::testing {

// Runs Act on the modal window that Open shows, then lets Open return; the
// window seen, or null when Open showed none of that kind.
template <class Window>
Window *WhileModal(const std::function<void()> &Open, const std::function<void(Window &)> &Act) {
    Window *seen = nullptr;
    QTimer::singleShot(0, [&] {
        seen = dynamic_cast<Window *>(QApplication::activeModalWidget());
        if (seen)
            Act(*seen);
        if (QWidget *still = QApplication::activeModalWidget())
            still->close();
    });
    Open();
    return seen;
}

} // namespace app::testing
