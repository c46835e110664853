/*
 * Moves a cursor's hold from one cached block to the next: fetching, allocating and move
 * assignment let the old block go first, so a TBlockRef holds at most one, and a failed fetch or
 * allocation leaves it empty.
 */
#include "engine/cursors/blob_chain.h"

#include "engine/cursors/data_cursor.h"

namespace engine {

TBlockRef &TBlockRef::operator=(TBlockRef &&Other) noexcept {
    if (this != &Other) {
        Release();
        FCursor = Other.FCursor;
        FBlock = Other.FBlock;
        Other.FBlock = nullptr;
    }
    return *this;
}

bool TBlockRef::Fetch(int32_t Number, int32_t ReadAheadBlocks) {
    Release();
    TBlock *block = nullptr;
    if (!FCursor->GetBlock(Number, ReadAheadBlocks, block))
        return false;
    FBlock = block;
    return true;
}

bool TBlockRef::Allocate() {
    Release();
    TBlock *block = nullptr;
    if (!FCursor->AllocateBlock(block))
        return false;
    FBlock = block;
    return true;
}

void TBlockRef::Release() {
    if (FBlock == nullptr)
        return;
    TBlock *block = FBlock;
    // Cleared before PutBlock, so the block cannot be put back twice.
    FBlock = nullptr;
    FCursor->PutBlock(block);
}

} // namespace engine
