#include <atomic>
#include <chrono>
#include <filesystem>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "engine/storage/os/os_layer.h"
#include "session_fixture.h"

namespace engine {
namespace {

using namespace engine::testing;

// Whether Condition comes true within a bound far beyond any wait the
// engine takes here when it works, and far below the pauses it would sit
// out when it does not.
bool Eventually(const std::function<bool()> &Condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class LockFile : public SessionTest {
protected:
    std::string LockPath() { return FFolder.File("duvuzo.lck"); }
    // The names the file lists, checked against its length field.
    std::vector<std::string> StoredNames() {
        std::vector<uint8_t> bytes = FileBytes(LockPath());
        EXPECT_GE(bytes.size(), 8u);
        EXPECT_EQ(size_t(Le32(bytes, 4)) + 4, bytes.size());
        std::vector<std::string> names;
        for (size_t at = 8; at < bytes.size(); at += 1 + bytes[at])
            names.emplace_back(reinterpret_cast<const char *>(&bytes[at + 1]), bytes[at]);
        return names;
    }
    int32_t StoredCount() { return Le32(FileBytes(LockPath()), 0); }
};

TEST_F(LockFile, ANewFolderListsItsTablesAndRegistersNewOnes) {
    for (const char *name : {"produto", "cliente", "compra"})
        WriteFile(FFolder.File(std::string(name) + ".dat"), {0});
    std::vector<std::string> listed;
    OsListFiles(listed, FFolder.Path() + "*.dat", false);

    TDataDirectoryLocks &locks = *Database().DataDirectoryLocks();
    EXPECT_FALSE(locks.ReadOnly());
    EXPECT_EQ(StoredNames(), listed);
    EXPECT_EQ(StoredCount(), 1);
    // Shared by every user of the folder, as any file made there.
    struct stat made, lockFile;
    ASSERT_EQ(stat(FFolder.File("produto.dat").c_str(), &made), 0);
    ASSERT_EQ(stat(LockPath().c_str(), &lockFile), 0);
    EXPECT_EQ(lockFile.st_mode & 0777, made.st_mode & 0777);
    ASSERT_EQ(locks.DataTableLocksList().size(), 3u);
    EXPECT_EQ(locks.DataTableLocksList()[2]->TableID(), 3);

    TDataTableLocks &added = locks.AddDataTable("parcela");
    EXPECT_EQ(added.TableID(), 4);
    listed.push_back("parcela");
    EXPECT_EQ(StoredNames(), listed);
    EXPECT_EQ(StoredCount(), 2);
    EXPECT_EQ(&locks.AddDataTable("PARCELA"), &added);
    // No entry that could not be read back.
    EXPECT_EQ(ErrorOf([&] { locks.AddDataTable(" "); }), DUVUZO_OSENOENT);
    EXPECT_EQ(ErrorOf([&] { locks.AddDataTable(std::string(256, 'x')); }), DUVUZO_OSENOENT);
    EXPECT_EQ(StoredCount(), 2) << "a known name rewrites nothing";

    // Another session of the process, like another process, reads the ids.
    TDataSession *other = StartDataSession(Engine());
    TDataDirectoryLocks &seen = *Database(other).DataDirectoryLocks();
    EXPECT_EQ(seen.FindDataTable("parcela"), 3);
    EXPECT_EQ(seen.AddDataTable("cliente").TableID(), locks.AddDataTable("cliente").TableID());
}

// The folder's last user takes the lock file away: not while another
// database of this process or another process has it open. The next open
// makes it anew with the folder's tables.
TEST_F(LockFile, TheLastUserOfTheFolderTakesItAway) {
    WriteFile(FFolder.File("produto.dat"), {0});
    TDataSession *other = StartDataSession(Engine());
    TDataDirectory &mine = Database();
    other->CloseDataDirectory(&Database(other));
    EXPECT_TRUE(std::filesystem::exists(LockPath())) << "this process's other database has it";

    ChildProcess child(FComponent, [&](ChildProcess &Child) {
        Database(StartDataSession(Engine())).DataDirectoryLocks()->AddDataTable("parcela");
        Child.Signal('o');
        Child.WaitForParent();
        return 0;
    });
    ASSERT_EQ(child.WaitForChild(), 'o');
    FSession->CloseDataDirectory(&mine);
    EXPECT_TRUE(std::filesystem::exists(LockPath())) << "another process has it";
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"produto", "parcela"}));
    child.Tell('x');
    ASSERT_EQ(child.Join(), 0);

    TDataDirectory &again = Database();
    EXPECT_EQ(again.DataDirectoryLocks()->FindDataTable("parcela"), 1);
    FSession->CloseDataDirectory(&again);
    EXPECT_FALSE(std::filesystem::exists(LockPath()));
    EXPECT_EQ(Database().DataDirectoryLocks()->FindDataTable("produto"), 0);
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"produto"}));
}

TEST_F(LockFile, TheTableListIsFullAt4096Tables) {
    TDataDirectory *memory = FSession->OpenDataDirectory("Memory", "", false);
    TDataDirectoryLocks &locks = *memory->DataDirectoryLocks();
    for (int i = 1; i <= 4096; ++i) {
        std::string name = std::to_string(i);
        name.insert(name.begin(), 't');
        locks.AddDataTable(name);
    }
    EXPECT_EQ(locks.DataTableLocksList().back()->TableID(), 4096);
    EXPECT_EQ(ErrorOf([&] { locks.AddDataTable("one-more"); }), DUVUZO_DATABASEFULL);
    EXPECT_EQ(locks.AddDataTable("t17").TableID(), 17);
}

TEST_F(LockFile, AFolderThatCannotBeLockedOpensReadOnly) {
    WriteFile(LockPath(), {1, 0, 0, 0, 4, 0, 0, 0});
    chmod(LockPath().c_str(), 0444);
    TDataDirectoryLocks &locks = *Database().DataDirectoryLocks();
    EXPECT_TRUE(locks.ReadOnly());
    TDataTableLocks &entry = locks.AddDataTable("produto");
    EXPECT_TRUE(entry.ReadLock());
    entry.ReadUnlock();
    EXPECT_TRUE(entry.WriteLock(true));
    entry.WriteUnlock(true);
    EXPECT_EQ(FileBytes(LockPath()).size(), 8u) << "never written";

    TDataDirectory *missing = FSession->OpenDataDirectory("gone", FFolder.File("no/such/folder"), false);
    EXPECT_TRUE(missing->DataDirectoryLocks()->ReadOnly());
}

TEST_F(LockFile, ACorruptLockFileIsRefusedNamingIt) {
    struct Case {
        const char *Name;
        std::vector<uint8_t> Bytes;
    };
    const std::vector<Case> cases = {
        {"cut inside the prefix", {1, 0, 0, 0, 9}},
        {"length past the end", {1, 0, 0, 0, 20, 0, 0, 0, 3, 'a', 'b', 'c'}},
        {"length below its own size", {1, 0, 0, 0, 2, 0, 0, 0}},
        {"entry past the end", {1, 0, 0, 0, 8, 0, 0, 0, 9, 'a', 'b', 'c'}},
        {"empty entry", {1, 0, 0, 0, 7, 0, 0, 0, 1, 'a', 0}},
        {"garbage", {0xDE, 0xAD, 0xBE, 0xEF, 0xFF, 0xFF, 0xFF, 0x7F, 0x41, 0x42}},
    };
    for (const Case &c : cases) {
        WriteFile(LockPath(), c.Bytes);
        TDataSession *session = StartDataSession(Engine());
        try {
            Database(session);
            ADD_FAILURE() << c.Name << ": opened";
        } catch (const EDUVUZOEngineError &e) {
            EXPECT_EQ(e.ErrorCode(), DUVUZO_HEADERCORRUPT) << c.Name;
            EXPECT_EQ(e.Record().Context.TableName, "duvuzo.lck") << c.Name;
            // A local database is known by its folder in errors.
            EXPECT_EQ(e.Record().Context.DatabaseName, FFolder.Path().substr(0, FFolder.Path().size() - 1)) << c.Name;
        }
        Engine().CloseDataSession(session);
    }

    // Spoilt while a database has it open: the next read refuses it, and an
    // entry that another writer renamed is spoilt as well.
    std::remove(LockPath().c_str());
    TDataDirectoryLocks &locks = *Database().DataDirectoryLocks();
    locks.AddDataTable("produto");
    WriteFile(LockPath(), {7, 0, 0, 0, 12, 0, 0, 0, 7, 'p', 'r', 'o', 'd', 'u', 't', 'x'});
    EXPECT_EQ(ErrorOf([&] { locks.AddDataTable("cliente"); }), DUVUZO_HEADERCORRUPT);
    // Cut short under the update count last seen.
    WriteFile(LockPath(), {2, 0, 0, 0, 12, 0, 0, 0, 7, 'p'});
    EXPECT_EQ(ErrorOf([&] { locks.AddDataTable("produto"); }), DUVUZO_HEADERCORRUPT);
}

// Processes that find no lock file at the same moment all create it; they
// must still agree on every table's id.
TEST_F(LockFile, ProcessesCreatingItTogetherAgreeOnTheIds) {
    for (const char *name : {"a", "b", "c"})
        WriteFile(FFolder.File(std::string(name) + ".dat"), {0});
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (int i = 0; i < 6; ++i)
        children.push_back(std::make_unique<ChildProcess>(FComponent, [&, i](ChildProcess &Child) {
            Child.WaitForParent();
            TDataDirectoryLocks &locks = *Database(StartDataSession(Engine())).DataDirectoryLocks();
            int32_t own = locks.AddDataTable("extra" + std::to_string(i % 2)).TableID();
            Child.Signal(static_cast<char>(locks.AddDataTable("c").TableID()));
            Child.Signal(static_cast<char>(own));
            return 0;
        }));
    for (auto &child : children)
        child->Tell('g');
    std::vector<int> idsOfC, idsOfExtra[2];
    for (size_t i = 0; i < children.size(); ++i) {
        idsOfC.push_back(children[i]->WaitForChild());
        idsOfExtra[i % 2].push_back(children[i]->WaitForChild());
        EXPECT_EQ(children[i]->Join(), 0);
    }
    TDataDirectoryLocks &locks = *Database().DataDirectoryLocks();
    for (int id : idsOfC)
        EXPECT_EQ(id, locks.AddDataTable("c").TableID());
    for (int n : {0, 1})
        for (int id : idsOfExtra[n])
            EXPECT_EQ(id, locks.AddDataTable("extra" + std::to_string(n)).TableID());
    EXPECT_EQ(StoredNames().size(), 5u);
}

// Steps another process through opening and closing the folder at the
// moments this process's making of the lock file reaches: after its
// contents are written under their own name (Creating) and after they are
// linked in place (Deleting of that name), each step once.
class MakingSteps : public TOsChangeRecorder {
public:
    MakingSteps(ChildProcess &Other, std::string LockPath, char OnWritten, char OnLinked)
        : FOther(Other), FPending(std::move(LockPath) + "."), FOnWritten(OnWritten), FOnLinked(OnLinked) {}
    void Writing(TOsFileHandle, int64_t, int64_t) override {}
    void Creating(const std::string &Path) override { Step(Path, FOnWritten); }
    void Deleting(const std::string &Path) override { Step(Path, FOnLinked); }
    void Renaming(const std::string &, const std::string &) override {}
    void Synced(TOsFileHandle) override {}
    void FolderSynced(const std::string &) override {}

private:
    void Step(const std::string &Path, char &Message) {
        if (Message == 0 || !Path.starts_with(FPending))
            return;
        FOther.Tell(Message);
        EXPECT_EQ(FOther.WaitForChild(), Message);
        Message = 0;
    }
    ChildProcess &FOther;
    std::string FPending;
    char FOnWritten, FOnLinked;
};

// A lock file that another process leaving the folder takes away before
// this one has it open (made here, or made by the other first) is made
// again: the folder is not taken for one that cannot be locked. Before,
// the folder opened read-only and every table made in it, a query's result
// among them, was refused with 11013. Made here and replaced by the other's
// before it is opened, it is read as the other made it: the ids are the
// file's, not those this process had listed.
TEST_F(LockFile, OneTakenAwayBeforeItIsOpenedIsMadeAgain) {
    struct Case {
        const char *Name;
        char OnWritten, OnLinked;
        size_t Tables;
    };
    const Case cases[] = {
        {"made here, then the other opens and leaves", 0, 'b', 1},
        {"the other makes it first, then leaves", 'o', 'c', 1},
        {"made here, then the other leaves and makes its own", 0, 'r', 2},
    };
    WriteFile(FFolder.File("produto.dat"), {0});
    for (const Case &c : cases) {
        ChildProcess other(FComponent, [&](ChildProcess &Child) {
            TDataSession *session = StartDataSession(Engine());
            TDataDirectory *database = nullptr;
            for (char word = Child.WaitForParent(); word != 'q'; word = Child.WaitForParent()) {
                if (word == 'o' || word == 'b' || word == 'r')
                    database = &Database(session);
                if (word == 'c' || word == 'b' || word == 'r')
                    session->CloseDataDirectory(database);
                if (word == 'r') {
                    WriteFile(FFolder.File("cliente.dat"), {0});
                    database = &Database(session);
                }
                Child.Signal(word);
            }
            return 0;
        });
        MakingSteps steps(other, LockPath(), c.OnWritten, c.OnLinked);
        SetOsChangeRecorder(&steps);
        TDataSession *session = StartDataSession(Engine());
        TDataDirectory &database = Database(session);
        SetOsChangeRecorder(nullptr);
        other.Tell('q');
        EXPECT_EQ(other.Join(), 0) << c.Name;
        TDataDirectoryLocks &locks = *database.DataDirectoryLocks();
        ASSERT_FALSE(locks.ReadOnly()) << c.Name;
        const std::vector<std::string> stored = StoredNames();
        EXPECT_EQ(stored.size(), c.Tables) << c.Name;
        for (size_t i = 0; i < stored.size(); ++i)
            EXPECT_EQ(locks.FindDataTable(stored[i]), static_cast<int>(i)) << c.Name << ": " << stored[i];
        EXPECT_EQ(ErrorOf([&] { MakeTableIn(database, "parcela"); }), 0) << c.Name;
        EXPECT_EQ(locks.AddDataTable("parcela").TableID(), static_cast<int32_t>(c.Tables + 1)) << c.Name;
        EXPECT_EQ(StoredNames().size(), c.Tables + 1) << c.Name;
        Engine().CloseDataSession(session);
        for (const char *name : {"parcela.dat", "parcela.idx", "cliente.dat"})
            std::filesystem::remove(FFolder.File(name));
        EXPECT_FALSE(std::filesystem::exists(LockPath())) << c.Name;
    }
}

TEST_F(LockFile, LocksLieOnTheBytesOfTheLayout) {
    TDataDirectoryLocks &locks = *Database().DataDirectoryLocks();
    locks.AddDataTable("produto");
    TDataTableLocks &entry = locks.AddDataTable("cliente");
    ASSERT_EQ(entry.TableID(), 2);
    const int64_t T = Engine().TransLockByte(), W = Engine().WriteLockByte(), R = Engine().ReadLockByte();
    ASSERT_EQ(T, 0xFFFF0000);

    EXPECT_TRUE(entry.WriteLock(true));
    EXPECT_EQ(HeldRanges(LockPath()),
              (std::vector<std::pair<int64_t, int64_t>>{{W - 2 * 65535, W - 65535 - 1}, {T - 2, T - 2}}));
    EXPECT_FALSE(entry.ReadLock()) << "the entry holds a lock already";
    entry.WriteUnlock(true);
    EXPECT_TRUE(HeldRanges(LockPath()).empty());

    EXPECT_TRUE(entry.ReadLock());
    auto held = HeldRanges(LockPath());
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].first, held[0].second);
    EXPECT_GE(held[0].first, R - 2 * 65535);
    EXPECT_LT(held[0].first, R - 65535 - 1);
    entry.ReadUnlock();

    locks.TransLockDataDirectory();
    EXPECT_EQ(HeldRanges(LockPath()), (std::vector<std::pair<int64_t, int64_t>>{{T - 4096, T - 1}}));
    EXPECT_TRUE(entry.Holds(lsTransLocked));
    locks.TransUnlockDataDirectory();
    locks.TransWriteLockDataDirectory();
    EXPECT_EQ(HeldRanges(LockPath()), (std::vector<std::pair<int64_t, int64_t>>{{0xEFFF0000, W - 1}}));
    locks.TransWriteUnlockDataDirectory();
    EXPECT_FALSE(entry.Holds(lsWriteLocked));
}

// A reader in another process keeps a writer out; a transaction byte held
// by another process refuses this one's; a killed holder leaves nothing.
TEST_F(LockFile, LocksExcludeOtherProcessesUntilTheyGo) {
    Database().DataDirectoryLocks()->AddDataTable("produto");
    ChildProcess reader(FComponent, [&](ChildProcess &Child) {
        TDataTableLocks &entry = Database(StartDataSession(Engine())).DataDirectoryLocks()->AddDataTable("produto");
        entry.ReadLock();
        entry.TransLock();
        Child.Signal('r');
        Child.WaitForParent();
        return 0;
    });
    ASSERT_EQ(reader.WaitForChild(), 'r');
    TDataTableLocks &entry = Database().DataDirectoryLocks()->AddDataTable("produto");
    EXPECT_EQ(ErrorOf([&] { entry.WriteLock(false); }), DUVUZO_WRITELOCK);
    EXPECT_EQ(ErrorOf([&] { entry.TransLock(); }), DUVUZO_TRANSLOCK);
    EXPECT_EQ(entry.LockStates(), 0);
    EXPECT_EQ(ErrorOf([&] { entry.WriteLock(true); }), DUVUZO_TRANSLOCK);
    reader.Kill();
    EXPECT_EQ(reader.Join(), -1);
    EXPECT_FALSE(entry.WriteLock(false));
    entry.WriteUnlock(false);
    EXPECT_TRUE(entry.TransLock());
    entry.TransUnlock();
}

TEST_F(LockFile, TwoSessionsOfOneProcessExcludeEachOtherAsProcessesDo) {
    TDataTableLocks &mine = Database().DataDirectoryLocks()->AddDataTable("produto");
    TDataTableLocks &theirs = Database(StartDataSession(Engine())).DataDirectoryLocks()->AddDataTable("produto");
    EXPECT_TRUE(mine.ReadLock());
    EXPECT_EQ(ErrorOf([&] { theirs.WriteLock(false); }), DUVUZO_WRITELOCK);
    EXPECT_TRUE(theirs.ReadLock()) << "readers share";
    mine.ReadUnlock();
    theirs.ReadUnlock();
    EXPECT_TRUE(theirs.TransLock());
    EXPECT_EQ(ErrorOf([&] { mine.TransLock(); }), DUVUZO_TRANSLOCK);
}

// One look across tables sees another process writing any of them. A
// writer of a table whose byte lies between theirs is seen too: callers
// then ask each table.
TEST_F(LockFile, OneLookAcrossTablesSeesAWriterOfAnyOfThem) {
    TDataDirectoryLocks &mine = *Database().DataDirectoryLocks();
    TDataTableLocks &first = mine.AddDataTable("produto");
    mine.AddDataTable("fornecedor");
    TDataTableLocks &last = mine.AddDataTable("compra");
    const std::vector<TDataTableLocks *> tables{&first, &last};
    EXPECT_FALSE(TDataTableLocks::AnyWriterActive(tables));
    for (const char *name : {"produto", "fornecedor", "compra"}) {
        ChildProcess writer(FComponent, [&](ChildProcess &Child) {
            Database(StartDataSession(Engine())).DataDirectoryLocks()->AddDataTable(name).TransLock();
            Child.Signal('w');
            Child.WaitForParent();
            return 0;
        });
        ASSERT_EQ(writer.WaitForChild(), 'w');
        EXPECT_TRUE(TDataTableLocks::AnyWriterActive(tables)) << name;
        writer.Kill();
        writer.Join();
    }
    EXPECT_FALSE(TDataTableLocks::AnyWriterActive(tables));
    // A transaction of the asker's own is no other writer.
    ASSERT_TRUE(first.TransLock());
    EXPECT_FALSE(TDataTableLocks::AnyWriterActive(tables));
    first.TransUnlock();
}

// The sessions of one process reading a table hold one read byte between
// them: the second reader joins the first one's, and the byte goes with the
// last reader, whichever it is.
TEST_F(LockFile, ReadersOfOneProcessHoldOneByteUntilTheLastLetsGo) {
    TDataTableLocks &mine = Database().DataDirectoryLocks()->AddDataTable("produto");
    TDataTableLocks &theirs = Database(StartDataSession(Engine())).DataDirectoryLocks()->AddDataTable("produto");
    ASSERT_TRUE(mine.ReadLock());
    const auto held = HeldRanges(LockPath());
    ASSERT_EQ(held.size(), 1u);
    ASSERT_TRUE(theirs.ReadLock());
    EXPECT_EQ(HeldRanges(LockPath()), held);
    mine.ReadUnlock();
    EXPECT_EQ(HeldRanges(LockPath()), held) << "a reader is left";
    EXPECT_TRUE(theirs.Holds(lsReadLocked));
    EXPECT_FALSE(mine.Holds(lsReadLocked));
    theirs.ReadUnlock();
    EXPECT_TRUE(HeldRanges(LockPath()).empty());
    EXPECT_TRUE(mine.ReadLock()) << "a new first reader";
    EXPECT_EQ(HeldRanges(LockPath()).size(), 1u);
    mine.ReadUnlock();
    EXPECT_TRUE(HeldRanges(LockPath()).empty());
}

// A writer of this process waits for the last of its readers, not the
// first; while it writes, a reader of this process is refused in its time.
TEST_F(LockFile, AWriterWaitsForTheLastReaderOfItsProcess) {
    TDataDirectoryLocks &locks = *Database().DataDirectoryLocks();
    TDataTableLocks &first = locks.AddDataTable("produto");
    TDataTableLocks &second = Database(StartDataSession(Engine())).DataDirectoryLocks()->AddDataTable("produto");
    TDataTableLocks &writer = Database(StartDataSession(Engine())).DataDirectoryLocks()->AddDataTable("produto");
    ASSERT_TRUE(first.ReadLock());
    ASSERT_TRUE(second.ReadLock());
    EXPECT_EQ(ErrorOf([&] { writer.WriteLock(false); }), DUVUZO_WRITELOCK);
    EXPECT_EQ(writer.LockStates(), 0);

    Engine().SetWriteLockRetries(1);
    Engine().SetWriteLockWaitTime(60000);
    std::atomic<bool> taken{false};
    std::atomic<uint16_t> error{0};
    std::thread waiter([&] {
        error = ErrorOf([&] { writer.WriteLock(false); });
        taken = true;
    });
    const TBaseFile &file = *locks.LockFile().BaseFile();
    EXPECT_TRUE(Eventually([&] { return file.LockReleaseWaiters() == 1; }));
    first.ReadUnlock();
    EXPECT_EQ(file.LockReleaseWaiters(), 1u) << "the byte stays with the second reader";
    EXPECT_FALSE(taken);
    second.ReadUnlock();
    EXPECT_TRUE(Eventually([&] { return taken.load(); }));
    waiter.join();
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(writer.Holds(lsWriteLocked));
    EXPECT_EQ(ErrorOf([&] { first.ReadLock(); }), DUVUZO_READLOCK);
    EXPECT_FALSE(first.Holds(lsReadLocked));
    writer.WriteUnlock(false);
    EXPECT_TRUE(first.ReadLock());
    first.ReadUnlock();
}

// Another process sees this process's readers as one: its writer is
// refused until the last of them lets go, and its write lock refuses a
// reader here in turn.
TEST_F(LockFile, AnotherProcesssWriterWaitsForTheLastReaderHere) {
    Database().DataDirectoryLocks()->AddDataTable("produto");
    ChildProcess other(FComponent, [&](ChildProcess &Child) {
        TDataTableLocks &entry = Database(StartDataSession(Engine())).DataDirectoryLocks()->AddDataTable("produto");
        for (;;) {
            switch (Child.WaitForParent()) {
            case 'w': // one try of the write lock, given back at once
                Child.Signal(ErrorOf([&] { entry.WriteLock(false); }) == 0 ? 'y' : 'n');
                entry.WriteUnlock(false);
                break;
            case 'h': // the write lock held until the parent's next word
                entry.WriteLock(false);
                Child.Signal('h');
                Child.WaitForParent();
                entry.WriteUnlock(false);
                Child.Signal('u');
                break;
            default:
                return 0;
            }
        }
    });
    TDataTableLocks &mine = Database().DataDirectoryLocks()->AddDataTable("produto");
    TDataTableLocks &theirs = Database(StartDataSession(Engine())).DataDirectoryLocks()->AddDataTable("produto");
    ASSERT_TRUE(mine.ReadLock());
    ASSERT_TRUE(theirs.ReadLock());
    other.Tell('w');
    EXPECT_EQ(other.WaitForChild(), 'n');
    mine.ReadUnlock();
    other.Tell('w');
    EXPECT_EQ(other.WaitForChild(), 'n') << "a reader of this process is left";
    theirs.ReadUnlock();
    other.Tell('w');
    EXPECT_EQ(other.WaitForChild(), 'y');

    other.Tell('h');
    ASSERT_EQ(other.WaitForChild(), 'h');
    EXPECT_EQ(ErrorOf([&] { mine.ReadLock(); }), DUVUZO_READLOCK);
    EXPECT_EQ(ErrorOf([&] { theirs.ReadLock(); }), DUVUZO_READLOCK);
    other.Tell('.');
    ASSERT_EQ(other.WaitForChild(), 'u');
    EXPECT_TRUE(mine.ReadLock());
    mine.ReadUnlock();
    other.Tell('q');
    EXPECT_EQ(other.Join(), 0);
}

// Sessions of this process read a table without pause while a writer of
// this process, and then one of another process as well, write it in
// turns. No write lock is ever held together with a read lock, in either
// process, and every writer gets its turn: a wake-up lost between the last
// reader and a writer of this process would leave it in its minute-long
// pause.
TEST_F(LockFile, ManyReadersAndTheWritersOfTwoProcessesNeverOverlap) {
    // Counted in both processes: the parent's readers inside a read lock,
    // the writers inside a write lock, and what either saw of the other.
    struct TShared {
        std::atomic<int32_t> Readers{0};
        std::atomic<int32_t> Writers{0};
        std::atomic<int32_t> Overlaps{0};
    };
    void *memory = mmap(nullptr, sizeof(TShared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    TShared &shared = *new (memory) TShared;
    constexpr int Writes = 30;
    constexpr int ReaderCount = 6;
    // One write: the lock, a look at the readers while it is held, and back.
    auto write = [&](TDataTableLocks &Entry) {
        Entry.WriteLock(false);
        if (shared.Writers.fetch_add(1) != 0)
            ++shared.Overlaps;
        for (int look = 0; look < 50; ++look) {
            if (shared.Readers.load() != 0)
                ++shared.Overlaps;
            std::this_thread::yield();
        }
        shared.Writers.fetch_sub(1);
        Entry.WriteUnlock(false);
    };

    Database().DataDirectoryLocks()->AddDataTable("produto");
    // Forked before any thread starts.
    ChildProcess other(FComponent, [&](ChildProcess &Child) {
        Engine().SetWriteLockRetries(20000);
        Engine().SetWriteLockWaitTime(1);
        TDataTableLocks &entry = Database(StartDataSession(Engine())).DataDirectoryLocks()->AddDataTable("produto");
        Child.WaitForParent();
        const uint16_t error = ErrorOf([&] {
            for (int i = 0; i < Writes; ++i)
                write(entry);
        });
        Child.Signal('d');
        return error;
    });

    Engine().SetReadLockRetries(20000);
    Engine().SetReadLockWaitTime(1);
    std::vector<TDataTableLocks *> readers;
    for (int i = 0; i < ReaderCount; ++i)
        readers.push_back(&Database(StartDataSession(Engine())).DataDirectoryLocks()->AddDataTable("produto"));
    TDataTableLocks &writer = Database(StartDataSession(Engine())).DataDirectoryLocks()->AddDataTable("produto");
    std::atomic<bool> stop{false};
    std::atomic<int32_t> readerErrors{0};
    std::vector<std::atomic<int64_t>> reads(ReaderCount);
    std::vector<std::thread> threads;
    for (int i = 0; i < ReaderCount; ++i)
        threads.emplace_back([&, i] {
            readerErrors += ErrorOf([&] {
                while (!stop) {
                    ASSERT_TRUE(readers[i]->ReadLock());
                    ++shared.Readers;
                    if (shared.Writers.load() != 0)
                        ++shared.Overlaps;
                    --shared.Readers;
                    readers[i]->ReadUnlock();
                    ++reads[i];
                    // Readers that never all let go at once would keep a
                    // writer out for good, which is not what is tested.
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                }
            });
        });
    auto readersGoOn = [&] {
        std::vector<int64_t> seen(ReaderCount);
        for (int i = 0; i < ReaderCount; ++i)
            seen[i] = reads[i].load();
        return Eventually([&] {
            for (int i = 0; i < ReaderCount; ++i)
                if (reads[i].load() <= seen[i])
                    return false;
            return true;
        });
    };
    EXPECT_TRUE(readersGoOn());

    // This process alone: each wait of the writer ends at a release here.
    Engine().SetWriteLockRetries(1);
    Engine().SetWriteLockWaitTime(60000);
    std::atomic<bool> written{false};
    std::atomic<uint16_t> writerError{0};
    std::thread alone([&] {
        writerError = ErrorOf([&] {
            for (int i = 0; i < Writes; ++i)
                write(writer);
        });
        written = true;
    });
    EXPECT_TRUE(Eventually([&] { return written.load(); })) << "a writer missed the last reader's release";
    alone.join();
    EXPECT_EQ(writerError, 0);
    EXPECT_TRUE(readersGoOn());

    // Both processes' writers: a release of the other process shows when a
    // pause ends, so the pauses are short.
    Engine().SetWriteLockRetries(20000);
    Engine().SetWriteLockWaitTime(1);
    other.Tell('g');
    std::thread together([&] {
        writerError = ErrorOf([&] {
            for (int i = 0; i < Writes; ++i)
                write(writer);
        });
    });
    EXPECT_EQ(other.WaitForChild(), 'd');
    together.join();
    EXPECT_TRUE(readersGoOn());
    stop = true;
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(other.Join(), 0);
    EXPECT_EQ(writerError, 0);
    EXPECT_EQ(readerErrors, 0);
    EXPECT_EQ(shared.Overlaps, 0);
    EXPECT_EQ(HeldRanges(LockPath()).size(), 0u);
    munmap(memory, sizeof(TShared));
}

// A session refused a lock that another session of the process holds takes
// it as soon as that one lets go, not when its pause (here a minute) ends.
TEST_F(LockFile, AWaiterTakesTheLockAsSoonAsAnotherSessionLetsItGo) {
    TDataDirectoryLocks &locks = *Database().DataDirectoryLocks();
    TDataTableLocks &mine = locks.AddDataTable("produto");
    TDataTableLocks &theirs = Database(StartDataSession(Engine())).DataDirectoryLocks()->AddDataTable("produto");
    Engine().SetTransLockRetries(1);
    Engine().SetTransLockWaitTime(60000);
    ASSERT_TRUE(mine.TransLock());
    std::atomic<bool> taken{false};
    std::atomic<uint16_t> error{0};
    std::thread waiter([&] {
        error = ErrorOf([&] { theirs.TransLock(); });
        taken = true;
    });
    const TBaseFile &file = *locks.LockFile().BaseFile();
    EXPECT_TRUE(Eventually([&] { return file.LockReleaseWaiters() == 1; }));
    EXPECT_FALSE(taken) << "the byte is still held";
    mine.TransUnlock();
    EXPECT_TRUE(Eventually([&] { return taken.load(); }));
    waiter.join();
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(theirs.Holds(lsTransLocked));
    Engine().SetTransLockRetries(0);
    EXPECT_EQ(ErrorOf([&] { mine.TransLock(); }), DUVUZO_TRANSLOCK);
    theirs.TransUnlock();
}

// The releases of this process wake a waiter, but neither let it through a
// byte another process holds nor keep it from its error once its pauses
// have passed.
TEST_F(LockFile, WakesNeitherPassAnotherProcesssLockNorPutOffTheError) {
    Database().DataDirectoryLocks()->AddDataTable("produto");
    Database().DataDirectoryLocks()->AddDataTable("cliente");
    ChildProcess holder(FComponent, [&](ChildProcess &Child) {
        Database(StartDataSession(Engine())).DataDirectoryLocks()->AddDataTable("produto").TransLock();
        Child.Signal('t');
        Child.WaitForParent();
        return 0;
    });
    ASSERT_EQ(holder.WaitForChild(), 't');
    TDataTableLocks &entry = Database().DataDirectoryLocks()->AddDataTable("produto");
    TDataTableLocks &other = Database(StartDataSession(Engine())).DataDirectoryLocks()->AddDataTable("cliente");
    std::atomic<bool> done{false};
    std::thread churn([&] {
        while (!done) {
            other.ReadLock();
            other.ReadUnlock();
        }
    });
    Engine().SetTransLockRetries(100);
    Engine().SetTransLockWaitTime(2);
    EXPECT_EQ(ErrorOf([&] { entry.TransLock(); }), DUVUZO_TRANSLOCK);
    done = true;
    churn.join();
    EXPECT_EQ(entry.LockStates(), 0);
    holder.Kill();
    EXPECT_EQ(holder.Join(), -1);
    EXPECT_TRUE(entry.TransLock());
    entry.TransUnlock();
}

} // namespace
} // namespace engine
