// What a server lets clients make it hold, besides what its configuration
// sets (TClientLimits): the frames a connection may send, before its login
// and after, the memory all connections together may hold for the frames
// they receive, and how failed logins are slowed.
#pragma once

#include <cstdint>

#include "engine/remote/remote_limits.h"

namespace engine {

// The largest frame a connection may send before it has logged in: the
// connect, reconnect and login requests fit in it with room to spare. A
// larger frame closes the connection before anything is read of it.
inline constexpr uint32_t MaxPreLoginFrameSize = 1024;

// Failed logins from one client address: the first few are answered at
// once; after them each login from the address waits for its turn, the
// pause doubling at each further failure up to a maximum. Logins waiting at
// once from one address take their turns one after another. A success
// ends the pauses, and so do ForgetMs without a failure.
struct TLoginDelays {
    uint32_t FreeFailures = 3;
    uint32_t FirstMs = 1000;
    uint32_t MaxMs = 30000;
    uint32_t ForgetMs = 15 * 60 * 1000;
    // How many addresses are remembered at most; past it the one quiet for
    // longest is forgotten.
    uint32_t MaxAddresses = 4096;
};

struct TServerLimits {
    // Frames of logged-in connections.
    TRemoteLimits Frames;
    uint32_t PreLoginFrameSize = MaxPreLoginFrameSize;
    // A connection that has not logged in this long after it was accepted
    // is closed, however it trickles its bytes.
    uint32_t PreLoginDeadlineMs = 60000;
    // The memory all connections together hold for the frames they receive,
    // beyond the first piece of 64 KiB each keeps: a frame is read, and a
    // compressed one inflated, once its share is free, waiting at most the
    // connection's time-out for it.
    uint64_t FrameMemory = uint64_t(512) << 20;
    TLoginDelays LoginDelays;
};

} // namespace engine
