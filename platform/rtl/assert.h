// QV_ASSERT checks a promise that the code relies on but never raises for:
// a block not recycled while referenced, a section held by the caller. The
// sanitizer build (QUORVEL_ASSERTS) stops the process with the condition's
// text and place when one is broken; other builds compile it away without
// evaluating it.
#pragma once

namespace rtl {

[[noreturn]] void AssertionFailed(const char *Condition, const char *File, int Line);

} // namespace rtl

#if defined(QUORVEL_ASSERTS)
#define QV_ASSERT(condition)                                                                                           \
    ((condition) ? static_cast<void>(0) : ::rtl::AssertionFailed(#condition, __FILE__, __LINE__))
#else
#define QV_ASSERT(condition) static_cast<void>(sizeof(static_cast<bool>(condition)))
#endif
