// Operations on a table as a whole that need no rewrite: deleting and
// renaming a closed table, emptying an open one, its headers, the space its
// BLOBs take, and moving its files to backup names and back.
#include <set>
#include <vector>

#include "engine/cursors/blob_chain.h"
#include "engine/cursors/data_cursor.h"
#include "engine/cursors/read_unlock_scope.h"
#include "engine/cursors/remote_cursor.h"

namespace engine {

void TDataCursor::DeleteTable() {
    CheckTransaction();
    CheckNotOpen();
    TDataHeader header;
    std::string password;
    GetDataHeader(header, password);
    FDataDirectory.DeleteDataTable(FTableName);
    if (FRemote)
        FRemote->DeleteTable();
}

void TDataCursor::RenameTable(std::string &NewTableName) {
    CheckTransaction();
    CheckNotOpen();
    if (TableNameLeavesFolder(NewTableName))
        DataEngine().RaiseError(DUVUZO_OSENOENT,
                                {.DatabaseName = ProperDataDirectoryName(), .TableName = NewTableName});
    TDataHeader header;
    std::string password;
    GetDataHeader(header, password);
    FDataDirectory.RenameDataTable(FTableName, FDataDirectory, NewTableName, false);
    if (FRemote)
        FRemote->RenameTable(NewTableName);
}

void TDataCursor::EmptyTable() {
    EmptyTableKeeping(false);
}

void TDataCursor::EmptyPrivateTable() {
    EmptyTableKeeping(!FRemote && Temporary());
}

void TDataCursor::EmptyTableKeeping(bool Private) {
    CheckTransaction();
    CheckExclusive();
    CheckNotReadOnly();
    if (FRemote)
        return FRemote->EmptyTable();
    TDataTable &table = OpenTable();
    // Read while the index file still holds them. A shared table gets them
    // written into the emptied file at once, so that no crash before the
    // close loses them; a private one keeps them until its close.
    GetTextIndexParams();
    FreeAllBlobs(true, true);
    table.EmptyTable();
    FTextParamsDirty = true;
    if (!Private)
        WriteTextIndexParams();
    // The write-back still cuts a private table's files, so that the next
    // rows never meet the bytes of the last ones.
    FlushBuffers(true, false, true, true, !Private);
    SynchLastUpdateStamps();
    RefreshRangeAndFilters();
    SetToBegin();
}

void TDataCursor::EmptyIndex() {
    OpenTable().EmptyIndex();
}

void TDataCursor::GetIndexHeader(TIndexHeader &Header) {
    OpenTable().GetIndexHeader(Header);
}

void TDataCursor::GetBlobHeader(TBlobHeader &Header) {
    OpenTable().GetBlobHeader(Header);
}

void TDataCursor::UpdateDataHeader(int32_t NewLocaleID, uint16_t NewUserMajorVersion, uint16_t NewUserMinorVersion,
                                   bool NewEncrypted, std::string_view NewPassword, std::string_view NewDescription,
                                   int32_t NewIndexPageSize, int32_t NewBlobBlockSize, int32_t NewLastAutoIncID) {
    OpenTable().UpdateDataHeader(NewLocaleID, NewUserMajorVersion, NewUserMinorVersion, NewEncrypted, NewPassword,
                                 NewDescription, NewIndexPageSize, NewBlobBlockSize, NewLastAutoIncID);
}

int64_t TDataCursor::GetBlobSpaceUsed() {
    TDataTable &table = OpenTable();
    if (table.BlobFieldCount() == 0)
        return 0;
    TReadUnlockScope unlock(*this);
    CheckForChanges();
    ReadLockTable();
    const int64_t blockSize = BlobBlockSize();
    const int64_t usable = BlobBlockBufferSize();
    const int32_t blocks = table.PhysicalBlocksUsed();
    int64_t total = 0;
    TBlockRef block(*this);
    auto fetch = [&](int32_t Number) {
        if (Number < 1 || Number > blocks)
            Raise(DUVUZO_MEMOCORRUPT);
        if (!block.Fetch(Number, 0) && !block.Fetch(Number, 0))
            Raise(DUVUZO_KEYORRECDELETED);
    };
    std::vector<std::pair<uint16_t, TFieldDefinition>> fields;
    ForEachBlobField(true,
                     [&](uint16_t FieldNum, const TFieldDefinition &Field) { fields.emplace_back(FieldNum, Field); });
    for (int32_t number = 1; number <= table.PhysicalRecordsUsed(); ++number) {
        std::vector<int32_t> firsts;
        TRecord *record = FetchSlot(number);
        for (const auto &[fieldNum, field] : fields) {
            int32_t reference = 0;
            bool blank = true;
            GetPhysicalField(fieldNum, record->Buffer(), &reference, blank);
            if (!blank && reference > 0)
                firsts.push_back(reference);
        }
        PutRecord(record);
        for (const int32_t first : firsts) {
            fetch(first);
            const int64_t length = block->TotalLength();
            total += (length + usable - 1) / usable * blockSize;
        }
    }
    // The free chain is read from the file: it must stay inside it, meet no
    // block twice and be no longer than the file, or the walk would not end.
    std::set<int32_t> met;
    int32_t next = table.GetNextFreeBlockNumber();
    while (next != 0 && next != blocks + 1) {
        if (!met.insert(next).second || int64_t(met.size()) > blocks)
            Raise(DUVUZO_MEMOCORRUPT);
        fetch(next);
        total += blockSize;
        next = block->NextNumber();
    }
    return total;
}

// Backup names -------------------------------------------------------------------------------

void TDataCursor::InternalBackupTable() {
    FDataDirectory.RenameDataTable(FTableName, FDataDirectory, FTableName, true);
}

void TDataCursor::InternalRestoreTable(TDataDirectory &ActualDataDirectory, std::string &ActualTableName) {
    FDataDirectory.RenameDataTable(FTableName, ActualDataDirectory, ActualTableName, false);
}

void TDataCursor::InternalBackupIndex(TDataDirectory &TempDataDirectory) {
    OpenTable().InternalBackupIndex(TempDataDirectory.Directory());
}

void TDataCursor::InternalRestoreIndex(TDataDirectory &TempDataDirectory, bool RemoveOnly, bool RemoveBackup) {
    OpenTable().InternalRestoreIndex(TempDataDirectory.Directory(), RemoveOnly, RemoveBackup);
}

} // namespace engine
