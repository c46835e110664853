/*
 * Builds the table the navigation tests walk and predicts the order each walk should return. The
 * index definitions and the sort in the model describe the same orders twice, so a change to one
 * needs the same change in the other. Tests create the table, add rows, then switch a cursor
 * between orders.
 */
#include "navigation_fixture.h"

#include <algorithm>
#include <cstring>

#include "tree_fixture.h"

namespace engine::testing {

void NavigationTest::MakeNavTable(const std::string &Name, int32_t PageSize) {
    TIndexDefinitions indexes{};
    indexes[ByCode].KeyFields[0] = RowCode;
    indexes[ByGroup].IndexName = "ByGroup";
    indexes[ByGroup].KeyFields[0] = RowGroup;
    indexes[ByCodeDescending].IndexName = "ByCodeDown";
    indexes[ByCodeDescending].KeyFields[0] = RowCode;
    indexes[ByCodeDescending].KeyDescendingFields[0] = true;
    indexes[ByCodeDescending].KeyUnique = true;
    indexes[ByNameNoCase].IndexName = "ByName";
    indexes[ByNameNoCase].KeyFields[0] = RowName;
    indexes[ByNameNoCase].KeyCaseInsensitive = true;
    MakeRowTable(Name, PageSize, indexes, 3);
}

std::vector<int32_t> NavigationTest::Order(int32_t IndexPos) const {
    // Sorts a copy, so FRows keeps its own order.
    std::vector<TableRow> rows = FRows;
    auto upper = [](const std::string &Text) {
        std::string copy = Text;
        // A negative char passed to toupper is undefined, hence the cast to unsigned char.
        for (char &c : copy)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return copy;
    };
    std::sort(rows.begin(), rows.end(), [&](const TableRow &A, const TableRow &B) {
        switch (IndexPos) {
        case ByCode:
            return A.Code < B.Code;
        case ByGroup:
            // Equal groups fall back to ID: (1, 4) and (1, 2) come out as IDs 2, 4.
            return std::tie(A.Group, A.ID) < std::tie(B.Group, B.ID);
        case ByCodeDescending:
            return A.Code > B.Code;
        case ByNameNoCase:
            return std::make_pair(upper(A.Name), A.ID) < std::make_pair(upper(B.Name), B.ID);
        default:
            return A.Number < B.Number;
        }
    });
    std::vector<int32_t> numbers;
    for (const TableRow &row : rows)
        numbers.push_back(row.Number);
    return numbers;
}

void NavigationTest::UseIndex(TDataCursor &Cursor, int32_t IndexPos) {
    Cursor.SelectIndex(IndexPos);
    // Set ahead of the refresh below; filters are on only in physical order.
    Cursor.SetFiltersInEffect(IndexPos == NoIndexPos);
    Cursor.RefreshRangeAndFilters();
    Cursor.ReadUnlockTable();
    Cursor.SetToBegin();
}

std::vector<uint8_t> NavigationTest::CodeKey(int32_t Code) {
    // The key is one byte longer than IntegerKey's result, with 1 in front.
    std::vector<uint8_t> key{1};
    const std::vector<uint8_t> value = IntegerKey(Code);
    key.insert(key.end(), value.begin(), value.end());
    return key;
}

} // namespace engine::testing
