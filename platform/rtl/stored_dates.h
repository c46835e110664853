// The stored forms of dates and times: a day number (0001-01-01 is day 1), the
// milliseconds of a day, and a timestamp that joins them. Records of the
// database and the buffers of dataset fields hold these, never a TDateTime.
#pragma once

#include <cstdint>

#include "platform/rtl/date_time.h"

namespace rtl {

inline constexpr std::int32_t StoredMSecsPerDay = 86'400'000;
inline constexpr std::int32_t EpochDayNumber = 693'594; // 1899-12-30, day 0 of TDateTime
inline constexpr std::int32_t MinDayNumber = 1;         // 0001-01-01
inline constexpr std::int32_t MaxDayNumber = 3'652'059; // 9999-12-31

// A host date-time split into the stored forms: the day number (0001-01-01 is
// day 1) and the milliseconds of the day (below 86,400,000).
struct DayAndTime {
    std::int32_t Day = 0;
    std::int32_t MSecs = 0;
};

// Whole days count back before 1899-12-30 while the fraction still counts
// forward from midnight; a time that rounds up to midnight moves to the next day.
// A value that is not a number splits as the zero date-time (day 693594);
// days beyond 32 bits stay at the nearest limit, at midnight.
DayAndTime SplitDateTime(TDateTime Value);
TDateTime JoinDateTime(DayAndTime Value);

std::int32_t DateTimeToDayNumber(TDateTime Value);
TDateTime DayNumberToDateTime(std::int32_t Day);
std::int32_t DateTimeToTimeMSecs(TDateTime Value);
TDateTime TimeMSecsToDateTime(std::int32_t MSecs);
// Timestamp: day number * 86,400,000 + milliseconds of the day.
double DateTimeToTimestamp(TDateTime Value);
TDateTime TimestampToDateTime(double Timestamp);

} // namespace rtl
