// Tables for the navigation tests: a code, a group and a name, with indexes
// of every kind (unique, non-unique, descending, case-insensitive), filled
// through the table builder, and a model of each order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cursor_fixture.h"
#include "table_builder.h"

namespace engine::testing {

// Field numbers and index positions of the navigation table.
inline constexpr int32_t NavCode = 1;
inline constexpr int32_t NavGroup = 2;
inline constexpr int32_t NavName = 3;
inline constexpr int32_t ByCode = 0;
inline constexpr int32_t ByGroup = 1;
inline constexpr int32_t ByCodeDescending = 2;
inline constexpr int32_t ByNameNoCase = 3;

struct NavRow {
    int32_t Code = 0;
    int32_t Group = 0;
    std::string Name{};
    int32_t Number = 0;
    int32_t ID = 0;
};

class NavigationTest : public CursorTest {
protected:
    void TearDown() override;
    // Creates the table with its indexes on pages of PageSize.
    void MakeNavTable(const std::string &Name, int32_t PageSize = 1024);
    // An open cursor on the table, kept until the test ends.
    TDataCursor &OpenNav(const std::string &Name, TDataDirectory *Db = nullptr);
    // Adds a row through the builder; its number and ID are filled in.
    NavRow &Add(TableBuilder &Builder, NavRow Row);
    void Remove(TableBuilder &Builder, int32_t Number);
    // The live rows' record numbers in the order of an index (or physical).
    std::vector<int32_t> Order(int32_t IndexPos) const;
    // Selects an index (or physical order) as switching a cursor's index
    // will: bounds and filters again, then before the first record.
    static void UseIndex(TDataCursor &Cursor, int32_t IndexPos);
    // The key of Code in ByCode.
    static std::vector<uint8_t> CodeKey(int32_t Code);

    std::vector<std::unique_ptr<TDataCursor>> FCursors;
    std::vector<NavRow> FRows;
};

} // namespace engine::testing
