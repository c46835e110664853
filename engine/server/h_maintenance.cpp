// The main server's table maintenance requests.
#include "engine/server/request_context.h"
#include "engine/server/request_dispatch.h"

namespace engine {

std::span<const TRequestEntry> MaintenanceRequests() {
    return {};
}

} // namespace engine
