// Which index a cursor walks by, and the indexes a table gets back when its
// index file had to be made anew.
#include "engine/cursors/data_cursor.h"

namespace engine {

void TDataCursor::SelectIndex(int32_t Pos) {
    if (Pos != FIndexPos)
        ReloadIndex(Pos);
}

void TDataCursor::LoadIndexLayout() {
    FKeyLayout.Load(OpenTable(), FIndexPos);
    ForgetRangeMark();
    // An existing page store has to follow the switch, or it would go on using the root of the
    // previous index.
    if (FPageStore)
        FPageStore->SetIndexPos(FIndexPos);
}

void TDataCursor::RebuildMissingIndexes() {
    TDataTable &table = OpenTable();
    WriteLockTable();
    try {
        table.SetIndexDefinition(PrimaryIndexPos, MakeAutoPrimaryIndexDefinition());
        RebuildPrimaryIndex();
        table.SetIndexDefinition(FullTextIndexPos, MakeFullTextIndexDefinition());
        // Flushed before the write lock is let go, so other users of the table do not get in
        // between the rebuild and its writing.
        FlushBuffers(true, false, false, true, false);
    } catch (...) {
        WriteUnlockTable();
        throw;
    }
    WriteUnlockTable();
}

void TDataCursor::RebuildPrimaryIndex() {
    TDataTable &table = OpenTable();
    const uint8_t saved = FIndexPos;
    SelectIndex(PrimaryIndexPos);
    try {
        // The record count is taken anew along with the keys: 5 slots of which 2 are not live end
        // with a count of 3. Slots that are not live get no key.
        table.DataFile().SetRecordCount(0);
        std::vector<uint8_t> key(KeySize());
        const int32_t slots = table.PhysicalRecordsUsed();
        for (int32_t number = 1; number <= slots; ++number) {
            if (!LiveSlotKey(number, key.data()))
                continue;
            table.IncRecordCount();
            AddKey(key.data(), number);
        }
    } catch (...) {
        SelectIndex(saved);
        throw;
    }
    SelectIndex(saved);
}

} // namespace engine
