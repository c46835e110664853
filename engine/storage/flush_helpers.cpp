#include "engine/storage/flush_helpers.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace engine {

namespace {

// More files than this wait for a free helper: a flush is mostly waiting for
// the disk, and the disk serves a few at once.
constexpr size_t MaxHelpers = 4;

} // namespace

struct TFlushHelpers::TState {
    struct TJob {
        const std::function<void()> *Run;
        size_t *Remaining;
    };

    explicit TState(pid_t Owner) : Pid(Owner) {}

    void Serve() {
        std::unique_lock lock(Lock);
        for (;;) {
            Work.wait(lock, [&] { return Stopping || !Queue.empty(); });
            if (Queue.empty())
                return;
            const TJob job = Queue.front();
            Queue.pop_front();
            lock.unlock();
            (*job.Run)();
            lock.lock();
            if (--*job.Remaining == 0) {
                // Woken after the lock is let go, the caller does not wait
                // for it again.
                lock.unlock();
                Done.notify_all();
                lock.lock();
            }
        }
    }

    const pid_t Pid;
    std::mutex Lock;
    std::condition_variable Work;
    std::condition_variable Done;
    std::deque<TJob> Queue;
    std::vector<std::thread> Threads;
    bool Stopping = false;
};

TFlushHelpers::~TFlushHelpers() {
    TState *state = FState.load();
    // A forked child has none of the threads it inherited the record of.
    if (state == nullptr || state->Pid != getpid())
        return;
    {
        std::lock_guard lock(state->Lock);
        state->Stopping = true;
    }
    state->Work.notify_all();
    for (std::thread &thread : state->Threads)
        thread.join();
    delete state;
}

TFlushHelpers::TState &TFlushHelpers::State() {
    const pid_t self = getpid();
    TState *state = FState.load(std::memory_order_acquire);
    while (state == nullptr || state->Pid != self) {
        // Another process's record (the parent's, before a fork) is left as
        // it is: its lock may be held by a thread this process does not have.
        auto *made = new TState(self);
        if (FState.compare_exchange_strong(state, made, std::memory_order_acq_rel))
            return *made;
        delete made;
    }
    return *state;
}

void TFlushHelpers::RunTogether(std::span<const std::function<void()>> Jobs) {
    if (Jobs.size() <= 1) {
        if (!Jobs.empty())
            Jobs[0]();
        return;
    }
    size_t remaining = Jobs.size() - 1;
    TState &state = State();
    bool queued = false;
    {
        std::lock_guard lock(state.Lock);
        while (state.Threads.size() < std::min(remaining, MaxHelpers)) {
            try {
                state.Threads.emplace_back([&state] { state.Serve(); });
            } catch (const std::system_error &) {
                break;
            }
        }
        if (!state.Threads.empty()) {
            for (size_t i = 0; i + 1 < Jobs.size(); ++i)
                state.Queue.push_back({&Jobs[i], &remaining});
            queued = true;
        }
    }
    if (!queued) {
        // No thread to be had: this one runs them all.
        for (const std::function<void()> &job : Jobs)
            job();
        return;
    }
    state.Work.notify_all();
    Jobs.back()();
    std::unique_lock lock(state.Lock);
    state.Done.wait(lock, [&] { return remaining == 0; });
}

} // namespace engine
