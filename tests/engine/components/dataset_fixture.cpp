/*
 * Builds the items table the dataset tests share and opens datasets on it. SetUp starts the
 * run-time, opens a database on the fixture's folder and creates an empty "itens", so rows come
 * only from the tests. When a TTableDataSet opens, CreateHandle gives it a cursor already open and
 * set to the requested order. Append writes a row through any such dataset, and Codes reads rows
 * back in that dataset's order.
 */
#include "dataset_fixture.h"

#include "engine/cursors/data_cursor.h"
#include "engine/storage/tables/index_header.h"

namespace engine::testing {

namespace {

TFieldDefinition Field(const std::string &Name, uint8_t DataType, uint16_t Length, uint16_t Number,
                       uint8_t SubType = sdtNone) {
    TFieldDefinition d;
    d.FieldNum = Number;
    d.FieldName = Name;
    d.DataType = DataType;
    d.SubType = SubType;
    d.Length = Length;
    return d;
}

} // namespace

void CreateItemsTable(TDataDirectory &Database, const std::string &Name, int32_t BlobBlockSize, bool SecondaryIndexes) {
    std::vector<TFieldDefinition> fields = {
        Field("Code", dtInteger, 0, ItemCode), Field("Name", dtString, 20, ItemName),
        Field("Notes", dtBlob, 0, ItemNotes, sdtMemo), Field("Shelf", dtInteger, 0, ItemShelf)};
    // Field numbers start at 1 and the vector at 0, so ItemName (2) is element 1, "Name".
    fields[ItemName - 1].Description = "Nome do item";
    TIndexDefinitions indexes{};
    // Slot 0 is the primary index and has no name; the named secondary indexes follow from slot 1.
    indexes[0].KeyFields[0] = ItemCode;
    indexes[1].IndexName = "ByName";
    indexes[1].KeyFields[0] = ItemName;
    indexes[1].KeyFields[1] = RecordIDKeyField;
    indexes[2].IndexName = "ByNameNoCase";
    indexes[2].KeyFields[0] = ItemName;
    indexes[2].KeyCaseInsensitive = true;
    indexes[3].IndexName = "ByShelfDown";
    indexes[3].KeyFields[0] = ItemShelf;
    indexes[3].KeyDescendingFields[0] = true;
    TDataCursor cursor(Database);
    cursor.SetTableName(Name);
    cursor.SetExclusive(true);
    // The index count leaves out the primary: 3 covers slots 1 to 3, and 0 creates just slot 0
    // although the others are filled in.
    cursor.CreateTable(0, 1, 0, false, "", "", 1024, BlobBlockSize, 0, nullptr, {}, {}, false, fields,
                       SecondaryIndexes ? 3 : 0, indexes, false);
}

TDataCursor *TTableDataSet::CreateHandle() {
    if (ReturnNoCursor)
        return nullptr;
    // The unique_ptr frees the cursor if opening it or choosing the index throws; release() hands
    // it to the caller only once everything has succeeded.
    auto cursor = std::make_unique<TDataCursor>(*FDatabase.Handle());
    cursor->SetTableName(FTableName);
    cursor->SetExclusive(FExclusive);
    cursor->OpenCursor();
    if (FIndexName == "-")
        cursor->SetIndexPos(NoIndexPos);
    else if (!FIndexName.empty())
        cursor->SetIndexName(FIndexName);
    return cursor.release();
}

void DataSetTest::SetUp() {
    FRuntime = std::make_unique<TComponentsRuntime>();
    FDatabase = std::make_unique<TDUVUZODatabase>(nullptr);
    FDatabase->SetDatabaseName("dados");
    FDatabase->SetDirectory(FFolder.Path());
    FDatabase->Open();
    CreateItemsTable(*FDatabase->Handle(), "itens");
}

void DataSetTest::TearDown() {
    // The database goes before the run-time it was created under. Datasets hold a reference to the
    // database, so a test must have destroyed its own by now.
    FDatabase.reset();
    FRuntime.reset();
}

std::unique_ptr<TTableDataSet> DataSetTest::OpenItems(const std::string &IndexName, bool Exclusive) {
    auto dataSet = std::make_unique<TTableDataSet>(*FDatabase, "itens", IndexName, Exclusive);
    dataSet->Open();
    return dataSet;
}

void DataSetTest::Append(TDUVUZODataSet &DataSet, const Item &Values) {
    DataSet.Append();
    DataSet.FieldByName("Code")->SetAsInteger(Values.Code);
    DataSet.FieldByName("Name")->SetAsString(Values.Name);
    DataSet.FieldByName("Shelf")->SetAsInteger(Values.Shelf);
    if (Values.Notes)
        DataSet.FieldByName("Notes")->SetAsString(*Values.Notes);
    DataSet.Post();
}

void DataSetTest::AddItems(const std::vector<Item> &Items) {
    auto dataSet = OpenItems();
    for (const Item &item : Items)
        Append(*dataSet, item);
}

std::vector<int32_t> DataSetTest::Codes(TDUVUZODataSet &DataSet) {
    std::vector<int32_t> codes;
    // Starting from First makes the result independent of where the dataset stood; the walk leaves
    // it at the end.
    DataSet.First();
    while (!DataSet.Eof()) {
        codes.push_back(DataSet.FieldByName("Code")->AsInteger());
        DataSet.Next();
    }
    return codes;
}

} // namespace engine::testing
