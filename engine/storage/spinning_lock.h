// Taking a mutex whose holders keep it for about one system call (a file
// section across a read, the lock section across a lock call): a caller
// that finds it taken tries again for about that long before it sleeps,
// since sleeping and being woken costs both threads a trip through the
// scheduler, many times the wait itself.
#pragma once

#include <thread>

namespace engine {

inline constexpr int SpinningLockTries = 256;

template <class TMutex> void LockSpinning(TMutex &Mutex) {
    for (int i = 0; i < SpinningLockTries; ++i) {
        if (Mutex.try_lock())
            return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#else
        std::this_thread::yield();
#endif
    }
    Mutex.lock();
}

} // namespace engine
