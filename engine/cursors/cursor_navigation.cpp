// Stand-ins for the cursor's navigation, index selection and filters, which
// come with the index trees: each does the least that is right for a cursor
// that cannot move yet, and says so.
#include <algorithm>

#include "engine/cursors/data_cursor.h"

namespace engine {

// Bounds of the whole table: 1 to its record count.
void TDataCursor::RefreshRangeAndFilters() {
    FBeginSequenceNumber = 1;
    FEndSequenceNumber = OpenTable().RecordCount();
}

void TDataCursor::RefreshRangeAndFilterUpdate(bool /*RecordUpdated*/, const uint8_t * /*RecordBuffer*/,
                                              const uint8_t * /*OldRecordBuffer*/) {
    RefreshRangeAndFilters();
}

void TDataCursor::RefreshRangeAndFilterDelete(bool /*RecordDeleted*/, const uint8_t * /*RecordBuffer*/) {
    RefreshRangeAndFilters();
}

// Leaves the position where it is (BOF after an open).
void TDataCursor::RepositionCurrentRecord() {}

int32_t TDataCursor::GetPhysicalRecordNumber() const {
    return FCurRecordNumber;
}

void TDataCursor::SetCurrentRecord(int32_t RecNumber) {
    FCurRecordNumber = RecNumber;
    FBOF = false;
    FEOF = false;
    RefreshCurrentRecord(0);
}

// A read that saw another process's change is made once more.
void TDataCursor::RefreshCurrentRecord(uint8_t Direction) {
    uint8_t *current = FCurrentRecord->Buffer();
    std::fill_n(current, FRecordSize, uint8_t{0});
    const int32_t number = GetPhysicalRecordNumber();
    FCurrentRecord->SetNumber(number);
    if (number == 0)
        return;
    for (int attempt = 0; attempt < 2; ++attempt) {
        TRecord *record = nullptr;
        if (GetRecord(number, true, Direction, true, record)) {
            record->CopyToBuffer(current);
            PutRecord(record);
            break;
        }
    }
    CalculateExpressionFields(current);
}

// Every record is visible until ranges and filters exist.
void TDataCursor::VerifyCurrentRecord(uint8_t /*Direction*/) {}

// Before the first record.
void TDataCursor::SetToBegin() {
    FBOF = true;
}

// No filters exist yet.
bool TDataCursor::HasActiveCallbackFilter() const {
    return false;
}

// The record asked for only.
int32_t TDataCursor::GetReadAheadCount(int32_t /*ReadAheadBuffers*/, uint8_t /*Direction*/) {
    ++FTotalReadAheads;
    ++FTotalSizeReadAheads;
    return 1;
}

// The smaller of the cache's count and the blocks the BLOB fetch asked for.
int32_t TDataCursor::GetBlobReadAheadCount(int32_t ReadAheadBuffers) {
    return std::min(ReadAheadBuffers, FReadAheadBlocks);
}

} // namespace engine
