// Tables for the navigation tests: a code, a group and a name, with indexes
// of every kind (unique, non-unique, descending, case-insensitive), filled
// through the table builder, and a model of each order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "row_table_fixture.h"

namespace engine::testing {

// Index positions of the navigation table.
inline constexpr int32_t ByCode = 0;
inline constexpr int32_t ByGroup = 1;
inline constexpr int32_t ByCodeDescending = 2;
inline constexpr int32_t ByNameNoCase = 3;

class NavigationTest : public RowTableTest {
protected:
    // Creates the table with its indexes on pages of PageSize.
    void MakeNavTable(const std::string &Name, int32_t PageSize = 1024);
    // The live rows' record numbers in the order of an index (or physical).
    std::vector<int32_t> Order(int32_t IndexPos) const;
    // Selects an index (or physical order) as switching a cursor's index
    // will: bounds and filters again, then before the first record.
    static void UseIndex(TDataCursor &Cursor, int32_t IndexPos);
    // The key of Code in ByCode.
    static std::vector<uint8_t> CodeKey(int32_t Code);
};

} // namespace engine::testing
