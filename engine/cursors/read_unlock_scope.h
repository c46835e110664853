// Ends the table read holds an entry point of a cursor took, however it
// ends: its change check's, and those its reads took at cache misses. An
// entry point nested in another (a BLOB opened for a filter's condition,
// a second cursor read from a callback filter) leaves the outer one's hold
// in place; the outermost one also ends holds taken outside any entry
// point (a record lock's), so none outlives the call that follows.
#pragma once

#include <algorithm>

#include "engine/cursors/data_cursor.h"
#include "engine/sessions/data_table.h"
#include "engine/storage/errors/engine_error.h"

namespace engine {

class TReadUnlockScope {
public:
    explicit TReadUnlockScope(TDataCursor &Cursor) {
        if (Cursor.Exclusive() || Cursor.MarkedReadOnly() || Cursor.DataTable() == nullptr)
            return;
        FTable = Cursor.DataTable();
        FOuter = FTable->EnterReadScope() == 0;
        FHolds = FTable->ReadHolds();
    }
    ~TReadUnlockScope() {
        if (FTable == nullptr)
            return;
        FTable->LeaveReadScope();
        // Mostly there is nothing to let go: no call then. A nested one
        // leaves the hold a statement run keeps.
        const int32_t downTo = FOuter ? 0 : std::max(FHolds, FTable->KeepsReadHold() ? 1 : 0);
        if (FTable->ReadHolds() <= downTo)
            return;
        try {
            FTable->ReleaseReadHolds(downTo);
        } catch (const EDUVUZOEngineError &) {
            // The lock goes with the table's files when they close.
        }
    }
    TReadUnlockScope(const TReadUnlockScope &) = delete;
    TReadUnlockScope &operator=(const TReadUnlockScope &) = delete;

private:
    TDataTable *FTable = nullptr;
    bool FOuter = false;
    int32_t FHolds = 0;
};

} // namespace engine
