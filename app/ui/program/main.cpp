// quorvel: the purchasing desk. Start-up in order: the application with its
// title, the main window, then the data it shows; then the message loop. The
// machine-local tables are those of the current folder (quorvel-setup makes
// them). A failing start shows its message and ends with a non-zero code.
#include <QApplication>
#include <QMessageBox>
#include <filesystem>
#include <iostream>
#include <memory>

#include "app/purchasing/purchase_list_source.h"
#include "app/ui/main_window.h"
#include "engine/components/components_runtime.h"

int main(int argc, char **argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Quorvel");
    engine::TComponentsRuntime runtime;
    auto frmprinc = std::make_unique<app::Tfrmprinc>();
    std::unique_ptr<app::TPurchaseListSource> data;
    try {
        data = std::make_unique<app::TPurchaseListSource>(std::filesystem::current_path().generic_string());
    } catch (const std::exception &e) {
        std::cerr << "quorvel: " << e.what() << "\n";
        if (QGuiApplication::platformName() != "offscreen")
            QMessageBox::critical(nullptr, "Quorvel", QString::fromLocal8Bit(e.what()));
        return 1;
    }
    frmprinc->ShowPurchases(data->Purchases());
    frmprinc->show();
    const int code = QApplication::exec();
    frmprinc.reset(); // its grid reads the data until it goes
    return code;
}
