/*
 * Copies the records a cursor yields into one byte array and groups their positions by the value
 * of one integer field. Load has to succeed first; Rows then picks a list of positions, and Record
 * turns a position into that record's bytes. A value that cannot be read as an integer gets the
 * full list, so its rows still need the join's own test.
 */
#include "engine/sql/join_values.h"

#include "engine/expressions/stored_values.h"
#include "engine/sessions/data_table.h"

namespace engine {

TTableMarks TTableMarks::Of(TDataCursor &Cursor) {
    TDataTable &table = *Cursor.DataTable();
    return {&table, table.LastDataUpdateStamp(), table.LastIndexUpdateStamp(), table.LastBlobUpdateStamp(),
            table.ChangeGeneration()};
}

bool JoinConstantInteger(const TExpToken &Value, std::int64_t &Integer) {
    if (Value.FIsNull)
        return false;
    // The width the type needs: 8, 4 or 2 bytes. Types that are not integers also come out as 2
    // here, and the next test turns them away.
    const std::int32_t size = Value.FDataType == dtLargeInt ? 8 : Value.FDataType == dtInteger ? 4 : 2;
    if (!IsIntegerType(Value.FDataType) || Value.FInvalidValue || Value.DataSize() < size)
        return false;
    const std::uint8_t *bytes = const_cast<TExpToken &>(Value).Value();
    if (bytes == nullptr)
        return false;
    Integer = LoadInteger(Value.FDataType, bytes);
    return true;
}

bool TJoinValues::Load(TDataCursor &Cursor, std::uint16_t FieldNum) {
    Clear();
    const TFieldDefinition &field = *Cursor.GetPhysicalFieldDefinition(FieldNum);
    FRecordSize = static_cast<std::size_t>(Cursor.RecordSize());
    // Each record costs its bytes, its places in the lists and a share of
    // its value's group.
    const std::size_t most = FMaxBytes / (FRecordSize + RowOverhead);
    // Refuses before reading anything when the count is already too high. With 104-byte records a
    // row costs 200 bytes, so 4194304 bytes allow 20971 rows.
    if (static_cast<std::size_t>(std::max(Cursor.GetRecordCount(), 0)) > most)
        return false;
    // The stamps before the reads: a change met during them shows as stale.
    FMarks = TTableMarks::Of(Cursor);
    std::vector<std::uint8_t> record(FRecordSize);
    Cursor.SetToBegin();
    std::int32_t row = 0;
    while (Cursor.GetNextRecord(record.data()) == 0) {
        // The walk may yield more rows than the count promised, so the bound is tested again
        // before each row is stored.
        if (static_cast<std::size_t>(row) >= most) {
            Clear();
            return false;
        }
        FRecords.insert(FRecords.end(), record.begin(), record.end());
        FAll.push_back(row);
        // The byte at the field's offset is zero for NULL; the value starts one byte later.
        if (record[field.Offset] == 0)
            FNulls.push_back(row);
        else
            FByValue[LoadInteger(field.DataType, record.data() + field.Offset + 1)].push_back(row);
        ++row;
    }
    return true;
}

void TJoinValues::Clear() {
    FRecords.clear();
    FByValue.clear();
    FNulls.clear();
    FAll.clear();
}

bool TJoinValues::Stale(TDataCursor &Cursor) const {
    return !(TTableMarks::Of(Cursor) == FMarks);
}

// The reference points into this object, so a later Load or Clear invalidates what it lists. FNone
// stays empty to give an absent value something to refer to.
const std::vector<std::int32_t> &TJoinValues::Rows(const TExpToken &Value) const {
    if (Value.FIsNull)
        return FNulls;
    std::int64_t integer = 0;
    if (!JoinConstantInteger(Value, integer))
        return FAll;
    const auto found = FByValue.find(integer);
    return found != FByValue.end() ? found->second : FNone;
}

bool TJoinValues::Exact(const TExpToken &Value) {
    std::int64_t integer = 0;
    return JoinConstantInteger(Value, integer);
}

} // namespace engine
