// Preparation and execution of a query: the order of the steps per
// statement kind, the execution driver with its timing and plan frame, the
// three transaction statements and the producer of plain SELECT rows with
// its progress, row limits and abort.
#include <algorithm>
#include <cstring>

#include "engine/cursors/filter.h"
#include "engine/expressions/condition_rewriting.h"
#include "engine/expressions/operator_semantics.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_plan.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/result_batch.h"
#include "engine/sql/sql_messages.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/os/os_layer.h"
#include "engine/storage/tables/byte_image.h"

namespace engine {

namespace {

std::string NotExecutable(std::string_view What) {
    return std::string(sqltext::NotExecutableStart) + std::string(What) + std::string(sqltext::NotExecutableEnd);
}

// Whether every unique index of a result table ends with the RecordID each
// new row takes: then no two rows can clash, and an append's unique-key
// checks would only search the indexes in vain.
bool NewRowsAreUnique(TDataCursor &Result) {
    TIndexHeader header;
    Result.GetIndexHeader(header);
    for (std::int32_t pos = 0; pos <= header.IndexCount; ++pos) {
        const TIndexDefinition &index = Result.GetIndexDefinition(pos);
        if (index.KeyUnique &&
            (index.KeyFieldCount == 0 || index.KeyFields[index.KeyFieldCount - 1] != RecordIDKeyField))
            return false;
    }
    return true;
}

} // namespace

// Preparation --------------------------------------------------------------------------

void TDataQuery::PrepareQuery() {
    for (const auto &query : FSubQueries)
        query->PrepareQuery();
    for (const auto &query : FMergeQueries)
        query->PrepareQuery();
    switch (FQueryType) {
    case qkSelect:
        PrepareSelect();
        break;
    case qkStartTransaction:
    case qkRollback:
    case qkCommit:
        break;
    case qkInsert:
        PrepareInsert();
        break;
    case qkUpdate:
    case qkDelete:
        PrepareChange();
        break;
    default:
        if (!IsTableStatement(FQueryType))
            ExecuteError(NotExecutable(sqltext::TableStatements));
        PrepareTableStatement();
    }
}

void TDataQuery::OpenSourceTables() {
    std::uint16_t order = 0;
    for (const auto &table : FSourceTables) {
        table->FJoinOrder = ++order;
        table->Open(0, FWantLiveResult);
    }
    if (!FLocaleIDSet && !FSourceTables.empty())
        FLocaleID = FSourceTables.front()->GetDataCursor()->LocaleID();
}

bool TDataQuery::IsSingleRowResult() const {
    bool any = false;
    for (const auto &field : FResultFields) {
        if (field->FIsHidden)
            continue;
        if (field->FCalculationType == rcNone && !field->FIsAggregateExpression)
            return false;
        any = true;
    }
    return any;
}

bool TDataQuery::IsTopLevelQuery() const {
    return FParentQuery == nullptr && FMergeType == mtNone;
}

bool TDataQuery::CanBeLiveResult() const {
    if (!FWantLiveResult || !FResultTableName.empty() || FDistinctResult || FJoinedResult ||
        FSourceTables.size() != 1 || FGroupedResult || FHasHavingExpression || FHasBlobExpressions || FTopRows >= 0 ||
        !FMergeQueries.empty() || !FSubQueries.empty())
        return false;
    if (!FOrderByFields.empty() && !FAutoOrderedResult && (!FOrderByExistingIndex || FOrderByContainsExpressions))
        return false;
    if (FParentQuery == nullptr)
        return FMergeType == mtNone;
    if (FSubSelectType == stSubSelect)
        return !FHasExpressions;
    return false;
}

void TDataQuery::PrepareSelect() {
    if (FIdentityOnly) {
        OpenResultTable();
        CreateResultTable();
        return;
    }
    if (FDistinctResult && FGroupedResult)
        FDistinctResult = false;
    OpenSourceTables();
    VerifyResultFields();
    if (!FGroupedResult) {
        if (FHavingExpressionTokens != nullptr)
            Verifier().GeneralError(FHavingExpressionTokens.get(), sqltext::HavingWithoutGroupBy);
        FSingleRowResult = IsSingleRowResult();
        if (FSingleRowResult)
            FGroupedResult = true;
    }
    if (FOrderedResult)
        VerifyOrderByFields();
    FindOrderByIndex();
    if (CanBeLiveResult()) {
        FInPlaceResult = true;
        FLiveResult = true;
        if (FWhereExpressionTokens != nullptr) {
            VerifyWhereExpression(FWhereExpressionTokens.get(), true);
            ExtractJoinConditions();
        }
        TDataCursor *driver = MasterSourceTable()->GetDataCursor();
        // The live result is its client's cursor on the table from here on:
        // counted as a use of the table, as its close uncounts one.
        if (IsTopLevelQuery() && !driver->ResultSet()) {
            driver->SetResultSet(true);
            driver->DataTable()->IncClientUseCount();
        }
        OpenExtraTables();
        MapLiveResultFields();
        SetInPlaceResultTable(driver);
        driver->SelectIndex(FSubSelectType == stSubSelect || FMergeType != mtNone ? NoIndexPos : FOrderByIndexPos);
        return;
    }
    FLiveResult = false;
    FInPlaceResult = false;
    if (FTopRows < 0)
        FOrderByExistingIndex = false;
    PrepareJoins(true);
    for (const auto &field : FResultFields)
        if (field->FIsAggregateExpression)
            ReplaceAggregateReferences(field->FExpressionTokens.get());
    ResolveHavingAggregates();
    if (FGroupedResult && !FSingleRowResult)
        VerifyGroupByFields();
    else if (FDistinctResult)
        VerifyDistinctFields();
    OpenResultTable();
    CreateResultTable();
    OpenExtraTables();
}

void TDataQuery::OpenExtraTables() {
    for (const auto &table : FExtraTables)
        if (!table->IsOpen())
            table->Open(0, false);
}

// Execution ------------------------------------------------------------------------------

bool TDataQuery::ExecuteQuery(TDataCursor *&ResultSet) {
    // Execution times are kept in milliseconds: the kernel's last tick
    // gives them at a fraction of a clock reading's cost.
    FExecutionStart = OsCoarseSteadyNow();
    const std::int64_t start = PlanMilliseconds(FExecutionStart);
    const TPlanRole role = FParentQuery == nullptr ? TPlanRole::Statement
                           : FMergeType != mtNone  ? TPlanRole::Merged
                                                   : TPlanRole::SubQuery;
    // A plain callable: the plan writers' std::function is made only for a
    // plan.
    const auto sink = [this](std::string_view Entry) { AddPlanLine(Entry); };
    if (FQueryStatement.GeneratePlan())
        WritePlanHeader(sink, role, FMergeType, FStatementText);
    for (const auto &query : FSubQueries)
        if (!query->ExecuteQuery(ResultSet))
            return false;
    for (const auto &query : FMergeQueries)
        if (!query->ExecuteQuery(ResultSet))
            return false;
    ResultSet = nullptr;
    bool completed = true;
    switch (FQueryType) {
    case qkSelect:
        completed = ExecuteSelect(ResultSet);
        break;
    case qkInsert:
    case qkUpdate:
    case qkDelete:
        completed = ExecuteChange();
        break;
    case qkStartTransaction:
        ExecuteStartTransaction();
        break;
    case qkRollback:
        ExecuteRollback();
        break;
    case qkCommit:
        ExecuteCommit();
        break;
    default:
        if (!IsTableStatement(FQueryType))
            ExecuteError(NotExecutable(sqltext::TableStatements));
        ExecuteTableStatement();
    }
    const std::int64_t elapsed = std::max<std::int64_t>(0, PlanMilliseconds() - start);
    FExecutionTime = static_cast<double>(elapsed) / 1000.0;
    if (FQueryStatement.GeneratePlan())
        WritePlanFooter(sink, role, FRowsAffected, elapsed);
    return completed;
}

void TDataQuery::ExecuteStartTransaction() {
    TDataDirectory &database = DataDirectory();
    if (database.InTransaction())
        ExecuteError(std::string(sqltext::TransactionInProgress) + database.ProperDataDirectoryName() +
                     std::string(sqltext::DatabaseWord));
    database.StartTransaction(false, FTransactionTables != nullptr ? *FTransactionTables : std::vector<std::string>{});
}

void TDataQuery::ExecuteRollback() {
    TDataDirectory &database = DataDirectory();
    if (!database.InTransaction())
        ExecuteError(std::string(sqltext::NoTransactionInProgress) + database.ProperDataDirectoryName() +
                     std::string(sqltext::DatabaseWord));
    database.RollbackTransaction();
}

void TDataQuery::ExecuteCommit() {
    TDataDirectory &database = DataDirectory();
    if (!database.InTransaction())
        ExecuteError(std::string(sqltext::NoTransactionInProgress) + database.ProperDataDirectoryName() +
                     std::string(sqltext::DatabaseWord));
    database.CommitTransaction(FCommitFlush, true);
}

void TDataQuery::HoldSourceTables() {
    std::vector<TDataCursor *> &cursors = FHeldCursors;
    cursors.clear();
    std::int32_t rows = 0;
    for (const auto &table : FSourceTables) {
        TDataCursor *cursor = table->GetDataCursor();
        cursors.push_back(cursor);
        if (cursor != nullptr && cursor->DataTable() != nullptr)
            rows = std::max(rows, cursor->DataTable()->RecordCount());
    }
    // The execution's start is the holds' too, unless sub-queries or
    // merged queries ran in between.
    const bool fresh = FSubQueries.empty() && FMergeQueries.empty();
    FReadHolds.Begin(cursors, rows, fresh ? FExecutionStart : std::chrono::steady_clock::now());
}

void TDataQuery::RefreshSourceTables() {
    // A refresh may find the indexes changed: a kept filter found standing
    // before it is looked at again.
    if (FKeptWhere != nullptr)
        FKeptWhere->StandsThisExecution = false;
    const bool plan = FQueryStatement.GeneratePlan();
    std::vector<TPlanTable> planned;
    for (const auto &table : FSourceTables) {
        TDataCursor *cursor = table->GetDataCursor();
        // The execution's read holds are taken: no nested lock.
        cursor->RefreshHeld();
        if (plan)
            planned.push_back(
                {table->TableName(), table->AliasName(), cursor->Exclusive(), cursor->TotalRecordCount()});
    }
    if (plan)
        WriteTablesInvolved([this](std::string_view Entry) { AddPlanLine(Entry); }, planned);
}

void TDataQuery::RefreshExtraTables() {
    for (const auto &table : FExtraTables) {
        if (table->GetDataCursor() == nullptr)
            ExecuteError(sqltext::IllegalExtraTable);
        table->GetDataCursor()->Refresh();
    }
}

TPlanOrder TDataQuery::PlanResultOrder() const {
    TPlanOrder order;
    const TSourceTable *driver = MasterSourceTable();
    const std::string driverName = driver != nullptr ? driver->TableName() : std::string();
    if (FLiveResult || FOrderByExistingIndex) {
        const std::uint8_t pos = FLiveResult && (FSubSelectType == stSubSelect || FMergeType != mtNone)
                                     ? static_cast<std::uint8_t>(NoIndexPos)
                                     : FOrderByIndexPos;
        order.TableName = driverName;
        if (pos == NoIndexPos) {
            order.How = TPlanOrder::Physical;
        } else if (pos == 0) {
            order.How = TPlanOrder::PrimaryIndex;
        } else {
            order.How = TPlanOrder::SecondaryIndex;
            order.IndexName = driver->GetDataCursor()->GetIndexDefinition(pos).IndexName;
        }
        return order;
    }
    if (FOrderedResult) {
        order.How = TPlanOrder::TemporaryIndex;
        order.CaseInsensitive = FOrderByCaseInsensitive;
        for (const auto &item : FOrderByFields) {
            const TResultField *field = ResultFieldByNumber(item->FFieldNum);
            order.Columns.emplace_back(field != nullptr ? field->FResultName : item->FFieldName, item->FDescending);
        }
    }
    return order;
}

namespace {

// A parameter's kind as verification reads it: its type, size and whether
// it is NULL, not its value.
std::uint64_t ParameterKind(const TExpToken &Node) {
    return std::uint64_t(Node.FDataType) | std::uint64_t(Node.FSubType) << 8 | std::uint64_t(Node.FDataDecimals) << 16 |
           std::uint64_t(Node.FIsNull) << 24 | std::uint64_t(std::uint32_t(Node.DataSize())) << 32;
}

std::vector<std::uint64_t> ParameterKinds(const std::vector<TExpToken *> &Parameters) {
    std::vector<std::uint64_t> kinds;
    kinds.reserve(Parameters.size());
    for (const TExpToken *node : Parameters)
        kinds.push_back(ParameterKind(*node));
    return kinds;
}

// Whether the parameters have the kinds of Kinds, without a list made.
bool HaveKinds(const std::vector<TExpToken *> &Parameters, const std::vector<std::uint64_t> &Kinds) {
    if (Parameters.size() != Kinds.size())
        return false;
    for (std::size_t i = 0; i < Kinds.size(); ++i)
        if (ParameterKind(*Parameters[i]) != Kinds[i])
            return false;
    return true;
}

// Whether verifying Node types it from its operands' kinds alone: columns,
// constants, operators and ranges and lists of values. A function may read
// a constant's value (a length, a date in a text).
bool TypedByKindsAlone(const TExpToken *Node) {
    return EveryNode(Node, [](const TExpToken &n) {
        switch (n.FTokenType) {
        case etFIELD:
        case etCONST:
        case etBINARY:
        case etUNARY:
            return true;
        case etEXTBINARY:
            return n.FTokenOperator == eoBETWEEN || n.FTokenOperator == eoNOTBETWEEN || n.FTokenOperator == eoIN ||
                   n.FTokenOperator == eoNOTIN;
        default:
            return false;
        }
    });
}

} // namespace

void TDataQuery::VerifyParameterConditions() {
    // Parameters of the kinds the conditions were last verified with type
    // them as they did then: only their values changed.
    if (!FVerifiedParameterKinds.empty() && HaveKinds(FQueryStatement.ConstantParameters(), FVerifiedParameterKinds))
        return;
    const std::vector<std::uint64_t> kinds = ParameterKinds(FQueryStatement.ConstantParameters());
    FVerifiedParameterKinds.clear();
    ++FParameterVerifications;
    if (FWhereExpressionTokens != nullptr)
        VerifyWhereExpression(FWhereExpressionTokens.get(), true);
    if (FScanExpressionTokens != nullptr)
        VerifyScanExpression(FScanExpressionTokens.get(), true);
    if (FJoinedResult)
        VerifyJoins(true);
    // A verification that converted a parameter (a date in a text) or
    // read one's value is made again at every execution.
    if (!FJoinedResult && FScanExpressionTokens == nullptr && TypedByKindsAlone(FWhereExpressionTokens.get()) &&
        HaveKinds(FQueryStatement.ConstantParameters(), kinds))
        FVerifiedParameterKinds = kinds;
}

void TDataQuery::VerifyParameterValues() {
    if (!FVerifiedValueKinds.empty() && HaveKinds(FQueryStatement.ConstantParameters(), FVerifiedValueKinds))
        return;
    const std::vector<std::uint64_t> kinds = ParameterKinds(FQueryStatement.ConstantParameters());
    FVerifiedValueKinds.clear();
    ++FValueVerifications;
    VerifyUpdateValues(true);
    // As for the conditions: kept only when no value's type rests on a
    // value (a date in a text, converted for its column, changes its kind).
    for (const auto &value : FUpdateValues)
        if (!TypedByKindsAlone(value->FExpressionTokens.get()))
            return;
    if (HaveKinds(FQueryStatement.ConstantParameters(), kinds))
        FVerifiedValueKinds = kinds;
}

bool TDataQuery::ExecuteSelect(TDataCursor *&ResultSet) {
    const bool plan = FQueryStatement.GeneratePlan();
    // A plain callable: the plan writers' std::function is made only for a
    // plan.
    const auto sink = [this](std::string_view Entry) { AddPlanLine(Entry); };
    if (!FQueryStatement.ConstantParameters().empty())
        VerifyParameterConditions();
    HoldSourceTables();
    struct TEndHolds {
        TStatementReadHolds &Holds;
        ~TEndHolds() { Holds.End(); }
    } endHolds{FReadHolds};
    RefreshSourceTables();
    RefreshExtraTables();
    if (plan) {
        TPlanResultShape shape;
        shape.Live = FLiveResult;
        shape.Order = PlanResultOrder();
        shape.Merged = !FMergeQueries.empty();
        WriteResultSetGeneration(sink, shape);
    }
    bool completed = true;
    if (FLiveResult) {
        BeginLiveResult();
    } else {
        // Dropping no filter would still walk the cursor back to its place.
        if (FResultTable->FilterCount() > 0)
            FResultTable->DropFilter(nullptr);
        FSubSelectFilterHandle = nullptr;
        FResultTable->EmptyPrivateTable();
        FResultTable->SelectIndex(FSubSelectType == stSubSelect || FMergeType != mtNone ? NoIndexPos : 0);
        if (FIdentityOnly) {
            completed = GenerateIdentityResult();
        } else {
            BeginCandidates();
            completed = FGroupedResult ? GenerateGroupedResult() : GenerateResult();
        }
        MergeResults();
        // The refresh without finding the current record again: the result
        // is put at its beginning at once.
        FResultTable->SynchLastUpdateStamps();
        FResultTable->RefreshRangeAndFilters();
        FResultTable->SelectIndex(0);
        FResultTable->SetToBegin();
    }
    FRowsAffected = FResultTable->GetRecordCount();
    ResultSet = FResultTable;
    FIsOpen = true;
    return completed;
}

// Rows -------------------------------------------------------------------------------------

bool TDataQuery::RowLimitReached(std::int32_t Count) const {
    // With merged queries the limit counts rows of the combined result.
    if (FMaxNumOfRows >= 0 && FMergeQueries.empty() && Count >= FMaxNumOfRows)
        return true;
    return FTopRows >= 0 && FMergeQueries.empty() && !FHasHavingExpression && !FGroupedResult &&
           (!FOrderedResult || FOrderByExistingIndex) && Count == FTopRows;
}

void TDataQuery::DoProgress(std::uint16_t Percent, bool &Abort) {
    const auto &callback = FQueryStatement.FAbortProgressCallback;
    if (callback)
        FReadHolds.Without([&] { callback.Function(callback.ClientData, Percent, Abort); });
}

TProgressCounter::TProgressCounter(TDataQuery &Query, std::int32_t Total)
    : FQuery(Query), FTotal(Total), FStep(std::max<std::uint16_t>(1, Query.DataSession().ProgressPercent())) {}

void TProgressCounter::Step(std::int32_t PhysicalRecord) {
    if (PhysicalRecord == FLastRecord)
        return;
    FLastRecord = PhysicalRecord;
    ++FCounter;
    // A count that is 0 or stale (records added since) reads as done.
    std::uint16_t percent = 100;
    if (FTotal > 0 && FCounter < FTotal)
        percent = static_cast<std::uint16_t>(std::int64_t(FCounter) * 100 / FTotal);
    if (percent >= FReported + FStep || (percent == 100 && FReported < 100)) {
        FReported = percent;
        FQuery.DoProgress(percent, FAborted);
    }
}

void TProgressCounter::Finish() {
    if (!FAborted && FReported != 100) {
        FReported = 100;
        bool ignored = false;
        FQuery.DoProgress(100, ignored);
    }
}

bool TDataQuery::GenerateIdentityResult() {
    std::vector<std::uint8_t> record(static_cast<std::size_t>(FResultTable->RecordSize()));
    FResultTable->InitRecord(record.data());
    const std::int32_t identity = DataSession().SessionLastAutoInc();
    FResultTable->PutField(1, record.data(), &identity);
    FResultTable->AppendRecord(record.data(), false, true, false, false, false);
    return true;
}

bool TDataQuery::GenerateResult() {
    TSourceTable *driver = MasterSourceTable();
    TDataCursor *driverCursor = driver->GetDataCursor();
    TProgressCounter progress(*this, driverCursor->GetRecordCount());
    std::vector<std::uint8_t> record(static_cast<std::size_t>(FResultTable->RecordSize()));
    const TIndexDefinition &primary = FResultTable->GetIndexDefinition(0);
    const bool suppress =
        primary.KeyFieldCount == 1 && primary.KeyFields[0] == RecordIDKeyField && FSourceTables.size() == 1;
    struct TSuppressGuard {
        TDataCursor &Cursor;
        ~TSuppressGuard() {
            Cursor.SetSuppressRecordIDs(false);
            Cursor.SetAppendsStayPut(false);
        }
    } guard{*FResultTable};
    FResultTable->SetSuppressRecordIDs(suppress);
    // The result is put at its beginning once it is made.
    FResultTable->SetAppendsStayPut(true);
    // Rows that take the source's RecordIDs are checked: those come from
    // the files.
    const bool skipKeyChecks = !suppress && NewRowsAreUnique(*FResultTable);
    if (FOrderByExistingIndex)
        driverCursor->SelectIndex(FOrderByIndexPos);
    // Under a temporary order every candidate is read and the best rows
    // kept: TOP n, and the caller's row limit, which would otherwise keep
    // the first rows read rather than the first in order.
    std::int32_t keep = -1;
    if (FOrderedResult && !FOrderByExistingIndex && FMergeQueries.empty()) {
        keep = FTopRows;
        if (FMaxNumOfRows >= 0 && (keep < 0 || FMaxNumOfRows < keep))
            keep = FMaxNumOfRows;
    }
    std::int32_t rows = 0;
    TDistinctHashes distinct;
    // Nothing reads the result while it is made: its rows go in batches.
    TResultBatch batch(*FResultTable, skipKeyChecks);
    const TRowFill fill = PlanRowFill();
    for (bool more = FirstCandidate(); more && !progress.Aborted(); more = NextCandidate()) {
        progress.Step(driverCursor->GetPhysicalRecordNumber());
        FResultTable->InitRecord(record.data());
        FillRow(fill, record.data());
        // Limits count result rows: a repeated row is passed over first.
        if (FDistinctResult && !KeepDistinctRow(record.data(), distinct))
            continue;
        if (keep == 0 || (keep < 0 && RowLimitReached(rows)))
            break;
        if (suppress)
            TDataCursor::PutRecordID(record.data(), TDataCursor::GetRecordID(driver->CurRecordBuffer().data()));
        if (keep > 0)
            InsertTopRow(record.data(), rows, keep);
        else
            batch.Append(record.data());
        ++rows;
        if (FHasBlobFields)
            for (const auto &table : FSourceTables)
                table->GetDataCursor()->FreeAllBlobs(false);
    }
    batch.Flush();
    progress.Finish();
    return !progress.Aborted();
}

void TDataQuery::InsertTopRow(std::uint8_t *RecordBuffer, std::int32_t RowsSoFar, std::int32_t Keep) {
    // Only the best Keep rows by the result's own order stay: once full, the
    // last of them goes again.
    FResultTable->AppendRecord(RecordBuffer, false, true, false, false, false);
    if (RowsSoFar < Keep)
        return;
    FResultTable->SetToEnd();
    std::vector<std::uint8_t> last(static_cast<std::size_t>(FResultTable->RecordSize()));
    if (FResultTable->GetPriorRecord(last.data()) == 0)
        FResultTable->DeleteRecord(last.data(), false);
}

void TDataQuery::FillResultColumn(TResultField &Field, std::uint8_t *RecordBuffer) {
    TExpToken *tree = Field.FExpressionTokens.get();
    if (Field.FIsExpression) {
        EvaluateExpression(tree, nullptr, 0, FLocaleID, SourceFieldValueCallback());
    } else {
        tree->FDataSource = Field.FSourceTable;
        tree->FFieldNumber = Field.FFieldNum;
        SourceFieldValue(tree);
    }
    StoreResultValue(Field, *tree, RecordBuffer);
}

std::int32_t BlobValueLength(const TExpToken &Value) {
    const std::int32_t size = std::max(Value.DataSize(), 0);
    if (Value.FDataType == dtString)
        return static_cast<std::int32_t>(
            strnlen(reinterpret_cast<const char *>(Value.Value()), static_cast<std::size_t>(size)));
    if (Value.FSubType == sdtMemo && size > 0 && Value.Value()[size - 1] == 0)
        return size - 1;
    return size;
}

void TDataQuery::StoreResultValue(const TResultField &Field, TExpToken &Value, std::uint8_t *RecordBuffer) {
    if (Value.FIsNull || Value.Value() == nullptr) {
        FResultTable->PutField(Field.FResultNum, RecordBuffer, nullptr);
        return;
    }
    const std::int32_t size = Value.DataSize();
    if (Field.FResultDataType == dtBlob) {
        const std::int32_t length = BlobValueLength(Value);
        std::int32_t opened = 0;
        FResultTable->OpenBlob(Field.FResultNum, RecordBuffer, bmReadWrite, false, false, opened);
        FResultTable->TruncateBlob(Field.FResultNum, RecordBuffer, 0, false);
        if (length > 0)
            FResultTable->PutBlob(Field.FResultNum, RecordBuffer, 0, Value.Value(), length, false);
        return;
    }
    if (Field.FResultDataType == dtString) {
        // At most the column's room is kept, and always terminated.
        const std::size_t room = static_cast<std::size_t>(std::max<std::int32_t>(1, Field.FResultDataSize));
        std::vector<char> text(room, 0);
        const std::size_t length = strnlen(reinterpret_cast<const char *>(Value.Value()),
                                           std::min<std::size_t>(room - 1, static_cast<std::size_t>(size)));
        std::memcpy(text.data(), Value.Value(), length);
        FResultTable->PutField(Field.FResultNum, RecordBuffer, text.data());
        return;
    }
    FResultTable->PutField(Field.FResultNum, RecordBuffer, Value.Value());
}

// IN sub-selects --------------------------------------------------------------------------

std::int64_t TDataQuery::BuildSubSelectFilter(TExpToken &InNode) {
    const TExpToken *outer = InNode.GetArgument(0);
    const TExpToken *column = InNode.GetArgument(1);
    if (FResultTable == nullptr || !FIsOpen || outer == nullptr || column == nullptr)
        ExecuteError(sqltext::SubSelectNotExecutable);
    TDataCursor &cursor = *FResultTable;
    // The outer value, typed as the sub-select's column where it converts.
    const TDataQuery &owner = FParentQuery != nullptr ? *FParentQuery : *this;
    TExpTree value = EvaluateConstantToken(*column, *outer, nullptr, FLocaleID, owner.SourceFieldValueCallback(), 0);
    if (FSubSelectFilterHandle != nullptr) {
        FSubSelectConstant->CopyValue(*value);
        cursor.ResetFilter(FSubSelectFilterHandle, nullptr, 0, SourceFieldValueCallback(), FLocaleID);
        ++FSubSelectFilterResets;
        return cursor.GetRecordCount();
    }
    auto *equality = new TExpToken;
    TExpTree tree(equality);
    equality->FTokenType = etBINARY;
    equality->FTokenOperator = eoEQ;
    equality->FDataType = dtBoolean;
    equality->SetDataSize(BooleanSize);
    equality->FLine = InNode.FLine;
    equality->FColumn = InNode.FColumn;
    TExpToken *left = CopyExpression(column);
    left->FDataSource = nullptr;
    left->FSourceObject = nullptr;
    left->FTokenLiteral = left->FFieldName;
    auto *constant = new TExpToken;
    constant->FTokenType = etCONST;
    constant->FTokenOperator = eoCONST;
    constant->CopyValue(*value);
    equality->FLeftExpToken = left;
    equality->FRightExpToken = constant;
    left->FUpperExpToken = equality;
    constant->FUpperExpToken = equality;
    const TExpToken *outerCase = outer->FTokenType == etFUNC ? outer : nullptr;
    const TExpToken *innerCase =
        column->FUpperExpToken != nullptr && column->FUpperExpToken != &InNode ? column->FUpperExpToken : nullptr;
    equality->FCaseInsensitive = outerCase != nullptr && innerCase != nullptr &&
                                 outerCase->FTokenOperator == innerCase->FTokenOperator &&
                                 (outerCase->FTokenOperator == eoUPPER || outerCase->FTokenOperator == eoLOWER);
    // The filter as the plan shows it: the column equal to the outer value.
    const std::string text = left->FFieldName + " = " + ExpressionToText(outer);
    FSubSelectConstant = constant;
    cursor.AddFilter(0, nullptr, tree.release(), true, {}, true, true, equality->FCaseInsensitive, true,
                     FSubSelectFilterHandle);
    ++FSubSelectFilterBuilds;
    if (FQueryStatement.GeneratePlan()) {
        const TExpToken *tokens = FSubSelectFilterHandle->FilterTokens();
        WriteSubQueryExecution([this](std::string_view Entry) { AddPlanLine(Entry); }, text,
                               FSubSelectFilterHandle->OptimizeLevel(), false,
                               tokens != nullptr ? tokens->FOptimizeCost : 0);
    }
    cursor.ActivateFilter(FSubSelectFilterHandle);
    return cursor.GetRecordCount();
}

void TDataQuery::SaveResultToTable(std::string &NewDataDirectoryName, std::string &NewTableName, bool SendProgress) {
    if (FResultTable == nullptr || !FIsOpen)
        ExecuteError(sqltext::NotPrepared);
    FResultTable->SetProgressCallback(0, [this](TCallbackClientData, std::uint16_t Percent) {
        bool ignored = false;
        DoProgress(Percent, ignored);
    });
    struct TCallbackGuard {
        TDataCursor &Cursor;
        ~TCallbackGuard() { Cursor.SetProgressCallback(0, nullptr); }
    } guard{*FResultTable};
    FResultTable->CopyTable(NewDataDirectoryName, NewTableName, true, SendProgress);
}

} // namespace engine
