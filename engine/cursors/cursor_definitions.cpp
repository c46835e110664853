// What a cursor adds to its table's locks, buffers, definitions and header
// statistics: no locks for exclusive or read-only cursors, the refresh after
// a lock that shows another user's change, the stamps kept in step with a
// flush, the cursor's own field definitions beside the table's, and the
// header values of a closed table read from its file.
#include <array>
#include <vector>

#include "engine/cursors/data_cursor.h"
#include "engine/cursors/remote_cursor.h"
#include "engine/sessions/directory_locks.h"
#include "engine/storage/engine_file.h"
#include "engine/storage/tables/stamped_header.h"
#include "engine/storage/text/text_routines.h"

namespace engine {

// Locks -------------------------------------------------------------------------------------

void TDataCursor::RefreshAfterLock(bool Changed) {
    // A true Changed settles the matter and skips PerformChangeDetection; that check runs only
    // when the lock itself reported nothing.
    if (Changed || PerformChangeDetection())
        ForceRefresh();
}

void TDataCursor::ReadLockTable() {
    // ReadUnlockTable tests the same two flags, so lock and unlock stay paired as long as neither
    // flag changes between them.
    if (FExclusive || FMarkedReadOnly)
        return;
    const bool changed = OpenTable().ReadLockTable();
    // Unlike RefreshAfterLock, an active callback filter forces a refresh at each read lock: its
    // answers come from the caller's code, so an unchanged table does not show that its bitmap
    // still holds.
    if (changed || PerformChangeDetection() || HasActiveCallbackFilter())
        ForceRefresh();
}

void TDataCursor::ReadUnlockTable() {
    if (!FExclusive && !FMarkedReadOnly)
        OpenTable().ReadUnlockTable();
}

void TDataCursor::PauseReadLock() {
    // The holds of the enclosing entry points come back with the lock. A
    // change the re-take finds dropped the table's caches; the cursor's
    // stamps stay behind, so its next change check outside the scan
    // refreshes it (a refresh now would rebuild the filters being built).
    if (!FExclusive && !FMarkedReadOnly)
        OpenTable().PauseReadHolds();
}

bool TDataCursor::WriterMayWaitForAny(std::span<TDataCursor *const> Cursors) {
    // One look for all: more tables than this are asked about one by one.
    std::array<TDataTableLocks *, 64> locks{};
    size_t count = 0;
    for (TDataCursor *cursor : Cursors) {
        // A table without locks (opened exclusively) has none to pause.
        TDataTableLocks *tableLocks = cursor->IsRemote() ? nullptr : cursor->OpenTable().DataTableLocks();
        // A remote cursor lands here too: it yields null without its table being asked, and takes
        // no slot in the array.
        if (tableLocks == nullptr)
            continue;
        // With 64 locks gathered, one more table that has locks ends the search with true. True
        // therefore means that a writer may be waiting, not that one is.
        if (count == locks.size())
            return true;
        locks[count++] = tableLocks;
    }
    return TDataTableLocks::AnyWriterActive(std::span(locks.data(), count));
}

// The caller gets the table's change flag in place of a refresh, so acting on true is left to it.
// False covers two cases: a lock that found no change, and a cursor that takes no locks.
bool TDataCursor::ReadLockTableNoRefresh() {
    if (FExclusive || FMarkedReadOnly)
        return false;
    return OpenTable().ReadLockTable();
}

void TDataCursor::WriteLockTable() {
    if (FExclusive || FMarkedReadOnly)
        return;
    const bool changed = OpenTable().WriteLockTable();
    // A refresh that fails leaves no lock behind: the caller holds none.
    try {
        RefreshAfterLock(changed);
    } catch (...) {
        WriteUnlockTable();
        throw;
    }
}

void TDataCursor::WriteUnlockTable() {
    if (!FExclusive && !FMarkedReadOnly)
        OpenTable().WriteUnlockTable();
}

void TDataCursor::LockRecord(int32_t RecordToLock) {
    if (FExclusive || FMarkedReadOnly)
        return;
    // For a remote cursor the number goes to the table as given, 0 included, and the change flag
    // is dropped, so no refresh happens on this path.
    if (FRemote)
        return (void)OpenTable().LockRecord(RecordToLock);
    // 0 stands for the current record. Its number is read before the lock and the refresh, so the
    // catch below unlocks the very record that was locked, even if FCurrentRecord has changed by
    // then. Without a current record the 0 goes on to the table.
    if (RecordToLock == 0 && FCurrentRecord != nullptr)
        RecordToLock = GetRecordNo(FCurrentRecord->Buffer());
    const bool changed = OpenTable().LockRecord(RecordToLock);
    try {
        RefreshAfterLock(changed);
    } catch (...) {
        UnlockRecord(RecordToLock);
        throw;
    }
}

// Unlike LockRecord, this passes a 0 on unchanged instead of turning it into the current record's
// number.
void TDataCursor::UnlockRecord(int32_t RecordToUnlock, bool NoRemoteCall) {
    if (FExclusive || FMarkedReadOnly)
        return;
    // A remote cursor unlocks in two places: at the server, unless NoRemoteCall is set, and then
    // in its own table object. RecordIsLocked asks that table object for a remote cursor too, so
    // the second call must not be left out.
    if (FRemote && !NoRemoteCall)
        FRemote->UnlockRecord(RecordToUnlock);
    OpenTable().UnlockRecord(RecordToUnlock);
}

void TDataCursor::LockTable() {
    if (FExclusive || FMarkedReadOnly)
        return;
    if (FRemote)
        return FRemote->LockTable();
    RefreshAfterLock(OpenTable().LockTable());
}

void TDataCursor::UnlockTable() {
    if (FExclusive || FMarkedReadOnly)
        return;
    if (FRemote)
        return FRemote->UnlockTable();
    OpenTable().UnlockTable();
}

bool TDataCursor::RecordIsLocked() const {
    TDataTable &table = OpenTable();
    // A remote cursor knows its record by FCurRecordNumber, a local one by the number inside the
    // current record's buffer. A local cursor without a current record answers false.
    if (FRemote)
        return table.RecordIsLocked(FCurRecordNumber);
    return FCurrentRecord != nullptr && table.RecordIsLocked(GetRecordNo(FCurrentRecord->Buffer()));
}

bool TDataCursor::TableIsLocked() const {
    return OpenTable().TableIsLocked();
}

// Semaphores do not look at FExclusive or FMarkedReadOnly: a cursor that takes no table or record
// locks still takes and releases these.
bool TDataCursor::LockSemaphore(int32_t SemaphoreToLock) {
    if (FRemote)
        return FRemote->LockSemaphore(SemaphoreToLock);
    return OpenTable().LockSemaphore(SemaphoreToLock);
}

bool TDataCursor::UnlockSemaphore(int32_t SemaphoreToUnlock) {
    if (FRemote)
        return FRemote->UnlockSemaphore(SemaphoreToUnlock);
    return OpenTable().UnlockSemaphore(SemaphoreToUnlock);
}

// Buffers -----------------------------------------------------------------------------------

void TDataCursor::FlushBuffers(bool ForceFlush, bool AdjustBuffers, bool ForceDataHeader, bool ForceIndexHeader,
                               bool ForceBlobHeader) {
    if (FRemote)
        return FRemote->FlushBuffers(ForceFlush, AdjustBuffers, ForceDataHeader, ForceIndexHeader, ForceBlobHeader);
    TDataTable &table = OpenTable();
    // An exclusive cursor writes its buffers only when ForceFlush asks for it and otherwise just
    // brings the header stamps up to date. Any other cursor flushes each time.
    if (!FExclusive || ForceFlush)
        table.FlushBuffers(AdjustBuffers, ForceDataHeader, ForceIndexHeader, ForceBlobHeader, false);
    else
        table.UpdateHeaderStamps(ForceDataHeader, ForceIndexHeader, ForceBlobHeader);
    // Needed after both branches: they can move the table's stamps, and a cursor left with the
    // former ones would take its own flush for another user's change and refresh at its next
    // check.
    SynchLastUpdateStamps();
}

void TDataCursor::FlushOSBuffers() {
    if (FRemote)
        return FRemote->FlushOSBuffers();
    OpenTable().FlushOSBuffers();
}

void TDataCursor::FreeBuffers(bool AdjustBuffers, bool ReadHeaders, bool ReadIndexes) {
    OpenTable().FreeBuffers(AdjustBuffers, ReadHeaders, ReadIndexes);
}

// Hands out the record's own buffer, not a copy, so a write through it changes the current record
// in place. Null means that there is no current record.
uint8_t *TDataCursor::GetCurrentRecordBuffer() {
    return FCurrentRecord != nullptr ? FCurrentRecord->Buffer() : nullptr;
}

// Callback setters ----------------------------------------------------------------------------

void TDataCursor::SetSteppedProgressCallback(TCallbackClientData ClientData, TSteppedProgressCallback Callback) {
    // The whole pair is replaced, so the client data belongs to the function stored beside it. The
    // setters below work the same way.
    FSteppedProgressCallback = {ClientData, std::move(Callback)};
}

void TDataCursor::SetLogCallback(TCallbackClientData ClientData, TLogCallback Callback) {
    FLogCallback = {ClientData, std::move(Callback)};
}

void TDataCursor::SetProgressCallback(TCallbackClientData ClientData, TProgressCallback Callback) {
    FProgressCallback = {ClientData, std::move(Callback)};
}

void TDataCursor::SetDataLostCallback(TCallbackClientData ClientData, TDataLostCallback Callback) {
    FDataLostCallback = {ClientData, std::move(Callback)};
}

void TDataCursor::SetCacheErrorCallback(TCallbackClientData ClientData, TCacheErrorCallback Callback) {
    // An empty Callback is allowed: CacheError tests for it, makes no call and leaves Response at
    // 0.
    FCacheErrorCallback = {ClientData, std::move(Callback)};
}

void TDataCursor::CacheError(int32_t RecordNumber, const uint8_t *RecordBuffer, const uint8_t *OldRecordBuffer,
                             const std::exception &Error, uint8_t OperationType, bool Retrying, uint8_t &Response) {
    // Set before anything else, so the caller finds a defined answer even when no callback is
    // there to give one.
    Response = 0;
    // The old record's values are of no further use, however the callback
    // ends, except those a retry (Response 2) still writes from the record
    // buffer: an insert's old record is a copy of it. A remote cursor's
    // records name the server's values, not its own: it drops nothing.
    auto dropOldValues = [&](bool Retried) {
        if (FRemote || !FIsOpen || OldRecordBuffer == nullptr)
            return;
        // DropBlobUse works on this copy, so the caller's const record stays untouched.
        std::vector<uint8_t> old(OldRecordBuffer, OldRecordBuffer + FRecordSize);
        ForEachBlobField(false, [&](uint16_t Number, const TFieldDefinition &Field) {
            const int32_t handle = BlobHandleIn(Field, old.data());
            int32_t pos = -1;
            // For example, an insert whose two buffers both hold handle 7 keeps that value when
            // Response is 2, because the retry writes it. With Response 0 the same handle is
            // dropped.
            if (Retried && RecordBuffer != nullptr && handle == BlobHandleIn(Field, RecordBuffer))
                return;
            // A handle that names no blob buffer is passed over; for a valid one, pos receives the
            // place DropBlobUse needs.
            if (ValidBlobBufferHandle(handle, pos))
                DropBlobUse(static_cast<size_t>(pos), Number, old.data(), false);
        });
    };
    try {
        if (FCacheErrorCallback)
            FCacheErrorCallback.Function(FCacheErrorCallback.ClientData, RecordNumber,
                                         static_cast<uint16_t>(FRecordSize), RecordBuffer, OldRecordBuffer, Error,
                                         OperationType, Retrying, Response);
    } catch (...) {
        // A callback that throws gets no retry, whatever it put in Response, so the old values go
        // without the exception made for a retry.
        try {
            dropOldValues(false);
        } catch (...) {
            // The callback's own error is the one to report.
        }
        throw;
    }
    dropOldValues(Response == 2);
}

// Definitions -------------------------------------------------------------------------------

TFieldDefinition *TDataCursor::GetFieldDefinition(uint16_t FieldNum) {
    // The argument has two meanings. While the structure is being altered it is matched with the
    // FieldNum stored in each definition; otherwise it is a position counted from 1. With fields
    // numbered 1, 3 and 4, a 3 finds the second entry in the first case and the third entry in the
    // second.
    return FAlteringStructure ? GetFieldDefinitionByNumber(FieldNum) : GetFieldDefinitionByPos(FieldNum);
}

TFieldDefinition *TDataCursor::GetPhysicalFieldDefinition(uint16_t FieldNum) {
    return FAlteringStructure ? GetPhysicalFieldDefinitionByNumber(FieldNum)
                              : GetPhysicalFieldDefinitionByPos(FieldNum);
}

TFieldDefinition *TDataCursor::GetFieldDefinitionByNumber(uint16_t FieldNum) {
    for (size_t i = 0; i < FFieldDefinitions.size(); ++i) {
        if (FFieldDefinitions[i].FieldNum == FieldNum) {
            // The search also writes: it sets FieldPos to the entry's present place, counted from
            // 1, so a match at i = 2 stores 3.
            FFieldDefinitions[i].FieldPos = static_cast<uint16_t>(i + 1);
            return &FFieldDefinitions[i];
        }
    }
    Raise(DUVUZO_OUTOFRANGE, std::to_string(FieldNum));
}

TFieldDefinition *TDataCursor::GetFieldDefinitionByPos(uint16_t FieldIndex) {
    // With five fields, positions 1 to 5 are valid, 5 giving entry 4, while 0 and 6 raise. Callers
    // such as UpdateFieldDefinitionByPos use the result without a null test, so a bad position
    // must end here.
    if (FieldIndex == 0 || FieldIndex > FFieldDefinitions.size())
        Raise(DUVUZO_OUTOFRANGE, std::to_string(FieldIndex));
    // This points into the cursor's own list: a write through it changes the cursor's definition,
    // and it must not be kept across a change in the list's size.
    return &FFieldDefinitions[FieldIndex - 1u];
}

TFieldDefinition *TDataCursor::GetPhysicalFieldDefinitionByNumber(uint16_t FieldNum) {
    TFieldDefinition *field = OpenTable().GetFieldDefinitionByNumber(FieldNum);
    // The table reports an unknown number with null; turning that into the error the cursor's own
    // look-ups raise spares callers a null test.
    if (field == nullptr)
        Raise(DUVUZO_OUTOFRANGE, std::to_string(FieldNum));
    return field;
}

TFieldDefinition *TDataCursor::GetPhysicalFieldDefinitionByPos(uint16_t FieldIndex) {
    // Position 0 is refused before the table is asked. A position past the last field is left to
    // the table, whose null answer leads to the same error.
    TFieldDefinition *field = FieldIndex == 0 ? nullptr : OpenTable().GetFieldDefinitionByPos(FieldIndex);
    if (field == nullptr)
        Raise(DUVUZO_OUTOFRANGE, std::to_string(FieldIndex));
    return field;
}

TFieldDefinition *TDataCursor::GetFieldDefinitionByName(std::string_view NameOfField) {
    for (TFieldDefinition &field : FFieldDefinitions)
        if (SameDefinitionName(field.FieldName, NameOfField))
            return &field;
    Raise(DUVUZO_OUTOFRANGE, NameOfField);
}

uint16_t TDataCursor::FieldNumberByName(std::string_view NameOfField) {
    // The distance from the start of the list gives the index, and 1 is added: the third field
    // yields 3. The result is a position in the cursor's list, not the stored FieldNum.
    return static_cast<uint16_t>(GetFieldDefinitionByName(NameOfField) - FFieldDefinitions.data() + 1);
}

// Makes its own search because GetFieldDefinitionByName raises for an unknown name, where the
// answer here has to be false.
bool TDataCursor::FieldExists(std::string_view NameOfField) {
    for (const TFieldDefinition &field : FFieldDefinitions)
        if (SameDefinitionName(field.FieldName, NameOfField))
            return true;
    return false;
}

TFieldDefinition *TDataCursor::GetPhysicalFieldDefinitionByName(std::string_view NameOfField) {
    TFieldDefinition *field = OpenTable().GetFieldDefinitionByName(NameOfField);
    if (field == nullptr)
        Raise(DUVUZO_OUTOFRANGE, NameOfField);
    return field;
}

// Raises nothing itself for an unknown name: FilterTree, for one, takes a result of 0 or less as
// not found.
int32_t TDataCursor::GetPhysicalFieldNumber(std::string_view NameOfField) {
    return OpenTable().GetFieldNumber(NameOfField);
}

TFieldDefinition *TDataCursor::GetPhysicalFieldDefinitionForFieldName(std::string_view NameOfField) {
    const TFieldDefinition *field = GetFieldDefinitionByName(NameOfField);
    // An OriginFieldNum of 0 marks a cursor field with no table field behind it, and null is the
    // regular answer then. An unknown name still raises in the line above.
    return field->OriginFieldNum != 0 ? GetPhysicalFieldDefinition(field->OriginFieldNum) : nullptr;
}

void TDataCursor::UpdateFieldDefinitionByPos(uint16_t FieldIndex, const TFieldDefinition &Buffer) {
    // One byte beyond DataSize is counted in the check below. In a record of 100 bytes, a 4-byte
    // field at offset 95 needs 95 + 4 + 1 = 100 and just fits; at offset 96 it needs 101 and
    // raises.
    TFieldDefinition &field = *GetFieldDefinitionByPos(FieldIndex);
    // PutField writes at this offset: the value must lie inside the record,
    // after its header.
    if (Buffer.Offset < FirstFieldOffset || int32_t(Buffer.Offset) + Buffer.DataSize + 1 > FRecordSize)
        Raise(DUVUZO_INVALIDFLDTYPE, Buffer.FieldName);
    field = Buffer;
    FHashedFieldsLength = 0;
}

void TDataCursor::UpdatePhysicalFieldDefinitionByPos(uint16_t FieldIndex, const TFieldDefinition &Buffer) {
    OpenTable().UpdateFieldDefinitionByPos(FieldIndex, Buffer);
    // A look-up's index and layout were chosen from the fields as they were.
    ForgetKeptLookup();
}

const TIndexDefinition &TDataCursor::GetIndexDefinition(uint8_t CurIndexPos) {
    return OpenTable().GetIndexDefinition(CurIndexPos);
}

void TDataCursor::SetIndexDefinition(int32_t Pos, const TIndexDefinition &Definition) {
    OpenTable().SetIndexDefinition(Pos, Definition);
    // The cursor holds a layout for its active index only. If that index is the one redefined, the
    // layout still describes the former definition until it is loaded again; other positions need
    // nothing.
    if (Pos == FIndexPos)
        LoadIndexLayout();
}

void TDataCursor::UpdateIndexDefinition(int32_t Pos, const TIndexDefinition &Definition) {
    OpenTable().UpdateIndexDefinition(Pos, Definition);
    if (Pos == FIndexPos)
        LoadIndexLayout();
}

// Sizes and statistics ------------------------------------------------------------------------

int64_t TDataCursor::TableSize() const {
    // A closed cursor reports 0 instead of raising, and the test stands before the remote branch,
    // so a closed remote cursor makes no call to the server.
    if (!FIsOpen || FDataTable == nullptr)
        return 0;
    if (FRemote)
        return FRemote->TableSize();
    return FDataTable->DataFileSize() + FDataTable->IndexFileSize() + FDataTable->BlobFileSize();
}

int32_t TDataCursor::PhysicalRecordsUsed() const {
    return OpenTable().PhysicalRecordsUsed();
}

int32_t TDataCursor::PhysicalPagesUsed() const {
    return OpenTable().PhysicalPagesUsed();
}

int32_t TDataCursor::PhysicalBlocksUsed() const {
    return OpenTable().PhysicalBlocksUsed();
}

std::string TDataCursor::Description() {
    // For a closed table the header comes by way of GetDataHeader, which may ask for a password
    // and raises when none is given. The same holds for LastUpdated and Encrypted below.
    return FIsOpen ? OpenTable().Description() : ClosedDataHeader().Description;
}

double TDataCursor::LastUpdated() {
    // The date taken from the header needs StoredDateTimeBias added; the open table's value is
    // passed on as it is.
    return FIsOpen ? OpenTable().LastUpdated() : ClosedDataHeader().LastUpdated + StoredDateTimeBias;
}

bool TDataCursor::Encrypted() {
    return FIsOpen ? OpenTable().Encrypted() : ClosedDataHeader().Encrypted;
}

std::string TDataCursor::Password() {
    TDataHeader header;
    if (FIsOpen)
        OpenTable().GetDataHeader(header);
    else
        header = StoredDataHeader();
    // Unlike GetDataHeader, this never asks for a password: it looks only among those the session
    // holds. An empty result can mean an unencrypted table or a password the session does not
    // know.
    const TDataPassword *found = header.Encrypted ? DataSession().FindPassword(header.Digest) : nullptr;
    return found != nullptr ? found->Password() : std::string();
}

TDataHeader TDataCursor::StoredDataHeader() {
    TDataEngine &engine = DataEngine();
    TEngineFile file(engine);
    file.SetFileName(FDataDirectory.Directory() +
                     SetFileExtension(FTableName, engine.DataExtension(), engine.DataExtension()));
    file.SetInMemory(FDataDirectory.InMemory());
    // Only read: a table whose files are read-only reports its header too.
    file.SetReadOnly(true);
    file.OpenFile();
    std::array<uint8_t, DataHeaderSize> image{};
    try {
        file.ReadAt(0, image.data(), static_cast<int32_t>(image.size()), true);
    } catch (...) {
        file.CloseFile();
        throw;
    }
    // All further work is done on the image in memory, so the file is closed before any of the
    // version errors below can be raised.
    file.CloseFile();
    TDataHeader header;
    DecodeDataHeader(image.data(), header);
    const uint16_t refused = TableVersionError(engine, header.VersionNum, header.FileSignature);
    if (refused == 0)
        return header;
    // Versions 0 to 5 keep their version byte where the current one does.
    const uint8_t version = header.VersionNum;
    // Only an older version goes on from here. Any other refusal is raised at once, so
    // DecodeOlderDataHeader is not given an image of some other kind.
    if (refused != DUVUZO_OLDVERSION)
        Raise(refused);
    DecodeOlderDataHeader(image.data(), header);
    // The older format scrambled an encrypted table's password and
    // description with seeds this engine does not have.
    if (header.Encrypted)
        engine.RaiseError(DUVUZO_OLDVERSION, {.DatabaseName = ProperDataDirectoryName(),
                                              .TableName = ProperTableName(),
                                              .Message = "an encrypted table of format version " +
                                                         TDataEngine::VersionToStr(version) + " cannot be read"});
    // An older header leaves with this engine's signature in place of the one decoded from the
    // file.
    header.FileSignature = engine.SignatureDigest();
    return header;
}

TDataHeader TDataCursor::ClosedDataHeader() {
    TDataHeader header;
    std::string password;
    GetDataHeader(header, password);
    return header;
}

void TDataCursor::GetDataHeader(TDataHeader &Header, std::string &HeaderPassword) {
    HeaderPassword.clear();
    TDataSession &session = DataSession();
    if (FIsOpen) {
        OpenTable().GetDataHeader(Header);
        // An open table is not asked about again: if the session lacks the password,
        // HeaderPassword just stays empty, as cleared above.
        if (const TDataPassword *found = Header.Encrypted ? session.FindPassword(Header.Digest) : nullptr)
            HeaderPassword = found->Password();
        return;
    }
    if (FRemote)
        return FRemote->GetDataHeader(Header, HeaderPassword);
    Header = StoredDataHeader();
    if (!Header.Encrypted)
        return;
    const TDataPassword *found = session.FindPassword(Header.Digest);
    // A password that does not fit the digest leaves found null, so the question is put again. The
    // loop ends with a fitting password or, once AskForPassword returns false, with the error.
    while (found == nullptr) {
        if (!session.AskForPassword())
            Raise(DUVUZO_NOTSUFFTABLERIGHTS);
        found = session.FindPassword(Header.Digest);
    }
    HeaderPassword = found->Password();
}

} // namespace engine
