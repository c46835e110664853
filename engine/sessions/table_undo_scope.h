// An all-or-nothing change of a table: the table's undo scope opened for
// the life of the object and rolled back unless committed, so that a change
// that raises half-way leaves every block and header of the table as it was.
#pragma once

#include "engine/sessions/data_table.h"

namespace engine {

class TTableUndoScope {
public:
    explicit TTableUndoScope(TDataTable &Table) : FTable(Table) { FTable.StartUndo(); }
    ~TTableUndoScope() {
        if (!FCommitted)
            FTable.RollbackUndo();
    }
    TTableUndoScope(const TTableUndoScope &) = delete;
    TTableUndoScope &operator=(const TTableUndoScope &) = delete;

    void Commit() {
        if (FCommitted)
            return;
        FCommitted = true;
        FTable.CommitUndo();
    }

private:
    TDataTable &FTable;
    bool FCommitted = false;
};

} // namespace engine
