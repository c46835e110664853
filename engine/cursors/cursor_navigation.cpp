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

// Leaves the position where it is (BOF after an open).
void TDataCursor::RepositionCurrentRecord() {}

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
