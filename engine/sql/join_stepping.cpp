// Stepping through records and joins: nested loops from the driver table in
// which every join target is read through a filter built from the current
// records of the tables before it.
//
// What a join filter costs. A target whose join condition is one equality
// that an index of the target leads with is read as one key range of that
// index: each outer row costs a key descent and the records of the range,
// never the target's size. One equality with an integer column that no index
// leads is a value join: the target's records are read once per execution
// into memory, grouped by that column's value (join_values.h), and each
// outer row reads its group. A key range of a unique integer key over a
// target without filters is a kept join: the columns the statement reads
// are kept in memory between executions (kept_join_values.h), and each
// outer row costs one probe of them. Any other condition becomes a filter
// of the target's cursor, whose record bitmap is built again for each
// outer row.
#include <algorithm>
#include <cstring>

#include "engine/cursors/filter.h"
#include "engine/cursors/filter_terms.h"
#include "engine/expressions/condition_rewriting.h"
#include "engine/expressions/operator_semantics.h"
#include "engine/expressions/stored_values.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/sql_messages.h"

namespace engine {

namespace {

bool IsComparison(const TExpToken *Node) {
    return Node != nullptr && Node->FTokenType == etBINARY && Node->FTokenOperator >= eoEQ &&
           Node->FTokenOperator <= eoLE;
}

} // namespace

// The join filter ----------------------------------------------------------------------------

TExpTree TJoin::BuildNextJoinFilter(std::vector<TLinkedConstant> &Linked) const {
    TDataQuery &query = FSourceTable.DataQuery();
    const TSourceTable *target = FTargetTable;
    auto columns = [&](const TExpToken *Tree, bool &Target, bool &Other) {
        Target = Other = false;
        std::vector<const TExpToken *> pending{Tree};
        while (!pending.empty()) {
            const TExpToken *node = pending.back();
            pending.pop_back();
            if (node == nullptr)
                continue;
            if (node->FTokenType == etFIELD) {
                (query.ColumnTable(node) == target ? Target : Other) = true;
                continue;
            }
            pending.push_back(node->FLeftExpToken);
            pending.push_back(node->FRightExpToken);
            for (const TExpToken *argument : node->Arguments())
                pending.push_back(argument);
        }
    };
    auto link = [&](const TExpToken *Source, const TExpToken *Partner) {
        auto *constant = new TExpToken;
        const TExpToken &typed = Partner != nullptr ? *Partner : *Source;
        constant->FTokenType = etCONST;
        constant->FTokenOperator = eoCONST;
        constant->FDataType = typed.FDataType;
        constant->FSubType = typed.FSubType;
        constant->SetDataSize(typed.DataSize());
        constant->FDataDecimals = typed.FDataDecimals;
        // A zero value of the type until the first outer row, so that the
        // optimiser rates the filter as it will run.
        constant->AllocateValueBuffer(std::max<std::int32_t>(typed.DataSize(), 1));
        constant->FIsNull = false;
        constant->FLine = Source->FLine;
        constant->FColumn = Source->FColumn;
        Linked.push_back({constant, Source, Partner, nullptr});
        return constant;
    };
    auto rebuild = [&](auto &&Self, const TExpToken *Node, const TExpToken *Partner) -> TExpToken * {
        if (Node == nullptr)
            return nullptr;
        bool hasTarget = false, hasOther = false;
        columns(Node, hasTarget, hasOther);
        if (!hasTarget)
            return hasOther ? link(Node, Partner) : CopyExpression(Node);
        if (Node->FTokenType == etFIELD) {
            // A column of the cursor's own, as its optimiser expects.
            TExpToken *column = CopyExpression(Node);
            column->FDataSource = nullptr;
            column->FSourceObject = nullptr;
            return column;
        }
        auto *copy = new TExpToken;
        copy->Copy(*Node);
        copy->FLeftExpToken = copy->FRightExpToken = nullptr;
        copy->Arguments().clear();
        const TExpToken *left = Node->FLeftExpToken;
        const TExpToken *right = Node->FRightExpToken;
        if (IsComparison(Node)) {
            bool leftTarget = false, leftOther = false;
            columns(right, hasTarget, hasOther);
            columns(left, leftTarget, leftOther);
            // The target's side goes to the left, the value to the right.
            if (hasTarget && !hasOther && !leftTarget) {
                std::swap(left, right);
                MirrorCompareOperator(*copy);
            }
            copy->FLeftExpToken = Self(Self, left, right);
            copy->FRightExpToken = Self(Self, right, left);
        } else {
            copy->FLeftExpToken = Self(Self, left, nullptr);
            copy->FRightExpToken = Self(Self, right, nullptr);
            const TExpToken *first = Node->ArgumentCount() > 0 ? Node->GetArgument(0) : nullptr;
            for (const TExpToken *argument : Node->Arguments())
                copy->AddArgument(Self(Self, argument, argument == first ? nullptr : first));
        }
        for (TExpToken *operand : {copy->FLeftExpToken, copy->FRightExpToken})
            if (operand != nullptr)
                operand->FUpperExpToken = copy;
        for (TExpToken *argument : copy->Arguments())
            if (argument != nullptr)
                argument->FUpperExpToken = copy;
        return copy;
    };
    return TExpTree(rebuild(rebuild, FJoinTokens.get(), nullptr));
}

namespace {

// A column of fixed size read as the evaluator reads it (its presence byte,
// then its value bytes, the token's type and size those of the column) is
// read for later rows straight from the table's current record.
void TakeStoredColumn(const TDataQuery &Query, TLinkedConstant &Entry) {
    TSourceTable *table = Query.ColumnTable(Entry.Column.get());
    TDataCursor *cursor = table != nullptr ? table->GetDataCursor() : nullptr;
    const TFieldDefinition *field =
        cursor != nullptr ? cursor->GetPhysicalFieldDefinition(Entry.Column->FFieldNumber) : nullptr;
    const TExpToken &constant = *Entry.Constant;
    if (field == nullptr || field->DataType != constant.FDataType || field->DataType == dtBlob ||
        field->DataType == dtBoolean || IsTextType(field->DataType) || field->DataSize <= 0 ||
        constant.DataSize() != field->DataSize || constant.ValueBufferSize() < field->DataSize ||
        std::size_t(field->Offset) + 1 + std::size_t(field->DataSize) > table->CurRecordBuffer().size())
        return;
    Entry.Table = table;
    Entry.Field = field;
}

void RefreshLinkedConstants(TDataQuery &Query, std::vector<TLinkedConstant> &Linked) {
    for (TLinkedConstant &entry : Linked) {
        const TExpToken &fitTo = entry.Partner != nullptr ? *entry.Partner : *entry.Source;
        // A column of the partner's type needs no folding and no fitting
        // (fitting returns such a value as it is): it is read as it stands,
        // as the evaluator reads a column (Booleans, which it normalises,
        // and BLOBs excepted).
        if (entry.Field != nullptr) {
            TExpToken &constant = *entry.Constant;
            constant.FInvalidValue = false;
            if (entry.Table->NoRecord()) {
                constant.FIsNull = true;
                continue;
            }
            entry.Table->ReadingField(entry.Column->FFieldNumber);
            const std::uint8_t *stored = entry.Table->CurRecordBuffer().data() + entry.Field->Offset;
            constant.FIsNull = stored[0] == 0;
            std::memcpy(constant.Value(), stored + 1, std::size_t(entry.Field->DataSize));
            continue;
        }
        const std::uint8_t type = entry.Source->FDataType;
        if (entry.Column == nullptr && entry.Source->FTokenType == etFIELD && type == fitTo.FDataType &&
            type != dtBoolean && type != dtBlob)
            entry.Column = std::shared_ptr<TExpToken>(CopyExpression(entry.Source), ExpressionDeleter());
        if (entry.Column != nullptr) {
            entry.Column->FIsNull = false;
            entry.Column->FInvalidValue = false;
            Query.SourceFieldValue(entry.Column.get());
            entry.Constant->CopyValue(*entry.Column);
            TakeStoredColumn(Query, entry);
            continue;
        }
        TExpTree value =
            EvaluateConstantToken(fitTo, *entry.Source, nullptr, Query.FLocaleID, Query.SourceFieldValueCallback(), 0);
        entry.Constant->CopyValue(*value);
    }
}

// The equality of a target column with one linked constant, where the
// column leads an index of the target (its case rule as the comparison's).
bool KeyRangeCandidate(const TExpToken *Tree, const std::vector<TLinkedConstant> &Linked) {
    if (Tree == nullptr || Tree->FTokenType != etBINARY || Tree->FTokenOperator != eoEQ || Tree->FCaseInsensitive)
        return false;
    const TExpToken *column = Tree->FLeftExpToken;
    const TExpToken *constant = Tree->FRightExpToken;
    return column != nullptr && column->FTokenType == etFIELD && constant != nullptr &&
           constant->FTokenType == etCONST && Linked.size() == 1 && Linked.front().Constant == constant;
}

// A key-range candidate that no index serves, kept in memory instead: a
// column and a constant both integers, on a local target without BLOBs
// (its records are copied) that only a SELECT reads (a change could touch
// the copies). Costs shown in the plan need the filter.
bool ValueJoinCandidate(const TDataQuery &Query, TDataCursor &Cursor, const TExpToken &Tree) {
    const TFieldDefinition *field = Cursor.GetPhysicalFieldDefinition(Tree.FLeftExpToken->FFieldNumber);
    return Query.FQueryType == qkSelect && Query.FSubSelectType != stInsertSelect && !Query.FJoinOptimizeCosts &&
           !Cursor.IsRemote() && Cursor.GetBlobFieldCount() == 0 && field != nullptr &&
           IsIntegerType(field->DataType) && IsIntegerType(Tree.FRightExpToken->FDataType);
}

// A key-range candidate whose target is found by a unique one-field
// integer key, over every record of the target: its columns can be kept
// between executions.
bool KeptJoinCandidate(const TDataQuery &Query, TDataCursor &Cursor, const TExpToken &Tree) {
    return ValueJoinCandidate(Query, Cursor, Tree) && Cursor.FilterCount() == 0 && !Cursor.RangeInEffect() &&
           Cursor.KeyUnique() && Cursor.KeyFieldCount() == 1;
}

// The target's columns that the result columns read; the copy keeps them
// and those read beyond it before (Wanted).
std::vector<std::uint16_t> KeptColumns(const TDataQuery &Query, const TSourceTable &Target,
                                       const TKeptJoinValues &Kept) {
    std::vector<std::uint16_t> fields = Kept.Wanted();
    std::vector<const TExpToken *> pending;
    for (const auto &field : Query.FResultFields) {
        if (!field->FIsExpression && field->FSourceTable == &Target)
            fields.push_back(field->FFieldNum);
        else if (field->FIsExpression)
            pending.push_back(field->FExpressionTokens.get());
    }
    while (!pending.empty()) {
        const TExpToken *node = pending.back();
        pending.pop_back();
        if (node == nullptr)
            continue;
        if (node->FTokenType == etFIELD && Query.ColumnTable(node) == &Target)
            fields.push_back(node->FFieldNumber);
        pending.push_back(node->FLeftExpToken);
        pending.push_back(node->FRightExpToken);
        for (const TExpToken *argument : node->Arguments())
            pending.push_back(argument);
    }
    return fields;
}

} // namespace

bool TJoin::TakeKeptJoin(TDataCursor &Cursor, std::uint16_t KeyField) {
    TKeptJoinValues &kept = FTargetTable->FKept;
    const std::vector<std::uint16_t> fields = KeptColumns(FSourceTable.DataQuery(), *FTargetTable, kept);
    if (kept.Current(Cursor, KeyField, fields))
        return !kept.Refused();
    return kept.Load(Cursor, KeyField, fields);
}

void TJoin::BuildJoinFilter() {
    if (FJoinTokens == nullptr)
        return;
    TDataQuery &query = FSourceTable.DataQuery();
    TDataCursor &cursor = *FTargetTable->GetDataCursor();
    if (!FFilterBuilt) {
        FLinkedConstants.clear();
        TExpTree tree = BuildNextJoinFilter(FLinkedConstants);
        RefreshLinkedConstants(query, FLinkedConstants);
        const bool candidate = KeyRangeCandidate(tree.get(), FLinkedConstants);
        FKeyRangeJoin = candidate && cursor.ChangeToIndexForFields(tree->FLeftExpToken->FFieldNumber, false, false) &&
                        !cursor.KeyCaseInsensitive();
        const TOptimizeLevel level = FKeyRangeJoin ? olFull : cursor.GetExpressionOptimizeLevel(tree.get(), false);
        FKeptJoin = FKeyRangeJoin && KeptJoinCandidate(query, cursor, *tree) &&
                    TakeKeptJoin(cursor, tree->FLeftExpToken->FFieldNumber);
        FValueJoin = candidate && !FKeyRangeJoin && ValueJoinCandidate(query, cursor, *tree) &&
                     FValues.Load(cursor, tree->FLeftExpToken->FFieldNumber);
        const bool rewritten = false;
        std::int64_t cost = 0;
        if (FKeyRangeJoin || FValueJoin) {
            FRangeFieldNum = tree->FLeftExpToken->FFieldNumber;
            FRangeIndexPos = cursor.IndexPos();
            FRangeConstant = tree->FRightExpToken;
            FRangeTokens = std::move(tree);
        } else {
            cursor.AddFilter(0, nullptr, tree.release(), true, {}, true, query.FJoinOptimizeCosts, false, false,
                             FJoinFilterHandle);
            if (FJoinFilterHandle->FilterTokens() != nullptr)
                cost = FJoinFilterHandle->FilterTokens()->FOptimizeCost;
        }
        FJoinOptimizeLevel = level;
        if (query.QueryStatement().GeneratePlan()) {
            if (ContainsTextSearch(FJoinTokens.get()))
                query.AddPlanLine(sqltext::PlanTextSearchNote);
            if (ContainsNotOperator(FJoinTokens.get()))
                query.AddPlanLine(sqltext::PlanNotNote);
            query.AddPlanLine(sqltext::PlanTheExpression);
            query.AddPlanLine("");
            query.AddPlanLine(ExpressionToText(FJoinTokens.get()));
            query.AddPlanLine("");
            std::string verdict =
                std::string(rewritten ? sqltext::PlanRewrittenIs : sqltext::PlanIs) + OptimizeLevelToStr(level);
            if (query.FJoinOptimizeCosts)
                verdict += std::string(sqltext::PlanEstimatedCost) + std::to_string(cost) +
                           std::string(sqltext::PlanBytesPerRow);
            query.AddPlanLine(verdict);
            query.AddPlanLine("");
        }
        if (!FKeyRangeJoin && !FValueJoin)
            cursor.ActivateFilter(FJoinFilterHandle);
        FFilterBuilt = true;
    } else {
        RefreshLinkedConstants(query, FLinkedConstants);
        // A kept join's table changed (another process's change let in):
        // the rest of the execution reads it through the index.
        if (FKeptJoin && FTargetTable->FKept.Stale(cursor))
            FKeptJoin = false;
        // Another process's change let in since the records were read: they
        // are read again, or, grown past the bound, through the filter.
        if (FValueJoin && FValues.Stale(cursor) && !FValues.Load(cursor, FRangeFieldNum)) {
            FValueJoin = false;
            FRangeConstant = nullptr;
            FRangeTokens.reset();
            FLinkedConstants.clear();
            TExpTree tree = BuildNextJoinFilter(FLinkedConstants);
            RefreshLinkedConstants(query, FLinkedConstants);
            cursor.AddFilter(0, nullptr, tree.release(), true, {}, true, query.FJoinOptimizeCosts, false, false,
                             FJoinFilterHandle);
            cursor.ActivateFilter(FJoinFilterHandle);
        } else if (!FKeyRangeJoin && !FValueJoin) {
            cursor.ResetFilter(FJoinFilterHandle, nullptr, 0, query.SourceFieldValueCallback(), query.FLocaleID);
            ++FBitmapResets;
        }
    }
    TSourceTable::TValueRows &rows = FTargetTable->FValueRows;
    rows = {};
    if (FValueJoin) {
        rows.Values = &FValues;
        rows.Rows = &FValues.Rows(*FRangeConstant);
        // The records of an integer's own group all equal it.
        rows.Condition = TJoinValues::Exact(*FRangeConstant) ? nullptr : FRangeTokens.get();
    }
    TSourceTable::TKeyRange &range = FTargetTable->FKeyRange;
    // The copy's match is the key's equality itself: no condition is left.
    if (FKeptJoin && FTargetTable->FKept.Find(*FRangeConstant, rows.Entry)) {
        rows.Kept = &FTargetTable->FKept;
        range.Active = false;
        range.Single = false;
        return;
    }
    range.Active = FKeyRangeJoin;
    range.Single = false;
    if (!FKeyRangeJoin)
        return;
    range.Condition = FRangeTokens.get();
    range.Low.assign(KeyBufferSize, 0);
    range.High.assign(KeyBufferSize, 0);
    const TFieldDefinition &field = *cursor.GetPhysicalFieldDefinition(FRangeFieldNum);
    if (!KeyableConstant(field, FRangeConstant)) {
        // A value the key cannot hold: the whole index, each record tested.
        cursor.FillLowestKey(range.Low.data());
        cursor.FillHighestKey(range.High.data());
        return;
    }
    cursor.ConstantToKey(field, FRangeConstant, range.Low.data());
    cursor.BuildKeyRange(eoEQ, field.DataType, false, FRangeConstant->FIsNull, range.High.data(), range.Low.data(), 0,
                         GetFieldKeySize(field));
    range.Single = cursor.KeyUnique() && cursor.KeyFieldCount() == 1 && !FRangeConstant->FIsNull &&
                   cursor.CompareKeys(range.Low.data(), range.High.data(), cursor.KeySize()) == 0;
}

void TJoin::ReleaseJoinFilter() {
    if (FJoinFilterHandle != nullptr && FTargetTable->GetDataCursor() != nullptr)
        FTargetTable->GetDataCursor()->DropFilter(FJoinFilterHandle);
    FJoinFilterHandle = nullptr;
    FFilterBuilt = false;
    FLinkedConstants.clear();
    FKeyRangeJoin = false;
    FKeptJoin = false;
    FValueJoin = false;
    FValues.Clear();
    FRangeConstant = nullptr;
    FRangeTokens.reset();
    FTargetTable->FValueRows = {};
    FTargetTable->FKeyRange.Active = false;
    FTargetTable->FKeyRange.Single = false;
    FReadsEarlierJoins = -1;
}

bool TJoin::InitializeJoin(bool FromLast) {
    BuildJoinFilter();
    TDataQuery &query = FSourceTable.DataQuery();
    if (!FScanTokensGenerated && FTargetTable->FJoinScanTokens != nullptr && query.QueryStatement().GeneratePlan()) {
        for (std::string line : {std::string(sqltext::PlanTheExpression), std::string(),
                                 ExpressionToText(FTargetTable->FJoinScanTokens.get()), std::string(),
                                 std::string(sqltext::PlanIs) + OptimizeLevelToStr(olNone), std::string()})
            query.AddPlanLine(line);
    }
    FScanTokensGenerated = true;
    // Nothing joins through a missing row.
    if (FSourceTable.NoRecord() && FJoinType != jtNone)
        return FTargetTable->Miss(FromLast);
    const bool found = FromLast ? FTargetTable->LastRecordRead(FJoinType) : FTargetTable->FirstRecordRead(FJoinType);
    if (found)
        return true;
    return FJoinType == jtLeftOuter && FTargetTable->Miss(FromLast);
}

// Record stepping ---------------------------------------------------------------------------

bool TSourceTable::TargetConditionHolds(TExpToken *Condition) {
    TDataCursor &cursor = *FDataCursor;
    EvaluateExpression(Condition, FCurRecordBuffer.data(), 0, FDataQuery.FLocaleID,
                       [&cursor](std::uintptr_t, const std::uint8_t *Record, TExpToken *Column) {
                           cursor.ReadFieldIntoToken(*cursor.GetPhysicalFieldDefinition(Column->FFieldNumber), Record,
                                                     *Column);
                       });
    return TrueCondition(*Condition);
}

bool TSourceTable::RecordAccepted() {
    if (FKeyRange.Active && FKeyRange.Condition != nullptr && !TargetConditionHolds(FKeyRange.Condition))
        return false;
    if (FValueRows.Values != nullptr && FValueRows.Condition != nullptr && !TargetConditionHolds(FValueRows.Condition))
        return false;
    if (FRecordScanTokens != nullptr && !FDataQuery.EvaluateCondition(FRecordScanTokens.get()))
        return false;
    return FJoinScanTokens == nullptr || FDataQuery.EvaluateCondition(FJoinScanTokens.get());
}

int TSourceTable::KeyRangeSide() const {
    if (!FKeyRange.Active)
        return 0;
    std::vector<std::uint8_t> &key = FKeyRange.Current;
    key.resize(KeyBufferSize);
    FDataCursor->GetKeyValues(FCurRecordBuffer.data(), key.data());
    const std::int32_t size = FDataCursor->KeySize();
    if (FDataCursor->CompareKeys(key.data(), FKeyRange.Low.data(), size) < 0)
        return -1;
    return FDataCursor->CompareKeys(key.data(), FKeyRange.High.data(), size) > 0 ? 1 : 0;
}

bool TSourceTable::InKeyRange() const {
    return KeyRangeSide() == 0;
}

void TSourceTable::FirstRecord() {
    FEndOfTable = false;
    FBeginOfTable = false;
    FMissed = false;
    if (FValueRows.Kept != nullptr) {
        FValueRows.At = -1;
        StepKeptRow(true);
        return;
    }
    if (FValueRows.Values != nullptr) {
        FValueRows.At = -1;
        StepValueRows(true);
        return;
    }
    if (FKeyRange.Active) {
        FDataCursor->Find(true, FKeyRange.Low.data(), 0, true, 0, FCurRecordBuffer.data());
        if ((FDataCursor->IsBOF() && FDataCursor->IsEOF()) || FDataCursor->GetPhysicalRecordNumber() == 0) {
            FEndOfTable = true;
            return;
        }
        ++FRecordsRead;
        if (!InKeyRange()) {
            FEndOfTable = true;
            return;
        }
        if (RecordAccepted())
            return;
    } else {
        FDataCursor->SetToBegin();
    }
    NextRecord();
}

void TSourceTable::LastRecord() {
    FEndOfTable = false;
    FBeginOfTable = false;
    FMissed = false;
    if (FValueRows.Kept != nullptr) {
        FValueRows.At = 1;
        StepKeptRow(false);
        return;
    }
    if (FValueRows.Values != nullptr) {
        FValueRows.At = static_cast<std::int32_t>(FValueRows.Rows->size());
        StepValueRows(false);
        return;
    }
    if (!FKeyRange.Active) {
        FDataCursor->SetToEnd();
        PriorRecord();
        return;
    }
    // A soft seek lands on the first key of a value: the range is walked
    // from its first key to past its last, then read back.
    FDataCursor->Find(true, FKeyRange.Low.data(), 0, true, 0, FCurRecordBuffer.data());
    if ((FDataCursor->IsBOF() && FDataCursor->IsEOF()) || FDataCursor->GetPhysicalRecordNumber() == 0 ||
        KeyRangeSide() != 0) {
        FBeginOfTable = true;
        return;
    }
    ++FRecordsRead;
    while (FDataCursor->GetNextRecord(FCurRecordBuffer.data()) == 0) {
        ++FRecordsRead;
        if (KeyRangeSide() != 0)
            break;
    }
    if (FDataCursor->GetPriorRecord(FCurRecordBuffer.data()) != 0 || KeyRangeSide() != 0) {
        FBeginOfTable = true;
        return;
    }
    ++FRecordsRead;
    if (RecordAccepted())
        return;
    PriorRecord();
}

void TSourceTable::NextRecord() {
    Step(true);
}

void TSourceTable::PriorRecord() {
    Step(false);
}

void TSourceTable::Step(bool Forward) {
    if (FEndOfTable || FBeginOfTable)
        return;
    if (FValueRows.Kept != nullptr) {
        StepKeptRow(Forward);
        return;
    }
    if (FValueRows.Values != nullptr) {
        StepValueRows(Forward);
        return;
    }
    // The range's one record, if any, was read where the range was entered:
    // stepping on would only read a record (and its read-ahead) beyond it.
    if (FKeyRange.Active && FKeyRange.Single) {
        (Forward ? FEndOfTable : FBeginOfTable) = true;
        return;
    }
    for (;;) {
        const std::uint16_t code = Forward ? FDataCursor->GetNextRecord(FCurRecordBuffer.data())
                                           : FDataCursor->GetPriorRecord(FCurRecordBuffer.data());
        bool &edge = Forward ? FEndOfTable : FBeginOfTable;
        if (code != 0) {
            edge = true;
            return;
        }
        ++FRecordsRead;
        if (KeyRangeSide() != 0) {
            edge = true;
            return;
        }
        if (RecordAccepted())
            return;
    }
}

void TSourceTable::StepValueRows(bool Forward) {
    const std::vector<std::int32_t> &rows = *FValueRows.Rows;
    const std::int32_t count = static_cast<std::int32_t>(rows.size());
    for (;;) {
        FValueRows.At += Forward ? 1 : -1;
        if (FValueRows.At < 0 || FValueRows.At >= count) {
            FValueRows.At = std::clamp<std::int32_t>(FValueRows.At, -1, count);
            (Forward ? FEndOfTable : FBeginOfTable) = true;
            return;
        }
        const std::uint8_t *record = FValueRows.Values->Record(rows[static_cast<std::size_t>(FValueRows.At)]);
        std::copy_n(record, FCurRecordBuffer.size(), FCurRecordBuffer.begin());
        ++FRecordsRead;
        if (RecordAccepted())
            return;
    }
}

void TSourceTable::StepKeptRow(bool Forward) {
    // At is -1 before the one entry, 0 on it, 1 past it.
    FValueRows.At += Forward ? 1 : -1;
    if (FValueRows.At == 0 && FValueRows.Entry >= 0) {
        std::fill(FCurRecordBuffer.begin(), FCurRecordBuffer.end(), 0);
        FValueRows.Kept->Scatter(FValueRows.Entry, FCurRecordBuffer.data());
        FValueRows.Whole = false;
        ++FRecordsRead;
        if (RecordAccepted())
            return;
    }
    FValueRows.At = Forward ? 1 : -1;
    (Forward ? FEndOfTable : FBeginOfTable) = true;
}

void TSourceTable::ReadKeptRecord(std::uint16_t FieldNum) {
    FValueRows.Kept->Want(FieldNum);
    // The kept columns hold the key; the cursor is on the key's index.
    std::vector<std::uint8_t> &key = FKeyRange.Current;
    key.assign(KeyBufferSize, 0);
    FDataCursor->GetKeyValues(FCurRecordBuffer.data(), key.data());
    if (!FDataCursor->Find(true, key.data(), 0, false, 0, FCurRecordBuffer.data()))
        FDataQuery.ExecuteError(sqltext::KeptJoinRecordMissing);
    FValueRows.Whole = true;
}

bool TSourceTable::Miss(bool FromLast) {
    FEndOfTable = true;
    FBeginOfTable = false;
    FMissed = true;
    return InitializeJoins(FromLast);
}

bool TSourceTable::InitializeJoins(bool FromLast) {
    for (std::size_t i = 0; i < FJoins.size(); ++i) {
        // A join that finds nothing for the records before it: when its
        // rows read the targets of joins before it, those step on first.
        while (!FJoins[i]->InitializeJoin(FromLast))
            if (!ReadsEarlierJoins(i) || !StepJoin(static_cast<int>(i) - 1, !FromLast))
                return false;
    }
    return true;
}

bool TSourceTable::FirstRecordRead(TJoinType /*JoinType*/) {
    FirstRecord();
    return ReadFromEdge(true);
}

bool TSourceTable::LastRecordRead(TJoinType /*JoinType*/) {
    LastRecord();
    return ReadFromEdge(false);
}

bool TSourceTable::ReadFromEdge(bool Forward) {
    for (;;) {
        if (NoRecord())
            return false;
        if (InitializeJoins(!Forward))
            return true;
        Step(Forward);
    }
}

bool TSourceTable::NextRecordRead() {
    return StepInnermost(true) || ReadOn(true);
}

bool TSourceTable::PriorRecordRead() {
    return StepInnermost(false) || ReadOn(false);
}

bool TSourceTable::StepInnermost(bool Forward) {
    TSourceTable *table = this;
    while (!table->FJoins.empty()) {
        // StepJoin goes no deeper than a table without a record.
        if (table->NoRecord() && !table->FMissed)
            return false;
        table = table->FJoins.back()->FTargetTable;
    }
    if (table == this)
        return false;
    table->Step(Forward);
    return !table->NoRecord();
}

bool TSourceTable::NextOuterRecordRead() {
    Step(true);
    return ReadFromEdge(true);
}

bool TSourceTable::ReadOn(bool Forward) {
    if (FJoins.empty()) {
        Step(Forward);
        return !NoRecord();
    }
    if (StepJoin(static_cast<int>(FJoins.size()) - 1, Forward))
        return true;
    for (;;) {
        Step(Forward);
        if (NoRecord())
            return false;
        if (InitializeJoins(!Forward))
            return true;
    }
}

bool TSourceTable::PriorJoinReadNext(int JoinPos) {
    return StepJoin(JoinPos, true);
}

bool TSourceTable::PriorJoinReadPrior(int JoinPos) {
    return StepJoin(JoinPos, false);
}

bool TSourceTable::StepJoin(int JoinPos, bool Forward) {
    if (JoinPos < 0 || (NoRecord() && !FMissed))
        return false;
    TJoin &join = *FJoins[static_cast<std::size_t>(JoinPos)];
    if (join.FTargetTable->ReadOn(Forward))
        return true;
    for (;;) {
        if (!StepJoin(JoinPos - 1, Forward))
            return false;
        if (join.InitializeJoin(!Forward))
            return true;
        if (!ReadsEarlierJoins(static_cast<std::size_t>(JoinPos)))
            return false;
    }
}

} // namespace engine
