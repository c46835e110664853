// The columns of a join target that a statement reads, kept in memory
// between its executions and found by the target's unique integer key: a
// join of each outer row to one inner record by that key (an item to its
// product) costs one probe of a table in memory instead of an index descent
// and a record read, both cache misses where the keys come in no order.
//
// The copy is made by one walk of the table in physical order and holds
// only the columns asked for; a statement that reads another column of the
// record reads the whole record through the index (TSourceTable) and the
// next load keeps that column too. It is dropped when the table's marks
// move (join_values.h: a change of this process or another), and refused,
// until they move, for a table with two records of one key or past the
// memory bound. While it lasts, its bytes are taken from the bound on the
// files' mapped spans (TPhysicalFile::ReserveSpans), so that the copy and
// the pages that reads other than look-ups keep mapped stay within that
// bound together.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/cursors/data_cursor.h"
#include "engine/expressions/expression_token.h"
#include "engine/expressions/stored_values.h"
#include "engine/sql/join_values.h"

namespace engine {

class TKeptJoinValues {
public:
    TKeptJoinValues() = default;
    ~TKeptJoinValues() { Clear(); }
    TKeptJoinValues(const TKeptJoinValues &) = delete;
    TKeptJoinValues &operator=(const TKeptJoinValues &) = delete;

    // The most bytes the copy takes; a larger table is read through its index.
    static constexpr std::size_t MaxBytes = 16 << 20;
    // The bound in force (tests lower it).
    std::size_t FMaxBytes = MaxBytes;

    // Whether the copy stands for Cursor's table keyed by KeyField, with
    // every column of Fields: loaded since the last change, or refused
    // since the last change (Refused() tells which).
    bool Current(TDataCursor &Cursor, std::uint16_t KeyField, const std::vector<std::uint16_t> &Fields) const;
    // Walks Cursor's table (no filter or range may be in effect) in
    // physical order and keeps KeyField (a unique integer key) and Fields of
    // each record. False, holding nothing, for a table past the bound or
    // with two records of one key; the refusal stands until the table
    // changes.
    bool Load(TDataCursor &Cursor, std::uint16_t KeyField, const std::vector<std::uint16_t> &Fields);
    bool Refused() const { return FRefused; }
    // Whether the table changed since the load.
    bool Stale(TDataCursor &Cursor) const { return !(TTableMarks::Of(Cursor) == FMarks); }
    void Clear();

    // The entry of the record whose key is Value, -1 when none has it; false
    // when the copy cannot tell (Value NULL or not an integer).
    bool Find(const TExpToken &Value, std::int32_t &Entry) const;
    // Writes the kept columns of Entry into a record of the table.
    void Scatter(std::int32_t Entry, std::uint8_t *Record) const {
        const std::uint8_t *at = FEntries.data() + static_cast<std::size_t>(Entry) * FEntrySize;
        for (const TSpan &span : FSpans) {
            std::memcpy(Record + span.Offset, at, span.Size);
            at += span.Size;
        }
        // A key placed by value is not stored: its slot tells it.
        if (FDirect)
            StoreInteger(FKeyType, Record + FSpans.front().Offset + 1, FLowest + Entry);
    }
    // Whether the copy holds column FieldNum.
    bool Holds(std::uint16_t FieldNum) const { return FieldNum < FHeld.size() && FHeld[FieldNum] != 0; }
    // A column read beyond the copy: the next load keeps it.
    void Want(std::uint16_t FieldNum);
    const std::vector<std::uint16_t> &Wanted() const { return FWanted; }
    // Loads made, for tests.
    std::int64_t FLoads = 0;

private:
    struct TSpan {
        std::uint16_t Offset = 0;
        std::uint16_t Size = 0;
    };
    std::uint32_t SlotOf(std::int64_t Key) const;
    void DropEntries();
    const std::uint8_t *SlotAt(std::uint32_t Slot) const {
        return FEntries.data() + static_cast<std::size_t>(Slot) * FEntrySize;
    }
    // Keys placed at their offsets from FLowest when they span little more
    // than the records do (only the key's NULL flag stored), else hashed
    // into open addressing.
    bool FDirect = false;
    std::int64_t FLowest = 0;
    bool FLoaded = false;
    bool FRefused = false;
    TTableMarks FMarks;
    std::uint16_t FKeyField = 0;
    std::uint8_t FKeyType = 0;
    std::vector<TSpan> FSpans;
    std::vector<std::uint8_t> FHeld;
    std::vector<std::uint16_t> FWanted;
    std::size_t FEntrySize = 0;
    std::uint32_t FSlots = 0;
    // Slots of FEntrySize bytes, the key's first (its NULL flag alone when
    // placed by value): the flag is 0 in an empty slot.
    std::vector<std::uint8_t> FEntries;
    // The mapped spans FEntries takes from the process's bound.
    std::size_t FReservedSpans = 0;
};

} // namespace engine
