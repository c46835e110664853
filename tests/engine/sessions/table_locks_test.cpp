/*
 * Tests how tables exclude each other with read, write, record, table, semaphore and transaction
 * locks, and how the stamp in the data header announces changes. The cases except the last start
 * from StockTable, whose records 1, 2 and 3 hold the codes 10, 20 and 30. The opposing side is a
 * second session of this process or a ChildProcess that is stepped with one-letter messages.
 * Refused record, table and transaction locks arrive as engine errors caught by ErrorOf, and
 * HeldRanges shows which bytes are really locked. The last case swaps logging files into the
 * engine's memory file list to observe the order of writes.
 */
#include <fcntl.h>
#include <unistd.h>

#include <mutex>

#include "engine/sessions/directory_locks.h"
#include "engine/storage/file_operations.h"
#include "engine/storage/memory_file.h"
#include "session_fixture.h"

namespace engine {
namespace {

using namespace engine::testing;

class TableLocks : public SessionTest {
protected:
    // A shared table of three records, written out.
    std::unique_ptr<TDataTable> StockTable(TDataSession *Session = nullptr) {
        MakeTable("estoque");
        auto table = Open(Database(Session), "estoque");
        // In a fresh table these take the record numbers 1, 2 and 3, which the tests use directly.
        for (int32_t code : {10, 20, 30})
            Append(*table, code, "item");
        // Written out so that another session or process opening the table finds the records in
        // the file.
        table->FlushBuffers(false, false, false, false, false);
        return table;
    }
    // Reads the first four bytes of the file on disk, little-endian, and so bypasses the stamp the
    // open table has in memory.
    int32_t StoredStamp() { return Le32(FileBytes(FFolder.File("estoque.dat")), 0); }
};

// Read holds are counted: the lock goes with the last release, a release
// that pairs with no hold releases nothing, and a write lock taken under a
// hold gives the read lock back when it goes.
TEST_F(TableLocks, ReadHoldsAreCountedAndOutliveAWriteLock) {
    auto table = StockTable();
    // Whether a byte of the table's read range is locked, asked through a
    // descriptor of the test's own.
    auto held = [&] {
        // Open file description locks conflict between separate opens even within one process, so
        // a fresh descriptor sees the table's own lock. Read access is enough, since the probe
        // only asks and never locks.
        const int fd = ::open(FFolder.File("duvuzo.lck").c_str(), O_RDONLY);
        EXPECT_GE(fd, 0);
        // Zeroed because the kernel requires l_pid to be 0 for these lock commands.
        struct flock probe {};
        // A write lock conflicts with read and write locks alike, so the probe finds either.
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        // Each table has a block of ReadLockRange bytes, counted downwards by its ID. With a lock
        // byte of 1000 and a range of 10, table 3 would own bytes 970 to 979.
        probe.l_start =
            Engine().ReadLockByte() - int64_t(table->DataTableLocks()->TableID()) * Engine().ReadLockRange();
        probe.l_len = Engine().ReadLockRange();
        EXPECT_EQ(::fcntl(fd, F_OFD_GETLK, &probe), 0);
        ::close(fd);
        // The kernel sets l_type to F_UNLCK when nothing conflicts and otherwise fills in the lock
        // that is in the way.
        return probe.l_type != F_UNLCK;
    };
    EXPECT_FALSE(held());
    table->ReadLockTable();
    table->ReadLockTable();
    EXPECT_EQ(table->ReadHolds(), 2);
    table->ReadUnlockTable();
    EXPECT_TRUE(held());
    table->WriteLockTable();
    EXPECT_TRUE(table->DataTableLocks()->Holds(lsWriteLocked));
    table->WriteUnlockTable();
    EXPECT_TRUE(table->DataTableLocks()->Holds(lsReadLocked));
    EXPECT_TRUE(held());
    table->ReadUnlockTable();
    EXPECT_FALSE(held());
    // One release too many: the count must stay at 0, because at -1 the next ReadLockTable would
    // only bring it back to 0 and take no lock.
    table->ReadUnlockTable();
    EXPECT_EQ(table->ReadHolds(), 0);
    table->ReadLockTable();
    EXPECT_TRUE(held());
    table->ReleaseReadHolds(0);
    EXPECT_FALSE(held());
}

// Another process's change reaches a table that cached the old records the
// next time it takes a lock.
TEST_F(TableLocks, ChangesOfAnotherProcessAreSeenAtTheNextLock) {
    auto table = StockTable();
    ChildProcess reader(FComponent, [&](ChildProcess &Child) {
        auto own = Open(Database(StartDataSession(Engine())), "estoque");
        // Reading under a lock fills the child's cache with the old record before the parent
        // changes it.
        own->ReadLockTable();
        int32_t before = CodeOf(*own, 1);
        own->ReadUnlockTable();
        Child.Signal('c');
        Child.WaitForParent();
        // Each failing step returns a number of its own, which Join hands to the parent to show
        // where the child stopped.
        if (before != 10 || CodeOf(*own, 1) != 10)
            return 1; // the cache still has the old record until a lock
        // The result tells whether the lock found a change made elsewhere, not whether it was
        // granted; a refused lock throws. Other tests therefore expect false from locks that
        // succeed with nothing new to see.
        if (!own->LockRecord(1))
            return 2;
        if (CodeOf(*own, 1) != 99)
            return 3;
        own->UnlockRecord(1);
        own->ReadUnlockTable();
        return 0;
    });
    ASSERT_EQ(reader.WaitForChild(), 'c');
    table->WriteLockTable();
    SetCode(*table, 1, 99);
    // Taken before the flush, since it is the flush that stores the new stamp. The child is told
    // to go on only after the write lock is released.
    int32_t stamp = StoredStamp();
    table->FlushBuffers(false, false, false, false, false);
    table->WriteUnlockTable();
    EXPECT_EQ(StoredStamp(), stamp + 1);
    reader.Tell('g');
    EXPECT_EQ(reader.Join(), 0);
}

TEST_F(TableLocks, ARecordLockedElsewhereIsRefusedUntilItsHolderGoes) {
    auto table = StockTable();
    ChildProcess holder(FComponent, [&](ChildProcess &Child) {
        auto own = Open(Database(StartDataSession(Engine())), "estoque");
        own->LockRecord(2);
        // Drops the read hold but keeps record 2 locked, so that only the record lock can cause
        // the refusals below.
        own->ReadUnlockTable();
        Child.Signal('l');
        Child.WaitForParent();
        return 0;
    });
    ASSERT_EQ(holder.WaitForChild(), 'l');
    EXPECT_EQ(ErrorOf([&] { table->LockRecord(2); }), DUVUZO_RECLOCKFAILED);
    // Answers for this table's own locks only: record 2 is locked in the other process, yet the
    // result is false.
    EXPECT_FALSE(table->CheckForRecordLock(2));
    EXPECT_FALSE(table->LockRecord(3));
    table->UnlockRecord(3);
    // A table lock spans every record, so the one record held by the child is enough to refuse it.
    EXPECT_EQ(ErrorOf([&] { table->LockTable(); }), DUVUZO_LOCKED);
    // Killed, it leaves no lock behind.
    holder.Kill();
    // -1 confirms that the signal ended the child. Join also waits until the process is gone
    // before the record is tried again.
    EXPECT_EQ(holder.Join(), -1);
    table->LockRecord(2);
    EXPECT_TRUE(table->RecordIsLocked(2));
    table->UnlockRecord(2);
    table->ReadUnlockTable();
}

TEST_F(TableLocks, TwoSessionsOfOneProcessExcludeEachOtherOnARecord) {
    auto table = StockTable();
    auto other = Open(Database(StartDataSession(Engine())), "estoque");
    other->DataSession().SetLockRetries(1);
    table->LockRecord(1);
    // With the read hold given back, what remains between the two sessions is the lock on record
    // 1.
    table->ReadUnlockTable();
    EXPECT_EQ(ErrorOf([&] { other->LockRecord(1); }), DUVUZO_RECLOCKFAILED);
    other->LockRecord(2);
    other->ReadUnlockTable();
    EXPECT_EQ(ErrorOf([&] { table->LockTable(); }), DUVUZO_LOCKED) << "the table lock needs every record";
    other->UnlockRecord(2);
    table->UnlockRecord(1);
    EXPECT_FALSE(table->LockTable());
    // The table lock covers record 3 although no one locked that record by itself.
    EXPECT_EQ(ErrorOf([&] { other->LockRecord(3); }), DUVUZO_RECLOCKFAILED);
    table->UnlockTable();
}

// A table object freed while still in use gives its locks back, although
// another one of the process keeps the files open.
TEST_F(TableLocks, AFreedTableLeavesNoLockBehind) {
    auto table = StockTable();
    auto other = Open(Database(StartDataSession(Engine())), "estoque");
    // A second open on the same object that is never closed, so reset destroys a table that is
    // still in use.
    table->OpenTable(false, true);
    table->LockRecord(1);
    EXPECT_TRUE(table->LockSemaphore(4));
    table.reset();
    // If the freed table had left its lock on record 1, this call would throw instead of returning
    // false.
    EXPECT_FALSE(other->LockRecord(1));
    EXPECT_TRUE(other->LockSemaphore(4));
    other->UnlockRecord(1);
    other->ReadUnlockTable();
    EXPECT_FALSE(other->WriteLockTable()) << "no read lock is left in the way";
    other->WriteUnlockTable();
}

TEST_F(TableLocks, RecordTableAndSemaphoreLocksLieOnTheDataFileBytes) {
    auto table = StockTable();
    const int64_t R = Engine().RecordLockByte(), S = Engine().SemaphoreLockByte();
    const std::string data = FFolder.File("estoque.dat");
    table->LockRecord(3);
    table->ReadUnlockTable();
    EXPECT_TRUE(table->LockSemaphore(5));
    // Record n lies at R - n and semaphore n at S - n, one byte each. The list is sorted by start,
    // and the semaphore bytes lie below the record bytes.
    EXPECT_EQ(HeldRanges(data), (std::vector<std::pair<int64_t, int64_t>>{{S - 5, S - 5}, {R - 3, R - 3}}));
    table->UnlockRecord(3);
    EXPECT_TRUE(table->UnlockSemaphore(5));
    table->LockTable();
    // The table lock takes the bytes of all records at once: record 1 is R - 1, and the highest
    // lockable record is R - RecordLockRange.
    EXPECT_EQ(HeldRanges(data), (std::vector<std::pair<int64_t, int64_t>>{{R - Engine().RecordLockRange(), R - 1}}));
    table->UnlockTable();
    EXPECT_TRUE(HeldRanges(data).empty());
}

TEST_F(TableLocks, LockRulesOfThisProcess) {
    auto table = StockTable();
    table->LockRecord(1);
    EXPECT_EQ(ErrorOf([&] { table->LockRecord(1); }), DUVUZO_RECLOCKFAILED) << "held already";
    // Record numbers start at 1, so 0 is refused like a lock that is already taken.
    EXPECT_EQ(ErrorOf([&] { table->LockRecord(0); }), DUVUZO_RECLOCKFAILED);
    EXPECT_EQ(ErrorOf([&] { table->LockTable(); }), DUVUZO_LOCKED);
    table->UnlockRecord(1);
    // Releasing a record lock that is not held is an error, unlike a surplus ReadUnlockTable,
    // which does nothing.
    EXPECT_EQ(ErrorOf([&] { table->UnlockRecord(1); }), DUVUZO_UNLOCKFAILED);
    table->ReadUnlockTable();

    table->LockTable();
    EXPECT_FALSE(table->LockRecord(2)) << "the table lock covers it";
    // The call above succeeded under the table lock without entering a record lock of its own.
    EXPECT_FALSE(table->CheckForRecordLock(2));
    EXPECT_EQ(ErrorOf([&] { table->LockTable(); }), DUVUZO_LOCKED);
    table->UnlockTable();
    EXPECT_EQ(ErrorOf([&] { table->UnlockTable(); }), DUVUZO_UNLOCKFAILED);

    // A record past the first bitmap grows it.
    table->LockRecord(20000);
    EXPECT_TRUE(table->CheckForRecordLock(20000));
    table->UnlockAll(false);
    EXPECT_FALSE(table->CheckForRecordLock(20000));
    table->ReadUnlockTable();

    // Valid semaphore numbers run from 1 to this range. Those outside it are answered with false
    // rather than an error.
    const int32_t last = static_cast<int32_t>(Engine().SemaphoreLockRange());
    EXPECT_FALSE(table->LockSemaphore(0));
    EXPECT_FALSE(table->LockSemaphore(last + 1));
    EXPECT_TRUE(table->LockSemaphore(last));
    EXPECT_FALSE(table->UnlockSemaphore(last + 1));
    table->UnlockAllSemaphores();
    EXPECT_TRUE(table->LockSemaphore(last));
}

// A record unlocked inside a transaction stays locked for other processes
// until the transaction ends.
TEST_F(TableLocks, LocksReleasedInATransactionAreKeptUntilItEnds) {
    auto table = StockTable();
    const int64_t R = Engine().RecordLockByte();
    const std::string data = FFolder.File("estoque.dat");
    // Both ways of ending a transaction must release the kept locks, so the same steps run once
    // with each.
    for (bool commit : {true, false}) {
        table->StartTransaction();
        table->LockRecord(2);
        table->UnlockRecord(2);
        // The record leaves the table's list of locks and moves to the transaction's list, while
        // its byte stays locked in the file.
        EXPECT_FALSE(table->CheckForRecordLock(2));
        EXPECT_TRUE(table->CheckForTransactionRecordLock(2));
        EXPECT_EQ(HeldRanges(data), (std::vector<std::pair<int64_t, int64_t>>{{R - 2, R - 2}}));
        table->LockRecord(2) /* taken back without the operating system */;
        table->UnlockRecord(2);
        if (commit)
            table->CommitTransaction(false, true);
        else
            table->RollbackTransaction();
        EXPECT_FALSE(table->CheckForTransactionRecordLock(2));
        EXPECT_TRUE(HeldRanges(data).empty()) << (commit ? "commit" : "rollback");
    }
    table->ReadUnlockTable();
}

// A transaction keeping many record locks holds the table's record bytes
// as one operating-system lock, so every further lock call stays cheap;
// peers see every record locked until it ends. A record a peer holds keeps
// the locks single.
TEST_F(TableLocks, ATransactionKeepingManyRecordLocksHoldsTheRecordBytesAsOneRange) {
    auto table = StockTable();
    auto other = Open(Database(StartDataSession(Engine())), "estoque");
    other->DataSession().SetLockRetries(1);
    // The record bytes run from first, for the highest record, to R - 1, for record 1.
    const int64_t R = Engine().RecordLockByte(), first = R - Engine().RecordLockRange();
    const std::string data = FFolder.File("estoque.dat");
    using TRanges = std::vector<std::pair<int64_t, int64_t>>;
    // The child obeys one-letter commands: 't' tries record 60000 and answers 'y' or 'n', and 'h'
    // takes record 50000 and keeps it. Anything else ends it, including the 0 that WaitForParent
    // gives once the pipe is closed.
    ChildProcess peer(FComponent, [&](ChildProcess &Child) {
        auto own = Open(Database(StartDataSession(Engine())), "estoque");
        own->DataSession().SetLockRetries(0);
        for (;;) {
            char word = Child.WaitForParent();
            if (word == 't') {
                // No test session locks record 60000 singly, so a refusal can come only from a
                // lock over the whole range. ErrorOf gives 0 when nothing was thrown.
                const bool got = ErrorOf([&] { own->LockRecord(60000); }) == 0;
                if (got)
                    own->UnlockRecord(60000);
                own->ReadUnlockTable();
                Child.Signal(got ? 'y' : 'n');
            } else if (word == 'h') {
                own->LockRecord(50000);
                own->ReadUnlockTable();
                Child.Signal('h');
            } else {
                return 0;
            }
        }
    });
    auto peerIsRefused = [&] {
        peer.Tell('t');
        return peer.WaitForChild() == 'n';
    };
    // Odd records only: the kernel would merge neighbouring single locks.
    const int32_t kept = 1100;
    auto keepRecords = [&] {
        for (int32_t i = 0; i < kept; ++i) {
            // Locks 1, 3, 5 up to 2199, which keeps clear of the records 5000, 7000, 50000 and
            // 60000 used by the others.
            table->LockRecord(2 * i + 1);
            table->UnlockRecord(2 * i + 1);
        }
        table->ReadUnlockTable();
    };
    // Held by another session of this process throughout. It does not prevent the single range,
    // but it must survive when that range is given back.
    other->LockRecord(5000);
    other->ReadUnlockTable();
    for (bool commit : {true, false}) {
        table->StartTransaction();
        keepRecords();
        // The one range also covers record 5000, which is why that lock does not show separately.
        EXPECT_EQ(HeldRanges(data), (TRanges{{first, R - 1}}));
        EXPECT_TRUE(peerIsRefused());
        // Users of this process still exclude each other inside the range.
        EXPECT_EQ(ErrorOf([&] { other->LockRecord(1); }), DUVUZO_RECLOCKFAILED);
        other->LockRecord(7000);
        other->UnlockRecord(7000);
        other->ReadUnlockTable();
        if (commit)
            table->CommitTransaction(false, true);
        else
            table->RollbackTransaction();
        // Ending the transaction must cut the range back to the byte of record 5000 instead of
        // unlocking everything, or the other session would lose its lock.
        EXPECT_EQ(HeldRanges(data), (TRanges{{R - 5000, R - 5000}})) << (commit ? "commit" : "rollback");
        EXPECT_FALSE(peerIsRefused());
    }

    peer.Tell('h');
    ASSERT_EQ(peer.WaitForChild(), 'h');
    table->StartTransaction();
    keepRecords();
    // The peer's record 50000 stands in the way of the range, so the locks stay single: 1100 of
    // the transaction, one for record 5000 and one for record 50000, 1102 in all.
    EXPECT_EQ(HeldRanges(data, {peer.Pid()}).size(), static_cast<size_t>(kept + 2));
    table->CommitTransaction(false, true);
    // Higher record numbers lie at lower bytes, so record 50000 sorts before record 5000.
    EXPECT_EQ(HeldRanges(data, {peer.Pid()}), (TRanges{{R - 50000, R - 50000}, {R - 5000, R - 5000}}));
    peer.Tell('q');
    EXPECT_EQ(peer.Join(), 0);
    other->UnlockRecord(5000);
}

TEST_F(TableLocks, ATransactionHeldElsewhereRefusesThisOne) {
    // Only the files are needed. The returned table is dropped at once, so it does not count as
    // open when HasOpenTables is checked.
    StockTable();
    ChildProcess holder(FComponent, [&](ChildProcess &Child) {
        TDataDirectory &database = Database(StartDataSession(Engine()));
        database.StartTransaction(false, {"estoque"});
        Child.Signal(database.TransactionDataTableList().front()->InTransaction() ? 't' : 'x');
        Child.WaitForParent();
        return 0;
    });
    ASSERT_EQ(holder.WaitForChild(), 't');
    TDataDirectory &database = Database();
    // The refused start must undo everything it did, which the next two checks confirm, so that
    // the same call can succeed after the holder is gone.
    EXPECT_EQ(ErrorOf([&] { database.StartTransaction(false, {"estoque"}); }), DUVUZO_TRANSLOCK);
    EXPECT_FALSE(database.InTransaction());
    EXPECT_FALSE(database.HasOpenTables()) << "the table opened for it goes again";
    holder.Kill();
    holder.Join();
    database.StartTransaction(false, {"estoque"});
    ASSERT_TRUE(database.InTransaction());
    EXPECT_TRUE(database.TransactionDataTableList().front()->InTransaction());
    database.RollbackTransaction();
}

// Everything written moves the data header's stamp on, which is all other
// processes read to see a change.
TEST_F(TableLocks, AnIndexOnlyChangeStillMovesTheDataStamp) {
    auto table = StockTable();
    int32_t stamp = StoredStamp();
    // Touches only the index header, with no record changed, so a moved data stamp can come only
    // from the rule under test.
    table->SetRootPageNumber(0, 0);
    table->SetNextFreePageNumber(table->GetNextFreePageNumber());
    table->UpdateHeaderStamps(false, true, false);
    table->FlushBuffers(false, false, false, false, false);
    EXPECT_EQ(StoredStamp(), stamp + 1);
    table->FlushBuffers(false, false, false, false, false);
    EXPECT_EQ(StoredStamp(), stamp + 1) << "nothing to write, nothing announced";
}

TEST_F(TableLocks, TransactionsWriteOnlyAtCommitAndRollbackRereads) {
    auto table = StockTable();
    std::vector<uint8_t> before = FileBytes(FFolder.File("estoque.dat"));
    int32_t stamp = table->LastDataUpdateStamp();
    table->StartTransaction();
    SetCode(*table, 1, 11);
    // A flush inside a transaction moves the stamp in memory, while the comparison below shows the
    // file byte for byte unchanged.
    table->FlushBuffers(false, true, false, false, false);
    EXPECT_EQ(table->LastDataUpdateStamp(), stamp + 1) << "moved in memory";
    EXPECT_EQ(FileBytes(FFolder.File("estoque.dat")), before);

    // The second argument decides whether the transaction ends: false writes the changes and stays
    // inside, and true, used in the tests above, leaves it.
    table->CommitTransaction(false, false);
    EXPECT_TRUE(table->InTransaction()) << "an interim commit stays in the transaction";
    EXPECT_NE(FileBytes(FFolder.File("estoque.dat")), before);
    std::vector<uint8_t> committed = FileBytes(FFolder.File("estoque.dat"));

    SetCode(*table, 2, 22);
    table->RollbackTransaction();
    EXPECT_FALSE(table->InTransaction());
    EXPECT_EQ(table->DataFile().BufferCount(), 0u) << "the cache is emptied";
    // The code 22 was never committed, so the record is read again from the file as 20. Record 1
    // keeps 11, because the interim commit had already written it.
    EXPECT_EQ(CodeOf(*table, 2), 20);
    EXPECT_EQ(CodeOf(*table, 1), 11);
    EXPECT_EQ(FileBytes(FFolder.File("estoque.dat")), committed);
}

TEST_F(TableLocks, TheStampWrapsAroundWithoutOverflow) {
    auto table = StockTable();
    // Closed before the file is patched, so that the reopened table reads the new stamp from the
    // header.
    table->CloseTable(false, false);
    PatchFile(FFolder.File("estoque.dat"), 0, LeBytes32(INT32_MAX));
    table->OpenTable(false, true);
    SetCode(*table, 1, 1);
    table->FlushBuffers(false, false, false, false, false);
    // The step after 2147483647 is -2147483648. Adding 1 to a signed INT32_MAX would be undefined
    // in C++.
    EXPECT_EQ(StoredStamp(), INT32_MIN);
}

// A memory file that logs its writes (by position) and flushes, shared by
// the three files of a table.
class LoggingFile : public TMemoryFile {
public:
    // Log is held by reference and must outlive the file; sharing it puts the writes of different
    // files into one sequence.
    LoggingFile(TDataEngine *Engine, std::string Tag, std::vector<std::string> &Log)
        : TMemoryFile(Engine), FTag(std::move(Tag)), FLog(Log) {}
    int32_t Write(int32_t FileHandle, const void *Buffer, int32_t NumBytes) override {
        // Seeking 0 bytes from the current position only reports that position. It has to happen
        // before the write moves it; position 0 means the header, and empty writes are not logged.
        if (NumBytes > 0)
            FLog.push_back(FTag + (Seek(FileHandle, 0, 1) == 0 ? " header" : " blocks"));
        return TMemoryFile::Write(FileHandle, Buffer, NumBytes);
    }
    bool Flush(int32_t FileHandle, bool DataOnly) override {
        FLog.push_back(FTag + " flush");
        return TMemoryFile::Flush(FileHandle, DataOnly);
    }

private:
    std::string FTag;
    std::vector<std::string> &FLog;
};

// With flushing forced, the data header (whose stamp announces the change)
// reaches the disk only after the blocks it announces.
TEST_F(TableLocks, ForcedFlushesMakeTheBlocksDurableBeforeTheHeader) {
    TDataDirectory *memory = FSession->OpenDataDirectory("Memory", "", false);
    {
        TDataTable table(*memory);
        table.SetTableName("caixa");
        std::vector<TFieldDefinition> fields = StockFields();
        std::vector<TIndexDefinition> indexes = StockIndexes(fields);
        table.CreateTable(StockLayout(fields, indexes), false);
        table.CloseTable(false, false);
    }
    std::vector<std::string> log;
    for (const char *name : {"caixa.dat", "caixa.idx"}) {
        // The engine's list is shared, so its section stays locked while an entry is looked up,
        // copied and replaced.
        std::lock_guard guard(Engine().MemoryFileListSection());
        size_t index = 0;
        ASSERT_TRUE(FindFile(Engine(), name, true, index));
        auto &list = Engine().MemoryFileList();
        auto logging = std::make_shared<LoggingFile>(&Engine(), name, log);
        logging->SetFileName(name);
        // The replacement starts empty, so it is given the existing table's bytes before it takes
        // the old file's place in the list. Opening the table afterwards picks it up.
        std::vector<uint8_t> bytes(static_cast<size_t>(list[index]->GetFileSize()));
        int32_t handle = list[index]->Open();
        list[index]->Read(handle, bytes.data(), static_cast<int32_t>(bytes.size()));
        list[index]->Close(handle);
        handle = logging->Open();
        logging->Write(handle, bytes.data(), static_cast<int32_t>(bytes.size()));
        logging->Close(handle);
        list[index] = logging;
    }
    FSession->SetForceBufferFlush(true);
    auto table = Open(*memory, "caixa");
    // Filling the replacement files was logged too; only what follows counts.
    log.clear();
    Append(*table, 1, "um");
    table->SetRootPageNumber(0, 0);
    table->UpdateHeaderStamps(false, true, false);
    table->FlushBuffers(false, false, false, false, false);
    // The first data flush makes the new record durable before the header with its stamp is
    // written, and the second does the same for the header. With the header first, a crash in
    // between could announce blocks that never reached the disk.
    EXPECT_EQ(log, (std::vector<std::string>{"caixa.dat blocks", "caixa.idx header", "caixa.idx flush",
                                             "caixa.dat flush", "caixa.dat header", "caixa.dat flush"}));
}

} // namespace
} // namespace engine
