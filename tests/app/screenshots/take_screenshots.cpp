// quorvel-screenshots <folder>: opens every window of the catalog on the demo
// company and writes each one as <folder>/<window>.png. scripts/screenshots
// runs it under a virtual X server. A window larger than a 1366 x 768 screen
// is named on standard error, and the program then ends with 1.
#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <filesystem>
#include <iostream>

#include "temp_folder.h"
#include "window_catalog.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::cerr << "usage: quorvel-screenshots <folder>\n";
        return 2;
    }
    // The demo desk works in its own run folder: the output is named in full.
    const std::string folder = std::filesystem::absolute(argv[1]).string();
    QApplication application(argc, argv);
    engine::TComponentsRuntime runtime;
    testsupport::TempFolder run;
    constexpr int ScreenWidth = 1366, ScreenHeight = 768;
    int tooLarge = 0;
    try {
        std::filesystem::create_directories(folder);
        app::testing::DemoDesk desk(run.Path());
        for (const app::testing::WindowEntry &entry : app::testing::Windows()) {
            std::unique_ptr<QWidget> window = entry.Open(desk);
            window->show();
            // Let the window manager place it and the window paint itself.
            for (int round = 0; round < 20; ++round)
                QApplication::processEvents();
            const std::string file = folder + "/" + entry.ShotName() + ".png";
            if (!window->grab().save(QString::fromStdString(file))) {
                std::cerr << "quorvel-screenshots: cannot write " << file << "\n";
                return 1;
            }
            std::cout << file << "\n";
            const QSize size = window->frameGeometry().size();
            if (size.width() > ScreenWidth || size.height() > ScreenHeight) {
                std::cerr << "quorvel-screenshots: " << entry.ShotName() << " is " << size.width() << " x "
                          << size.height() << ", larger than " << ScreenWidth << " x " << ScreenHeight << "\n";
                ++tooLarge;
            }
            window->close();
        }
    } catch (const std::exception &e) {
        std::cerr << "quorvel-screenshots: " << e.what() << "\n";
        return 1;
    }
    return tooLarge == 0 ? 0 : 1;
}
