// Releases a cursor's table read lock however the scope ends: the cursor's
// operations that begin with the change check, which may take that lock.
#pragma once

#include "engine/cursors/data_cursor.h"
#include "engine/storage/errors/engine_error.h"

namespace engine {

class TReadUnlockScope {
public:
    explicit TReadUnlockScope(TDataCursor &Cursor) : FCursor(Cursor) {}
    ~TReadUnlockScope() {
        try {
            FCursor.ReadUnlockTable();
        } catch (const EDUVUZOEngineError &) {
            // The lock goes with the table's files when they close.
        }
    }
    TReadUnlockScope(const TReadUnlockScope &) = delete;
    TReadUnlockScope &operator=(const TReadUnlockScope &) = delete;

private:
    TDataCursor &FCursor;
};

} // namespace engine
