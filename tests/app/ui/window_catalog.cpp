#include "window_catalog.h"

#include "app/ui/main_window.h"
#include "company_fixture.h"

namespace app::testing {

DemoDesk::DemoDesk(const std::string &RunFolder) {
    BuildDemoRunFolder(RunFolder);
    FData = std::make_unique<TPurchaseListSource>(RunFolder);
}

const std::vector<WindowEntry> &Windows() {
    static const std::vector<WindowEntry> windows = {
        {"frmprinc",
         [](DemoDesk &Desk) {
             auto window = std::make_unique<Tfrmprinc>();
             window->ShowPurchases(Desk.Data().Purchases());
             return std::unique_ptr<QWidget>(std::move(window));
         }},
    };
    return windows;
}

} // namespace app::testing
