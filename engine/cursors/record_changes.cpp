// Appending, modifying and deleting records, and the locking read that
// begins an edit. A change checks the record first; after the checks it
// works in the table's cache under an undo scope that lasts until its flush
// has written, so an error anywhere after them (a key insert, a slot or
// block taken, a BLOB write, the disk) leaves the table as it was, also
// inside a transaction. The error callback may then try the change again
// from the start.
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/cursors/data_cursor.h"
#include "engine/cursors/read_unlock_scope.h"
#include "engine/cursors/remote_cursor.h"
#include "engine/expressions/stored_values.h"
#include "engine/sessions/table_undo_scope.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/text/locale_text.h"
#include "engine/storage/values/numeric.h"
#include "engine/storage/values/sql_literals.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_exit.h"

namespace engine {

namespace {

// Operation codes of the error callback.
constexpr uint8_t InsertOperation = 0;
constexpr uint8_t UpdateOperation = 1;
constexpr uint8_t DeleteOperation = 3;

enum TTriggerType : uint8_t {
    BeforeInsert = 0,
    AfterInsert = 1,
    BeforeUpdate = 2,
    AfterUpdate = 3,
    BeforeDelete = 4,
    AfterDelete = 5,
};

// The table's write lock for the life of a change; inside a transaction,
// which holds it already, the cursor only catches up with other users.
class TChangeLockScope {
public:
    explicit TChangeLockScope(TDataCursor &Cursor) : FCursor(Cursor), FLocked(!Cursor.GetInTransaction()) {
        if (FLocked)
            Cursor.WriteLockTable();
        else
            Cursor.RefreshIfChanged();
    }
    ~TChangeLockScope() {
        if (!FLocked)
            return;
        try {
            FCursor.WriteUnlockTable();
        } catch (const EDUVUZOEngineError &) {
            // The lock goes with the table's files when they close.
        }
    }
    TChangeLockScope(const TChangeLockScope &) = delete;
    TChangeLockScope &operator=(const TChangeLockScope &) = delete;

private:
    TDataCursor &FCursor;
    bool FLocked;
};

// A record lock held for the life of the scope, unless the cursor's edit
// holds it already (it stays the edit's) or Release hands it on.
class TRecordLockScope {
public:
    TRecordLockScope(TDataCursor &Cursor, int32_t Number, bool HeldByEdit = false) : FCursor(Cursor), FNumber(Number) {
        if (Cursor.Exclusive() || Cursor.MarkedReadOnly() || HeldByEdit)
            return;
        Cursor.LockRecord(Number);
        FLocked = true;
    }
    ~TRecordLockScope() {
        if (!FLocked)
            return;
        try {
            FCursor.UnlockRecord(FNumber);
        } catch (const EDUVUZOEngineError &) {
            // As for the table's lock.
        }
    }
    void Release() { FLocked = false; }
    TRecordLockScope(const TRecordLockScope &) = delete;
    TRecordLockScope &operator=(const TRecordLockScope &) = delete;

private:
    TDataCursor &FCursor;
    int32_t FNumber;
    bool FLocked = false;
};

// Whether the key of the index at Pos may differ between the record images
// New and Old. A key is made from its fields' presence bytes and values
// and, when it is not unique, the record ID: with all of those the same in
// both images, so is the key, and a change to other columns need neither
// build it nor look for a duplicate. The full-text index (its words come
// from the text, not from these bytes) and key fields of a kind whose key
// reads other bytes than its value's always answer true.
bool KeySourceChanged(TDataTable &Table, int32_t Pos, const uint8_t *New, const uint8_t *Old) {
    if (Pos == FullTextIndexPos)
        return true;
    const TIndexDefinition &d = Table.GetIndexDefinition(Pos);
    if (d.KeyFieldCount == 0)
        return true;
    for (size_t i = 0; i < d.KeyFieldCount; ++i) {
        const TFieldDefinition *field = Table.GetFieldDefinitionByNumber(d.KeyFields[i]);
        if (field == nullptr || GetFieldKeySize(*field) != field->DataSize)
            return true;
        // A hidden field has no presence byte.
        const bool hidden = field->FieldNum == RecordIDFieldNum || field->FieldNum == RecordHashFieldNum;
        const size_t bytes = size_t(field->DataSize) + (hidden ? 0 : 1);
        if (std::memcmp(New + field->Offset, Old + field->Offset, bytes) != 0)
            return true;
    }
    return !d.KeyUnique && std::memcmp(New + RecordIDOffset, Old + RecordIDOffset, sizeof(int32_t)) != 0;
}

// The active index as the change found it, selected again on every path.
class TIndexScope {
public:
    explicit TIndexScope(TDataCursor &Cursor) : FCursor(Cursor), FSaved(Cursor.IndexPos()) {}
    ~TIndexScope() {
        try {
            FCursor.SelectIndex(FSaved);
        } catch (const EDUVUZOEngineError &) {
            // Its layout was loaded before the change; loading it again
            // fails only with the table's files gone.
        }
    }
    TIndexScope(const TIndexScope &) = delete;
    TIndexScope &operator=(const TIndexScope &) = delete;
    uint8_t Saved() const { return FSaved; }

private:
    TDataCursor &FCursor;
    uint8_t FSaved;
};

// The write-back state of the values open when a change begins, put back
// when the change does not commit: the blocks they were written to went
// with the undo scope, so a retry writes them again. Values the engine
// opened for the change are let go then.
class TBlobStateScope {
public:
    explicit TBlobStateScope(TDataCursor &Cursor) : FCursor(Cursor) {
        const TBlobHandles &open = Cursor.BlobBuffers();
        for (size_t pos = 0; pos < open.Count(); ++pos) {
            const TBlobBuffer &blob = *open.At(pos).Buffer;
            FStates.push_back({&blob, blob.IsDirty(), blob.BlockNumber(), blob.Signature()});
        }
    }
    ~TBlobStateScope() {
        if (FCommitted)
            return;
        const TBlobHandles &open = FCursor.BlobBuffers();
        for (size_t pos = 0; pos < open.Count(); ++pos) {
            TBlobBuffer &blob = *open.At(pos).Buffer;
            for (const TState &state : FStates) {
                if (state.Buffer != &blob)
                    continue;
                blob.SetIsDirty(state.Dirty);
                blob.SetBlockNumber(state.BlockNumber);
                blob.SetSignature(state.Signature);
            }
        }
        try {
            FCursor.FreeAllBlobs(false);
        } catch (const EDUVUZOEngineError &) {
            // Values of a cursor whose table went; nothing to let go.
        }
    }
    // The change is written: every value of the cursor is let go.
    void Commit() {
        FCommitted = true;
        FCursor.FreeAllBlobs(true);
    }
    TBlobStateScope(const TBlobStateScope &) = delete;
    TBlobStateScope &operator=(const TBlobStateScope &) = delete;

private:
    struct TState {
        const TBlobBuffer *Buffer;
        bool Dirty;
        int32_t BlockNumber;
        int32_t Signature;
    };
    TDataCursor &FCursor;
    std::vector<TState> FStates;
    bool FCommitted = false;
};

// A fetched record slot, put back however the scope ends.
class TSlotRef {
public:
    TSlotRef(TDataCursor &Cursor, TRecord *Slot) : FCursor(Cursor), FSlot(Slot) {}
    ~TSlotRef() {
        if (FSlot != nullptr)
            FCursor.PutRecord(FSlot);
    }
    TSlotRef(const TSlotRef &) = delete;
    TSlotRef &operator=(const TSlotRef &) = delete;
    TRecord *operator->() const { return FSlot; }
    TRecord &operator*() const { return *FSlot; }

private:
    TDataCursor &FCursor;
    TRecord *FSlot;
};

template <typename T> int Order(T A, T B) {
    return A < B ? -1 : (B < A ? 1 : 0);
}

bool IsAutoIncField(const TFieldDefinition &Field) {
    return Field.DataType == dtInteger && Field.SubType == sdtAutoInc && !Field.ExpressionField;
}

} // namespace

// Small steps ------------------------------------------------------------------------------

void TDataCursor::CheckError(uint16_t ErrorCode, std::string_view ErrorMsg) {
    if (ErrorCode == 0)
        return;
    DataEngine().RaiseError(
        ErrorCode,
        {.DatabaseName = ProperDataDirectoryName(), .TableName = ProperTableName(), .Message = std::string(ErrorMsg)});
}

bool TDataCursor::WriteBackSlotBlobs(int32_t Number, uint8_t *CopyTo) {
    if (GetBlobFieldCount() == 0)
        return false;
    TSlotRef slot(*this, FetchSlot(Number));
    const bool written = WriteBackBlobs(slot->Buffer(), false);
    slot->SetIsDirty(true);
    if (CopyTo != nullptr)
        slot->CopyToBuffer(CopyTo);
    return written;
}

bool TDataCursor::GetInTransaction() const {
    return OpenTable().InTransaction();
}

void TDataCursor::RecordChangeStep(TRecordChangeStep Step) {
    if (FRecordChangeHook)
        FRecordChangeHook(Step);
}

void TDataCursor::CallTrigger(uint8_t TriggerType, int32_t RecordNumber, uint8_t *RecordBuffer,
                              uint8_t *OldRecordBuffer) {
    if (!FSuppressTriggers)
        DataEngine().Trigger(TriggerType, &DataSession(), &FDataDirectory, this, RecordNumber, RecordBuffer,
                             OldRecordBuffer);
}

// Checks and the values a record is given ---------------------------------------------------

int TDataCursor::CompareWithLimit(const TFieldDefinition &Field, const uint8_t *Value, bool IsNull,
                                  const std::string &Limit) {
    switch (Field.DataType) {
    case dtString: {
        const std::string text = IsNull ? std::string()
                                        : std::string(reinterpret_cast<const char *>(Value),
                                                      ::strnlen(reinterpret_cast<const char *>(Value), Field.DataSize));
        const int order = LocaleCompareStr(FLocaleID, text, Limit, false);
        return Order(order, 0);
    }
    case dtDate:
        return Order(DayNumberToDateTime(LoadStored<int32_t>(Value)), SQLStrToDate(Limit));
    case dtTime:
        return Order(TimeMSecsToDateTime(LoadStored<int32_t>(Value)), SQLStrToTime(Limit));
    case dtTimestamp:
        return Order(TimestampToDateTime(LoadStored<double>(Value)), SQLStrToDateTime(Limit));
    case dtBoolean:
        // FALSE below TRUE.
        return Order(LoadStored<uint16_t>(Value) != 0 ? 1 : 0, SQLStrToBoolean(Limit) ? 1 : 0);
    case dtSmallInt:
        return Order<int64_t>(LoadStored<int16_t>(Value), AnsiStrToInt64(Limit));
    case dtInteger:
        return Order<int64_t>(LoadStored<int32_t>(Value), AnsiStrToInt64(Limit));
    case dtWord:
        return Order<int64_t>(LoadStored<uint16_t>(Value), AnsiStrToInt64(Limit));
    case dtLargeInt:
        return Order<int64_t>(LoadStored<int64_t>(Value), AnsiStrToInt64(Limit));
    case dtFloat:
        return Order(LoadStored<double>(Value), SQLStrToFloat(Limit));
    case dtBCD:
        return Order(BCDToCurrency(LoadStored<BcdValue>(Value)), SQLStrToCurrency(Limit));
    default:
        return 2;
    }
}

void TDataCursor::CheckRecordValidity(const uint8_t *RecordBuffer) {
    const uint16_t count = GetPhysicalFieldCount();
    for (uint16_t pos = 1; pos <= count; ++pos) {
        const TFieldDefinition &field = *GetPhysicalFieldDefinitionByPos(pos);
        if (!field.Required && field.Minimum.empty() && field.Maximum.empty())
            continue;
        const uint8_t *at = RecordBuffer + field.Offset;
        const bool isNull = at[0] == 0;
        if (field.Required && isNull)
            Raise(DUVUZO_REQDERR, field.FieldName);
        // A NULL string is checked as the empty string; other NULLs are not.
        if (isNull && field.DataType != dtString)
            continue;
        if (!field.Minimum.empty()) {
            const int order = CompareWithLimit(field, at + 1, isNull, field.Minimum);
            if (order == -1)
                Raise(DUVUZO_MINVALERR, field.FieldName);
        }
        if (!field.Maximum.empty()) {
            const int order = CompareWithLimit(field, at + 1, isNull, field.Maximum);
            if (order == 1)
                Raise(DUVUZO_MAXVALERR, field.FieldName);
        }
    }
}

void TDataCursor::SetAutoIncFields(uint8_t *RecordBuffer, bool Increment) {
    const uint16_t count = GetPhysicalFieldCount();
    int32_t last = LastAutoIncID();
    const int32_t next = IncrementID(last);
    for (uint16_t pos = 1; pos <= count; ++pos) {
        const TFieldDefinition &field = *GetPhysicalFieldDefinitionByPos(pos);
        if (!IsAutoIncField(field))
            continue;
        uint8_t *at = RecordBuffer + field.Offset;
        if (!Increment) {
            if (at[0] == 0)
                WriteField(field, RecordBuffer, &next, false);
            continue;
        }
        if (at[0] != 0)
            last = std::max(last, LoadStored<int32_t>(at + 1));
    }
    if (!Increment)
        return;
    SetLastAutoIncID(last);
    DataSession().SetSessionLastAutoInc(last);
}

void TDataCursor::SetRecordID(uint8_t *RecordBuffer, bool Increment) {
    const int32_t last = LastRecordID();
    if (!Increment) {
        if (!FSuppressRecordIDs)
            PutRecordID(RecordBuffer, IncrementID(last));
        return;
    }
    // The ID after the largest starts again at 1; it moves the counter on
    // as any larger one does.
    const int32_t id = GetRecordID(RecordBuffer);
    if (id > last || (id == IncrementID(last) && id != last))
        SetLastRecordID(id);
}

TMD5Digest TDataCursor::CalcRecordHash(const uint8_t *RecordBuffer) {
    const auto length = static_cast<size_t>(GetPhysicalRecordSize());
    if (const size_t filled = InPlaceHashEnd(length); filled != 0)
        return MD5DigestOfZeroPadded(RecordBuffer + RecordHeaderSize, filled - RecordHeaderSize,
                                     length - RecordHeaderSize);
    uint8_t *copy = FHashRecord->Buffer();
    std::fill_n(copy, length, uint8_t{0});
    for (const TFieldDefinition &field : FFieldDefinitions) {
        const size_t end = size_t(field.Offset) + field.DataSize + 1u;
        if (field.DataType == dtBlob || field.Hidden || field.ExpressionField || end > length)
            continue;
        std::memcpy(copy + field.Offset, RecordBuffer + field.Offset, end - field.Offset);
    }
    return MD5DigestOfBuffer(copy + RecordHeaderSize, length - RecordHeaderSize);
}

void TDataCursor::CalcRecordHashes(const uint8_t *Records, size_t Stride, int32_t Count, TMD5Digest *Hashes) {
    const auto length = static_cast<size_t>(GetPhysicalRecordSize());
    const size_t filled = InPlaceHashEnd(length);
    if (filled == 0) {
        for (int32_t i = 0; i < Count; ++i)
            Hashes[i] = CalcRecordHash(Records + size_t(i) * Stride);
        return;
    }
    MD5DigestsOfZeroPadded(Records + RecordHeaderSize, Stride, static_cast<size_t>(std::max(Count, 0)),
                           filled - RecordHeaderSize, length - RecordHeaderSize, Hashes);
}

size_t TDataCursor::InPlaceHashEnd(size_t Length) {
    // BLOB references change with every write-back and hidden fields are
    // not the user's: only the other fields count, the rest taken as zeros.
    // Where those are all the fields, one after the other from the header
    // on, they are hashed in place.
    if (GetBlobFieldCount() == 0 && !FResultSet)
        return Length;
    return HashedFieldsEnd(Length);
}

size_t TDataCursor::HashedFieldsEnd(size_t Length) {
    if (FHashedFieldsLength == Length)
        return FHashedFieldsEnd;
    size_t filled = RecordHeaderSize;
    for (const TFieldDefinition &field : FFieldDefinitions) {
        if (field.DataType == dtBlob || field.Hidden || field.ExpressionField || field.Offset != filled ||
            filled + field.DataSize + 1u > Length) {
            filled = 0;
            break;
        }
        filled += field.DataSize + 1u;
    }
    FHashedFieldsEnd = filled;
    FHashedFieldsLength = Length;
    return filled;
}

bool TDataCursor::KeysDiffer(const uint8_t *RecordBuffer, const uint8_t *OldRecordBuffer, uint8_t *Key,
                             uint8_t *OldKey) const {
    GetKeyValues(RecordBuffer, Key);
    if (OldRecordBuffer == nullptr)
        return true;
    GetKeyValues(OldRecordBuffer, OldKey);
    return std::memcmp(Key, OldKey, KeySize()) != 0;
}

void TDataCursor::CheckUniqueKeys(const uint8_t *RecordBuffer, const uint8_t *OldRecordBuffer) {
    TKeyBuffer key, oldKey;
    const int32_t last = OpenTable().IndexCount();
    TDataTable &table = OpenTable();
    for (int32_t pos = PrimaryIndexPos; pos <= last; ++pos) {
        if (!IsUniqueIndex(pos) ||
            (OldRecordBuffer != nullptr && !KeySourceChanged(table, pos, RecordBuffer, OldRecordBuffer)))
            continue;
        SelectIndex(pos);
        if (KeysDiffer(RecordBuffer, OldRecordBuffer, key.data(), oldKey.data()) && IsDuplicateKey(key.data()))
            RaiseKeyViolation();
    }
}

// The write-back and the flush ---------------------------------------------------------------

bool TDataCursor::RemoveSlot(int32_t Number, uint8_t *Copy, uint32_t SkipIndexes) {
    TDataTable &table = OpenTable();
    {
        TSlotRef slot(*this, FetchSlot(Number));
        slot->CopyToBuffer(Copy);
    }
    TKeyBuffer key;
    for (int32_t pos = PrimaryIndexPos; pos <= table.IndexCount(); ++pos) {
        if ((SkipIndexes >> pos) & 1u)
            continue;
        SelectIndex(pos);
        GetKeyValues(Copy, key.data());
        RecordChangeStep(TRecordChangeStep::DeleteKey);
        DeleteKey(key.data());
    }
    table.DecRecordCount();
    bool blobsWritten = false;
    if (GetBlobFieldCount() > 0) {
        DeleteAllBlobs(Copy);
        DeleteTextIndexWords(Copy);
        blobsWritten = WriteBackBlobs(Copy, true);
    } else {
        DeleteTextIndexWords(Copy);
    }
    TSlotRef slot(*this, FetchSlot(Number));
    RecordChangeStep(TRecordChangeStep::WriteRecord);
    std::memcpy(slot->Buffer(), Copy, static_cast<size_t>(GetPhysicalRecordSize()));
    ReleaseRecord(*slot);
    slot->SetIsDirty(true);
    return blobsWritten;
}

bool TDataCursor::WriteBackBlobs(uint8_t *RecordBuffer, bool UsePhysicalFields) {
    RecordChangeStep(TRecordChangeStep::WriteBlobs);
    UpdateBlobSignatures(RecordBuffer, UsePhysicalFields);
    const bool wrote = WriteBlobBuffers();
    UpdateBlobBlocks(RecordBuffer, false, UsePhysicalFields);
    return wrote;
}

void TDataCursor::FlushChange(bool IndexChanged, bool BlobsWritten) {
    RecordChangeStep(TRecordChangeStep::Flush);
    // Buffers are not shrunk inside the undo scope: a block written and
    // dropped could not be put back if a later file's write failed. Should
    // a write fail, the scope puts the blocks back dirty, and the next flush
    // writes them over what reached the files.
    FlushBuffers(false, false, true, IndexChanged, BlobsWritten);
}

// The error callback's loop ---------------------------------------------------------------------

void TDataCursor::RunRecordChange(uint8_t ErrorType, int32_t RecordNumber, uint8_t *RecordBuffer,
                                  const std::function<void()> &Before, const std::function<void()> &Change) {
    for (;;) {
        Before();
        try {
            Change();
            return;
        } catch (const std::exception &E) {
            if (FSuppressTriggers)
                throw;
            uint8_t response = 0;
            DataEngine().Error(ErrorType, &DataSession(), &FDataDirectory, this, RecordNumber, RecordBuffer, E,
                               response);
            if (response == 1)
                throw rtl::EAbort();
            if (response != 2)
                throw;
        }
    }
}

// Append -----------------------------------------------------------------------------------------

void TDataCursor::AppendRecord(uint8_t *RecordBuffer, bool RefreshFilter, bool SetRecordHash, bool SkipKeyChecks,
                               bool SkipAutoInc, bool CopyRecordNo) {
    if (FRemote)
        return FRemote->AppendRecord(RecordBuffer, RefreshFilter);
    CheckNotReadOnly();
    TDataTable &table = OpenTable();
    const size_t length = static_cast<size_t>(GetPhysicalRecordSize());
    uint8_t *scratch = FScratchRecord->Buffer();
    int32_t number = 0;
    RunRecordChange(
        InsertOperation, -1, RecordBuffer,
        [&] {
            ClearRecord(FLastRecord->Buffer());
            CallTrigger(BeforeInsert, -1, RecordBuffer, nullptr);
        },
        [&] {
            {
                TReadUnlockScope readUnlock(*this);
                TChangeLockScope lock(*this);
                number = NextFreeRecordNumber();
                TRecordLockScope slotLock(*this, number);
                TIndexScope index(*this);

                std::fill_n(scratch, FRecordSize, uint8_t{0});
                std::memcpy(scratch, RecordBuffer, static_cast<size_t>(FRecordSize));
                FScratchRecord->SetNumber(number);
                if (!CopyRecordNo)
                    PutRecordNo(scratch, 0);
                if (!SkipAutoInc && FHasAutoIncFields)
                    SetAutoIncFields(scratch, false);
                if (FHasValidityChecks)
                    CheckRecordValidity(scratch);
                SetRecordID(scratch, false);
                if (SetRecordHash)
                    PutRecordHash(scratch, CalcRecordHash(scratch));
                if (!SkipKeyChecks)
                    CheckUniqueKeys(scratch, nullptr);

                TBlobStateScope blobs(*this);
                TTableUndoScope undo(table);
                RecordChangeStep(TRecordChangeStep::AllocateRecord);
                TRecord *allocated = nullptr;
                if (!AllocateRecord(allocated) && !AllocateRecord(allocated))
                    Raise(DUVUZO_KEYORRECDELETED);
                {
                    TSlotRef slot(*this, allocated);
                    // A slot used again keeps the chains of the record it
                    // held: the new values are written into them.
                    if (GetBlobFieldCount() > 0)
                        UpdateBlobBlocks(slot->Buffer(), true, false);
                    RecordChangeStep(TRecordChangeStep::WriteRecord);
                    std::memcpy(slot->Buffer(), scratch, length);
                    slot->SetStatus(FCachedUpdates ? rsCachedUpdate : rsActive);
                    slot->SetIsDirty(true);
                }
                table.IncRecordCount();
                if (FHasAutoIncFields)
                    SetAutoIncFields(scratch, true);
                SetRecordID(scratch, true);

                TKeyBuffer key;
                for (int32_t pos = PrimaryIndexPos; pos <= table.IndexCount(); ++pos) {
                    SelectIndex(pos);
                    GetKeyValues(scratch, key.data());
                    RecordChangeStep(TRecordChangeStep::AddKey);
                    // An append: a key after every other one fills its leaf.
                    IndexTree().AddKey(key.data(), number, true);
                }
                AddTextIndexWords(scratch, number);

                const bool blobsWritten = WriteBackSlotBlobs(number, scratch);
                FlushChange(true, blobsWritten);
                undo.Commit();
                blobs.Commit();

                PutRecordNo(RecordBuffer, number);
                SelectIndex(index.Saved());
                // The view's bounds and counts follow every change of the
                // cursor's own, or its new record would lie outside them;
                // RefreshFilter asks for the filters and the move as well.
                PutRecordNo(scratch, number);
                RefreshRangeAndFilterUpdate(true, scratch, nullptr);
                // Staying put, the entry the cursor stood on may have moved:
                // it has no position until the caller gives it one.
                if (FAppendsStayPut)
                    FPosition.Clear();
                else
                    SetCurrentRecord(number);
                if (RefreshFilter)
                    RepositionCurrentRecord();
                // A position on the new record's entry was taken just now.
                if (RefreshFilter || (FPosition.IsSet() && FPosition.RecordNumber() == number))
                    CheckPositionAgainstTree();
            }
            CallTrigger(AfterInsert, number, FAppendsStayPut ? scratch : FCurrentRecord->Buffer(), nullptr);
            ClearRecord(FLastRecord->Buffer());
        });
}

// Modify ------------------------------------------------------------------------------------------

void TDataCursor::ModifyRecord(uint8_t *RecordBuffer, bool UnlockIt, bool RefreshFilter, bool SkipKeyChecks) {
    if (FRemote)
        return FRemote->ModifyRecord(RecordBuffer, UnlockIt, RefreshFilter);
    CheckNotReadOnly();
    TDataTable &table = OpenTable();
    const size_t length = static_cast<size_t>(GetPhysicalRecordSize());
    uint8_t *scratch = FScratchRecord->Buffer();
    uint8_t *current = FCurrentRecord->Buffer();
    const int32_t number = GetPhysicalRecordNumber();
    const bool pessimistic = DataSession().LockProtocol() == lpPessimistic;
    rtl::TAtExit oldBlobs([&] { ReleaseOldRecordBlobs(); });
    RunRecordChange(
        UpdateOperation, number, RecordBuffer,
        [&] { CallTrigger(BeforeUpdate, number, RecordBuffer, FLastRecord->Buffer()); },
        [&] {
            {
                TReadUnlockScope readUnlock(*this);
                TChangeLockScope lock(*this);
                if (number == 0 || FBOF || FEOF)
                    CheckError(DUVUZO_NOCURRREC);
                RefreshCurrentRecord(0);
                // A slot on the free chain is never written as a record.
                if (GetRecordStatus(current) == rsDeleted)
                    Raise(DUVUZO_KEYORRECDELETED);
                std::optional<TRecordLockScope> recordLock;
                if (!pessimistic && !FExclusive) {
                    // The record as the edit began against the record as it
                    // is now: another user's change in between is lost
                    // otherwise.
                    if (GetRecordHash(FLastRecord->Buffer()) != GetRecordHash(current))
                        Raise(DUVUZO_KEYORRECDELETED);
                    recordLock.emplace(*this, number);
                }
                TIndexScope index(*this);

                std::memcpy(scratch, RecordBuffer, static_cast<size_t>(FRecordSize));
                FScratchRecord->SetNumber(number);
                if (FHasValidityChecks)
                    CheckRecordValidity(scratch);
                if (!FSuppressRecordIDs)
                    PutRecordID(scratch, GetRecordID(current));
                if (!FCachedUpdates)
                    PutRecordHash(scratch, CalcRecordHash(scratch));
                if (!SkipKeyChecks)
                    CheckUniqueKeys(scratch, current);

                TBlobStateScope blobs(*this);
                TTableUndoScope undo(table);
                {
                    TSlotRef slot(*this, FetchSlot(number));
                    RecordChangeStep(TRecordChangeStep::WriteRecord);
                    const int32_t link = GetRecordNo(slot->Buffer());
                    std::memcpy(slot->Buffer(), scratch, length);
                    PutRecordNo(slot->Buffer(), link);
                    slot->SetStatus(FCachedUpdates ? rsCachedUpdate : rsActive);
                    slot->SetIsDirty(true);
                    SetRecordID(slot->Buffer(), true);
                }

                bool indexChanged = false;
                bool activeKeyChanged = false;
                TKeyBuffer key, oldKey;
                // An index is selected only when a column of its key changed:
                // a change of other columns (a stock count, a price) loads no
                // key layout at all.
                for (int32_t pos = PrimaryIndexPos; pos <= table.IndexCount(); ++pos) {
                    if (!KeySourceChanged(table, pos, scratch, current))
                        continue;
                    SelectIndex(pos);
                    if (!KeysDiffer(scratch, current, key.data(), oldKey.data()))
                        continue;
                    RecordChangeStep(TRecordChangeStep::UpdateKey);
                    UpdateKey(oldKey.data(), key.data(), number);
                    indexChanged = true;
                    activeKeyChanged = activeKeyChanged || pos == index.Saved();
                }
                if (UpdateTextIndexWords(current, scratch, number))
                    indexChanged = true;

                const bool blobsWritten = WriteBackSlotBlobs(number, nullptr);
                FlushChange(indexChanged, blobsWritten);
                undo.Commit();
                blobs.Commit();

                // Read back under the cursor's own index: under another, a
                // cursor in physical order has no position, and the record,
                // the view's upkeep and the after-trigger would all be empty.
                SelectIndex(index.Saved());
                RefreshCurrentRecord(0);
                std::memcpy(scratch, current, static_cast<size_t>(FRecordSize));
                if (UnlockIt && pessimistic && FEditLock == number) {
                    FEditLock = 0;
                    UnlockRecord(number);
                }
                if (!FModifiesKeepView)
                    RefreshRangeAndFilterUpdate(true, current, FLastRecord->Buffer());
                // The cursor stays on the record just written, under its new
                // key when the active index's key changed (a grid stays on
                // the row just posted).
                if (activeKeyChanged)
                    SetCurrentRecord(number);
                if (RefreshFilter)
                    RepositionCurrentRecord();
                if (RefreshFilter || activeKeyChanged)
                    CheckPositionAgainstTree();
            }
            CallTrigger(AfterUpdate, number, FCurrentRecord->Buffer(), FLastRecord->Buffer());
            ReleaseOldRecordBlobs();
            ClearRecord(FLastRecord->Buffer());
        });
}

// Delete ------------------------------------------------------------------------------------------

void TDataCursor::DeleteRecord(uint8_t *RecordBuffer, bool RefreshFilter) {
    if (FRemote)
        return FRemote->DeleteRecord(RecordBuffer, RefreshFilter);
    CheckNotReadOnly();
    TDataTable &table = OpenTable();
    uint8_t *scratch = FScratchRecord->Buffer();
    uint8_t *current = FCurrentRecord->Buffer();
    const int32_t number = GetPhysicalRecordNumber();
    rtl::TAtExit oldBlobs([&] { ReleaseOldRecordBlobs(); });
    RunRecordChange(
        DeleteOperation, number, RecordBuffer,
        [&] {
            std::memcpy(FLastRecord->Buffer(), current, static_cast<size_t>(FRecordSize));
            CallTrigger(BeforeDelete, number, RecordBuffer, FLastRecord->Buffer());
        },
        [&] {
            {
                TReadUnlockScope readUnlock(*this);
                TChangeLockScope lock(*this);
                // Checked before the record lock, which needs a record.
                if (number == 0 || FBOF || FEOF) {
                    ClearRecord(RecordBuffer);
                    CheckError(DUVUZO_NOCURRREC);
                }
                TRecordLockScope recordLock(*this, number, FEditLock == number);
                RefreshCurrentRecord(0);
                if (GetRecordStatus(current) == rsDeleted ||
                    (!FExclusive && GetRecordHash(RecordBuffer) != GetRecordHash(current)))
                    Raise(DUVUZO_KEYORRECDELETED);
                TIndexScope index(*this);

                TBlobStateScope blobs(*this);
                TTableUndoScope undo(table);
                const bool blobsWritten = RemoveSlot(number, scratch, 0);
                FlushChange(true, blobsWritten);
                undo.Commit();
                blobs.Commit();

                // An edit of the deleted record ends with it.
                if (FEditLock == number) {
                    FEditLock = 0;
                    UnlockRecord(number);
                }
                RefreshCurrentRecord(0);
                SelectIndex(index.Saved());
                // The record as it was: its slot now links the free chain.
                PutRecordNo(scratch, number);
                RefreshRangeAndFilterDelete(true, scratch);
                if (RefreshFilter) {
                    RepositionCurrentRecord();
                    CheckPositionAgainstTree();
                }
            }
            ClearRecord(scratch);
            FScratchRecord->SetNumber(number);
            PutRecordNo(scratch, number);
            CallTrigger(AfterDelete, number, scratch, FLastRecord->Buffer());
            ReleaseOldRecordBlobs();
            ClearRecord(FLastRecord->Buffer());
        });
}

// Edits -------------------------------------------------------------------------------------------

void TDataCursor::CancelRecord() {
    if (FRemote)
        return FRemote->CancelRecord();
    const int32_t number = FEditLock;
    FEditLock = 0;
    if (number != 0 && OpenTable().CheckForRecordLock(number))
        UnlockRecord(number);
    ClearRecord(FLastRecord->Buffer());
}

uint16_t TDataCursor::GetCurrentRecord(uint8_t *RecordBuffer, bool LockIt) {
    if (FRemote)
        return FRemote->GetCurrentRecord(RecordBuffer, LockIt);
    {
        TReadUnlockScope readUnlock(*this);
        CheckForChanges();
        if (!FBOF && !FEOF && GetPhysicalRecordNumber() != 0) {
            RefreshCurrentRecord(0);
            // An edit begins on the record the caller stands on, even one
            // outside the view (made current by its number): moving on to
            // the next visible record would lock, and then change, another
            // record. A record deleted or changed meanwhile fails the
            // checks below.
            if (!LockIt)
                VerifyCurrentRecord(0);
        }
        if (LockIt && !FBOF && !FEOF) {
            const int32_t number = GetPhysicalRecordNumber();
            std::optional<TRecordLockScope> recordLock;
            if (DataSession().LockProtocol() == lpPessimistic) {
                recordLock.emplace(*this, number, FEditLock == number);
                // Taking the lock may have shown another user's change.
                RefreshCurrentRecord(0);
            }
            const uint8_t *current = FCurrentRecord->Buffer();
            if (GetRecordStatus(current) == rsDeleted ||
                (!FExclusive && GetRecordHash(RecordBuffer) != GetRecordHash(current)))
                Raise(DUVUZO_KEYORRECDELETED);
            std::memcpy(FLastRecord->Buffer(), current, static_cast<size_t>(FRecordSize));
            if (recordLock && !FExclusive && !FMarkedReadOnly) {
                recordLock->Release();
                FEditLock = number;
            }
        }
    }
    uint16_t result = 0;
    if (FBOF && FEOF)
        result = DUVUZO_NOCURRREC;
    else if (FBOF)
        result = DUVUZO_BOF;
    else if (FEOF)
        result = DUVUZO_EOF;
    if (result != 0)
        std::fill_n(RecordBuffer, FRecordSize, uint8_t{0});
    else
        std::memcpy(RecordBuffer, FCurrentRecord->Buffer(), static_cast<size_t>(FRecordSize));
    return result;
}

void TDataCursor::ReleaseOldRecordBlobs() {
    if (!FSuppressTriggers && GetBlobFieldCount() > 0)
        ReleaseRecordBlobs(FLastRecord->Buffer(), false);
}

} // namespace engine
