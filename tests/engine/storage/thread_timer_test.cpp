#include "engine/storage/thread_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace engine {
namespace {

using namespace std::chrono_literals;

// Counts the handler's calls and the threads that made them (a thread id
// may be reused once its thread ended, a thread-local count may not).
class Recorder {
public:
    TThreadTimer::TNotifyEvent Handler() {
        return [this](TThreadTimer *) {
            thread_local int callsOnThisThread = 0;
            std::lock_guard guard(FSection);
            ++FCalls;
            if (++callsOnThisThread == 1)
                ++FThreads;
            FChanged.notify_all();
        };
    }
    // Waits until the count reaches n; generous so that a loaded machine
    // does not fail the test.
    bool WaitFor(int n) {
        std::unique_lock lock(FSection);
        return FChanged.wait_for(lock, 10s, [&] { return FCalls >= n; });
    }
    int Calls() {
        std::lock_guard guard(FSection);
        return FCalls;
    }
    int Threads() {
        std::lock_guard guard(FSection);
        return FThreads;
    }

private:
    std::mutex FSection;
    std::condition_variable FChanged;
    int FCalls = 0;
    int FThreads = 0;
};

TEST(ThreadTimer, DefaultsAndNoThreadWithoutIntervalOrHandler) {
    TThreadTimer timer;
    EXPECT_EQ(timer.Interval(), 1000u);
    EXPECT_FALSE(timer.Enabled());
    EXPECT_FALSE(timer.OnTimer());

    Recorder recorder;
    timer.SetInterval(0);
    timer.SetOnTimer(recorder.Handler());
    timer.SetEnabled(true); // interval 0
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(recorder.Calls(), 0);

    TThreadTimer silent;
    silent.SetInterval(1);
    silent.SetEnabled(true); // no handler: nothing to call, nothing runs
    EXPECT_TRUE(silent.Enabled());
}

TEST(ThreadTimer, RunsOnItsOwnThreadAndStopsWhenDisabled) {
    Recorder recorder;
    TThreadTimer timer;
    timer.SetInterval(2);
    timer.SetOnTimer(recorder.Handler());
    timer.SetEnabled(true);
    ASSERT_TRUE(recorder.WaitFor(3));
    EXPECT_EQ(recorder.Threads(), 1);
    timer.SetEnabled(false);
    // Disabling waited for the thread: no call comes after it returned.
    int calls = recorder.Calls();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(recorder.Calls(), calls);
}

TEST(ThreadTimer, ChangesRestartWithAFreshThreadAndSameValuesDoNothing) {
    Recorder recorder;
    TThreadTimer timer;
    timer.SetInterval(2);
    timer.SetOnTimer(recorder.Handler());
    timer.SetEnabled(true);
    ASSERT_TRUE(recorder.WaitFor(2));
    timer.SetEnabled(true);
    timer.SetInterval(2);
    ASSERT_TRUE(recorder.WaitFor(recorder.Calls() + 2));
    EXPECT_EQ(recorder.Threads(), 1);

    // Each change returns once the old thread is gone: later calls come
    // from the new one.
    timer.SetInterval(3);
    ASSERT_TRUE(recorder.WaitFor(recorder.Calls() + 2));
    EXPECT_EQ(recorder.Threads(), 2);
    EXPECT_EQ(timer.Interval(), 3u);

    timer.SetOnTimer(recorder.Handler()); // always restarts
    ASSERT_TRUE(recorder.WaitFor(recorder.Calls() + 2));
    EXPECT_EQ(recorder.Threads(), 3);
}

// A handler that is still running when its timer is destroyed finishes
// before the destructor returns; nothing runs on the freed timer.
TEST(ThreadTimer, DestroyWaitsForARunningHandler) {
    std::atomic<bool> inside{false}, finished{false};
    auto timer = std::make_unique<TThreadTimer>();
    timer->SetInterval(1);
    timer->SetOnTimer([&](TThreadTimer *) {
        inside = true;
        std::this_thread::sleep_for(20ms);
        finished = true;
    });
    timer->SetEnabled(true);
    while (!inside)
        std::this_thread::yield();
    timer.reset();
    EXPECT_TRUE(finished);
}

// The handler may stop or free its own timer without waiting for itself.
TEST(ThreadTimer, HandlerMayDisableOrFreeItsOwnTimer) {
    Recorder recorder;
    TThreadTimer disabling;
    disabling.SetInterval(1);
    disabling.SetOnTimer([&](TThreadTimer *sender) {
        sender->SetEnabled(false);
        recorder.Handler()(sender);
    });
    disabling.SetEnabled(true);
    ASSERT_TRUE(recorder.WaitFor(1));
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(recorder.Calls(), 1);
    EXPECT_FALSE(disabling.Enabled());

    std::atomic<bool> freed{false};
    auto *owned = new TThreadTimer;
    owned->SetInterval(1);
    owned->SetOnTimer([&](TThreadTimer *sender) {
        delete sender;
        freed = true;
    });
    owned->SetEnabled(true);
    for (int i = 0; i < 1000 && !freed; ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(freed);
}

TEST(ThreadTimer, AHandlerThatRaisesEndsOnlyItsThread) {
    std::atomic<int> calls{0};
    TThreadTimer timer;
    timer.SetInterval(1);
    timer.SetOnTimer([&](TThreadTimer *) {
        ++calls;
        throw std::runtime_error("handler failed");
    });
    timer.SetEnabled(true);
    for (int i = 0; i < 1000 && calls == 0; ++i)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(timer.Enabled());
    timer.SetEnabled(false);
}

TEST(ThreadTimer, DoTimerCallsTheHandlerWithTheTimerAsSender) {
    TThreadTimer timer;
    timer.DoTimer(); // no handler: nothing happens
    TThreadTimer *sender = nullptr;
    timer.SetOnTimer([&](TThreadTimer *s) { sender = s; });
    timer.DoTimer();
    EXPECT_EQ(sender, &timer);
}

} // namespace
} // namespace engine
