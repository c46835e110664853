#include "platform/rtl/stored_dates.h"

#include <cmath>
#include <limits>

namespace rtl {

DayAndTime SplitDateTime(TDateTime Value) {
    // Values come from arithmetic on dates as well as from literals: one that
    // is not a number is the zero date-time, and days beyond what 32 bits
    // hold stay at the nearest limit instead of wrapping.
    if (std::isnan(Value))
        return {EpochDayNumber, 0};
    constexpr double first = std::numeric_limits<std::int32_t>::min();
    constexpr double last = std::numeric_limits<std::int32_t>::max();
    const double whole = std::trunc(Value);
    const double day = whole + EpochDayNumber;
    if (day < first)
        return {std::numeric_limits<std::int32_t>::min(), 0};
    if (day >= last)
        return {std::numeric_limits<std::int32_t>::max(), 0};
    DayAndTime result;
    result.Day = static_cast<std::int32_t>(day);
    result.MSecs = static_cast<std::int32_t>(std::llround(std::fabs(Value - whole) * StoredMSecsPerDay));
    if (result.MSecs >= StoredMSecsPerDay) { // the fraction always runs forward
        result.MSecs -= StoredMSecsPerDay;
        ++result.Day;
    }
    return result;
}

TDateTime JoinDateTime(DayAndTime Value) {
    return ComposeDateTime(static_cast<double>(Value.Day) - EpochDayNumber,
                           static_cast<double>(Value.MSecs) / StoredMSecsPerDay);
}

std::int32_t DateTimeToDayNumber(TDateTime Value) {
    return SplitDateTime(Value).Day;
}
TDateTime DayNumberToDateTime(std::int32_t Day) {
    return JoinDateTime({Day, 0});
}
std::int32_t DateTimeToTimeMSecs(TDateTime Value) {
    return SplitDateTime(Value).MSecs;
}
TDateTime TimeMSecsToDateTime(std::int32_t MSecs) {
    return static_cast<double>(MSecs) / StoredMSecsPerDay;
}

double DateTimeToTimestamp(TDateTime Value) {
    const DayAndTime split = SplitDateTime(Value);
    return static_cast<double>(split.Day) * StoredMSecsPerDay + split.MSecs;
}

// Stays in floating point: a stored timestamp may be damaged or far outside
// the calendar, and no day count of it must wrap.
TDateTime TimestampToDateTime(double Timestamp) {
    if (!std::isfinite(Timestamp))
        return Timestamp;
    double day = std::floor(Timestamp / StoredMSecsPerDay);
    double msecs = std::round(Timestamp - day * StoredMSecsPerDay);
    if (msecs < 0)
        msecs = 0; // lost precision of a huge value
    if (msecs >= StoredMSecsPerDay) {
        msecs -= StoredMSecsPerDay;
        day += 1;
    }
    return ComposeDateTime(day - EpochDayNumber, msecs / StoredMSecsPerDay);
}

} // namespace rtl
