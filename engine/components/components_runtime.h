// The components' run-time: the object a program makes first and frees last.
// While it lives the process has its engine component and the session
// "Default", which every database and dataset naming no session uses; at its
// end the engine component goes, freeing every session component left.
// There is no static initialisation: main makes one, and so does each test.
#pragma once

#include "engine/components/engine_component.h"

namespace engine {

class TDUVUZOSession;

class TComponentsRuntime {
public:
    TComponentsRuntime();
    ~TComponentsRuntime() = default;
    TComponentsRuntime(const TComponentsRuntime &) = delete;
    TComponentsRuntime &operator=(const TComponentsRuntime &) = delete;

    TDUVUZOEngine &Engine() const { return *FEngine; }
    TDUVUZOSession &DefaultSession() const;

private:
    TEngineReference FEngine;
};

} // namespace engine
