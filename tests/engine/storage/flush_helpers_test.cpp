// The flush helpers run a commit's flushes side by side, are back for the
// next commit, serve a forked child (the kill tests' writers) with threads
// of its own, and take jobs whether an alert keeps them polling or has
// lapsed.
#include "engine/storage/flush_helpers.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace engine {
namespace {

// Runs Count jobs that each wait (a while at most) until all have started:
// true only when every one ran and they ran at the same time.
bool RunsSideBySide(TFlushHelpers &Helpers, int Count) {
    std::atomic<int> started{0};
    std::atomic<int> met{0};
    std::vector<std::function<void()>> jobs;
    for (int i = 0; i < Count; ++i)
        jobs.emplace_back([&] {
            ++started;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (started.load() < Count && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            if (started.load() == Count)
                ++met;
        });
    Helpers.RunTogether(jobs);
    return met.load() == Count;
}

TEST(FlushHelpers, RunAFlushOfEveryFileAtOnceAndServeAForkedChild) {
    TFlushHelpers helpers;
    // Up to the four helpers and the calling thread.
    for (int count : {1, 2, 3, 5, 2})
        EXPECT_TRUE(RunsSideBySide(helpers, count)) << count << " jobs";

    pid_t child = fork();
    if (child == 0) {
        // Jobs handed to threads it does not have would never finish.
        alarm(30);
        _exit(RunsSideBySide(helpers, 3) && RunsSideBySide(helpers, 2) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the forked child's jobs did not all run";
    EXPECT_TRUE(RunsSideBySide(helpers, 3));
}

TEST(FlushHelpers, TakeJobsWhileAlertedAndAfterTheAlertLapses) {
    using namespace std::chrono_literals;
    TFlushHelpers helpers;
    // No thread yet: nothing to keep awake.
    helpers.Alert(1000);
    EXPECT_TRUE(RunsSideBySide(helpers, 3));
    helpers.Alert(200000);
    EXPECT_TRUE(RunsSideBySide(helpers, 3)) << "jobs handed to polling helpers";
    helpers.Alert(1000);
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(RunsSideBySide(helpers, 3)) << "jobs after the alert lapsed";

    // The caller returns once the helpers' jobs are done, polling or not;
    // a helper touching the caller's count after it returned is caught by
    // the address sanitizer.
    std::atomic<int> ran{0};
    std::vector<std::function<void()>> jobs(4, [&] { ++ran; });
    for (int i = 0; i < 500; ++i) {
        if (i % 2 == 0)
            helpers.Alert(2000);
        helpers.RunTogether(jobs);
    }
    EXPECT_EQ(ran.load(), 500 * 4);
}

} // namespace
} // namespace engine
