// Memory the engine is about to write, made ready in advance.
#pragma once

#include <cstddef>

namespace engine {

// Makes the pages of Bytes at Area (a private writable mapping) ready for
// writing now, in one call, where the system can: a fault for each page as
// it is first written costs more. Nothing is said where it cannot; the
// pages then come as they are written.
void OsPrepareMemory(void *Area, size_t Bytes);

} // namespace engine
