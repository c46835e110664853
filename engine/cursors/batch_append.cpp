// Appending many records as one change: a result table written once (the
// groups of a grouped result) takes its records in batches, each under one
// write lock, one undo scope and one flush, with every index's layout loaded
// once per batch and its keys added in the index's order, so that one leaf
// after another takes them, each key after the first of a leaf without a
// descent from the root. What a batch leaves is what appending the records
// one by one leaves: the same slots, record IDs, hashes and keys.
#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "engine/cursors/data_cursor.h"
#include "engine/sessions/table_undo_scope.h"
#include "engine/storage/tables/data_file.h"
#include "platform/rtl/scope_exit.h"

namespace engine {

bool TDataCursor::CanAppendAsBatch() {
    // Triggers, the error callback's retries, BLOBs, automatic values,
    // checks, words, record locks and views to follow belong to one record
    // at a time.
    return !FRemote && !FCachedUpdates && FSuppressTriggers && FExclusive && !FHasAutoIncFields &&
           !FHasValidityChecks && GetBlobFieldCount() == 0 && !FFiltersInEffect && !FRangeInEffect &&
           OpenTable().GetIndexDefinition(FullTextIndexPos).KeyFieldCount == 0;
}

void TDataCursor::AppendRecords(uint8_t *Records, int32_t Count, bool SetRecordHash) {
    if (Count <= 0)
        return;
    const auto recordSize = static_cast<size_t>(FRecordSize);
    if (!CanAppendAsBatch()) {
        for (int32_t i = 0; i < Count; ++i)
            AppendRecord(Records + size_t(i) * recordSize, false, SetRecordHash, true, false, false);
        return;
    }
    CheckNotReadOnly();
    TDataTable &table = OpenTable();
    const size_t length = static_cast<size_t>(GetPhysicalRecordSize());
    const bool locked = !GetInTransaction();
    if (locked)
        WriteLockTable();
    else
        RefreshIfChanged();
    rtl::TAtExit unlock([&] {
        if (locked)
            WriteUnlockTable();
    });
    const uint8_t saved = FIndexPos;
    rtl::TAtExit restore([&] { SelectIndex(saved); });
    std::vector<int32_t> numbers(static_cast<size_t>(Count));
    // A record's hash covers the bytes after its header, which the steps
    // below leave as they are: the batch's hashes are worked out together.
    std::vector<TMD5Digest> hashes(SetRecordHash ? static_cast<size_t>(Count) : 0);
    if (SetRecordHash)
        CalcRecordHashes(Records, recordSize, Count, hashes.data());
    TDataFile &file = table.DataFile();
    const auto blockSize = static_cast<size_t>(std::max(file.IOBlockSize(), 0));
    {
        TTableUndoScope undo(table);
        TBuffer *appendFrame = nullptr;
        int32_t room = 0;
        for (int32_t i = 0; i < Count; ++i) {
            // The record is made ready in the caller's buffer and stored from
            // there: its header as stored, then its number in bytes 1-4 as
            // AppendRecord leaves it, for its keys to be made from below.
            uint8_t *record = Records + size_t(i) * recordSize;
            const int32_t number = NextFreeRecordNumber();
            PutRecordNo(record, 0);
            SetRecordID(record, false);
            if (SetRecordHash)
                PutRecordHash(record, hashes[size_t(i)]);
            RecordChangeStep(TRecordChangeStep::AllocateRecord);
            // A slot past the last, as the records of a fresh result take,
            // is written in its frame's bytes: no record view per slot, and
            // the frame found once for the slots it holds.
            uint8_t *slot = nullptr;
            if (number == table.PhysicalRecordsUsed() + 1 && length <= blockSize && !FCachedUpdates) {
                if (room == 0)
                    appendFrame = file.AppendFrame(room);
                if (appendFrame != nullptr) {
                    slot = file.AppendBlockBytesIn(*appendFrame);
                    --room;
                }
            }
            if (slot != nullptr) {
                table.SetNextFreeRecordNumber(0);
                RecordChangeStep(TRecordChangeStep::WriteRecord);
                std::memcpy(slot, record, length);
                PutRecordStatus(slot, rsActive);
            } else {
                // A fetch may drop the frame last appended to.
                room = 0;
                TRecord *allocated = nullptr;
                if (!AllocateRecord(allocated) && !AllocateRecord(allocated))
                    Raise(DUVUZO_KEYORRECDELETED);
                rtl::TAtExit put([&] { PutRecord(allocated); });
                RecordChangeStep(TRecordChangeStep::WriteRecord);
                std::memcpy(allocated->Buffer(), record, length);
                allocated->SetStatus(FCachedUpdates ? rsCachedUpdate : rsActive);
                allocated->SetIsDirty(true);
            }
            table.IncRecordCount();
            SetRecordID(record, true);
            PutRecordNo(record, number);
            numbers[size_t(i)] = number;
        }
        std::vector<uint8_t> keys;
        std::vector<int32_t> order(static_cast<size_t>(Count));
        for (int32_t pos = PrimaryIndexPos; pos <= table.IndexCount(); ++pos) {
            SelectIndex(pos);
            const size_t keySize = KeySize();
            keys.assign(size_t(Count) * keySize, 0);
            for (int32_t i = 0; i < Count; ++i)
                GetKeyValues(Records + size_t(i) * recordSize, keys.data() + size_t(i) * keySize);
            std::iota(order.begin(), order.end(), 0);
            const auto keySize32 = static_cast<int32_t>(keySize);
            const auto before = [&](int32_t A, int32_t B) {
                return CompareKeys(keys.data() + size_t(A) * keySize, keys.data() + size_t(B) * keySize, keySize32) < 0;
            };
            // Records written in an index's order come with their keys sorted.
            if (!std::is_sorted(order.begin(), order.end(), before))
                std::stable_sort(order.begin(), order.end(), before);
            IndexTree().AddKeysInOrder(Count, [&](int32_t I, const uint8_t *&Key, int32_t &Number) {
                RecordChangeStep(TRecordChangeStep::AddKey);
                const auto at = size_t(order[size_t(I)]);
                Key = keys.data() + at * keySize;
                Number = numbers[at];
            });
        }
        FlushChange(true, false);
        undo.Commit();
    }
    SelectIndex(saved);
    const uint8_t *last = Records + size_t(Count - 1) * recordSize;
    RefreshRangeAndFilterUpdate(true, last, nullptr);
    SetCurrentRecord(numbers.back());
}

} // namespace engine
