#include "engine/sessions/data_table.h"

#include <atomic>
#include <tuple>
#include <vector>

#include "engine/sessions/commit_journal.h"
#include "engine/sessions/data_directory.h"
#include "engine/storage/file_operations.h"
#include "engine/storage/os/os_layer.h"
#include "engine/storage/text/text_routines.h"

namespace engine {

namespace {

constexpr int32_t InitialLockBits = 8192;

// A block of File as the buffer kind the file keeps.
template <typename TKind>
bool Fetch(TBufferedFile &File, TCacheCursor *DataCursor, int32_t DefinitionPos, int32_t Number, bool ReadAhead,
           uint8_t Direction, TKind *&Result) {
    TBuffer *buffer = nullptr;
    bool got = File.GetBuffer(DataCursor, DefinitionPos, Number, ReadAhead, Direction, buffer);
    Result = static_cast<TKind *>(buffer);
    return got;
}

// Deletes a file by name, raising the file layer's error.
void DeleteNamedFile(TDataEngine &Engine, const std::string &Name, bool InMemory) {
    TEngineFile file(Engine);
    file.SetFileName(Name);
    file.SetInMemory(InMemory);
    file.DeleteFile();
}

} // namespace

TDataTable::TDataTable(TDataDirectory &Owner)
    : FDataDirectory(Owner), FDataFile(std::make_unique<TDataFile>(*this)),
      FIndexFile(std::make_unique<TIndexFile>(*this, *FDataFile)),
      FBlobFile(std::make_unique<TBlobFile>(*this, *FDataFile)), FDataPassword(&Owner.DataSession()) {
    FRecordLocks.SetNumOfBits(InitialLockBits);
    FTransactionRecordLocks.SetNumOfBits(InitialLockBits);
    FSemaphoreLocks.SetNumOfBits(static_cast<int32_t>(DataEngine().SemaphoreLockRange()));
    NoteChange();
}

void TDataTable::NoteChange() {
    // One count for the process: a table object made where another was
    // freed never takes up its numbers.
    static std::atomic<uint64_t> last{0};
    FChangeGeneration = last.fetch_add(1, std::memory_order_relaxed) + 1;
}

TDataTable::~TDataTable() {
    // The object goes: keep-open no longer holds its files, and what an
    // exclusive user left in the cache is written now or never.
    FClosingForGood = true;
    try {
        CloseTable(true, false);
    } catch (const EDUVUZOEngineError &) {
        // What is still held goes below.
    }
    if (FIsOpen && Local())
        ReleaseLocksQuietly();
    CloseFiles();
    // The files' guard goes with this object; a flush still owed is read
    // from the journal's mark by the next writer.
    OweJournalFlush(false);
}

void TDataTable::ReleaseLocksQuietly() {
    // Another table object of the process may keep the files open, and with
    // them every lock this one took: each is given back by hand.
    for (const TRecordsBitmap *locks : {&FRecordLocks, &FTransactionRecordLocks}) {
        int32_t n = 0;
        while (locks->GetNextBitsSet(n, 1))
            FDataFile->UnlockRecord(n);
    }
    EndRecordCover();
    if (TableIsLocked())
        FDataFile->UnlockTable();
    int32_t n = 0;
    while (FSemaphoreLocks.GetNextBitsSet(n, 1))
        FDataFile->UnlockSemaphore(n);
    if (FDataTableLocks != nullptr) {
        TDataDirectoryLocks &locks = FDataTableLocks->DataDirectoryLocks();
        TDataEngine &engine = DataEngine();
        const int32_t id = FDataTableLocks->TableID();
        if (FDataTableLocks->Holds(lsWriteLocked)) {
            locks.ReleaseQuietly(engine.WriteLockByte() - id * engine.WriteLockRange(), engine.WriteLockRange());
            FDataTableLocks->RemoveState(lsWriteLocked);
        }
        if (FDataTableLocks->Holds(lsTransLocked) && FDataDirectory.RestrictedTransaction()) {
            locks.ReleaseQuietly(engine.TransLockByte() - id, 1);
            FDataTableLocks->RemoveState(lsTransLocked);
        }
        try {
            FDataTableLocks->ReadUnlock();
        } catch (const EDUVUZOEngineError &) {
        }
    }
}

TDataEngine &TDataTable::DataEngine() {
    return FDataDirectory.DataEngine();
}

TDataSession &TDataTable::DataSession() const {
    return FDataDirectory.DataSession();
}

std::string TDataTable::ProperDataDirectoryName() {
    return FDataDirectory.ProperDataDirectoryName();
}

bool TDataTable::StrictChangeDetection() {
    return DataSession().StrictChangeDetection();
}

bool TDataTable::ForceBufferFlush() {
    return DataSession().ForceBufferFlush();
}

bool TDataTable::IsRemote() const {
    return FDataDirectory.IsRemote();
}

void TDataTable::Raise(uint16_t ErrorCode) {
    DataEngine().RaiseError(ErrorCode, {.DatabaseName = ProperDataDirectoryName(), .TableName = ProperTableName()});
}

// Passwords and the cipher -------------------------------------------------------------

void TDataTable::Encrypt(void *Buffer, uint32_t BufferSize) {
    if (FDataPassword.Data() != nullptr)
        DataEngine().Encrypt(FDataPassword.Data(), Buffer, BufferSize);
}

void TDataTable::Decrypt(void *Buffer, uint32_t BufferSize) {
    if (FDataPassword.Data() != nullptr)
        DataEngine().Decrypt(FDataPassword.Data(), Buffer, BufferSize);
}

TDataPassword *TDataTable::CheckForDigest(const TMD5Digest &Digest) const {
    return DataSession().FindPassword(Digest);
}

bool TDataTable::AskForPassword() {
    return DataSession().AskForPassword();
}

TDataPassword *TDataTable::GetDataPassword(std::string_view Password) const {
    return DataSession().GetDataPassword(Password);
}

void TDataTable::TakePassword(const std::function<TDataPassword *()> &Find) {
    TDataPassword *found = Find();
    while (found == nullptr) {
        if (!AskForPassword())
            Raise(DUVUZO_NOTSUFFTABLERIGHTS);
        found = Find();
    }
    FDataPassword.Copy(*found);
}

TMD5Digest TDataTable::GetDigestForPassword(std::string_view Password) {
    TakePassword([&] { return GetDataPassword(Password); });
    uint8_t bytes[16];
    MD5DigestToBytes(FDataPassword.Digest(), bytes);
    Encrypt(bytes, sizeof bytes);
    return MD5DigestFromBytes(bytes);
}

void TDataTable::VerifyDigest(const TMD5Digest &Digest) {
    TakePassword([&] { return CheckForDigest(Digest); });
}

// Files ----------------------------------------------------------------------------------

void TDataTable::AssignTableParams(bool UseTemporaryFlag) {
    TDataEngine &engine = DataEngine();
    const bool temporary = UseTemporaryFlag && FTemporary;
    auto assign = [&](TEngineFile &File, const std::string &Extension, const std::string &TempExtension) {
        File.SetFileName(FDataDirectory.Directory() +
                         SetFileExtension(FTableName, engine.DataExtension(), FTemporary ? TempExtension : Extension));
        File.SetExclusive(FExclusive);
        File.SetReadOnly(FReadOnly);
        File.SetInMemory(FDataDirectory.InMemory());
        File.SetTemporary(temporary);
    };
    assign(*FDataFile, engine.DataExtension(), engine.DataTempExtension());
    assign(*FIndexFile, engine.IndexExtension(), engine.IndexTempExtension());
    assign(*FBlobFile, engine.BlobExtension(), engine.BlobTempExtension());
}

void TDataTable::OpenIndexFile() {
    try {
        FIndexFile->OpenFile();
        return;
    } catch (const EDUVUZOEngineError &e) {
        if (e.ErrorCode() == DUVUZO_READERR) {
            // An index file cut short (a crash while it was written) keeps
            // the table's index definitions: it goes aside under its backup
            // name before a new one is made. One that cannot be moved (in use
            // by another process, or an older backup in the way) stays as it
            // is and the table does not open.
            TDataEngine &engine = DataEngine();
            std::string backup = FDataDirectory.Directory() +
                                 SetFileExtension(FTableName, engine.DataExtension(), engine.IndexBackupExtension());
            if (FIndexFile->Exists() && RenameFile(engine, FIndexFile->FileName(), FIndexFile->InMemory(), backup) != 0)
                throw;
        } else if (e.ErrorCode() != DUVUZO_OSENOENT) {
            throw;
        }
    }
    FMissingIndex = true;
    FIndexFile->CloseFile();
    FIndexFile->CreateFile();
    FIndexFile->WriteHeader(true);
    FIndexFile->WriteIndexDefinitions(true);
    FIndexFile->CloseFile();
    FIndexFile->OpenFile();
}

void TDataTable::OpenTable(bool SystemOpen, bool DoHeaderChecks) {
    if (!SystemOpen)
        IncUseCount();
    if (FIsOpen)
        return;
    if (IsRemote()) {
        FIsOpen = true;
        return;
    }
    FMissingIndex = false;
    FIsOpen = true;
    try {
        AssignTableParams(true);
        FDataFile->OpenFile();
        OpenIndexFile();
        if (HasBlobs())
            FBlobFile->OpenFile();
        FReadOnly = FDataFile->ReadOnly() || FIndexFile->ReadOnly() || (HasBlobs() && FBlobFile->ReadOnly());
        FMarkedReadOnly =
            FDataFile->MarkedReadOnly() || FIndexFile->MarkedReadOnly() || (HasBlobs() && FBlobFile->MarkedReadOnly());
        if (FMarkedReadOnly)
            FReadOnly = true;
        FDataTableLocks = nullptr;
        if (!FExclusive && !FMarkedReadOnly && FDataDirectory.DataDirectoryLocks() != nullptr)
            FDataTableLocks = &FDataDirectory.DataDirectoryLocks()->AddDataTable(FTableName);
        RecoverAtOpen();
        if (FDataTableLocks != nullptr)
            FDataTableLocks->ReadLock();
        try {
            ReadHeaders();
            if (DoHeaderChecks)
                CheckHeaders();
        } catch (...) {
            if (FDataTableLocks != nullptr)
                FDataTableLocks->ReadUnlock();
            throw;
        }
        if (FDataTableLocks != nullptr)
            FDataTableLocks->ReadUnlock();
    } catch (...) {
        try {
            CloseTable(true, SystemOpen);
        } catch (const EDUVUZOEngineError &) {
            // The open's own error is the one to report.
        }
        CloseFiles();
        FIsOpen = false;
        FMissingIndex = false;
        throw;
    }
}

void TDataTable::CloseFiles() {
    if (FIndexFile->IsOpen())
        FIndexFile->CloseFile();
    if (FBlobFile->IsOpen())
        FBlobFile->CloseFile();
    if (FDataFile->IsOpen())
        FDataFile->CloseFile();
    FJournalFile.Close();
}

void TDataTable::CloseTable(bool FreeIfTemporary, bool SystemOpen) {
    if (!FIsOpen)
        return;
    if (!SystemOpen)
        DecUseCount();
    if (FInTransaction || FUseCount > 0)
        return;
    if (FDataDirectory.KeepTablesOpen() && !(SystemOpen && !FExclusive) && !FClosingForGood)
        return;
    if (IsRemote()) {
        UnlockAll(false);
        FIsOpen = false;
        return;
    }
    // A write-back that fails still closes the table: what it could not
    // write is dropped (a journal left behind takes back what it wrote),
    // and the table is not held open for the rest of the process.
    std::exception_ptr failure;
    if (FExclusive && !FReadOnly && FDataFile->IsOpen()) {
        if (FreeIfTemporary && FTemporary) {
            FreeBuffers(true, false, false);
        } else {
            try {
                FlushBuffers(true, false, false, false, false);
            } catch (...) {
                failure = std::current_exception();
                FreeBuffers(true, false, false);
            }
        }
    }
    UnlockAll(false);
    UnlockAllSemaphores();
    ReleaseReadHolds(0);
    WriteUnlockTable();
    CloseFiles();
    FDataTableLocks = nullptr;
    FMissingIndex = false;
    FWrittenTo = false;
    FIsOpen = false;
    if (failure)
        std::rethrow_exception(failure);
}

void TDataTable::CreateTable(const TTableLayout &Layout, bool UseTemporaryFlag) {
    IncUseCount();
    FIsOpen = true;
    if (IsRemote())
        return;
    try {
        AssignTableParams(UseTemporaryFlag);
        FDataFile->CreateFile();
        TMD5Digest digest{};
        if (Layout.Encrypted) {
            DataSession().AddPassword(Layout.Password);
            digest = GetDigestForPassword(Layout.Password);
        } else {
            FDataPassword.Clear();
        }
        FDataFile->UpdateHeader(Layout.LocaleID, Layout.UserMajorVersion, Layout.UserMinorVersion, Layout.Encrypted,
                                digest, Layout.Description, Layout.IndexPageSize, Layout.BlobBlockSize,
                                Layout.LastAutoIncID == -1 ? 0 : Layout.LastAutoIncID);
        FDataFile->SetFieldDefinitions(Layout.Fields);
        FDataFile->WriteHeader(true);
        FDataFile->WriteFieldDefinitions();
        FDataFile->InitializeBuffers();

        FIndexFile->CreateFile();
        for (size_t i = 0; i < Layout.Indexes.size(); ++i) {
            if (i == 0)
                FIndexFile->AddPrimaryIndex(Layout.Indexes[0]);
            else
                FIndexFile->AddSecondaryIndex(Layout.Indexes[i]);
        }
        FIndexFile->SetIndexDefinition(FullTextIndexPos, Layout.TextIndex);
        FIndexFile->WriteHeader(true);
        FIndexFile->WriteIndexDefinitions(true);
        FIndexFile->InitializeBuffers();

        if (HasBlobs()) {
            FBlobFile->CreateFile();
            FBlobFile->WriteHeader(true);
            FBlobFile->InitializeBuffers();
        }
        // A commit's journal takes back only what the commit overwrote: the
        // headers and definitions written here must be on disk, and the
        // names, before a commit can be. Creation is rare and its loss is
        // the whole table, so it flushes whatever the session's settings.
        if (DurableFiles()) {
            std::vector<TEngineFile *> files = {FDataFile.get(), FIndexFile.get()};
            if (HasBlobs())
                files.push_back(FBlobFile.get());
            TEngineFile::FlushTogether(files, true);
            FlushFolderOf(FDataFile->FileName());
        }
    } catch (...) {
        for (TBufferedFile *file :
             {static_cast<TBufferedFile *>(FIndexFile.get()), static_cast<TBufferedFile *>(FBlobFile.get()),
              static_cast<TBufferedFile *>(FDataFile.get())}) {
            bool created = file->IsOpen();
            if (created)
                file->CloseFile();
            if (created && file->Exists())
                DeleteFile(DataEngine(), file->FileName(), file->InMemory());
        }
        DecUseCount();
        FIsOpen = false;
        throw;
    }
}

bool TDataTable::DurableFiles() const {
    return Local() && !FTemporary && !FDataDirectory.InMemory();
}

void TDataTable::FlushFolderOf(const std::string &Name) {
    if (!OsFlushFolder(Name))
        RaiseWriteError(Name);
}

void TDataTable::DeleteTable() {
    if (IsRemote())
        return;
    AssignTableParams(false);
    RecoverBeforeRemoval(true);
    // What the table has is looked at before its data file goes: from then
    // on the name is free, and a file of it that turns up is another
    // process's new table.
    const bool blobFile = FBlobFile->Exists();
    const bool journal = !FDataDirectory.InMemory() && OsFileExists(JournalName());
    FDataFile->DeleteFile();
    FIndexFile->DeleteFile();
    if (blobFile)
        FBlobFile->DeleteFile();
    // What is left is a journal that cannot be read: no table's now. It
    // goes after the files, so that a crash between leaves a journal an
    // open refuses rather than files without their journal.
    if (journal)
        DeleteJournalFile(JournalName(), false, true);
    if (DurableFiles())
        FlushFolderOf(FDataFile->FileName());
}

void TDataTable::RenameTable(const TDataDirectory &NewDataDirectory, std::string_view NewTableName,
                             bool BackupExtensions) {
    if (IsRemote())
        return;
    TDataEngine &engine = DataEngine();
    AssignTableParams(false);
    RecoverBeforeRemoval(false);
    const std::string base = ExtractBaseFileName(NewTableName, engine.DataExtension());
    const bool targetInMemory = NewDataDirectory.InMemory();
    struct Move {
        TEngineFile &File;
        std::string From;
        std::string To;
    };
    std::vector<Move> moves;
    // The index file moves last: a process or a power cut that stops the
    // moves after the other two leaves the table whole under its new name,
    // its index made anew at the next open.
    for (auto [file, extension, backupExtension] :
         {std::tuple<TEngineFile *, const std::string *, const std::string *>{FDataFile.get(), &engine.DataExtension(),
                                                                              &engine.DataBackupExtension()},
          {FBlobFile.get(), &engine.BlobExtension(), &engine.BlobBackupExtension()},
          {FIndexFile.get(), &engine.IndexExtension(), &engine.IndexBackupExtension()}}) {
        std::string target = NewDataDirectory.Directory() + base + (BackupExtensions ? *backupExtension : *extension);
        const bool taken = FileExists(engine, target, targetInMemory, false);
        // Every target is checked before any file moves, so that a rename
        // never leaves the table split across two names; a stray BLOB file
        // under the new name would join the moved table.
        if (taken && !BackupExtensions)
            DataEngine().RaiseError(DUVUZO_OSEACCES, {.DatabaseName = NewDataDirectory.ProperDataDirectoryName(),
                                                      .TableName = std::string(NewTableName)});
        if (taken)
            DeleteNamedFile(engine, target, targetInMemory);
        if (file->Exists())
            moves.push_back({*file, file->FileName(), std::move(target)});
    }
    // A journal under the new name without a table is a deleted table's;
    // the moved files would take it for their own at their next open.
    if (!BackupExtensions && !targetInMemory) {
        const std::string stray = JournalFileName(NewDataDirectory.Directory(), base, engine.DataExtension());
        if (OsFileExists(stray))
            DeleteJournalFile(stray, true, true);
    }
    // The files move as they are: what an earlier write-back left unflushed
    // reaches the disk first, since no journal follows them to their new
    // name to take it back.
    const bool durable = DurableFiles() && !targetInMemory;
    if (durable)
        for (const Move &move : moves)
            if (!OsFlushFileByName(move.From))
                RaiseWriteError(move.From);
    size_t moved = 0;
    try {
        for (; moved < moves.size(); ++moved)
            moves[moved].File.RenameFile(moves[moved].To);
    } catch (...) {
        // What moved goes back, so that the table stays whole under its name.
        while (moved > 0) {
            --moved;
            try {
                moves[moved].File.RenameFile(moves[moved].From);
            } catch (...) {
                // The first error is the one to report.
            }
        }
        throw;
    }
    // The old name's journal holds no commit after the recovery above: it
    // goes with the files, so that a table made under the name starts with
    // none.
    if (!FDataDirectory.InMemory() && OsFileExists(JournalName()))
        DeleteJournalFile(JournalName(), false, false);
    if (durable && !moves.empty()) {
        FlushFolderOf(moves.front().To);
        if (OsCompareFileNames(FDataDirectory.Directory(), NewDataDirectory.Directory()) != 0)
            FlushFolderOf(moves.front().From);
    }
}

void TDataTable::EmptyTable() {
    // The cache goes first: dropping it would drop the cuts the cleared
    // headers leave to the write-back.
    FreeBuffers(true, false, false);
    ClearHeaders();
}

void TDataTable::EmptyIndex() {
    NoteChange();
    FIndexFile->FreeBuffers();
    FIndexFile->ResetHeader();
    FIndexFile->CutAtWriteBack();
}

void TDataTable::ClearHeaders() {
    NoteChange();
    if (FDataFile->IsOpen())
        FDataFile->ClearHeader();
    if (FIndexFile->IsOpen())
        FIndexFile->ClearHeader();
    if (HasBlobs() && FBlobFile->IsOpen())
        FBlobFile->ClearHeader();
}

void TDataTable::InternalBackupIndex(const std::string &TempDirectory) {
    FlushBuffers(false, false, false, false, false);
    TDataEngine &engine = DataEngine();
    FIndexFile->CopyToFile(TempDirectory +
                               SetFileExtension(FTableName, engine.DataExtension(), engine.IndexBackupExtension()),
                           0, 0, {}, DataSession().ProgressPercent());
}

void TDataTable::InternalRestoreIndex(const std::string &TempDirectory, bool RemoveOnly, bool RemoveBackup) {
    TDataEngine &engine = DataEngine();
    const std::string name = SetFileExtension(FTableName, engine.DataExtension(), engine.IndexBackupExtension());
    const std::string backup = TempDirectory + name;
    const bool tempInMemory = TempDirectory.empty() && FDataDirectory.InMemory();
    if (!RemoveOnly)
        FIndexFile->CopyFromFile(backup, 0, {}, DataSession().ProgressPercent());
    if (RemoveBackup) {
        if (FileExists(engine, backup, tempInMemory, false))
            DeleteNamedFile(engine, backup, tempInMemory);
        return;
    }
    if (CompareFileNames(TempDirectory, FDataDirectory.Directory()) == 0)
        return;
    TEngineFile file(engine);
    file.SetFileName(backup);
    file.SetInMemory(tempInMemory);
    file.SetExclusive(true);
    file.OpenFile();
    try {
        file.CopyToFile(FDataDirectory.Directory() + name, 0, 0, {}, DataSession().ProgressPercent());
    } catch (...) {
        file.CloseFile();
        file.DeleteFile();
        throw;
    }
    file.CloseFile();
    file.DeleteFile();
}

// Headers ---------------------------------------------------------------------------------

void TDataTable::ReadHeaders() {
    FDataFile->ReadHeader();
    FIndexFile->ReadHeader();
    if (HasBlobs())
        FBlobFile->ReadHeader();
}

void TDataTable::CheckHeaders() {
    FDataFile->CheckHeader();
    if (!FMissingIndex)
        FIndexFile->CheckHeader();
    if (HasBlobs())
        FBlobFile->CheckHeader();
}

void TDataTable::RepairHeaders(TCacheCursor *DataCursor, bool VerifyOnly, bool &DataValid, bool &IndexValid,
                               bool &BlobValid) {
    DataValid = FDataFile->RepairHeader(DataCursor, VerifyOnly);
    IndexValid = FIndexFile->RepairHeader(DataCursor, VerifyOnly);
    BlobValid = HasBlobs() ? FBlobFile->RepairHeader(DataCursor, VerifyOnly) : true;
}

void TDataTable::GetBlobHeader(TBlobHeader &Header) const {
    if (FDataFile->BlobFieldCount() > 0)
        FBlobFile->GetHeader(Header);
}

void TDataTable::UpdateDataHeader(int32_t NewLocaleID, uint16_t NewUserMajorVersion, uint16_t NewUserMinorVersion,
                                  bool NewEncrypted, std::string_view NewPassword, std::string_view NewDescription,
                                  int32_t NewIndexPageSize, int32_t NewBlobBlockSize, int32_t NewLastAutoIncID) {
    TMD5Digest digest{};
    if (NewEncrypted)
        digest = GetDigestForPassword(NewPassword);
    FDataFile->UpdateHeader(NewLocaleID, NewUserMajorVersion, NewUserMinorVersion, NewEncrypted, digest, NewDescription,
                            NewIndexPageSize, NewBlobBlockSize, NewLastAutoIncID);
}

// Records, pages and blocks ---------------------------------------------------------------

bool TDataTable::GetPage(TCacheCursor *DataCursor, int32_t DefinitionPos, int32_t PageNum, TPage *&PageToGet) {
    return Fetch(*FIndexFile, DataCursor, DefinitionPos, PageNum, false, 0, PageToGet);
}

bool TDataTable::GetRecord(TCacheCursor *DataCursor, int32_t RecordNum, bool ReadAhead, uint8_t Direction,
                           TRecord *&RecordToGet) {
    return Fetch(*FDataFile, DataCursor, 0, RecordNum, ReadAhead, Direction, RecordToGet);
}

bool TDataTable::GetBlock(TCacheCursor *DataCursor, int32_t BlockNum, bool ReadAhead, uint8_t Direction,
                          TBlock *&BlockToGet) {
    return Fetch(*FBlobFile, DataCursor, 0, BlockNum, ReadAhead, Direction, BlockToGet);
}

std::unique_ptr<TPage> TDataTable::CreatePage(int32_t IndexPos) {
    auto page = std::make_unique<TPage>(*FIndexFile);
    page->Initialize(IndexPos);
    return page;
}

std::unique_ptr<TRecord> TDataTable::CreateRecord() {
    auto record = std::make_unique<TRecord>(*FDataFile);
    record->Initialize(0);
    return record;
}

} // namespace engine
