// quorvel-screenshots <folder>: opens every window of the catalog on the demo
// company and writes each one as <folder>/<window>.png. scripts/screenshots
// runs it under a virtual X server.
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
            window->close();
        }
    } catch (const std::exception &e) {
        std::cerr << "quorvel-screenshots: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
