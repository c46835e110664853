#include "engine/storage/thread_timer.h"

#include <chrono>

namespace engine {

TTimerThread::TTimerThread(TThreadTimer *Timer, uint32_t Interval, THandler Handler)
    : FTimer(Timer), FInterval(Interval), FState(std::make_shared<State>()) {
    FThread = std::thread(Execute, FState, Timer, Interval, std::move(Handler));
}

TTimerThread::~TTimerThread() {
    Stop();
}

void TTimerThread::Stop() {
    {
        std::lock_guard guard(FState->Section);
        FState->Stopped = true;
    }
    FState->Changed.notify_all();
    if (!FThread.joinable())
        return;
    if (FThread.get_id() == std::this_thread::get_id())
        FThread.detach();
    else
        FThread.join();
}

void TTimerThread::Execute(std::shared_ptr<State> state, TThreadTimer *timer, uint32_t interval, THandler handler) {
    for (;;) {
        {
            std::unique_lock lock(state->Section);
            if (state->Changed.wait_for(lock, std::chrono::milliseconds(interval), [&] { return state->Stopped; }))
                return;
        }
        // The handler may stop or even free its timer; after it returns only
        // the shared state is read. A handler that raises ends its thread,
        // not the process: the timer stays enabled but idle until it is
        // changed.
        try {
            handler(timer);
        } catch (...) {
            return;
        }
    }
}

TThreadTimer::TThreadTimer() = default;

TThreadTimer::~TThreadTimer() {
    SetEnabled(false);
}

bool TThreadTimer::Enabled() const {
    std::lock_guard guard(FSection);
    return FEnabled;
}

void TThreadTimer::SetEnabled(bool Value) {
    {
        std::lock_guard guard(FSection);
        if (FEnabled == Value)
            return;
        FEnabled = Value;
    }
    UpdateTimer();
}

uint32_t TThreadTimer::Interval() const {
    std::lock_guard guard(FSection);
    return FInterval;
}

void TThreadTimer::SetInterval(uint32_t Value) {
    {
        std::lock_guard guard(FSection);
        if (FInterval == Value)
            return;
        FInterval = Value;
    }
    UpdateTimer();
}

TThreadTimer::TNotifyEvent TThreadTimer::OnTimer() const {
    std::lock_guard guard(FSection);
    return FOnTimer;
}

void TThreadTimer::SetOnTimer(TNotifyEvent Value) {
    {
        std::lock_guard guard(FSection);
        FOnTimer = std::move(Value);
    }
    UpdateTimer();
}

void TThreadTimer::DoTimer() {
    TNotifyEvent handler = OnTimer();
    if (handler)
        handler(this);
}

void TThreadTimer::UpdateTimer() {
    std::unique_ptr<TTimerThread> old;
    {
        std::lock_guard guard(FSection);
        old = std::move(FThread);
        // The new thread calls its own copy of the handler: a later change
        // of the handler replaces the thread instead of racing with it.
        if (FInterval != 0 && FEnabled && FOnTimer)
            FThread = std::make_unique<TTimerThread>(this, FInterval, FOnTimer);
    }
    // Stopped outside the lock: the handler of the old thread may be calling
    // into this timer while we wait for it.
    old.reset();
}

} // namespace engine
