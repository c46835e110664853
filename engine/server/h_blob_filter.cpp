// The main server's BLOB, text-index and filter requests.
#include "engine/server/request_context.h"
#include "engine/server/request_dispatch.h"

namespace engine {

std::span<const TRequestEntry> BlobFilterRequests() {
    return {};
}

} // namespace engine
