// Records put into and taken out of a table the way the record changes
// will, until those exist: a slot allocated, its fields written, every
// index's key added under the table's write lock, the counts moved and the
// table flushed; and the reverse for a delete.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/cursors/data_cursor.h"

namespace engine::testing {

class TableBuilder {
public:
    // Cursor: an open cursor of the table used for nothing else, as its
    // active index changes on the way.
    explicit TableBuilder(TDataCursor &Cursor) : FCursor(Cursor) {}

    // A new record whose fields Fill writes with PutField; its number.
    int32_t Insert(const std::function<void(TDataCursor &Cursor, uint8_t *Record)> &Fill);
    // Record Number and every key of it taken out.
    void Delete(int32_t Number);
    // The record as its slot holds it.
    std::vector<uint8_t> Read(int32_t Number);

private:
    // Runs Change for every index of the table with its key of Record.
    void ForEachKey(const uint8_t *Record, const std::function<void(const uint8_t *Key)> &Change);

    TDataCursor &FCursor;
};

} // namespace engine::testing
