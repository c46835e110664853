// Layout and schema versions are numbers written with two decimals ("3.10");
// they compare in hundredths, so that 3.1 read from a file name equals the
// 3.10 of a setting whatever the binary rounding of each.
#pragma once

#include <cmath>

namespace nfe {

inline long long VersionHundredths(double Version) {
    return std::llround(Version * 100);
}

} // namespace nfe
