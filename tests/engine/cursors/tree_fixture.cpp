/*
 * Builds tables with chosen indexes and gives tests one tree at a time over one of those indexes.
 * A test first makes or reopens a table, then calls Tree, which loads the key layout and puts a
 * page store and a tree on top of the table. KeyOf, LeafWalk and Verify all read that loaded
 * layout, so they depend on Tree having run. Closing takes the stack down from the tree to the
 * table.
 */
#include "tree_fixture.h"

#include <cstring>

#include "engine/sessions/table_undo_scope.h"
#include "engine/storage/tables/key_encoding.h"
#include "engine/storage/tables/record.h"

namespace engine::testing {

// The order of the list must match CodeField, NameField and ScoreField (1, 2, 3), because
// IndexDefinitionOf finds a field at its number minus one.
std::vector<TFieldDefinition> TreeFields(uint16_t NameLength) {
    return LaidOut({Field("Code", dtInteger), Field("Name", dtString, NameLength), Field("Score", dtFloat)});
}

TIndexDefinition IndexDefinitionOf(const std::vector<TFieldDefinition> &Fields, const IndexShape &Shape,
                                   const std::string &Name) {
    TIndexDefinition d;
    d.IndexName = Name;
    d.KeyUnique = Shape.Unique;
    d.KeyCaseInsensitive = Shape.CaseInsensitive;
    d.KeyCompressionType = Shape.Compression;
    d.NoKeyStatistics = Shape.NoStatistics;
    d.KeyFieldCount = static_cast<uint8_t>(Shape.Fields.size());
    int32_t size = 0;
    for (size_t i = 0; i < Shape.Fields.size(); ++i) {
        d.KeyFields[i] = Shape.Fields[i];
        // Descending may be shorter than Fields: with two fields and {true}, the first descends
        // and the second ascends. The size test has to come first so that the missing entry is not
        // read.
        d.KeyDescendingFields[i] = i < Shape.Descending.size() && Shape.Descending[i];
        // The record ID has a reserved field number with no entry in Fields, so its definition is
        // made here instead of being looked up.
        const TFieldDefinition &field =
            Shape.Fields[i] == RecordIDFieldNum ? MakeRecordIDDefinition() : Fields[size_t(Shape.Fields[i] - 1)];
        size += GetFieldKeySize(field) + 1;
    }
    d.KeySize = static_cast<uint16_t>(size + (Shape.Unique ? 0 : RecordIDSuffixSize));
    return d;
}

// With the sign bit inverted, byte order is number order: -1 gives 7F FF FF FF and 1 gives 80 00
// 00 01. There is no presence byte in front, unlike in the keys KeyOf returns.
std::vector<uint8_t> IntegerKey(int32_t Value) {
    std::vector<uint8_t> key(4);
    IntegerToKey(Value, key.data());
    return key;
}

// Zero padding makes text order follow number order from 0 to 99999: 'k' and 42 give k00042, which
// sorts before k00100.
std::string NumberedName(char Prefix, int Number) {
    char text[16];
    std::snprintf(text, sizeof text, "%c%05d", Prefix, Number);
    return text;
}

void TreeTest::Configure(TDataEngine &Engine) {
    SessionTest::Configure(Engine);
    Engine.SetMaxIndexBufferSize(512 * 1024);
}

void TreeTest::TearDown() {
    // The table was built on the session's database, so it is closed before the base class tears
    // the session down.
    CloseTreeTable();
    SessionTest::TearDown();
}

TDataTable &TreeTest::MakeTreeTable(const std::string &Name, const TreeShape &Shape, int32_t Records) {
    const std::vector<TFieldDefinition> fields = TreeFields(Shape.NameLength);
    std::vector<TIndexDefinition> indexes;
    // Index 0 gets the empty name, the later ones Index1, Index2 and so on.
    for (size_t i = 0; i < Shape.Indexes.size(); ++i)
        indexes.push_back(IndexDefinitionOf(fields, Shape.Indexes[i], i == 0 ? "" : "Index" + std::to_string(i)));
    if (indexes.empty())
        indexes.push_back(MakeAutoPrimaryIndexDefinition());
    TTableLayout layout = StockLayout(fields, indexes);
    layout.IndexPageSize = Shape.PageSize;
    layout.LocaleID = Shape.LocaleID;
    // A table left from an earlier call is closed here, which ends the life of references to it
    // and to its tree.
    CloseTreeTable();
    FTable = std::make_unique<TDataTable>(Database());
    FTable->SetTableName(Name);
    FTable->CreateTable(layout, false);
    for (int32_t i = 1; i <= Records; ++i) {
        const int32_t number = FTable->GetNextFreeRecordNumber();
        TRecord *record = nullptr;
        EXPECT_TRUE(FTable->GetRecord(nullptr, number, false, 0, record));
        record->Initialize(0);
        record->SetStatus(rsActive);
        record->SetOriginalNumber(number);
        record->SetID(FTable->GetNextRecordID());
        record->SetIsDirty(true);
        FTable->IncRecordCount();
        FTable->PutRecord(record);
    }
    Flush();
    return *FTable;
}

TDataTable &TreeTest::ReopenTreeTable(const std::string &Name) {
    CloseTreeTable();
    FTable = std::make_unique<TDataTable>(Database());
    FTable->SetTableName(Name);
    FTable->OpenTable(false, true);
    return *FTable;
}

void TreeTest::CloseTreeTable() {
    // The tree refers to the store and the store to the table, so they go in that order. Calling
    // this with nothing open does nothing.
    FTree.reset();
    FStore.reset();
    if (FTable != nullptr) {
        FTable->CloseTable(false, false);
        FTable.reset();
    }
}

void TreeTest::Flush() {
    FTable->FlushBuffers(true, false, false, false, false);
}

// Each field has a presence byte at its offset and its value right after it. The buffer starts
// zeroed, so a NULL name needs no writing.
std::vector<uint8_t> TreeTest::RecordOf(const RowValues &Values, int32_t RecordID) const {
    std::vector<uint8_t> record(size_t(FTable->RecordSize()), 0);
    std::memcpy(record.data() + RecordIDOffset, &RecordID, 4);
    const TFieldDefinition &code = *FTable->GetFieldDefinitionByNumber(CodeField);
    record[code.Offset] = 1;
    std::memcpy(record.data() + code.Offset + 1, &Values.Code, 4);
    const TFieldDefinition &name = *FTable->GetFieldDefinitionByNumber(NameField);
    if (Values.Name) {
        record[name.Offset] = 1;
        // A longer name is cut so that the copy, starting one byte past the offset, ends within
        // the field's DataSize bytes.
        const size_t length = std::min<size_t>(Values.Name->size(), name.DataSize - 1u);
        std::memcpy(record.data() + name.Offset + 1, Values.Name->data(), length);
    }
    const TFieldDefinition &score = *FTable->GetFieldDefinitionByNumber(ScoreField);
    record[score.Offset] = 1;
    std::memcpy(record.data() + score.Offset + 1, &Values.Score, 8);
    return record;
}

std::vector<uint8_t> TreeTest::KeyOf(const RowValues &Values, int32_t RecordID) const {
    std::vector<uint8_t> key(FLayout.KeySize());
    FLayout.GetKeyValues(RecordOf(Values, RecordID).data(), key.data());
    return key;
}

TIndexTree &TreeTest::Tree(int32_t IndexPos) {
    // The old tree was built over FStore and FLayout, so it goes before either changes. References
    // from an earlier call end here.
    FTree.reset();
    FLayout.Load(*FTable, IndexPos);
    FStore = std::make_unique<TTablePageStore>(*FTable, &FCursor, IndexPos);
    FTree = std::make_unique<TIndexTree>(*FStore, FLayout);
    return *FTree;
}

TIndexVerifyReport TreeTest::Verify() {
    TIndexVerifyReport report;
    // trFound only says that the verifier ran to its end; whether the index is sound is in
    // report.Valid, which the caller must check.
    EXPECT_EQ(TIndexVerifier(*FStore, FLayout).Verify(report), trFound);
    return report;
}

std::vector<std::pair<std::vector<uint8_t>, int32_t>> TreeTest::LeafWalk() {
    std::vector<std::pair<std::vector<uint8_t>, int32_t>> entries;
    TTreePosition position;
    TTreeRead read = FTree->First(position);
    while (read == trFound) {
        entries.emplace_back(std::vector<uint8_t>(position.Key(), position.Key() + FLayout.KeySize()),
                             position.RecordNumber());
        read = FTree->Next(position);
    }
    // The loop stops at any result but trFound, so a restart would otherwise pass for a complete
    // but shorter walk.
    EXPECT_NE(read, trRestart);
    return entries;
}

bool TreeTest::NoPageHeld() {
    for (TBuffer *buffer = FTable->IndexFile().FirstBuffer(); buffer != nullptr; buffer = buffer->NextBuffer())
        if (buffer->UseCount() != 0)
            return false;
    return true;
}

int TreeTest::FirstChangeThat(
    int Count, const std::function<void(int)> &Change,
    const std::function<bool(const TTreeStatistics &Before, const TTreeStatistics &After)> &Wanted) {
    for (int i = 0; i < Count; ++i) {
        TTableUndoScope trial(*FTable);
        const TTreeStatistics before = FTree->Statistics();
        Change(i);
        if (Wanted(before, FTree->Statistics()))
            return i;
        trial.Commit();
    }
    return -1;
}

} // namespace engine::testing
