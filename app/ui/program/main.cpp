// quorvel: the purchasing desk. Start-up in order: the application with its
// title, the main window, then the data module, which opens the sessions and
// the company database, then the NF-e data module; then the message loop, in
// which the main window's first activation checks the suite's file server
// and the data folder, opens the data and logs the user in. The
// machine-local tables and the suite's settings are those of the current
// folder (quorvel-setup makes them). A failing or refused start shows its
// message and ends with a non-zero code.
#include <QApplication>
#include <algorithm>
#include <exception>
#include <memory>
#include <optional>

#include "app/purchasing/data_module.h"
#include "app/purchasing/nfe_data_module.h"
#include "app/purchasing/purchase_import.h"
#include "app/purchasing/suite_client.h"
#include "app/purchasing/system_info.h"
#include "app/ui/main_window.h"
#include "app/ui/notes_window.h"
#include "app/ui/program_ui.h"
#include "app/ui/windows_dialogs.h"
#include "engine/components/components_runtime.h"

int main(int argc, char **argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Quorvel");
    engine::TComponentsRuntime runtime;
    const app::MachineSystemInfo machine(app::ProgramVersion());
    app::SetCurrentSystemInfo(&machine);
    auto frmprinc = std::make_unique<app::Tfrmprinc>();
    app::ProgramUi ui(frmprinc.get());
    app::Tdm dm(ui);
    app::WindowsDialogs dialogs(frmprinc.get(), &ui);
    app::TdmSessionFacts session(dm);
    std::optional<app::TSuiteClient> suite;
    try {
        suite.emplace(app::ReadSuiteSettings(app::SuiteSettingsFile), session);
    } catch (const std::exception &e) {
        ui.alerta(e.what());
        return 1;
    }
    if (!dm.DataModuleCreate())
        return 1;
    app::Tdmdfx dmdfx(dm, dialogs);
    try {
        dmdfx.DataModuleCreate();
    } catch (const std::exception &e) {
        ui.alerta(e.what());
        return 1;
    }
    // Made last, as the desk always made it; no command opens it. The main
    // window owns it, as it owns every dialog.
    new app::Tfrm_obs(frmprinc.get());
    dialogs.SetDesk(dmdfx, *suite);
    frmprinc->SetDesk(dm, ui, dialogs, *suite);
    frmprinc->SetNfe(dmdfx);
    dialogs.SetAccessControl(frmprinc->Acesso());
    // The invoice import reads through the NF-e data module's component,
    // sends the file to the suite and, on a remote workstation, stores its
    // copy through the suite's file server.
    app::PurchaseImportPorts ports{ui, dmdfx, [&suite](const std::string &Path) { return suite->enviaxml(Path); }, {}};
    if (session.Remote()) {
        ports.StoreText = [&suite](const std::string &Folder, const std::string &FileName, const std::string &Text) {
            std::string folder = suite->pastadados() + "\\" + Folder;
            std::replace(folder.begin(), folder.end(), '/', '\\');
            return suite->enviatexto(Text, folder, FileName);
        };
    }
    frmprinc->SetNewPurchase(ports);
    frmprinc->show();
    const int code = QApplication::exec();
    const bool refused = frmprinc->Refused();
    frmprinc.reset(); // its grids read the data module until they go
    app::SetCurrentSystemInfo(nullptr);
    return refused ? 1 : code;
}
