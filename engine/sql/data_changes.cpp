// INSERT, UPDATE and DELETE: preparation of their columns and values, and
// their execution. The target is always the first source table. INSERT ...
// VALUES stores one record; INSERT ... SELECT one per row of its sub-query's
// canned result, so it never reads what it adds. UPDATE and DELETE walk the
// target's candidate rows (joined and filtered as a SELECT's) in physical
// order, where a change never moves a record, and meet each target record
// as a driver record at most once. The multi-row kinds run in the
// transaction of change_intervals.h.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/expressions/value_conversion.h"
#include "engine/sql/change_intervals.h"
#include "engine/sql/data_query.h"
#include "engine/sql/met_records.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/sql_messages.h"
#include "engine/storage/data_engine.h"
#include "platform/rtl/case_map.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/scope_exit.h"

namespace engine {

namespace {

// The most a value other than a BLOB brings to its column.
constexpr std::size_t MaxValueSize = 513;

void TakeColumnType(TExpToken &Token, const TFieldDefinition &Definition) {
    Token.FFieldName = Definition.FieldName;
    Token.FFieldNumber = Definition.FieldNum;
    Token.FDataType = Definition.DataType;
    Token.FSubType = Definition.SubType;
    Token.SetDataSize(Definition.DataSize);
    Token.FDataDecimals = Definition.DataDecimals;
}

} // namespace

// Preparation -----------------------------------------------------------------------------

void TDataQuery::PrepareInsert() {
    OpenSourceTables();
    CheckRights(*MasterSourceTable()->DataDirectory());
    if (!FSubQueries.empty())
        BuildInsertSelectValues();
    VerifyUpdateFields(true);
    VerifyUpdateValues(true);
    OpenExtraTables();
}

void TDataQuery::PrepareChange() {
    OpenSourceTables();
    PrepareJoins(true);
    CheckRights(*MasterSourceTable()->DataDirectory());
    if (FQueryType == qkUpdate) {
        VerifyUpdateFields(false);
        VerifyUpdateValues(true);
    }
    if (FScanExpressionTokens != nullptr)
        VerifyScanExpression(FScanExpressionTokens.get(), true);
    OpenExtraTables();
}

void TDataQuery::ExpandAllUpdateFields() {
    TSourceTable &target = *MasterSourceTable();
    TDataCursor &cursor = *target.GetDataCursor();
    for (std::size_t i = 0; i < FUpdateFields.size();) {
        if (FUpdateFields[i]->FFieldName != "*") {
            ++i;
            continue;
        }
        const TExpToken *star = FUpdateFields[i]->FExpressionTokens.get();
        const std::int32_t line = star != nullptr ? star->FLine : 0;
        const std::int32_t column = star != nullptr ? star->FColumn : 0;
        FUpdateFields.erase(FUpdateFields.begin() + static_cast<std::ptrdiff_t>(i));
        for (std::uint16_t number = 1; number <= cursor.GetPhysicalFieldCount(); ++number) {
            const TFieldDefinition &definition = *cursor.GetPhysicalFieldDefinition(number);
            if (definition.Hidden)
                continue;
            auto field = std::make_unique<TUpdateField>(this);
            field->FFieldName = definition.FieldName;
            field->FAliasName = target.AliasName();
            field->FExpressionLiteral = definition.FieldName;
            auto *token = new TExpToken();
            token->FTokenType = etFIELD;
            token->FSourceAlias = target.AliasName();
            token->FTokenLiteral = definition.FieldName;
            token->FLine = line;
            token->FColumn = column;
            TakeColumnType(*token, definition);
            field->FExpressionTokens.reset(token);
            FUpdateFields.insert(FUpdateFields.begin() + static_cast<std::ptrdiff_t>(i), std::move(field));
            ++i;
        }
    }
}

void TDataQuery::VerifyUpdateFields(bool StarAllowed) {
    TSourceTable *target = MasterSourceTable();
    if (StarAllowed)
        ExpandAllUpdateFields();
    FHasBlobFields = false;
    for (const auto &field : FUpdateFields) {
        TExpToken *token = field->FExpressionTokens.get();
        std::uint16_t number = 0;
        TSourceTable *table = field->FFieldName == "*"
                                  ? FindSourceTable(field->FAliasName)
                                  : FindSourceField(field->FAliasName, field->FFieldName, number, false);
        if (table == nullptr)
            Verifier().ExpectedTokenTypesError(token, {etFIELD});
        if (table != target || number == 0)
            Verifier().GeneralError(token, sqltext::OnlyTargetColumns);
        const TFieldDefinition &definition = *target->GetDataCursor()->GetPhysicalFieldDefinition(number);
        field->FSourceTable = target;
        field->FFieldName = definition.FieldName;
        field->FFieldNum = number;
        field->FAliasName = target->AliasName();
        field->FDataType = definition.DataType;
        field->FSubType = definition.SubType;
        field->FDataSize = definition.DataSize;
        field->FDataDecimals = definition.DataDecimals;
        token->FDataSource = target;
        token->FSourceAlias = target->AliasName();
        TakeColumnType(*token, definition);
        if (definition.DataType == dtBlob)
            FHasBlobFields = true;
    }
    if (FUpdateFields.size() != FUpdateValues.size()) {
        const std::size_t both = std::min(FUpdateFields.size(), FUpdateValues.size());
        // At the last column both lists have; a column list the table's
        // columns stand for has no place of its own: then at that value, or
        // at the target table.
        const TExpToken *at = both > 0 ? FUpdateFields[both - 1]->FExpressionTokens.get() : nullptr;
        if ((at == nullptr || at->FLine == 0) && both > 0)
            at = FUpdateValues[both - 1]->FExpressionTokens.get();
        const TSourceTable &target = *MasterSourceTable();
        if (at != nullptr && at->FLine != 0)
            Verifier().GeneralError(at->FLine, at->FColumn, sqltext::ColumnValueCount);
        Verifier().GeneralError(target.FLine, target.FColumn, sqltext::ColumnValueCount);
    }
}

void TDataQuery::VerifyUpdateValues(bool AllowUntyped) {
    TExpressionVerifier &verifier = Verifier();
    verifier.SetQuery(this);
    const bool insertSelect = FQueryType == qkInsert && !FSubQueries.empty();
    if (FQueryType == qkUpdate)
        verifier.SetFieldCallback(0, [this](std::uintptr_t, TExpToken *Token) { return QueryFieldCallback(Token); });
    else
        verifier.SetFieldCallback(0, [](std::uintptr_t, TExpToken *) { return false; });
    for (std::size_t i = 0; i < FUpdateFields.size() && i < FUpdateValues.size(); ++i) {
        TExpToken *column = FUpdateFields[i]->FExpressionTokens.get();
        TExpToken *value = FUpdateValues[i]->FExpressionTokens.get();
        // A copied sub-query column is typed already.
        if (!insertSelect)
            verifier.VerifyExpression(value, false, AllowUntyped);
        verifier.VerifyDateTimeLiteral(column, value);
        verifier.CheckArgumentTypes(column, value, AllowUntyped);
    }
}

void TDataQuery::BuildInsertSelectValues() {
    // The sub-query of an INSERT is never a live result: its rows are a copy.
    const TDataQuery &source = *FSubQueries.front();
    FUpdateValues.clear();
    for (const auto &result : source.FResultFields) {
        if (result->FIsHidden)
            continue;
        auto value = std::make_unique<TUpdateValue>(this);
        value->FExpressionLiteral = result->FExpressionLiteral;
        auto *token = new TExpToken();
        token->FTokenType = etFIELD;
        token->FFieldName = result->FResultName;
        token->FTokenLiteral = result->FExpressionLiteral;
        token->FFieldNumber = result->FResultNum;
        token->FDataType = result->FResultDataType;
        token->FSubType = result->FResultSubType;
        token->SetDataSize(result->FResultDataSize);
        token->FDataDecimals = result->FResultDataDecimals;
        if (result->FExpressionTokens != nullptr) {
            token->FLine = result->FExpressionTokens->FLine;
            token->FColumn = result->FExpressionTokens->FColumn;
        }
        value->FExpressionTokens.reset(token);
        FUpdateValues.push_back(std::move(value));
    }
}

// Execution -------------------------------------------------------------------------------

bool TDataQuery::ExecuteChange() {
    ResetExecution();
    if (!FQueryStatement.ConstantParameters().empty()) {
        if (FQueryType != qkDelete)
            VerifyParameterValues();
        if (FQueryType != qkInsert)
            VerifyParameterConditions();
    }
    if (FQueryType == qkInsert && FSubQueries.empty()) {
        ExecuteInsertValues();
        return true;
    }
    RefreshSourceTables();
    RefreshExtraTables();
    if (FQueryType == qkInsert)
        return ExecuteInsertSelect();
    return FQueryType == qkUpdate ? ExecuteUpdate() : ExecuteDelete();
}

void TDataQuery::SetNoCursorChangeDetection(bool Value) {
    const TSourceTable *target = MasterSourceTable();
    for (const auto &table : FSourceTables) {
        TDataCursor *cursor = table->GetDataCursor();
        // The target itself without comparing names: a single-table change
        // comes here twice per execution.
        if (cursor != nullptr &&
            (table.get() == target || (table->DataDirectory() == target->DataDirectory() &&
                                       rtl::SameTextCp1252(table->TableName(), target->TableName()))))
            cursor->SetNoCursorChangeDetection(Value);
    }
}

void TDataQuery::StoreUpdateValue(const TUpdateField &Field, TUpdateValue &Value, std::uint8_t *Record,
                                  const pEvaluateFieldCallback &Values, bool InUpdate) {
    TDataCursor &cursor = *MasterSourceTable()->GetDataCursor();
    TExpToken &value = *Value.FExpressionTokens;
    EvaluateExpression(&value, nullptr, 0, FLocaleID, Values);
    const std::uint16_t number = Field.FFieldNum;
    const bool isNull = value.FIsNull || value.Value() == nullptr;
    if (Field.FDataType == dtBlob) {
        if (isNull && !InUpdate) {
            cursor.PutPhysicalField(number, Record, nullptr);
            return;
        }
        std::int32_t opened = 0;
        cursor.OpenBlob(number, Record, bmReadWrite, true, false, opened);
        if (InUpdate)
            cursor.TruncateBlob(number, Record, 0, true);
        if (isNull)
            return;
        const std::int32_t length = BlobValueLength(value);
        if (length > 0)
            cursor.PutBlob(number, Record, 0, value.Value(), length, true);
        return;
    }
    if (isNull) {
        cursor.PutPhysicalField(number, Record, nullptr);
        return;
    }
    const std::size_t size =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(value.DataSize(), 0)), MaxValueSize);
    // Room for either side and a terminator: a text always ends.
    std::vector<std::uint8_t> &buffer = FValueRoom;
    buffer.assign(std::max<std::size_t>(size, static_cast<std::size_t>(Field.FDataSize)) + 1, 0);
    std::memcpy(buffer.data(), value.Value(), size);
    if (value.FDataType != Field.FDataType &&
        !ConvertFieldValue(value.FDataType, static_cast<std::int32_t>(size), value.FDataDecimals, buffer.data(),
                           buffer.size(), Field.FDataDecimals, Field.FDataSize, Field.FDataType, rtl::FormatSettings()))
        ExecuteError(std::string(sqltext::TypeMismatchStart) + Field.FFieldName +
                     std::string(sqltext::TypeMismatchValue) + Value.FExpressionLiteral +
                     std::string(InUpdate ? sqltext::InUpdateStatement : sqltext::InInsertStatement));
    if (Field.FDataType == dtString && Field.FDataSize > 0)
        buffer[static_cast<std::size_t>(Field.FDataSize) - 1] = 0;
    cursor.PutPhysicalField(number, Record, buffer.data());
}

void TDataQuery::ExecuteInsertValues() {
    FRowsAffected = 0;
    TDataCursor &cursor = *MasterSourceTable()->GetDataCursor();
    std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()));
    cursor.InitRecord(record.data());
    try {
        for (std::size_t i = 0; i < FUpdateFields.size(); ++i)
            StoreUpdateValue(*FUpdateFields[i], *FUpdateValues[i], record.data(), {}, false);
        cursor.AppendRecord(record.data(), true, true, false, false, false);
    } catch (...) {
        if (FHasBlobFields)
            cursor.FreeAllBlobs(true);
        throw;
    }
    FRowsAffected = 1;
}

namespace {

// The commit interval the statement runs with: its own, or the default for
// the target's record.
std::int32_t CommitIntervalFor(const TDataQuery &Query, const TDataCursor &Target) {
    if (Query.FCommitIntervalSet)
        return Query.FCommitInterval;
    const TDataEngine &engine = Query.DataDirectory().DataEngine();
    return DefaultCommitInterval(engine.MaxDataBufferSize(), engine.MaxDataBufferCount(),
                                 Target.GetPhysicalRecordSize());
}

// The end of a multi-row change: after an abort the unfinished interval
// rolls back and the change ends normally (false); otherwise its last rows
// are committed.
bool FinishChange(TDataQuery &Query, TChangeTransaction &Transaction, TProgressCounter &Progress) {
    const bool aborted = Progress.Aborted();
    if (aborted)
        Transaction.Abandon();
    else
        Transaction.Finish();
    Query.FRowsAffected = Transaction.RowsAffected();
    if (!aborted)
        Progress.Finish();
    return !aborted;
}

} // namespace

bool TDataQuery::ExecuteInsertSelect() {
    FRowsAffected = 0;
    TSourceTable &target = *MasterSourceTable();
    TDataCursor &cursor = *target.GetDataCursor();
    TDataCursor &result = *FSubQueries.front()->FResultTable;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(result.RecordSize()));
    std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordSize()));
    // Values are read from the result row just read.
    const pEvaluateFieldCallback values = [&result, &row](std::uintptr_t, const std::uint8_t *, TExpToken *Column) {
        result.ReadFieldIntoToken(*result.GetPhysicalFieldDefinition(Column->FFieldNumber), row.data(), *Column);
    };
    TChangeTransaction transaction(*target.DataDirectory(), cursor, target.TableName(),
                                   CommitIntervalFor(*this, cursor), FCommitIntervalSet, FCommitFlush);
    SetNoCursorChangeDetection(true);
    rtl::TAtExit restore([this] { SetNoCursorChangeDetection(false); });
    TProgressCounter progress(*this, result.GetRecordCount());
    try {
        result.SetToBegin();
        while (result.GetNextRecord(row.data()) == 0) {
            progress.Step(result.GetPhysicalRecordNumber());
            if (progress.Aborted())
                break;
            cursor.InitRecord(record.data());
            for (std::size_t i = 0; i < FUpdateFields.size(); ++i)
                StoreUpdateValue(*FUpdateFields[i], *FUpdateValues[i], record.data(), values, false);
            cursor.AppendRecord(record.data(), true, true, false, false, false);
            transaction.RowChanged();
            FRowsAffected = transaction.RowsAffected();
            if (FHasBlobFields)
                result.FreeAllBlobs(false);
        }
    } catch (...) {
        // The transaction rolls back as it goes; RowsAffected holds its commits.
        if (FHasBlobFields)
            cursor.FreeAllBlobs(true);
        throw;
    }
    return FinishChange(*this, transaction, progress);
}

bool TDataQuery::ExecuteUpdate() {
    return WalkTargetRows([this](TSourceTable &Target) {
        TDataCursor &cursor = *Target.GetDataCursor();
        // The candidate's copy: a change by another user since it was read
        // is refused.
        std::vector<std::uint8_t> &record = FChangedRecord;
        record = Target.CurRecordBuffer();
        const std::uint16_t code = cursor.GetCurrentRecord(record.data(), true);
        if (code != 0)
            cursor.CheckError(code);
        try {
            // Every value is evaluated on the candidate row as it was read.
            for (std::size_t i = 0; i < FUpdateFields.size(); ++i)
                StoreUpdateValue(*FUpdateFields[i], *FUpdateValues[i], record.data(), SourceFieldValueCallback(), true);
            cursor.ModifyRecord(record.data(), true, false, false);
        } catch (...) {
            cursor.CancelRecord();
            if (FHasBlobFields)
                cursor.FreeAllBlobs(true);
            throw;
        }
        // Later join rows of the same record see it as it now stands.
        cursor.GetCurrentRecord(Target.CurRecordBuffer().data(), false);
    });
}

bool TDataQuery::ExecuteDelete() {
    return WalkTargetRows(
        [](TSourceTable &Target) { Target.GetDataCursor()->DeleteRecord(Target.CurRecordBuffer().data(), false); });
}

bool TDataQuery::RefreshCandidate() {
    TSourceTable *driver = MasterSourceTable();
    if (!driver->NextOuterRecordRead())
        return false;
    return CandidateAccepted() || NextCandidate();
}

bool TDataQuery::WalkTargetRows(const std::function<void(TSourceTable &Target)> &Change) {
    FRowsAffected = 0;
    TSourceTable &target = *MasterSourceTable();
    TDataCursor &cursor = *target.GetDataCursor();
    BeginCandidates();
    const std::uint8_t savedIndex = cursor.IndexPos();
    cursor.SelectIndex(NoIndexPos);
    TChangeTransaction transaction(*target.DataDirectory(), cursor, target.TableName(),
                                   CommitIntervalFor(*this, cursor), FCommitIntervalSet, FCommitFlush);
    SetNoCursorChangeDetection(true);
    // The walk goes through the view as it was found: a record the change
    // takes out of it stays the walk's place, and its later join rows still
    // find it. The next execution builds the view again.
    cursor.SetModifiesKeepView(true);
    rtl::TAtExit restore([&] {
        SetNoCursorChangeDetection(false);
        cursor.SetModifiesKeepView(false);
        cursor.SelectIndex(savedIndex);
    });
    TProgressCounter progress(*this, cursor.GetRecordCount());
    TMetRecords met;
    std::int32_t current = 0;
    // The current record deleted: its other join rows are passed over.
    bool gone = false;
    // On an error the transaction rolls back as it goes; RowsAffected holds
    // its commits.
    for (bool more = FirstCandidate(); more; more = std::exchange(gone, false) ? RefreshCandidate() : NextCandidate()) {
        const std::int32_t number = cursor.GetPhysicalRecordNumber();
        progress.Step(number);
        if (progress.Aborted())
            break;
        // Each target record is a driver record once per execution; its
        // join rows follow one another.
        if (number != current) {
            if (!met.Meet(number))
                continue;
            current = number;
        }
        Change(target);
        gone = FQueryType == qkDelete;
        transaction.RowChanged();
        FRowsAffected = transaction.RowsAffected();
        if (FHasBlobFields)
            for (const auto &table : FSourceTables)
                table->GetDataCursor()->FreeAllBlobs(false);
    }
    return FinishChange(*this, transaction, progress);
}

} // namespace engine
