#include "engine/components/components_runtime.h"

#include "engine/components/session_component.h"

namespace engine {

TComponentsRuntime::TComponentsRuntime() {
    // The first reference made the session "Default" with the engine.
    (void)GetDefaultSessionRef();
}

TDUVUZOSession &TComponentsRuntime::DefaultSession() const {
    return GetDefaultSessionRef();
}

} // namespace engine
