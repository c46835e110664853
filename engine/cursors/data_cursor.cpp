// The cursor object: its life, names, opening and closing, change detection,
// guards, callbacks, and its own copies of the field definitions with the
// expression fields of result sets.
#include "engine/cursors/data_cursor.h"
#include "engine/cursors/remote_cursor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <utility>

#include "engine/cursors/filter.h"
#include "engine/cursors/read_unlock_scope.h"
#include "engine/expressions/evaluator.h"
#include "engine/expressions/node_values.h"
#include "engine/storage/text/text_routines.h"
#include "platform/rtl/scope_exit.h"

namespace engine {

namespace {

constexpr size_t MaxOriginLength = 100;

std::string Cut(std::string_view Text, size_t Length) {
    return std::string(Text.substr(0, Length));
}

} // namespace

bool TableNameLeavesFolder(std::string_view Name) {
    return Name.find('/') != std::string_view::npos || Name.find('\\') != std::string_view::npos ||
           Name.find("..") != std::string_view::npos;
}

// Life ---------------------------------------------------------------------------------

TDataCursor::TDataCursor(TDataDirectory &Owner, bool NoRemoteCall) : FDataDirectory(Owner) {
    if (Owner.IsRemote()) {
        FRemote = std::make_unique<TRemoteCursor>(*this);
        if (!NoRemoteCall)
            FRemote->CreateCursor();
    }
    FFilterExpressionParser = std::make_unique<TExpressionParser>(nullptr, DataEngine().DataExtension());
    FFilterExpressionVerifier = std::make_unique<TExpressionVerifier>();
    Owner.AddDataCursor(this);
}

TDataCursor::~TDataCursor() {
    try {
        CloseCursor(true);
    } catch (...) {
        // What could not be closed goes with the database.
    }
    FDataDirectory.RemoveDataCursor(this);
    if (FRemote)
        FRemote->FreeCursor();
}

// Properties ---------------------------------------------------------------------------

TDataSession &TDataCursor::DataSession() const {
    return FDataDirectory.DataSession();
}

TDataEngine &TDataCursor::DataEngine() const {
    return FDataDirectory.DataEngine();
}

std::string TDataCursor::ProperDataDirectoryName() const {
    return FDataDirectory.ProperDataDirectoryName();
}

bool TDataCursor::IsRemote() const {
    return DataSession().IsRemote();
}

bool TDataCursor::IsEncrypted() const {
    return DataSession().IsEncrypted();
}

bool TDataCursor::Connected() const {
    return DataSession().Connected();
}

uint16_t TDataCursor::ProgressPercent() const {
    return FDataDirectory.ProgressPercent();
}

void TDataCursor::Raise(uint16_t ErrorCode, std::string_view FieldName, std::string_view IndexName) {
    DataEngine().RaiseError(ErrorCode, {.DatabaseName = ProperDataDirectoryName(),
                                        .TableName = ProperTableName(),
                                        .FieldName = std::string(FieldName),
                                        .IndexName = std::string(IndexName)});
}

TDefinitionNames TDataCursor::DefinitionNames() const {
    return {.DatabaseName = ProperDataDirectoryName(), .ProperTableName = ProperTableName(), .TableName = FTableName};
}

void TDataCursor::RaiseTableClosed() const {
    DataEngine().RaiseError(DUVUZO_OSENOENT,
                            {.DatabaseName = ProperDataDirectoryName(), .TableName = ProperTableName()});
}

// Names --------------------------------------------------------------------------------

void TDataCursor::SetTableName(std::string_view Value) {
    CheckNotOpen();
    if (Value == FTableName)
        return;
    if (TableNameLeavesFolder(Value))
        DataEngine().RaiseError(DUVUZO_OSENOENT,
                                {.DatabaseName = ProperDataDirectoryName(), .TableName = std::string(Value)});
    // A name longer than the cursor keeps is refused, never cut: a cut name
    // could open another table.
    std::string name = RemoveFileExtension(Value, DataEngine().DataExtension());
    if (name.size() > MaxTableNameLength)
        DataEngine().RaiseError(DUVUZO_OSENOENT, {.DatabaseName = ProperDataDirectoryName(), .TableName = name});
    FTableName = std::move(name);
}

void TDataCursor::SetErrorTableName(std::string_view Value) {
    if (Value == FErrorTableName)
        return;
    FErrorTableName = Cut(RemoveFileExtension(Value, DataEngine().DataExtension()), MaxTableNameLength);
}

// Opening and closing ------------------------------------------------------------------

void TDataCursor::OpenCursor(bool NoRemoteCall, bool InitializeOnly) {
    if (FIsOpen)
        return;
    FreeFieldDefinitions();
    FIndexPos = static_cast<uint8_t>(OpeningIndexPos);
    if (!InitializeOnly)
        FDataTable =
            FDataDirectory.OpenDataTable(FTableName, FErrorTableName, FExclusive, FTemporary, FResultSet, FSourceTable,
                                         FSystemOpen, !(FRepairing || FAlteringStructure), FRepairing && FVerifying);
    TDataTable &table = OpenTable();
    FIsOpen = true;
    if (FRemote) {
        try {
            FRemote->OpenCursor(NoRemoteCall);
        } catch (...) {
            try {
                CloseCursor(true);
            } catch (...) {
                // The open's own error is the one to report.
            }
            throw;
        }
        return;
    }
    try {
        if (table.ReadOnly())
            FReadOnly = true;
        FMarkedReadOnly = table.MarkedReadOnly();
        if (FMarkedReadOnly)
            FReadOnly = true;
        FLocaleID = table.LocaleID();
        FCharMap = &DataEngine().LocaleList().GetLocaleCharMap(FLocaleID);
        FRecordSize = table.RecordSize();
        SynchLastUpdateStamps();
        BuildFieldDefinitions();
        FCurrentRecord = table.CreateRecord();
        FLastRecord = table.CreateRecord();
        FScratchRecord = table.CreateRecord();
        FHashRecord = table.CreateRecord();
        SizeRecordObjects();
        FPageStore = std::make_unique<TTablePageStore>(table, this, OpeningIndexPos);
        ClearPosition();
        ClearRange();
        FFiltersInEffect = false;
        FFilterKeyIndexPos = -1;
        if (table.MissingIndex()) {
            RebuildMissingIndexes();
            ClearRange();
        }
        if (FRepairing)
            return;
        SelectIndex(FSourceTable ? NoIndexPos : PrimaryIndexPos);
        RefreshRangeAndFilters();
        SetToBegin();
    } catch (...) {
        try {
            CloseCursor(true);
        } catch (...) {
            // The open's own error is the one to report.
        }
        throw;
    }
}

void TDataCursor::FreeCursorState() {
    // A server's cursor lets its own values go as it closes.
    FreeAllBlobs(true, true);
    FFilters.clear();
    FiltersListed();
    FFiltersInEffect = false;
    FFilterKeys.clear();
    FRangeInEffect = false;
    ClearRangeKeys();
    ForgetRangeMark();
    FCurrentRecord.reset();
    FLastRecord.reset();
    FScratchRecord.reset();
    FHashRecord.reset();
    FKeyLayout.Clear();
    FPageStore.reset();
    ClearPosition();
    FBOF = false;
    FEOF = false;
    FCallbackRecordObject.reset();
    FCacheCallbackRecordObject.reset();
}

void TDataCursor::CloseCursor(bool FreeIfTemporary) {
    CloseCachedUpdates();
    if (!FIsOpen)
        return;
    std::exception_ptr failure;
    if (FRemote)
        FRemote->CloseCursor();
    try {
        if (!FRemote)
            WriteTextIndexParams();
    } catch (...) {
        // The cursor is closed all the same; the error is passed on.
        failure = std::current_exception();
    }
    FTextParamsDirty = false;
    FTextParamsRead = false;
    FreeCursorState();
    if (TDataTable *table = std::exchange(FDataTable, nullptr)) {
        try {
            FDataDirectory.CloseDataTable(table, FreeIfTemporary, FResultSet, FSourceTable, FSystemOpen);
        } catch (...) {
            // The cursor is closed all the same; the error is passed on.
            if (!failure)
                failure = std::current_exception();
        }
    }
    FLocaleID = 0;
    FCharMap = nullptr;
    FreeFieldDefinitions();
    FRecordSize = 0;
    FSteppedProgressCallback = {};
    FLogCallback = {};
    FProgressCallback = {};
    FDataLostCallback = {};
    FIsOpen = false;
    if (failure)
        std::rethrow_exception(failure);
}

// Change detection ---------------------------------------------------------------------

void TDataCursor::SynchLastUpdateStamps() {
    TDataTable &table = OpenTable();
    FLastDataUpdateStamp = table.LastDataUpdateStamp();
    FLastIndexUpdateStamp = table.LastIndexUpdateStamp();
    FLastBlobUpdateStamp = table.LastBlobUpdateStamp();
}

bool TDataCursor::PerformChangeDetection() {
    if (FExclusive || FMarkedReadOnly || FDataTable == nullptr)
        return false;
    return FDataTable->LastDataUpdateStamp() != FLastDataUpdateStamp ||
           FDataTable->LastIndexUpdateStamp() != FLastIndexUpdateStamp ||
           FDataTable->LastBlobUpdateStamp() != FLastBlobUpdateStamp;
}

void TDataCursor::RefreshIfChanged() {
    if (!FNoCursorChangeDetection && PerformChangeDetection())
        ForceRefresh();
}

void TDataCursor::CheckForChanges() {
    if (DataSession().StrictChangeDetection()) {
        ReadLockTable();
        return;
    }
    if (FNoCursorChangeDetection)
        return;
    // The stamps as the files hold them, read under a read lock taken for
    // that moment only: the stamps the table read last never show another
    // process's change while its caches answer every fetch. The stamp seen
    // through the data file's mapping spares that lock while it has not
    // moved, which is most of the time. A cursor that takes no table locks
    // (exclusive or read-only) compares no stamps: it sees no change.
    TDataTable &table = OpenTable();
    if (FExclusive || FMarkedReadOnly)
        return;
    if (!table.StampMayHaveMoved()) {
        if (PerformChangeDetection())
            ForceRefresh();
        return;
    }
    const bool changed = ReadLockTableNoRefresh();
    ReadUnlockTable();
    if (changed || PerformChangeDetection())
        ForceRefresh();
}

void TDataCursor::ForceRefresh() {
    if (FOwnEvaluations > 0)
        return;
    // The rollback dropped the table's caches, so the reads below miss and
    // take the table's read lock. It goes when they are done: held on, it
    // would keep every other process's writes and commits in the folder off.
    TReadUnlockScope unlock(*this);
    SynchLastUpdateStamps();
    RefreshRangeAndFilters();
    RepositionCurrentRecord();
}

void TDataCursor::Refresh() {
    if (FRemote)
        return FRemote->Refresh();
    TReadUnlockScope unlock(*this);
    ReadLockTable();
}

void TDataCursor::RefreshHeld() {
    if (FRemote || FExclusive || FMarkedReadOnly || FDataTable == nullptr || FDataTable->ReadScopes() == 0)
        return Refresh();
    // A run that keeps the lock once a read needs it finds no change while
    // the stamp the file's mapping shows has not moved: no lock is needed.
    const bool held = FDataTable->ReadHolds() > 0 || (FDataTable->KeepsReadHold() && !FDataTable->StampMayHaveMoved());
    if (!held)
        return Refresh();
    // Held inside an entry point's scope, the nested lock Refresh would take
    // finds no change and its scope lets go of nothing it did not take:
    // what is left is the cursor's own check.
    if (PerformChangeDetection() || HasActiveCallbackFilter())
        ForceRefresh();
}

// Guards -------------------------------------------------------------------------------

void TDataCursor::CheckExclusive() {
    if (!FExclusive)
        Raise(DUVUZO_NEEDEXCLACCESS);
}

void TDataCursor::CheckNotReadOnly() {
    if (FReadOnly)
        Raise(DUVUZO_OSEACCES);
}

void TDataCursor::CheckNotOpen() {
    if (FIsOpen)
        Raise(DUVUZO_TABLEOPEN);
}

void TDataCursor::CheckTransaction() {
    if (!FResultSet || FSourceTable)
        FDataDirectory.CheckTransaction();
}

// Callbacks ----------------------------------------------------------------------------

void TDataCursor::DoProgress(uint16_t PercentDone) {
    if (FProgressCallback)
        FProgressCallback.Function(FProgressCallback.ClientData, PercentDone);
}

void TDataCursor::DoSteppedProgress(const std::string &Step, uint16_t PercentDone) {
    if (!FSteppedProgressCallback)
        return;
    std::string step = Step;
    FSteppedProgressCallback.Function(FSteppedProgressCallback.ClientData, step, PercentDone);
}

void TDataCursor::DoLog(const std::string &LogMessage) {
    if (!FLogCallback)
        return;
    std::string message = LogMessage;
    FLogCallback.Function(FLogCallback.ClientData, message);
}

void TDataCursor::DoDataLost(uint8_t Cause, std::string &ContextInfo, bool &Continue, bool &StopAsking) {
    if (FDataLostCallback)
        FDataLostCallback.Function(FDataLostCallback.ClientData, Cause, ContextInfo, Continue, StopAsking);
}

void TDataCursor::TablesRolledBack(const std::vector<TDataTable *> &Tables) {
    if (FDataTable == nullptr || IsRemote() || std::find(Tables.begin(), Tables.end(), FDataTable) == Tables.end())
        return;
    // The rollback dropped the table's caches, so finding the record again
    // misses and takes the table's read lock. It goes with this call: held
    // on, it would keep every writer of the table off, a committing
    // transaction and other processes too.
    TReadUnlockScope unlock(*this);
    SynchLastUpdateStamps();
    RefreshRangeAndFilters();
    RepositionCurrentRecord();
}

void TDataCursor::CheckCallbacks(TCallbackClientData NewClientData) {
    // Callback filters take the new client data once filters exist.
    if (FSteppedProgressCallback)
        FSteppedProgressCallback.ClientData = NewClientData;
    if (FLogCallback)
        FLogCallback.ClientData = NewClientData;
    if (FProgressCallback)
        FProgressCallback.ClientData = NewClientData;
    if (FDataLostCallback)
        FDataLostCallback.ClientData = NewClientData;
}

// Field definitions --------------------------------------------------------------------

void TDataCursor::SetFieldOrigin(TFieldDefinition &Definition) const {
    Definition.FieldOrigin = Cut(FTableName + "." + Definition.FieldName, MaxOriginLength);
    Definition.OriginFieldNum = Definition.FieldNum;
    Definition.FieldDatabaseOrigin =
        Cut(DataSession().IsServer() ? FDataDirectory.Name() : FDataDirectory.Directory(), MaxOriginLength);
}

void TDataCursor::BuildFieldDefinitions() {
    FHasValidityChecks = false;
    FHasDefaultValues = false;
    FHasExpressionFields = false;
    FHasAutoIncFields = false;
    TDataTable &table = OpenTable();
    FFieldDefinitions.clear();
    FExpressionStepsKept = false;
    FHashedFieldsLength = 0;
    for (int32_t pos = 1; pos <= table.FieldCount(); ++pos) {
        const TFieldDefinition *stored = table.GetFieldDefinitionByPos(pos);
        if (stored == nullptr)
            break;
        TFieldDefinition &copy = FFieldDefinitions.emplace_back(*stored);
        if (copy.DataType == dtInteger && copy.SubType == sdtAutoInc)
            FHasAutoIncFields = true;
        if (copy.Required || !copy.Minimum.empty() || !copy.Maximum.empty())
            FHasValidityChecks = true;
        if (!copy.Default.empty())
            FHasDefaultValues = true;
        if (!FResultSet)
            SetFieldOrigin(copy);
        else if (!FSourceTable)
            copy.OriginFieldNum = copy.FieldNum;
    }
}

void TDataCursor::FreeFieldDefinitions() {
    FFieldDefinitions.clear();
    FExpressionStepsKept = false;
    FHashedFieldsLength = 0;
    FHasValidityChecks = false;
    FHasDefaultValues = false;
    FHasExpressionFields = false;
    FHasAutoIncFields = false;
}

void TDataCursor::SizeRecordObjects() {
    for (TRecord *record : {FCurrentRecord.get(), FLastRecord.get(), FScratchRecord.get(), FHashRecord.get()})
        if (record != nullptr)
            record->SetSize(FRecordSize);
}

void TDataCursor::SetFieldMapping(std::span<const TFieldDefinition> FieldDefinitions) {
    TDataTable &table = OpenTable();
    if (FieldDefinitions.size() > MaxFieldCount)
        Raise(DUVUZO_FLDLIMIT);
    std::vector<TFieldDefinition> copies(FieldDefinitions.begin(), FieldDefinitions.end());
    engine::CheckFieldDefinitions(DefinitionNames(), false, true, copies);
    // PutField writes at the caller's offsets: each stored value must lie
    // inside the table's record, after its header.
    const int32_t stored = table.RecordSize();
    for (const TFieldDefinition &field : copies)
        if (!field.ExpressionField &&
            (field.Offset < FirstFieldOffset || int32_t(field.Offset) + field.DataSize + 1 > stored))
            Raise(DUVUZO_INVALIDFLDTYPE, field.FieldName);
    int32_t size = stored;
    for (TFieldDefinition &field : copies)
        if (field.ExpressionField)
            PlaceExpressionField(field, size);
    FreeFieldDefinitions();
    FFieldDefinitions = std::move(copies);
    FExpressionStepsKept = false;
    FHashedFieldsLength = 0;
    FRecordSize = size;
    FHasExpressionFields = size > stored;
    SizeRecordObjects();
}

void TDataCursor::PlaceExpressionField(TFieldDefinition &Field, int32_t &Size) {
    if (Size + Field.DataSize + 1 > MaxRecordLength)
        Raise(DUVUZO_RECTOOBIG, Field.FieldName);
    Field.Offset = static_cast<uint16_t>(Size);
    Size += Field.DataSize + 1;
}

void TDataCursor::SetDefaultFieldMapping() {
    if (!FResultSet)
        return;
    TDataTable &table = OpenTable();
    int32_t size = table.RecordSize();
    FHasExpressionFields = false;
    FExpressionStepsKept = false;
    FHashedFieldsLength = 0;
    for (TFieldDefinition &field : FFieldDefinitions) {
        if (field.ExpressionField) {
            PlaceExpressionField(field, size);
            FHasExpressionFields = true;
        }
        SetFieldOrigin(field);
    }
    FRecordSize = size;
    SizeRecordObjects();
}

namespace {

bool IsQuickNumber(uint8_t Type) {
    return Type == dtSmallInt || Type == dtWord || Type == dtInteger || Type == dtLargeInt || Type == dtFloat;
}

} // namespace

const TFieldDefinition *TDataCursor::QuickColumn(const TExpToken *Node) const {
    // A column operand of a quick sum, difference or product: of a number
    // type the evaluator reads as it stands, typed as its column. Outside a
    // change of structure a field's number is its position.
    if (Node == nullptr || Node->FTokenType != etFIELD || !IsQuickNumber(Node->FDataType) || FAlteringStructure ||
        Node->FFieldNumber == 0 || Node->FFieldNumber > FFieldDefinitions.size())
        return nullptr;
    const TFieldDefinition &field = FFieldDefinitions[Node->FFieldNumber - 1u];
    return field.DataType == Node->FDataType && !field.ExpressionField ? &field : nullptr;
}

bool TDataCursor::TQuickForm::Compute(const uint8_t *Record, double &Result) const {
    if (Record[LeftOffset] == 0 || Record[RightOffset] == 0)
        return false;
    const auto value = [Record](uint8_t Type, uint16_t Offset) {
        const uint8_t *stored = Record + Offset + 1;
        return Type == dtFloat ? LoadStored<double>(stored) : static_cast<double>(LoadInteger(Type, stored));
    };
    const double a = value(LeftType, LeftOffset), b = value(RightType, RightOffset);
    Result = Operator == eoADD ? a + b : Operator == eoSUB ? a - b : a * b;
    return true;
}

bool TDataCursor::QuickForm(const TExpToken &Tree, TQuickForm &Form) const {
    if (Tree.FTokenType != etBINARY || Tree.FDataType != dtFloat ||
        (Tree.FTokenOperator != eoADD && Tree.FTokenOperator != eoSUB && Tree.FTokenOperator != eoMUL))
        return false;
    const TFieldDefinition *left = QuickColumn(Tree.FLeftExpToken);
    const TFieldDefinition *right = QuickColumn(Tree.FRightExpToken);
    if (left == nullptr || right == nullptr || (left->DataType != dtFloat && right->DataType != dtFloat))
        return false;
    Form.Operator = static_cast<uint8_t>(Tree.FTokenOperator);
    Form.LeftType = left->DataType;
    Form.RightType = right->DataType;
    Form.LeftOffset = left->Offset;
    Form.RightOffset = right->Offset;
    return true;
}

bool TDataCursor::QuickValue(const TExpToken &Tree, const uint8_t *RecordBuffer, double &Result, bool &Null) const {
    TQuickForm form;
    if (!QuickForm(Tree, form))
        return false;
    Null = !form.Compute(RecordBuffer, Result);
    return true;
}

void TDataCursor::KeepExpressionSteps() {
    FExpressionSteps.clear();
    for (size_t i = 0; i < FFieldDefinitions.size(); ++i) {
        const TFieldDefinition &field = FFieldDefinitions[i];
        const TExpToken *tree = field.ExpressionTokens;
        if (!field.ExpressionField || tree == nullptr)
            continue;
        TExpressionStep &step = FExpressionSteps.emplace_back();
        step.Index = static_cast<uint16_t>(i);
        step.Quick = field.DataType == dtFloat && field.DataSize == sizeof(double) && QuickForm(*tree, step.Form);
        step.TargetOffset = field.Offset;
    }
    FExpressionStepsQuick = std::all_of(FExpressionSteps.begin(), FExpressionSteps.end(),
                                        [&](const TExpressionStep &Step) { return Step.Quick; });
    FExpressionStepsKept = true;
}

void TDataCursor::StoreQuickStep(const TExpressionStep &Step, uint8_t *RecordBuffer) {
    // Stored straight into the record's field, without PutField's look-ups.
    uint8_t *flag = RecordBuffer + Step.TargetOffset;
    double result = 0;
    if (!Step.Form.Compute(RecordBuffer, result)) {
        // As a NULL is stored: a blank value, its bytes zero.
        std::memset(flag, 0, 1 + sizeof(double));
        return;
    }
    // Not a number or out of range: the evaluator's error at the node.
    if (!std::isfinite(result))
        SetNodeFloat(*FFieldDefinitions[Step.Index].ExpressionTokens, result);
    StoreStored(flag + 1, result);
    *flag = 1;
}

void TDataCursor::CalculateExpressionFields(uint8_t *RecordBuffer) {
    if (!FHasExpressionFields || FCalculatingFields)
        return;
    if (!FExpressionStepsKept)
        KeepExpressionSteps();
    // Quick steps alone (a step of every record read) reach nothing but
    // the record: no evaluation to count, no step to copy.
    if (FExpressionStepsQuick && !FAlteringStructure) {
        for (const TExpressionStep &step : FExpressionSteps) {
            if (step.Index >= FFieldDefinitions.size())
                break;
            StoreQuickStep(step, RecordBuffer);
        }
        return;
    }
    EvaluateExpressionSteps(RecordBuffer);
}

void TDataCursor::EvaluateExpressionSteps(uint8_t *RecordBuffer) {
    rtl::TScopedValue evaluating(FOwnEvaluations, FOwnEvaluations + 1);
    // Indexed and copied, not iterated: nothing an evaluation below does
    // may leave a dangling reference behind.
    for (size_t s = 0; s < FExpressionSteps.size(); ++s) {
        const TExpressionStep step = FExpressionSteps[s];
        if (step.Index >= FFieldDefinitions.size())
            break;
        TExpToken *tree = FFieldDefinitions[step.Index].ExpressionTokens;
        // Outside a change of structure; there PutField's field number is
        // not the field's position.
        if (step.Quick && !FAlteringStructure) {
            StoreQuickStep(step, RecordBuffer);
            continue;
        }
        const pEvaluateFieldCallback fetch = [this](std::uintptr_t, const uint8_t *Record, TExpToken *Token) {
            GetExpressionFieldValue(Record, Token);
        };
        EvaluateExpression(tree, RecordBuffer, reinterpret_cast<std::uintptr_t>(this), FLocaleID, fetch);
        PutField(static_cast<int32_t>(step.Index + 1), RecordBuffer, tree->FIsNull ? nullptr : tree->Value(), true,
                 false);
    }
}

void TDataCursor::GetExpressionFieldValue(const uint8_t *RecordBuffer, TExpToken *FieldToken) {
    if (FCalculatingFields)
        return;
    rtl::TScopedValue calculating(FCalculatingFields, true);
    ReadFieldIntoToken(*GetFieldDefinition(FieldToken->FFieldNumber), RecordBuffer, *FieldToken);
}

void TDataCursor::ReadFieldIntoToken(const TFieldDefinition &Field, const uint8_t *RecordBuffer, TExpToken &Token) {
    const uint8_t *value = RecordBuffer + Field.Offset + 1;
    Token.FIsNull = RecordBuffer[Field.Offset] == 0;
    switch (Field.DataType) {
    case dtBlob:
        ReadBlobValue(Token.FFieldNumber, Field, RecordBuffer, Token);
        break;
    case dtString:
        Token.SetStringValue(std::string_view(reinterpret_cast<const char *>(value),
                                              ::strnlen(reinterpret_cast<const char *>(value), Field.DataSize)));
        break;
    default:
        if (Token.ValueBufferSize() < Field.DataSize)
            Token.AllocateValueBuffer(Field.DataSize);
        if (Field.DataSize > 0)
            std::memcpy(Token.Value(), value, Field.DataSize);
        break;
    }
}

// Full-text parameters -----------------------------------------------------------------

void TDataCursor::SetTextIndexParams(const TLocaleStringList &StopWords, const TCharSet &SpaceChars,
                                     const TCharSet &IncludeChars) {
    FTextStopWords = StopWords;
    FTextSpaceChars = SpaceChars;
    FTextIncludeChars = IncludeChars;
    FTextParamsRead = true;
    FTextParamsDirty = true;
}

} // namespace engine
