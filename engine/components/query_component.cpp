/*
 * Runs SQL text, a single statement or a script, as a dataset. Setting the text cuts out the first
 * statement and its parameters; preparing builds a statement object from it, and executing runs it
 * and cuts out the next until the text is used up. The scan position, the current statement's text
 * and its place in the script are shared by all these steps, and the copy saved before each cut
 * makes a retry possible. Opening the dataset and ExecSQL both go through ExecuteText. A master
 * link reopens the query with new parameter values when the master's record changes.
 */
#include "engine/components/query_component.h"

#include "engine/components/database_component.h"
#include "engine/components/engine_component.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/errors/engine_error.h"
#include "platform/db/database_error.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_exit.h"

namespace engine {

// ---- the master link ----

db::TDataSet *TDUVUZOQueryDataLink::DetailDataSet() const {
    return FQuery;
}

// A query that is closed is left closed: the link reruns an open one but does not open it.
void TDUVUZOQueryDataLink::ActiveChanged() {
    if (Active() && FQuery->Active())
        FQuery->RefreshParams();
}

// A null Field means the record as a whole changed. A change to one field does not rerun the
// query.
void TDUVUZOQueryDataLink::RecordChanged(db::TField *Field) {
    if (!Field && FQuery->Active())
        FQuery->RefreshParams();
}

// Passed on to the detail query while it is open, so that a pending edit there is settled.
void TDUVUZOQueryDataLink::CheckBrowseMode() {
    if (FQuery->Active())
        FQuery->CheckBrowseMode();
}

// A source whose dataset already depends on this query would make each the master of the other.
// SetDataSource applies the same test but raises.
bool TDUVUZOQueryDataLink::RefusesSource(const db::TDataSource *Source) const {
    return Source->DataSet() && Source->DataSet()->DependsOn(FQuery);
}

// ---- the query ----

TDUVUZOQuery::TDUVUZOQuery(db::TComponent *AOwner)
    : TDUVUZODBDataSet(AOwner), FDataLink(std::make_unique<TDUVUZOQueryDataLink>(this)) {}

// An exception must not leave a destructor, so a failing disconnect is handed to the handler and
// the link is still detached.
TDUVUZOQuery::~TDUVUZOQuery() {
    try {
        Disconnect();
    } catch (...) {
        InternalHandleException();
    }
    FDataLink->SetDataSource(nullptr);
}

std::string TDUVUZOQuery::EngineVersion() const {
    return std::string(ComponentEngineVersion);
}

// The old statement is closed and released while its own text is still in place; then the scan
// starts again at the beginning.
void TDUVUZOQuery::SetSQL(const std::string &Value) {
    if (Value == FSQL)
        return;
    Disconnect();
    FSQL = Value;
    ResetScan();
    // While the component is being loaded, the parameter list is not rebuilt from the text, and no
    // property change is announced.
    if (IsLoading()) {
        ExtractStatement(false);
        return;
    }
    ExtractStatement(FParamCheck);
    DataEvent(db::dePropertyChange);
}

void TDUVUZOQuery::ResetScan() {
    FScan = {};
    FSQLLastTextLine = FSQLLastTextColumn = 1;
}

// Cuts the next statement out of the script, starting at FScan, and moves the scan past it. FText,
// line and column then describe that statement.
void TDUVUZOQuery::ExtractStatement(bool CreateParams) {
    // Kept from before the cut, so that ExecuteText can go back and cut the same statement again
    // on a retry.
    FSaveScan = FScan;
    FSaveSQLLastTextLine = FSQLLastTextLine;
    FSaveSQLLastTextColumn = FSQLLastTextColumn;
    TSQLStatementText statement;
    if (CreateParams) {
        TDUVUZOParams fresh(this);
        statement = fresh.ParseSQL(FSQL, FScan, true);
        // The old values are taken over before the old list is replaced. This is how values given
        // for one statement of a script reach the same names in the next.
        fresh.AssignValues(FParams);
        FParams.Assign(fresh);
    } else {
        statement = FParams.ParseSQL(FSQL, FScan, false);
    }
    FText = statement.Text;
    FSQLLastTextLine = statement.Line;
    FSQLLastTextColumn = statement.Column;
}

// Closing comes first because UnPrepare raises on an active dataset.
void TDUVUZOQuery::Disconnect() {
    Close();
    if (Prepared() || DBFlag(dbfPrepared))
        UnPrepare();
}

void TDUVUZOQuery::NamesChanging() {
    Disconnect();
}

// An existing statement is told at once, since PrepareStatement keeps the one it has and would not
// pass the new limit on.
void TDUVUZOQuery::SetMaxRowCount(std::int32_t Value) {
    if (Value == FMaxRowCount)
        return;
    FMaxRowCount = Value;
    if (FStmtHandle)
        FStmtHandle->SetMaxNumOfRows(Value);
}

// Assigning the present value is accepted even while the query is open; a real change needs it
// closed.
void TDUVUZOQuery::SetReadOnly(bool Value) {
    if (Value == FReadOnly)
        return;
    CheckInactive();
    FReadOnly = Value;
}

bool TDUVUZOQuery::GetCanModify() const {
    // A canned result is a copy: changes to it would reach no table.
    const bool canned = FHandle && FHandle->ResultSet() && !ResultIsLive();
    return TDUVUZODBDataSet::GetCanModify() && !FReadOnly && !canned;
}

void TDUVUZOQuery::SetDataSource(db::TDataSource *Value) {
    if (Value && Value->DataSet() && Value->DataSet()->DependsOn(this))
        db::DatabaseError("Circular data links are not allowed", this);
    FDataLink->SetDataSource(Value);
}

// ---- preparing ----

void TDUVUZOQuery::PrepareStatement() {
    CheckInactive();
    // An existing statement is kept, so Prepare followed by Open does not prepare twice. Whoever
    // wants a new text prepared must call FreeStatement first.
    if (FStmtHandle)
        return;
    if (FText.empty())
        db::DatabaseError("No SQL statement available", this);
    auto statement = std::make_unique<TQueryStatement>(*DBHandle());
    statement->SetWantLiveResult(FRequestLive);
    statement->SetMaxNumOfRows(FMaxRowCount);
    // The line and column let the statement report positions in the whole script, not just within
    // its own text.
    statement->PrepareStatement(FText, static_cast<std::int32_t>(FSQLLastTextLine),
                                static_cast<std::int32_t>(FSQLLastTextColumn));
    FStmtHandle = std::move(statement);
}

void TDUVUZOQuery::FreeStatement() {
    // A result cursor the statement owns goes with it.
    if (FHandle && FHandle->ResultSet())
        FHandle = nullptr;
    FStmtHandle.reset();
}

// The flag is taken back when preparing fails, so it does not stand for a statement that is not
// there.
void TDUVUZOQuery::Prepare() {
    CheckInactive();
    SetDBFlag(dbfPrepared, true);
    try {
        PrepareStatement();
    } catch (...) {
        SetDBFlag(dbfPrepared, false);
        throw;
    }
}

void TDUVUZOQuery::UnPrepare() {
    CheckInactive();
    FreeStatement();
    SetDBFlag(dbfPrepared, false);
}

void TDUVUZOQuery::ReleasingDatabase() {
    // No reason is left to hold the database: the statement goes first.
    FreeStatement();
}

// ---- executing ----

// Each callback reaches its event only when it is assigned; the statement
// is told of a callback only then.
void TDUVUZOQuery::InstallProgress(const TProgressEvent &Event) {
    if (!Event)
        return;
    // Event is held by reference, so the member passed in must outlive the callback; a temporary
    // would dangle. The second test inside covers a handler that is cleared while the statement
    // runs.
    FStmtHandle->SetProgressCallback(reinterpret_cast<TCallbackClientData>(this),
                                     [this, &Event](TCallbackClientData, std::uint16_t Percent) {
                                         if (Event)
                                             Event(*this, Percent);
                                     });
}

void TDUVUZOQuery::InstallSteppedProgress(const TSteppedProgressEvent &Event) {
    if (!Event)
        return;
    FStmtHandle->SetSteppedProgressCallback(
        reinterpret_cast<TCallbackClientData>(this),
        [this, &Event](TCallbackClientData, std::string &Step, std::uint16_t Percent) {
            if (Event)
                Event(*this, Step, Percent);
        });
}

void TDUVUZOQuery::InstallLog(const TLogEvent &Event) {
    if (!Event)
        return;
    FStmtHandle->SetLogCallback(reinterpret_cast<TCallbackClientData>(this),
                                [this, &Event](TCallbackClientData, std::string &Message) {
                                    if (Event)
                                        Event(*this, Message);
                                });
}

// Used for altering a table and creating an index. The handler's answers travel back to the
// statement through Continue and StopAsking.
void TDUVUZOQuery::InstallDataLost() {
    if (!OnDataLost)
        return;
    FStmtHandle->SetDataLostCallback(
        reinterpret_cast<TCallbackClientData>(this),
        [this](TCallbackClientData, std::uint8_t Cause, std::string &ContextInfo, bool &Continue, bool &StopAsking) {
            if (OnDataLost)
                OnDataLost(*this, Cause, ContextInfo, Continue, StopAsking);
        });
}

// Connects the events that suit the kind of statement. Parameters are filled here too, but just
// for the four kinds that read or change rows.
void TDUVUZOQuery::InstallCallbacks(std::uint8_t Kind) {
    switch (Kind) {
    case qkSelect:
    case qkInsert:
    case qkUpdate:
    case qkDelete:
        if (OnQueryProgress)
            FStmtHandle->SetAbortProgressCallback(reinterpret_cast<TCallbackClientData>(this),
                                                  [this](TCallbackClientData, std::uint16_t Percent, bool &Abort) {
                                                      if (OnQueryProgress)
                                                          OnQueryProgress(*this, Percent, Abort);
                                                  });
        // The handler goes before the master: FillMasterParams skips bound parameters, so a value
        // bound by the handler is kept.
        if (OnGetParams && FParams.Count() > 0)
            OnGetParams(*this);
        FillMasterParams();
        break;
    case qkAlterTable:
        InstallProgress(OnAlterProgress);
        InstallDataLost();
        break;
    case qkOptimizeTable:
        InstallProgress(OnOptimizeProgress);
        break;
    case qkExportTable:
        InstallProgress(OnExportProgress);
        break;
    case qkImportTable:
        InstallProgress(OnImportProgress);
        break;
    case qkVerifyTable:
        InstallSteppedProgress(OnVerifyProgress);
        InstallLog(OnVerifyLog);
        break;
    case qkRepairTable:
        InstallSteppedProgress(OnRepairProgress);
        InstallLog(OnRepairLog);
        break;
    case qkUpgradeTable:
        InstallSteppedProgress(OnUpgradeProgress);
        InstallLog(OnUpgradeLog);
        break;
    case qkCreateIndex:
        InstallProgress(OnIndexProgress);
        InstallDataLost();
        break;
    default:
        break;
    }
}

// Clears every kind of callback, whichever were installed, so this needs no knowledge of the
// statement's kind.
void TDUVUZOQuery::RemoveCallbacks() {
    if (!FStmtHandle)
        return;
    FStmtHandle->SetAbortProgressCallback(0, nullptr);
    FStmtHandle->SetProgressCallback(0, nullptr);
    FStmtHandle->SetSteppedProgressCallback(0, nullptr);
    FStmtHandle->SetDataLostCallback(0, nullptr);
    FStmtHandle->SetLogCallback(0, nullptr);
}

// Gives parameters without a value of their own the value of the master field with the same name.
void TDUVUZOQuery::FillMasterParams() {
    db::TDataSet *master = FDataLink->DataSet();
    if (!master)
        return;
    for (int i = 0; i < FParams.Count(); ++i) {
        TDUVUZOParam *param = FParams.Items(i);
        if (param->Bound())
            continue;
        // Unbound again afterwards, so that the next run follows the master.
        param->AssignField(*master->FieldByName(param->Name()));
        param->SetBound(false);
    }
}

// Rethrows the error to learn its type. An engine error without a line is replaced by a copy that
// carries the statement's line and column; others come back unchanged.
std::exception_ptr TDUVUZOQuery::PlacedInScript(std::exception_ptr Error) const {
    try {
        std::rethrow_exception(Error);
    } catch (const EDUVUZOEngineError &e) {
        if (e.ErrorLine() != 0)
            return Error;
        // An error without a place of its own (a missing table) happened
        // at the statement: it names where the statement starts.
        TEngineErrorRecord record = e.Record();
        record.Context.Line = FSQLLastTextLine;
        record.Context.Column = FSQLLastTextColumn;
        return std::make_exception_ptr(EDUVUZOEngineError(record));
    } catch (...) {
        return Error;
    }
}

// Runs the current statement and those after it, and returns the cursor of the last one, or null.
// Rows and time are added up over the script: two inserts of 3 and 2 rows report 5.
TDataCursor *TDUVUZOQuery::ExecuteText() {
    FRowsAffected = 0;
    FExecutionTime = 0;
    const size_t total = FSQL.size();
    bool startedTransaction = false;
    bool script = false;
    TDataCursor *result = nullptr;
    // However it ends, a script leaves Text and Params at its first statement.
    rtl::TAtExit backToFirst([&] {
        if (!script)
            return;
        try {
            ResetScan();
            ExtractStatement(FParamCheck);
        } catch (...) {
            InternalHandleException();
        }
    });
    // Acts only when a start-transaction statement of this run has not been followed by a commit
    // or rollback, and a transaction is still open.
    auto rollBackOwnTransaction = [&] {
        if (startedTransaction && Database() && Database()->InTransaction())
            Database()->Rollback();
        startedTransaction = false;
    };
    for (;;) {
        TAbortAction action = aaContinue;
        try {
            PrepareStatement();
            // Text is left after this statement, so it is a script. The mark stays set through the
            // last statement, where nothing is left any more.
            if (FScan.Position <= total)
                script = true;
            const std::uint8_t kind = FStmtHandle->StatementType();
            if (kind == qkStartTransaction)
                startedTransaction = true;
            else if (kind == qkRollback || kind == qkCommit)
                startedTransaction = false;
            // Leaves with the try block, so the callbacks are gone before the error handling below
            // and before AfterExecute.
            rtl::TAtExit removeCallbacks([this] { RemoveCallbacks(); });
            InstallCallbacks(kind);
            // Called before the parameters are packed, so changes the handler makes to them still
            // count.
            if (BeforeExecute)
                BeforeExecute(*this);
            FPlan.clear();
            TProcedureParams packed;
            FParams.PackParams(packed);
            TDataCursor *cursor = nullptr;
            std::string plan;
            FStmtHandle->ExecuteStatement(cursor, static_cast<std::uint16_t>(FParams.Count()), packed, FGeneratePlan,
                                          plan);
            result = cursor;
            // Added and not assigned, because the loop passes here once per statement.
            FRowsAffected += FStmtHandle->RowsAffected();
            FExecutionTime += FStmtHandle->ExecutionTime();
            size_t start = 0;
            // Splits the plan into lines without their line ends: "a\r\nb" becomes "a" and "b",
            // and a final line break adds no empty line.
            while (start < plan.size()) {
                size_t end = plan.find('\n', start);
                if (end == std::string::npos)
                    end = plan.size();
                std::string line = plan.substr(start, end - start);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                FPlan.push_back(line);
                start = end + 1;
            }
        } catch (...) {
            result = nullptr;
            const std::exception_ptr error = PlacedInScript(std::current_exception());
            // Without a handler the first error ends the script.
            if (!OnQueryError) {
                rollBackOwnTransaction();
                std::rethrow_exception(error);
            }
            // Thrown again to obtain the exception object the handler expects.
            try {
                std::rethrow_exception(error);
            } catch (const std::exception &e) {
                OnQueryError(*this, e, action);
            }
            // The error has already gone to the handler, so EAbort is raised in its place.
            if (action == aaAbort) {
                rollBackOwnTransaction();
                throw rtl::EAbort();
            }
            if (action == aaRetry) {
                // The same statement is cut out and run again.
                FScan = FSaveScan;
                FSQLLastTextLine = FSaveSQLLastTextLine;
                FSQLLastTextColumn = FSaveSQLLastTextColumn;
            }
        }
        // Also called after a failed statement when the handler chose to go on or to retry.
        if (AfterExecute)
            AfterExecute(*this);
        // A retry must reach the cut below even when the failed statement was the last one.
        if (FScan.Position > total && action != aaRetry)
            break;
        ExtractStatement(FParamCheck);
        // What followed the last statement held no further one. Leaving before the two lines below
        // keeps that statement and its cursor.
        if (FText.empty())
            break;
        // The cursor belongs to the statement about to be released, so it is forgotten first.
        result = nullptr;
        FreeStatement();
    }
    // A cursor that cannot be written makes the query read-only, and it stays so until SetReadOnly
    // changes it.
    if (result && result->ReadOnly())
        FReadOnly = true;
    return result;
}

// Runs the text whether or not it gives rows. When the last statement is a SELECT the query ends
// up open on its result; otherwise the opened flag is taken back.
void TDUVUZOQuery::ExecSQL() {
    CheckInactive();
    SetDBFlag(dbfOpened, true);
    try {
        TDataCursor *result = ExecuteText();
        if (result && FStmtHandle && FStmtHandle->StatementType() == qkSelect) {
            FHandle = result;
            // Makes CreateHandle return the cursor already there; without it, Open would run the
            // whole script a second time.
            rtl::TScopedValue<bool> existing(FUseExistingHandle, true);
            Open();
        } else {
            SetDBFlag(dbfOpened, false);
        }
    } catch (...) {
        SetDBFlag(dbfOpened, false);
        throw;
    }
}

TDataCursor *TDUVUZOQuery::CreateHandle() {
    if (FUseExistingHandle && FHandle)
        return FHandle;
    // Looks at the whole text, so blanks and line breaks alone count as no statement.
    if (FSQL.find_first_not_of(" \t\r\n") == std::string::npos)
        db::DatabaseError("No SQL statement available", this);
    return ExecuteText();
}

// ---- what the statement tells ----

TSQLStatementType TDUVUZOQuery::SQLStatementType() const {
    // Describes the statement held at the moment, which after a script is the last one run, though
    // the text is back at the first.
    return FStmtHandle ? QueryKindToStatementType(FStmtHandle->StatementType()) : stUnknown;
}

bool TDUVUZOQuery::ResultIsLive() const {
    return FStmtHandle && FStmtHandle->IsLiveResult();
}

std::string TDUVUZOQuery::TableName() const {
    return FStmtHandle ? FStmtHandle->TableName() : std::string();
}

// Does nothing unless a result is open. The progress callback is removed on leaving, even when
// saving raises.
void TDUVUZOQuery::SaveToTable(const std::string &NewDatabaseName, const std::string &NewTableName) {
    if (!FStmtHandle || !Active())
        return;
    std::string database = NewDatabaseName, table = NewTableName;
    const auto clientData = reinterpret_cast<TCallbackClientData>(this);
    FStmtHandle->SetProgressCallback(clientData, [this](TCallbackClientData, std::uint16_t Percent) {
        if (OnSaveProgress)
            OnSaveProgress(*this, Percent);
    });
    rtl::TAtExit remove([this] { FStmtHandle->SetProgressCallback(0, nullptr); });
    FStmtHandle->SaveResultToTable(database, table, static_cast<bool>(OnSaveProgress));
}

// Pairs fields by parameter name; a parameter the master has no field for is left out.
void TDUVUZOQuery::GetDetailLinkFields(std::vector<db::TField *> &MasterFields,
                                       std::vector<db::TField *> &DetailFields) {
    MasterFields.clear();
    DetailFields.clear();
    db::TDataSet *master = FDataLink->DataSet();
    if (!master)
        return;
    for (int i = 0; i < FParams.Count(); ++i) {
        db::TField *field = master->FindField(FParams.Items(i)->Name());
        if (!field)
            continue;
        MasterFields.push_back(field);
        if (db::TField *own = FindField(FParams.Items(i)->Name()))
            DetailFields.push_back(own);
    }
}

// Closing and opening runs the statement again, and FillMasterParams then reads the master's new
// values. A master in dsSetKey is skipped, as it holds search keys and not a record.
void TDUVUZOQuery::RefreshParams() {
    DisableControls();
    // Controls are enabled again even when Open raises.
    rtl::TAtExit enable([this] { EnableControls(); });
    db::TDataSet *master = FDataLink->DataSet();
    if (master && master->Active() && master->State() != db::dsSetKey) {
        Close();
        Open();
    }
}

} // namespace engine
