/*
 * Writes, deletes and reads single records by driving a cursor's slot, key and count calls
 * directly. Insert and Delete hold the table's write lock through a Change object, pass over the
 * indexes with ForEachKey and flush before the lock goes. Delete builds its keys from the bytes
 * that Read returns.
 */
#include "table_builder.h"

#include <cstring>

#include "gtest/gtest.h"

namespace engine::testing {

namespace {

// The write lock and the flush of one change.
class Change {
public:
    explicit Change(TDataCursor &Cursor) : FCursor(Cursor) { FCursor.WriteLockTable(); }
    // Unlocking in the destructor releases the write lock on an exception too, for instance one
    // thrown by Fill.
    ~Change() { FCursor.WriteUnlockTable(); }
    void Flush() { FCursor.FlushBuffers(true, false, true, true, false); }

private:
    TDataCursor &FCursor;
};

} // namespace

void TableBuilder::ForEachKey(const uint8_t *Record, const std::function<void(const uint8_t *Key)> &Change) {
    // SelectIndex moves the cursor's active index, so its position is put back after the loop.
    // Position 0 is the primary index, so an IndexCount of 2 gives three keys.
    const int32_t saved = FCursor.IndexPos();
    std::vector<uint8_t> key(KeyBufferSize);
    for (int32_t pos = 0; pos <= FCursor.DataTable()->IndexCount(); ++pos) {
        FCursor.SelectIndex(pos);
        FCursor.GetKeyValues(Record, key.data());
        Change(key.data());
    }
    FCursor.SelectIndex(saved);
}

int32_t TableBuilder::Insert(const std::function<void(TDataCursor &Cursor, uint8_t *Record)> &Fill) {
    Change change(FCursor);
    std::vector<uint8_t> values(size_t(FCursor.RecordSize()));
    FCursor.ClearRecord(values.data());
    Fill(FCursor, values.data());
    TRecord *record = nullptr;
    EXPECT_TRUE(FCursor.AllocateRecord(record));
    const int32_t number = record->Number();
    const size_t header = size_t(FCursor.GetPhysicalRecordSize());
    // The slot's header stays the slot's; the fields come from the values.
    std::vector<uint8_t> image(record->Buffer(), record->Buffer() + header);
    const TFieldDefinition &first = *FCursor.GetPhysicalFieldDefinitionByPos(1);
    // Relies on physical field 1 having the lowest offset, as the bytes before it are kept from
    // the slot.
    std::memcpy(image.data() + first.Offset, values.data() + first.Offset, header - first.Offset);
    std::memcpy(record->Buffer(), image.data(), header);
    record->SetStatus(rsActive);
    record->SetID(FCursor.NextRecordID());
    record->SetIsDirty(true);
    // Copied once the status and ID are set and before PutRecord hands the record back, because
    // the keys are built from it afterwards.
    std::vector<uint8_t> stored(record->Buffer(), record->Buffer() + header);
    FCursor.PutRecord(record);
    ForEachKey(stored.data(), [&](const uint8_t *Key) { FCursor.AddKey(Key, number); });
    FCursor.DataTable()->IncRecordCount();
    change.Flush();
    return number;
}

void TableBuilder::Delete(int32_t Number) {
    Change change(FCursor);
    // The keys come from the stored bytes, so these are read before the slot is released.
    const std::vector<uint8_t> stored = Read(Number);
    ForEachKey(stored.data(), [&](const uint8_t *Key) { FCursor.DeleteKey(Key); });
    TRecord *record = nullptr;
    EXPECT_TRUE(FCursor.GetRecord(Number, false, 0, false, record));
    FCursor.ReleaseRecord(*record);
    record->SetIsDirty(true);
    FCursor.PutRecord(record);
    FCursor.DataTable()->DecRecordCount();
    change.Flush();
}

std::vector<uint8_t> TableBuilder::Read(int32_t Number) {
    TRecord *record = nullptr;
    // A read that saw another process's change is made once more.
    if (!FCursor.GetRecord(Number, false, 0, false, record)) {
        EXPECT_TRUE(FCursor.GetRecord(Number, false, 0, false, record));
    }
    // Copied out before PutRecord, after which the buffer is no longer this method's to read.
    std::vector<uint8_t> copy(record->Buffer(), record->Buffer() + FCursor.GetPhysicalRecordSize());
    FCursor.PutRecord(record);
    // A read that missed the cache took the read lock.
    FCursor.ReadUnlockTable();
    return copy;
}

} // namespace engine::testing
