// A joined statement from preparation to its candidate rows: the join and
// WHERE steps of preparation, the start of each execution (filters placed
// around join ordering, plan sections) and the candidate rows themselves,
// each the current record of every source table that the scan conditions
// accept. Column values of a candidate row come from the tables' current
// records; a table at its end (an outer miss) reads as NULL.
#include <cstring>

#include "engine/expressions/operator_semantics.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_plan.h"
#include "engine/sql/query_statement.h"

namespace engine {

bool TrueCondition(const TExpToken &Root) {
    if (Root.FIsNull || Root.Value() == nullptr)
        return false;
    std::uint16_t word = 0;
    std::memcpy(&word, Root.Value(), sizeof word);
    return NormalizeBoolean(word) != 0;
}

void TDataQuery::PrepareJoins(bool AllowUntyped) {
    if (FWhereExpressionTokens != nullptr)
        VerifyWhereExpression(FWhereExpressionTokens.get(), AllowUntyped);
    AddCrossJoins();
    AttachJoinExpressions(AllowUntyped);
    ResolveRightOuterJoins();
    ExtractJoinConditions();
    SortSourceTables();
    RenumberJoinOrders();
    RemoveRedundantJoins();
    LinkJoinTrees();
    if (!FJoinedResult)
        return;
    VerifyJoins(AllowUntyped);
    ReduceJoins();
    ExtractJoinConditions();
    SortSourceTables();
    RenumberJoinOrders();
    LinkJoinTrees();
}

void TDataQuery::ResetSourceFilters() {
    for (const auto &table : FSourceTables)
        for (const auto &join : table->Joins()) {
            join->ReleaseJoinFilter();
            join->FScanTokensGenerated = false;
        }
    if (FKeptWhere != nullptr) {
        FKeptWhere->UsedThisExecution = false;
        FKeptWhere->StandsThisExecution = false;
    }
    // An execution that writes its plan rates its WHERE afresh: a kept
    // filter left on the cursor would narrow the new one with the values
    // of an earlier execution.
    if (FKeptWhere != nullptr && FQueryStatement.GeneratePlan())
        FKeptWhere.reset();
    for (const auto &table : FSourceTables) {
        TDataCursor *cursor = table->GetDataCursor();
        // A kept WHERE filter stays for this execution to take up again.
        if (cursor != nullptr && FKeptWhere != nullptr && FKeptWhere->Cursor == cursor) {
            if (KeptWhereStands(*cursor))
                FKeptWhere->StandsThisExecution = true;
            else
                FKeptWhere.reset();
        }
        // So does a table's kept scan filter of a joined result, inactive
        // until its place among the WHERE conditions (the join order reads
        // the tables' counts without it, as when it is made anew).
        const bool keptFilter = cursor != nullptr && KeptTableFilterStands(*table);
        if (!keptFilter)
            table->FKeptFilter = {};
        else
            cursor->DeactivateFilter(table->FKeptFilter.Filter);
        table->FKeptFilter.Stands = keptFilter;
        const bool keep = cursor != nullptr && ((FKeptWhere != nullptr && FKeptWhere->Cursor == cursor) || keptFilter);
        if (cursor != nullptr && cursor->FilterCount() > 0 && !keep)
            cursor->DropFilter(nullptr);
        table->FEndOfTable = false;
        table->FBeginOfTable = false;
        table->FMissed = false;
        table->FKeyRange.Active = false;
        table->FRecordScanTokens.reset();
    }
    FSubSelectFilterHandle = nullptr;
}

void TDataQuery::ResetExecution() {
    FWhereCostSet = false;
    FTotalWhereCost = 0;
    ResetSourceFilters();
    FTempScanExpressionTokens.reset();
    FHasTempScanExpressions = false;
}

void TDataQuery::BeginLiveResult() {
    ResetExecution();
    PlanWhereClause();
    ApplyWhereConditions(0);
}

void TDataQuery::BeginCandidates() {
    ResetExecution();
    const TPlanSink sink = [this](std::string_view Entry) { AddPlanLine(Entry); };
    PlanWhereClause();
    ApplyWhereConditions(1);
    if (FJoinedResult && !FOrderByExistingIndex)
        OptimizeJoinOrder();
    ApplyWhereConditions(0);
    if (!FQueryStatement.GeneratePlan())
        return;
    if (FScanExpressionTokens != nullptr)
        WriteScanExpression(sink, ExpressionToText(FScanExpressionTokens.get()));
    if (FJoinedResult)
        WriteJoinExecution(sink, FJoinOptimizeCosts);
}

bool TDataQuery::EvaluateCondition(TExpToken *Condition) const {
    EvaluateExpression(Condition, nullptr, 0, FLocaleID, SourceFieldValueCallback());
    return TrueCondition(*Condition);
}

bool TDataQuery::EvaluateScanCondition() {
    return EvaluateCondition(FScanExpressionTokens.get());
}

bool TDataQuery::EvaluateTempScanCondition() {
    return EvaluateCondition(FTempScanExpressionTokens.get());
}

bool TDataQuery::CandidateAccepted() {
    if (FScanExpressionTokens != nullptr && !EvaluateScanCondition())
        return false;
    return FTempScanExpressionTokens == nullptr || EvaluateTempScanCondition();
}

bool TDataQuery::FirstCandidate() {
    TSourceTable *driver = MasterSourceTable();
    if (driver == nullptr || !driver->FirstRecordRead(jtNone))
        return false;
    return CandidateAccepted() || NextCandidate();
}

bool TDataQuery::NextCandidate() {
    TSourceTable *driver = MasterSourceTable();
    while (driver->NextRecordRead()) {
        FReadHolds.Step();
        if (CandidateAccepted())
            return true;
    }
    return false;
}

bool TDataQuery::LastCandidate() {
    TSourceTable *driver = MasterSourceTable();
    if (driver == nullptr || !driver->LastRecordRead(jtNone))
        return false;
    return CandidateAccepted() || PriorCandidate();
}

bool TDataQuery::PriorCandidate() {
    TSourceTable *driver = MasterSourceTable();
    while (driver->PriorRecordRead()) {
        FReadHolds.Step();
        if (CandidateAccepted())
            return true;
    }
    return false;
}

void TDataQuery::SourceFieldValue(TExpToken *FieldToken) const {
    TSourceTable *table = ColumnTable(FieldToken);
    TDataCursor *cursor = table != nullptr ? table->GetDataCursor() : nullptr;
    if (cursor == nullptr || table->NoRecord()) {
        FieldToken->FIsNull = true;
        return;
    }
    table->ReadingField(FieldToken->FFieldNumber);
    cursor->ReadFieldIntoToken(*cursor->GetPhysicalFieldDefinition(FieldToken->FFieldNumber),
                               table->CurRecordBuffer().data(), *FieldToken);
}

pEvaluateFieldCallback TDataQuery::SourceFieldValueCallback() const {
    return [this](std::uintptr_t, const std::uint8_t *, TExpToken *FieldToken) { SourceFieldValue(FieldToken); };
}

} // namespace engine
