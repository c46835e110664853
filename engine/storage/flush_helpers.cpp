#include "engine/storage/flush_helpers.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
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

// How long the caller polls for the helpers' end before it sleeps: about a
// slow flush.
constexpr std::chrono::microseconds CallerPoll{2000};

int64_t Now() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Polls Ready until it holds or the clock passes Until; whether it held.
template <typename TReady> bool PollUntil(int64_t Until, TReady Ready) {
    for (unsigned spins = 0;; ++spins) {
        if (Ready())
            return true;
        if ((spins & 63) == 63) {
            if (Now() >= Until)
                return Ready();
            std::this_thread::yield();
        }
    }
}

} // namespace

struct TFlushHelpers::TState {
    struct TJob {
        const std::function<void()> *Run;
        std::atomic<size_t> *Remaining;
    };

    explicit TState(pid_t Owner) : Pid(Owner) {}

    void Serve() {
        std::unique_lock lock(Lock);
        uint64_t alertsSeen = Alerts;
        for (;;) {
            Work.wait(lock, [&] { return Stopping || !Queue.empty() || Alerts != alertsSeen; });
            if (Queue.empty() && !Stopping) {
                // Alerted: jobs are on their way.
                alertsSeen = Alerts;
                const int64_t until = AlertUntil;
                lock.unlock();
                PollUntil(until, [&] { return Queued.load(std::memory_order_acquire) != 0; });
                lock.lock();
                continue;
            }
            if (Queue.empty())
                return;
            const TJob job = Queue.front();
            Queue.pop_front();
            Queued.store(Queue.size(), std::memory_order_release);
            lock.unlock();
            (*job.Run)();
            lock.lock();
            // The caller may return as soon as this reaches 0 (it polls):
            // nothing of its own is touched after.
            if (job.Remaining->fetch_sub(1, std::memory_order_acq_rel) == 1) {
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
    // The queue's length, read without the lock by polling helpers.
    std::atomic<size_t> Queued{0};
    uint64_t Alerts = 0;
    int64_t AlertUntil = 0;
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

void TFlushHelpers::Alert(int64_t Microseconds) {
    TState &state = State();
    {
        std::lock_guard lock(state.Lock);
        if (state.Threads.empty())
            return;
        ++state.Alerts;
        state.AlertUntil = Now() + Microseconds;
    }
    state.Work.notify_all();
}

void TFlushHelpers::RunTogether(std::span<const std::function<void()>> Jobs) {
    if (Jobs.size() <= 1) {
        if (!Jobs.empty())
            Jobs[0]();
        return;
    }
    std::atomic<size_t> remaining{Jobs.size() - 1};
    TState &state = State();
    bool queued = false;
    {
        std::lock_guard lock(state.Lock);
        while (state.Threads.size() < std::min(Jobs.size() - 1, MaxHelpers)) {
            try {
                state.Threads.emplace_back([&state] { state.Serve(); });
            } catch (const std::system_error &) {
                break;
            }
        }
        if (!state.Threads.empty()) {
            for (size_t i = 0; i + 1 < Jobs.size(); ++i)
                state.Queue.push_back({&Jobs[i], &remaining});
            state.Queued.store(state.Queue.size(), std::memory_order_release);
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
    auto allDone = [&] { return remaining.load(std::memory_order_acquire) == 0; };
    if (PollUntil(Now() + CallerPoll.count(), allDone))
        return;
    std::unique_lock lock(state.Lock);
    state.Done.wait(lock, allDone);
}

} // namespace engine
