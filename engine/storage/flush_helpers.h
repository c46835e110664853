// The threads that flush files side by side for a commit: started when first
// wanted and kept, so that a commit does not start and end a thread for each
// file it flushes. A forked child starts its own; the parent's are not its.
//
// Waking a sleeping thread costs about a hundred microseconds on a virtual
// machine, as much as a third of a flush. A commit that knows its flushes
// are coming alerts the helpers (Alert): they poll for work instead of
// sleeping until the flushes arrive or the alert lapses. The caller, its
// own flush done, polls for the others' end for as long.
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
    // Keeps the helpers there are awake, polling for jobs, for the next
    // Microseconds (a lapsed alert costs only that polling).
    void Alert(int64_t Microseconds);

private:
    struct TState;
    TState &State();

    std::atomic<TState *> FState{nullptr};
};

} // namespace engine
