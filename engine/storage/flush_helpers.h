// The threads that flush files side by side for a commit: started when first
// wanted and kept, so that a commit does not start and end a thread for each
// file it flushes. A forked child starts its own; the parent's are not its.
#pragma once

#include <atomic>
#include <functional>
#include <span>

namespace engine {

class TFlushHelpers {
public:
    TFlushHelpers() = default;
    // Lets the threads finish and joins them.
    ~TFlushHelpers();
    TFlushHelpers(const TFlushHelpers &) = delete;
    TFlushHelpers &operator=(const TFlushHelpers &) = delete;

    // Runs every job, the last in the calling thread and the others on the
    // helpers (in the calling thread too when no thread can be had), and
    // returns once all have run. A job must not throw.
    void RunTogether(std::span<const std::function<void()>> Jobs);

private:
    struct TState;
    TState &State();

    std::atomic<TState *> FState{nullptr};
};

} // namespace engine
