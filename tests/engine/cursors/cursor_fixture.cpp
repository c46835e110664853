/*
 * Builds tables for the cursor tests through the cursor's own create and hands out cursors on
 * them. StockTable is the usual way in: it creates the table from StockDescription, reopens it
 * exclusively, appends the records and flushes them. Cursors come closed from NewCursor and belong
 * to the caller, or open from OpenKept and belong to the fixture until TearDown.
 */
#include "cursor_fixture.h"

#include <algorithm>
#include <filesystem>
#include <utility>

namespace engine::testing {

std::vector<TFieldDefinition> Numbered(std::vector<TFieldDefinition> Fields) {
    for (size_t i = 0; i < Fields.size(); ++i)
        Fields[i].FieldNum = static_cast<uint16_t>(i + 1);
    return Fields;
}

TableDescription StockDescription(bool WithBlob) {
    TableDescription description;
    description.Fields = {Field("Code", dtInteger), Field("Name", dtString, 20)};
    if (WithBlob)
        description.Fields.push_back(Field("Notes", dtBlob, 0, sdtMemo));
    description.Fields = Numbered(std::move(description.Fields));
    // Key fields are given by field number, not by index: 1 is Code because Numbered gave the
    // first field 1. IndexCount stays 0, as it does not count the primary index.
    description.Indexes[0].KeyFields[0] = 1;
    return description;
}

void CursorTest::TearDown() {
    FCursors.clear();
    SessionTest::TearDown();
}

std::unique_ptr<TDataCursor> CursorTest::NewCursor(const std::string &Name, bool Exclusive, TDataDirectory *Db) {
    auto cursor = std::make_unique<TDataCursor>(Db != nullptr ? *Db : Database());
    cursor->SetTableName(Name);
    cursor->SetExclusive(Exclusive);
    return cursor;
}

TDataCursor &CursorTest::OpenKept(const std::string &Name, bool Exclusive, TDataDirectory *Db) {
    FCursors.push_back(NewCursor(Name, Exclusive, Db));
    FCursors.back()->OpenCursor();
    // The vector holds pointers, so this reference stays valid when later calls make it grow.
    return *FCursors.back();
}

void CursorTest::CreateWith(TDataCursor &Cursor, TableDescription &Description, bool Overwrite, bool LeaveOpen) {
    Cursor.CreateTable(0, 1, 2, Description.Encrypted, Description.Password, Description.Description,
                       Description.IndexPageSize, Description.BlobBlockSize, Description.LastAutoIncID, nullptr, {}, {},
                       Overwrite, Description.Fields, Description.IndexCount, Description.Indexes, LeaveOpen);
}

void CursorTest::Create(const std::string &Name, TableDescription Description, bool Overwrite) {
    std::unique_ptr<TDataCursor> cursor = NewCursor(Name, true);
    CreateWith(*cursor, Description, Overwrite);
}

void CursorTest::StockTable(const std::string &Name, const std::vector<int32_t> &Codes, bool WithBlob) {
    Create(Name, StockDescription(WithBlob));
    std::unique_ptr<TDataCursor> cursor = NewCursor(Name, true);
    cursor->OpenCursor();
    for (int32_t code : Codes)
        Append(*cursor->DataTable(), code, "item " + std::to_string(code));
    // An exclusive cursor keeps changes in its buffers; the first flag writes them out before the
    // cursor goes.
    cursor->FlushBuffers(true, false, false, false, false);
}

std::vector<std::string> CursorTest::Listing() {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(FFolder.Path()))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives no fixed order, so the names are sorted to be comparable.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace engine::testing
