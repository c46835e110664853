// A table for key searches and ranges: a code, a group and a name, with
// indexes of one and two fields, unique and not, a descending field and a
// case-insensitive one, and a model of each index's order.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "row_table_fixture.h"

namespace engine::testing {

// Index positions of the find table.
// Group, Code: the primary index.
inline constexpr int32_t KeyGroupCode = 0;
// Name, Code: unique, case-sensitive.
inline constexpr int32_t KeyNameCode = 1;
// Group descending, Name: not unique.
inline constexpr int32_t KeyGroupDownName = 2;
// Name: not unique, case-insensitive.
inline constexpr int32_t KeyNameNoCase = 3;
// Code: unique.
inline constexpr int32_t KeyCode = 4;
inline constexpr int32_t FindIndexes[] = {KeyGroupCode, KeyNameCode, KeyGroupDownName, KeyNameNoCase, KeyCode};

class FindTest : public RowTableTest {
protected:
    void MakeFindTable(const std::string &Name, int32_t PageSize = 1024);
    // A record buffer of the cursor holding the row's values.
    static std::vector<uint8_t> RecordOf(TDataCursor &Cursor, const TableRow &Row);

    // -1, 0, 1: A against B in the order of Index over Fields leading key
    // fields and Partial bytes of the next one's name (Fields -1: the
    // whole key, record ID included).
    static int CompareRows(int32_t Index, const TableRow &A, const TableRow &B, int Fields, int Partial = 0);
    // The live rows in the order of Index.
    std::vector<TableRow> Sorted(int32_t Index) const;
    // The record numbers the cursor walks from its first record to its last.
    static std::vector<int32_t> Walk(TDataCursor &Cursor);
    // Selects an index and moves before its first record, as switching a
    // cursor's index does.
    static void Use(TDataCursor &Cursor, int32_t Index);
};

} // namespace engine::testing
