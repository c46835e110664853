/*
 * Builds the search table with its five indexes, turns rows into records, and works out in plain
 * C++ the order each index should have. CompareRows is the centre of that: Sorted orders FRows by
 * it, giving a result that owes nothing to the engine's own key comparison. Walk and Use drive a
 * real cursor, so a test can set the order the engine gives beside the one computed here.
 */
#include "find_fixture.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <tuple>

namespace engine::testing {

namespace {

int Sign(int Value) {
    return (Value > 0) - (Value < 0);
}

// A name as its key holds it: Room bytes, zeros after the text.
std::string Padded(const std::string &Name, size_t Room, bool Upper) {
    std::string text = Name.substr(0, Room);
    // toupper is defined only for values of unsigned char and EOF, hence the cast before each
    // call.
    if (Upper)
        for (char &c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    text.resize(Room, '\0');
    return text;
}

// With a Room of 2, "al" and "alpha" are equal; with the full room the zeros make "al" the lower
// one.
int CompareNames(const std::string &A, const std::string &B, size_t Room, bool Upper) {
    return Sign(Padded(A, Room, Upper).compare(Padded(B, Room, Upper)));
}

} // namespace

void FindTest::MakeFindTable(const std::string &Name, int32_t PageSize) {
    TIndexDefinitions indexes{};
    indexes[KeyGroupCode].KeyFields[0] = RowGroup;
    indexes[KeyGroupCode].KeyFields[1] = RowCode;
    indexes[KeyNameCode].IndexName = "ByNameCode";
    indexes[KeyNameCode].KeyFields[0] = RowName;
    indexes[KeyNameCode].KeyFields[1] = RowCode;
    indexes[KeyNameCode].KeyUnique = true;
    indexes[KeyGroupDownName].IndexName = "ByGroupDown";
    indexes[KeyGroupDownName].KeyFields[0] = RowGroup;
    indexes[KeyGroupDownName].KeyFields[1] = RowName;
    // Only Group runs down; Name still ascends within each group. KeyUnique stays unset here and
    // for ByName, the two indexes whose ties CompareRows settles by ID.
    indexes[KeyGroupDownName].KeyDescendingFields[0] = true;
    indexes[KeyNameNoCase].IndexName = "ByName";
    indexes[KeyNameNoCase].KeyFields[0] = RowName;
    indexes[KeyNameNoCase].KeyCaseInsensitive = true;
    indexes[KeyCode].IndexName = "ByCode";
    indexes[KeyCode].KeyFields[0] = RowCode;
    indexes[KeyCode].KeyUnique = true;
    MakeRowTable(Name, PageSize, indexes, 4);
}

std::vector<uint8_t> FindTest::RecordOf(TDataCursor &Cursor, const TableRow &Row) {
    std::vector<uint8_t> record(size_t(Cursor.RecordSize()));
    Cursor.InitRecord(record.data());
    Cursor.PutField(RowCode, record.data(), &Row.Code);
    Cursor.PutField(RowGroup, record.data(), &Row.Group);
    Cursor.PutField(RowName, record.data(), Row.Name.c_str());
    TDataCursor::PutRecordID(record.data(), Row.ID);
    return record;
}

// A negative Fields compares complete index entries; otherwise that many leading fields count,
// followed by Partial bytes of the next one.
int FindTest::CompareRows(int32_t Index, const TableRow &A, const TableRow &B, int Fields, int Partial) {
    // Each key field's comparison in index order; a partial one over the
    // first Room bytes of the name.
    auto group = [&](bool Down) { return Sign(Down ? B.Group - A.Group : A.Group - B.Group); };
    auto code = [&] { return Sign(A.Code - B.Code); };
    auto name = [&](size_t Room, bool Upper) { return CompareNames(A.Name, B.Name, Room, Upper); };
    std::vector<std::function<int(size_t)>> parts;
    bool unique = true;
    switch (Index) {
    case KeyGroupCode:
        parts = {[&](size_t) { return group(false); }, [&](size_t) { return code(); }};
        break;
    case KeyNameCode:
        parts = {[&](size_t Room) { return name(Room, false); }, [&](size_t) { return code(); }};
        break;
    case KeyGroupDownName:
        parts = {[&](size_t) { return group(true); }, [&](size_t Room) { return name(Room, false); }};
        unique = false;
        break;
    case KeyNameNoCase:
        parts = {[&](size_t Room) { return name(Room, true); }};
        unique = false;
        break;
    default:
        parts = {[&](size_t) { return code(); }};
        break;
    }
    // The sign is tested before the conversion, as a negative count would become a huge size_t.
    const size_t whole = Fields < 0 ? parts.size() : std::min(size_t(Fields), parts.size());
    for (size_t i = 0; i < whole; ++i)
        if (int result = parts[i](RowNameLength + 1); result != 0)
            return result;
    // For KeyNameCode with Fields 0 and Partial 2, no whole field is compared and parts[0] looks
    // at two bytes of the name.
    if (Fields >= 0 && whole < parts.size() && Partial > 0)
        return parts[whole](size_t(Partial));
    // Duplicates in an index that is not unique follow their record IDs, but a search on leading
    // fields must still see them as equal.
    if (Fields < 0 && !unique)
        return Sign(A.ID - B.ID);
    return 0;
}

std::vector<TableRow> FindTest::Sorted(int32_t Index) const {
    std::vector<TableRow> rows = FRows;
    std::sort(rows.begin(), rows.end(),
              [&](const TableRow &A, const TableRow &B) { return CompareRows(Index, A, B, -1) < 0; });
    return rows;
}

// Stops at the first result other than 0, so the cursor ends past its last record.
std::vector<int32_t> FindTest::Walk(TDataCursor &Cursor) {
    std::vector<int32_t> numbers;
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(nullptr) == 0)
        numbers.push_back(Cursor.GetPhysicalRecordNumber());
    return numbers;
}

// The index goes first: a switch keeps the current record, and SetToBegin then leaves it for the
// start of the new order.
void FindTest::Use(TDataCursor &Cursor, int32_t Index) {
    Cursor.SetIndexPos(Index);
    Cursor.SetToBegin();
}

} // namespace engine::testing
