/*
 * Counts the bytes in use against a fixed limit under one mutex. Take and TryTake add to the
 * count, Give subtracts and wakes the waiters, so a taker must give back exactly what it took.
 */
#include "engine/server/frame_memory.h"

#include <algorithm>

namespace engine {

namespace {

// How often a taker that waits asks whether it has gone.
constexpr auto GoneCheckInterval = std::chrono::milliseconds(50);

} // namespace

bool TFrameMemory::Take(uint64_t Bytes, std::chrono::steady_clock::time_point Deadline,
                        const std::function<bool()> &Gone) {
    if (Bytes == 0)
        return true;
    if (Bytes > FLimit)
        return false;
    std::unique_lock guard(FSection);
    // FInUse stays within FLimit, so this subtraction can't wrap, whereas FInUse + Bytes could
    // overflow.
    while (FLimit - FInUse < Bytes) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= Deadline)
            return false;
        FFreed.wait_for(guard, std::min<std::chrono::steady_clock::duration>(Deadline - now, GoneCheckInterval));
        if (FLimit - FInUse >= Bytes)
            break;
        // The taker's question may take a system call: not under the lock.
        guard.unlock();
        const bool gone = Gone();
        guard.lock();
        if (gone)
            return false;
    }
    FInUse += Bytes;
    return true;
}

bool TFrameMemory::TryTake(uint64_t Bytes) {
    std::lock_guard guard(FSection);
    if (FLimit - FInUse < Bytes)
        return false;
    FInUse += Bytes;
    return true;
}

void TFrameMemory::Give(uint64_t Bytes) {
    if (Bytes == 0)
        return;
    {
        std::lock_guard guard(FSection);
        FInUse -= std::min(Bytes, FInUse);
    }
    // Waiters want different amounts: waking just one might pick a taker that still can't go on.
    FFreed.notify_all();
}

uint64_t TFrameMemory::InUse() const {
    std::lock_guard guard(FSection);
    return FInUse;
}

} // namespace engine
