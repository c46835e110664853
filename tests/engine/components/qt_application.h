// The one Qt application of the components' test program, made offscreen
// by the first test that shows a window.
#pragma once

#include <QApplication>

namespace engine::testing {

inline void EnsureQtApplication() {
    if (QCoreApplication::instance() != nullptr)
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "engine_components_test";
    static char *argv[] = {name, nullptr};
    static QApplication *application = new QApplication(argc, argv); // Qt's globals outlive the tests
    (void)application;
}

} // namespace engine::testing
