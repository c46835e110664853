// The cursor's way to the records and BLOB blocks of its table: the hidden
// header of a record buffer, BLOB signatures, fetching and releasing through
// the table's cache, the free-record and free-block chains, and the table's
// counters.
#include <cstring>

#include "engine/cursors/data_cursor.h"
#include "engine/expressions/stored_values.h"
#include "engine/storage/data_engine.h"

namespace engine {

namespace {

// A free item's link: 0 ends the chain, anything else is another item of the
// file.
bool IsFreeLink(int32_t Link, int32_t Item, int32_t Used) {
    // A link to the item itself would make the chain endless, and one past Used would point
    // outside the file. With Used 10 and Item 4, links 0 and 7 pass, while 4, 11 and -1 fail.
    return Link == 0 || (Link >= 1 && Link <= Used && Link != Item);
}

} // namespace

// Record header --------------------------------------------------------------------------

uint8_t TDataCursor::GetRecordStatus(const uint8_t *RecordBuffer) {
    return RecordBuffer[RecordStatusOffset];
}

void TDataCursor::PutRecordStatus(uint8_t *RecordBuffer, uint8_t Value) {
    RecordBuffer[RecordStatusOffset] = Value;
}

// The number is kept at the header's RecordLinkOffset, apart from the record ID, which has its own
// offset.
int32_t TDataCursor::GetRecordNo(const uint8_t *RecordBuffer) {
    return LoadStored<int32_t>(RecordBuffer + RecordLinkOffset);
}

void TDataCursor::PutRecordNo(uint8_t *RecordBuffer, int32_t Value) {
    StoreStored<int32_t>(RecordBuffer + RecordLinkOffset, Value);
}

int32_t TDataCursor::GetRecordID(const uint8_t *RecordBuffer) {
    return LoadStored<int32_t>(RecordBuffer + RecordIDOffset);
}

void TDataCursor::PutRecordID(uint8_t *RecordBuffer, int32_t Value) {
    StoreStored<int32_t>(RecordBuffer + RecordIDOffset, Value);
}

TMD5Digest TDataCursor::GetRecordHash(const uint8_t *RecordBuffer) {
    return MD5DigestFromBytes(RecordBuffer + RecordHashOffset);
}

void TDataCursor::PutRecordHash(uint8_t *RecordBuffer, const TMD5Digest &Value) {
    MD5DigestToBytes(Value, RecordBuffer + RecordHashOffset);
}

int32_t TDataCursor::GetBlobSignature(int32_t FieldNum, const uint8_t *RecordBuffer, bool UsePhysicalFields) {
    const TFieldDefinition &field = *FieldDefinitionFor(FieldNum, UsePhysicalFields);
    // The type is checked before the signature is touched, since in a field of another type these
    // bytes would be ordinary data.
    if (field.DataType != dtBlob)
        Raise(DUVUZO_NOTABLOB, field.FieldName);
    return LoadStored<int32_t>(RecordBuffer + field.Offset + BlobSignatureOffset);
}

void TDataCursor::PutBlobSignature(int32_t FieldNum, uint8_t *RecordBuffer, int32_t Signature, bool UsePhysicalFields) {
    const TFieldDefinition &field = *FieldDefinitionFor(FieldNum, UsePhysicalFields);
    if (field.DataType != dtBlob)
        Raise(DUVUZO_NOTABLOB, field.FieldName);
    StoreStored<int32_t>(RecordBuffer + field.Offset + BlobSignatureOffset, Signature);
}

// Records --------------------------------------------------------------------------------

std::unique_ptr<TRecord> TDataCursor::CreateRecord() {
    std::unique_ptr<TRecord> record = OpenTable().CreateRecord();
    record->SetSize(FRecordSize);
    return record;
}

// Takes the head of the free chain, or the slot just past the end when the chain is empty. With 10
// slots used and head 4 linking to 7, it hands out 4 and makes 7 the head; with head 11, slot 11
// is new and the head becomes 0. On success the caller holds the record and gives it back with
// PutRecord; on false, Rec is null and the chain is unchanged.
bool TDataCursor::AllocateRecord(TRecord *&Rec) {
    Rec = nullptr;
    TDataTable &table = OpenTable();
    const int32_t used = table.PhysicalRecordsUsed();
    const int32_t number = table.GetNextFreeRecordNumber();
    // One past the last used slot is the highest valid number, as it stands for growing the file
    // by one.
    if (number < 1 || number > used + 1)
        Raise(DUVUZO_FILECORRUPT);
    TRecord *record = nullptr;
    if (!table.GetRecord(this, number, false, 0, record))
        return false;
    int32_t next = 0;
    if (number <= used) {
        // Taken from the chain: the slot must be free, or a live record would
        // be written over.
        next = record->NextFreeNumber();
        if (record->Status() != rsDeleted || !IsFreeLink(next, number, used)) {
            // The record is given back before raising, because Rec is still null and the caller
            // has nothing to release.
            table.PutRecord(record);
            Raise(DUVUZO_FILECORRUPT);
        }
    }
    // The head moves only after the record was obtained and its link checked, so a failure above
    // leaves the chain as it was.
    table.SetNextFreeRecordNumber(next);
    record->SetOriginalNumber(number);
    record->SetIsDirty(true);
    record->SetSize(FRecordSize);
    Rec = record;
    return true;
}

// Marks the record deleted and pushes it on the front of the free chain, so the slot released last
// is the first one AllocateRecord reuses.
void TDataCursor::ReleaseRecord(TRecord &Rec) {
    Rec.SetStatus(rsDeleted);
    // With cached updates only the status changes; the table's free chain is left alone.
    if (FCachedUpdates)
        return;
    TDataTable &table = OpenTable();
    const int32_t head = table.GetNextFreeRecordNumber();
    // A head one past the used slots means an empty chain, which is stored as link 0. With 10
    // slots used, head 11 gives link 0 and head 4 gives link 4. The old head must be read before
    // it is replaced below.
    Rec.SetNextFreeNumber(head == table.PhysicalRecordsUsed() + 1 ? 0 : head);
    table.SetNextFreeRecordNumber(Rec.Number());
}

bool TDataCursor::GetRecord(int32_t RecordNumber, bool ReadAhead, uint8_t Direction, bool SetOriginalNumber,
                            TRecord *&Rec) {
    Rec = nullptr;
    TRecord *record = nullptr;
    if (!OpenTable().GetRecord(this, RecordNumber, ReadAhead, Direction, record))
        return false;
    // The original number is set only for a live record, on request and without cached updates;
    // FetchSlot passes false and so leaves it untouched.
    if (SetOriginalNumber && record->Status() != rsDeleted && !FCachedUpdates)
        record->SetOriginalNumber(RecordNumber);
    record->SetSize(FRecordSize);
    Rec = record;
    return true;
}

void TDataCursor::PutRecord(TRecord *Rec) {
    OpenTable().PutRecord(Rec);
}

// Returns the slot whether it is live or deleted, so callers check the status themselves, and must
// give it back with PutRecord.
TRecord *TDataCursor::FetchSlot(int32_t Number, bool ReadAhead, uint8_t Direction) {
    TRecord *slot = nullptr;
    // The second call runs only if the first one fails; two failures in a row raise the error, so
    // the result is not null.
    if (!GetRecord(Number, ReadAhead, Direction, false, slot) && !GetRecord(Number, ReadAhead, Direction, false, slot))
        Raise(DUVUZO_KEYORRECDELETED);
    return slot;
}

// Key is written only when the slot is live; on false it keeps its former contents.
bool TDataCursor::LiveSlotKey(int32_t Number, uint8_t *Key) {
    TRecord *record = FetchSlot(Number, true, 1);
    const bool live = record->Status() != rsDeleted;
    if (live)
        GetKeyValues(record->Buffer(), Key);
    // The key is copied out first, as the record's buffer is not to be used once it is given back.
    PutRecord(record);
    return live;
}

// BLOB blocks ----------------------------------------------------------------------------

int32_t TDataCursor::GetNextFreeBlockNumber() const {
    return OpenTable().GetNextFreeBlockNumber();
}

void TDataCursor::SetNextFreeBlockNumber(int32_t Value) {
    OpenTable().SetNextFreeBlockNumber(Value);
}

// Works on the BLOB blocks as AllocateRecord does on records: the chain's head if there is one,
// otherwise the block one past the end. A table without BLOB fields raises an error before any
// block is fetched.
bool TDataCursor::AllocateBlock(TBlock *&Block) {
    Block = nullptr;
    TDataTable &table = OpenTable();
    if (table.BlobFieldCount() == 0)
        Raise(DUVUZO_NOTABLOB);
    const int32_t used = table.PhysicalBlocksUsed();
    const int32_t number = table.GetNextFreeBlockNumber();
    if (number < 1 || number > used + 1)
        Raise(DUVUZO_MEMOCORRUPT);
    TBlock *block = nullptr;
    if (!table.GetBlock(this, number, false, 0, block))
        return false;
    int32_t next = 0;
    if (number <= used) {
        // Taken from the chain: the block must be empty, or a BLOB would lose
        // its bytes.
        next = block->NextNumber();
        // A free block has both lengths at zero; either one above zero means that it still belongs
        // to a BLOB.
        if (block->Length() != 0 || block->TotalLength() != 0 || !IsFreeLink(next, number, used)) {
            table.PutBlock(block);
            Raise(DUVUZO_MEMOCORRUPT);
        }
    }
    table.SetNextFreeBlockNumber(next);
    // The chain link was read into next earlier, before the block is initialized for its new use.
    block->Initialize(0);
    block->SetIsDirty(true);
    Block = block;
    return true;
}

bool TDataCursor::GetBlock(int32_t BlockNumber, int32_t ReadAheadBlocks, TBlock *&Block) {
    Block = nullptr;
    TDataTable &table = OpenTable();
    if (table.BlobFieldCount() == 0)
        Raise(DUVUZO_NOTABLOB);
    // The table call takes only a yes or no for reading ahead, so the count itself is kept on the
    // cursor, set before the call.
    FReadAheadBlocks = ReadAheadBlocks;
    // A count of 0 or 1 asks for no more than the block itself, so reading ahead starts at 2.
    return table.GetBlock(this, BlockNumber, ReadAheadBlocks > 1, 1, Block);
}

void TDataCursor::PutBlock(TBlock *Block) {
    OpenTable().PutBlock(Block);
}

// Counters and sizes ---------------------------------------------------------------------

int32_t TDataCursor::LastRecordID() const {
    return OpenTable().GetLastRecordID();
}

void TDataCursor::SetLastRecordID(int32_t Value) {
    OpenTable().SetLastRecordID(Value);
}

int32_t TDataCursor::NextRecordID() {
    return OpenTable().GetNextRecordID();
}

int32_t TDataCursor::LastBlobSignature() const {
    return OpenTable().GetLastBlobSignature();
}

void TDataCursor::SetLastBlobSignature(int32_t Value) {
    OpenTable().SetLastBlobSignature(Value);
}

int32_t TDataCursor::NextBlobSignature() {
    return OpenTable().GetNextBlobSignature();
}

int32_t TDataCursor::NextFreeRecordNumber() const {
    return OpenTable().GetNextFreeRecordNumber();
}

void TDataCursor::SetNextFreeRecordNumber(int32_t Value) {
    OpenTable().SetNextFreeRecordNumber(Value);
}

// A closed cursor answers from the data header instead of calling OpenTable; the setter has no
// such branch and goes through OpenTable.
int32_t TDataCursor::LastAutoIncID() {
    return FIsOpen ? OpenTable().GetLastAutoIncID() : ClosedDataHeader().LastAutoIncID;
}

void TDataCursor::SetLastAutoIncID(int32_t Value) {
    OpenTable().SetLastAutoIncID(Value);
}

int32_t TDataCursor::BlobBlockSize() {
    return FIsOpen ? OpenTable().BlobBlockSize() : ClosedDataHeader().BlobBlockSize;
}

int32_t TDataCursor::IndexPageSize() {
    return FIsOpen ? OpenTable().IndexPageSize() : ClosedDataHeader().IndexPageSize;
}

// The room for BLOB bytes in one block: the block size less its header. It works on a closed
// cursor too, because BlobBlockSize does.
int32_t TDataCursor::BlobBlockBufferSize() {
    return BlobBlockSize() - static_cast<int32_t>(BlockHeaderSize);
}

int32_t TDataCursor::IndexPageBufferSize() {
    return IndexPageSize() - static_cast<int32_t>(PageHeaderSize);
}

int32_t TDataCursor::LocaleID() {
    // An open cursor answers with its own FLocaleID rather than asking the table, unlike the other
    // getters here.
    return FIsOpen ? FLocaleID : ClosedDataHeader().LocaleID;
}

uint16_t TDataCursor::UserMajorVersion() {
    return FIsOpen ? OpenTable().UserMajorVersion() : ClosedDataHeader().UserMajorVersion;
}

uint16_t TDataCursor::UserMinorVersion() {
    return FIsOpen ? OpenTable().UserMinorVersion() : ClosedDataHeader().UserMinorVersion;
}

std::string TDataCursor::VersionNum() {
    return TDataEngine::VersionToStr(FIsOpen ? OpenTable().VersionNum() : ClosedDataHeader().VersionNum);
}

} // namespace engine
