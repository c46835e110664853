/*
 * Keeps one watch pointer per thread; each scope saves the pointer it replaces, so nested scopes
 * must end in reverse order.
 */
#include "engine/sessions/lock_wait_watch.h"

namespace engine {

namespace {

thread_local TLockWaitWatch *ThreadWatch = nullptr;

} // namespace

TLockWaitWatchScope::TLockWaitWatchScope(TLockWaitWatch &Watch) : FPrevious(ThreadWatch) {
    ThreadWatch = &Watch;
}

TLockWaitWatchScope::~TLockWaitWatchScope() {
    ThreadWatch = FPrevious;
}

bool LockWaitCallerGone() {
    return ThreadWatch != nullptr && ThreadWatch->CallerGone();
}

} // namespace engine
