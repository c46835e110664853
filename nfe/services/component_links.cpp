#include "nfe/services/component_links.h"

#include <algorithm>

#include "nfe/services/dfe_component.h"

namespace nfe {

LinkedComponent::~LinkedComponent() {
    // A notified component stops watching; work on a copy of the list.
    std::vector<TDfxDFe *> watchers = FWatchers;
    for (TDfxDFe *component : watchers)
        component->Notification(this);
}

void LinkedComponent::AddWatcher(TDfxDFe *Component) {
    FWatchers.push_back(Component);
}

void LinkedComponent::RemoveWatcher(TDfxDFe *Component) {
    auto it = std::find(FWatchers.begin(), FWatchers.end(), Component);
    if (it != FWatchers.end())
        FWatchers.erase(it);
}

} // namespace nfe
