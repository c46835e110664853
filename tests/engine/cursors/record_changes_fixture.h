// A table of items with three indexes and a memo, changed through the
// cursor's record operations, and the means to compare the whole table
// before and after a change.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cursor_fixture.h"

namespace engine::testing {

// Fields of "itens": Code (the primary index), Name (index "ByName", not
// unique), Notes (a memo) and Shelf (index "ByShelf", unique).
inline constexpr uint16_t ItemCode = 1;
inline constexpr uint16_t ItemName = 2;
inline constexpr uint16_t ItemNotes = 3;
inline constexpr uint16_t ItemShelf = 4;

TableDescription ItemsDescription(int32_t BlobBlockSize = 64);

struct Item {
    int32_t Code = 0;
    std::string Name{};
    int32_t Shelf = 0;
    // A memo written through a BLOB handle of the buffer; none leaves the
    // field as the buffer holds it.
    std::optional<std::string> Notes{};
};

// Helpers are public: the tables of cases call them.
class RecordChangeTest : public CursorTest {
public:
    void TearDown() override;
    // Creates "itens" (in Db, else the folder) with Items appended.
    void MakeItems(const std::vector<Item> &Items = {}, TDataDirectory *Db = nullptr, int32_t BlobBlockSize = 64);
    // An open cursor on "itens", kept until the test ends.
    TDataCursor &OpenItems(bool Exclusive = false, TDataDirectory *Db = nullptr) {
        return OpenKept("itens", Exclusive, Db);
    }
    // A new record buffer holding Values.
    std::vector<uint8_t> Row(TDataCursor &Cursor, const Item &Values);
    // Values written over a record buffer (the memo through a handle).
    void Fill(TDataCursor &Cursor, std::vector<uint8_t> &Buffer, const Item &Values);
    // Appends Values with its hash: the new record's number.
    int32_t AppendItem(TDataCursor &Cursor, const Item &Values);
    // Record Number made current and an edit begun: the caller's copy.
    std::vector<uint8_t> Edit(TDataCursor &Cursor, int32_t Number);
    // Record Number made current: the caller's copy, without an edit.
    std::vector<uint8_t> Current(TDataCursor &Cursor, int32_t Number);
    // The code of the record in a buffer.
    int32_t CodeIn(TDataCursor &Cursor, const std::vector<uint8_t> &Buffer);
    // Everything a change may touch, as text: the counters, every slot's
    // bytes, every live record's memo and which of its keys each index
    // holds with the index's key count.
    std::string Dump(TDataCursor &Cursor);
    // Every index verifies and holds one key per live record, and the
    // record count is the number of live slots.
    void ExpectValid(TDataCursor &Cursor);
    // Record ID, code and memo of every live record of the table, in slot
    // order, through a cursor that verifies every index (closed again).
    std::string LiveRows(const std::string &Table);

    // For the kill tests ------------------------------------------------------
    // Small caches: a change fills them, and nothing of it may be written to
    // make room.
    static void UseSmallCaches(TDataEngine &Engine);
    // The files of the folder named Names kept as they are now, and written
    // back over them (the cursors closed first).
    void KeepFiles(const std::vector<std::string> &Names);
    void PutFilesBack();
    // Keeps none from now on (KeepFiles starts a new set).
    void ForgetKeptFiles();

private:
    std::vector<std::string> FKeptPaths;
    std::vector<std::vector<uint8_t>> FKeptFiles;
};

} // namespace engine::testing
