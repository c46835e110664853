// The turns and bursts of failed logins per address, on a fixed clock.
#include <gtest/gtest.h>

#include "engine/server/login_throttle.h"
#include "platform/rtl/clock.h"

namespace engine::testing {
namespace {

// Drives a throttle on a clock that moves only when a test moves it, so turns compare to the
// millisecond. Turn gives the time at which a login may be tried and books it, Failed counts a
// failure and tells whether it opens a burst, and Succeeded forgets the address. The small limits
// bring the longest pause and the eviction within a few calls.
constexpr TLoginDelays Delays{.FreeFailures = 3, .FirstMs = 100, .MaxMs = 400, .ForgetMs = 60000, .MaxAddresses = 2};

class LoginThrottle : public ::testing::Test {
protected:
    void SetUp() override { rtl::SetCurrentClock(&Clock); }
    void TearDown() override { rtl::SetCurrentClock(nullptr); }

    // A login from Address that waits for its turn and fails; whether it
    // opened a burst.
    bool FailAtTurn(const std::string &Address) {
        // The later of the two times keeps the clock from going back when the turn is already due.
        Clock.Set(std::max(Clock.NowUnixMs(), Throttle.Turn(Address)));
        return Throttle.Failed(Address);
    }

    rtl::FixedClock Clock{1000000};
    TLoginThrottle Throttle{Delays};
};

TEST_F(LoginThrottle, PausesGrowAfterTheFreeFailuresUpToTheMaximum) {
    const int64_t start = Clock.NowUnixMs();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Throttle.Turn("10.0.0.1"), start) << "a free failure";
        Throttle.Failed("10.0.0.1");
    }
    int64_t last = start;
    // The pause doubles from FirstMs, 100 to 200 to 400, and then stays at MaxMs.
    for (int64_t pause : {100, 200, 400, 400}) {
        int64_t turn = Throttle.Turn("10.0.0.1");
        EXPECT_EQ(turn - last, pause);
        Clock.Set(turn);
        Throttle.Failed("10.0.0.1");
        last = turn;
    }
    EXPECT_EQ(Throttle.Turn("10.0.0.2"), Clock.NowUnixMs()) << "another address waits for nothing";
}

TEST_F(LoginThrottle, LoginsWaitingAtOnceTakeTurnsOneAfterAnother) {
    for (int i = 0; i < 3; ++i)
        Throttle.Failed("10.0.0.1");
    const int64_t now = Clock.NowUnixMs();
    EXPECT_EQ(Throttle.Turn("10.0.0.1"), now + 100);
    EXPECT_EQ(Throttle.Turn("10.0.0.1"), now + 200);
    EXPECT_EQ(Throttle.Turn("10.0.0.1"), now + 300);
}

TEST_F(LoginThrottle, ASuccessOrAQuietSpellForgetsTheAddress) {
    for (int i = 0; i < 5; ++i)
        FailAtTurn("10.0.0.1");
    // The right password waits for its turn like any other.
    EXPECT_GT(Throttle.Turn("10.0.0.1"), Clock.NowUnixMs());
    // This call books one more turn, and the login succeeds at that one.
    Clock.Set(Throttle.Turn("10.0.0.1"));
    Throttle.Succeeded("10.0.0.1");
    EXPECT_EQ(Throttle.Turn("10.0.0.1"), Clock.NowUnixMs());
    EXPECT_TRUE(Throttle.Failed("10.0.0.1")) << "a new burst";

    for (int i = 0; i < 5; ++i)
        FailAtTurn("10.0.0.1");
    Clock.Advance(Delays.ForgetMs);
    EXPECT_EQ(Throttle.Turn("10.0.0.1"), Clock.NowUnixMs());
    EXPECT_TRUE(Throttle.Failed("10.0.0.1"));
}

TEST_F(LoginThrottle, OnlyTheFirstFailureOfABurstIsLogged) {
    EXPECT_TRUE(FailAtTurn("10.0.0.1"));
    int logged = 1;
    // Failures that keep coming: a burst lasts ForgetMs at most.
    const int64_t start = Clock.NowUnixMs();
    while (Clock.NowUnixMs() - start < 2 * Delays.ForgetMs + 1000)
        logged += FailAtTurn("10.0.0.1") ? 1 : 0;
    // Bursts open at the start, soon after 60 s and soon after 120 s, all within the 121 s of the
    // loop.
    EXPECT_EQ(logged, 3);
}

TEST_F(LoginThrottle, TheAddressQuietForLongestMakesRoom) {
    for (int i = 0; i < 3; ++i)
        Throttle.Failed("10.0.0.1");
    Clock.Advance(10);
    Throttle.Failed("10.0.0.2");
    Clock.Advance(10);
    Throttle.Failed("10.0.0.3");
    EXPECT_EQ(Throttle.AddressCount(), 2u);
    // Were its three failures still counted, the turn would be 100 ms after them, 80 ms from now.
    EXPECT_EQ(Throttle.Turn("10.0.0.1"), Clock.NowUnixMs()) << "forgotten";
}

} // namespace
} // namespace engine::testing
