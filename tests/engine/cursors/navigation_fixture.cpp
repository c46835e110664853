#include "navigation_fixture.h"

#include <algorithm>
#include <cstring>

#include "tree_fixture.h"

namespace engine::testing {

void NavigationTest::TearDown() {
    FCursors.clear();
    CursorTest::TearDown();
}

void NavigationTest::MakeNavTable(const std::string &Name, int32_t PageSize) {
    TableDescription description;
    description.IndexPageSize = PageSize;
    description.Fields = {Field("Code", dtInteger), Field("Grp", dtInteger), Field("Name", dtString, 12)};
    for (size_t i = 0; i < description.Fields.size(); ++i)
        description.Fields[i].FieldNum = static_cast<uint16_t>(i + 1);
    description.Indexes[ByCode].KeyFields[0] = NavCode;
    description.Indexes[ByGroup].IndexName = "ByGroup";
    description.Indexes[ByGroup].KeyFields[0] = NavGroup;
    description.Indexes[ByCodeDescending].IndexName = "ByCodeDown";
    description.Indexes[ByCodeDescending].KeyFields[0] = NavCode;
    description.Indexes[ByCodeDescending].KeyDescendingFields[0] = true;
    description.Indexes[ByCodeDescending].KeyUnique = true;
    description.Indexes[ByNameNoCase].IndexName = "ByName";
    description.Indexes[ByNameNoCase].KeyFields[0] = NavName;
    description.Indexes[ByNameNoCase].KeyCaseInsensitive = true;
    description.IndexCount = 3;
    Create(Name, description, true);
    FRows.clear();
}

TDataCursor &NavigationTest::OpenNav(const std::string &Name, TDataDirectory *Db) {
    FCursors.push_back(NewCursor(Name, false, Db));
    FCursors.back()->OpenCursor();
    return *FCursors.back();
}

NavRow &NavigationTest::Add(TableBuilder &Builder, NavRow Row) {
    Row.Number = Builder.Insert([&](TDataCursor &Cursor, uint8_t *Record) {
        Cursor.PutField(NavCode, Record, &Row.Code);
        Cursor.PutField(NavGroup, Record, &Row.Group);
        Cursor.PutField(NavName, Record, Row.Name.c_str());
    });
    Row.ID = TDataCursor::GetRecordID(Builder.Read(Row.Number).data());
    FRows.push_back(Row);
    return FRows.back();
}

void NavigationTest::Remove(TableBuilder &Builder, int32_t Number) {
    Builder.Delete(Number);
    std::erase_if(FRows, [&](const NavRow &Row) { return Row.Number == Number; });
}

std::vector<int32_t> NavigationTest::Order(int32_t IndexPos) const {
    std::vector<NavRow> rows = FRows;
    auto upper = [](const std::string &Text) {
        std::string copy = Text;
        for (char &c : copy)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return copy;
    };
    std::sort(rows.begin(), rows.end(), [&](const NavRow &A, const NavRow &B) {
        switch (IndexPos) {
        case ByCode:
            return A.Code < B.Code;
        case ByGroup:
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
    for (const NavRow &row : rows)
        numbers.push_back(row.Number);
    return numbers;
}

void NavigationTest::UseIndex(TDataCursor &Cursor, int32_t IndexPos) {
    Cursor.SelectIndex(IndexPos);
    Cursor.SetFiltersInEffect(IndexPos == NoIndexPos);
    Cursor.RefreshRangeAndFilters();
    Cursor.ReadUnlockTable();
    Cursor.SetToBegin();
}

std::vector<uint8_t> NavigationTest::CodeKey(int32_t Code) {
    std::vector<uint8_t> key{1};
    const std::vector<uint8_t> value = IntegerKey(Code);
    key.insert(key.end(), value.begin(), value.end());
    return key;
}

} // namespace engine::testing
