// BLOB values as a cursor hands them out: opened from a record buffer into
// memory under a handle the record buffer keeps, read, written, truncated
// and freed there, and loaded from their chains of blocks with the checks
// that keep a stale record buffer or a damaged chain from being believed.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/cursors/blob_chain.h"
#include "engine/cursors/data_cursor.h"
#include "engine/cursors/read_unlock_scope.h"
#include "engine/cursors/remote_cursor.h"
#include "engine/expressions/stored_values.h"

namespace engine {

namespace {

// Offsets and lengths of a value: none negative, nothing past 2^31 - 1.
bool ValidSpan(int32_t Offset, int32_t Length) {
    // The sum is formed in 64 bits, so an offset of 2147483647 with a length of 1 is refused
    // instead of wrapping to a negative number that would pass.
    return Offset >= 0 && Length >= 0 && int64_t(Offset) + Length <= INT32_MAX;
}

// Frees a value opened for the scope however it ends.
class TBlobFreeScope {
public:
    TBlobFreeScope(TDataCursor &Cursor, uint16_t FieldNum, uint8_t *RecordBuffer)
        : FCursor(Cursor), FFieldNum(FieldNum), FRecordBuffer(RecordBuffer) {}
    ~TBlobFreeScope() {
        // FreeBlob can raise, and an exception that leaves a destructor ends the program.
        try {
            FCursor.FreeBlob(FFieldNum, FRecordBuffer, false, true);
        } catch (const EDUVUZOEngineError &) {
            // Only a field that names no value refuses, and then nothing is open.
        }
    }
    // A copy would give the same use back twice.
    TBlobFreeScope(const TBlobFreeScope &) = delete;
    TBlobFreeScope &operator=(const TBlobFreeScope &) = delete;

private:
    TDataCursor &FCursor;
    uint16_t FFieldNum;
    // Not owned. It must outlive the scope, because freeing reads the handle from it and writes
    // the block number back into it.
    uint8_t *FRecordBuffer;
};

} // namespace

// Fields -----------------------------------------------------------------------------------

const TFieldDefinition &TDataCursor::BlobFieldDefinition(uint16_t FieldNum, bool Physical) {
    const TFieldDefinition &field = *FieldDefinitionFor(FieldNum, Physical);
    // A computed field holds a value, not a reference to one.
    if (field.DataType != dtBlob || field.ExpressionField)
        Raise(DUVUZO_NOTABLOB, field.FieldName);
    return field;
}

// The sign of a reference tells what it is: 0 is a value with no block, 12 is a value whose chain
// starts at block 12, and -7 is a value open under handle 7.
int32_t TDataCursor::BlobReferenceIn(const TFieldDefinition &Field, const uint8_t *RecordBuffer) {
    return LoadStored<int32_t>(RecordBuffer + Field.Offset + BlobReferenceOffset);
}

// Gives 0 for a reference that is not a handle. TBlobHandles::Find refuses 0, so callers can look
// the result up without testing it first.
int32_t TDataCursor::BlobHandleIn(const TFieldDefinition &Field, const uint8_t *RecordBuffer) {
    const int32_t reference = BlobReferenceIn(Field, RecordBuffer);
    // The most negative value has no handle to be the negation of.
    return reference < 0 && reference != INT32_MIN ? -reference : 0;
}

// Stores a block number or a negated handle in the field. Empty is true where an open value has no
// bytes; callers that put a block number back pass false.
void TDataCursor::PutBlobReference(uint16_t FieldNum, uint8_t *RecordBuffer, bool Physical, int32_t Reference,
                                   bool Empty) {
    if (Physical)
        PutPhysicalField(FieldNum, RecordBuffer, &Reference, Empty);
    else
        PutField(FieldNum, RecordBuffer, &Reference, false, Empty);
}

// Numbers the fields from 1. Computed fields are passed over because BlobFieldDefinition raises
// for them, so an Action can hand its number straight on to OpenBlob or FreeBlob.
void TDataCursor::ForEachBlobField(bool Physical,
                                   const std::function<void(uint16_t, const TFieldDefinition &)> &Action) {
    const uint16_t count = Physical ? GetPhysicalFieldCount() : FieldCount();
    for (uint16_t number = 1; number <= count; ++number) {
        const TFieldDefinition &field = *FieldDefinitionFor(number, Physical);
        if (field.DataType == dtBlob && !field.ExpressionField)
            Action(number, field);
    }
}

// Handles ----------------------------------------------------------------------------------

bool TDataCursor::ValidBlobBufferHandle(int32_t BlobHandle, int32_t &BlobBufferPos) const {
    BlobBufferPos = FBlobBuffers.Find(BlobHandle);
    return BlobBufferPos >= 0;
}

// A handle that is not open gives false, but a field that is no stored BLOB still raises.
bool TDataCursor::ValidBlobHandle(uint16_t FieldNum, const uint8_t *RecordBuffer, bool UsePhysicalFields) {
    int32_t pos = -1;
    return ValidBlobBufferHandle(BlobHandleIn(BlobFieldDefinition(FieldNum, UsePhysicalFields), RecordBuffer), pos);
}

// The position returned holds until an entry is removed from the list, so it is looked up again
// for every call and not kept.
size_t TDataCursor::OpenBlobPos(const TFieldDefinition &Field, const uint8_t *RecordBuffer, uint16_t ErrorCode) {
    int32_t pos = -1;
    if (!ValidBlobBufferHandle(BlobHandleIn(Field, RecordBuffer), pos))
        Raise(ErrorCode, Field.FieldName);
    return static_cast<size_t>(pos);
}

// The buffer sits behind a pointer, so the reference outlasts other values being opened or freed.
// It dies when the last use of this value is dropped.
TBlobBuffer &TDataCursor::CheckBlobHandle(uint16_t FieldNum, const uint8_t *RecordBuffer, bool UsePhysicalFields) {
    return *FBlobBuffers.At(OpenBlobPos(BlobFieldDefinition(FieldNum, UsePhysicalFields), RecordBuffer)).Buffer;
}

// Opening ----------------------------------------------------------------------------------

void TDataCursor::OpenBlob(uint16_t FieldNum, uint8_t *RecordBuffer, uint8_t Mode, bool UsePhysicalFields,
                           bool SystemBlob, int32_t &NewSize, bool NoRemoteCall) {
    NewSize = 0;
    // The change check and the read lock concern a table read by this cursor itself, so a remote
    // cursor goes straight to the opening.
    if (FRemote)
        return OpenBlobValue(FieldNum, RecordBuffer, Mode, UsePhysicalFields, SystemBlob, NewSize, NoRemoteCall);
    // Set up before the change check and left after the load, since LoadBlobBuffer may take a read
    // lock that it does not give back itself.
    TReadUnlockScope unlock(*this);
    CheckForChanges();
    // NoRemoteCall is not passed on, because OpenBlobValue lets it decide something for a remote
    // cursor alone.
    OpenBlobValue(FieldNum, RecordBuffer, Mode, UsePhysicalFields, SystemBlob, NewSize);
}

// Adds a use when the record buffer already names an open value; otherwise loads the value, enters
// it in the list and puts the negated handle into the field. It makes no change check, so a local
// caller must have made one, as OpenBlob and CloneCurrentRecord do.
void TDataCursor::OpenBlobValue(uint16_t FieldNum, uint8_t *RecordBuffer, uint8_t Mode, bool Physical, bool SystemBlob,
                                int32_t &NewSize, bool NoRemoteCall) {
    NewSize = 0;
    const TFieldDefinition &field = BlobFieldDefinition(FieldNum, Physical);
    const int32_t reference = BlobReferenceIn(field, RecordBuffer);
    int32_t pos = -1;
    // A negative reference whose handle is not open normally comes in here too, and OpenBlobPos
    // raises for it. The exception is a remote cursor with NoRemoteCall: a reference of -5 unknown
    // here then gets a new empty entry, which keeps -5 as its block number and puts it back when
    // freed.
    if (reference < 0 && (ValidBlobBufferHandle(BlobHandleIn(field, RecordBuffer), pos) || !FRemote || !NoRemoteCall)) {
        TBlobBuffer &buffer = *FBlobBuffers.At(OpenBlobPos(field, RecordBuffer, DUVUZO_INVALIDBLOBOFFSET)).Buffer;
        if (Mode == bmReadWrite && buffer.EngineAllocated() && !SystemBlob) {
            // The caller takes the engine's use over.
            buffer.SetEngineAllocated(false);
        } else {
            // The count is 16 bits wide: one more would wrap to no use.
            if (buffer.UseCount() == UINT16_MAX)
                Raise(DUVUZO_OPENBLOBLIMIT, field.FieldName);
            buffer.IncUseCount();
        }
        NewSize = buffer.Size();
        return;
    }
    // Tested before the server is asked, so that a full list does not leave a value open there
    // with no entry here. Further uses of a value already open do not count against the limit.
    if (FBlobBuffers.Full())
        Raise(DUVUZO_OPENBLOBLIMIT, field.FieldName);

    // The server's open sends the record back, its field naming the
    // server's handle, then the value.
    std::vector<uint8_t> remoteValue;
    if (FRemote && !NoRemoteCall)
        remoteValue = FRemote->OpenBlob(FieldNum, RecordBuffer, Mode, Physical, SystemBlob);
    // The entry is built outside the list and added once its value is loaded, so a raise on the
    // way frees it and leaves the list as it was.
    auto open = std::make_unique<TBlobHandles::TOpenBlob>();
    open->FieldNum = FieldNum;
    open->Field = field;
    open->Buffer = std::make_unique<TBlobBuffer>(DataEngine(), this);
    TBlobBuffer &buffer = *open->Buffer;
    buffer.SetFieldDefinition(&open->Field);
    // The block number, record number and signature must be set before the load, which reads all
    // three from the buffer.
    buffer.SetBlockNumber(reference);
    buffer.SetRecordNumber(GetRecordNo(RecordBuffer));
    buffer.SetOpenMode(Mode);
    buffer.SetEngineAllocated(SystemBlob);
    buffer.SetSignature(GetBlobSignature(FieldNum, RecordBuffer, Physical));
    if (FRemote) {
        // The field is read again because the server's open has replaced what reference was taken
        // from. A field now holding -9 gives the ID 9, which DropBlobUse later sends back; 0 marks
        // a value the server need not free.
        buffer.SetRemoteID(NoRemoteCall ? 0 : -BlobReferenceIn(field, RecordBuffer));
        buffer.SetSize(static_cast<int32_t>(remoteValue.size()));
        std::copy(remoteValue.begin(), remoteValue.end(), buffer.Buffer());
        buffer.SetIsDirty(false);
    } else {
        LoadCurrentBlob(buffer, field, FieldNum, RecordBuffer, Physical);
    }
    buffer.IncUseCount();
    // The words of a value in the full-text index that disappear are found
    // in the copy as loaded.
    const TIndexDefinition &text = OpenTable().GetIndexDefinition(FullTextIndexPos);
    if (!FRemote && std::find(text.KeyFields.begin(), text.KeyFields.end(), field.FieldNum) != text.KeyFields.end())
        buffer.SaveBuffer();
    // Read after the load, so a compressed value reports its size after decompression and not its
    // stored length.
    NewSize = buffer.Size();
    const int32_t handle = FBlobBuffers.Add(std::move(open));
    // From here the record buffer names the value by its handle: handle 3 is stored as -3, and the
    // next opening on this buffer adds a use instead of loading again.
    PutBlobReference(FieldNum, RecordBuffer, Physical, -handle, NewSize == 0);
}

// Loads from the block the record buffer names and, if that proves stale, takes the block number
// and signature from the record's slot and tries once more. A second stale result is raised as
// damage, so there is no endless retry.
void TDataCursor::LoadCurrentBlob(TBlobBuffer &Buffer, const TFieldDefinition &Field, uint16_t FieldNum,
                                  uint8_t *RecordBuffer, bool Physical) {
    bool stale = false;
    LoadBlobBuffer(Buffer, stale);
    if (!stale)
        return;
    // The record buffer was read before another user rewrote the value: the
    // record as its slot holds it now says where the value is.
    TDataTable &table = OpenTable();
    const int32_t number = Buffer.RecordNumber();
    // Record numbers start at 1. A buffer without one, or with one beyond the records now in the
    // table, has no slot to look in.
    if (number < 1 || number > table.PhysicalRecordsUsed())
        Raise(DUVUZO_KEYORRECDELETED);
    TRecord *record = FetchSlot(number);
    // The slot may have been deleted or given to another record since, so the record IDs must
    // agree before its reference is believed.
    const bool live = record->Status() != rsDeleted && GetRecordID(record->Buffer()) == GetRecordID(RecordBuffer);
    const int32_t block = BlobReferenceIn(Field, record->Buffer());
    const int32_t signature = GetBlobSignature(FieldNum, record->Buffer(), Physical);
    PutRecord(record);
    // Raised only after PutRecord, so that the slot's record is not left held; what is needed from
    // it was copied out before.
    if (!live)
        Raise(DUVUZO_KEYORRECDELETED);
    // The record buffer is corrected along with the blob buffer. Freeing later puts back the new
    // block number, which has to match the signature kept in the record.
    PutBlobReference(FieldNum, RecordBuffer, Physical, block, false);
    PutBlobSignature(FieldNum, RecordBuffer, signature, Physical);
    Buffer.SetBlockNumber(block);
    Buffer.SetSignature(signature);
    LoadBlobBuffer(Buffer, stale);
    if (stale)
        Raise(DUVUZO_MEMOCORRUPT, Field.FieldName);
}

// Copies the stored form out of the chain block by block, then decompresses it. Stale means that
// the reference or the cache is out of date and a fresh reference may still work; damage raises
// instead.
void TDataCursor::LoadBlobBuffer(TBlobBuffer &Buffer, bool &Stale) {
    Stale = false;
    if (Buffer.BlockNumber() == 0) {
        Buffer.SetSize(0);
        Buffer.SetIsDirty(false);
        return;
    }
    TDataTable &table = OpenTable();
    const int32_t used = table.PhysicalBlocksUsed();
    const int64_t payload = BlobBlockBufferSize();
    const int32_t first = Buffer.BlockNumber();
    TBlockRef block(*this);
    // A number outside the file raises inside the call, so false here means that the table was
    // changed.
    if (!FetchFirstChainBlock(block, first)) {
        Stale = true;
        return;
    }
    // A posted change gives the value a new signature, so a record read earlier no longer matches
    // even when the chain still starts at the same block.
    if (block->Signature() != Buffer.Signature()) {
        // Let go before the lock: a change it finds drops the cache, and
        // the block with it.
        block.Release();
        ReadLockTableNoRefresh();
        Stale = true;
        return;
    }
    // The stored length sizes the allocation: it must fit the blocks the
    // file has.
    const int64_t total = block->TotalLength();
    // The product is formed in 64 bits. With 10 blocks used and 500 bytes to a block, a stored
    // length of 5000 passes and 5001 raises before anything is allocated.
    if (total < 0 || total > int64_t(used) * payload)
        Raise(DUVUZO_MEMOCORRUPT);
    Buffer.SetSize(static_cast<int32_t>(total));
    uint8_t *bytes = Buffer.Buffer();
    int64_t read = 0;
    // With 500 bytes to a block, a length of 1200 is read as 500, 500 and 200. A length of 0 skips
    // the loop.
    while (read < total) {
        // The walk holds one block at a time and expects to be its sole user, so a second use is
        // taken as a sign of a damaged chain.
        if (block->UseCount() > 1)
            Raise(DUVUZO_MEMOCORRUPT);
        const auto wanted = static_cast<int32_t>(std::min(payload, total - read));
        const int32_t got = block->GetBlockData(0, wanted, bytes + read);
        read += got;
        // A block that gives less than asked for ends the walk; the comparison of read with total
        // below then raises.
        if (got < wanted || read >= total)
            break;
        const int32_t next = block->NextNumber();
        if (next == 0)
            break;
        // Kept because the block cannot be asked once it is released, and the next one must link
        // back to this number.
        const int32_t current = block->Number();
        // Released before the next fetch, which may drop the cache.
        block.Release();
        if (!FetchNextChainBlock(block, next, first, current, GetBlobBlockCount(total, read))) {
            Stale = true;
            return;
        }
    }
    block.Release();
    Buffer.SetIsDirty(false);
    // A chain that ends early, say after 1000 of 1200 bytes, raises instead of passing a shortened
    // value on.
    if (read != total)
        Raise(DUVUZO_ENDOFBLOB);
    // The stored length is the compressed one, as WriteBlobChain records it, so decompression has
    // to wait for the last block.
    Buffer.DecompressBuffer();
    // A value left dirty would be taken by WriteBlobBuffers for a change and written back.
    Buffer.SetIsDirty(false);
}

// The number is checked before the fetch and the link back after it. From block 7 of a chain
// starting at 5 in a file of 8 blocks, 5 and 9 are refused, and 8 is accepted if its previous
// block is 7. False means that the table changed, and Block then holds nothing.
bool TDataCursor::FetchNextChainBlock(TBlockRef &Block, int32_t Next, int32_t First, int32_t Current,
                                      int32_t ReadAheadBlocks) {
    if (!MayFollowInChain(Next, First, PhysicalBlocksUsed()))
        Raise(DUVUZO_MEMOCORRUPT);
    if (!Block.Fetch(Next, ReadAheadBlocks))
        return false;
    if (Block->PrevNumber() != Current)
        Raise(DUVUZO_MEMOCORRUPT);
    return true;
}

// Counts the blocks still to be read from Offset, rounded up, as the read-ahead for a fetch. With
// 500 bytes to a block and a size of 1200, offset 0 gives 3, 500 gives 2 and 1000 gives 1. An
// empty or finished value gives 1, for the block fetched itself.
int32_t TDataCursor::GetBlobBlockCount(int64_t Size, int64_t Offset) {
    if (Size <= 0 || Offset >= Size)
        return 1;
    // At least 1, so that the division below cannot be by zero.
    const int64_t payload = std::max<int64_t>(BlobBlockBufferSize(), 1);
    return static_cast<int32_t>(
        std::min<int64_t>((Size - std::max<int64_t>(Offset, 0) + payload - 1) / payload, INT32_MAX));
}

// The value of a stored BLOB field for an expression over the record: a
// memo as its text, any other as its bytes, NULL as nothing.
void TDataCursor::ReadBlobValue(uint16_t FieldNum, const TFieldDefinition &Field, const uint8_t *RecordBuffer,
                                TExpToken &Token) {
    const bool memo = Field.SubType == sdtMemo;
    if (Token.FIsNull) {
        if (memo)
            Token.SetStringValue({});
        else
            Token.SetDataSize(0);
        return;
    }
    // Opened on a copy of the record, which alone takes the handle, through
    // the change check every BLOB opening takes: inside an evaluation it
    // holds the table's read lock without refreshing the cursor.
    std::vector<uint8_t> record(RecordBuffer, RecordBuffer + FRecordSize);
    int32_t size = 0;
    OpenBlob(FieldNum, record.data(), bmReadOnly, false, true, size);
    const TBlobBuffer &blob = CheckBlobHandle(FieldNum, record.data(), false);
    // Declared after record and so destroyed before it: the handle is still there to be read when
    // the scope frees the value, also when setting the token raises.
    TBlobFreeScope free(*this, FieldNum, record.data());
    if (memo) {
        Token.SetStringValue(std::string_view(reinterpret_cast<const char *>(blob.Buffer()), size_t(blob.Size())));
    } else {
        Token.SetDataSize(blob.Size());
        if (blob.Size() > 0)
            std::memcpy(Token.Value(), blob.Buffer(), size_t(blob.Size()));
    }
}

// Reading, writing, truncating -----------------------------------------------------------

void TDataCursor::GetBlob(uint16_t FieldNum, const uint8_t *RecordBuffer, int32_t Offset, void *Buffer,
                          int32_t ReadBytes, int32_t &ActualBytes, bool UsePhysicalFields) {
    ActualBytes = 0;
    const TFieldDefinition &field = BlobFieldDefinition(FieldNum, UsePhysicalFields);
    const TBlobBuffer &blob = *FBlobBuffers.At(OpenBlobPos(field, RecordBuffer)).Buffer;
    // Only the offset is held to the limit. A read that runs past the end is no error and is cut
    // short below.
    if (!ValidSpan(Offset, 0) || ReadBytes < 0)
        Raise(DUVUZO_INVALIDBLOBOFFSET, field.FieldName);
    const int64_t size = blob.Size();
    // For a value of 100 bytes, 20 bytes from offset 10 give 20, from offset 90 give 10, and from
    // offset 100 give 0.
    const int64_t actual = int64_t(Offset) + ReadBytes <= size ? ReadBytes : Offset < size ? size - Offset : 0;
    if (actual > 0)
        std::memmove(Buffer, blob.Buffer() + Offset, static_cast<size_t>(actual));
    ActualBytes = static_cast<int32_t>(actual);
}

void TDataCursor::PutBlob(uint16_t FieldNum, uint8_t *RecordBuffer, int32_t Offset, const void *Buffer,
                          int32_t WriteBytes, bool UsePhysicalFields) {
    const TFieldDefinition &field = BlobFieldDefinition(FieldNum, UsePhysicalFields);
    const TBlobHandles::TOpenBlob &open = FBlobBuffers.At(OpenBlobPos(field, RecordBuffer));
    // Unlike a read, the whole span must fit, because the value grows to its end.
    if (!ValidSpan(Offset, WriteBytes))
        Raise(DUVUZO_INVALIDBLOBOFFSET, field.FieldName);
    TBlobBuffer &blob = *open.Buffer;
    // A value opened in another mode is left as it is, without an error.
    if (blob.OpenMode() != bmReadWrite)
        return;
    blob.SetIsDirty(true);
    // Writing grows a value but does not shorten it: 10 bytes at offset 5 leave 100 bytes at 100,
    // while at offset 95 they make it 105.
    if (Offset + WriteBytes > blob.Size())
        blob.SetSize(Offset + WriteBytes);
    if (WriteBytes > 0)
        std::memmove(blob.Buffer() + Offset, Buffer, static_cast<size_t>(WriteBytes));
    // The handle is the same as before; the field is stored again so that its empty mark follows
    // the new size.
    PutBlobReference(FieldNum, RecordBuffer, UsePhysicalFields, -open.Handle, blob.Size() == 0);
}

void TDataCursor::TruncateBlob(uint16_t FieldNum, uint8_t *RecordBuffer, int32_t NewBytes, bool UsePhysicalFields) {
    const TFieldDefinition &field = BlobFieldDefinition(FieldNum, UsePhysicalFields);
    const TBlobHandles::TOpenBlob &open = FBlobBuffers.At(OpenBlobPos(field, RecordBuffer));
    if (NewBytes < 0)
        Raise(DUVUZO_INVALIDBLOBOFFSET, field.FieldName);
    TBlobBuffer &blob = *open.Buffer;
    if (blob.OpenMode() != bmReadWrite)
        return;
    blob.SetIsDirty(true);
    // The size becomes NewBytes whether that is less or more than before. At 0 the stored chain
    // stays untouched until WriteBlobBuffers clears it.
    blob.SetSize(NewBytes);
    PutBlobReference(FieldNum, RecordBuffer, UsePhysicalFields, -open.Handle, NewBytes == 0);
}

void TDataCursor::GetBlobSize(uint16_t FieldNum, const uint8_t *RecordBuffer, int32_t &Size, bool UsePhysicalFields) {
    Size = CheckBlobHandle(FieldNum, RecordBuffer, UsePhysicalFields).Size();
}

// Freeing ----------------------------------------------------------------------------------

void TDataCursor::DropBlobUse(size_t Pos, uint16_t FieldNum, uint8_t *RecordBuffer, bool Physical, bool SendFree,
                              bool SystemBlob) {
    TBlobBuffer &blob = *FBlobBuffers.At(Pos).Buffer;
    blob.DecUseCount();
    // While uses remain, the record buffer goes on naming the handle.
    if (blob.UseCount() > 0)
        return;
    if (FRemote && SendFree && blob.RemoteID() != 0) {
        // The server frees its own handle, which the field names meanwhile.
        PutBlobReference(FieldNum, RecordBuffer, Physical, -blob.RemoteID(), false);
        FRemote->FreeBlob(FieldNum, RecordBuffer, Physical, SystemBlob);
    }
    // The field goes back from the handle to the block number. This comes before Remove, which
    // destroys the buffer the number is read from.
    PutBlobReference(FieldNum, RecordBuffer, Physical, blob.BlockNumber(), false);
    FBlobBuffers.Remove(Pos);
}

void TDataCursor::FreeBlob(uint16_t FieldNum, uint8_t *RecordBuffer, bool UsePhysicalFields, bool SystemBlob) {
    const TFieldDefinition &field = BlobFieldDefinition(FieldNum, UsePhysicalFields);
    DropBlobUse(OpenBlobPos(field, RecordBuffer), FieldNum, RecordBuffer, UsePhysicalFields, true, SystemBlob);
}

// Drops one use of each value the record buffer names. A field whose handle is not open is passed
// over, where FreeBlob would raise.
void TDataCursor::ReleaseRecordBlobs(uint8_t *RecordBuffer, bool UsePhysicalFields) {
    ForEachBlobField(UsePhysicalFields, [&](uint16_t Number, const TFieldDefinition &Field) {
        int32_t pos = -1;
        if (ValidBlobBufferHandle(BlobHandleIn(Field, RecordBuffer), pos))
            DropBlobUse(static_cast<size_t>(pos), Number, RecordBuffer, UsePhysicalFields);
    });
}

void TDataCursor::CancelAllBlobs(uint8_t *RecordBuffer) {
    ForEachBlobField(false, [&](uint16_t Number, const TFieldDefinition &Field) {
        int32_t pos = -1;
        if (RecordBuffer[Field.Offset] == 0 || !ValidBlobBufferHandle(BlobHandleIn(Field, RecordBuffer), pos))
            return;
        const TBlobBuffer &blob = *FBlobBuffers.At(static_cast<size_t>(pos)).Buffer;
        // A changed value opened by the caller stays open; unchanged values, and those the engine
        // opened for itself, are freed.
        if (!blob.IsDirty() || blob.EngineAllocated())
            FreeBlob(Number, RecordBuffer, false, true);
    });
}

// Removes entries whatever their use counts and leaves record buffers alone. A handle still in one
// is simply not found at its next use.
void TDataCursor::FreeAllBlobs(bool ForceFree, bool NoRemoteCall) {
    if (FRemote && !NoRemoteCall)
        FRemote->FreeAllBlobs(ForceFree);
    // Runs from the end, since removing an entry moves the later ones down: three entries are
    // visited as 2, 1, 0.
    for (size_t pos = FBlobBuffers.Count(); pos-- > 0;)
        if (ForceFree || FBlobBuffers.At(pos).Buffer->EngineAllocated())
            FBlobBuffers.Remove(pos);
}

void TDataCursor::DeleteAllBlobs(uint8_t *RecordBuffer) {
    ForEachBlobField(true, [&](uint16_t Number, const TFieldDefinition &) {
        int32_t size = 0;
        OpenBlob(Number, RecordBuffer, bmReadWrite, true, true, size);
        // The value stays open and dirty for WriteBlobBuffers to clear its chain. Freeing it here
        // would lose the change.
        TruncateBlob(Number, RecordBuffer, 0, true);
    });
}

void TDataCursor::CreateBlobCopies(uint8_t *RecordBuffer, bool UsePhysicalFields) {
    ForEachBlobField(UsePhysicalFields, [&](uint16_t Number, const TFieldDefinition &) {
        int32_t size = 0;
        // The write-back methods pass over values opened with bmCopy, so these copies do not reach
        // the table. The last argument keeps a remote cursor from calling its server.
        OpenBlob(Number, RecordBuffer, bmCopy, UsePhysicalFields, false, size, true);
    });
}

} // namespace engine
