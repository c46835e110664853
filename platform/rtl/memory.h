// Blocks of the C heap handed between layers as plain pointers.
#pragma once

#include <cstdlib>

namespace rtl {

// Frees a malloc'ed block and clears the pointer (cleared first, so it is
// clear whatever happens).
template <typename T> void FreeMemAndNil(T *&P) {
    T *block = P;
    P = nullptr;
    std::free(const_cast<void *>(static_cast<const void *>(block)));
}

} // namespace rtl
