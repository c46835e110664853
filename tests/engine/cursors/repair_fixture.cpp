/*
 * Makes a small table of items, damages its stored form and runs verification or repair over it on
 * a fixed clock. MakeModel comes first; Damage and Run then open separate cursors on that table,
 * so the repair meets the damage through what Damage wrote out. SetUp and TearDown install and
 * remove the clock, which lets Findings compare log times exactly. FailEachFileStep stands apart
 * from the fixture and shares two counters with the OS fault hook.
 */
#include "repair_fixture.h"

#include "blob_fixture.h"
#include "engine/storage/os/os_layer.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/scope_exit.h"

namespace engine::testing {

namespace {

// The file steps the fault hook has seen; step FailAt (from 1) fails.
int StepsTaken = 0;
// Zero turns failing off, because the counter is raised before it is compared and so is at least
// 1.
int FailAt = 0;

// With FailAt at 3 the third step fails and the fourth passes again, so file steps taken while
// handling the failure go through.
bool FailChosenStep() {
    return ++StepsTaken == FailAt;
}

} // namespace

int FailEachFileStep(const std::function<void(int Step)> &Prepare, const std::function<void(int Step)> &Operation,
                     const std::function<void(int Step, bool Completed)> &Judge) {
    // Also runs when a callback throws, so the hook does not stay installed for later tests.
    rtl::TAtExit unhook([] { SetOsFaultHook(nullptr); });
    FailAt = 0;
    Prepare(0);
    SetOsFaultHook(FailChosenStep);
    StepsTaken = 0;
    Operation(0);
    // Taken before Judge, whose own file steps would still pass through the hook and raise the
    // count.
    const int steps = StepsTaken;
    Judge(0, true);
    for (int step = 1; step <= steps; ++step) {
        SCOPED_TRACE("file step " + std::to_string(step) + " of " + std::to_string(steps) + " fails");
        Prepare(step);
        // Prepare's file steps were counted too, so the count restarts here to make step 1 the
        // operation's first.
        StepsTaken = 0;
        FailAt = step;
        bool completed = true;
        try {
            Operation(step);
        } catch (const std::exception &) {
            completed = false;
        }
        // Reached after success and after a caught exception alike; the next Prepare relies on it
        // too.
        FailAt = 0;
        Judge(step, completed);
    }
    return steps;
}

void ChangeBlock(TDataCursor &Cursor, int32_t Number, const std::function<void(TBlock &)> &Body) {
    TBlock *block = nullptr;
    // A failed assertion returns from this function alone, and the caller carries on with the
    // block unchanged.
    ASSERT_TRUE(Cursor.GetBlock(Number, 1, block));
    Body(*block);
    block->SetIsDirty(true);
    Cursor.PutBlock(block);
    // A fetch that missed the cache of a shared cursor took the read lock.
    Cursor.ReadUnlockTable();
}

void RepairTest::SetUp() {
    RecordChangeTest::SetUp();
    rtl::SetCurrentClock(&FClock);
    // Must match FClock: 1765620000000 milliseconds falls at 10:00 UTC, and the offset of -180
    // minutes makes it 07:00.
    FNow = "13/12/2025 07:00:00";
}

// The clock is a member of the fixture, so its pointer is cleared before the fixture is destroyed.
void RepairTest::TearDown() {
    RecordChangeTest::TearDown();
    rtl::SetCurrentClock(nullptr);
}

std::string RepairTest::Memo(int32_t Code) {
    std::string memo;
    // Adds whole copies until 150 characters are reached: "memo 1 " has 7, so 22 copies give 154.
    while (memo.size() < 150)
        memo += "memo " + std::to_string(Code) + " ";
    return memo;
}

std::string RepairTest::Line(const Item &Values) {
    return std::to_string(Values.Code) + " " + Values.Name + " " + std::to_string(Values.Shelf) + " " +
           Values.Notes.value_or("");
}

void RepairTest::MakeModel() {
    FModel.clear();
    for (int32_t code = 1; code <= 6; ++code)
        FModel.push_back({.Code = code, .Name = "n" + std::to_string(code), .Shelf = 10 * code, .Notes = Memo(code)});
    MakeItems(FModel);
    // Lets go of kept cursors, since Damage and Run open the table exclusively.
    FCursors.clear();
}

void RepairTest::Damage(const std::function<void(TDataCursor &)> &Body) {
    std::unique_ptr<TDataCursor> cursor = NewCursor("itens", true);
    cursor->OpenCursor();
    Body(*cursor);
    cursor->FlushBuffers(true, false, true, true, true);
    cursor->CloseCursor(true);
}

RepairRun RepairTest::Run(RepairFlags Flags) {
    RepairRun run;
    std::unique_ptr<TDataCursor> cursor = NewCursor("itens", true);
    // The callbacks refer to run, which is declared before the cursor and so outlives it.
    cursor->SetLogCallback(0, [&](TCallbackClientData, std::string &Line) { run.Log.push_back(Line); });
    cursor->SetSteppedProgressCallback(
        0, [&](TCallbackClientData, std::string &Step, uint16_t Percent) { run.Progress.emplace_back(Step, Percent); });
    run.Result = cursor->RepairTable(Flags.VerifyOnly, Flags.FixBlobSignatures, false, false, Flags.ForceIndexRebuild,
                                     Flags.RecoverDeletedRecords);
    EXPECT_FALSE(cursor->IsOpen());
    return run;
}

std::vector<std::string> RepairTest::Findings(const RepairRun &Run, bool VerifyOnly) {
    const std::string mode = VerifyOnly ? "Verification of table itens " : "Repair of table itens ";
    EXPECT_GE(Run.Log.size(), 2u);
    // Guards the iterator range below; exactly two lines give an empty result.
    if (Run.Log.size() < 2)
        return Run.Log;
    EXPECT_EQ(Run.Log.front(), mode + "started at " + FNow);
    EXPECT_EQ(Run.Log.back(), mode + "completed at " + FNow);
    return {Run.Log.begin() + 1, Run.Log.end() - 1};
}

size_t RepairTest::BlockPayload() {
    std::unique_ptr<TDataCursor> cursor = NewCursor("itens");
    return static_cast<size_t>(cursor->BlobBlockBufferSize());
}

std::vector<std::vector<uint8_t>> RepairTest::Files() {
    return {FileBytes(PathOf("itens.dat")), FileBytes(PathOf("itens.idx")), FileBytes(PathOf("itens.blb"))};
}

std::vector<std::string> RepairTest::Survivors() {
    std::unique_ptr<TDataCursor> cursor = NewCursor("itens");
    cursor->OpenCursor();
    std::vector<std::string> lines;
    std::vector<uint8_t> buffer(static_cast<size_t>(cursor->RecordSize()));
    cursor->SetToBegin();
    while (cursor->GetNextRecord(buffer.data()) == 0) {
        // Fresh for each record, so no value carries over from the one before.
        Item values;
        bool blank = false;
        char name[32] = {};
        cursor->GetField(ItemCode, buffer.data(), &values.Code, blank);
        cursor->GetField(ItemName, buffer.data(), name, blank);
        values.Name = name;
        cursor->GetField(ItemShelf, buffer.data(), &values.Shelf, blank);
        values.Notes = ReadMemo(*cursor, TDataCursor::GetRecordNo(buffer.data()), ItemNotes);
        lines.push_back(Line(values));
    }
    cursor->CloseCursor(true);
    return lines;
}

} // namespace engine::testing
