/*
 * Keeps one fixed-size entry per key in a single byte array, holding the key column and the
 * requested fields of each record. Load chooses between placing entries by key value and hashing
 * them, fills them in one walk, and refuses the table if it is too large, a key repeats or the
 * table changes meanwhile. Current tells whether the last outcome, loaded or refused, still
 * stands, and Find then turns a join value into an entry number.
 */
#include "engine/sql/kept_join_values.h"

#include <algorithm>

#include "engine/expressions/stored_values.h"
#include "engine/storage/physical_file.h"

namespace engine {

namespace {

// The key of a record, false for NULL.
bool RecordKey(const TFieldDefinition &Key, const std::uint8_t *Record, std::int64_t &Value) {
    if (Record[Key.Offset] == 0)
        return false;
    Value = LoadInteger(Key.DataType, Record + Key.Offset + 1);
    return true;
}

// Puts the cursor back on its index however the walk ends.
class TIndexKept {
public:
    explicit TIndexKept(TDataCursor &Cursor) : FCursor(Cursor), FIndexPos(Cursor.IndexPos()) {}
    // A destructor is noexcept by default; this one lets an exception from SetIndexPos reach the
    // caller of the walk.
    ~TIndexKept() noexcept(false) {
        if (FCursor.IndexPos() != FIndexPos)
            FCursor.SetIndexPos(FIndexPos);
    }
    TIndexKept(const TIndexKept &) = delete;
    TIndexKept &operator=(const TIndexKept &) = delete;

private:
    TDataCursor &FCursor;
    std::uint8_t FIndexPos;
};

} // namespace

// A refusal counts as current whatever Fields asks for, so a table that was refused is not walked
// again until its marks or the key field change.
bool TKeptJoinValues::Current(TDataCursor &Cursor, std::uint16_t KeyField,
                              const std::vector<std::uint16_t> &Fields) const {
    if ((!FLoaded && !FRefused) || FKeyField != KeyField || Stale(Cursor))
        return false;
    return FRefused || std::all_of(Fields.begin(), Fields.end(), [this](std::uint16_t Field) { return Holds(Field); });
}

void TKeptJoinValues::Clear() {
    DropEntries();
    FLoaded = false;
    FRefused = false;
}

void TKeptJoinValues::DropEntries() {
    FEntries.clear();
    // clear alone keeps the vector's capacity, so the shrink asks for the memory back before the
    // reserved spans are released. Zeroing their count below keeps a second call from releasing
    // them twice.
    FEntries.shrink_to_fit();
    TPhysicalFile::ReleaseSpans(FReservedSpans);
    FReservedSpans = 0;
}

void TKeptJoinValues::Want(std::uint16_t FieldNum) {
    if (std::find(FWanted.begin(), FWanted.end(), FieldNum) == FWanted.end())
        FWanted.push_back(FieldNum);
}

// Multiplies the key, keeps the upper 32 bits and scales them to 0 through FSlots - 1 without a
// division. Key 1 hashes to 0x9E3779B9, which lands in slot 9 of 16.
std::uint32_t TKeptJoinValues::SlotOf(std::int64_t Key) const {
    const auto hash = static_cast<std::uint32_t>((static_cast<std::uint64_t>(Key) * 0x9E3779B97F4A7C15ull) >> 32);
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(hash) * FSlots) >> 32);
}

bool TKeptJoinValues::Load(TDataCursor &Cursor, std::uint16_t KeyField, const std::vector<std::uint16_t> &Fields) {
    Clear();
    ++FLoads;
    // The marks before the reads: a change met during them shows as stale.
    FMarks = TTableMarks::Of(Cursor);
    FKeyField = KeyField;
    const TFieldDefinition &key = *Cursor.GetPhysicalFieldDefinition(KeyField);
    FKeyType = key.DataType;

    // The keys at both ends of the key's index (the cursor's): a table whose
    // keys leave few gaps has them placed by value.
    const std::size_t count = static_cast<std::size_t>(std::max(Cursor.TotalRecordCount(), 0));
    std::vector<std::uint8_t> record(static_cast<std::size_t>(Cursor.RecordSize()));
    std::int64_t first = 0, last = 0;
    Cursor.SetToBegin();
    bool ends = Cursor.GetNextRecord(record.data()) == 0 && RecordKey(key, record.data(), first);
    Cursor.SetToEnd();
    ends = ends && Cursor.GetPriorRecord(record.data()) == 0 && RecordKey(key, record.data(), last);
    // The index may run in either direction, so the first key read can be the larger one.
    FLowest = std::min(first, last);
    const std::int64_t highest = std::max(first, last);
    // The subtraction is unsigned because the distance between two 64-bit keys can overflow a
    // signed integer. With 100 records the limit is 125: keys 1 to 120 lie 119 apart and are
    // placed by value, keys 1 to 126 are hashed. A NULL key at either end also means hashing.
    FDirect = ends && static_cast<std::uint64_t>(highest) - static_cast<std::uint64_t>(FLowest) < count + count / 4;

    // The key's span comes first, so an entry's first byte is the key's null flag. Placed by
    // value, the slot number already gives the key and the flag is enough; hashed entries need the
    // value too, for comparing.
    FSpans.assign(1, {key.Offset, static_cast<std::uint16_t>(FDirect ? 1 : key.DataSize + 1)});
    FHeld.assign(static_cast<std::size_t>(Cursor.GetPhysicalFieldCount()) + 1, 0);
    FHeld[KeyField] = 1;
    for (std::uint16_t number : Fields) {
        const TFieldDefinition *field = Cursor.GetPhysicalFieldDefinition(number);
        // Skips unknown fields, repeats and the key itself, so no column is copied twice.
        if (field == nullptr || number >= FHeld.size() || FHeld[number] != 0)
            continue;
        FHeld[number] = 1;
        FSpans.push_back({field->Offset, static_cast<std::uint16_t>(field->DataSize + 1)});
    }
    FEntrySize = 0;
    for (const TSpan &span : FSpans)
        FEntrySize += span.Size;
    // By value, each key from lowest to highest has a slot, gaps included. Hashed, 300 records get
    // 400 slots; the spare ones keep probes short and give them an empty slot to stop at.
    const std::size_t slots =
        FDirect ? static_cast<std::size_t>(highest - FLowest) + 1 : std::max<std::size_t>(16, count + count / 3);
    // Set ahead of the size test and the walk, so that each failing return below leaves the
    // refusal standing; only a completed load clears it.
    FRefused = true;
    if (slots * FEntrySize > FMaxBytes)
        return false;
    FSlots = static_cast<std::uint32_t>(slots);
    // Taken before the walk, whose reads map the table's file.
    FReservedSpans = TPhysicalFile::ReserveSpans(slots * FEntrySize);
    // Zero in an entry's first byte marks an empty slot. Records with a NULL key are never stored,
    // so a filled slot cannot look empty.
    FEntries.assign(slots * FEntrySize, 0);

    bool whole = true;
    {
        // The inner block ends before the staleness check, so the cursor has its index position
        // back by then.
        TIndexKept kept(Cursor);
        Cursor.SetIndexPos(255);
        Cursor.SetToBegin();
        std::size_t read = 0;
        while (whole && Cursor.GetNextRecord(record.data()) == 0) {
            std::int64_t value = 0;
            // More records than counted: the table changed under the walk.
            whole = ++read <= count;
            if (!whole || !RecordKey(key, record.data(), value))
                continue;
            std::uint32_t slot = 0;
            if (FDirect) {
                const std::uint64_t offset = static_cast<std::uint64_t>(value) - static_cast<std::uint64_t>(FLowest);
                // A key outside the range read at the two ends, or a slot already taken, means the
                // table does not fit this layout and ends the walk.
                whole = value >= FLowest && offset < FSlots;
                slot = static_cast<std::uint32_t>(offset);
                whole = whole && SlotAt(slot)[0] == 0;
            } else {
                // Steps on from the hashed slot, wrapping at the end, until one is free. Meeting
                // the same key on the way ends the load, since an entry can stand for only one
                // record.
                for (slot = SlotOf(value); SlotAt(slot)[0] != 0;) {
                    if (LoadInteger(FKeyType, SlotAt(slot) + 1) == value) {
                        whole = false;
                        break;
                    }
                    if (++slot == FSlots)
                        slot = 0;
                }
            }
            if (!whole)
                break;
            std::uint8_t *at = FEntries.data() + static_cast<std::size_t>(slot) * FEntrySize;
            for (const TSpan &span : FSpans) {
                std::memcpy(at, record.data() + span.Offset, span.Size);
                at += span.Size;
            }
        }
    }
    if (!whole || Stale(Cursor)) {
        // Two records of one key, or a change met: refused until the marks
        // move (a change met moved them already).
        DropEntries();
        return false;
    }
    FRefused = false;
    FLoaded = true;
    return true;
}

// False means no answer can be given here: nothing is loaded, or Value is NULL or not an integer.
// True with Entry at -1 means that no record has this key.
bool TKeptJoinValues::Find(const TExpToken &Value, std::int32_t &Entry) const {
    std::int64_t value = 0;
    if (!FLoaded || !JoinConstantInteger(Value, value))
        return false;
    Entry = -1;
    if (FDirect) {
        // With a lowest key of 5, value 9 is entry 4. An empty slot there is a gap in the keys and
        // leaves Entry at -1.
        const std::uint64_t offset = static_cast<std::uint64_t>(value) - static_cast<std::uint64_t>(FLowest);
        if (value >= FLowest && offset < FSlots && SlotAt(static_cast<std::uint32_t>(offset))[0] != 0)
            Entry = static_cast<std::int32_t>(offset);
        return true;
    }
    // Follows the same path as Load's insertion. Entries are never removed one by one, so the
    // first empty slot proves the key absent.
    for (std::uint32_t slot = SlotOf(value); SlotAt(slot)[0] != 0;) {
        if (LoadInteger(FKeyType, SlotAt(slot) + 1) == value) {
            Entry = static_cast<std::int32_t>(slot);
            return true;
        }
        if (++slot == FSlots)
            slot = 0;
    }
    return true;
}

} // namespace engine
