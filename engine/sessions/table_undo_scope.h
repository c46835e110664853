// An all-or-nothing change: an undo scope opened for the life of the object
// and rolled back unless committed, so that a change that raises half-way
// leaves everything the scope covers as it was. The owner is a table (its
// blocks and headers) or anything else with the same three operations.
#pragma once

#include "engine/sessions/data_table.h"

namespace engine {

template <typename TOwner> class TUndoScope {
public:
    explicit TUndoScope(TOwner &Owner) : FOwner(Owner) { FOwner.StartUndo(); }
    ~TUndoScope() {
        if (!FCommitted)
            FOwner.RollbackUndo();
    }
    TUndoScope(const TUndoScope &) = delete;
    TUndoScope &operator=(const TUndoScope &) = delete;

    void Commit() {
        if (FCommitted)
            return;
        FCommitted = true;
        FOwner.CommitUndo();
    }

private:
    TOwner &FOwner;
    bool FCommitted = false;
};

using TTableUndoScope = TUndoScope<TDataTable>;

} // namespace engine
