// A table broken without a journal: a writer killed in the middle of its
// commits, its journal removed by hand, so that nothing takes the torn
// commit back. Whatever the kill left, the repair runs to its end and the
// table then verifies sound, and opens and reads as any other.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "blob_fixture.h"
#include "engine/storage/os/os_layer.h"
#include "repair_fixture.h"

namespace engine::testing {
namespace {

std::atomic<int64_t> Writes{0};
std::atomic<int64_t> KillAtWrite{0};

void CountWrite(int32_t) {
    if (++Writes == KillAtWrite.load())
        kill(getpid(), SIGKILL);
}

class RepairAfterKill : public RepairTest {
protected:
    // Small caches: the commits' writes spread over many of the files'
    // blocks and pages.
    void Configure(TDataEngine &Engine) override {
        RepairTest::Configure(Engine);
        UseSmallCaches(Engine);
        WaitOutKilledWriters(Engine);
    }

    // Appends with memos, a key-changing modify with a new memo and a
    // delete, each its own commit.
    void RunCommits(TDataDirectory &Db) {
        TDataCursor &cursor = OpenKept("itens", false, &Db);
        for (int32_t round = 1; round <= 3; ++round) {
            AppendItem(cursor, {.Code = 100 + round,
                                .Name = "novo" + std::to_string(round),
                                .Shelf = 100 + round,
                                .Notes = Noise(size_t(120 * round), uint32_t(round))});
            std::vector<uint8_t> buffer = Edit(cursor, round);
            Fill(cursor, buffer,
                 {.Code = 1000 + round, .Name = "mudado", .Shelf = 1000 + round, .Notes = Memo(round + 10)});
            cursor.ModifyRecord(buffer.data(), true, false, false);
            buffer = Current(cursor, round + 3);
            cursor.DeleteRecord(buffer.data(), false);
        }
    }

    void RemoveJournals() {
        for (const std::string &name : Listing())
            if (name.find("journal") != std::string::npos)
                std::filesystem::remove(PathOf(name));
    }
};

TEST_F(RepairAfterKill, TheRepairedTableAlwaysVerifies) {
    MakeModel();
    KeepFiles({"itens.dat", "itens.idx", "itens.blb"});
    Writes = 0;
    KillAtWrite = 0;
    SetOsWriteHook(CountWrite);
    RunCommits(Database());
    SetOsWriteHook(nullptr);
    FCursors.clear();
    const int64_t total = Writes.load();
    ASSERT_GT(total, 0);

    size_t broken = 0;
    for (int64_t trial = 0; trial < 100; ++trial) {
        const int64_t at = 1 + trial * total / 100;
        SCOPED_TRACE("killed at write " + std::to_string(at) + " of " + std::to_string(total));
        PutFilesBack();
        ChildProcess child(FComponent, [&](ChildProcess &) {
            TDataDirectory &db = Database(StartDataSession(Engine()));
            Writes = 0;
            KillAtWrite = at;
            SetOsWriteHook(CountWrite);
            RunCommits(db);
            return 0;
        });
        child.Join();
        RemoveJournals();

        const RepairRun repair = Run({.VerifyOnly = false});
        if (!repair.Result)
            ++broken;
        const RepairRun verify = Run({.VerifyOnly = true});
        EXPECT_TRUE(verify.Result);
        EXPECT_EQ(Findings(verify, true), std::vector<std::string>{});
        TDataCursor &cursor = OpenKept("itens");
        ExpectValid(cursor);
        EXPECT_NO_THROW(Survivors());
        FCursors.clear();
    }
    // Kills inside a commit leave something for the repair to mend.
    EXPECT_GT(broken, 0u);
}

} // namespace
} // namespace engine::testing
