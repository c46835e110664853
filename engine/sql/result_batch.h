// Rows of a canned result gathered and written in batches: appending one
// row at a time costs a descent of every index of the result from its root
// and a change of the table (lock, undo scope, flush) per row, where a batch
// pays them once and adds each index's keys along its leaves
// (TDataCursor::AppendRecords). A result that must take its rows one at a
// time (BLOBs, unique keys that are checked, a filter on it) takes them so.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/cursors/data_cursor.h"

namespace engine {

class TResultBatch {
public:
    // Rows go to Result, whose unique keys, if any, need no check when
    // SkipKeyChecks (each ends with the new row's RecordID).
    TResultBatch(TDataCursor &Result, bool SkipKeyChecks);

    // Appends Record (the result's record size) as AppendRecord would with
    // the record's hash set (and may write into it as AppendRecord does);
    // it may reach the table only at the next Flush.
    void Append(std::uint8_t *Record);
    // Writes the rows held. Anything that reads the result, or ends the
    // rows, flushes first.
    void Flush();

    // The most bytes of rows held before they are written.
    static constexpr std::size_t MaxBytes = 16 << 10;

private:
    TDataCursor &FResult;
    bool FSkipKeyChecks;
    bool FBatched;
    std::size_t FRecordSize;
    std::int32_t FMostRows = 1;
    std::int32_t FCount = 0;
    std::unique_ptr<std::uint8_t[]> FRows;
};

} // namespace engine
