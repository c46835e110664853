/*
 * Supplies the current time through a replaceable Clock and converts between Unix milliseconds and
 * TDateTime. The shared pointer gClock selects the clock; while it is null, callers get the static
 * system clock. NowUTC and NowLocal build on the virtual NowUnixMs, so a derived clock gets both
 * by supplying the instant.
 */
#include "platform/rtl/clock.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>

namespace rtl {

namespace {

constexpr double UnixEpochDays = 25569.0; // 1970-01-01 as a TDateTime

const SystemClock TheSystemClock;
std::atomic<const Clock *> gClock{nullptr};

} // namespace

int Clock::LocalOffsetMinutes(std::int64_t unixMs) const {
    std::time_t seconds = static_cast<std::time_t>(unixMs / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    return static_cast<int>(local.tm_gmtoff / 60);
}

TDateTime Clock::NowUTC() const {
    return UnixMsToDateTime(NowUnixMs());
}

TDateTime Clock::NowLocal() const {
    // The instant is read once, so the offset belongs to the same moment it is added to.
    const std::int64_t ms = NowUnixMs();
    return UnixMsToDateTime(ms + static_cast<std::int64_t>(LocalOffsetMinutes(ms)) * 60000);
}

void Clock::Sleep(std::uint32_t ms) const {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::int64_t SystemClock::NowUnixMs() const {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

const Clock &CurrentClock() {
    const Clock *c = gClock.load(std::memory_order_acquire);
    return c ? *c : TheSystemClock;
}

void SetCurrentClock(const Clock *clock) {
    // Pairs with the acquire load in CurrentClock: a thread that sees the new pointer also sees
    // the clock as it was set up before this call.
    gClock.store(clock, std::memory_order_release);
}

TDateTime UnixMsToDateTime(std::int64_t unixMs) {
    // Whole days and the millisecond of the day apart, so that instants
    // before 1970 keep their time of day counting forward from midnight.
    std::int64_t days = unixMs / 86400000;
    std::int64_t rest = unixMs % 86400000;
    // For -1 ms the division gives day 0 and rest -1; this turns them into day -1 and 86399999,
    // which is 23:59:59.999 on day 25568.
    if (rest < 0) {
        rest += 86400000;
        --days;
    }
    return ComposeDateTime(static_cast<double>(days) + UnixEpochDays, static_cast<double>(rest) / MSecsPerDay);
}

std::int64_t DateTimeToUnixMs(TDateTime value) {
    const auto days = static_cast<std::int64_t>(DateOf(value));
    // Rounds because a time of day held as a binary fraction may lie just under its millisecond,
    // and a plain cast would lose one.
    const auto ms = static_cast<std::int64_t>(std::llround(TimeOf(value) * MSecsPerDay));
    return (days - static_cast<std::int64_t>(UnixEpochDays)) * 86400000 + ms;
}

} // namespace rtl
