/*
 * Tests a reentrant lock, an event in manual and automatic reset, and a thread class whose work is
 * done in an overridden Execute. Threads are created suspended, run after Start, and stop by
 * checking a flag that Terminate raises. Waiting for a thread gives its return value, and an
 * exception that leaves Execute is kept for the caller. Other threads are needed to test
 * exclusion, because the lock lets its own holder in again.
 */
#include "platform/rtl/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(CriticalSection, ReentrantAndExclusive) {
    rtl::TCriticalSection section;
    int counter = 0;
    {
        rtl::TCriticalSectionGuard outer(section);
        rtl::TCriticalSectionGuard inner(section); // the same thread may enter again
        std::thread other([&] { EXPECT_FALSE(section.TryEnter()); });
        // Joined inside the block, while both guards still hold the section; later the attempt
        // could succeed.
        other.join();
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                std::lock_guard<rtl::TCriticalSection> lock(section);
                // The counter is a plain int, so without the lock increments could be lost and the
                // total would fall short of 4 times 10000.
                ++counter;
            }
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(counter, 40000);
}

TEST(Event, ManualAndAutoReset) {
    rtl::TEvent manual(true, false);
    EXPECT_EQ(manual.WaitFor(0), rtl::TWaitResult::wrTimeout);
    EXPECT_EQ(manual.WaitFor(10), rtl::TWaitResult::wrTimeout);
    manual.SetEvent();
    EXPECT_EQ(manual.WaitFor(0), rtl::TWaitResult::wrSignaled);
    EXPECT_EQ(manual.WaitFor(0), rtl::TWaitResult::wrSignaled); // stays set
    manual.ResetEvent();
    EXPECT_EQ(manual.WaitFor(0), rtl::TWaitResult::wrTimeout);

    rtl::TEvent automatic(false, true);
    EXPECT_EQ(automatic.WaitFor(0), rtl::TWaitResult::wrSignaled);
    EXPECT_EQ(automatic.WaitFor(0), rtl::TWaitResult::wrTimeout); // consumed

    // A waiter on another thread is released by SetEvent.
    rtl::TEvent go(false, false);
    std::atomic<bool> released{false};
    std::thread waiter([&] { released = go.WaitFor(rtl::INFINITE) == rtl::TWaitResult::wrSignaled; });
    // This may run before the waiter starts waiting. The event stays set until a wait consumes it,
    // so the release is not lost.
    go.SetEvent();
    waiter.join();
    EXPECT_TRUE(released);
}

class Counter : public rtl::TThread {
public:
    explicit Counter(rtl::TEvent &tick) : FTick(tick) {}
    std::atomic<int> loops{0};

protected:
    void Execute() override {
        while (!Terminated()) {
            // Nothing sets this event, so the short timeout paces the loop and bounds how long a
            // Terminate goes unnoticed.
            FTick.WaitFor(1);
            ++loops;
        }
        // WaitFor hands this value to the caller.
        ReturnValue = 7;
    }

private:
    rtl::TEvent &FTick;
};

TEST(Thread, StartTerminateAndWait) {
    // Declared before the thread, so it is destroyed after it: the thread keeps a reference to it.
    rtl::TEvent tick;
    Counter thread(tick);
    EXPECT_FALSE(thread.Finished());
    EXPECT_EQ(thread.loops, 0); // created suspended
    thread.Start();
    // Makes sure the loop is really running before it is told to stop.
    while (thread.loops < 3)
        std::this_thread::yield();
    thread.Terminate();
    EXPECT_EQ(thread.WaitFor(), 7);
    EXPECT_TRUE(thread.Finished());
    EXPECT_EQ(thread.WaitFor(), 7); // waiting again is harmless
}

class Failing : public rtl::TThread {
protected:
    void Execute() override { throw std::runtime_error("boom"); }
};

TEST(Thread, EscapingExceptionIsKept) {
    Failing thread;
    thread.Start();
    // The wait must come first, as the exception is stored by the other thread.
    thread.WaitFor();
    ASSERT_TRUE(thread.FatalException());
    EXPECT_THROW(std::rethrow_exception(thread.FatalException()), std::runtime_error);
}

class SelfFreeing : public rtl::TThread {
public:
    SelfFreeing(std::atomic<int> &destroyed, rtl::TEvent &done) : FDestroyed(destroyed), FDone(done) {}
    ~SelfFreeing() override {
        // Counted before signalling, since the test reads the count as soon as the event is set.
        ++FDestroyed;
        FDone.SetEvent();
    }

protected:
    void Execute() override {}

private:
    std::atomic<int> &FDestroyed;
    rtl::TEvent &FDone;
};

TEST(Thread, FreeOnTerminateDeletesItself) {
    std::atomic<int> destroyed{0};
    rtl::TEvent done;
    auto *thread = new SelfFreeing(destroyed, done);
    // Must be set before Start, because the thread may finish at once. After Start the pointer may
    // already be dangling and is not used again.
    thread->FreeOnTerminate = true;
    thread->Start();
    EXPECT_EQ(done.WaitFor(5000), rtl::TWaitResult::wrSignaled);
    EXPECT_EQ(destroyed, 1);
}

// A section knows whether the calling thread holds it, however deep.
TEST(CriticalSection, KnowsItsOwner) {
    rtl::TCriticalSection section;
    EXPECT_FALSE(section.HeldByCurrentThread());
    section.Enter();
    ASSERT_TRUE(section.TryEnter());
    section.Leave();
    // One Enter and one TryEnter less one Leave leaves one level, so the section is still held.
    EXPECT_TRUE(section.HeldByCurrentThread());
    // Both start as true so that the expected false can come from the other thread alone.
    bool heldElsewhere = true, enteredElsewhere = true;
    std::thread other([&] {
        heldElsewhere = section.HeldByCurrentThread();
        enteredElsewhere = section.TryEnter();
    });
    other.join();
    EXPECT_FALSE(heldElsewhere);
    EXPECT_FALSE(enteredElsewhere);
    section.Leave();
    EXPECT_FALSE(section.HeldByCurrentThread());
}

} // namespace
