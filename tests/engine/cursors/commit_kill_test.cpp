// A writer killed in the middle of a commit's writes: a forked child runs
// appends with memos, key-changing modifies and deletes on tables of three
// indexes, each change its own commit or all of a round in one transaction
// over three tables, with forced flushing on and off, and is killed at a
// write of the table files (every one in turn, a stride apart) or at a
// random moment. Opened again, every table opens, verifies, and holds
// exactly the commits that finished: the interrupted one wholly or not at
// all, in every table alike. The journals hold no commit after the reopen.
// With forced flushing the kill may also be a power cut: every write not
// yet synced is lost (or, every other trial, each file's unsynced writes
// are kept, lost or torn as drawn), and still no finished commit may go.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

#include "blob_fixture.h"
#include "engine/sessions/commit_journal.h"
#include "engine/sessions/directory_locks.h"
#include "engine/storage/os/os_layer.h"
#include "power_cut_recorder.h"
#include "record_changes_fixture.h"
#include "table_fixture.h"

namespace engine {
namespace {

using namespace engine::testing;

std::atomic<int64_t> Writes{0};
std::atomic<int64_t> KillAtWrite{0};

void CountWrite(int32_t) {
    if (++Writes == KillAtWrite.load())
        kill(getpid(), SIGKILL);
}

// A power cut strikes before any change to a file: table files, journals,
// their names.
std::atomic<int64_t> Changes{0};
std::atomic<int64_t> CutAtChange{0};

void CountChange() {
    if (++Changes == CutAtChange.load())
        kill(getpid(), SIGKILL);
}

// Whether a journal file holds a commit, or may: the files stay between
// commits, idle.
bool HoldsACommit(const std::vector<uint8_t> &Bytes) {
    TTableJournal journal;
    return InspectJournal(Bytes, journal) != TJournalState::NoCommit;
}

struct Mode {
    const char *Name;
    size_t Tables; // 1: every change its own commit; 3: a transaction a round
    bool ForcedFlush;
    bool PowerCut = false;
};

class CommitKill : public RecordChangeTest, public ::testing::WithParamInterface<Mode> {
protected:
    // Small caches: a commit fills them, and nothing of it may be written
    // to make room.
    void Configure(TDataEngine &Engine) override {
        RecordChangeTest::Configure(Engine);
        UseSmallCaches(Engine);
        WaitOutKilledWriters(Engine);
    }

    static std::string TableName(size_t I) { return "itens" + std::to_string(I); }

    void MakeTables() {
        const int32_t payload = 64 - static_cast<int32_t>(BlockHeaderSize);
        for (size_t i = 0; i < GetParam().Tables; ++i) {
            std::unique_ptr<TDataCursor> cursor = NewCursor(TableName(i), true);
            TableDescription description = ItemsDescription(64);
            CreateWith(*cursor, description, true, true);
            AppendItem(*cursor, {.Code = 1, .Name = "um", .Shelf = 10, .Notes = Noise(size_t(2 * payload), 1)});
            AppendItem(*cursor, {.Code = 2, .Name = "dois", .Shelf = 20, .Notes = Noise(size_t(4 * payload + 3), 2)});
            AppendItem(*cursor, {.Code = 3, .Name = "tres", .Shelf = 30, .Notes = "curta"});
            cursor->FlushBuffers(true, false, true, true, true);
            cursor.reset();
            KeepFiles({TableName(i) + ".dat", TableName(i) + ".idx", TableName(i) + ".blb"});
        }
    }

    std::vector<TDataCursor *> OpenTables(TDataDirectory *Db) {
        std::vector<TDataCursor *> cursors;
        for (size_t i = 0; i < GetParam().Tables; ++i)
            cursors.push_back(&OpenKept(TableName(i), false, Db));
        return cursors;
    }

    // The commits; Done is told after each.
    void RunCommits(TDataDirectory &Db, const std::vector<TDataCursor *> &Cursors, const std::function<void()> &Done) {
        Db.DataSession().SetForceBufferFlush(GetParam().ForcedFlush);
        const int32_t payload = 64 - static_cast<int32_t>(BlockHeaderSize);
        const bool transaction = Cursors.size() > 1;
        for (int32_t round = 1; round <= 3; ++round) {
            if (transaction)
                Db.StartTransaction();
            for (TDataCursor *cursor : Cursors) {
                AppendItem(*cursor, {.Code = 100 + round,
                                     .Name = "novo" + std::to_string(round),
                                     .Shelf = 100 + round,
                                     .Notes = Noise(size_t((round + 2) * payload), uint32_t(round))});
                if (!transaction)
                    Done();
                std::vector<uint8_t> buffer = Edit(*cursor, 1);
                Fill(*cursor, buffer,
                     {.Code = 1,
                      .Name = "um" + std::to_string(round),
                      .Shelf = 10 + round,
                      .Notes = Noise(size_t((5 - round) * payload), uint32_t(50 + round))});
                cursor->ModifyRecord(buffer.data(), true, false, false);
                if (!transaction)
                    Done();
                if (round == 2) {
                    buffer = Current(*cursor, 2);
                    cursor->DeleteRecord(buffer.data(), false);
                    if (!transaction)
                        Done();
                }
            }
            if (transaction) {
                Db.CommitTransaction(GetParam().ForcedFlush, true);
                Done();
            }
        }
    }

    std::string DumpAll(const std::vector<TDataCursor *> &Cursors) {
        std::string all;
        for (TDataCursor *cursor : Cursors)
            all += Dump(*cursor) + "\n--\n";
        return all;
    }
};

TEST_P(CommitKill, EveryTableHoldsExactlyTheFinishedCommits) {
    MakeTables();
    const bool powerCut = GetParam().PowerCut;
    TempFolder cutLog;
    std::vector<std::string> states;
    int64_t runTime = 0;
    {
        std::vector<TDataCursor *> cursors = OpenTables(nullptr);
        states.push_back(DumpAll(cursors));
        std::optional<PowerCutRecorder> recorder;
        if (powerCut) {
            recorder.emplace(PathOf(""), cutLog.Path());
            recorder->BeforeChange = CountChange;
        }
        Writes = 0;
        Changes = 0;
        CutAtChange = 0;
        SetOsWriteHook(CountWrite);
        const auto start = std::chrono::steady_clock::now();
        RunCommits(Database(), cursors, [&] { states.push_back(DumpAll(cursors)); });
        runTime =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
        SetOsWriteHook(nullptr);
    }
    // A power cut may strike at any change; a kill at the table files' writes.
    const int64_t total = powerCut ? Changes.load() : Writes.load();
    ASSERT_GT(total, 0);

    // Kills a stride apart through the whole run (a power cut also after
    // its end), then at random moments within it.
    std::vector<int64_t> killAt;
    const int64_t stride = std::max<int64_t>(1, total / 20);
    for (int64_t at = 1; at <= total + (powerCut ? 1 : 0); at += stride)
        killAt.push_back(at);
    if (powerCut && killAt.back() <= total)
        killAt.push_back(total + 1);
    const size_t swept = killAt.size();
    std::mt19937 random(49);
    for (int i = 0; i < 6; ++i)
        killAt.push_back(-int64_t(random() % uint64_t(std::max<int64_t>(runTime, 1))));

    std::mt19937 drawn(4949);
    size_t untouched = 0, whole = 0, journalled = 0, lost = 0;
    for (size_t trial = 0; trial < killAt.size(); ++trial) {
        SCOPED_TRACE(trial < swept ? (powerCut ? "power cut at change " : "killed at write ") +
                                         std::to_string(killAt[trial]) + " of " + std::to_string(total)
                                   : "killed after " + std::to_string(-killAt[trial]) + " us");
        PutFilesBack();
        ChildProcess child(FComponent, [&](ChildProcess &Child) {
            std::optional<PowerCutRecorder> recorder;
            if (powerCut)
                recorder.emplace(PathOf(""), cutLog.Path());
            TDataDirectory &db = Database(StartDataSession(Engine()));
            std::vector<TDataCursor *> cursors = OpenTables(&db);
            Child.Signal('o');
            Writes = 0;
            Changes = 0;
            KillAtWrite = !powerCut && killAt[trial] > 0 ? killAt[trial] : 0;
            CutAtChange = powerCut && killAt[trial] > 0 ? killAt[trial] : 0;
            if (recorder)
                recorder->BeforeChange = CountChange;
            SetOsWriteHook(CountWrite);
            RunCommits(db, cursors, [&] { Child.Signal('d'); });
            return 0;
        });
        ASSERT_EQ(child.WaitForChild(), 'o');
        if (killAt[trial] <= 0) {
            usleep(useconds_t(-killAt[trial]));
            child.Kill();
        }
        size_t finished = 0;
        while (child.WaitForChild() == 'd')
            ++finished;
        child.Join();
        if (powerCut)
            lost += CutPower(cutLog.Path(), trial % 2 == 0 ? nullptr : &drawn);
        for (const std::string &name : Listing())
            if (name.ends_with("-journal") && HoldsACommit(FileBytes(PathOf(name))))
                ++journalled;

        std::vector<TDataCursor *> reopened = OpenTables(nullptr);
        for (TDataCursor *cursor : reopened)
            ExpectValid(*cursor);
        const std::string now = DumpAll(reopened);
        if (now == states[finished]) {
            ++untouched;
        } else if (finished + 1 < states.size() && now == states[finished + 1]) {
            ++whole;
        } else {
            // Named by the commits it holds: the dumps are long.
            const auto held = std::find(states.begin(), states.end(), now);
            ADD_FAILURE() << finished << " commits had finished, but the tables hold "
                          << (held == states.end() ? "no state the writer passed through"
                                                   : std::to_string(held - states.begin()) + " commits");
        }
        // A journal holds no commit once undone (a kill while one was being
        // made may leave its unnamed draft, which no one reads).
        for (const std::string &name : Listing())
            EXPECT_FALSE(name.ends_with("-journal") && HoldsACommit(FileBytes(PathOf(name)))) << name;
    }
    // Kills a stride apart through the writes land inside commits, where
    // only the journal keeps the tables whole.
    EXPECT_GT(journalled, 0u);
    std::cout << GetParam().Name << ": " << killAt.size() << " kills, " << journalled << " journal files left to undo, "
              << untouched << " left the last finished commit, " << whole << " the interrupted one whole";
    if (powerCut)
        std::cout << ", " << lost << " unsynced changes lost";
    std::cout << "\n";
}

// Recovery itself cut short, by a kill or a power cut before any of its
// changes: the next opener finishes it, and the tables hold what they held
// before the interrupted commit.
class RecoveryKill : public CommitKill {
protected:
    size_t Journals() {
        const std::vector<std::string> listing = Listing();
        return size_t(std::count_if(listing.begin(), listing.end(), [&](const std::string &Name) {
            return Name.ends_with("-journal") && HoldsACommit(FileBytes(PathOf(Name)));
        }));
    }

    // Leaves the tables as a writer killed in the middle of a three-table
    // commit left them, journals and all, kept to be put back; what they
    // held before the commit.
    std::string LeaveAnInterruptedCommit();
};

std::string RecoveryKill::LeaveAnInterruptedCommit() {
    MakeTables();
    const std::string before = DumpAll(OpenTables(nullptr));
    std::vector<std::string> names;
    for (size_t i = 0; i < GetParam().Tables; ++i)
        for (const char *extension : {".dat", ".idx", ".blb", ".dat-journal"})
            names.push_back(TableName(i) + extension);
    // The writer killed at the first of its writes that leaves every
    // journal of the commit in place.
    for (int64_t at = 1; Journals() < GetParam().Tables; ++at) {
        if (at == 200)
            throw std::runtime_error("no kill left every journal in place");
        PutFilesBack();
        ChildProcess child(FComponent, [&](ChildProcess &) {
            TDataDirectory &db = Database(StartDataSession(Engine()));
            std::vector<TDataCursor *> cursors = OpenTables(&db);
            Writes = 0;
            KillAtWrite = at;
            SetOsWriteHook(CountWrite);
            RunCommits(db, cursors, [] {});
            return 0;
        });
        child.Join();
    }
    FCursors.clear();
    ForgetKeptFiles();
    KeepFiles(names);
    return before;
}

TEST_P(RecoveryKill, ARecoveryCutShortIsFinishedByTheNextOpener) {
    const bool powerCut = GetParam().PowerCut;
    const std::string before = LeaveAnInterruptedCommit();
    TempFolder cutLog;
    size_t cuts = 0;
    for (int64_t at = 1;; ++at) {
        SCOPED_TRACE("recovery cut at change " + std::to_string(at));
        ASSERT_LT(at, 500) << "the recovery never ended";
        PutFilesBack();
        ChildProcess child(FComponent, [&](ChildProcess &) {
            PowerCutRecorder recorder(PathOf(""), cutLog.Path());
            Changes = 0;
            CutAtChange = at;
            recorder.BeforeChange = CountChange;
            TDataDirectory &db = Database(StartDataSession(Engine()));
            OpenTables(&db);
            return 0;
        });
        const bool ended = child.Join() == 0;
        if (powerCut)
            CutPower(cutLog.Path());
        std::vector<TDataCursor *> reopened = OpenTables(nullptr);
        for (TDataCursor *cursor : reopened)
            ExpectValid(*cursor);
        EXPECT_TRUE(DumpAll(reopened) == before) << "the tables do not hold what they held before the commit";
        EXPECT_EQ(Journals(), 0u);
        if (ended)
            break;
        ++cuts;
    }
    EXPECT_GT(cuts, 3u);
}

// A table opened inside the database's transaction is put back under the
// transaction's own hold of the transaction bytes: the recovery gives back
// only the locks it took, and the transaction goes on and ends.
class RecoveryInTransaction : public RecoveryKill {};

TEST_P(RecoveryInTransaction, ATableOpenedInsideATransactionIsPutBackAndTheTransactionEnds) {
    const std::string before = LeaveAnInterruptedCommit();
    PutFilesBack();
    Database().StartTransaction();
    std::vector<TDataCursor *> reopened;
    ASSERT_NO_THROW(reopened = OpenTables(nullptr));
    EXPECT_TRUE(DumpAll(reopened) == before) << "the tables do not hold what they held before the commit";
    EXPECT_NO_THROW(Database().CommitTransaction(true, true));
    EXPECT_FALSE(Database().InTransaction());
    for (TDataCursor *cursor : reopened)
        ExpectValid(*cursor);
    EXPECT_EQ(Journals(), 0u);
}

// Another process writing one of the commit's other tables holds its write
// lock: the recovery waits for it (and fails when it does not come) instead
// of putting that table back under the writer.
class RecoveryLock : public RecoveryKill {};

TEST_P(RecoveryLock, ARecoveryTakesTheWriteLockOfEveryTableItPutsBack) {
    const std::string before = LeaveAnInterruptedCommit();
    PutFilesBack();
    const std::vector<std::vector<uint8_t>> files{FileBytes(PathOf("itens0.dat")), FileBytes(PathOf("itens2.blb"))};
    TDataTableLocks &held = Database().DataDirectoryLocks()->AddDataTable(TableName(2));
    const bool tookTrans = held.WriteLock(true);
    ChildProcess child(FComponent, [&](ChildProcess &) {
        Engine().SetWriteLockRetries(2);
        Engine().SetWriteLockWaitTime(1);
        try {
            OpenTables(&Database(StartDataSession(Engine())));
        } catch (const EDUVUZOEngineError &Error) {
            return Error.ErrorCode() == DUVUZO_WRITELOCK || Error.ErrorCode() == DUVUZO_TRANSLOCK ? 1 : 2;
        }
        return 0;
    });
    EXPECT_EQ(child.Join(), 1) << "the other process did not wait for the write lock of a table it put back";
    EXPECT_EQ(Journals(), GetParam().Tables);
    EXPECT_EQ(FileBytes(PathOf("itens0.dat")), files[0]);
    EXPECT_EQ(FileBytes(PathOf("itens2.blb")), files[1]);

    held.WriteUnlock(tookTrans);
    EXPECT_TRUE(DumpAll(OpenTables(nullptr)) == before) << "the tables do not hold what they held before the commit";
    EXPECT_EQ(Journals(), 0u);
}

// Two sessions of one process, each on a thread of its own, commit durable
// transactions on one table in turn, and the power is cut at every change
// in turn: whatever the cut takes, the table verifies, holds each commit
// wholly or not at all, and keeps every commit that was reported done.
class SharedCommitPowerCut : public RecordChangeTest {
protected:
    void Configure(TDataEngine &Engine) override {
        RecordChangeTest::Configure(Engine);
        UseSmallCaches(Engine);
        WaitOutKilledWriters(Engine);
        // The sessions wait for each other's transactions.
        Engine.SetTransLockRetries(60000);
        Engine.SetTransLockWaitTime(1);
    }

    static constexpr int32_t Rounds = 4;
    static constexpr int32_t PerCommit = 2;

    static int32_t CodeOf(int Writer, int32_t Round, int32_t K) { return 1000 * (Writer + 1) + 10 * Round + K; }

    // Both writers' commits, each writer on a thread with a session of its
    // own; Done(Writer) after each commit that returned.
    void RunWriters(const std::function<void(int)> &Done) {
        std::vector<TDataCursor *> cursors;
        for (int writer = 0; writer < 2; ++writer)
            cursors.push_back(&OpenItems(false, &Database(StartDataSession(Engine()))));
        const int32_t payload = 64 - static_cast<int32_t>(BlockHeaderSize);
        auto write = [&](int Writer) {
            TDataCursor &cursor = *cursors[size_t(Writer)];
            TDataDirectory &db = cursor.DataDirectory();
            for (int32_t round = 1; round <= Rounds; ++round) {
                db.StartTransaction();
                for (int32_t k = 0; k < PerCommit; ++k) {
                    const int32_t code = CodeOf(Writer, round, k);
                    AppendItem(cursor, {.Code = code,
                                        .Name = "w" + std::to_string(code),
                                        .Shelf = code,
                                        .Notes = Noise(size_t((k + 2) * payload), uint32_t(code))});
                }
                db.CommitTransaction(true, true);
                Done(Writer);
            }
        };
        std::thread other(write, 1);
        write(0);
        other.join();
    }

    std::set<int32_t> Codes(TDataCursor &Cursor) {
        Cursor.Refresh();
        std::set<int32_t> codes;
        for (int32_t number = 1; number <= Cursor.DataTable()->PhysicalRecordsUsed(); ++number)
            codes.insert(CodeIn(Cursor, Current(Cursor, number)));
        return codes;
    }
};

TEST_F(SharedCommitPowerCut, NoFinishedCommitIsLostAndNoneIsHalfThere) {
    MakeItems({{.Code = 1, .Name = "um", .Shelf = 1, .Notes = "curta"}});
    KeepFiles({"itens.dat", "itens.idx", "itens.blb"});
    TempFolder cutLog;
    int64_t total = 0;
    {
        PowerCutRecorder recorder(PathOf(""), cutLog.Path());
        Changes = 0;
        CutAtChange = 0;
        recorder.BeforeChange = CountChange;
        RunWriters([](int) {});
        total = Changes.load();
    }
    ASSERT_GT(total, 0);
    size_t lost = 0, cuts = 0;
    std::mt19937 drawn(8686);
    for (int64_t at = 1; at <= total + 1; at += std::max<int64_t>(1, total / 40), ++cuts) {
        SCOPED_TRACE("power cut at change " + std::to_string(at) + " of about " + std::to_string(total));
        PutFilesBack();
        ChildProcess child(FComponent, [&](ChildProcess &Child) {
            PowerCutRecorder recorder(PathOf(""), cutLog.Path());
            Changes = 0;
            CutAtChange = at;
            recorder.BeforeChange = CountChange;
            std::mutex signalling;
            RunWriters([&](int Writer) {
                std::lock_guard guard(signalling);
                Child.Signal(Writer == 0 ? 'a' : 'b');
            });
            return 0;
        });
        int32_t done[2] = {0, 0};
        for (char message = child.WaitForChild(); message == 'a' || message == 'b'; message = child.WaitForChild())
            ++done[message == 'a' ? 0 : 1];
        child.Join();
        lost += CutPower(cutLog.Path(), cuts % 2 == 0 ? nullptr : &drawn);

        TDataCursor &reopened = OpenItems();
        ExpectValid(reopened);
        const std::set<int32_t> codes = Codes(reopened);
        EXPECT_TRUE(codes.contains(1));
        for (int writer = 0; writer < 2; ++writer) {
            // A writer's commits follow each other: the ones held are its first.
            int32_t held = 0;
            for (int32_t round = 1; round <= Rounds; ++round) {
                int32_t present = 0;
                for (int32_t k = 0; k < PerCommit; ++k)
                    present += codes.contains(CodeOf(writer, round, k)) ? 1 : 0;
                EXPECT_TRUE(present == 0 || present == PerCommit)
                    << "writer " << writer << "'s commit " << round << " is half there";
                if (present == PerCommit && held == round - 1)
                    held = round;
                else
                    EXPECT_EQ(present, 0) << "writer " << writer << "'s commit " << round << " without the one before";
            }
            // The commit under way when the power went may have finished.
            EXPECT_GE(held, done[writer]) << "writer " << writer << " lost a commit reported done";
            EXPECT_LE(held, std::min(done[writer] + 1, Rounds)) << "writer " << writer;
        }
        for (int32_t code : codes)
            EXPECT_TRUE(code == 1 || (code / 1000 >= 1 && code / 1000 <= 2 && code % 10 < PerCommit))
                << "the table holds a record no commit wrote: " << code;
        for (const std::string &name : Listing())
            EXPECT_FALSE(name.ends_with("-journal") && HoldsACommit(FileBytes(PathOf(name)))) << name;
    }
    std::cout << cuts << " power cuts, " << lost << " unsynced changes lost\n";
}

// A power cut while a durable commit's journal is flushed over the kept
// journal of a longer commit, before any write to the table files: the disk
// may keep any mix of the two journals' sectors. The table opens, verifies
// and holds what the last finished commit left, and its journal is idle.
TEST_F(SharedCommitPowerCut, AJournalTornByAPowerCutLeavesTheTableAsItWas) {
    constexpr int32_t Count = 30;
    std::vector<Item> items;
    for (int32_t code = 1; code <= Count; ++code)
        items.push_back({.Code = code, .Name = "n" + std::to_string(code), .Shelf = code, .Notes = "nota"});
    MakeItems(items);
    // A transaction over the records from First, Step apart.
    auto modify = [&](TDataCursor &Cursor, int32_t First, int32_t Step, int32_t Shelf) {
        for (int32_t number = First; number <= Count; number += Step) {
            std::vector<uint8_t> buffer = Edit(Cursor, number);
            Fill(Cursor, buffer, {.Code = number, .Name = "n" + std::to_string(number), .Shelf = Shelf + number});
            Cursor.ModifyRecord(buffer.data(), true, false, false);
        }
    };
    {
        TDataCursor &cursor = OpenItems();
        cursor.DataDirectory().StartTransaction();
        modify(cursor, 1, 1, 500);
        cursor.DataDirectory().CommitTransaction(true, true);
    }
    const std::string before = Dump(OpenItems());
    KeepFiles({"itens.dat", "itens.idx", "itens.blb", "itens.dat-journal"});
    TempFolder cutLog;
    std::mt19937 drawn(4242);
    size_t torn = 0;
    for (int trial = 0; trial < 12; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        PutFilesBack();
        ChildProcess child(FComponent, [&](ChildProcess &) {
            PowerCutRecorder recorder(PathOf(""), cutLog.Path());
            TDataCursor &cursor = OpenItems();
            cursor.DataDirectory().StartTransaction();
            modify(cursor, 1 + trial % 3, 2, 600);
            // The journal's write, then its sync: the cut.
            Changes = 0;
            CutAtChange = 2;
            recorder.BeforeChange = CountChange;
            cursor.DataDirectory().CommitTransaction(true, true);
            return 0;
        });
        ASSERT_EQ(child.Join(), -1) << "the writer was not cut";
        TTableJournal journal;
        ASSERT_EQ(InspectJournal(FileBytes(PathOf("itens.dat-journal")), journal), TJournalState::Commit)
            << "the cut did not fall on the journal's sync";
        CutPower(cutLog.Path(), &drawn);
        if (InspectJournal(FileBytes(PathOf("itens.dat-journal")), journal) == TJournalState::Torn)
            ++torn;

        TDataCursor &reopened = OpenItems();
        ExpectValid(reopened);
        EXPECT_TRUE(Dump(reopened) == before) << "the table is not as the last finished commit left it";
        EXPECT_FALSE(HoldsACommit(FileBytes(PathOf("itens.dat-journal"))));
    }
    EXPECT_GT(torn, 0u) << "no cut tore the journal";
}

// A table deleted or renamed while a writer's commit over it lies
// unfinished: the commit is undone first, as an open would undo it, and no
// journal stays under the old name for a table made there later, nor under
// the new name for the files that move there.
class RemovalAfterKill : public RecoveryKill {
protected:
    std::vector<TDataCursor *> OpenNamed(const std::vector<std::string> &Names) {
        std::vector<TDataCursor *> cursors;
        for (const std::string &name : Names)
            cursors.push_back(&OpenKept(name));
        return cursors;
    }
    // What a dump of all the tables says after the first.
    static std::string AfterFirst(const std::string &Dumps) { return Dumps.substr(Dumps.find("\n--\n")); }
    // Renames the first table to "movidos": no journal is left, and the
    // tables, the renamed one under its new name, hold Before.
    void RenameFirstAndExpect(const std::string &Before) {
        std::string name = "movidos";
        NewCursor(TableName(0), true)->RenameTable(name);
        EXPECT_EQ(Journals(), 0u);
        std::vector<TDataCursor *> reopened = OpenNamed({name, TableName(1), TableName(2)});
        for (TDataCursor *table : reopened)
            ExpectValid(*table);
        EXPECT_TRUE(DumpAll(reopened) == Before) << "the tables do not hold what they held before the commit";
    }
};

TEST_P(RemovalAfterKill, ATableMadeUnderADeletedTablesNameIsExactlyWhatWasMade) {
    const std::string before = LeaveAnInterruptedCommit();
    NewCursor(TableName(0), true)->DeleteTable();
    EXPECT_EQ(Journals(), 0u);

    std::unique_ptr<TDataCursor> cursor = NewCursor(TableName(0), true);
    TableDescription description = ItemsDescription(64);
    CreateWith(*cursor, description, false, true);
    AppendItem(*cursor, {.Code = 7, .Name = "sete", .Shelf = 70, .Notes = "nova"});
    cursor->FlushBuffers(true, false, true, true, true);
    const std::string made = Dump(*cursor);
    cursor.reset();

    std::vector<TDataCursor *> reopened = OpenTables(nullptr);
    for (TDataCursor *table : reopened)
        ExpectValid(*table);
    EXPECT_EQ(Dump(*reopened[0]), made);
    EXPECT_TRUE(AfterFirst(DumpAll(reopened)) == AfterFirst(before)) << "the commit's other tables were not put back";
}

TEST_P(RemovalAfterKill, ARenamedTableHoldsWhatItHeldBeforeTheInterruptedCommit) {
    const std::string before = LeaveAnInterruptedCommit();
    RenameFirstAndExpect(before);
}

TEST_P(RemovalAfterKill, ARenameOntoANameWithALeftoverJournalDoesNotTakeIt) {
    const std::string before = LeaveAnInterruptedCommit();
    // The journal of an unfinished commit of a table "movidos" whose files
    // went since: put back, it would blank the headers of the moved files.
    TTableJournal stray;
    ASSERT_TRUE(DecodeJournal(FileBytes(PathOf(TableName(0) + ".dat-journal")), stray));
    stray.Tables = {"movidos"};
    for (TJournalFile &file : stray.Files)
        for (TJournalImage &image : file.Images)
            std::fill(image.Bytes.begin(), image.Bytes.end(), uint8_t(0));
    WriteFile(PathOf("movidos.dat-journal"), EncodeJournal(stray));

    RenameFirstAndExpect(before);
}

INSTANTIATE_TEST_SUITE_P(Modes, RemovalAfterKill, ::testing::Values(Mode{"ThreeTables", 3, true}),
                         [](const ::testing::TestParamInfo<Mode> &Info) { return std::string(Info.param.Name); });

INSTANTIATE_TEST_SUITE_P(Modes, RecoveryLock, ::testing::Values(Mode{"ThreeTables", 3, true}),
                         [](const ::testing::TestParamInfo<Mode> &Info) { return std::string(Info.param.Name); });

INSTANTIATE_TEST_SUITE_P(Modes, RecoveryInTransaction,
                         ::testing::Values(Mode{"OneTable", 1, true}, Mode{"ThreeTables", 3, true}),
                         [](const ::testing::TestParamInfo<Mode> &Info) { return std::string(Info.param.Name); });

INSTANTIATE_TEST_SUITE_P(Modes, RecoveryKill,
                         ::testing::Values(Mode{"ThreeTables", 3, true}, Mode{"ThreeTablesPowerCut", 3, true, true}),
                         [](const ::testing::TestParamInfo<Mode> &Info) { return std::string(Info.param.Name); });

INSTANTIATE_TEST_SUITE_P(Modes, CommitKill,
                         ::testing::Values(Mode{"OneTable", 1, false}, Mode{"OneTableForced", 1, true},
                                           Mode{"ThreeTables", 3, false}, Mode{"ThreeTablesForced", 3, true},
                                           Mode{"OneTablePowerCut", 1, true, true},
                                           Mode{"ThreeTablesPowerCut", 3, true, true}),
                         [](const ::testing::TestParamInfo<Mode> &Info) { return std::string(Info.param.Name); });

} // namespace
} // namespace engine
