/*
 * Reports the broken condition on stderr, flushing before abort, which need not flush streams.
 */
#include "platform/rtl/assert.h"

#include <cstdio>
#include <cstdlib>

namespace rtl {

void AssertionFailed(const char *Condition, const char *File, int Line) {
    std::fprintf(stderr, "%s:%d: QV_ASSERT(%s) failed\n", File, Line, Condition);
    std::fflush(stderr);
    std::abort();
}

} // namespace rtl
