// The one Qt application of a test program, made offscreen by the first
// test that needs one. Only programs that link Qt include this header.
#pragma once

#include <QApplication>

namespace testsupport {

inline void EnsureQtApplication() {
    if (QCoreApplication::instance() != nullptr)
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "quorvel_test";
    static char *argv[] = {name, nullptr};
    static QApplication *application = new QApplication(argc, argv); // Qt's globals outlive the tests
    (void)application;
}

} // namespace testsupport
