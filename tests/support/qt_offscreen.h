// The one Qt application of a test program, made offscreen by the first test
// that needs one (header only: only the programs that link Qt include it).
#pragma once

#include <QApplication>

namespace testsupport {

inline void EnsureOffscreenQtApplication() {
    if (QCoreApplication::instance() != nullptr)
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "quorvel_test";
    static char *argv[] = {name, nullptr};
    // Kept for the life of the process: Qt's own globals outlive the tests.
    static QApplication *application = new QApplication(argc, argv);
    (void)application;
}

} // namespace testsupport
