// Cursors on the session fixture's folder: cursors made and named, tables
// created through a cursor, and the folder's listing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "../sessions/session_fixture.h"
#include "engine/cursors/data_cursor.h"

namespace engine::testing {

// A table's description as a cursor's create takes it.
struct TableDescription {
    std::vector<TFieldDefinition> Fields;
    uint8_t IndexCount = 0;
    TIndexDefinitions Indexes{};
    int32_t IndexPageSize = 1024;
    int32_t BlobBlockSize = 512;
    int32_t LastAutoIncID = 0;
    std::string Description{};
    bool Encrypted = false;
    std::string Password{};
};

// Fields numbered 1, 2, ... in their order.
std::vector<TFieldDefinition> Numbered(std::vector<TFieldDefinition> Fields);

// Code (integer) and Name (string of 20), with Notes (memo) WithBlob; the
// primary index on Code.
TableDescription StockDescription(bool WithBlob = false);

class CursorTest : public SessionTest {
protected:
    // Kept cursors close before the session goes.
    void TearDown() override;
    // A closed cursor of the folder's database (or Db) naming the table.
    std::unique_ptr<TDataCursor> NewCursor(const std::string &Name, bool Exclusive = false,
                                           TDataDirectory *Db = nullptr);
    // An open cursor on the table, kept until the test ends.
    TDataCursor &OpenKept(const std::string &Name, bool Exclusive = false, TDataDirectory *Db = nullptr);
    // Creates the table through an exclusive cursor and closes it again.
    void Create(const std::string &Name, TableDescription Description, bool Overwrite = false);
    // The same cursor's create, leaving the cursor as the create leaves it.
    void CreateWith(TDataCursor &Cursor, TableDescription &Description, bool Overwrite = false, bool LeaveOpen = false);
    // Creates the stock table with Codes as its records, written out.
    void StockTable(const std::string &Name, const std::vector<int32_t> &Codes, bool WithBlob = false);
    // The names in the folder, sorted.
    std::vector<std::string> Listing();
    std::string PathOf(const std::string &Name) { return FFolder.File(Name); }

    std::vector<std::unique_ptr<TDataCursor>> FCursors;
};

} // namespace engine::testing
