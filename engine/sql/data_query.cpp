/*
 * Keeps the objects that make up one parsed query: it adds them, hands them out and frees them in
 * a fixed order. The adding methods check a limit before they store, number entries by position
 * from 1, and return references to heap objects, which stay valid while the owning vectors grow.
 * Nested and merged queries are owned here and point back through FParentQuery. The result cursor
 * is either owned or borrowed from the driver table, and FInPlaceResult tells the destructor
 * which.
 */
#include "engine/sql/data_query.h"

#include "engine/sql/query_statement.h"
#include "engine/sql/sql_messages.h"
#include "engine/storage/errors/engine_error.h"

namespace engine {

TDataQuery::TDataQuery(TQueryStatement &Owner) : FQueryStatement(Owner) {}

TDataQuery::~TDataQuery() {
    FFields.reset();
    FTransactionTables.reset();
    FStopWords.Clear();
    // Every join drops its filter from its target's cursor, so all joins go
    // before any table does.
    for (auto &table : FSourceTables)
        table->DropJoins();
    FSourceTables.clear();
    FExtraTables.clear();
    FLastSmallestTable.clear();
    FJoinExpressions.clear();
    // An in-place result cursor went with its source table above, so FResultTable may dangle here
    // and must not be touched. The flag is therefore tested before the pointer is used.
    if (FResultTable != nullptr && !FInPlaceResult) {
        // The result table lies in a database of its own, which a session
        // going down may free before the statement's: its cursor went with
        // it then, and is neither closed nor freed again here.
        if (TSafeObject::IsObject(static_cast<const TSafeObject *>(FResultTable))) {
            FResultTable->CloseCursor(true);
            FOwnedResultTable.reset();
        } else {
            static_cast<void>(FOwnedResultTable.release());
        }
    }
    FResultTable = nullptr;
    // Closed only after the result cursor, which lies in this directory.
    if (FResultDataDirectory != nullptr) {
        DataSession().CloseDataDirectory(FResultDataDirectory);
        FResultDataDirectory = nullptr;
    }
    FHiddenResultFields.clear();
    FResultFields.clear();
    FUpdateFields.clear();
    FUpdateValues.clear();
    FCreateFields.clear();
    FCreateIndexes.clear();
    FCreateTextIndex.reset();
    FFieldDefinitions.clear();
    // The bound is inclusive because entry 0 is the primary index: with FIndexCount 2, entries 0,
    // 1 and 2 are freed. The text index is not counted and needs its own reset.
    for (std::size_t i = 0; i <= FIndexCount; ++i)
        FIndexDefinitions[i].reset();
    FIndexDefinitions[FullTextIndexPos].reset();
    FIndexCount = 0;
    FOrderByFields.clear();
    FGroupByFields.clear();
    FWhereExpressionTokens.reset();
    FHavingExpressionTokens.reset();
    FScanExpressionTokens.reset();
    FTempScanExpressionTokens.reset();
    FSubQueries.clear();
    FMergeQueries.clear();
}

TDataDirectory &TDataQuery::DataDirectory() const {
    return FQueryStatement.DataDirectory();
}

TDataSession &TDataQuery::DataSession() const {
    return FQueryStatement.DataSession();
}

TExpressionParser &TDataQuery::Parser() const {
    return FQueryStatement.Parser();
}

TExpressionVerifier &TDataQuery::Verifier() const {
    return FQueryStatement.Verifier();
}

TSourceTable *TDataQuery::MasterSourceTable() const {
    return FSourceTables.empty() ? nullptr : FSourceTables.front().get();
}

// Takes ownership and destroys a result cursor owned before, so pointers to the old one end here.
void TDataQuery::SetResultTable(std::unique_ptr<TDataCursor> Cursor) {
    FOwnedResultTable = std::move(Cursor);
    FResultTable = FOwnedResultTable.get();
    FInPlaceResult = false;
}

// The owned cursor is destroyed first, so DriverCursor must not be that same cursor. It must also
// outlive its use through FResultTable.
void TDataQuery::SetInPlaceResultTable(TDataCursor *DriverCursor) {
    FOwnedResultTable.reset();
    FResultTable = DriverCursor;
    FInPlaceResult = true;
}

// The expressions' view ----------------------------------------------------------------

void TDataQuery::AddSubQuery(std::unique_ptr<TExpQuery> NewSubQuery) {
    auto *query = dynamic_cast<TDataQuery *>(NewSubQuery.get());
    // A query of another class is not added; the parameter still owns it and frees it on return.
    if (query == nullptr)
        return;
    // Given up only after the cast succeeded; the list takes over the same object under its
    // TDataQuery type.
    NewSubQuery.release();
    query->FParentQuery = this;
    FSubQueries.emplace_back(query);
}

void TDataQuery::MarkAsSubSelect() {
    FSubSelectType = stSubSelect;
    FWantLiveResult = true;
}

TExpDataSource *TDataQuery::AddExtraTable(const std::string &TableName) {
    auto table = std::make_unique<TSourceTable>(*this);
    table->SetTableName(TableName);
    FExtraTables.push_back(std::move(table));
    return FExtraTables.back().get();
}

void TDataQuery::AddMergeQuery(std::unique_ptr<TDataQuery> Query) {
    // Set before the move, which leaves Query empty; Query must not be null.
    Query->FParentQuery = this;
    FMergeQueries.push_back(std::move(Query));
}

TSourceTable &TDataQuery::AddSourceTable() {
    FSourceTables.push_back(std::make_unique<TSourceTable>(*this));
    TSourceTable &table = *FSourceTables.back();
    // The size after the push makes numbers start at 1, so the first table, the one
    // MasterSourceTable returns, gets order 1 in both fields.
    table.FOutputOrder = static_cast<std::uint16_t>(FSourceTables.size());
    table.FJoinOrder = table.FOutputOrder;
    return table;
}

// Limits ----------------------------------------------------------------------------------

void TDataQuery::LimitError(std::string_view Message, std::int32_t Line, std::int32_t Column) const {
    Verifier().GeneralError(Line, Column, Message);
}

TFieldDefinition &TDataQuery::AddFieldDefinition(std::int32_t Line, std::int32_t Column) {
    // LimitError does not return, so a full list stays unchanged.
    if (FFieldDefinitions.size() >= MaxFieldCount)
        LimitError(sqltext::MaxColumnsExceeded, Line, Column);
    FFieldDefinitions.push_back(std::make_unique<TFieldDefinition>());
    TFieldDefinition &definition = *FFieldDefinitions.back();
    definition.FieldNum = static_cast<std::uint16_t>(FFieldDefinitions.size());
    return definition;
}

TIndexDefinition &TDataQuery::AddIndexDefinition(bool Primary, std::int32_t Line, std::int32_t Column) {
    std::size_t pos = 0;
    if (!Primary) {
        if (FIndexCount >= MaxSecondaryIndexes)
            LimitError(sqltext::MaxSecondaryIndexesExceeded, Line, Column);
        // Counts up first, keeping entry 0 for the primary index: the first secondary index gets
        // 1. A second primary definition replaces entry 0 and ends references to the old one.
        pos = ++FIndexCount;
    }
    FIndexDefinitions[pos] = std::make_unique<TIndexDefinition>();
    return *FIndexDefinitions[pos];
}

// Created on the first call and the same object afterwards; FIndexCount does not change.
TIndexDefinition &TDataQuery::TextIndexDefinition() {
    auto &entry = FIndexDefinitions[FullTextIndexPos];
    if (entry == nullptr)
        entry = std::make_unique<TIndexDefinition>();
    return *entry;
}

void TDataQuery::AddIndexKeyField(TIndexDefinition &Definition, std::uint16_t FieldNum, bool Descending,
                                  std::int32_t Line, std::int32_t Column) {
    if (Definition.KeyFieldCount >= MaxKeyFields)
        LimitError(sqltext::MaxIndexColumnsExceeded, Line, Column);
    // KeyFieldCount is both the count and the next free slot: with two columns stored, the third
    // goes to slot 2 in both arrays.
    Definition.KeyFields[Definition.KeyFieldCount] = FieldNum;
    Definition.KeyDescendingFields[Definition.KeyFieldCount] = Descending;
    ++Definition.KeyFieldCount;
}

TResultField &TDataQuery::AddResultField(std::int32_t Line, std::int32_t Column) {
    if (FResultFields.size() >= MaxFieldCount)
        LimitError(sqltext::MaxColumnsExceeded, Line, Column);
    FResultFields.push_back(std::make_unique<TResultField>(this));
    TResultField &field = *FResultFields.back();
    field.FResultNum = static_cast<std::uint16_t>(FResultFields.size());
    return field;
}

TFieldDefinition *TDataQuery::FieldDefinition(std::uint16_t FieldNum) const {
    // Number 0 is refused before the subtraction: with three fields, 3 gives entry 2, while 0 and
    // 4 give nullptr.
    if (FieldNum < 1 || FieldNum > FFieldDefinitions.size())
        return nullptr;
    return FFieldDefinitions[FieldNum - 1].get();
}

// Gives nullptr for an unused entry as well as for a position past the array.
TIndexDefinition *TDataQuery::IndexDefinition(std::uint8_t IndexPos) const {
    return IndexPos < IndexPositions ? FIndexDefinitions[IndexPos].get() : nullptr;
}

} // namespace engine
