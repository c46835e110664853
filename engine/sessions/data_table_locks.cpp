// The table's locks, change detection, write-back and its part of a
// transaction.
#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "engine/sessions/data_directory.h"
#include "engine/sessions/data_table.h"
#include "engine/sessions/directory_locks.h"
#include "engine/sessions/lock_wait_watch.h"

namespace engine {

namespace {

// The set record numbers of a bitmap, taken before the bitmap changes.
std::vector<int32_t> SetBits(const TRecordsBitmap &Bitmap) {
    std::vector<int32_t> numbers;
    int32_t n = 0;
    while (Bitmap.GetNextBitsSet(n, 1))
        numbers.push_back(n);
    return numbers;
}

void SetGrowing(TRecordsBitmap &Bitmap, int32_t Value) {
    if (Value > Bitmap.NumOfBits())
        Bitmap.SetNumOfBits(Value);
    Bitmap.SetBit(Value);
}

void ClearIfThere(TRecordsBitmap &Bitmap, int32_t Value) {
    if (Bitmap.IsBitSet(Value))
        Bitmap.ClearBit(Value);
}

} // namespace

bool TDataTable::RetryLock(const std::function<bool()> &Attempt, bool ReadLocking, bool &Changed) {
    TDataSession &session = DataSession();
    // Set from the first refusal on: the database's lock file shows a wait
    // under way.
    std::optional<TLockWaitMark> waiting;
    for (uint32_t tried = 0;; ++tried) {
        if (Attempt())
            return true;
        // Waiting with the read lock would keep the holder from writing
        // the change that ends its lock.
        if (ReadLocking)
            ReadUnlockTable();
        if (tried >= session.LockRetries() || LockWaitCallerGone())
            return false;
        if (!waiting && FDataDirectory.DataDirectoryLocks() != nullptr)
            waiting.emplace(FDataDirectory.DataDirectoryLocks()->LockFile());
        if (session.LockWait() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(session.LockWait()));
        if (ReadLocking && ReadLockTable())
            Changed = true;
    }
}

bool TDataTable::HoldsLocks() const {
    int32_t first = 0;
    return FInTransaction || TableIsLocked() || FRecordLocks.GetNextBitsSet(first, 1) ||
           FTransactionRecordLocks.GetNextBitsSet(first = 0, 1) || FSemaphoreLocks.GetNextBitsSet(first = 0, 1) ||
           (FDataTableLocks != nullptr && (FDataTableLocks->LockStates() & (lsWriteLocked | lsTransLocked)) != 0);
}

bool TDataTable::LockRecord(int32_t RecordToLock) {
    if (TableIsLocked())
        return false;
    if (RecordToLock <= 0 || FRecordLocks.IsBitSet(RecordToLock))
        Raise(DUVUZO_RECLOCKFAILED);
    bool changed = false;
    if (!FTransactionRecordLocks.IsBitSet(RecordToLock) && Local()) {
        const bool readLocking = !StrictChangeDetection();
        if (readLocking)
            changed = ReadLockTable();
        if (!RetryLock([&] { return FDataFile->LockRecord(RecordToLock); }, readLocking, changed))
            Raise(DUVUZO_RECLOCKFAILED);
    }
    SetGrowing(FRecordLocks, RecordToLock);
    ClearIfThere(FTransactionRecordLocks, RecordToLock);
    return changed;
}

void TDataTable::UnlockRecord(int32_t RecordToUnlock) {
    if (TableIsLocked())
        return;
    if (RecordToUnlock <= 0 ||
        (!FRecordLocks.IsBitSet(RecordToUnlock) && !FTransactionRecordLocks.IsBitSet(RecordToUnlock)))
        Raise(DUVUZO_UNLOCKFAILED);
    if (FInTransaction) {
        // Kept until the transaction ends, so no one else changes the
        // record before its change is written or undone.
        ClearIfThere(FRecordLocks, RecordToUnlock);
        if (!FTransactionRecordLocks.IsBitSet(RecordToUnlock)) {
            SetGrowing(FTransactionRecordLocks, RecordToUnlock);
            KeepRecordLock();
        }
        return;
    }
    if (Local() && !FDataFile->UnlockRecord(RecordToUnlock))
        Raise(DUVUZO_UNLOCKFAILED);
    ClearIfThere(FRecordLocks, RecordToUnlock);
    ClearIfThere(FTransactionRecordLocks, RecordToUnlock);
}

bool TDataTable::RecordIsLocked(int32_t RecordNum) const {
    if (RecordNum == 0)
        return false;
    return TableIsLocked() || FRecordLocks.IsBitSet(RecordNum) || FTransactionRecordLocks.IsBitSet(RecordNum);
}

bool TDataTable::LockTable() {
    if (FTableLock || FRecordLocks.GetTotalBitsSet() > 0 || FTransactionRecordLocks.GetTotalBitsSet() > 0)
        Raise(DUVUZO_LOCKED);
    bool changed = false;
    if (!FTransactionTableLock && Local()) {
        bool unused = false;
        if (!RetryLock([&] { return FDataFile->LockTable(); }, false, unused))
            Raise(DUVUZO_LOCKED);
        if (FDataTableLocks == nullptr || FDataTableLocks->LockStates() == 0)
            changed = PerformChangeDetection();
    }
    FTableLock = true;
    FTransactionTableLock = false;
    return changed;
}

void TDataTable::UnlockTable() {
    if (!TableIsLocked())
        Raise(DUVUZO_UNLOCKFAILED);
    if (FInTransaction) {
        FTransactionTableLock = true;
        FTableLock = false;
        return;
    }
    if (Local() && !FDataFile->UnlockTable())
        Raise(DUVUZO_UNLOCKFAILED);
    FTableLock = false;
    FTransactionTableLock = false;
}

void TDataTable::UnlockAll(bool TransactionLocks) {
    for (int32_t n : SetBits(TransactionLocks ? FTransactionRecordLocks : FRecordLocks))
        UnlockRecord(n);
    if (TransactionLocks)
        EndRecordCover();
    if (TransactionLocks ? FTransactionTableLock : FTableLock)
        UnlockTable();
}

void TDataTable::KeepRecordLock() {
    if (!Local() || FRecordsCovered || ++FKeptRecordLocks < FCoverAt)
        return;
    // Peers see every record locked while the cover stands; it ends with
    // the transaction.
    if (FDataFile->CoverRecords())
        FRecordsCovered = true;
    else
        FCoverAt = FCoverAt > INT32_MAX / 2 ? INT32_MAX : FCoverAt * 2;
}

void TDataTable::EndRecordCover() {
    if (FRecordsCovered)
        FDataFile->UncoverRecords();
    FRecordsCovered = false;
    FKeptRecordLocks = 0;
    FCoverAt = FirstCoverAt;
}

bool TDataTable::LockSemaphore(int32_t SemaphoreToLock) {
    if (SemaphoreToLock < 1 || SemaphoreToLock > FSemaphoreLocks.NumOfBits())
        return false;
    bool unused = false;
    if (Local() && !RetryLock([&] { return FDataFile->LockSemaphore(SemaphoreToLock); }, false, unused))
        return false;
    FSemaphoreLocks.SetBit(SemaphoreToLock);
    return true;
}

bool TDataTable::UnlockSemaphore(int32_t SemaphoreToUnlock) {
    if (SemaphoreToUnlock < 1 || SemaphoreToUnlock > FSemaphoreLocks.NumOfBits())
        return false;
    if (Local() && !FDataFile->UnlockSemaphore(SemaphoreToUnlock))
        return false;
    FSemaphoreLocks.ClearBit(SemaphoreToUnlock);
    return true;
}

void TDataTable::UnlockAllSemaphores() {
    for (int32_t n : SetBits(FSemaphoreLocks))
        UnlockSemaphore(n);
}

// Lock-file locks -------------------------------------------------------------------------

bool TDataTable::ReadLockTable() {
    if (FDataTableLocks == nullptr || TableIsLocked())
        return false;
    if (FReadHolds > 0) {
        // Nothing can change while the lock is held.
        ++FReadHolds;
        return false;
    }
    if (!FDataTableLocks->ReadLock())
        return false;
    FReadHolds = 1;
    return PerformChangeDetection();
}

void TDataTable::ReadUnlockTable() {
    if (FReadHolds == 0)
        return;
    if (--FReadHolds == 0 && FDataTableLocks != nullptr)
        FDataTableLocks->ReadUnlock();
}

void TDataTable::ReleaseReadHolds(int32_t DownTo) {
    while (FReadHolds > std::max(DownTo, 0))
        ReadUnlockTable();
}

bool TDataTable::PauseReadHolds() {
    const int32_t holds = FReadHolds;
    // A hold that a write lock of this process suspended stays so.
    if (holds == 0 || FDataTableLocks == nullptr || FDataTableLocks->LockStates() != lsReadLocked)
        return false;
    // A writer holds the table's transaction byte before it asks for the
    // write range. With that byte free no writer waits: letting the lock go
    // would hand it to nobody, and nothing can have changed under it.
    if (!FDataTableLocks->WriterActive())
        return false;
    ReleaseReadHolds(0);
    // A waiting writer asks again every wait time; a failed ask for the read
    // lock then waits for it to finish.
    const uint16_t wait = DataEngine().WriteLockWaitTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * wait + 1));
    const bool changed = ReadLockTable();
    if (FReadHolds > 0)
        FReadHolds = holds;
    return changed;
}

bool TDataTable::WriteLockTable() {
    if (FDataTableLocks == nullptr || TableIsLocked())
        return false;
    // The write range covers the read bytes: this table's read holds give
    // way to it and come back when it goes.
    const bool suspended = FReadHolds > 0 && FDataTableLocks->Holds(lsReadLocked);
    if (suspended)
        FDataTableLocks->ReadUnlock();
    bool took = false;
    try {
        took = FDataTableLocks->WriteLock(!FInTransaction);
    } catch (...) {
        if (suspended)
            ResumeReadHolds();
        throw;
    }
    if (!took)
        return false;
    // A writer that died in the middle of a commit left its journal: the
    // commit is undone before anything is read or written.
    bool recovered = false;
    try {
        recovered = RecoverInterruptedCommit();
    } catch (...) {
        WriteUnlockTable();
        throw;
    }
    return PerformChangeDetection() || recovered;
}

void TDataTable::WriteUnlockTable() {
    if (FDataTableLocks == nullptr || TableIsLocked())
        return;
    const bool held = FDataTableLocks->Holds(lsWriteLocked);
    FDataTableLocks->WriteUnlock(!FInTransaction);
    if (held)
        ResumeReadHolds();
}

void TDataTable::ResumeReadHolds() {
    if (FReadHolds == 0)
        return;
    try {
        // Nothing changed under the write lock but this process's own writes.
        FDataTableLocks->ReadLock();
    } catch (...) {
        FReadHolds = 0;
        throw;
    }
}

// Write-back and change detection ----------------------------------------------------------

void TDataTable::FlushBuffers(bool AdjustBuffers, bool ForceDataHeader, bool ForceIndexHeader, bool ForceBlobHeader,
                              bool ForceOSFlush) {
    if (FReadOnly)
        return;
    if (FInTransaction) {
        UpdateHeaderStamps(ForceDataHeader, ForceIndexHeader, ForceBlobHeader);
        return;
    }
    const bool toDisk = ForceOSFlush || ForceBufferFlush();
    // A writer that dies in the middle of the writes below leaves a journal
    // that undoes them; a commit over several tables holds one already.
    // A flush with nothing to write and no header to force writes none.
    std::optional<TJournalledCommit> journal;
    if (!FInJournalledCommit && Journalled() &&
        (ForceDataHeader || ForceIndexHeader || ForceBlobHeader || HasDirtyBlocks()))
        journal.emplace(std::vector<TDataTable *>{this}, toDisk);
    WriteBack(AdjustBuffers, ForceDataHeader, ForceIndexHeader, ForceBlobHeader, toDisk);
    if (journal)
        journal->Finish();
}

void TDataTable::WriteBack(bool AdjustBuffers, bool ForceDataHeader, bool ForceIndexHeader, bool ForceBlobHeader,
                           bool toDisk) {
    const bool dataOpen = FDataFile->IsOpen();
    bool wroteData = false;
    if (dataOpen) {
        bool blocks = FDataFile->FlushBuffers(false);
        bool definitions = FDataFile->WriteFieldDefinitions();
        bool cut = FDataFile->MakePendingCut();
        wroteData = blocks || definitions || cut;
    }
    bool wroteOther = false;
    // Under a journal no order holds between the files until the journal
    // goes: the commit flushes them all at once, one wait for all.
    auto flushNow = [&](TBufferedFile &File) {
        if (!FInJournalledCommit)
            File.Flush();
        else if (&File == FDataFile.get())
            FFlushesOwed |= 1;
        else if (&File == FIndexFile.get())
            FFlushesOwed |= 2;
        else
            FFlushesOwed |= 4;
    };
    auto flushFile = [&](TBufferedFile &File, bool ForceHeader, const std::function<bool()> &Definitions) {
        bool blocks = File.FlushBuffers(false);
        bool header = File.WriteHeader(ForceHeader || blocks);
        bool definitions = Definitions ? Definitions() : false;
        blocks = File.MakePendingCut() || blocks;
        if (toDisk && (blocks || header || definitions))
            flushNow(File);
        if (AdjustBuffers)
            File.AdjustBuffers();
        wroteOther = wroteOther || blocks || header || definitions;
    };
    if (FIndexFile->IsOpen())
        flushFile(*FIndexFile, ForceIndexHeader, [&] { return FIndexFile->WriteIndexDefinitions(false); });
    if (HasBlobs() && FBlobFile->IsOpen())
        flushFile(*FBlobFile, ForceBlobHeader, {});
    if (!dataOpen)
        return;
    // The data header goes last: its stamp tells other processes that the
    // table changed, so everything it announces is written before it. When
    // the writes must reach the disk, they are made durable before the
    // header too, unless a journal covers them: until the journal goes, a
    // power cut undoes the header with the blocks, and the one flush after
    // the header makes both durable before it goes (a flush less per commit,
    // where the flushes are the commit's time).
    const bool ordered = toDisk && wroteData && !FInJournalledCommit;
    if (ordered)
        FDataFile->Flush();
    const bool header = FDataFile->WriteHeader(ForceDataHeader || wroteData || wroteOther);
    if (toDisk && (header || (wroteData && !ordered)))
        flushNow(*FDataFile);
    if (AdjustBuffers)
        FDataFile->AdjustBuffers();
}

void TDataTable::UpdateHeaderStamps(bool UpdateDataHeader, bool UpdateIndexHeader, bool UpdateBlobHeader) {
    if (UpdateDataHeader && FDataFile->IsOpen())
        FDataFile->UpdateHeaderStamp();
    if (UpdateIndexHeader && FIndexFile->IsOpen())
        FIndexFile->UpdateHeaderStamp();
    if (UpdateBlobHeader && HasBlobs() && FBlobFile->IsOpen())
        FBlobFile->UpdateHeaderStamp();
}

void TDataTable::FreeBuffers(bool AdjustBuffers, bool ReadHeaders, bool ReadIndexes) {
    // Headers read again may hold other stamps than the cache's.
    if (ReadHeaders)
        NoteChange();
    auto freeFile = [&](TBufferedFile &File) {
        File.FreeBuffers();
        if (AdjustBuffers)
            File.AdjustBuffers();
        if (ReadHeaders)
            File.ReadHeader();
    };
    if (FDataFile->IsOpen())
        freeFile(*FDataFile);
    if (FIndexFile->IsOpen()) {
        freeFile(*FIndexFile);
        if (ReadIndexes)
            FIndexFile->ReadIndexDefinitions();
    }
    if (HasBlobs() && FBlobFile->IsOpen())
        freeFile(*FBlobFile);
}

void TDataTable::FlushOSBuffers() {
    if (FReadOnly || ForceBufferFlush())
        return;
    for (TBufferedFile *file :
         {static_cast<TBufferedFile *>(FDataFile.get()), static_cast<TBufferedFile *>(FIndexFile.get()),
          static_cast<TBufferedFile *>(FBlobFile.get())})
        if (file->IsOpen())
            file->Flush();
}

bool TDataTable::PerformChangeDetection() {
    // An unmoved stamp in the file's mapping spares reading the header.
    if (!FDataFile->StampMayHaveMoved() || !FDataFile->CheckForChanges())
        return false;
    NoteChange();
    FDataFile->FreeBuffers();
    if (FIndexFile->IsOpen()) {
        FIndexFile->ReadHeader();
        FIndexFile->FreeBuffers();
    }
    if (HasBlobs() && FBlobFile->IsOpen()) {
        FBlobFile->ReadHeader();
        FBlobFile->FreeBuffers();
    }
    return true;
}

// Transactions ------------------------------------------------------------------------------

void TDataTable::StartTransaction() {
    if (FReadOnly || FInTransaction)
        return;
    if (Local()) {
        if (FExclusive)
            FlushBuffers(false, false, false, false, false);
        if (FDataTableLocks != nullptr) {
            if (FDataDirectory.RestrictedTransaction()) {
                if (FDataTableLocks->TransLock())
                    PerformChangeDetection();
            } else {
                // The database holds every table's transaction byte.
                FDataTableLocks->AddState(lsTransLocked);
                PerformChangeDetection();
            }
        }
    }
    FInTransaction = true;
}

void TDataTable::CommitTransaction(bool ForceFlush, bool ReleaseLocks, bool KeepTransLock) {
    if (FReadOnly || !FInTransaction)
        return;
    const bool restricted = Local() && FDataTableLocks != nullptr && FDataDirectory.RestrictedTransaction();
    FInTransaction = false;
    try {
        if (restricted)
            FDataTableLocks->WriteLock(false);
        try {
            FlushBuffers(ReleaseLocks, false, false, false, ForceFlush);
        } catch (...) {
            if (restricted)
                FDataTableLocks->WriteUnlock(false);
            throw;
        }
        if (restricted)
            FDataTableLocks->WriteUnlock(false);
    } catch (...) {
        // Nothing is lost: the changes stay in the cache, in the transaction.
        FInTransaction = true;
        throw;
    }
    if (!ReleaseLocks) {
        // What the transaction kept locked is written now: its locks go
        // (out of the transaction, so that they really go) and the
        // transaction goes on.
        UnlockAll(true);
        FInTransaction = true;
        return;
    }
    if (restricted && !KeepTransLock)
        FDataTableLocks->TransUnlock();
    UnlockAll(true);
}

void TDataTable::ReleaseTransLock() {
    if (Local() && FDataTableLocks != nullptr && !FInTransaction)
        FDataTableLocks->TransUnlock();
}

void TDataTable::RollbackTransaction() {
    if (FReadOnly || !FInTransaction)
        return;
    FInTransaction = false;
    NoteChange();
    if (Local())
        FreeBuffers(true, true, false);
    UnlockAll(true);
    if (Local() && FDataTableLocks != nullptr && FDataDirectory.RestrictedTransaction())
        FDataTableLocks->TransUnlock();
}

} // namespace engine
