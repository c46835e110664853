/*
 * Implements leaving a re-entrant lock, a waitable event and a thread object's life cycle. Start
 * launches Run, which calls Execute, keeps an escaping exception and sets FFinished; a
 * free-on-terminate object then deletes itself, while another is joined by WaitFor or the
 * destructor.
 */
#include "platform/rtl/threads.h"

#include <chrono>

#include "platform/rtl/exceptions.h"

namespace rtl {

void TCriticalSection::Leave() {
    // The owner is cleared before unlocking; done later, it could erase the id of the next thread
    // to enter.
    if (--FDepth == 0)
        FOwner.store(std::thread::id());
    FMutex.unlock();
}

void TEvent::SetEvent() {
    // Notify under the lock: a waiter that wakes may destroy the event at once.
    std::lock_guard<std::mutex> lock(FMutex);
    FSignalled = true;
    if (FManualReset)
        FChanged.notify_all();
    else
        FChanged.notify_one();
}

void TEvent::ResetEvent() {
    std::lock_guard<std::mutex> lock(FMutex);
    FSignalled = false;
}

TWaitResult TEvent::WaitFor(uint32_t milliseconds) {
    std::unique_lock<std::mutex> lock(FMutex);
    // Checking the flag covers spurious wake-ups and a signal set before the wait began.
    auto ready = [this] { return FSignalled; };
    if (milliseconds == INFINITE)
        FChanged.wait(lock, ready);
    else if (!FChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), ready))
        return TWaitResult::wrTimeout;
    // Reset under the same lock, so no second waiter can take the same signal.
    if (!FManualReset)
        FSignalled = false;
    return TWaitResult::wrSignaled;
}

TThread::~TThread() {
    if (FThread.joinable()) {
        Terminate();
        if (FThread.get_id() == std::this_thread::get_id())
            FThread.detach();
        else
            FThread.join();
    }
}

void TThread::Start() {
    if (FStarted)
        return;
    FStarted = true;
    FFreeSelf = FreeOnTerminate;
    // The detached thread may delete this object at once, so no member is touched after the
    // launch.
    if (FFreeSelf)
        std::thread(&TThread::Run, this).detach();
    else
        FThread = std::thread(&TThread::Run, this);
}

void TThread::Run() {
    try {
        Execute();
    } catch (...) {
        FFatal = std::current_exception();
    }
    // Read the flag before finishing: once FFinished is seen the owner may
    // destroy a thread that is not free-on-terminate.
    const bool free_self = FFreeSelf;
    FFinished = true;
    if (free_self)
        delete this;
}

int TThread::WaitFor() {
    if (FFreeSelf)
        throw Exception("Cannot wait for a free-on-terminate thread");
    // A thread never started or already joined returns at once.
    if (!FThread.joinable())
        return ReturnValue;
    if (FThread.get_id() == std::this_thread::get_id())
        throw Exception("A thread cannot wait for itself");
    FThread.join();
    return ReturnValue;
}

} // namespace rtl
