/*
 * Saves TZ on construction, and follows each later change of it with tzset.
 */
#include "process_time_zone.h"

#include <cstdlib>
#include <ctime>

namespace testsupport {

TimeZoneVariable::TimeZoneVariable() {
    const char *tz = std::getenv("TZ");
    // An empty TZ differs from an absent one, so the flag tells them apart.
    FHadValue = tz != nullptr;
    if (FHadValue)
        FValue = tz;
}

TimeZoneVariable::~TimeZoneVariable() {
    if (FHadValue)
        setenv("TZ", FValue.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

void TimeZoneVariable::Set(const char *posix) {
    setenv("TZ", posix, 1);
    tzset();
}

} // namespace testsupport
