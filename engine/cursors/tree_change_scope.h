// The undo scope of one change of a tree, through its page store: opened
// for the life of the object and rolled back unless committed, so that a
// change that raises leaves the tree as it was.
#pragma once

#include "engine/cursors/index_page_store.h"

namespace engine {

class TTreeChangeScope {
public:
    explicit TTreeChangeScope(TIndexPageStore &Store) : FStore(Store) { FStore.StartUndo(); }
    ~TTreeChangeScope() {
        if (!FCommitted)
            FStore.RollbackUndo();
    }
    TTreeChangeScope(const TTreeChangeScope &) = delete;
    TTreeChangeScope &operator=(const TTreeChangeScope &) = delete;

    void Commit() {
        if (FCommitted)
            return;
        FCommitted = true;
        FStore.CommitUndo();
    }

private:
    TIndexPageStore &FStore;
    bool FCommitted = false;
};

} // namespace engine
