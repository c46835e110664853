/*
 * Keeps the header and the blocks of a BLOB file, converting both between structures in memory and
 * packed byte images. Opening checks the block size, which the data file supplies and must know by
 * then, reads the header and only then sets up the buffers, which CreateBuffer makes as TBlock
 * objects. A block is decoded and checked when read, marked dirty by its setters, and encoded
 * whole when written. Allocation rests on two header numbers: the first free block, 0 for none,
 * and the number one past the last block.
 */
#include "engine/storage/tables/blob_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/storage/data_engine.h"
#include "engine/storage/tables/byte_image.h"
#include "engine/storage/tables/data_file.h"
#include "engine/storage/tables/open_guard.h"
#include "engine/storage/tables/stamped_header.h"

namespace engine {

namespace {

namespace blob_at {
constexpr size_t UpdateStamp = 0;
constexpr size_t EmptySpace1 = 4;
constexpr size_t VersionNum = 8;
constexpr size_t FileSignature = 9;
constexpr size_t NextFreeBlock = 25;
constexpr size_t NextEndingBlock = 29;
constexpr size_t IsDirty = 33;
constexpr size_t EmptySpace = 34;
} // namespace blob_at
// The offsets are written out by hand, so the asserts tie them together: the 16 signature bytes
// from 9 end at 25, where NextFreeBlock starts, and the padding must fill the header exactly.
static_assert(blob_at::FileSignature + 16 == blob_at::NextFreeBlock);
static_assert(blob_at::EmptySpace + 478 == BlobHeaderSize);

namespace block_at {
constexpr size_t PrevNumber = 0;
constexpr size_t NextNumber = 4;
// Packed without padding: Length takes two bytes, so Signature starts at 10, off a four-byte
// boundary, and the fields have to be read through the image classes rather than by casting a
// pointer.
constexpr size_t Length = 8;
constexpr size_t Signature = 10;
constexpr size_t TotalLength = 14;
} // namespace block_at
static_assert(block_at::TotalLength + 4 == BlockHeaderSize);

} // namespace

void DecodeBlobHeader(const uint8_t *Image, TBlobHeader &Header) {
    TImageReader in(Image, BlobHeaderSize);
    // Fields not read below keep the values of a fresh header; the IsDirty byte is written by
    // EncodeBlobHeader but not taken from the image here.
    Header = {};
    Header.UpdateStamp = in.I32(blob_at::UpdateStamp);
    Header.VersionNum = in.U8(blob_at::VersionNum);
    Header.FileSignature = in.Digest(blob_at::FileSignature);
    Header.NextFreeBlock = in.I32(blob_at::NextFreeBlock);
    Header.NextEndingBlock = in.I32(blob_at::NextEndingBlock);
}

void EncodeBlobHeader(const TBlobHeader &Header, uint8_t *Image) {
    TImageWriter out(Image, BlobHeaderSize);
    out.I32(blob_at::UpdateStamp, Header.UpdateStamp);
    // The gaps are zeroed so that whatever the caller's buffer held before does not reach the
    // file.
    out.Zero(blob_at::EmptySpace1, blob_at::VersionNum - blob_at::EmptySpace1);
    out.U8(blob_at::VersionNum, Header.VersionNum);
    out.Digest(blob_at::FileSignature, Header.FileSignature);
    out.I32(blob_at::NextFreeBlock, Header.NextFreeBlock);
    out.I32(blob_at::NextEndingBlock, Header.NextEndingBlock);
    out.Bool(blob_at::IsDirty, Header.IsDirty);
    out.Zero(blob_at::EmptySpace, BlobHeaderSize - blob_at::EmptySpace);
}

void DecodeBlockHeader(const uint8_t *Image, TBlockHeader &Header) {
    TImageReader in(Image, BlockHeaderSize);
    Header.PrevNumber = in.I32(block_at::PrevNumber);
    Header.NextNumber = in.I32(block_at::NextNumber);
    Header.Length = in.U16(block_at::Length);
    Header.Signature = in.I32(block_at::Signature);
    Header.TotalLength = in.I32(block_at::TotalLength);
}

void EncodeBlockHeader(const TBlockHeader &Header, uint8_t *Image) {
    TImageWriter out(Image, BlockHeaderSize);
    out.I32(block_at::PrevNumber, Header.PrevNumber);
    out.I32(block_at::NextNumber, Header.NextNumber);
    out.U16(block_at::Length, Header.Length);
    out.I32(block_at::Signature, Header.Signature);
    out.I32(block_at::TotalLength, Header.TotalLength);
}

// TBlock ----------------------------------------------------------------------------------

TBlock::TBlock(TBlobFile &Owner) : TBuffer(Owner), FBlobFile(Owner) {}

// Reserves room for a full block's data, not just Length bytes, because Read, Write and Copy move
// the whole room whatever the length is.
uint8_t *TBlock::Contents() {
    ReserveContents(FBlobFile.GetBufferSize());
    return Buffer();
}

void TBlock::RaiseInvalidLength() {
    FBlobFile.Raise(DUVUZO_INVALIDBLOBLEN);
}

void TBlock::Copy(const TBuffer &ToCopy) {
    TBuffer::Copy(ToCopy);
    if (auto *block = dynamic_cast<const TBlock *>(&ToCopy)) {
        FHeader = block->FHeader;
        // The whole block: the bytes past Length are written too.
        const size_t room = static_cast<size_t>(std::max(FBlobFile.GetBufferSize(), 0));
        // The source may have allocated less than a block, or nothing. With 494 bytes of room and
        // 100 held, 100 are copied and the other 394 zeroed, so no bytes from this buffer's
        // earlier use remain.
        const size_t held = std::min(room, block->AllocatedBytes());
        uint8_t *contents = Contents();
        if (held > 0)
            std::memcpy(contents, block->Buffer(), held);
        std::fill(contents + held, contents + room, 0);
    }
}

void TBlock::Initialize(int32_t DefinitionPos) {
    TBuffer::Initialize(DefinitionPos);
    FHeader = {};
}

void TBlock::Read(const void *ReadBuffer) {
    const size_t blockSize = static_cast<size_t>(FBlobFile.GetIOBlockSize());
    const int32_t room = FBlobFile.GetBufferSize();
    const auto *image = static_cast<const uint8_t *>(ReadBuffer);
    std::vector<uint8_t> clear;
    if (FBlobFile.Encrypted()) {
        // The caller's buffer is const, so deciphering works on a copy. The cipher covers the
        // whole block, header included, and must be undone before the header can be decoded.
        clear.assign(image, image + blockSize);
        FBlobFile.Owner().Decrypt(clear.data(), static_cast<uint32_t>(blockSize));
        image = clear.data();
    }
    TBlockHeader header;
    DecodeBlockHeader(image, header);
    // A stored length beyond the block would make every later copy reach
    // past the data; the block is refused before it is taken.
    if (header.Length > room)
        FBlobFile.RaiseCorruptError();
    // Only now does the object change, so a refused block leaves the previous header in place. The
    // full room is copied, since Write puts all of it back.
    FHeader = header;
    std::memcpy(Contents(), image + BlockHeaderSize, static_cast<size_t>(room));
    SetIsDirty(false);
}

void TBlock::Write(void *WriteBuffer) {
    const size_t blockSize = static_cast<size_t>(FBlobFile.GetIOBlockSize());
    auto *image = static_cast<uint8_t *>(WriteBuffer);
    EncodeBlockHeader(FHeader, image);
    std::memcpy(image + BlockHeaderSize, Contents(), blockSize - BlockHeaderSize);
    // Enciphering comes last because it covers header and data together. It works on the output
    // image, so the block's own contents stay readable in memory.
    if (FBlobFile.Encrypted())
        FBlobFile.Owner().Encrypt(image, static_cast<uint32_t>(blockSize));
    SetIsDirty(false);
}

// Storing an equal value leaves the dirty flag alone, so a setter that changes nothing does not
// cause a write.
template <typename T> void TBlock::SetHeaderField(T &Field, T Value) {
    if (Field == Value)
        return;
    Field = Value;
    SetIsDirty(true);
}

// Does not go through SetHeaderField because the buffer's own size has to follow the length.
void TBlock::SetLength(uint16_t Value) {
    if (FHeader.Length == Value)
        return;
    SetIsDirty(true);
    FHeader.Length = Value;
    SetSize(Value);
}

void TBlock::SetTotalLength(int32_t Value) {
    SetHeaderField(FHeader.TotalLength, Value);
}
void TBlock::SetSignature(int32_t Value) {
    SetHeaderField(FHeader.Signature, Value);
}
void TBlock::SetPrevNumber(int32_t Value) {
    SetHeaderField(FHeader.PrevNumber, Value);
}
void TBlock::SetNextNumber(int32_t Value) {
    SetHeaderField(FHeader.NextNumber, Value);
}

// Returns the number of bytes copied, which is less than LengthToGet when the block's Length is
// smaller; callers must use the result rather than what they asked for.
int32_t TBlock::GetBlockData(int32_t Offset, int32_t LengthToGet, void *BlobBuffer) {
    const int32_t room = FBlobFile.GetBufferSize();
    if (LengthToGet < 0 || LengthToGet > room)
        RaiseInvalidLength();
    int32_t count = std::min<int32_t>(LengthToGet, FHeader.Length);
    // Added in 64 bits, so an Offset near the int32_t limit cannot overflow and slip past the
    // check.
    if (Offset < 0 || int64_t(Offset) + count > room)
        RaiseInvalidLength();
    if (count > 0)
        std::memcpy(BlobBuffer, Contents() + Offset, static_cast<size_t>(count));
    return count;
}

// The end of the put becomes the block's length, even when the block was longer: 50 bytes put at
// offset 100 leave a Length of 150, whether it was 20 or 300 before. Pieces of a value therefore
// have to be put in ascending order.
int32_t TBlock::PutBlockData(int32_t Offset, int32_t LengthToSet, const void *BlobBuffer) {
    const int32_t room = FBlobFile.GetBufferSize();
    if (LengthToSet < 0 || LengthToSet > room || Offset < 0 || int64_t(Offset) + LengthToSet > room)
        RaiseInvalidLength();
    SetLength(static_cast<uint16_t>(Offset + LengthToSet));
    if (LengthToSet > 0)
        std::memcpy(Contents() + Offset, BlobBuffer, static_cast<size_t>(LengthToSet));
    // SetLength marks the block dirty only when the length changes; a put of the same length still
    // changes the bytes.
    SetIsDirty(true);
    return LengthToSet;
}

// Offset becomes the new length and must lie inside the room, so a cut at exactly the room's end
// is refused, where an empty put there is accepted.
void TBlock::TruncateBlockData(int32_t Offset) {
    const int32_t room = FBlobFile.GetBufferSize();
    if (Offset < 0 || Offset >= room)
        RaiseInvalidLength();
    SetLength(static_cast<uint16_t>(Offset));
    // Write stores the whole room, so without the zeros the bytes cut off would still go to the
    // file.
    std::memset(Contents() + Offset, 0, static_cast<size_t>(room - Offset));
    SetIsDirty(true);
}

// TBlobFile --------------------------------------------------------------------------------

TBlobFile::TBlobFile(TTableFileOwner &Owner, const TDataFile &DataFile)
    : TBufferedFile(Owner), FOwner(Owner), FDataFile(DataFile) {}

// Closing has to happen here, while the header and this class's overrides still exist; in the base
// destructor virtual calls would no longer reach them.
TBlobFile::~TBlobFile() {
    TBlobFile::CloseFile();
}

void TBlobFile::Raise(uint16_t ErrorCode) {
    RaiseFileError(ErrorCode);
}

bool TBlobFile::Encrypted() const {
    return FDataFile.Encrypted();
}

void TBlobFile::OpenFile() {
    if (IsOpen())
        return;
    TBufferedFile::OpenFile();
    TOpenGuard guard(*this);
    FHeader = {};
    // Checked before anything else because the buffer size is derived from it.
    if (!IsValidBlobBlockSize(FDataFile.BlobBlockSize()))
        Raise(DUVUZO_HEADERCORRUPT);
    ReadHeader();
    if (uint16_t error = TableVersionError(DataEngine(), FHeader.VersionNum, FHeader.FileSignature))
        Raise(error);
    InitializeBuffers();
    // Reached only when no check raised, so the guard learns of success after the last step that
    // can fail.
    guard.Opened();
}

void TBlobFile::CreateFile() {
    TBufferedFile::CreateFile();
    FHeader = {};
    FHeader.VersionNum = CurrentTableVersion;
    FHeader.FileSignature = DataEngine().SignatureDigest();
    // Blocks are numbered from 1, so an ending block of 1 means the file has none yet.
    FHeader.NextEndingBlock = 1;
    FHeader.IsDirty = true;
}

std::unique_ptr<TBuffer> TBlobFile::CreateBuffer() {
    return std::make_unique<TBlock>(*this);
}

void TBlobFile::RaiseCorruptError() {
    Raise(DUVUZO_MEMOCORRUPT);
}

void TBlobFile::CheckFileLimits() {
    // A file of exactly the maximum size still passes.
    if (GetFileSize() > DataEngine().MaximumFileSize())
        Raise(DUVUZO_TABLEFULL);
}

void TBlobFile::IncIOBlocksUsed() {
    FHeader.NextEndingBlock = AddWrapping(FHeader.NextEndingBlock, 1);
    FHeader.IsDirty = true;
}

int32_t TBlobFile::GetMaxBuffers() {
    TDataEngine &engine = DataEngine();
    return BudgetedBufferCount(engine.MaxBlobBufferSize(), engine.MaxBlobBufferCount(), GetBufferSize());
}

int32_t TBlobFile::GetIOBlockSize() {
    return FDataFile.BlobBlockSize();
}

int32_t TBlobFile::GetBufferSize() {
    return FDataFile.BlobBlockSize() - static_cast<int32_t>(BlockHeaderSize);
}

// An ending block of 6 means blocks 1 to 5 are in use. The subtraction is done in 64 bits so that
// the lowest int32_t cannot overflow, and a zero or negative number from a damaged header counts
// as no blocks.
int32_t TBlobFile::GetIOBlocksUsed() {
    return static_cast<int32_t>(std::max<int64_t>(int64_t(FHeader.NextEndingBlock) - 1, 0));
}

// Without a cursor to ask, one block is read at a time.
int32_t TBlobFile::GetReadAheadCount(TCacheCursor *DataCursor, uint8_t) {
    return DataCursor != nullptr ? DataCursor->GetBlobReadAheadCount(ReadAheadBuffers()) : 1;
}

void TBlobFile::ReadHeader() {
    ReadEncipheredHeader<BlobHeaderSize>(*this, FOwner, Encrypted(), FHeader, DecodeBlobHeader);
}

bool TBlobFile::WriteHeader(bool ForceHeader) {
    return WriteEncipheredHeader<BlobHeaderSize>(*this, FOwner, Encrypted(), FHeader, EncodeBlobHeader, ForceHeader);
}

void TBlobFile::RestoreHeader() {
    PutBackHeader(FHeader, FKeptHeader);
}

void TBlobFile::UpdateHeaderStamp() {
    StampHeader(FOwner, FHeader);
}

// Brings the counters back to those of a file without blocks, dropping the free list and the
// update stamp. FileSignature is not assigned here.
void TBlobFile::ClearHeader() {
    TBufferedFile::ClearHeader();
    FHeader.VersionNum = CurrentTableVersion;
    FHeader.UpdateStamp = 0;
    FHeader.NextEndingBlock = 1;
    FHeader.NextFreeBlock = 0;
    FHeader.IsDirty = true;
}

// A free block must be one the file has: with an ending block of 6, 0 to 5 pass and 6 raises.
// RepairHeader applies the same range but resets the pointer instead.
void TBlobFile::CheckHeader() {
    int32_t free = FHeader.NextFreeBlock;
    if (free != 0 && (free < 1 || free > GetIOBlocksUsed()))
        Raise(DUVUZO_HEADERCORRUPT);
}

// Returns false when anything was found wrong, even if it has been repaired. With VerifyOnly the
// faults are only logged, and without a cursor the result alone tells of them.
bool TBlobFile::RepairHeader(TCacheCursor *DataCursor, bool VerifyOnly) {
    bool valid = true;
    auto report = [&](const char *Verify, const char *Fix) {
        valid = false;
        if (DataCursor != nullptr)
            DataCursor->DoLog(VerifyOnly ? Verify : Fix);
    };
    // The block size is the data header's, checked when the file opened.
    if (!IsValidBlobBlockSize(GetIOBlockSize()))
        Raise(DUVUZO_HEADERCORRUPT);
    const int64_t blockSize = GetIOBlockSize();
    const int64_t size = GetSize();
    // A file shorter than its header counts as having no blocks. With blocks of 512 bytes and 1636
    // bytes after the header, the remainder is 100, the block count 3 and the right ending block
    // 4.
    int64_t body = std::max<int64_t>(size - int64_t(BlobHeaderSize), 0);
    int64_t remainder = body % blockSize;
    if (remainder != 0) {
        report("BLOB blocks not aligned on even block size boundaries",
               "BLOB blocks not aligned on even block size boundaries, error fixed");
        // Cut at the table's write-back, inside its journal.
        if (!VerifyOnly)
            CutAtWriteBack();
    }
    int64_t blocks = body / blockSize;
    if (FHeader.NextEndingBlock != blocks + 1) {
        report("Physical BLOB block count not correct", "Physical BLOB block count not correct, error fixed");
        if (!VerifyOnly)
            FHeader.NextEndingBlock = static_cast<int32_t>(blocks + 1);
    }
    int32_t free = FHeader.NextFreeBlock;
    // Compared with the count from the file's size, not the header's, which may still be wrong
    // when only verifying.
    if (free != 0 && (free < 1 || free > blocks)) {
        report("Invalid free BLOB block pointer in header", "Invalid free BLOB block pointer in header, error fixed");
        if (!VerifyOnly)
            FHeader.NextFreeBlock = 0;
    }
    // A repair run rewrites the version and marks the header dirty even when it found nothing
    // wrong.
    if (!VerifyOnly) {
        FHeader.VersionNum = CurrentTableVersion;
        FHeader.IsDirty = true;
    }
    return valid;
}

bool TBlobFile::CheckForChanges() {
    // The stamp is saved first because ReadHeader replaces the header in memory. Any difference
    // counts as a change, not just a higher stamp.
    int32_t stamp = FHeader.UpdateStamp;
    ReadHeader();
    return stamp != FHeader.UpdateStamp;
}

// Prefers a freed block to growing the file: with a free block 3 and an ending block 6 the answer
// is 3, and with no free block 6. Nothing is claimed by asking; the caller has to move the free
// pointer with SetNextFreeBlockNumber or count the new block with IncIOBlocksUsed.
int32_t TBlobFile::GetNextFreeBlockNumber() const {
    return FHeader.NextFreeBlock != 0 ? FHeader.NextFreeBlock : FHeader.NextEndingBlock;
}

// Passing 0 empties the free list, after which new blocks come from the end of the file.
void TBlobFile::SetNextFreeBlockNumber(int32_t Value) {
    if (FHeader.NextFreeBlock == Value)
        return;
    FHeader.NextFreeBlock = Value;
    FHeader.IsDirty = true;
}

} // namespace engine
