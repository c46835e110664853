// How large the randomized, kill and power-cut tables of a test run are.
// `make test` runs them at sizes that still show their faults within the
// build's time budget; QUORVEL_LONG_TESTS=1 (`make test-long`) runs the long
// variants, which search further for rare interleavings.
#pragma once

#include <cstdlib>
#include <string_view>

namespace testsupport {

inline bool LongTests() {
    const char *value = std::getenv("QUORVEL_LONG_TESTS");
    return value != nullptr && std::string_view(value) != "" && std::string_view(value) != "0";
}

// `regular` in an ordinary run, `long_run` under QUORVEL_LONG_TESTS.
template <typename T> T TestSize(T regular, T long_run) {
    return LongTests() ? long_run : regular;
}

} // namespace testsupport
