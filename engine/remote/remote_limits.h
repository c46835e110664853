// How large a frame of the remote protocol may be. The session and the
// server both refuse anything beyond these before they allocate for it, so
// that a peer cannot make them hold more memory than this by announcing it.
#pragma once

#include <cstdint>

namespace engine {

struct TRemoteLimits {
    // The largest total size a frame header may announce.
    uint32_t MaxFrameSize = 256u << 20;
    // The largest parameter area a compressed frame may inflate to.
    uint32_t MaxParamAreaSize = 256u << 20;
    // A server that unpacks expression trees from a request must budget for
    // trees that unpack to about ten times the area's size when it sets these.
};

} // namespace engine
