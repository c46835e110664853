// The flush helpers run a commit's flushes side by side, are back for the
// next commit, and serve a forked child (the kill tests' writers) with
// threads of its own.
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

} // namespace
} // namespace engine
