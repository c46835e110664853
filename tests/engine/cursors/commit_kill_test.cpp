// A writer killed in the middle of a commit's writes: a forked child runs
// appends with memos, key-changing modifies and deletes on tables of three
// indexes, each change its own commit or all of a round in one transaction
// over three tables, with forced flushing on and off, and is killed at a
// write of the table files (every one in turn, a stride apart) or at a
// random moment. Opened again, every table opens, verifies, and holds
// exactly the commits that finished: the interrupted one wholly or not at
// all, in every table alike. The journal is gone after the reopen.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <random>

#include "blob_fixture.h"
#include "engine/storage/os/os_layer.h"
#include "record_changes_fixture.h"

namespace engine {
namespace {

using namespace engine::testing;

std::atomic<int64_t> Writes{0};
std::atomic<int64_t> KillAtWrite{0};

void CountWrite(int32_t) {
    if (++Writes == KillAtWrite.load())
        kill(getpid(), SIGKILL);
}

struct Mode {
    const char *Name;
    size_t Tables; // 1: every change its own commit; 3: a transaction a round
    bool ForcedFlush;
};

class CommitKill : public RecordChangeTest, public ::testing::WithParamInterface<Mode> {
protected:
    // Small caches: a commit fills them, and nothing of it may be written
    // to make room.
    void Configure(TDataEngine &Engine) override {
        RecordChangeTest::Configure(Engine);
        UseSmallCaches(Engine);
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
    std::vector<std::string> states;
    {
        std::vector<TDataCursor *> cursors = OpenTables(nullptr);
        states.push_back(DumpAll(cursors));
        Writes = 0;
        SetOsWriteHook(CountWrite);
        RunCommits(Database(), cursors, [&] { states.push_back(DumpAll(cursors)); });
        SetOsWriteHook(nullptr);
    }
    const int64_t total = Writes.load();
    ASSERT_GT(total, 0);

    // Kills at writes a stride apart through the whole run, then at random
    // moments.
    std::vector<int64_t> killAt;
    const int64_t stride = std::max<int64_t>(1, total / 20);
    for (int64_t at = 1; at <= total; at += stride)
        killAt.push_back(at);
    const size_t swept = killAt.size();
    std::mt19937 random(49);
    for (int i = 0; i < 6; ++i)
        killAt.push_back(-int64_t(random() % 40000));

    size_t untouched = 0, whole = 0, journalled = 0;
    for (size_t trial = 0; trial < killAt.size(); ++trial) {
        SCOPED_TRACE(trial < swept ? "killed at write " + std::to_string(killAt[trial]) + " of " + std::to_string(total)
                                   : "killed after " + std::to_string(-killAt[trial]) + " us");
        PutFilesBack();
        ChildProcess child(FComponent, [&](ChildProcess &Child) {
            TDataDirectory &db = Database(StartDataSession(Engine()));
            std::vector<TDataCursor *> cursors = OpenTables(&db);
            Child.Signal('o');
            Writes = 0;
            KillAtWrite = killAt[trial] > 0 ? killAt[trial] : 0;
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
        for (const std::string &name : Listing())
            if (name.ends_with("-journal"))
                ++journalled;

        std::vector<TDataCursor *> reopened = OpenTables(nullptr);
        for (TDataCursor *cursor : reopened)
            ExpectValid(*cursor);
        const std::string now = DumpAll(reopened);
        if (now == states[finished]) {
            ++untouched;
        } else {
            ASSERT_LT(finished + 1, states.size());
            EXPECT_EQ(now, states[finished + 1]);
            ++whole;
        }
        // A journal is gone once undone (a kill while one was being made
        // may leave its unnamed draft, which no one reads).
        for (const std::string &name : Listing())
            EXPECT_FALSE(name.ends_with("-journal")) << name;
    }
    // Kills a stride apart through the writes land inside commits, where
    // only the journal keeps the tables whole.
    EXPECT_GT(journalled, 0u);
    std::cout << GetParam().Name << ": " << killAt.size() << " kills, " << journalled << " journal files left to undo, "
              << untouched << " left the last finished commit, " << whole << " the interrupted one whole\n";
}

INSTANTIATE_TEST_SUITE_P(Modes, CommitKill,
                         ::testing::Values(Mode{"OneTable", 1, false}, Mode{"OneTableForced", 1, true},
                                           Mode{"ThreeTables", 3, false}, Mode{"ThreeTablesForced", 3, true}),
                         [](const ::testing::TestParamInfo<Mode> &Info) { return std::string(Info.param.Name); });

} // namespace
} // namespace engine
