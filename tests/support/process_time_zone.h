// Puts the process in another time zone through the TZ variable, for the
// tests where the machine's own offset counts, and puts back what TZ held
// (or its absence) when the guard goes.
#pragma once

#include <string>

namespace testsupport {

class TimeZoneVariable {
public:
    TimeZoneVariable();
    ~TimeZoneVariable();
    TimeZoneVariable(const TimeZoneVariable &) = delete;
    TimeZoneVariable &operator=(const TimeZoneVariable &) = delete;

    // A POSIX zone such as "UTC0" or "<-03>3".
    void Set(const char *posix);

private:
    bool FHadValue = false;
    std::string FValue;
};

} // namespace testsupport
