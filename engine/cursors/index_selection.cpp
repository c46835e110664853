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
        table.DataFile().SetRecordCount(0);
        std::vector<uint8_t> key(KeySize());
        const int32_t slots = table.PhysicalRecordsUsed();
        for (int32_t number = 1; number <= slots; ++number) {
            // Under the write lock a read that reports a change has only
            // dropped the cache: it is read again.
            TRecord *record = nullptr;
            if (!GetRecord(number, true, 1, false, record) && !GetRecord(number, true, 1, false, record))
                Raise(DUVUZO_KEYORRECDELETED);
            const bool live = record->Status() != rsDeleted;
            if (live)
                GetKeyValues(record->Buffer(), key.data());
            PutRecord(record);
            if (!live)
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
