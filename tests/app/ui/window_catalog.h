// Every window of the program built so far, opened on the demo company: the
// window test opens each one, and the screenshot program photographs each
// one. A new window adds its line to Windows().
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/purchasing/purchase_list_source.h"
#include "engine/components/components_runtime.h"

namespace app::testing {

// The demo company in a run folder of its own, with what the windows read.
class DemoDesk {
public:
    // Builds the demo run folder in RunFolder (which must exist) and opens
    // its data. Needs a live components run-time.
    explicit DemoDesk(const std::string &RunFolder);
    TPurchaseListSource &Data() { return *FData; }

private:
    std::unique_ptr<TPurchaseListSource> FData;
};

struct WindowEntry {
    std::string Name; // the window's object name, and its screenshot's file name
    std::function<std::unique_ptr<QWidget>(DemoDesk &)> Open;
};

const std::vector<WindowEntry> &Windows();

} // namespace app::testing
