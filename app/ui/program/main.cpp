// quorvel: the purchasing desk. Start-up in order: the application with its
// title, the main window, then the data module, which opens the sessions and
// the company database, then the NF-e data module; then the message loop.
// The machine-local tables are those of the current folder (quorvel-setup
// makes them). A failing start shows its message and ends with a non-zero
// code.
#include <QApplication>
#include <exception>
#include <memory>

#include "app/purchasing/data_module.h"
#include "app/purchasing/nfe_data_module.h"
#include "app/ui/main_window.h"
#include "app/ui/message_box_interface.h"
#include "engine/components/components_runtime.h"

int main(int argc, char **argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Quorvel");
    engine::TComponentsRuntime runtime;
    app::TMessageBoxInterface messages;
    auto frmprinc = std::make_unique<app::Tfrmprinc>();
    app::Tdm dm(messages);
    if (!dm.DataModuleCreate())
        return 1;
    app::Dialogs dialogs;
    app::Tdmdfx dmdfx(dm, dialogs);
    try {
        dmdfx.DataModuleCreate();
        frmprinc->OpenPurchases(dm);
    } catch (const std::exception &e) {
        messages.alerta(e.what());
        return 1;
    }
    frmprinc->show();
    const int code = QApplication::exec();
    frmprinc.reset(); // its grid reads the data module until it goes
    return code;
}
