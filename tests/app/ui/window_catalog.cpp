#include "window_catalog.h"

#include "app/ui/main_window.h"
#include "company_fixture.h"

#include <stdexcept>

namespace app::testing {

namespace {

const std::string &Built(const std::string &RunFolder) {
    BuildDemoRunFolder(RunFolder);
    return RunFolder;
}

} // namespace

DemoDesk::DemoDesk(const std::string &RunFolder) : FFolder(Built(RunFolder)) {
    FDm = std::make_unique<Tdm>(FMessages);
    if (!FDm->DataModuleCreate())
        throw std::runtime_error(FMessages.Last);
}

DemoDesk::~DemoDesk() = default;

const std::vector<WindowEntry> &Windows() {
    static const std::vector<WindowEntry> windows = {
        {"frmprinc",
         [](DemoDesk &Desk) {
             auto window = std::make_unique<Tfrmprinc>();
             window->OpenPurchases(Desk.Dm());
             return std::unique_ptr<QWidget>(std::move(window));
         }},
    };
    return windows;
}

} // namespace app::testing
