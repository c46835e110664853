// A table file laid out as a header area followed by fixed-size blocks
// numbered from 1, read and written through a cache of blocks kept in
// most-recently-used order. The data, index and BLOB files are its kinds:
// each supplies its buffer class, sizes, limits, header handling and
// read-ahead policy.
//
// Block n starts at HeaderSize + (n - 1) * IOBlockSize. A block appended at
// the end exists only in the cache until it is written. A buffer that is
// dirty or in use is never recycled, and a dirty buffer stays dirty until a
// write of it has succeeded.
//
// All-or-nothing changes: while an undo scope is open, the cache keeps the
// image each block had when the scope first met it (at its first fetch in
// the scope, or at the opening for a block already held), the kind keeps
// its header, and no dirty block is written to make room (the cache grows
// instead), so nothing of the change reaches the file before a flush. A
// rollback puts the images and the header back; a commit forgets them.
//
// Frames: a kind whose blocks are much smaller than a memory page (the data
// file's records) has the cache hold them packed, several consecutive
// blocks to one frame the kind sizes, with a dirty and a held mark per
// block. A miss reads whole frames, so the neighbours of a block come with
// it, and a cached block costs its bytes and two bits, not an object and a
// map entry of its own. What a fetch of such a block hands out is a view:
// a buffer of the kind over the block's bytes inside its frame, lent while
// it is held and taken back by its last release. Everything else (undo
// images, write-back, recycling) works on frames; a block is written only
// when it is dirty, never because a neighbour is.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/storage/block_map.h"
#include "engine/storage/cache_hooks.h"
#include "engine/storage/engine_file.h"
#include "engine/storage/set_aside_blocks.h"

namespace engine {

class TBufferedFile;

// The contents of a file's cache buffers: areas of one block's size carved
// from chunks of many blocks and kept for reuse when a buffer goes, so that
// filling and refilling the cache allocates a chunk now and then instead of
// a block every time, and a block's bytes lie beside its neighbours' rather
// than wherever the heap had room. Areas of any other size come from the
// heap. Buffers share the pool they were made with; it lives until the
// last of them.
class TBlockPool {
public:
    explicit TBlockPool(size_t BlockBytes) : FBlockBytes(BlockBytes) {}
    TBlockPool(const TBlockPool &) = delete;
    TBlockPool &operator=(const TBlockPool &) = delete;

    size_t BlockBytes() const { return FBlockBytes; }
    uint8_t *Allocate(size_t Bytes);
    void Release(uint8_t *Area, size_t Bytes);

private:
    std::mutex FSection;
    const size_t FBlockBytes;
    std::vector<std::unique_ptr<uint8_t[]>> FChunks;
    // Blocks released, taken again first.
    std::vector<uint8_t *> FFree;
    // The newest chunk's blocks not yet handed out: FUncarved from FCarve.
    uint8_t *FCarve = nullptr;
    size_t FUncarved = 0;
    // The newest chunk's bytes made ready for writing up to FReady, and its
    // end; the run made ready next.
    uint8_t *FReady = nullptr;
    uint8_t *FChunkEnd = nullptr;
    size_t FReadyRun = 0;
};

// The allocator of a buffer's bytes, over its file's pool.
template <typename T> class TBlockAllocator {
public:
    using value_type = T;
    explicit TBlockAllocator(std::shared_ptr<TBlockPool> Pool) : FPool(std::move(Pool)) {}
    template <typename U> TBlockAllocator(const TBlockAllocator<U> &Other) : FPool(Other.Pool()) {}
    T *allocate(size_t Count) { return reinterpret_cast<T *>(FPool->Allocate(Count * sizeof(T))); }
    void deallocate(T *Area, size_t Count) { FPool->Release(reinterpret_cast<uint8_t *>(Area), Count * sizeof(T)); }
    const std::shared_ptr<TBlockPool> &Pool() const { return FPool; }
    template <typename U> bool operator==(const TBlockAllocator<U> &Other) const { return FPool == Other.Pool(); }

private:
    std::shared_ptr<TBlockPool> FPool;
};

// One cached block.
class TBuffer {
public:
    explicit TBuffer(TBufferedFile &Owner);
    // Size bytes of zeros instead of the file's buffer size: a frame's bytes
    // taken at once, not a block's grown into them.
    TBuffer(TBufferedFile &Owner, int32_t Size);
    virtual ~TBuffer() = default;
    TBuffer(const TBuffer &) = delete;
    TBuffer &operator=(const TBuffer &) = delete;

    // Takes IsDirty, Number and the bytes both sizes hold.
    virtual void Copy(const TBuffer &ToCopy);
    // Size bytes in (marking the buffer dirty) or out.
    virtual void CopyBuffer(const void *BufferToCopy);
    virtual void CopyToBuffer(void *BufferToCopyTo) const;
    // Zero contents, clean. DefinitionPos selects a page's index definition.
    virtual void Initialize(int32_t DefinitionPos);
    // As Initialize, for a buffer that Read fills next: a kind whose Read
    // writes every byte it later uses need not clear the old ones first.
    virtual void InitializeForRead(int32_t DefinitionPos) { Initialize(DefinitionPos); }
    // The block image of the file in and out; both leave the buffer clean.
    // Kinds add their headers and encryption.
    virtual void Read(const void *ReadBuffer);
    virtual void Write(void *WriteBuffer);
    virtual bool IsEqualTo(const TBuffer &ToCompare) const;
    virtual bool IsEqualToBuffer(const void *BufferToCompare) const;

    void IncUseCount() { ++FUseCount; }
    void DecUseCount() {
        if (FUseCount > 0)
            --FUseCount;
    }
    void ClearUseCount() { FUseCount = 0; }
    void SetNumber(int32_t Value) { FNumber = Value; }
    // Grows the allocation zero-filled, to exactly Value bytes; never
    // shrinks it, except that 0 frees it. A view only takes the size: bytes past its block read as
    // zeros and are not kept.
    void SetSize(int32_t Value);
    // Size 0 with the allocation kept, for a kind that sizes its contents
    // again before it uses them: a page refilled from the cache's recycled
    // buffer takes its room back without a free, an allocation and a second
    // zero-fill.
    void EmptyKeepingRoom() {
        NewContents();
        FSize = 0;
    }

    TBufferedFile &BufferedFile() const { return FBufferedFile; }
    uint8_t *Buffer() { return FView != nullptr ? FView : FBuffer.data(); }
    const uint8_t *Buffer() const { return FView != nullptr ? FView : FBuffer.data(); }
    // A view's dirty mark is its block's mark in the frame.
    bool IsDirty() const { return FFrame != nullptr ? FFrame->SlotDirty(FSlot) : FIsDirty; }
    void SetIsDirty(bool Value) {
        if (FFrame != nullptr) {
            FFrame->SetSlotDirty(FSlot, Value);
        } else {
            FIsDirty = Value;
            NewContents();
        }
    }
    // Changes whenever the contents may have: each buffer made, initialised,
    // read, copied, resized or marked, and each dirty one put back (its
    // holder may have written through Buffer()), takes a number no buffer of
    // the process had before. A copy that kept the stamp it was taken at
    // still matches the buffer while the stamps are equal, so a reader can
    // tell an unchanged block from a changed one without comparing bytes.
    uint64_t ContentStamp() const { return FContentStamp; }
    // The stamp the next new contents of any buffer of the process take:
    // while it stays, no buffer has taken new contents.
    static uint64_t NextStamp() { return NextContentStamp.load(std::memory_order_seq_cst); }
    uint16_t UseCount() const { return FUseCount; }
    TBuffer *NextBuffer() const { return FNextBuffer; }
    TBuffer *PrevBuffer() const { return FPrevBuffer; }
    int32_t Number() const { return FNumber; }
    int32_t Size() const { return FSize; }

protected:
    // Grows the allocation to at least Bytes, zero-filled, whatever Size
    // says: kinds whose Size follows their contents' use keep room for a
    // whole block.
    void ReserveContents(int32_t Bytes);
    // Bytes allocated, whatever Size says.
    size_t AllocatedBytes() const { return FBuffer.size(); }
    // Clean, with new contents, the bytes left as they are.
    void Unmark();

private:
    friend class TBufferedFile;
    void GrowContents(size_t Bytes);
    // Bytes of a block image that Read and Write move.
    size_t ImageBytes() const;
    // Bytes of the block a view is lent over that its size covers.
    size_t ViewBytes() const { return std::min(static_cast<size_t>(std::max(FSize, 0)), FViewBytes); }

    // A frame's marks, one bit per block; a frame is dirty while any of its
    // blocks is.
    static constexpr int32_t MostSlots = 128;
    bool SlotDirty(int32_t Slot) const { return (FDirtySlots[Slot / 64] >> (Slot % 64)) & 1; }
    void SetSlotDirty(int32_t Slot, bool Value) {
        SetBit(FDirtySlots, Slot, Value);
        FIsDirty = (FDirtySlots[0] | FDirtySlots[1]) != 0;
    }
    bool SlotHeld(int32_t Slot) const { return (FHeldSlots[Slot / 64] >> (Slot % 64)) & 1; }
    static void SetBit(uint64_t (&Bits)[2], int32_t Slot, bool Value) {
        const uint64_t bit = uint64_t{1} << (Slot % 64);
        Bits[Slot / 64] = Value ? Bits[Slot / 64] | bit : Bits[Slot / 64] & ~bit;
    }

    void NewContents() { FContentStamp = NextContentStamp.fetch_add(1, std::memory_order_seq_cst); }
    static std::atomic<uint64_t> NextContentStamp;

    TBufferedFile &FBufferedFile;
    uint64_t FContentStamp = 0;
    bool FIsDirty = false;
    uint16_t FUseCount = 0;
    int32_t FNumber = 0;
    std::vector<uint8_t, TBlockAllocator<uint8_t>> FBuffer;
    int32_t FSize = 0;
    TBuffer *FNextBuffer = nullptr;
    TBuffer *FPrevBuffer = nullptr;
    // Of a frame: its blocks' marks.
    uint64_t FDirtySlots[2] = {};
    uint64_t FHeldSlots[2] = {};
    // Of a view: the frame, the block's place in it and its bytes.
    TBuffer *FFrame = nullptr;
    int32_t FSlot = 0;
    uint8_t *FView = nullptr;
    size_t FViewBytes = 0;
};

class TBufferedFile : public TEngineFile {
public:
    explicit TBufferedFile(TCacheTable &Owner);
    ~TBufferedFile() override;

    void OpenFile() override;
    void CloseFile() override;
    void CreateFile() override;
    // Whatever reaches the file otherwise than through the cache drops the
    // side copies (see SideCopyBytes) first.
    void Write(const void *Buffer, int32_t NumBytes) override;
    void CopyFromFile(const std::string &FromName, TCallbackClientData ClientData,
                      const TCopyFileCallback &CopyFileCallback, uint16_t ProgressPercent) override;
    void CopyFrom(TEngineFile &EngineFile, int64_t TotalBytes, TCallbackClientData ClientData,
                  const TCopyFileCallback &CopyFileCallback, uint16_t ProgressPercent) override;

    // Supplied by each kind.
    virtual std::unique_ptr<TBuffer> CreateBuffer() = 0;
    [[noreturn]] virtual void RaiseCorruptError() = 0;
    // Raises 9479 when one more block would pass the engine's limits.
    virtual void CheckFileLimits() = 0;
    virtual void IncIOBlocksUsed() = 0;
    virtual int32_t GetMaxBuffers() = 0;
    virtual int32_t GetDefaultReadAheadBuffers() = 0;
    virtual int32_t GetIOBlockSize() = 0;
    virtual int32_t GetBufferSize() = 0;
    virtual int64_t GetHeaderSize() = 0;
    virtual int32_t GetIOBlocksUsed() = 0;
    virtual int32_t GetLastUpdateStamp() = 0;
    virtual int32_t GetMRUBuffers() = 0;
    virtual int32_t GetBufferExpand() = 0;
    // Blocks packed into one cache frame (see above); 1, none packed, by
    // default.
    virtual int32_t GetBlocksPerFrame() { return 1; }
    // A block as the cache keeps it from its image in the file and back, in
    // place; used for blocks packed in frames, whose kind reads and writes
    // no buffer of its own.
    virtual void DecodeBlock(uint8_t * /*Block*/) {}
    virtual void EncodeBlock(uint8_t * /*Block*/) {}
    // Blocks worth reading on a miss, the one asked for included.
    virtual int32_t GetReadAheadCount(TCacheCursor *DataCursor, uint8_t Direction);
    // Scattered blocks worth reading on a miss (see
    // TCacheCursor::GetScatteredReadAhead); none by default.
    virtual void GetScatteredReadAhead(TCacheCursor * /*DataCursor*/, int32_t /*Count*/, uint8_t /*Direction*/,
                                       std::vector<int32_t> & /*Numbers*/) {}
    virtual void InitializeBuffers();
    virtual void ReadHeader() = 0;
    // True when the header was written (forced, or it had changes).
    virtual bool WriteHeader(bool ForceHeader) = 0;
    virtual void UpdateHeaderStamp() = 0;
    // Cuts every block off the file at the next write-back.
    virtual void ClearHeader();
    virtual void CheckHeader() = 0;
    virtual bool RepairHeader(TCacheCursor *DataCursor, bool VerifyOnly) = 0;
    virtual bool CheckForChanges() = 0;

    // Fetches block BufferNum with its use count raised; pair it with
    // PutBuffer. False (BufferToGet nil) when another process changed the
    // table: the caller refreshes and starts over. Direction: 0 none,
    // 1 forward, 2 backward.
    bool GetBuffer(TCacheCursor *DataCursor, int32_t DefinitionPos, int32_t BufferNum, bool ReadAhead,
                   uint8_t Direction, TBuffer *&BufferToGet);
    void PutBuffer(TBuffer *BufferToRelease);
    // The same for a holder that only read the bytes: a dirty block keeps
    // its content stamp, so that a reader's copy of it stays trusted while
    // no writer puts it back. Every other release of a dirty block takes a
    // new stamp, as its holder may have written through the bytes alone.
    void PutUnchangedBuffer(TBuffer *BufferToRelease) { Release(BufferToRelease, false); }
    // For a walk that wants each block once (a filter's pass along an
    // index's leaves): block BufferNum as the file holds it, copied into Out
    // (a block's bytes), placing nothing in the cache, so that the walk
    // neither allocates nor pushes out what others want, and adding no
    // window to the file's mapping (a passing read). prCached where a fetch
    // must do the work: the cache holds the block (perhaps newer than the
    // file), an undo scope is open, blocks are packed in frames, or the
    // block is a new one at the end; prChanged, reading nothing, when
    // another process changed the table (as GetBuffer's false).
    enum TPastCacheRead : uint8_t { prRead, prCached, prChanged };
    TPastCacheRead ReadPastCache(TCacheCursor *DataCursor, int32_t BufferNum, uint8_t *Out);
    // The bytes of block Number where the cache holds its frame, for a
    // reader that copies them out at once and keeps no hold (a cursor's
    // current record): counted a hit and moved to the head as a fetch
    // would, without a view lent and taken back. nullptr where a fetch must
    // do the work: blocks not packed in frames, an undo scope open (a fetch
    // keeps the frame's image), a number outside the blocks, or the frame
    // not cached.
    uint8_t *CachedBlockBytes(int32_t Number);
    // New blocks after the last, each started empty and marked dirty, as a
    // fetch of it, a write through its bytes and a put back leave it, for a
    // writer that fills their bytes at once and keeps no hold (a batch of
    // appended records): no view lent and taken back. AppendFrame finds (or
    // starts) the frame the next block lies in, checked and imaged once, with
    // Room set to how many blocks after the last it holds; nullptr, nothing
    // changed, where a fetch must do the work: blocks not packed in frames,
    // or the frame partly in the file but not cached. AppendBlockBytesIn
    // starts the next block in it, the file's limits checked for each. The
    // frame stays good while no other block of the file is fetched, made or
    // dropped.
    TBuffer *AppendFrame(int32_t &Room);
    uint8_t *AppendBlockBytesIn(TBuffer &Frame);
    // The copy of block Number that a miss in a scattered walk read past the
    // cache with the walk's next blocks (see ReadScattered), for the same
    // kind of reader; nullptr where none is kept. A copy is taken only of a
    // block whose frame is not cached, so the file held what this process
    // sees, and every copy goes as soon as that may stop being so: at any
    // frame placed (a block can change only in a cached frame), any write or
    // cut of the file, the cache dropped (a rollback, another process's
    // change) and an undo scope opened or ended.
    uint8_t *SideCopyBytes(int32_t Number);
    // The content stamp of block Number where the cache holds it, not
    // packed in a frame and held by no one, for a reader that kept a copy
    // with its stamp and only asks whether it still matches: counted a hit
    // and moved to the head as a fetch would. 0 where a fetch must tell (not
    // cached, held, or an undo scope open, whose fetch keeps an image).
    uint64_t CachedBlockStamp(int32_t Number);
    // Writes every dirty unused block, each run of consecutive blocks in one
    // write (a run past 1 MiB in several); true when anything was written. A run whose write fails stays
    // dirty and the error (9218) is raised. Not Internal, a dirty block in
    // use is corrupt.
    bool FlushBuffers(bool Internal);
    // The numbers of the dirty blocks in the cache, set aside ones
    // included, which a flush would write (a commit's journal keeps what
    // they overwrite).
    std::vector<int32_t> DirtyBlockNumbers() const;
    // Inside a transaction, between its changes, a cache of packed blocks
    // past its budget by a quarter drops its least recently used frames
    // that no one holds and that the file holds whole, setting their dirty
    // blocks aside (set_aside_blocks.h) instead of keeping each whole frame
    // until the commit: a long transaction's cache grows by the bytes it
    // changed, not by a frame per change. A frame read again takes its
    // blocks back, dirty; a flush writes them as it writes the frames'; a
    // rollback drops them with the cache. Never inside an undo scope, whose
    // rollback puts back only the frames it met in the cache.
    void SetAsideDirtyFrames();
    size_t SetAsideCount() const { return FSetAside.size(); }
    // Drops every buffer, written or not.
    void FreeBuffers();
    // Shrinks the cache to the budget where clean buffers allow, writing
    // dirty ones to make room except inside a transaction.
    void AdjustBuffers();
    // HeaderSize + IOBlocksUsed * IOBlockSize, appended blocks included.
    int64_t GetFileSize();
    // Ends the file at GetFileSize at the next write-back instead of now, so
    // that the cut joins the write-back's journal, which keeps the bytes it
    // cuts off: a write-back that fails puts the file back whole. Until then
    // the blocks past the end stay on disk, unread. FreeBuffers drops it with
    // the other unwritten changes.
    void CutAtWriteBack() { FCutPending = true; }
    bool CutPending() const { return FCutPending; }
    // Makes the pending cut, when the file is longer; true when one was
    // pending.
    bool MakePendingCut();

    // Undo scope of an all-or-nothing change (see above); nesting is the
    // table's business, a file has one scope at a time. A rollback leaves
    // restored blocks dirty (a later flush rewrites them) and drops the
    // blocks appended in the scope; when the cache was dropped meanwhile
    // (change detection, a transaction's rollback) there is nothing left to
    // put back and the header read since stays. Rollback holds no fetch and
    // does not raise for anything the file holds. A commit makes the room
    // the scope could not make: a cache that grew in the scope only because
    // it might not write then writes its dirty blocks and shrinks back (an
    // exclusive table, which writes only to make room, would otherwise keep
    // every block it ever changed). Growth while the table holds its writes
    // (a transaction, a repair) waits for the table's own write-back.
    void StartUndo();
    void CommitUndo();
    void RollbackUndo();
    bool UndoOpen() const { return FUndo != nullptr; }

    TCacheTable &DataTable() const { return FDataTable; }
    std::string TableName() { return FDataTable.TableName(); }
    std::string ProperDataDirectoryName() { return FDataTable.ProperDataDirectoryName(); }
    int32_t IOBlockSize() { return GetIOBlockSize(); }
    int32_t BufferSize() { return GetBufferSize(); }
    int32_t IOBlocksUsed() { return GetIOBlocksUsed(); }
    int64_t HeaderSize() { return GetHeaderSize(); }
    int64_t FileSize() { return GetFileSize(); }
    int32_t MRUBuffers() { return GetMRUBuffers(); }
    int32_t BufferExpand() { return GetBufferExpand(); }
    int32_t LastUpdateStamp() { return GetLastUpdateStamp(); }
    int32_t CacheHits() const { return FCacheHits; }
    // Fetches the cache could not serve (blocks read ahead are no misses);
    // Reads counts the transfers from the file.
    int32_t CacheMisses() const { return FCacheMisses; }
    int32_t Reads() const { return FReads; }
    int64_t TotalReads() const { return FTotalReads; }
    int32_t Writes() const { return FWrites; }
    int32_t ReadAheadBuffers() const { return FReadAheadBuffers; }
    void SetReadAheadBuffers(int32_t Value) { FReadAheadBuffers = Value; }
    // The cache size in blocks, and the buffers (frames where blocks are
    // packed) it holds.
    int32_t BufferCapacity() const { return FCapacity * FFrameBlocks; }
    size_t BufferCount() const { return FBuffers.size(); }
    // Blocks one cached buffer holds: above 1 where they are packed.
    int32_t FrameBlocks() const { return FFrameBlocks; }
    TBuffer *FirstBuffer() const { return FFirstBuffer; }
    TBuffer *LastBuffer() const { return FLastBuffer; }
    // The pool of the file's present block size, for a new buffer.
    std::shared_ptr<TBlockPool> BlockPool();
    // The pool for a new buffer of Bytes: the frame pool for a frame of a
    // file whose blocks are packed, else the block pool.
    std::shared_ptr<TBlockPool> PoolFor(size_t Bytes);

protected:
    // The kind's header as a scope found it: kept at the opening, put back at
    // a rollback, forgotten at a commit. The update stamp never goes back
    // (other processes may have seen it move), and a header put back is
    // written again at the next flush. Kinds without a header keep nothing.
    virtual void KeepHeader() {}
    virtual void RestoreHeader() {}
    virtual void ForgetHeader() {}

    // Errors name the table and its database.
    TEngineErrorContext ErrorContext() override;
    // The cache size a kind's budget allows: BudgetBytes over the bytes of
    // one buffer (or BudgetCount without contents), at most BudgetCount, at
    // least 1. Blocks packed FrameBlocks to a buffer share its object.
    static int32_t BudgetedBufferCount(int64_t BudgetBytes, int32_t BudgetCount, int32_t BufferBytes,
                                       int32_t FrameBlocks = 1);
    // Ends the file at Position (a write of nothing there), flushed to disk
    // when the session asks for it.
    void CutFileAt(int64_t Position);
    // The transfer area of reads, which kinds also use for definition areas.
    std::vector<uint8_t> &ReadArea() { return FReadBuffer; }

private:
    int64_t BlockPosition(int32_t Number) { return GetHeaderSize() + int64_t(Number - 1) * GetIOBlockSize(); }
    // The cached buffer of block Number, nullptr when none.
    TBuffer *CachedBuffer(int32_t Number) const;
    // The same, looked for among the most recently used first, and moved
    // to the head and counted a hit when found.
    TBuffer *LookUp(int32_t Number);
    void LinkAtHead(TBuffer *Buffer);
    void Unlink(TBuffer *Buffer);
    void MoveToHead(TBuffer *Buffer);
    // Buffers it passes that cannot leave (dirty or held) go to the head of
    // the list: a transaction's thousands of dirty blocks would otherwise
    // gather at the tail and be walked past on every miss. Gives up after a
    // few hundred (nullptr): the cache is then as good as full.
    TBuffer *LeastRecentlyUsedFree();
    // Takes clean unused buffers out of the MRU list, least recently used
    // first, until Numbers holds Count; they stay in FBuffers.
    void UnlinkLeastRecentlyUsedFree(size_t Count, std::vector<int32_t> &Numbers);
    // Raises a fetched buffer's use count, counting it as held.
    void Hold(TBuffer &Buffer);
    // A buffer for block Number (or frame Number), at the head of the MRU
    // list but not yet in FBuffers: a spare or new one while the cache has
    // room, else the least recently used clean and unused one. ReadOver:
    // the caller reads a block image over it at once.
    std::unique_ptr<TBuffer> ObtainBuffer(int32_t Number, int32_t DefinitionPos, bool ReadOver = false);
    // Moves the unused unframed buffers of FBuffers (a few) to FSpareBuffers.
    void KeepSpareBuffers();

    // Packed blocks ---------------------------------------------------------
    bool Framed() const { return FFrameBlocks > 1; }
    int32_t FrameOf(int32_t Block) const { return (Block - 1) / FFrameBlocks + 1; }
    int32_t FirstBlockOf(int32_t Frame) const { return (Frame - 1) * FFrameBlocks + 1; }
    // The frame's first block lies past Blocks.
    bool FrameAfter(const TBuffer &Frame, int64_t Blocks) const {
        return Framed() ? FirstBlockOf(Frame.Number()) > Blocks : Frame.Number() > Blocks;
    }
    // The cache size the budget of blocks allows, in buffers.
    int32_t BudgetedCapacity() { return std::max(GetMaxBuffers() / FFrameBlocks, 1); }
    // A cached frame for FrameNumber, none of whose blocks is in the file
    // yet (blocks set aside for it taken back).
    TBuffer &CacheNewFrame(int32_t FrameNumber);
    // Block Number, the file's next, cleared in Frame and counted used;
    // its slot marked dirty when Dirty (a write that lends no view).
    uint8_t *StartAppendedBlock(TBuffer &Frame, int32_t Number, bool Dirty);
    bool GetFramedBuffer(TCacheCursor *DataCursor, int32_t BufferNum, bool ReadAhead, uint8_t Direction,
                         TBuffer *&BufferToGet);
    // Reads Count frames, Frame first (Direction 1) or last (2), placing
    // those not cached.
    void ReadFrames(int32_t Frame, int32_t Count, uint8_t Direction);
    // The view of Block in its cached Frame, held.
    TBuffer *HoldView(TBuffer &Frame, int32_t Block);
    void ReleaseView(TBuffer *View);
    // PutBuffer's work; MayHaveWritten false for a holder that only read.
    void Release(TBuffer *BufferToRelease, bool MayHaveWritten);
    bool FlushFrames(bool Internal);
    void InsertBuffer(std::unique_ptr<TBuffer> Buffer);
    void ReadBlocks(int32_t DefinitionPos, int32_t BufferNum, int32_t Count, uint8_t Direction);
    // Reads Bytes at Position into Out under the file's section, as reads of
    // Kind (a TPhysicalFile::TReadKind), and counts the read. A read that
    // comes up short is an error unless the file may lack blocks only its
    // cache holds yet.
    int32_t ReadCounted(int64_t Position, uint8_t *Out, int32_t Bytes, uint8_t Kind);
    // Reads the scattered blocks the cursor will want next (see
    // TCacheCursor::GetScatteredReadAhead) under the lock the miss took,
    // so that its next fetches neither miss nor lock.
    void ReadScattered(TCacheCursor *DataCursor, int32_t DefinitionPos, uint8_t Direction);
    void PlaceBlock(int32_t DefinitionPos, int32_t Number, const uint8_t *Image);
    // Copies the blocks of Numbers (those inside the file whose frames are
    // not cached) past the cache, in their order, in place of those kept.
    void ReadSideCopies(const std::vector<int32_t> &Numbers);
    void ForgetSideCopies() {
        FSideNumbers.clear();
        FSideSlots.clear();
        FSideNext = 0;
    }
    // Dirty blocks may be written to make room: never inside a transaction
    // (a rollback drops them) or an undo scope (a change not finished).
    bool MayWriteToMakeRoom() { return FUndo == nullptr && !FDataTable.HoldsWrites(); }
    // The block's image as the open scope first meets it.
    void KeepImage(const TBuffer &Buffer);

    struct TUndoImages;
    void PoolImages(TUndoImages &Undo);
    struct TUndoImages {
        // Blocks past this one were appended in the scope.
        int32_t BlocksUsed = 0;
        // A flush wrote blocks while the scope was open.
        bool Wrote = false;
        // The cache grew because the scope kept it from writing to make room.
        bool Grew = false;
        std::map<int32_t, std::unique_ptr<TBuffer>> Images;
    };

    TCacheTable &FDataTable;
    std::vector<uint8_t> FReadBuffer;
    int32_t FReadSize = 0;
    int64_t FReadFilePos = 0;
    std::vector<uint8_t> FWriteBuffer;
    TBuffer *FFirstBuffer = nullptr;
    TBuffer *FLastBuffer = nullptr;
    // By block number: a miss places and recycles a block in constant time
    // however large a transaction grew the cache; writes sort what they take.
    TBlockMap<TBuffer> FBuffers;
    int32_t FCapacity = 1;
    // Buffers whose use count is above 0.
    int32_t FBuffersInUse = 0;
    // The cache's size when a transaction's walk last found nothing to
    // drop; 0 when none did.
    size_t FUnadjustableSize = 0;
    std::vector<TBuffer *> FWriteBuffers;
    std::vector<int32_t> FScattered;
    // Side copies: the numbers of the walk's next blocks in its order, each
    // with its copy's place among the decoded bytes (-1 for a block whose
    // frame was cached, which the walk finds there), the bytes one block
    // after another, and where the next look-up starts: a walk's look-up
    // costs one comparison whether it finds a copy or not.
    std::vector<int32_t> FSideNumbers;
    std::vector<int32_t> FSideSlots;
    std::vector<uint8_t> FSideBytes;
    std::vector<int64_t> FSidePositions;
    size_t FSideNext = 0;
    // The block size the copies were read with.
    size_t FSideBlockSize = 0;
    std::shared_ptr<TBlockPool> FBlockPool;
    std::shared_ptr<TBlockPool> FFramePool;
    // The map entry of the buffer recycled last, kept for the block that
    // takes its place.
    decltype(FBuffers)::node_type FSpareEntry;
    int32_t FCacheHits = 0;
    int32_t FCacheMisses = 0;
    int32_t FReads = 0;
    int64_t FTotalReads = 0;
    int32_t FWrites = 0;
    int32_t FReadAheadBuffers = 1;
    std::unique_ptr<TUndoImages> FUndo;
    bool FCutPending = false;
    std::vector<std::unique_ptr<TBuffer>> FImagePool;
    // Unframed buffers FreeBuffers dropped, for ObtainBuffer to take again;
    // a close frees them.
    std::vector<std::unique_ptr<TBuffer>> FSpareBuffers;
    // Blocks per cached buffer, fixed while the cache holds any.
    int32_t FFrameBlocks = 1;
    // A transaction's dirty blocks whose frames left the cache.
    TSetAsideBlocks FSetAside;
    // The cache's size after the last walk that set blocks aside.
    size_t FSetAsideFloor = 0;
    // The set aside blocks of a frame just read go back into it, dirty.
    void TakeBackSetAside(TBuffer &Frame);
    // Views: every one made, those lent out, those free.
    std::vector<std::unique_ptr<TBuffer>> FViews;
    std::vector<TBuffer *> FHeldViews;
    std::vector<TBuffer *> FFreeViews;
    // Dirty packed blocks a flush writes: number and frame (nullptr for a
    // block set aside).
    std::vector<std::pair<int32_t, TBuffer *>> FWriteSlots;
};

} // namespace engine
