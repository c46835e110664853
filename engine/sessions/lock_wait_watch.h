// Who waits for a lock, and whether its caller still wants it.
//
// A lock that is refused is tried again after pauses for as long as its
// retries last. A thread that serves a client on another machine (a
// database server's connection) installs a watch for as long as it serves
// it; every lock wait asks the watch before each pause and gives up, with
// the error its tries running out would raise, once the watch says the
// caller is gone. So a client killed while its request waits never takes
// the lock afterwards.
//
// A wait also marks the database's lock file from its first refusal until
// it ends (TBaseFile::BeginLockWait), so that the holder of locks can tell
// whether another session of the process wanted them.
#pragma once

#include "engine/storage/base_file.h"
#include "engine/storage/engine_file.h"

namespace engine {

class TLockWaitWatch {
public:
    virtual ~TLockWaitWatch() = default;
    // True once the one the calling thread waits for has gone.
    virtual bool CallerGone() = 0;
};

// Installs Watch as the calling thread's for the scope; the one installed
// before comes back at its end.
class TLockWaitWatchScope {
public:
    explicit TLockWaitWatchScope(TLockWaitWatch &Watch);
    ~TLockWaitWatchScope();
    TLockWaitWatchScope(const TLockWaitWatchScope &) = delete;
    TLockWaitWatchScope &operator=(const TLockWaitWatchScope &) = delete;

private:
    TLockWaitWatch *FPrevious;
};

// Whether the calling thread's watch says its caller is gone; false
// without a watch.
bool LockWaitCallerGone();

// One wait on a database's lock file, counted from its construction to its
// end. A lock file that is not open counts nothing.
class TLockWaitMark {
public:
    explicit TLockWaitMark(TEngineFile &LockFile) : FFile(LockFile.BaseFile()) {
        if (FFile != nullptr)
            FFile->BeginLockWait();
    }
    ~TLockWaitMark() {
        if (FFile != nullptr)
            FFile->EndLockWait();
    }
    TLockWaitMark(const TLockWaitMark &) = delete;
    TLockWaitMark &operator=(const TLockWaitMark &) = delete;

private:
    TBaseFile *FFile;
};

} // namespace engine
