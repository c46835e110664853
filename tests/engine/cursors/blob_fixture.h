// BLOB values written and read the way the record changes will: a value
// opened on a copy of a record's slot, written back into the table's cache
// and the slot written by hand under the write lock and an undo scope, then
// flushed; and a table whose memo field's block size and compression a test
// chooses.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cursor_fixture.h"

namespace engine::testing {

// The memo field of the stock layout.
inline constexpr uint16_t NotesField = 3;

// Record Number as its slot holds it, RecordSize bytes.
std::vector<uint8_t> SlotCopy(TDataCursor &Cursor, int32_t Number);
// Writes Record into its slot (the number its header names) as it stands.
void WriteSlot(TDataCursor &Cursor, const std::vector<uint8_t> &Record);
// Runs Body as a record change does: under the table's write lock and an
// undo scope, flushed (the BLOB header too when Body says it wrote BLOBs)
// once it succeeded; the engine's handles are freed on every path. 0, or
// the error that left the table as it was.
uint16_t ChangeTable(TDataCursor &Cursor, const std::function<bool()> &Body);
// Sets the memo of record Number to Value and flushes: 0, or the error that
// left the table as it was.
uint16_t WriteMemo(TDataCursor &Cursor, int32_t Number, const std::string &Value, uint16_t Field = NotesField);
// The memo of record Number, opened read-only from its slot and freed again.
std::string ReadMemo(TDataCursor &Cursor, int32_t Number, uint16_t Field = NotesField);
// Deletes record Number as a delete does: its BLOBs cut to nothing, the slot
// released; flushed.
void DeleteByHand(TDataCursor &Cursor, int32_t Number);
// Bytes that do not compress, from a seed.
std::string Noise(size_t Size, uint32_t Seed);

class BlobTest : public CursorTest {
protected:
    // Creates "notas" (code, name, memo at Compression) with one record per
    // code, written out.
    void MakeNotes(const std::vector<int32_t> &Codes, int32_t BlobBlockSize = 512, uint8_t Compression = 0);
    // An open cursor on "notas", kept until the test ends.
    TDataCursor &OpenNotes(bool Exclusive = false) { return OpenKept("notas", Exclusive); }
    // The header of a block as the cache holds it.
    TBlockHeader BlockOf(TDataCursor &Cursor, int32_t Number);
    // The first block and the signature the slot of record Number holds.
    std::pair<int32_t, int32_t> MemoReference(TDataCursor &Cursor, int32_t Number);
    // Where a block's header lies in the BLOB file.
    int64_t BlockPosition(int32_t Number) const { return 512 + int64_t(Number - 1) * FBlockSize; }
    std::string BlobPath() { return PathOf("notas.blb"); }

    int32_t FBlockSize = 512;
};

} // namespace engine::testing
