// The main server's cursor, record, lock, header, index and record-block requests.
#include "engine/server/request_context.h"
#include "engine/server/request_dispatch.h"

namespace engine {

std::span<const TRequestEntry> CursorRequests() {
    return {};
}

} // namespace engine
