// The message of what a call raises, for the components' tests: a database
// error's text, "engine <code>" for an engine error, empty when nothing is
// raised.
#pragma once

#include <functional>
#include <string>

#include "engine/storage/errors/engine_error.h"
#include "platform/db/database_error.h"

namespace engine::testing {

inline std::string ErrorOf(const std::function<void()> &f) {
    try {
        f();
    } catch (const db::EDatabaseError &e) {
        return e.what();
    } catch (const EDUVUZOEngineError &e) {
        return "engine " + std::to_string(e.ErrorCode());
    }
    return "";
}

} // namespace engine::testing
