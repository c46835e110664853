#include "engine/storage/buffered_file.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

#include "engine/storage/data_engine.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/os/os_memory.h"
#include "engine/storage/physical_file.h"
#include "platform/rtl/assert.h"

namespace engine {

// TBlockPool ---------------------------------------------------------------------

namespace {

// A pool's first chunk is small and comes from the heap beside the table's
// other objects: most pools (a table's record buffers, the frames of a small
// table) never hand out more, and a chunk of its own for each would be a
// mapping made and removed, and a page touched, per pool.
constexpr size_t FirstChunkBytes = 16 * 1024;
// Later chunks' blocks: at least 256 KiB, which the heap takes straight from
// the system instead of from its free lists.
constexpr size_t ChunkBytes = 256 * 1024;
// A pool past its first chunk is being filled (a cache growing, a result
// being written): runs of pages ahead of the blocks handed out, doubling up
// to the most, are made ready in one call each instead of a fault per page.
constexpr size_t FirstReadyRun = 16 * 1024;
constexpr size_t MostReadyRun = 128 * 1024;

} // namespace

uint8_t *TBlockPool::Allocate(size_t Bytes) {
    if (Bytes != FBlockBytes || Bytes == 0)
        return static_cast<uint8_t *>(::operator new(Bytes));
    std::lock_guard guard(FSection);
    if (!FFree.empty()) {
        uint8_t *area = FFree.back();
        FFree.pop_back();
        return area;
    }
    // The newest chunk's blocks are handed out in order as they are asked
    // for: listing them all at once would write a pointer per block (tens
    // of KiB for small records, fresh memory to fault in) that a pool of a
    // few record buffers never takes.
    if (FUncarved == 0) {
        const bool first = FChunks.empty();
        const size_t count = std::max<size_t>((first ? FirstChunkBytes : ChunkBytes) / FBlockBytes, 1);
        std::unique_ptr<uint8_t[]> chunk(new uint8_t[count * FBlockBytes]);
        FChunks.push_back(std::move(chunk));
        FCarve = FChunks.back().get();
        FUncarved = count;
        FChunkEnd = FCarve + count * FBlockBytes;
        FReady = first ? FChunkEnd : FCarve;
        FReadyRun = FirstReadyRun;
    }
    uint8_t *area = FCarve;
    FCarve += FBlockBytes;
    --FUncarved;
    if (FCarve > FReady && FReady < FChunkEnd) {
        FReadyRun = std::min(FReadyRun * 2, MostReadyRun);
        uint8_t *to = std::min(FChunkEnd, std::max(FCarve, FReady + FReadyRun));
        OsPrepareMemory(FReady, static_cast<size_t>(to - FReady));
        FReady = to;
    }
    return area;
}

void TBlockPool::Release(uint8_t *Area, size_t Bytes) {
    if (Bytes != FBlockBytes || Bytes == 0) {
        ::operator delete(Area);
        return;
    }
    std::lock_guard guard(FSection);
    FFree.push_back(Area);
}

// TBuffer ------------------------------------------------------------------------

// 0 stands for no stamp: no buffer ever has it.
std::atomic<uint64_t> TBuffer::NextContentStamp{1};

TBuffer::TBuffer(TBufferedFile &Owner) : TBuffer(Owner, Owner.BufferSize()) {}

TBuffer::TBuffer(TBufferedFile &Owner, int32_t Size)
    : FBufferedFile(Owner), FBuffer(TBlockAllocator<uint8_t>(Owner.PoolFor(static_cast<size_t>(std::max(Size, 0))))) {
    NewContents();
    SetSize(Size);
}

void TBuffer::ReserveContents(int32_t Bytes) {
    if (Bytes > 0 && static_cast<size_t>(Bytes) > FBuffer.size())
        GrowContents(static_cast<size_t>(Bytes));
}

void TBuffer::GrowContents(size_t Bytes) {
    // Exactly: a vector left to grow by itself doubles its room, which a
    // transaction's cache of thousands of changed pages would pay in full.
    FBuffer.reserve(Bytes);
    FBuffer.resize(Bytes, 0);
}

void TBuffer::SetSize(int32_t Value) {
    if (Value == FSize)
        return;
    NewContents();
    if (FView != nullptr) {
        FSize = std::max(Value, 0);
        return;
    }
    if (Value <= 0) {
        FBuffer.clear();
        FBuffer.shrink_to_fit();
        FSize = 0;
        return;
    }
    if (static_cast<size_t>(Value) > FBuffer.size())
        GrowContents(static_cast<size_t>(Value));
    FSize = Value;
}

size_t TBuffer::ImageBytes() const {
    return std::min<size_t>(static_cast<size_t>(std::max(FBufferedFile.BufferSize(), 0)), FBuffer.size());
}

void TBuffer::Copy(const TBuffer &ToCopy) {
    NewContents();
    FIsDirty = ToCopy.FIsDirty;
    FNumber = ToCopy.FNumber;
    std::copy(std::begin(ToCopy.FDirtySlots), std::end(ToCopy.FDirtySlots), std::begin(FDirtySlots));
    size_t bytes = static_cast<size_t>(std::max(std::min(FSize, ToCopy.FSize), 0));
    if (bytes > 0)
        std::memcpy(FBuffer.data(), ToCopy.FBuffer.data(), bytes);
}

void TBuffer::CopyBuffer(const void *BufferToCopy) {
    if (FView != nullptr) {
        std::memcpy(FView, BufferToCopy, ViewBytes());
        SetIsDirty(true);
        return;
    }
    if (FSize > 0)
        std::memcpy(FBuffer.data(), BufferToCopy, static_cast<size_t>(FSize));
    FIsDirty = true;
    NewContents();
}

void TBuffer::CopyToBuffer(void *BufferToCopyTo) const {
    if (FView != nullptr) {
        const size_t bytes = ViewBytes();
        std::memcpy(BufferToCopyTo, FView, bytes);
        std::memset(static_cast<uint8_t *>(BufferToCopyTo) + bytes, 0, static_cast<size_t>(std::max(FSize, 0)) - bytes);
        return;
    }
    if (FSize > 0)
        std::memcpy(BufferToCopyTo, FBuffer.data(), static_cast<size_t>(FSize));
}

void TBuffer::Initialize(int32_t) {
    Unmark();
    std::fill(FBuffer.begin(), FBuffer.end(), 0);
}

void TBuffer::Unmark() {
    NewContents();
    FIsDirty = false;
    std::fill(std::begin(FDirtySlots), std::end(FDirtySlots), 0);
}

void TBuffer::Read(const void *ReadBuffer) {
    NewContents();
    size_t bytes = ImageBytes();
    if (bytes > 0)
        std::memcpy(FBuffer.data(), ReadBuffer, bytes);
    FIsDirty = false;
}

void TBuffer::Write(void *WriteBuffer) {
    size_t bytes = ImageBytes();
    if (bytes > 0)
        std::memcpy(WriteBuffer, FBuffer.data(), bytes);
    FIsDirty = false;
}

bool TBuffer::IsEqualTo(const TBuffer &ToCompare) const {
    return FSize <= ToCompare.FSize &&
           (FSize <= 0 || std::memcmp(FBuffer.data(), ToCompare.FBuffer.data(), static_cast<size_t>(FSize)) == 0);
}

bool TBuffer::IsEqualToBuffer(const void *BufferToCompare) const {
    if (FView != nullptr)
        return std::memcmp(FView, BufferToCompare, ViewBytes()) == 0;
    return FSize <= 0 || std::memcmp(FBuffer.data(), BufferToCompare, static_cast<size_t>(FSize)) == 0;
}

// TBufferedFile ------------------------------------------------------------------

namespace {

// Bytes of a transfer area kept for the next transfer once it is empty.
constexpr size_t KeptTransferBytes = 64 * 1024;

// Empties a transfer area and the read window on every path out. A short
// area keeps its storage, which the next read of a block or two would
// otherwise allocate again; a long run's storage is given back. An area
// that KeepsBytes keeps its size too, so that the next read of as many
// bytes sizes it without filling it with zeros first.
class TransferReset {
public:
    TransferReset(std::vector<uint8_t> &Area, int32_t *ReadSize, int64_t *ReadFilePos, bool KeepsBytes = false)
        : FArea(Area), FReadSize(ReadSize), FReadFilePos(ReadFilePos), FKeepsBytes(KeepsBytes) {}
    ~TransferReset() {
        if (FArea.capacity() > KeptTransferBytes)
            std::vector<uint8_t>().swap(FArea);
        else if (!FKeepsBytes)
            FArea.clear();
        if (FReadSize != nullptr)
            *FReadSize = 0;
        if (FReadFilePos != nullptr)
            *FReadFilePos = 0;
    }
    TransferReset(const TransferReset &) = delete;
    TransferReset &operator=(const TransferReset &) = delete;

private:
    std::vector<uint8_t> &FArea;
    int32_t *FReadSize;
    int64_t *FReadFilePos;
    bool FKeepsBytes;
};

// Bytes of one write of the write-back at most; longer runs of blocks take
// several, cut at multiples of WriteCutBytes of the file. The page cache
// keeps each aligned 2 MiB of a file that one write filled whole as one
// large page, which a later process's mapping reaches with a single
// page-table entry instead of 512: a table written in long runs is then read
// through its mapping without a fault for every page it touches. The transfer
// area is all a write-back allocates besides the cache: kept short, a commit
// of hundreds of megabytes costs a few more system calls instead of a copy of
// its largest run (and a transfer's 32-bit count never wraps).
constexpr int64_t MaxWriteRunBytes = int64_t(4) << 20;
constexpr int64_t WriteCutBytes = int64_t(2) << 20;

// One write of the write-back: the blocks First to Last of a run of blocks
// that follow each other in the file, whose bytes from From to To go out.
// A cut may fall inside the last block (Split): the next write starts at To,
// with that block again.
struct TWriteRun {
    size_t First = 0;
    size_t Last = 0;
    int64_t From = 0;
    int64_t To = 0;
    bool Split = false;
    // The block the next write starts with.
    size_t Next = 0;
};

// Moves Run (made with {}: before the first) to the next write of Count
// blocks sorted by their place, PositionAt(k) giving the k-th block's; false
// when all are written.
template <class TPositionAt>
bool NextWriteRun(TWriteRun &Run, size_t Count, int32_t BlockSize, const TPositionAt &PositionAt) {
    if (Run.Next >= Count)
        return false;
    Run.From = Run.Split ? Run.To : PositionAt(Run.Next);
    Run.First = Run.Next;
    const int64_t limit = (Run.From + MaxWriteRunBytes) / WriteCutBytes * WriteCutBytes;
    Run.Last = Run.First;
    while (Run.Last + 1 < Count && PositionAt(Run.Last + 1) == PositionAt(Run.Last) + BlockSize &&
           PositionAt(Run.Last + 1) < limit)
        ++Run.Last;
    const int64_t end = PositionAt(Run.Last) + BlockSize;
    Run.To = std::min(end, limit);
    Run.Split = Run.To < end;
    Run.Next = Run.Split ? Run.Last : Run.Last + 1;
    return true;
}

// Marks the reads of a section as lone or passing ones while it lasts (see
// TPhysicalFile::SetReadKind): one block read with no direction to read
// ahead in, as a look-up's record or a descent's page, or one read once in
// passing.
class ReadKindScope {
public:
    ReadKindScope(TEngineFile &File, TPhysicalFile::TReadKind Kind)
        : FFile(Kind != TPhysicalFile::rkAny ? dynamic_cast<TPhysicalFile *>(File.BaseFile()) : nullptr) {
        if (FFile != nullptr)
            FFile->SetReadKind(Kind);
    }
    ~ReadKindScope() {
        if (FFile != nullptr)
            FFile->SetReadKind(TPhysicalFile::rkAny);
    }
    ReadKindScope(const ReadKindScope &) = delete;
    ReadKindScope &operator=(const ReadKindScope &) = delete;

private:
    TPhysicalFile *FFile;
};

TPhysicalFile::TReadKind KindOfRead(int32_t Count, uint8_t Direction) {
    return Count == 1 && Direction == 0 ? TPhysicalFile::rkLone : TPhysicalFile::rkAny;
}

// What a frame is obtained for when a read fills its bytes next: clearing
// them first would only be written over.
constexpr int32_t FrameFilledByRead = -1;

} // namespace

TBufferedFile::TBufferedFile(TCacheTable &Owner) : TEngineFile(Owner.DataEngine()), FDataTable(Owner) {}

std::shared_ptr<TBlockPool> TBufferedFile::BlockPool() {
    const size_t bytes = static_cast<size_t>(std::max(GetBufferSize(), 0));
    if (!FBlockPool || FBlockPool->BlockBytes() != bytes)
        FBlockPool = std::make_shared<TBlockPool>(bytes);
    return FBlockPool;
}

std::shared_ptr<TBlockPool> TBufferedFile::PoolFor(size_t Bytes) {
    const size_t frame = size_t(std::max(FFrameBlocks, 1)) * size_t(std::max(GetIOBlockSize(), 0));
    if (!Framed() || Bytes != frame || Bytes == 0)
        return BlockPool();
    if (!FFramePool || FFramePool->BlockBytes() != frame)
        FFramePool = std::make_shared<TBlockPool>(frame);
    return FFramePool;
}

TBufferedFile::~TBufferedFile() {
    FreeBuffers();
    TEngineFile::CloseFile();
}

TEngineErrorContext TBufferedFile::ErrorContext() {
    return {.DatabaseName = FDataTable.ProperDataDirectoryName(), .TableName = FDataTable.TableName()};
}

int32_t TBufferedFile::BudgetedBufferCount(int64_t BudgetBytes, int32_t BudgetCount, int32_t BufferBytes,
                                           int32_t FrameBlocks) {
    const int64_t share = int64_t(sizeof(TBuffer)) / std::max(FrameBlocks, 1);
    int64_t count = BufferBytes == 0 ? BudgetCount : BudgetBytes / (int64_t(BufferBytes) + share);
    count = std::min<int64_t>(count, BudgetCount);
    return static_cast<int32_t>(std::max<int64_t>(count, 1));
}

void TBufferedFile::OpenFile() {
    if (!IsOpen())
        TEngineFile::OpenFile();
}

void TBufferedFile::CreateFile() {
    ForgetSideCopies();
    TEngineFile::CreateFile();
}

void TBufferedFile::Write(const void *Buffer, int32_t NumBytes) {
    ForgetSideCopies();
    TEngineFile::Write(Buffer, NumBytes);
}

void TBufferedFile::CopyFromFile(const std::string &FromName, TCallbackClientData ClientData,
                                 const TCopyFileCallback &CopyFileCallback, uint16_t ProgressPercent) {
    ForgetSideCopies();
    TEngineFile::CopyFromFile(FromName, ClientData, CopyFileCallback, ProgressPercent);
}

void TBufferedFile::CopyFrom(TEngineFile &EngineFile, int64_t TotalBytes, TCallbackClientData ClientData,
                             const TCopyFileCallback &CopyFileCallback, uint16_t ProgressPercent) {
    ForgetSideCopies();
    TEngineFile::CopyFrom(EngineFile, TotalBytes, ClientData, CopyFileCallback, ProgressPercent);
}

void TBufferedFile::CloseFile() {
    ForgetSideCopies();
    if (!IsOpen())
        return;
    FreeBuffers();
    FSpareBuffers.clear();
    // A closed file has no change going on.
    FUndo.reset();
    TEngineFile::CloseFile();
}

int32_t TBufferedFile::GetReadAheadCount(TCacheCursor *, uint8_t) {
    return 1;
}

void TBufferedFile::InitializeBuffers() {
    FCacheHits = 0;
    FCacheMisses = 0;
    FReads = 0;
    FWrites = 0;
    // Packing changes only over an empty cache: a frame's blocks are placed
    // by the packing they were read with.
    if (FBuffers.empty() && FHeldViews.empty()) {
        const int32_t blockBytes = std::max(GetIOBlockSize(), 1);
        FFrameBlocks = std::clamp(GetBlocksPerFrame(), 1, TBuffer::MostSlots);
        // A frame is one buffer: its bytes must fit one read and one image.
        FFrameBlocks = std::max<int32_t>(std::min<int64_t>(FFrameBlocks, INT32_MAX / 2 / blockBytes), 1);
    }
    FCapacity = BudgetedCapacity();
    FReadAheadBuffers = GetDefaultReadAheadBuffers();
}

void TBufferedFile::ClearHeader() {
    // The blocks go at the next write-back, under its journal with the new
    // header: a writer that dies or a power cut before it leaves the file
    // whole with the header it had, never cut short under it.
    CutAtWriteBack();
    FDataTable.SetWrittenTo(true);
}

void TBufferedFile::CutFileAt(int64_t Position) {
    WriteAt(Position, nullptr, 0);
    if (FDataTable.ForceBufferFlush())
        Flush();
    FDataTable.SetWrittenTo(true);
}

int64_t TBufferedFile::GetFileSize() {
    return GetHeaderSize() + int64_t(GetIOBlocksUsed()) * GetIOBlockSize();
}

bool TBufferedFile::MakePendingCut() {
    if (!FCutPending)
        return false;
    const int64_t end = GetFileSize();
    if (GetSize() > end)
        CutFileAt(end);
    FCutPending = false;
    return true;
}

TBuffer *TBufferedFile::CachedBuffer(int32_t Number) const {
    return FBuffers.Find(Number);
}

TBuffer *TBufferedFile::LookUp(int32_t Number) {
    TBuffer *found = nullptr;
    int32_t scan = GetMRUBuffers();
    for (TBuffer *b = FFirstBuffer; b != nullptr && scan > 0; b = b->FNextBuffer, --scan) {
        if (b->Number() == Number) {
            found = b;
            break;
        }
    }
    if (found == nullptr)
        found = CachedBuffer(Number);
    if (found != nullptr) {
        MoveToHead(found);
        ++FCacheHits;
    }
    return found;
}

void TBufferedFile::LinkAtHead(TBuffer *Buffer) {
    Buffer->FPrevBuffer = nullptr;
    Buffer->FNextBuffer = FFirstBuffer;
    if (FFirstBuffer != nullptr)
        FFirstBuffer->FPrevBuffer = Buffer;
    FFirstBuffer = Buffer;
    if (FLastBuffer == nullptr)
        FLastBuffer = Buffer;
}

void TBufferedFile::Unlink(TBuffer *Buffer) {
    if (Buffer->FPrevBuffer != nullptr)
        Buffer->FPrevBuffer->FNextBuffer = Buffer->FNextBuffer;
    else
        FFirstBuffer = Buffer->FNextBuffer;
    if (Buffer->FNextBuffer != nullptr)
        Buffer->FNextBuffer->FPrevBuffer = Buffer->FPrevBuffer;
    else
        FLastBuffer = Buffer->FPrevBuffer;
    Buffer->FNextBuffer = Buffer->FPrevBuffer = nullptr;
}

void TBufferedFile::MoveToHead(TBuffer *Buffer) {
    if (FFirstBuffer == Buffer)
        return;
    Unlink(Buffer);
    LinkAtHead(Buffer);
}

TBuffer *TBufferedFile::LeastRecentlyUsedFree() {
    // Bounded: a transaction's cache is dirty through and through, and a
    // walk over all of it at every growth would cost more than the growth.
    // Every buffer passed goes to the head, so the next walk meets others.
    constexpr size_t MostPassed = 256;
    size_t left = std::min(FBuffers.size(), MostPassed);
    for (TBuffer *b = FLastBuffer; b != nullptr && left > 0; --left) {
        if (!b->IsDirty() && b->UseCount() == 0)
            return b;
        TBuffer *previous = b->FPrevBuffer;
        MoveToHead(b);
        b = previous;
    }
    return nullptr;
}

std::unique_ptr<TBuffer> TBufferedFile::ObtainBuffer(int32_t Number, int32_t DefinitionPos, bool ReadOver) {
    auto initialize = [&](TBuffer &Buffer) {
        if (ReadOver)
            Buffer.InitializeForRead(DefinitionPos);
        else
            Buffer.Initialize(DefinitionPos);
    };
    // A block placed may change from now on: no copy of it may outlive that.
    ForgetSideCopies();
    if (FBuffers.size() >= static_cast<size_t>(FCapacity)) {
        TBuffer *free = LeastRecentlyUsedFree();
        if (free == nullptr && MayWriteToMakeRoom()) {
            FlushBuffers(true);
            free = LeastRecentlyUsedFree();
        }
        if (free != nullptr) {
            // Recycling a referenced block would pull it from under its
            // holder, a dirty one would lose its changes.
            QV_ASSERT(free->UseCount() == 0 && !free->IsDirty());
            auto it = FBuffers.find(free->Number());
            if (it == FBuffers.end() || it->second.get() != free)
                RaiseCorruptError();
            FSpareEntry = FBuffers.extract(it);
            std::unique_ptr<TBuffer> recycled = std::move(FSpareEntry.mapped());
            MoveToHead(recycled.get());
            if (Framed() && DefinitionPos == FrameFilledByRead) {
                // Clean, as checked above: only its marks go.
                recycled->NewContents();
                std::fill(std::begin(recycled->FDirtySlots), std::end(recycled->FDirtySlots), 0);
                recycled->FIsDirty = false;
            } else {
                initialize(*recycled);
            }
            recycled->SetNumber(Number);
            return recycled;
        }
        // Every buffer is dirty or in use (always so inside a transaction or
        // an undo scope, which never write to make room): the cache grows,
        // by a quarter at least, so that a long transaction does not walk
        // its whole cache again every few blocks.
        FCapacity += std::max({GetBufferExpand(), FCapacity / 4, 1});
        if (FUndo != nullptr && !FDataTable.HoldsWrites())
            FUndo->Grew = true;
    }
    std::unique_ptr<TBuffer> buffer;
    if (Framed()) {
        // A frame is bytes and marks: the kind's buffers are its views.
        // New bytes are zeros and a new frame has no marks.
        buffer = std::make_unique<TBuffer>(*this, FFrameBlocks * GetIOBlockSize());
    } else if (!FSpareBuffers.empty()) {
        // Made as CreateBuffer makes one: sized, then initialised.
        buffer = std::move(FSpareBuffers.back());
        FSpareBuffers.pop_back();
        buffer->SetSize(BufferSize());
        initialize(*buffer);
    } else {
        buffer = CreateBuffer();
        initialize(*buffer);
    }
    buffer->SetNumber(Number);
    LinkAtHead(buffer.get());
    return buffer;
}

void TBufferedFile::KeepSpareBuffers() {
    // A file emptied and filled again (a statement's result, at every
    // execution) takes its next blocks in these instead of new buffers. Only
    // the kind's own buffers: a frame is plain bytes, and a held buffer is
    // never reused from under its holder.
    constexpr size_t MostSpare = 32;
    if (Framed())
        return;
    for (auto &[number, buffer] : FBuffers) {
        if (FSpareBuffers.size() >= MostSpare)
            return;
        if (buffer->UseCount() == 0 && buffer->FFrame == nullptr && buffer->FView == nullptr)
            FSpareBuffers.push_back(std::move(buffer));
    }
}

void TBufferedFile::InsertBuffer(std::unique_ptr<TBuffer> Buffer) {
    if (FBuffers.contains(Buffer->Number())) {
        Unlink(Buffer.get());
        RaiseCorruptError();
    }
    const int32_t number = Buffer->Number();
    if (FSpareEntry.empty()) {
        FBuffers.emplace(number, std::move(Buffer));
        return;
    }
    FSpareEntry.key() = number;
    FSpareEntry.mapped() = std::move(Buffer);
    FBuffers.insert(std::move(FSpareEntry));
}

bool TBufferedFile::GetBuffer(TCacheCursor *DataCursor, int32_t DefinitionPos, int32_t BufferNum, bool ReadAhead,
                              uint8_t Direction, TBuffer *&BufferToGet) {
    BufferToGet = nullptr;
    // Sizes and counts come from a stored header: nothing outside the
    // blocks is fetched, and a block size of nothing is as corrupt.
    int64_t used = GetIOBlocksUsed();
    if (BufferNum <= 0 || BufferNum > used + 1 || GetIOBlockSize() <= 0)
        RaiseCorruptError();
    if (Framed())
        return GetFramedBuffer(DataCursor, BufferNum, ReadAhead, Direction, BufferToGet);
    if (BufferNum == used + 1) {
        // A new block at the end: it lives in the cache until written.
        CheckFileLimits();
        std::unique_ptr<TBuffer> buffer = ObtainBuffer(BufferNum, DefinitionPos);
        TBuffer *raw = buffer.get();
        Hold(*raw);
        InsertBuffer(std::move(buffer));
        ++FCacheHits;
        IncIOBlocksUsed();
        BufferToGet = raw;
        return true;
    }

    TBuffer *found = LookUp(BufferNum);
    if (found == nullptr) {
        if (DataCursor != nullptr && !FDataTable.StrictChangeDetection() && DataCursor->ReadLockTableNoRefresh())
            return false;
        // A fetch the cache could not serve; what it reads ahead is no miss.
        ++FCacheMisses;
        int64_t count = 1;
        if (ReadAhead && Direction != 0)
            count =
                std::min<int64_t>(GetReadAheadCount(DataCursor, Direction), int64_t(GetIOBlocksUsed()) + 1 - BufferNum);
        // A backward read ends at BufferNum and must not start inside the
        // header.
        if (Direction == 2)
            count = std::min<int64_t>(count, BufferNum);
        count = std::min<int64_t>(count, INT32_MAX / GetIOBlockSize());
        if (count <= 1 && ReadAhead && Direction != 0 && DataCursor != nullptr)
            ReadScattered(DataCursor, DefinitionPos, Direction);
        ReadBlocks(DefinitionPos, BufferNum, static_cast<int32_t>(std::max<int64_t>(count, 1)), Direction);
        found = CachedBuffer(BufferNum);
    }
    if (found == nullptr || found->Number() != BufferNum)
        RaiseCorruptError();
    if (FUndo != nullptr)
        KeepImage(*found);
    Hold(*found);
    BufferToGet = found;
    return true;
}

TBufferedFile::TPastCacheRead TBufferedFile::ReadPastCache(TCacheCursor *DataCursor, int32_t BufferNum, uint8_t *Out) {
    const int64_t used = GetIOBlocksUsed();
    const int32_t blockSize = GetIOBlockSize();
    if (BufferNum <= 0 || BufferNum > used + 1 || blockSize <= 0)
        RaiseCorruptError();
    if (Framed() || FUndo != nullptr || BufferNum > used || CachedBuffer(BufferNum) != nullptr)
        return prCached;
    if (DataCursor != nullptr && !FDataTable.StrictChangeDetection() && DataCursor->ReadLockTableNoRefresh())
        return prChanged;
    ++FCacheMisses;
    // As a fetch: a block neither cached nor on the disk is corrupt.
    if (ReadCounted(BlockPosition(BufferNum), Out, blockSize, TPhysicalFile::rkPassing) < blockSize)
        RaiseCorruptError();
    return prRead;
}

int32_t TBufferedFile::ReadCounted(int64_t Position, uint8_t *Out, int32_t Bytes, uint8_t Kind) {
    int32_t got = 0;
    {
        TFileSectionGuard section(*this);
        ReadKindScope kind(*this, static_cast<TPhysicalFile::TReadKind>(Kind));
        Seek(Position, 0);
        got = Read(Out, Bytes, true);
    }
    // Blocks appended in the cache may not be on disk yet; only a file that
    // no other process sees may come up short.
    if (got < Bytes && !((Exclusive() || FDataTable.InTransaction()) && FDataTable.WrittenTo()))
        RaiseFileError(DUVUZO_READERR);
    ++FReads;
    FTotalReads += got;
    return got;
}

void TBufferedFile::ReadBlocks(int32_t DefinitionPos, int32_t BufferNum, int32_t Count, uint8_t Direction) {
    int32_t blockSize = GetIOBlockSize();
    int64_t readSize = int64_t(Count) * blockSize;
    int64_t start = Direction == 2 ? GetHeaderSize() + int64_t(BufferNum) * blockSize - readSize
                                   : GetHeaderSize() + int64_t(BufferNum - 1) * blockSize;
    // Only the whole blocks the read brings are placed: the bytes past them
    // need no zeros.
    TransferReset reset(FReadBuffer, &FReadSize, &FReadFilePos, true);
    FReadBuffer.resize(static_cast<size_t>(readSize));
    FReadSize = static_cast<int32_t>(readSize);
    FReadFilePos = start;
    const int32_t got = ReadCounted(start, FReadBuffer.data(), FReadSize, KindOfRead(Count, Direction));
    int32_t whole = got / blockSize;
    int32_t first = Direction == 2 ? BufferNum - Count + 1 : BufferNum;
    // Placed so that BufferNum comes last and ends at the head of the list.
    if (Direction == 2) {
        for (int32_t k = 0; k < Count; ++k)
            if (k < whole)
                PlaceBlock(DefinitionPos, first + k, FReadBuffer.data() + int64_t(k) * blockSize);
    } else {
        for (int32_t k = Count - 1; k >= 0; --k)
            if (k < whole)
                PlaceBlock(DefinitionPos, first + k, FReadBuffer.data() + int64_t(k) * blockSize);
    }
}

void TBufferedFile::ReadScattered(TCacheCursor *DataCursor, int32_t DefinitionPos, uint8_t Direction) {
    // A frame holds several blocks of which such a walk wants about one:
    // the blocks themselves are copied past the cache, and no frame is
    // placed, so that a walk takes many at a time (each miss costs the
    // table's lock) without pushing anything out of the cache. As they take
    // no room there, their count is not the cache's: a batch may cover a
    // whole leaf of the index, whose fetch holds the lock already.
    constexpr int32_t MostSideCopies = 1024;
    constexpr int32_t MostSideBytes = 256 << 10;
    if (Framed()) {
        if (FReadAheadBuffers < 2)
            return;
        const int32_t count = std::clamp(MostSideBytes / std::max(GetIOBlockSize(), 1), 2, MostSideCopies);
        FScattered.clear();
        GetScatteredReadAhead(DataCursor, count - 1, Direction, FScattered);
        ReadSideCopies(FScattered);
        return;
    }
    // A few at a time, and only where the cache has room to spare: the
    // blocks pushed out may be wanted too.
    constexpr int32_t MostScattered = 32;
    const int32_t count = std::min({FReadAheadBuffers, MostScattered, BufferCapacity() / 4});
    if (count < 2)
        return;
    FScattered.clear();
    GetScatteredReadAhead(DataCursor, count - 1, Direction, FScattered);
    const int64_t used = GetIOBlocksUsed();
    // Farthest first: the nearer ones, and then the one asked for, end
    // nearer the head of the list.
    for (auto it = FScattered.rbegin(); it != FScattered.rend(); ++it)
        if (*it >= 1 && *it <= used && CachedBuffer(*it) == nullptr)
            ReadBlocks(DefinitionPos, *it, 1, 1);
}

void TBufferedFile::ReadSideCopies(const std::vector<int32_t> &Numbers) {
    ForgetSideCopies();
    if (FUndo != nullptr)
        return;
    const int32_t blockSize = GetIOBlockSize();
    FSideBlockSize = static_cast<size_t>(blockSize);
    const int64_t used = GetIOBlocksUsed();
    // BlockPosition's terms, asked of the kind once for the batch.
    const int64_t header = GetHeaderSize();
    FSidePositions.clear();
    for (int32_t number : Numbers) {
        if (number < 1 || number > used)
            continue;
        FSideNumbers.push_back(number);
        if (CachedBuffer(FrameOf(number)) != nullptr || FSetAside.Find(number) != nullptr) {
            FSideSlots.push_back(-1);
            continue;
        }
        FSideSlots.push_back(static_cast<int32_t>(FSidePositions.size()));
        FSidePositions.push_back(header + int64_t(number - 1) * blockSize);
    }
    const int32_t count = static_cast<int32_t>(FSidePositions.size());
    if (count == 0) {
        ForgetSideCopies();
        return;
    }
    // Grown only: a smaller batch leaves the rest unused.
    if (FSideBytes.size() < FSidePositions.size() * static_cast<size_t>(blockSize))
        FSideBytes.resize(FSidePositions.size() * static_cast<size_t>(blockSize));
    // The blocks after one the file does not hold whole are left to fetches.
    int32_t got = 0;
    try {
        got = ReadBlocksAt(FSidePositions.data(), count, blockSize, FSideBytes.data());
    } catch (...) {
        ForgetSideCopies();
        throw;
    }
    for (int32_t &slot : FSideSlots)
        if (slot >= got)
            slot = -1;
    FReads += got;
    FTotalReads += int64_t(got) * blockSize;
    for (int32_t k = 0; k < got; ++k)
        DecodeBlock(FSideBytes.data() + int64_t(k) * blockSize);
}

uint64_t TBufferedFile::CachedBlockStamp(int32_t Number) {
    if (Framed() || FUndo != nullptr || Number < 1 || Number > GetIOBlocksUsed())
        return 0;
    TBuffer *buffer = LookUp(Number);
    if (buffer == nullptr || buffer->Number() != Number || buffer->UseCount() > 0)
        return 0;
    return buffer->ContentStamp();
}

uint8_t *TBufferedFile::SideCopyBytes(int32_t Number) {
    const size_t count = FSideNumbers.size();
    if (count == 0 || FUndo != nullptr)
        return nullptr;
    // A walk asks for them in the order they were read.
    size_t at = FSideNext < count && FSideNumbers[FSideNext] == Number ? FSideNext : count;
    for (size_t k = 0; at == count && k < count; ++k)
        if (FSideNumbers[k] == Number)
            at = k;
    if (at == count)
        return nullptr;
    FSideNext = at + 1;
    const int32_t slot = FSideSlots[at];
    if (slot < 0)
        return nullptr;
    ++FCacheHits;
    return FSideBytes.data() + size_t(slot) * FSideBlockSize;
}

void TBufferedFile::PlaceBlock(int32_t DefinitionPos, int32_t Number, const uint8_t *Image) {
    if (TBuffer *buffer = CachedBuffer(Number)) {
        // A cached block keeps changes of its own and is never pulled from
        // under a holder; a clean unused one is refreshed.
        if (!buffer->IsDirty() && buffer->UseCount() == 0)
            buffer->Read(Image);
        return;
    }
    std::unique_ptr<TBuffer> buffer = ObtainBuffer(Number, DefinitionPos, true);
    QV_ASSERT(!buffer->IsDirty());
    try {
        buffer->Read(Image);
    } catch (...) {
        // A kind refuses an image it cannot take (a corrupt block): the
        // buffer goes, and with it its place in the most-recently-used list.
        Unlink(buffer.get());
        throw;
    }
    InsertBuffer(std::move(buffer));
}

void TBufferedFile::PutBuffer(TBuffer *BufferToRelease) {
    Release(BufferToRelease, true);
}

void TBufferedFile::Release(TBuffer *BufferToRelease, bool MayHaveWritten) {
    // Every release pairs with a GetBuffer.
    QV_ASSERT(BufferToRelease == nullptr || BufferToRelease->UseCount() > 0);
    if (BufferToRelease != nullptr && BufferToRelease->FFrame != nullptr) {
        ReleaseView(BufferToRelease);
        return;
    }
    if (BufferToRelease != nullptr) {
        // A holder may have changed a dirty block through its bytes alone.
        if (MayHaveWritten && BufferToRelease->IsDirty())
            BufferToRelease->NewContents();
        BufferToRelease->DecUseCount();
        if (BufferToRelease->UseCount() == 0 && FBuffersInUse > 0)
            --FBuffersInUse;
    }
}

void TBufferedFile::Hold(TBuffer &Buffer) {
    if (Buffer.UseCount() == 0)
        ++FBuffersInUse;
    Buffer.IncUseCount();
}

bool TBufferedFile::FlushBuffers(bool Internal) {
    if (Framed())
        return FlushFrames(Internal);
    FWriteBuffers.clear();
    FWriteBuffers.reserve(static_cast<size_t>(FCapacity));
    for (const auto &[number, buffer] : FBuffers) {
        if (!buffer->IsDirty())
            continue;
        if (buffer->UseCount() > 0) {
            if (!Internal)
                RaiseCorruptError();
            continue;
        }
        int64_t position = BlockPosition(buffer->Number());
        if (FReadSize > 0 && position >= FReadFilePos && position < FReadFilePos + FReadSize)
            continue;
        FWriteBuffers.push_back(buffer.get());
    }
    if (FWriteBuffers.empty())
        return false;
    // In block order, so that neighbours go out in one transfer.
    std::sort(FWriteBuffers.begin(), FWriteBuffers.end(),
              [](const TBuffer *a, const TBuffer *b) { return a->Number() < b->Number(); });
    const int32_t blockSize = GetIOBlockSize();
    const size_t count = FWriteBuffers.size();
    const auto positionAt = [&](size_t k) { return BlockPosition(FWriteBuffers[k]->Number()); };
    TransferReset reset(FWriteBuffer, nullptr, nullptr);
    for (TWriteRun run; NextWriteRun(run, count, blockSize, positionAt);) {
        const size_t i = run.First, j = run.Last;
        FWriteBuffer.assign(static_cast<size_t>(int64_t(j - i + 1) * blockSize), 0);
        try {
            // A block split by a cut is put in both writes; each sends its part.
            for (size_t k = i; k <= j; ++k)
                FWriteBuffers[k]->Write(FWriteBuffer.data() + int64_t(k - i) * blockSize);
            TFileSectionGuard section(*this);
            Seek(run.From, 0);
            Write(FWriteBuffer.data() + (run.From - positionAt(i)), static_cast<int32_t>(run.To - run.From));
        } catch (...) {
            // The blocks did not reach the file: they keep their changes for
            // the next flush. Part of the run may be on disk.
            for (size_t k = i; k <= j; ++k)
                FWriteBuffers[k]->SetIsDirty(true);
            FDataTable.SetWrittenTo(true);
            if (FUndo != nullptr)
                FUndo->Wrote = true;
            FWriteBuffers.clear();
            throw;
        }
        FDataTable.SetWrittenTo(true);
        if (FUndo != nullptr)
            FUndo->Wrote = true;
        ++FWrites;
    }
    FWriteBuffers.clear();
    return true;
}

std::vector<int32_t> TBufferedFile::DirtyBlockNumbers() const {
    std::vector<int32_t> numbers;
    for (const auto &[number, buffer] : FBuffers) {
        if (!buffer->IsDirty())
            continue;
        if (!Framed()) {
            numbers.push_back(number);
            continue;
        }
        for (int32_t slot = 0; slot < FFrameBlocks; ++slot)
            if (buffer->SlotDirty(slot))
                numbers.push_back(FirstBlockOf(number) + slot);
    }
    FSetAside.AppendNumbers(numbers);
    return numbers;
}

void TBufferedFile::FreeBuffers() {
    ForgetSideCopies();
    // Views lent over the frames that go are taken back with them.
    for (TBuffer *view : FHeldViews) {
        view->FFrame = nullptr;
        view->FView = nullptr;
        view->ClearUseCount();
        FFreeViews.push_back(view);
    }
    FHeldViews.clear();
    KeepSpareBuffers();
    FBuffers.clear();
    FSetAside.Clear();
    FSetAsideFloor = 0;
    FBuffersInUse = 0;
    FUnadjustableSize = 0;
    FFirstBuffer = nullptr;
    FLastBuffer = nullptr;
    FCutPending = false;
    if (FUndo != nullptr) {
        // What the scope would put back went with the cache, and the header
        // is read anew by whoever dropped it: the scope has nothing left.
        FUndo->Images.clear();
        FUndo->BlocksUsed = INT32_MAX;
        ForgetHeader();
    }
}

void TBufferedFile::AdjustBuffers() {
    // A transaction's dirty blocks stay until its commit: once a walk found
    // nothing to drop, the next walks wait until the cache has grown by a
    // quarter, or every change would walk the whole cache again.
    if (!MayWriteToMakeRoom() && FBuffers.size() < FUnadjustableSize + FUnadjustableSize / 4)
        return;
    FUnadjustableSize = 0;
    const size_t budget = static_cast<size_t>(BudgetedCapacity());
    if (FBuffers.size() > budget) {
        const size_t excess = FBuffers.size() - budget;
        std::vector<int32_t> dropped;
        UnlinkLeastRecentlyUsedFree(excess, dropped);
        // Inside a transaction dirty blocks are never written: a rollback
        // drops them, so they stay cached until the commit. Nor inside an
        // undo scope, whose change is not finished.
        if (dropped.size() < excess && MayWriteToMakeRoom()) {
            FlushBuffers(true);
            UnlinkLeastRecentlyUsedFree(excess, dropped);
        }
        if (dropped.size() < excess && !MayWriteToMakeRoom())
            FUnadjustableSize = FBuffers.size() - dropped.size();
        for (int32_t number : dropped)
            FBuffers.erase(number);
    }
    FSetAsideFloor = 0;
    FCapacity = std::max(static_cast<int32_t>(FBuffers.size()), BudgetedCapacity());
}

void TBufferedFile::UnlinkLeastRecentlyUsedFree(size_t Count, std::vector<int32_t> &Numbers) {
    for (TBuffer *b = FLastBuffer; b != nullptr && Numbers.size() < Count;) {
        TBuffer *previous = b->FPrevBuffer;
        if (!b->IsDirty() && b->UseCount() == 0) {
            Unlink(b);
            Numbers.push_back(b->Number());
        }
        b = previous;
    }
}

// Packed blocks ------------------------------------------------------------------

bool TBufferedFile::GetFramedBuffer(TCacheCursor *DataCursor, int32_t BufferNum, bool ReadAhead, uint8_t Direction,
                                    TBuffer *&BufferToGet) {
    const int64_t used = GetIOBlocksUsed();
    const bool append = BufferNum == used + 1;
    if (append)
        CheckFileLimits();
    const int32_t frameNumber = FrameOf(BufferNum);
    TBuffer *frame = LookUp(frameNumber);
    if (frame == nullptr && FirstBlockOf(frameNumber) > used) {
        frame = &CacheNewFrame(frameNumber);
    } else if (frame == nullptr) {
        if (DataCursor != nullptr && !FDataTable.StrictChangeDetection() && DataCursor->ReadLockTableNoRefresh())
            return false;
        // A fetch the cache could not serve; what it reads ahead is no miss.
        ++FCacheMisses;
        int64_t count = 1;
        if (ReadAhead && Direction != 0 && !append)
            count = std::min<int64_t>(GetReadAheadCount(DataCursor, Direction), used + 1 - BufferNum);
        if (Direction == 2)
            count = std::min<int64_t>(count, BufferNum);
        count = std::max<int64_t>(count, 1);
        const bool scattered = count <= 1 && ReadAhead && Direction != 0 && DataCursor != nullptr;
        const int64_t frames = Direction == 2 ? frameNumber - FrameOf(static_cast<int32_t>(BufferNum - count + 1)) + 1
                                              : FrameOf(static_cast<int32_t>(BufferNum + count - 1)) - frameNumber + 1;
        ReadFrames(frameNumber, static_cast<int32_t>(std::min<int64_t>(frames, INT32_MAX / 2 / GetBufferSize())),
                   Direction);
        // After the frame asked for, whose placing drops any copies.
        if (scattered)
            ReadScattered(DataCursor, 0, Direction);
        frame = CachedBuffer(frameNumber);
    }
    if (frame == nullptr || frame->Number() != frameNumber)
        RaiseCorruptError();
    if (FUndo != nullptr)
        KeepImage(*frame);
    if (append)
        StartAppendedBlock(*frame, BufferNum, false);
    BufferToGet = HoldView(*frame, BufferNum);
    return true;
}

TBuffer *TBufferedFile::AppendFrame(int32_t &Room) {
    Room = 0;
    if (!Framed() || GetIOBlockSize() <= 0)
        return nullptr;
    const int32_t used = GetIOBlocksUsed();
    const int32_t number = used + 1;
    const int32_t frameNumber = FrameOf(number);
    CheckFileLimits();
    TBuffer *frame = LookUp(frameNumber);
    if (frame == nullptr) {
        // The frame's earlier blocks must be read first: a fetch does that.
        if (FirstBlockOf(frameNumber) <= used)
            return nullptr;
        frame = &CacheNewFrame(frameNumber);
    }
    if (frame->Number() != frameNumber)
        RaiseCorruptError();
    if (FUndo != nullptr)
        KeepImage(*frame);
    Room = FirstBlockOf(frameNumber) + FFrameBlocks - number;
    return frame;
}

uint8_t *TBufferedFile::AppendBlockBytesIn(TBuffer &Frame) {
    CheckFileLimits();
    return StartAppendedBlock(Frame, GetIOBlocksUsed() + 1, true);
}

TBuffer &TBufferedFile::CacheNewFrame(int32_t FrameNumber) {
    std::unique_ptr<TBuffer> fresh = ObtainBuffer(FrameNumber, 0);
    TBuffer &frame = *fresh;
    TakeBackSetAside(frame);
    InsertBuffer(std::move(fresh));
    ++FCacheHits;
    return frame;
}

uint8_t *TBufferedFile::StartAppendedBlock(TBuffer &Frame, int32_t Number, bool Dirty) {
    // A new block starts empty, whatever a block dropped there left.
    const int32_t slot = Number - FirstBlockOf(Frame.Number());
    uint8_t *bytes = Frame.Buffer() + int64_t(slot) * GetIOBlockSize();
    std::memset(bytes, 0, static_cast<size_t>(GetIOBlockSize()));
    Frame.SetSlotDirty(slot, Dirty);
    IncIOBlocksUsed();
    return bytes;
}

uint8_t *TBufferedFile::CachedBlockBytes(int32_t Number) {
    if (!Framed() || FUndo != nullptr || Number < 1 || Number > GetIOBlocksUsed() || GetIOBlockSize() <= 0)
        return nullptr;
    const int32_t frameNumber = FrameOf(Number);
    TBuffer *frame = LookUp(frameNumber);
    if (frame == nullptr)
        return nullptr;
    if (frame->Number() != frameNumber)
        RaiseCorruptError();
    return frame->Buffer() + int64_t(Number - FirstBlockOf(frameNumber)) * GetIOBlockSize();
}

void TBufferedFile::ReadFrames(int32_t Frame, int32_t Count, uint8_t Direction) {
    const int32_t blockSize = GetIOBlockSize();
    const int64_t used = GetIOBlocksUsed();
    const int32_t firstFrame = Direction == 2 ? std::max(Frame - Count + 1, 1) : Frame;
    const int32_t lastFrame = Direction == 2 ? Frame : Frame + Count - 1;
    const int64_t firstBlock = FirstBlockOf(firstFrame);
    const int64_t lastBlock = std::min<int64_t>(int64_t(lastFrame) * FFrameBlocks, used);
    const int64_t readSize = (lastBlock - firstBlock + 1) * blockSize;
    TransferReset reset(FReadBuffer, &FReadSize, &FReadFilePos);
    // One frame, the usual miss of scattered rows, is read straight into
    // its own bytes: no transfer area to clear and copy out of again.
    std::unique_ptr<TBuffer> single;
    if (firstFrame == lastFrame && CachedBuffer(firstFrame) == nullptr)
        single = ObtainBuffer(firstFrame, FrameFilledByRead);
    else
        FReadBuffer.resize(static_cast<size_t>(readSize));
    uint8_t *area = single != nullptr ? single->Buffer() : FReadBuffer.data();
    // A failed read must not leave the unfilled frame in the recency list.
    struct UnlinkUnplaced {
        TBufferedFile &File;
        std::unique_ptr<TBuffer> &Frame;
        ~UnlinkUnplaced() {
            if (Frame != nullptr)
                File.Unlink(Frame.get());
        }
    } unplaced{*this, single};
    FReadSize = static_cast<int32_t>(readSize);
    FReadFilePos = BlockPosition(static_cast<int32_t>(firstBlock));
    const int32_t got = ReadCounted(FReadFilePos, area, FReadSize, KindOfRead(Count, Direction));
    const int64_t whole = got / blockSize;
    if (single != nullptr) {
        for (int64_t k = 0; k < whole; ++k)
            DecodeBlock(area + k * blockSize);
        // What the read did not fill (a short read, blocks past the last)
        // is zeros, as in a fresh frame.
        const size_t filled = static_cast<size_t>(std::max(got, 0));
        const size_t frameBytes = static_cast<size_t>(std::max(single->Size(), 0));
        if (filled < frameBytes)
            std::memset(area + filled, 0, frameBytes - filled);
        TakeBackSetAside(*single);
        InsertBuffer(std::move(single));
        return;
    }
    // Placed so that Frame comes last and ends at the head of the list.
    auto place = [&](int32_t Number) {
        if (CachedBuffer(Number) != nullptr)
            return;
        std::unique_ptr<TBuffer> frame = ObtainBuffer(Number, 0);
        for (int32_t slot = 0; slot < FFrameBlocks; ++slot) {
            const int64_t k = int64_t(FirstBlockOf(Number)) + slot - firstBlock;
            if (k >= whole)
                break;
            uint8_t *bytes = frame->Buffer() + int64_t(slot) * blockSize;
            std::memcpy(bytes, FReadBuffer.data() + k * blockSize, static_cast<size_t>(blockSize));
            DecodeBlock(bytes);
        }
        TakeBackSetAside(*frame);
        InsertBuffer(std::move(frame));
    };
    if (Direction == 2) {
        for (int32_t number = firstFrame; number <= lastFrame; ++number)
            place(number);
    } else {
        for (int32_t number = lastFrame; number >= firstFrame; --number)
            place(number);
    }
}

TBuffer *TBufferedFile::HoldView(TBuffer &Frame, int32_t Block) {
    const int32_t slot = Block - FirstBlockOf(Frame.Number());
    TBuffer *view = nullptr;
    if (Frame.SlotHeld(slot)) {
        for (TBuffer *held : FHeldViews)
            if (held->FFrame == &Frame && held->FSlot == slot)
                view = held;
        if (view == nullptr)
            RaiseCorruptError();
    } else {
        if (FFreeViews.empty()) {
            FViews.push_back(CreateBuffer());
            // A view keeps no bytes of its own.
            FViews.back()->SetSize(0);
            FFreeViews.push_back(FViews.back().get());
        }
        view = FFreeViews.back();
        FFreeViews.pop_back();
        FHeldViews.push_back(view);
        view->FFrame = &Frame;
        view->FSlot = slot;
        view->FView = Frame.Buffer() + int64_t(slot) * GetIOBlockSize();
        view->FViewBytes = static_cast<size_t>(GetIOBlockSize());
        view->FSize = GetBufferSize();
        view->FNumber = Block;
        view->FIsDirty = false;
        TBuffer::SetBit(Frame.FHeldSlots, slot, true);
    }
    view->IncUseCount();
    Hold(Frame);
    return view;
}

void TBufferedFile::ReleaseView(TBuffer *View) {
    TBuffer &frame = *View->FFrame;
    View->DecUseCount();
    frame.DecUseCount();
    if (frame.UseCount() == 0 && FBuffersInUse > 0)
        --FBuffersInUse;
    if (View->UseCount() > 0)
        return;
    TBuffer::SetBit(frame.FHeldSlots, View->FSlot, false);
    View->FFrame = nullptr;
    View->FView = nullptr;
    std::erase(FHeldViews, View);
    FFreeViews.push_back(View);
}

bool TBufferedFile::FlushFrames(bool Internal) {
    FWriteSlots.clear();
    const int32_t blockSize = GetIOBlockSize();
    for (const auto &[number, frame] : FBuffers) {
        if (!frame->IsDirty())
            continue;
        for (int32_t slot = 0; slot < FFrameBlocks; ++slot) {
            if (!frame->SlotDirty(slot))
                continue;
            if (frame->SlotHeld(slot)) {
                if (!Internal)
                    RaiseCorruptError();
                continue;
            }
            const int32_t block = FirstBlockOf(number) + slot;
            const int64_t position = BlockPosition(block);
            if (FReadSize > 0 && position >= FReadFilePos && position < FReadFilePos + FReadSize)
                continue;
            FWriteSlots.emplace_back(block, frame.get());
        }
    }
    if (!FSetAside.empty()) {
        std::vector<int32_t> aside;
        FSetAside.AppendNumbers(aside);
        for (int32_t block : aside) {
            const int64_t position = BlockPosition(block);
            if (FReadSize > 0 && position >= FReadFilePos && position < FReadFilePos + FReadSize)
                continue;
            FWriteSlots.emplace_back(block, nullptr);
        }
    }
    if (FWriteSlots.empty())
        return false;
    std::sort(FWriteSlots.begin(), FWriteSlots.end());
    const size_t count = FWriteSlots.size();
    const auto positionAt = [&](size_t k) { return BlockPosition(FWriteSlots[k].first); };
    TransferReset reset(FWriteBuffer, nullptr, nullptr);
    for (TWriteRun run; NextWriteRun(run, count, blockSize, positionAt);) {
        const size_t i = run.First, j = run.Last;
        FWriteBuffer.resize(static_cast<size_t>(int64_t(j - i + 1) * blockSize));
        for (size_t k = i; k <= j; ++k) {
            const auto &[block, frame] = FWriteSlots[k];
            uint8_t *image = FWriteBuffer.data() + int64_t(k - i) * blockSize;
            const uint8_t *bytes = frame != nullptr
                                       ? frame->Buffer() + int64_t(block - FirstBlockOf(frame->Number())) * blockSize
                                       : FSetAside.Find(block);
            std::memcpy(image, bytes, static_cast<size_t>(blockSize));
            EncodeBlock(image);
        }
        try {
            TFileSectionGuard section(*this);
            Seek(run.From, 0);
            Write(FWriteBuffer.data() + (run.From - positionAt(i)), static_cast<int32_t>(run.To - run.From));
        } catch (...) {
            // The blocks keep their marks for the next flush; part of the
            // run may be on disk.
            FDataTable.SetWrittenTo(true);
            if (FUndo != nullptr)
                FUndo->Wrote = true;
            FWriteSlots.clear();
            throw;
        }
        // A block split by the cut is written whole only by the next write.
        for (size_t k = i; k < run.Next; ++k) {
            const auto &[block, frame] = FWriteSlots[k];
            if (frame != nullptr)
                frame->SetSlotDirty(block - FirstBlockOf(frame->Number()), false);
            else
                FSetAside.Erase(block);
        }
        FDataTable.SetWrittenTo(true);
        if (FUndo != nullptr)
            FUndo->Wrote = true;
        ++FWrites;
    }
    FWriteSlots.clear();
    return true;
}

// Blocks set aside ---------------------------------------------------------------

void TBufferedFile::SetAsideDirtyFrames() {
    // A walk that could not bring the cache down to its budget (frames held,
    // or appended and in no file yet) is made again only once the cache has
    // grown by a quarter since, or a long transaction of appends would walk
    // its whole cache at every change.
    const size_t budget = static_cast<size_t>(BudgetedCapacity());
    const size_t floor = std::max(budget, FSetAsideFloor);
    if (!Framed() || FUndo != nullptr || FBuffers.size() <= floor + floor / 4)
        return;
    const int32_t blockSize = GetIOBlockSize();
    const int64_t used = GetIOBlocksUsed();
    // A frame goes only where a read brings it back whole: blocks appended
    // since the last write-back are in no file yet.
    const int64_t onDisk = (GetSize() - GetHeaderSize()) / std::max(blockSize, 1);
    ForgetSideCopies();
    for (TBuffer *b = FLastBuffer; b != nullptr && FBuffers.size() > budget;) {
        TBuffer *previous = b->FPrevBuffer;
        const int32_t number = b->Number();
        const int64_t last = std::min<int64_t>(int64_t(FirstBlockOf(number)) + FFrameBlocks - 1, used);
        if (b->UseCount() == 0 && last <= onDisk) {
            for (int32_t slot = 0; b->IsDirty() && slot < FFrameBlocks; ++slot)
                if (b->SlotDirty(slot))
                    FSetAside.Put(FirstBlockOf(number) + slot, b->Buffer() + int64_t(slot) * blockSize,
                                  static_cast<size_t>(blockSize));
            Unlink(b);
            FBuffers.erase(number);
        }
        b = previous;
    }
    FSetAsideFloor = FBuffers.size();
    FCapacity = std::max(static_cast<int32_t>(FBuffers.size()), BudgetedCapacity());
}

void TBufferedFile::TakeBackSetAside(TBuffer &Frame) {
    if (FSetAside.empty())
        return;
    const int32_t blockSize = GetIOBlockSize();
    const int32_t first = FirstBlockOf(Frame.Number());
    for (int32_t slot = 0; slot < FFrameBlocks; ++slot) {
        const uint8_t *bytes = FSetAside.Find(first + slot);
        if (bytes == nullptr)
            continue;
        std::memcpy(Frame.Buffer() + int64_t(slot) * blockSize, bytes, static_cast<size_t>(blockSize));
        Frame.SetSlotDirty(slot, true);
        FSetAside.Erase(first + slot);
    }
}

// Undo scope ---------------------------------------------------------------------

void TBufferedFile::StartUndo() {
    QV_ASSERT(FUndo == nullptr);
    ForgetSideCopies();
    FUndo = std::make_unique<TUndoImages>();
    FUndo->BlocksUsed = GetIOBlocksUsed();
    // A block held from before the scope may be changed in it without a
    // fetch: its image is taken now. Most scopes start with none held, and
    // a transaction's cache is large: the walk is made only when needed.
    if (FBuffersInUse > 0)
        for (const auto &[number, buffer] : FBuffers)
            if (buffer->UseCount() > 0)
                KeepImage(*buffer);
    KeepHeader();
}

void TBufferedFile::KeepImage(const TBuffer &Buffer) {
    if (FrameAfter(Buffer, FUndo->BlocksUsed) || FUndo->Images.count(Buffer.Number()) > 0)
        return;
    std::unique_ptr<TBuffer> image;
    if (FImagePool.empty()) {
        image = CreateBuffer();
    } else {
        image = std::move(FImagePool.back());
        FImagePool.pop_back();
    }
    image->SetSize(Buffer.Size());
    image->Copy(Buffer);
    FUndo->Images.emplace(Buffer.Number(), std::move(image));
}

void TBufferedFile::PoolImages(TUndoImages &Undo) {
    // Every record change opens a scope and images a few blocks: their
    // buffers serve the next scope instead of being made anew.
    constexpr size_t MostPooled = 16;
    for (auto &[number, image] : Undo.Images) {
        if (FImagePool.size() >= MostPooled)
            break;
        FImagePool.push_back(std::move(image));
    }
    Undo.Images.clear();
}

void TBufferedFile::CommitUndo() {
    if (FUndo == nullptr)
        return;
    PoolImages(*FUndo);
    const bool grew = FUndo->Grew;
    FUndo.reset();
    ForgetHeader();
    if (FDataTable.InTransaction())
        SetAsideDirtyFrames();
    if (!grew || !MayWriteToMakeRoom())
        return;
    try {
        FlushBuffers(true);
    } catch (...) {
        // The change is whole in the cache and its blocks stay dirty: the
        // table's next flush writes them or reports the failure.
        return;
    }
    AdjustBuffers();
}

void TBufferedFile::RollbackUndo() {
    if (FUndo == nullptr)
        return;
    ForgetSideCopies();
    std::unique_ptr<TUndoImages> undo = std::move(FUndo);
    for (auto &[number, image] : undo->Images) {
        TBuffer *buffer = CachedBuffer(number);
        // A block no longer cached was clean and unchanged when it left.
        if (buffer == nullptr)
            continue;
        // Written in the scope or changed before it, the file no longer
        // holds the image: the next flush writes it.
        const bool dirty = image->IsDirty() || buffer->IsDirty() || undo->Wrote;
        if (Framed()) {
            // Block by block, and none past the scope's count, which never
            // reach the file.
            uint64_t marks[2] = {image->FDirtySlots[0] | buffer->FDirtySlots[0],
                                 image->FDirtySlots[1] | buffer->FDirtySlots[1]};
            buffer->Copy(*image);
            for (int32_t slot = 0; slot < FFrameBlocks; ++slot) {
                const bool kept = FirstBlockOf(number) + slot <= undo->BlocksUsed;
                buffer->SetSlotDirty(slot, kept && (undo->Wrote || ((marks[slot / 64] >> (slot % 64)) & 1)));
            }
            continue;
        }
        buffer->SetSize(image->Size());
        buffer->Copy(*image);
        buffer->SetIsDirty(dirty);
    }
    // Blocks appended in the scope leave the cache; the header's count of
    // blocks comes back with it. They are the numbers after the scope's
    // count, so a failed change in a transaction's large cache looks up
    // only its own; a count that fell below the scope's appended nothing.
    auto leave = [&](TBuffer *Buffer) {
        // Every fetch of the change was put back before its rollback.
        QV_ASSERT(Buffer->UseCount() == 0);
        Unlink(Buffer);
    };
    const int64_t appended = int64_t{GetIOBlocksUsed()} - undo->BlocksUsed;
    // The buffers that hold nothing but appended blocks.
    const int64_t firstAppended =
        Framed() ? (int64_t{undo->BlocksUsed} + FFrameBlocks - 1) / FFrameBlocks + 1 : int64_t{undo->BlocksUsed} + 1;
    const int64_t lastAppended = Framed() ? FrameOf(GetIOBlocksUsed()) : GetIOBlocksUsed();
    if (appended > 0 && appended < static_cast<int64_t>(FBuffers.size())) {
        for (int64_t number = firstAppended; number <= lastAppended; ++number) {
            auto it = FBuffers.find(static_cast<int32_t>(number));
            if (it == FBuffers.end())
                continue;
            leave(it->second.get());
            FBuffers.erase(it);
        }
    } else if (appended > 0) {
        FBuffers.erase_if([&](const auto &Entry) {
            if (!FrameAfter(*Entry.second, undo->BlocksUsed))
                return false;
            leave(Entry.second.get());
            return true;
        });
    }
    PoolImages(*undo);
    RestoreHeader();
}

} // namespace engine
