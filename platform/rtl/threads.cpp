#include "platform/rtl/threads.h"

#include <chrono>

#include "platform/rtl/exceptions.h"

namespace rtl {

void TEvent::SetEvent() {
    // Notify under the lock: a waiter that wakes may destroy the event at once.
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
    if (manual_reset_)
        changed_.notify_all();
    else
        changed_.notify_one();
}

void TEvent::ResetEvent() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
}

TWaitResult TEvent::WaitFor(uint32_t milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto ready = [this] { return signalled_; };
    if (milliseconds == INFINITE)
        changed_.wait(lock, ready);
    else if (!changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), ready))
        return TWaitResult::wrTimeout;
    if (!manual_reset_)
        signalled_ = false;
    return TWaitResult::wrSignaled;
}

TThread::~TThread() {
    if (thread_.joinable()) {
        Terminate();
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }
}

void TThread::Start() {
    if (started_)
        return;
    started_ = true;
    free_self_ = FreeOnTerminate;
    if (free_self_)
        std::thread(&TThread::Run, this).detach();
    else
        thread_ = std::thread(&TThread::Run, this);
}

void TThread::Run() {
    try {
        Execute();
    } catch (...) {
        fatal_ = std::current_exception();
    }
    // Read the flag before finishing: once finished_ is seen the owner may
    // destroy a thread that is not free-on-terminate.
    const bool free_self = free_self_;
    finished_ = true;
    if (free_self)
        delete this;
}

int TThread::WaitFor() {
    if (free_self_)
        throw Exception("Cannot wait for a free-on-terminate thread");
    if (!thread_.joinable())
        return ReturnValue;
    if (thread_.get_id() == std::this_thread::get_id())
        throw Exception("A thread cannot wait for itself");
    thread_.join();
    return ReturnValue;
}

} // namespace rtl
