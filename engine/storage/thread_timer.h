// Interval timers that need no message loop: each running timer has its own
// thread that waits for the interval and then calls the handler.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace engine {

class TThreadTimer;

// The thread of one running timer. Its state is shared with the thread, so a
// thread that outlives its timer (stopped from inside its own handler) never
// touches freed memory.
class TTimerThread {
public:
    using THandler = std::function<void(TThreadTimer *)>;

    TTimerThread(TThreadTimer *Timer, uint32_t Interval, THandler Handler);
    ~TTimerThread();

    TThreadTimer *Timer() const { return FTimer; }
    uint32_t Interval() const { return FInterval; }

    // Ends the thread: waits for it to finish, or lets it finish on its own
    // when called from the thread itself (from inside the handler).
    void Stop();

private:
    struct State {
        std::mutex Section;
        std::condition_variable Changed;
        bool Stopped = false;
    };
    static void Execute(std::shared_ptr<State> state, TThreadTimer *timer, uint32_t interval, THandler handler);

    TThreadTimer *FTimer;
    uint32_t FInterval;
    std::shared_ptr<State> FState;
    std::thread FThread;
};

// The first call comes one interval after the timer starts, each next one an
// interval after the previous call returned. The handler runs on the timer's
// thread, never on the owner's; it does its own locking. Disabling or
// destroying the timer waits for a running call to return, so the owner must
// not hold a lock that the handler takes while it does so; from inside the
// handler both are safe and do not wait. An exception out of the handler
// ends the timer's thread.
class TThreadTimer {
public:
    using TNotifyEvent = std::function<void(TThreadTimer *Sender)>;

    TThreadTimer();
    ~TThreadTimer();
    TThreadTimer(const TThreadTimer &) = delete;
    TThreadTimer &operator=(const TThreadTimer &) = delete;

    bool Enabled() const;
    // A change starts or stops the timer; the same value does nothing.
    void SetEnabled(bool Value);
    uint32_t Interval() const;
    // Milliseconds; a change restarts a running timer; 0 stops it.
    void SetInterval(uint32_t Value);
    TNotifyEvent OnTimer() const;
    // Always restarts a running timer; an empty handler stops it.
    void SetOnTimer(TNotifyEvent Value);

    // Calls the handler with this timer as sender, when there is one.
    void DoTimer();

private:
    void UpdateTimer();

    mutable std::mutex FSection;
    uint32_t FInterval = 1000;
    std::unique_ptr<TTimerThread> FThread;
    TNotifyEvent FOnTimer;
    bool FEnabled = false;
};

} // namespace engine
