// Thread primitives: a re-entrant critical section with a guard, an event
// with timed waits, and a small thread class with a terminate flag.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>

namespace rtl {

// Re-entrant: the owning thread may enter again, and must leave as often.
// Also meets BasicLockable, so std::lock_guard and std::scoped_lock work.
// It knows its owner, so that code which needs the caller to hold it can
// check (QV_ASSERT(section.HeldByCurrentThread())).
class TCriticalSection {
public:
    void Enter() {
        FMutex.lock();
        Entered();
    }
    void Leave();
    bool TryEnter() {
        if (!FMutex.try_lock())
            return false;
        Entered();
        return true;
    }
    void lock() { Enter(); }
    void unlock() { Leave(); }
    bool try_lock() { return TryEnter(); }
    bool HeldByCurrentThread() const { return FOwner.load() == std::this_thread::get_id(); }

private:
    void Entered() {
        if (FDepth++ == 0)
            FOwner.store(std::this_thread::get_id());
    }

    std::recursive_mutex FMutex;
    std::atomic<std::thread::id> FOwner{};
    int FDepth = 0; // changed only by the owner
};

// Holds a critical section for its scope, so that every path leaves it.
class TCriticalSectionGuard {
public:
    explicit TCriticalSectionGuard(TCriticalSection &section) : FSection(section) { FSection.Enter(); }
    ~TCriticalSectionGuard() { FSection.Leave(); }
    TCriticalSectionGuard(const TCriticalSectionGuard &) = delete;
    TCriticalSectionGuard &operator=(const TCriticalSectionGuard &) = delete;

private:
    TCriticalSection &FSection;
};

enum class TWaitResult { wrSignaled, wrTimeout };

constexpr uint32_t INFINITE = 0xFFFFFFFF;

// A manual-reset event stays signalled until reset and releases every
// waiter; an auto-reset one releases a single waiter and resets itself.
class TEvent {
public:
    explicit TEvent(bool manual_reset = true, bool initial_state = false)
        : FManualReset(manual_reset), FSignalled(initial_state) {}

    void SetEvent();
    void ResetEvent();
    // Waits up to `milliseconds` (INFINITE: no limit).
    TWaitResult WaitFor(uint32_t milliseconds = INFINITE);

private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    const bool FManualReset;
    bool FSignalled;
};

enum class TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// A thread whose body is Execute. It is created suspended: Start (or
// Resume) runs it, because the body cannot start before the derived object
// is complete. Execute should look at Terminated() and return when it is set.
// An exception that escapes Execute is kept in FatalException().
//
// The owner calls Terminate and WaitFor before destroying a derived object;
// the base destructor also does both, but by then the derived part is gone.
// With FreeOnTerminate set before Start, the thread deletes itself (it must
// have been made with new) when Execute returns, and cannot be waited for.
class TThread {
public:
    TThread() = default;
    virtual ~TThread();
    TThread(const TThread &) = delete;
    TThread &operator=(const TThread &) = delete;

    void Start();
    void Resume() { Start(); }
    void Terminate() { FTerminated = true; }
    bool Terminated() const { return FTerminated; }
    bool Finished() const { return FFinished; }
    // Blocks until Execute has returned and gives ReturnValue. Raises
    // rtl::Exception for a free-on-terminate thread or a call from the thread itself.
    int WaitFor();

    bool FreeOnTerminate = false;
    // Kept for callers; threads run at the normal priority on this system.
    TThreadPriority Priority = TThreadPriority::tpNormal;
    int ReturnValue = 0;
    std::exception_ptr FatalException() const { return FFatal; }

protected:
    virtual void Execute() = 0;

private:
    void Run();

    std::thread FThread;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    bool FStarted = false;
    bool FFreeSelf = false; // FreeOnTerminate as it stood at Start
    std::exception_ptr FFatal;
};

} // namespace rtl
