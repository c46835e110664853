// The repair of a table: rebuilding its indexes from its records.
#include <string>
#include <vector>

#include "engine/cursors/data_cursor.h"
#include "engine/storage/data_engine.h"

namespace engine {

namespace {

std::string SlotText(int32_t Number, int32_t RecordID) {
    return "physical record # " + std::to_string(Number) + " (logical record ID of " + std::to_string(RecordID) + "), ";
}

} // namespace

int32_t TDataCursor::RebuildIndexesFromRecords() {
    TDataTable &table = OpenTable();
    const uint8_t saved = FIndexPos;
    FTextParamsDirty = true;
    EmptyIndex();
    table.DataFile().SetRecordCount(0);
    const int32_t slots = table.PhysicalRecordsUsed();
    const int32_t lastPos = table.IndexCount();
    std::vector<uint8_t> record(static_cast<size_t>(GetPhysicalRecordSize()));
    std::vector<TKeyBuffer> keys(static_cast<size_t>(lastPos) + 1);
    int32_t live = 0;
    try {
        for (int32_t number = 1; number <= slots; ++number) {
            TRecord *slot = FetchSlot(number);
            const bool deleted = slot->Status() == rsDeleted;
            if (!deleted)
                slot->CopyToBuffer(record.data());
            PutRecord(slot);
            if (deleted)
                continue;
            const int32_t id = GetRecordID(record.data());
            try {
                // Every key is built, and the unique ones looked up, before
                // any is added: a record that cannot be indexed whole is in
                // no index at all.
                bool violation = false;
                for (int32_t pos = PrimaryIndexPos; pos <= lastPos; ++pos) {
                    SelectIndex(pos);
                    uint8_t *key = keys[static_cast<size_t>(pos)].data();
                    GetKeyValues(record.data(), key);
                    violation = violation || (KeyUnique() && IsDuplicateKey(key));
                }
                if (violation) {
                    // Its removal counts it off and skips every tree.
                    table.IncRecordCount();
                    DropRecord(number, ~0u);
                    DoLog("Error rebuilding index keys for " + SlotText(number, id) +
                          "error fixed but physical record deleted");
                    continue;
                }
                for (int32_t pos = PrimaryIndexPos; pos <= lastPos; ++pos) {
                    SelectIndex(pos);
                    AddKey(keys[static_cast<size_t>(pos)].data(), number);
                }
                table.IncRecordCount();
                ++live;
                RebuildTextIndexKeys(record.data(), number);
            } catch (const EDUVUZOEngineError &error) {
                DoLog("Unexpected error '" + error.Message() + "' during rebuild of index keys for " +
                      SlotText(number, id) + "continuing with repair");
            }
        }
    } catch (...) {
        SelectIndex(saved);
        throw;
    }
    SelectIndex(saved);
    return live;
}

} // namespace engine
