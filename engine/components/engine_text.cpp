/*
 * Refuses or cuts text above the engine's limit, counted in char units: exactly 255 passes whole,
 * 256 raises or loses its last unit.
 */
#include "engine/components/engine_text.h"

#include "platform/db/database_error.h"

namespace engine {

std::string_view CheckEngineText(std::string_view Value, std::string_view What) {
    if (Value.size() > MaxEngineTextLength)
        db::DatabaseErrorFmt("%s is longer than 255 characters", {What});
    return Value;
}

std::string CutEngineText(std::string_view Value) {
    return std::string(Value.substr(0, MaxEngineTextLength));
}

} // namespace engine
