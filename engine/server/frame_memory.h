// The memory the connections of a server hold together for the frames they
// receive: each takes its share before it reads or inflates a frame and
// gives it back once the frame is handled, so that no number of clients
// sending large frames at once makes the server hold more than the bound.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace engine {

class TFrameMemory {
public:
    explicit TFrameMemory(uint64_t Limit) : FLimit(Limit) {}
    TFrameMemory(const TFrameMemory &) = delete;
    TFrameMemory &operator=(const TFrameMemory &) = delete;

    // Takes Bytes, waiting while they are not free; false, taking nothing,
    // when the deadline passes or Gone says the taker has gone first (it is
    // asked every few milliseconds), or when Bytes is beyond the limit.
    bool Take(uint64_t Bytes, std::chrono::steady_clock::time_point Deadline, const std::function<bool()> &Gone);
    // Takes Bytes when they are free now.
    bool TryTake(uint64_t Bytes);
    void Give(uint64_t Bytes);
    uint64_t InUse() const;
    uint64_t Limit() const { return FLimit; }

private:
    const uint64_t FLimit;
    mutable std::mutex FSection;
    std::condition_variable FFreed;
    uint64_t FInUse = 0;
};

} // namespace engine
