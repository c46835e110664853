// The records of a join target held in memory for one execution, grouped by
// the value of one integer column: a join on an equality with a column that
// no index leads finds each outer row's matches by that value, instead of
// the target's filter reading every record again for every outer row.
// The records are read once, through the target cursor's own filters and in
// its order, so that each group lists them in the order the filter's walk
// would give.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/cursors/data_cursor.h"
#include "engine/expressions/expression_token.h"

namespace engine {

// What a copy of a table's records is checked against: the files' stamps,
// which another process's change moves, and the table's change generation,
// which every change this process makes or sees moves (a stamp may come
// back to a value it had).
struct TTableMarks {
    const void *Table = nullptr;
    std::int32_t Data = 0;
    std::int32_t Index = 0;
    std::int32_t Blob = 0;
    std::uint64_t Generation = 0;

    static TTableMarks Of(TDataCursor &Cursor);
    bool operator==(const TTableMarks &) const = default;
};

// The integer a join constant holds; false for NULL, for a value that is
// not an integer and for one cut short.
bool JoinConstantInteger(const TExpToken &Value, std::int64_t &Integer);

class TJoinValues {
public:
    // The most record bytes held; a larger target is read through its filter.
    static constexpr std::size_t MaxBytes = 4 << 20;
    // The bytes a record costs beyond its own, counted against MaxBytes.
    static constexpr std::size_t RowOverhead = 96;

    // The bound in force (tests lower it).
    std::size_t FMaxBytes = MaxBytes;

    // Reads the visible records of Cursor, grouped by field FieldNum (an
    // integer column). False, holding nothing, when they would take more
    // than FMaxBytes.
    bool Load(TDataCursor &Cursor, std::uint16_t FieldNum);
    void Clear();
    // Whether the table changed since the load: another process's change
    // let in at a pacing point of the read locks.
    bool Stale(TDataCursor &Cursor) const;

    // The records (positions in the load's order) that may equal Value:
    // those of its value (NULL matches NULL), or every record for a value
    // that is not an integer.
    const std::vector<std::int32_t> &Rows(const TExpToken &Value) const;
    // Whether every record that Rows(Value) lists holds Value itself, so
    // that the join's equality needs no test on them: a value that is an
    // integer, whose group holds exactly the records of that value.
    static bool Exact(const TExpToken &Value);
    const std::uint8_t *Record(std::int32_t Row) const {
        return FRecords.data() + static_cast<std::size_t>(Row) * FRecordSize;
    }

private:
    std::vector<std::uint8_t> FRecords;
    std::size_t FRecordSize = 0;
    std::unordered_map<std::int64_t, std::vector<std::int32_t>> FByValue;
    std::vector<std::int32_t> FNulls;
    std::vector<std::int32_t> FAll;
    std::vector<std::int32_t> FNone;
    TTableMarks FMarks;
};

} // namespace engine
