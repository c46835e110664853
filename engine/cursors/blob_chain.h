// Walking the chain of blocks that holds a BLOB value: a block held until
// it is let go (put back on every path, or forgotten when the table dropped
// its cache together with it), and the blocks met so far, so that a chain
// that loops or reaches outside the file is seen before it is followed.
#pragma once

#include <cstdint>
#include <unordered_set>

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

class TChainWalk {
public:
    // Notes a block of the chain; false when it is not a block of the file
    // (1..BlocksUsed) or the chain met it before.
    bool Enter(int32_t Number, int32_t BlocksUsed);

private:
    std::unordered_set<int32_t> FMet;
};

} // namespace engine
