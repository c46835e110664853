// The shared state of one open table: every cursor of a database on the
// table goes through one TDataTable. It owns the table's data, index and
// BLOB files, opens and closes them with use counting, creates, deletes,
// renames and empties them, keys them with the table's password, checks and
// repairs their headers and hands their counters, definitions, records,
// pages and blocks to the cursors.
//
// Between processes it takes the lock-file locks of its entry and the
// record, table and semaphore locks of its data file, detects other
// processes' changes through the data header's update stamp, and writes its
// dirty buffers back (or discards them) around transactions.
//
// One thread at a time uses a table: the thread that drives its session.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "engine/sessions/commit_journal.h"
#include "engine/sessions/data_session.h"
#include "engine/sessions/directory_locks.h"
#include "engine/storage/os/os_kept_file.h"
#include "engine/storage/records_bitmap.h"
#include "engine/storage/tables/blob_file.h"
#include "engine/storage/tables/data_file.h"
#include "engine/storage/tables/index_file.h"
#include "engine/storage/tables/index_page.h"
#include "engine/storage/tables/record.h"
#include "engine/storage/tables/table_file_owner.h"

namespace engine {

class TParamReader;

class TDataDirectory;

// What a new table is made of.
struct TTableLayout {
    std::span<const TFieldDefinition> Fields{};
    // Position 0 the primary index (empty for the automatic one), then the
    // secondaries.
    std::span<const TIndexDefinition> Indexes{};
    TIndexDefinition TextIndex{};
    int32_t LocaleID = 0;
    uint16_t UserMajorVersion = 0;
    uint16_t UserMinorVersion = 0;
    std::string Description{};
    bool Encrypted = false;
    std::string Password{};
    int32_t IndexPageSize = 1024;
    int32_t BlobBlockSize = 512;
    // -1 stands for 0.
    int32_t LastAutoIncID = 0;
};

class TDataTable : public TTableFileOwner {
public:
    explicit TDataTable(TDataDirectory &Owner);
    ~TDataTable() override;
    TDataTable(const TDataTable &) = delete;
    TDataTable &operator=(const TDataTable &) = delete;

    // What the files ask of their table ---------------------------------------------
    TDataEngine &DataEngine() override;
    std::string TableName() override { return ProperTableName(); }
    std::string ProperDataDirectoryName() override;
    bool StrictChangeDetection() override;
    bool ForceBufferFlush() override;
    bool InTransaction() override { return FInTransaction; }
    bool HoldsWrites() override { return FInTransaction || FHoldingWrites; }
    // A repair holds its changes in the cache until the write-back, so that
    // they reach the files together under one journal.
    void SetHoldingWrites(bool Value) { FHoldingWrites = Value; }
    bool WrittenTo() override { return FWrittenTo; }
    void SetWrittenTo(bool Value) override {
        if (Value)
            NoteChange();
        FWrittenTo = Value;
    }
    void Encrypt(void *Buffer, uint32_t BufferSize) override;
    void Decrypt(void *Buffer, uint32_t BufferSize) override;
    // Finds the session's password for a stored check value, asking while
    // none fits; 10498 when none does.
    void VerifyDigest(const TMD5Digest &Digest) override;

    // Properties --------------------------------------------------------------------
    TDataSession &DataSession() const;
    TDataDirectory &DataDirectory() const { return FDataDirectory; }
    TDataFile &DataFile() { return *FDataFile; }
    TIndexFile &IndexFile() { return *FIndexFile; }
    TBlobFile &BlobFile() { return *FBlobFile; }
    uint16_t UseCount() const { return FUseCount; }
    void IncUseCount() { ++FUseCount; }
    void DecUseCount() {
        if (FUseCount > 0)
            --FUseCount;
    }
    uint16_t ClientUseCount() const { return FClientUseCount; }
    void IncClientUseCount() { ++FClientUseCount; }
    void DecClientUseCount() {
        if (FClientUseCount > 0)
            --FClientUseCount;
    }
    const std::string &GetTableName() const { return FTableName; }
    void SetTableName(std::string_view Value) { FTableName = Value; }
    const std::string &ErrorTableName() const { return FErrorTableName; }
    void SetErrorTableName(std::string_view Value) { FErrorTableName = Value; }
    std::string ProperTableName() const { return FErrorTableName.empty() ? FTableName : FErrorTableName; }
    bool Exclusive() const { return FExclusive; }
    void SetExclusive(bool Value) { FExclusive = Value; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value) { FReadOnly = Value; }
    bool MarkedReadOnly() const { return FMarkedReadOnly; }
    bool Temporary() const override { return FTemporary; }
    void SetTemporary(bool Value) { FTemporary = Value; }
    bool IsOpen() const { return FIsOpen; }
    bool IsRemote() const;

    // A table of a remote session holds what the server sends of it
    // (data_table_remote.cpp). Static: read-only flags, the three headers,
    // the password (servers of 4.16 or later) and the field and index
    // definitions. Variable: the data file's counters. A reply whose sizes
    // do not fit raises 15002 and leaves the table as it was.
    void UnpackStaticTableInfo(TParamReader &Reader);
    struct TVariableTableInfo {
        int32_t UsedRecords = 0;
        int32_t LastAutoIncID = 0;
        double LastUpdated = 0;
        int32_t RecordCount = 0;
    };
    // Read apart from being applied, so that a reply that breaks later on
    // changes nothing.
    static TVariableTableInfo UnpackVariableTableInfo(TParamReader &Reader);
    void SetVariableTableInfo(const TVariableTableInfo &Info);
    // The index file was missing or unreadable at open and is a new, empty one.
    bool MissingIndex() const { return FMissingIndex; }
    TDataTableLocks *DataTableLocks() const { return FDataTableLocks; }
    const TDataPassword &DataPassword() const { return FDataPassword; }
    const std::string &Password() const { return FDataPassword.Password(); }
    bool Encrypted() const { return FDataFile->Encrypted(); }
    const std::string &Description() const { return FDataFile->Description(); }
    double LastUpdated() const { return FDataFile->LastUpdated(); }
    // Read on every change check of every cursor: straight from the files'
    // headers, the files' classes being final.
    int32_t LastDataUpdateStamp() { return FDataFile->GetLastUpdateStamp(); }
    int32_t LastIndexUpdateStamp() { return FIndexFile->GetLastUpdateStamp(); }
    int32_t LastBlobUpdateStamp() { return HasBlobs() ? FBlobFile->GetLastUpdateStamp() : 0; }
    // Moves on, to a number no table of the process had before, whenever
    // this process writes to the table or sees it changed: a stamp may come
    // back to a value it had (a rollback reads the headers again, emptying
    // sets them to 0), a change generation never does.
    uint64_t ChangeGeneration() const { return FChangeGeneration; }
    void NoteChange();
    int32_t RecordCount() const { return FDataFile->RecordCount(); }
    uint16_t FieldCount() const { return FDataFile->FieldCount(); }
    uint16_t BlobFieldCount() const { return FDataFile->BlobFieldCount(); }
    int32_t RecordSize() { return FDataFile->IOBlockSize(); }
    int32_t IndexPageSize() const { return FDataFile->IndexPageSize(); }
    int32_t BlobBlockSize() const { return FDataFile->BlobBlockSize(); }
    int32_t LocaleID() const { return FDataFile->LocaleID(); }
    uint16_t UserMajorVersion() const { return FDataFile->UserMajorVersion(); }
    uint16_t UserMinorVersion() const { return FDataFile->UserMinorVersion(); }
    uint8_t VersionNum() const { return FDataFile->VersionNum(); }
    uint8_t IndexCount() const { return FIndexFile->IndexCount(); }
    // Changes whenever the index definitions or their count may have: what
    // a reader derived from them (the index chosen for a column, a key
    // layout) stands while this does.
    uint64_t IndexDefinitionsMark() const { return FIndexFile->DefinitionsGeneration() << 8 | IndexCount(); }
    void SetIndexCount(uint8_t Value) { FIndexFile->SetIndexCount(Value); }
    bool AutoPrimaryIndex() const { return FIndexFile->AutoPrimaryIndex(); }
    int32_t PhysicalRecordsUsed() { return FDataFile->IOBlocksUsed(); }
    int32_t PhysicalPagesUsed() { return FIndexFile->IOBlocksUsed(); }
    int32_t PhysicalBlocksUsed() { return HasBlobs() ? FBlobFile->IOBlocksUsed() : 0; }
    int32_t DataCacheHits() const { return FDataFile->CacheHits(); }
    int32_t DataCacheMisses() const { return FDataFile->CacheMisses(); }
    int32_t DataReads() const { return FDataFile->Reads(); }
    int32_t DataWrites() const { return FDataFile->Writes(); }
    int32_t IndexCacheHits() const { return FIndexFile->CacheHits(); }
    int32_t IndexCacheMisses() const { return FIndexFile->CacheMisses(); }
    int32_t IndexReads() const { return FIndexFile->Reads(); }
    int32_t IndexWrites() const { return FIndexFile->Writes(); }
    int32_t BlobCacheHits() const { return FBlobFile->CacheHits(); }
    int32_t BlobCacheMisses() const { return FBlobFile->CacheMisses(); }
    int32_t BlobReads() const { return FBlobFile->Reads(); }
    int32_t BlobWrites() const { return FBlobFile->Writes(); }
    int32_t RecordBufferSize() { return FDataFile->BufferSize(); }
    int32_t IndexPageBufferSize() { return FIndexFile->BufferSize(); }
    int32_t BlobBlockBufferSize() { return FBlobFile->BufferSize(); }
    int64_t DataFileSize() { return FDataFile->FileSize(); }
    int64_t IndexFileSize() { return FIndexFile->FileSize(); }
    int64_t BlobFileSize() { return HasBlobs() ? FBlobFile->FileSize() : 0; }

    // Files --------------------------------------------------------------------------
    // Names the three files folder + table name + the kind's extension (the
    // temporary ones for a temporary table) and passes the table's modes on.
    void AssignTableParams(bool UseTemporaryFlag);
    // One more user (unless SystemOpen); the first opens the files. A
    // missing index file is made anew, an unreadable one is put aside
    // first; either way MissingIndex tells the cursor.
    void OpenTable(bool SystemOpen, bool DoHeaderChecks);
    // One user less; the table stays open in a transaction, while used, and
    // while the database keeps tables open (a system close of a shared
    // table excepted).
    void CloseTable(bool FreeIfTemporary, bool SystemOpen);
    // Whether the files this table makes, moves or deletes reach the disk
    // before the call returns: those of a table on disk that outlives its
    // session. In-memory and temporary tables flush nothing.
    bool DurableFiles() const;
    // Makes the three files; on failure none of them is left behind. Those
    // of a table on disk are on disk, names included, once it returns.
    void CreateTable(const TTableLayout &Layout, bool UseTemporaryFlag);
    // A commit a writer left unfinished is undone first, as an open would,
    // so that no journal outlives the table under its name. Durable once it
    // returns.
    void DeleteTable();
    // Moves the files to NewTableName in NewDataDirectory, or to their
    // backup names there (replacing older backups). An unfinished commit is
    // undone first, and a journal a table no longer there left under the
    // new name is deleted: neither may reach the files that move. What the
    // files hold reaches the disk before they move, and their new names
    // before it returns.
    void RenameTable(const TDataDirectory &NewDataDirectory, std::string_view NewTableName, bool BackupExtensions);
    void EmptyTable();
    // No page in use; the pages are cut off at the next write-back, inside
    // its journal, so that a repair that fails before or during it leaves
    // the index file as it was.
    void EmptyIndex();
    void ClearIndexHeader() { FIndexFile->ClearHeader(); }
    void ClearHeaders();
    // A copy of the index file under the index backup extension in
    // TempDirectory, and back.
    void InternalBackupIndex(const std::string &TempDirectory);
    void InternalRestoreIndex(const std::string &TempDirectory, bool RemoveOnly, bool RemoveBackup);

    // Headers and definitions ---------------------------------------------------------
    void ReadHeaders();
    void CheckHeaders();
    void RepairHeaders(TCacheCursor *DataCursor, bool VerifyOnly, bool &DataValid, bool &IndexValid, bool &BlobValid);
    void GetDataHeader(TDataHeader &Header) const { FDataFile->GetHeader(Header); }
    void GetIndexHeader(TIndexHeader &Header) const { FIndexFile->GetHeader(Header); }
    void GetBlobHeader(TBlobHeader &Header) const;
    void UpdateDataHeader(int32_t NewLocaleID, uint16_t NewUserMajorVersion, uint16_t NewUserMinorVersion,
                          bool NewEncrypted, std::string_view NewPassword, std::string_view NewDescription,
                          int32_t NewIndexPageSize, int32_t NewBlobBlockSize, int32_t NewLastAutoIncID);
    TFieldDefinition *GetFieldDefinitionByPos(int32_t FieldIndex) {
        return FDataFile->GetFieldDefinitionByPos(FieldIndex);
    }
    TFieldDefinition *GetFieldDefinitionByNumber(uint16_t FieldNum) {
        return FDataFile->GetFieldDefinitionByNumber(FieldNum);
    }
    TFieldDefinition *GetFieldDefinitionByName(std::string_view Name) {
        return FDataFile->GetFieldDefinitionByName(Name);
    }
    int32_t GetFieldNumber(std::string_view Name) const { return FDataFile->GetFieldNumber(Name); }
    void UpdateFieldDefinitionByPos(int32_t FieldIndex, const TFieldDefinition &Buffer) {
        FDataFile->UpdateFieldDefinitionByPos(FieldIndex, Buffer);
    }
    const TIndexDefinition &GetIndexDefinition(int32_t IndexPos) const {
        return std::as_const(*FIndexFile).GetIndexDefinition(IndexPos);
    }
    void SetIndexDefinition(int32_t IndexPos, const TIndexDefinition &Buffer) {
        FIndexFile->SetIndexDefinition(IndexPos, Buffer);
    }
    void UpdateIndexDefinition(int32_t IndexPos, const TIndexDefinition &Buffer) {
        FIndexFile->UpdateIndexDefinition(IndexPos, Buffer);
    }
    bool IndexExists(std::string_view Name) const { return FIndexFile->IndexExists(Name); }
    void AddPrimaryIndex(const TIndexDefinition &Definition) { FIndexFile->AddPrimaryIndex(Definition); }
    void AddSecondaryIndex(const TIndexDefinition &Definition) { FIndexFile->AddSecondaryIndex(Definition); }
    void DeleteIndex(int32_t IndexPos, bool AdjustIndexDefinitions) {
        FIndexFile->DeleteIndex(IndexPos, AdjustIndexDefinitions);
    }

    // Counters -------------------------------------------------------------------------
    void IncRecordCount() { FDataFile->IncRecordCount(); }
    void DecRecordCount() { FDataFile->DecRecordCount(); }
    int32_t GetLastRecordID() const { return FDataFile->GetLastRecordID(); }
    void SetLastRecordID(int32_t Value) { FDataFile->SetLastRecordID(Value); }
    int32_t GetNextRecordID() { return FDataFile->GetNextRecordID(); }
    int32_t GetLastAutoIncID() const { return FDataFile->GetLastAutoIncID(); }
    void SetLastAutoIncID(int32_t Value) { FDataFile->SetLastAutoIncID(Value); }
    int32_t GetLastBlobSignature() const { return FDataFile->GetLastBlobSignature(); }
    void SetLastBlobSignature(int32_t Value) { FDataFile->SetLastBlobSignature(Value); }
    int32_t GetNextBlobSignature() { return FDataFile->GetNextBlobSignature(); }
    int32_t GetNextFreeRecordNumber() const { return FDataFile->GetNextFreeRecordNumber(); }
    void SetNextFreeRecordNumber(int32_t Value) { FDataFile->SetNextFreeRecordNumber(Value); }
    int32_t GetRootPageNumber(int32_t IndexPos) const { return FIndexFile->GetRootPageNumber(IndexPos); }
    void SetRootPageNumber(int32_t IndexPos, int32_t Value) { FIndexFile->SetRootPageNumber(IndexPos, Value); }
    int32_t GetDataRootPageNumber(int32_t IndexPos) const { return FIndexFile->GetDataRootPageNumber(IndexPos); }
    void SetDataRootPageNumber(int32_t IndexPos, int32_t Value) { FIndexFile->SetDataRootPageNumber(IndexPos, Value); }
    int32_t GetNextFreePageNumber() const { return FIndexFile->GetNextFreePageNumber(); }
    void SetNextFreePageNumber(int32_t Value) { FIndexFile->SetNextFreePageNumber(Value); }
    int32_t GetNextFreeBlockNumber() const { return FBlobFile->GetNextFreeBlockNumber(); }
    void SetNextFreeBlockNumber(int32_t Value) { FBlobFile->SetNextFreeBlockNumber(Value); }

    // Records, pages and blocks: false when another process changed the
    // table (its cache is then gone and the cursor starts over) ---------------------
    bool GetPage(TCacheCursor *DataCursor, int32_t DefinitionPos, int32_t PageNum, TPage *&PageToGet);
    void PutPage(TPage *PageToRelease) { FIndexFile->PutBuffer(PageToRelease); }
    bool GetRecord(TCacheCursor *DataCursor, int32_t RecordNum, bool ReadAhead, uint8_t Direction,
                   TRecord *&RecordToGet);
    void PutRecord(TRecord *RecordToRelease) { FDataFile->PutBuffer(RecordToRelease); }
    bool GetBlock(TCacheCursor *DataCursor, int32_t BlockNum, bool ReadAhead, uint8_t Direction, TBlock *&BlockToGet);
    void PutBlock(TBlock *BlockToRelease) { FBlobFile->PutBuffer(BlockToRelease); }
    // Free-standing buffers, outside the cache.
    std::unique_ptr<TPage> CreatePage(int32_t IndexPos);
    std::unique_ptr<TRecord> CreateRecord();

    // Passwords ------------------------------------------------------------------------
    // The stored check value of a password the session holds (asking for it
    // while it does not); the password becomes the table's key. 10498 when
    // none is given.
    TMD5Digest GetDigestForPassword(std::string_view Password);
    TDataPassword *CheckForDigest(const TMD5Digest &Digest) const;
    bool AskForPassword();
    TDataPassword *GetDataPassword(std::string_view Password) const;

    // Locks of this process ------------------------------------------------------------
    // True when taking the lock found another process's change.
    bool LockRecord(int32_t RecordToLock);
    void UnlockRecord(int32_t RecordToUnlock);
    void UnlockAll(bool TransactionLocks);
    // Counts a record lock kept by the transaction; past a threshold,
    // tries the cover (again at twice the count when a peer's lock refuses it).
    void KeepRecordLock();
    void EndRecordCover();
    void UnlockAllSemaphores();
    bool LockTable();
    void UnlockTable();
    bool LockSemaphore(int32_t SemaphoreToLock);
    bool UnlockSemaphore(int32_t SemaphoreToUnlock);
    bool RecordIsLocked(int32_t RecordNum) const;
    bool TableIsLocked() const { return FTableLock || FTransactionTableLock; }
    // Whether the table holds anything another session could wait for: its
    // transaction, a table, record or semaphore lock, or a write lock.
    bool HoldsLocks() const;
    bool CheckForRecordLock(int32_t RecordNum) const { return FRecordLocks.IsBitSet(RecordNum); }
    bool CheckForTransactionRecordLock(int32_t RecordNum) const { return FTransactionRecordLocks.IsBitSet(RecordNum); }

    // Lock-file locks; true when taking one found another process's change.
    // Read holds are counted: the lock is taken at the first hold (which
    // alone runs change detection) and released at the last, so a nested
    // caller's release never ends an outer caller's hold.
    bool ReadLockTable();
    void ReadUnlockTable();
    int32_t ReadHolds() const { return FReadHolds; }
    // Ends holds until DownTo are left (0: the lock goes).
    void ReleaseReadHolds(int32_t DownTo);
    // Gives a writer of another process its turn in the middle of a long
    // read: when one waits, the lock goes, the writer gets a moment to take
    // the write range, and the lock comes back with every hold it had, after
    // the writer is done. True when taking it again found a change.
    bool PauseReadHolds();
    // The entry points of the table's cursors that are running.
    int32_t EnterReadScope() { return FReadScopes++; }
    int32_t ReadScopes() const { return FReadScopes; }
    void LeaveReadScope() { --FReadScopes; }
    // A statement run that takes the read lock only when a read needs it
    // (a cache miss, a moved stamp) and then keeps it to its end: while one
    // keeps the table, nested entry points let go of every hold but that
    // first one, which the run's own scope ends.
    void KeepReadHold() { ++FReadHoldKeepers; }
    void StopKeepingReadHold() { --FReadHoldKeepers; }
    bool KeepsReadHold() const { return FReadHoldKeepers > 0; }
    bool WriteLockTable();
    void WriteUnlockTable();

    // Write-back, change detection, transactions ----------------------------------------
    void FlushBuffers(bool AdjustBuffers, bool ForceDataHeader, bool ForceIndexHeader, bool ForceBlobHeader,
                      bool ForceOSFlush);
    void UpdateHeaderStamps(bool UpdateDataHeader, bool UpdateIndexHeader, bool UpdateBlobHeader);
    void FreeBuffers(bool AdjustBuffers, bool ReadHeaders, bool ReadIndexes);
    void FlushOSBuffers();
    // Re-reads the data header; when its stamp moved, every cache of the
    // table is dropped and the other headers are read again. True then.
    bool PerformChangeDetection();
    // Whether another process may have written the table since its data
    // header was last read or written here, looked at without a lock or a
    // read; true when that cannot be told.
    bool StampMayHaveMoved() { return !FDataFile->IsOpen() || FDataFile->StampMayHaveMoved(); }
    void StartTransaction();
    // KeepTransLock leaves a restricted transaction's byte held after the
    // write-back, for the caller to release with ReleaseTransLock once the
    // commit's journals are gone: a writer let in before would find a
    // finished commit's journal and take it for an interrupted one.
    void CommitTransaction(bool ForceFlush, bool ReleaseLocks, bool KeepTransLock = false);
    void ReleaseTransLock();
    void RollbackTransaction();

    // Commit journal (commit_journal.h) ---------------------------------------------
    // Whether a commit of the table writes a journal: a local table on disk,
    // not temporary, not read-only.
    bool Journalled() const;
    // Dirty blocks, or a cut waiting for the write-back.
    bool HasDirtyBlocks() const;
    // Where a commit of Tables (the mark first) will overwrite in this
    // table's files; the bytes are read as the journal is written.
    TJournalPlan CaptureJournal(const std::vector<std::string> &Tables);
    // The same, as the journal written now holds it (its images' bytes too);
    // empty should it not decode.
    TTableJournal CaptureWholeJournal(const std::vector<std::string> &Tables);
    // Undoes a commit that a writer left unfinished, in every table of the
    // commit, when this table's journal is still there and its mark too;
    // true when something was put back (the caches of the commit's tables
    // in this database are then dropped). A damaged journal raises 12036
    // naming it, and nothing is put back. Opening: the table's own headers
    // are read next, by the open.
    // KeepFinished false undoes a one-table commit whose finish record the
    // files bear out too: a commit whose writer saw it fail.
    bool RecoverInterruptedCommit(bool Opening = false, bool KeepFinished = true);
    // The undoing itself, under the locks the above takes.
    bool UndoInterruptedCommit(bool Opening, bool KeepFinished);
    // Flushes the journal file JournalName when it is idle with its flush
    // owed (commit_journal.h), or raises 9218: for a caller about to change
    // the table's files by name, past any table object.
    static void PayOwedJournalFlush(TDataEngine &Engine, const std::string &JournalName);

    // All-or-nothing changes ----------------------------------------------------------
    // An undo scope over the table's open files (TBufferedFile): the blocks
    // and headers as the scope found them come back at a rollback, nothing
    // of the change is written to make room in a cache, and a commit
    // forgets them. Scopes nest and only the outermost acts: an inner
    // rollback leaves the decision to the scope around it. Open one under
    // the table's write lock, after its change check. Nothing for a remote
    // table.
    void StartUndo();
    void CommitUndo();
    void RollbackUndo();
    bool UndoOpen() const { return FUndoDepth > 0; }

    [[noreturn]] void Raise(uint16_t ErrorCode);

private:
    friend class TJournalledCommit;
    bool HasBlobs() const { return FDataFile->BlobFieldCount() > 0; }
    std::string JournalName();
    // What the table's journal holds (Journal receives it); NoCommit when
    // there is none.
    TJournalState InspectOwnJournal(TTableJournal &Journal);
    // Whether the table's journal may hold a commit: anything but none or
    // idle, which the recovery then sorts out under the locks.
    bool JournalMayHoldCommit();
    // The journal, its images read from the table's files as they hold them
    // now, goes to disk whole under its name, over the kept file, or raises
    // 9218. Its length when Durable and written over a file this
    // table had made durable (a finish record may follow it), else 0.
    int64_t WriteJournal(const TJournalPlan &Journal, bool Durable);
    // Writes the finish record of Journal, the commit's only journal, at At
    // in the journal file held open (FJournalFile), from the files as they
    // are now, for the caller to flush with the table's files; raises 9218.
    void WriteFinishRecord(const TJournalPlan &Journal, int64_t At);
    // Whether the table's files bear out Journal's finish record: the
    // commit finished, and it is kept. The files are flushed then.
    bool FinishedOnDisk(const TTableJournal &Journal);
    // Makes the journal idle; Durable: on disk before it returns. A commit
    // whose finish record is on disk after its journal of OwedLength bytes
    // leaves the idle mark unflushed, saying so. A mark that cannot be made
    // idle raises 9218: its commit is not done, and the next lock of the
    // table undoes it (keeps it, when its finish record holds).
    void EndJournal(bool Durable, bool Mark = false, int64_t OwedLength = 0);
    // Makes the journal file Name, of layout Layout, idle: a numbered one in
    // place, one of the first layout is deleted. Durable: on disk before it
    // returns, else raises 9218; else an idle mark of the layout with
    // finish records says its flush is owed, since what the disk holds
    // under it is not known.
    void MakeJournalIdle(const std::string &Name, uint8_t Layout, bool Durable);
    // The flush owed by the journal's idle mark (commit_journal.h), over a
    // journal of Length bytes: Owed sets the table's files to pay it before
    // they change anything.
    void OweJournalFlush(bool Owed, int64_t Length = 0);
    // Flushes the journal when its flush is owed; raises 9218 when it cannot.
    void PayOwedFlush();
    // Raises 9218 for the file Name (a journal, or a table file whose bytes
    // or name did not reach the disk) with the last system error.
    [[noreturn]] void RaiseWriteError(const std::string &Name);
    // Makes the names of the folder holding Name reach the disk; 9218 when
    // they cannot.
    void FlushFolderOf(const std::string &Name);
    // The file of a journal's kind (0 data, 1 index, 2 BLOBs).
    TEngineFile *TableFile(uint8_t Kind);
    // Reads the images of Journal, a journal of this table, as its files
    // hold them now.
    TJournalImageReader ImagesOf(const TJournalPlan &Journal);
    // Action on the file of kind Kind of table Table of this folder.
    void WithTableFile(const std::string &Table, uint8_t Kind, const std::function<void(TEngineFile &)> &Action);
    // Undoes an unfinished commit as the table opens, under the write lock.
    void RecoverAtOpen();
    // Undoes it the same way for a table whose files are about to be
    // deleted or moved; a journal that cannot be read is left for the
    // delete to take with the files (Deleting), else refused as at open.
    void RecoverBeforeRemoval(bool Deleting);
    // Deletes the journal file Name; one that stays raises 9218 when
    // MustGo. Durable: the deletion is on disk before it returns.
    void DeleteJournalFile(const std::string &Name, bool Durable, bool MustGo);
    // The files an undo scope covers.
    template <typename TAction> void ForEachOpenFile(TAction Action);
    // The outermost scope ends: the files keep the change or put it back.
    void EndUndo(bool Keep);
    bool Local() const { return !IsRemote(); }
    void OpenIndexFile();
    // Tries Attempt with the session's lock retries and pauses, giving the
    // table read lock up while waiting; the result of the read locks taken
    // on the way (a change seen) is or-ed into Changed.
    bool RetryLock(const std::function<bool()> &Attempt, bool ReadLocking, bool &Changed);
    // Takes the read lock again for the holds a write lock suspended.
    void ResumeReadHolds();
    void CloseFiles();
    void ReleaseLocksQuietly();
    // The writes of FlushBuffers, the data header last.
    void WriteBack(bool AdjustBuffers, bool ForceDataHeader, bool ForceIndexHeader, bool ForceBlobHeader, bool toDisk);
    // The password Find gives, asking the session for one while it gives
    // none; 10498 when no more is given. It becomes the table's key.
    void TakePassword(const std::function<TDataPassword *()> &Find);

    TDataDirectory &FDataDirectory;
    uint16_t FUseCount = 0;
    uint16_t FClientUseCount = 0;
    std::string FTableName;
    std::string FErrorTableName;
    bool FIsOpen = false;
    bool FExclusive = false;
    bool FReadOnly = false;
    bool FMarkedReadOnly = false;
    bool FTemporary = false;
    TDataTableLocks *FDataTableLocks = nullptr;
    TRecordsBitmap FRecordLocks;
    TRecordsBitmap FTransactionRecordLocks;
    bool FTableLock = false;
    int32_t FReadHolds = 0;
    int32_t FReadScopes = 0;
    int32_t FReadHoldKeepers = 0;
    bool FTransactionTableLock = false;
    // A transaction that keeps many record locks holds them at the
    // operating system as one lock over the table's record bytes (see
    // TDataFile::CoverRecords): the kernel walks its lock list on every
    // lock call, so thousands of single-byte locks would make each one slow.
    int32_t FKeptRecordLocks = 0;
    int32_t FCoverAt = FirstCoverAt;
    bool FRecordsCovered = false;
    static constexpr int32_t FirstCoverAt = 1024;
    TRecordsBitmap FSemaphoreLocks;
    std::unique_ptr<TDataFile> FDataFile;
    std::unique_ptr<TIndexFile> FIndexFile;
    std::unique_ptr<TBlobFile> FBlobFile;
    bool FMissingIndex = false;
    bool FInTransaction = false;
    int32_t FUndoDepth = 0;
    // A commit over several tables journals this one: its flush writes none.
    bool FInJournalledCommit = false;
    // The journal file, held open from one commit to the next while the
    // table's files are open.
    TOsKeptFile FJournalFile;
    // The journal file (OsFileIdentity) whose name this table made durable;
    // a durable commit into another flushes the folder first.
    uint64_t FDurableJournal = 0;
    // The files (bit 1 << kind) a write-back under a journal left to flush:
    // the commit flushes them at once before its journal goes.
    uint8_t FFlushesOwed = 0;
    // The journal's idle mark may not be on disk while a finished commit's
    // journal and finish record are: set after this table's durable commit
    // left it so, or when this table found such a mark. Until the journal
    // is flushed (or a flushed journal replaces it), the table's files pay
    // that flush before any change (FOwedFlushGuard), and so does a journal
    // written without a flush.
    bool FOwedFlush = false;
    // The length of the journal under the owed mark: a journal written over
    // it that reaches past it could tear the finish record that follows it.
    int64_t FOwedLength = 0;
    class TOwedFlushGuard : public TWriteGuard {
    public:
        explicit TOwedFlushGuard(TDataTable &Table) : FTable(Table) {}
        void BeforeWrite() override { FTable.PayOwedFlush(); }

    private:
        TDataTable &FTable;
    };
    TOwedFlushGuard FOwedFlushGuard{*this};
    bool FHoldingWrites = false;
    bool FWrittenTo = false;
    uint64_t FChangeGeneration = 0;
    // Set by the destructor: the database's keep-open setting no longer
    // holds the files.
    bool FClosingForGood = false;
    TDataPassword FDataPassword;
};

// A commit's journal held for the length of the commit: made on
// construction over Tables (the first is the mark), deleted by Finish after
// the last write. Destroyed unfinished (a write failed), it undoes the
// commit in every table at once; should that fail too, the journals stay
// and the next opener undoes it.
class TJournalledCommit {
public:
    TJournalledCommit(std::vector<TDataTable *> Tables, bool Durable);
    ~TJournalledCommit();
    TJournalledCommit(const TJournalledCommit &) = delete;
    TJournalledCommit &operator=(const TJournalledCommit &) = delete;
    void Finish();

private:
    std::vector<TDataTable *> FTables;
    size_t FWritten = 0;
    bool FDurable = false;
    // A durable commit of one table into a journal file it had made
    // durable: where its journal's images lie and that journal's length,
    // for the finish record.
    TJournalPlan FJournal{};
    int64_t FJournalLength = 0;
};

} // namespace engine
