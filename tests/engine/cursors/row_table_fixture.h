// Tables of rows with a code, a group and a name, filled through the table
// builder, with a copy of the live rows that the tests' models sort.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "cursor_fixture.h"
#include "table_builder.h"

namespace engine::testing {

// Field numbers of the row table, and the room of a name.
inline constexpr uint16_t RowCode = 1;
inline constexpr uint16_t RowGroup = 2;
inline constexpr uint16_t RowName = 3;
inline constexpr uint16_t RowNameLength = 12;

struct TableRow {
    int32_t Code = 0;
    int32_t Group = 0;
    std::string Name{};
    int32_t Number = 0;
    int32_t ID = 0;
};

class RowTableTest : public CursorTest {
protected:
    // Creates the table on pages of PageSize with the indexes the caller
    // defined (IndexCount of them secondary), and forgets earlier rows.
    void MakeRowTable(const std::string &Name, int32_t PageSize, const TIndexDefinitions &Indexes, uint8_t IndexCount);
    // An open cursor on the table, kept until the test ends.
    TDataCursor &OpenRows(const std::string &Name, TDataDirectory *Db = nullptr) { return OpenKept(Name, false, Db); }
    // Adds a row through the builder; its number and ID are filled in.
    TableRow &Add(TableBuilder &Builder, TableRow Row);
    void Remove(TableBuilder &Builder, int32_t Number);
    // Removes a fifth of the rows, chosen by Random.
    void RemoveAFifth(TableBuilder &Builder, std::mt19937 &Random);
    // The row a record number holds.
    const TableRow &RowOf(int32_t Number) const;

    std::vector<TableRow> FRows;
};

} // namespace engine::testing
