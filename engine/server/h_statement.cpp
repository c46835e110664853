// The main server's SQL statement and server procedure requests.
#include "engine/server/request_context.h"
#include "engine/server/request_dispatch.h"

namespace engine {

std::span<const TRequestEntry> StatementRequests() {
    return {};
}

} // namespace engine
