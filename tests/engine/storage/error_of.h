// The code of the engine error an action raises, for tests of every engine room.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/storage/errors/engine_error.h"

namespace engine::testing {

// 0 when Action raises none.
inline uint16_t ErrorOf(const std::function<void()> &Action) {
    try {
        Action();
    } catch (const EDUVUZOEngineError &e) {
        return e.ErrorCode();
    }
    return 0;
}

} // namespace engine::testing
