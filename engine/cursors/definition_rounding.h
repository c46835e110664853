// What a table creation and a structure change both do to the sizes and
// full-text sets they are given.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>

#include "engine/storage/text/char_sets.h"

namespace engine {

// Index page and BLOB block sizes are rounded up to a multiple of 8.
inline int32_t RoundUpToEight(int32_t Size) {
    return static_cast<int32_t>(std::min<int64_t>((int64_t(Size) + 7) / 8 * 8, INT32_MAX));
}

// An empty set given for the space or include characters keeps the others.
inline bool IsEmptyCharSet(const TCharSet &Set) {
    return Set == TCharSet{};
}

} // namespace engine
