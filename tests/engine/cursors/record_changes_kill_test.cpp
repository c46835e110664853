// A writer killed in the middle of a record change: a forked child runs
// appends with memos, key-changing modifies and deletes on a table of
// three indexes, and kills itself at one step of a change after its checks
// (each step in turn, up to the closing flush). Opened again, the table is
// exactly as the last finished change left it: it verifies, its record
// count is its live slots, and every memo reads as it was then.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "blob_fixture.h"
#include "record_changes_fixture.h"

namespace engine {
namespace {

using namespace engine::testing;

class RecordChangeKill : public RecordChangeTest {
protected:
    // Small caches: a change fills them, and nothing of it may be written
    // to make room.
    void Configure(TDataEngine &Engine) override {
        RecordChangeTest::Configure(Engine);
        UseSmallCaches(Engine);
        WaitOutKilledWriters(Engine);
    }

    // The changes, each ended by its flush; Done is told after each.
    void RunChanges(TDataCursor &Cursor, const std::function<void()> &Done) {
        const int32_t payload = 64 - static_cast<int32_t>(BlockHeaderSize);
        AppendItem(Cursor, {.Code = 5, .Name = "cinco", .Shelf = 50, .Notes = Noise(size_t(3 * payload), 5)});
        Done();
        std::vector<uint8_t> buffer = Edit(Cursor, 2);
        Fill(Cursor, buffer, {.Code = 20, .Name = "vinte", .Shelf = 200, .Notes = Noise(size_t(5 * payload), 20)});
        Cursor.ModifyRecord(buffer.data(), true, false, false);
        Done();
        buffer = Current(Cursor, 1);
        Cursor.DeleteRecord(buffer.data(), false);
        Done();
        AppendItem(Cursor, {.Code = 6, .Name = "seis", .Shelf = 60, .Notes = "no lugar da primeira"});
        Done();
        buffer = Edit(Cursor, 3);
        Fill(Cursor, buffer, {.Code = 3, .Name = "tres de novo", .Shelf = 30, .Notes = ""});
        Cursor.ModifyRecord(buffer.data(), true, false, false);
        Done();
    }
};

TEST_F(RecordChangeKill, AKilledWriterLeavesTheTableAsItsLastFinishedChangeLeftIt) {
    const int32_t payload = 64 - static_cast<int32_t>(BlockHeaderSize);
    MakeItems({{.Code = 1, .Name = "um", .Shelf = 10, .Notes = Noise(size_t(2 * payload), 1)},
               {.Code = 2, .Name = "dois", .Shelf = 20, .Notes = Noise(size_t(4 * payload + 3), 2)},
               {.Code = 3, .Name = "tres", .Shelf = 30, .Notes = "curta"}});
    FCursors.clear();
    KeepFiles({"itens.dat", "itens.idx", "itens.blb"});

    // The undisturbed run: every step, where each change ends and the table
    // after it.
    std::vector<int64_t> ends;
    std::vector<std::string> states;
    int64_t steps = 0;
    {
        TDataCursor &cursor = OpenItems();
        states.push_back(Dump(cursor));
        cursor.SetRecordChangeHook([&](TRecordChangeStep) { ++steps; });
        RunChanges(cursor, [&] {
            ends.push_back(steps);
            states.push_back(Dump(cursor));
        });
    }
    ASSERT_EQ(ends.size(), 5u);

    for (int64_t killAt = 1; killAt <= steps; ++killAt) {
        SCOPED_TRACE("killed at step " + std::to_string(killAt) + " of " + std::to_string(steps));
        PutFilesBack();
        ChildProcess child(FComponent, [&](ChildProcess &Child) {
            TDataCursor &cursor = OpenItems(false, &Database(StartDataSession(Engine())));
            int64_t step = 0;
            cursor.SetRecordChangeHook([&](TRecordChangeStep) {
                if (++step == killAt)
                    kill(getpid(), SIGKILL);
            });
            RunChanges(cursor, [&] { Child.Signal('d'); });
            return 0;
        });
        size_t finished = 0;
        while (child.WaitForChild() == 'd')
            ++finished;
        ASSERT_EQ(child.Join(), -1);
        ASSERT_EQ(finished, size_t(std::lower_bound(ends.begin(), ends.end(), killAt) - ends.begin()));

        TDataCursor &reopened = OpenItems();
        ExpectValid(reopened);
        EXPECT_EQ(Dump(reopened), states[finished]);
    }
}

} // namespace
} // namespace engine
