#include "engine/sql/result_batch.h"

#include <algorithm>
#include <cstring>

namespace engine {

TResultBatch::TResultBatch(TDataCursor &Result, bool SkipKeyChecks)
    : FResult(Result), FSkipKeyChecks(SkipKeyChecks), FBatched(SkipKeyChecks && Result.CanAppendAsBatch()),
      FRecordSize(static_cast<std::size_t>(Result.RecordSize())) {
    if (FBatched) {
        FMostRows =
            static_cast<std::int32_t>(std::max<std::size_t>(1, MaxBytes / std::max<std::size_t>(FRecordSize, 1)));
        // Not cleared: each row is copied in whole before it is read, so a
        // result of a few rows touches the memory of those rows only.
        FRows.reset(new std::uint8_t[static_cast<std::size_t>(FMostRows) * FRecordSize]);
    }
}

void TResultBatch::Append(std::uint8_t *Record) {
    if (!FBatched) {
        FResult.AppendRecord(Record, false, true, FSkipKeyChecks, false, false);
        return;
    }
    std::memcpy(FRows.get() + static_cast<std::size_t>(FCount) * FRecordSize, Record, FRecordSize);
    if (++FCount == FMostRows)
        Flush();
}

void TResultBatch::Flush() {
    if (FCount == 0)
        return;
    const std::int32_t count = FCount;
    // Rows that fail to go are not offered again.
    FCount = 0;
    FResult.AppendRecords(FRows.get(), count, true);
}

} // namespace engine
