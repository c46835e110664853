// The current instant, behind a small seam so that rules that depend on
// "now" (deadlines, file-name stamps, certificate validity, the year of a
// registration number) can be tested on a fixed clock.
#pragma once

#include <cstdint>

#include "platform/rtl/date_time.h"

namespace rtl {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since 1970-01-01 00:00 UTC.
    virtual std::int64_t NowUnixMs() const = 0;
    // The machine's offset from UTC at `unixMs`, in minutes (east positive).
    virtual int LocalOffsetMinutes(std::int64_t unixMs) const;

    // The instant as a TDateTime in UTC and in the machine's local time.
    TDateTime NowUTC() const;
    TDateTime NowLocal() const;

    // Pauses the calling thread for `ms` milliseconds; a test clock only
    // moves its time on.
    virtual void Sleep(std::uint32_t ms) const;
};

// The system clock.
class SystemClock : public Clock {
public:
    std::int64_t NowUnixMs() const override;
};

// A clock that stands still at a given instant (and, optionally, a fixed
// local offset) until moved.
class FixedClock : public Clock {
public:
    explicit FixedClock(std::int64_t unixMs = 0, int offsetMinutes = 0) : FUnixMs(unixMs), FOffset(offsetMinutes) {}
    std::int64_t NowUnixMs() const override { return FUnixMs; }
    int LocalOffsetMinutes(std::int64_t) const override { return FOffset; }
    // Moves the time on by `ms` at once and counts the pause.
    void Sleep(std::uint32_t ms) const override {
        FUnixMs += ms;
        ++FPauses;
    }
    // How many pauses were taken on this clock.
    int Pauses() const { return FPauses; }
    void Set(std::int64_t unixMs) { FUnixMs = unixMs; }
    void Advance(std::int64_t ms) { FUnixMs += ms; }
    void SetOffset(int offsetMinutes) { FOffset = offsetMinutes; }

private:
    mutable std::int64_t FUnixMs;
    int FOffset;
    mutable int FPauses = 0;
};

// The process-wide clock: the system clock unless a test installs another.
// The clock installed must outlive its use; nullptr restores the system one.
const Clock &CurrentClock();
void SetCurrentClock(const Clock *clock);
// Pauses through the current clock.
inline void SleepMs(std::uint32_t ms) {
    CurrentClock().Sleep(ms);
}

// Days since 1899-12-30 of a Unix instant in milliseconds, and back.
TDateTime UnixMsToDateTime(std::int64_t unixMs);
std::int64_t DateTimeToUnixMs(TDateTime value);

} // namespace rtl
