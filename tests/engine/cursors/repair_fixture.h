// A table of items whose records, BLOB chains and indexes a test damages
// byte by byte, with runs of its verification and repair on a fixed clock,
// its files' bytes, and what survives, read back through a cursor.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/clock.h"
#include "record_changes_fixture.h"

namespace engine::testing {

// Runs Body on block Number as the cache holds it, marked to be written.
void ChangeBlock(TDataCursor &Cursor, int32_t Number, const std::function<void(TBlock &)> &Body);

// Fails the file steps of an operation one at a time: every create, write,
// cut, rename, delete and sync (the OS layer's fault hook). Operation(0)
// runs first with nothing failing and counts the steps; then Operation(Step)
// once for each, with that step failing. Prepare(Step) sets up each run's
// table before it and Judge(Step, Completed) checks what each run left,
// Completed false when the operation threw; neither has a step failing.
// Returns the step count.
int FailEachFileStep(const std::function<void(int Step)> &Prepare, const std::function<void(int Step)> &Operation,
                     const std::function<void(int Step, bool Completed)> &Judge);

// What one run of RepairTable said.
struct RepairRun {
    bool Result = false;
    std::vector<std::string> Log;
    std::vector<std::pair<std::string, uint16_t>> Progress;
};

struct RepairFlags {
    bool VerifyOnly = true;
    bool FixBlobSignatures = false;
    bool ForceIndexRebuild = false;
    bool RecoverDeletedRecords = false;
};

class RepairTest : public RecordChangeTest {
public:
    void SetUp() override;
    void TearDown() override;

    // "itens" holding the model: six items, each with a memo over several
    // blocks.
    void MakeModel();
    // Runs Body on an exclusive cursor of "itens", then writes everything
    // out and closes the cursor.
    void Damage(const std::function<void(TDataCursor &)> &Body);
    // RepairTable on a new exclusive cursor of "itens".
    RepairRun Run(RepairFlags Flags);
    // The log's lines between the first and the last, which must be the
    // started and completed lines of the mode.
    std::vector<std::string> Findings(const RepairRun &Run, bool VerifyOnly);
    // The bytes of the table's three files.
    std::vector<std::vector<uint8_t>> Files();
    // Every live record as "code name shelf memo", in code order, read
    // through a cursor.
    std::vector<std::string> Survivors();
    // The data bytes of one BLOB block of "itens".
    size_t BlockPayload();
    static std::string Line(const Item &Values);
    static std::string Memo(int32_t Code);

    std::vector<Item> FModel;
    // The date and time the run's first and last lines show.
    std::string FNow;

private:
    rtl::FixedClock FClock{1765620000000, -180};
};

} // namespace engine::testing
