// Walking the chain of blocks that holds a BLOB value: a block held until
// it is let go (put back on every path, or forgotten when the table dropped
// its cache together with it), and the rule that keeps a walk from looping
// or leaving the file.
#pragma once

#include <cstdint>

namespace engine {

class TDataCursor;
class TBlock;

class TBlockRef {
public:
    explicit TBlockRef(TDataCursor &Cursor) : FCursor(&Cursor) {}
    ~TBlockRef() { Release(); }
    TBlockRef(const TBlockRef &) = delete;
    TBlockRef &operator=(const TBlockRef &) = delete;
    // Lets the block held go and takes Other's.
    TBlockRef &operator=(TBlockRef &&Other) noexcept;

    // Lets the block held go and fetches another, with what the cache may
    // read ahead from it. False when another process changed the table:
    // nothing is held then.
    bool Fetch(int32_t Number, int32_t ReadAheadBlocks);
    // Lets the block held go and takes an empty one off the free chain (or
    // a new one at the end); false as Fetch.
    bool Allocate();
    void Release();
    // The table dropped its cache and the block held with it: nothing is
    // put back.
    void Forget() { FBlock = nullptr; }

    bool Held() const { return FBlock != nullptr; }
    TBlock &operator*() const { return *FBlock; }
    TBlock *operator->() const { return FBlock; }

private:
    TDataCursor *FCursor;
    TBlock *FBlock = nullptr;
};

// A chain's blocks link both ways. When every block followed is checked to
// link back to the one before it, a chain can only come round again to its
// first block (a block met twice otherwise has two blocks before it): a
// next block that is the chain's first, or no block of the file, is
// refused, and so is one that does not link back.
inline bool MayFollowInChain(int32_t Next, int32_t First, int32_t BlocksUsed) {
    return Next >= 1 && Next <= BlocksUsed && Next != First;
}

} // namespace engine
