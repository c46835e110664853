/*
 * Creates three-field tables and keeps FRows in step with them as rows come and go. MakeRowTable
 * starts with no rows; Add, Remove and RemoveAFifth then change the table through a builder and
 * FRows alongside.
 */
#include "row_table_fixture.h"

#include <algorithm>

namespace engine::testing {

void RowTableTest::MakeRowTable(const std::string &Name, int32_t PageSize, const TIndexDefinitions &Indexes,
                                uint8_t IndexCount) {
    TableDescription description;
    description.IndexPageSize = PageSize;
    description.Fields =
        Numbered({Field("Code", dtInteger), Field("Grp", dtInteger), Field("Name", dtString, RowNameLength)});
    description.Indexes = Indexes;
    description.IndexCount = IndexCount;
    Create(Name, description, true);
    FRows.clear();
}

TableRow &RowTableTest::Add(TableBuilder &Builder, TableRow Row) {
    Row.Number = Builder.Insert([&](TDataCursor &Cursor, uint8_t *Record) {
        Cursor.PutField(RowCode, Record, &Row.Code);
        Cursor.PutField(RowGroup, Record, &Row.Group);
        Cursor.PutField(RowName, Record, Row.Name.c_str());
    });
    // The ID is read back from the stored record, which needs the number Insert returned.
    Row.ID = TDataCursor::GetRecordID(Builder.Read(Row.Number).data());
    FRows.push_back(Row);
    // This reference lasts until FRows next changes.
    return FRows.back();
}

void RowTableTest::Remove(TableBuilder &Builder, int32_t Number) {
    Builder.Delete(Number);
    std::erase_if(FRows, [&](const TableRow &Row) { return Row.Number == Number; });
}

void RowTableTest::RemoveAFifth(TableBuilder &Builder, std::mt19937 &Random) {
    // Numbers are copied first because Remove erases from FRows.
    std::vector<int32_t> numbers;
    for (const TableRow &row : FRows)
        numbers.push_back(row.Number);
    std::shuffle(numbers.begin(), numbers.end(), Random);
    // Integer division rounds down: 12 rows lose 2, and fewer than five lose none.
    for (size_t i = 0; i < numbers.size() / 5; ++i)
        Remove(Builder, numbers[i]);
}

// Number must belong to a row still in FRows, as the search result is dereferenced directly.
const TableRow &RowTableTest::RowOf(int32_t Number) const {
    return *std::find_if(FRows.begin(), FRows.end(), [&](const TableRow &Row) { return Row.Number == Number; });
}

} // namespace engine::testing
