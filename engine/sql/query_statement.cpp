/*
 * Takes one SQL statement through preparation, parameter binding, execution and access to its
 * result. For a remote database the work goes to a TRemoteStatement, and the Take, Open and
 * Refresh methods store what the server sends back. Otherwise the parser feeds a TDataQuery
 * created on first use, preparation gathers the parameter nodes in FConstantParameters, and
 * execution writes values into those nodes before the query runs. Preparation must succeed before
 * ExecuteStatement or SaveResultToTable, which raise an engine error without it. Cursors handed
 * out still belong to the statement or its query.
 */
#include "engine/sql/query_statement.h"

#include <cstring>
#include <utility>

#include "engine/cursors/remote_cursor.h"
#include "engine/remote/remote_params.h"
#include "engine/remote/remote_session.h"
#include "engine/sql/data_query.h"
#include "engine/sql/remote_statement.h"
#include "engine/sql/sql_messages.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/tables/byte_image.h"
#include "engine/storage/values/data_types.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_exit.h"

namespace engine {

TQueryStatement::TQueryStatement(TDataDirectory &Database)
    : FDataDirectory(Database), FParser(this, Database.DataEngine().DataExtension()), FVerifier(this) {
    FParser.FErrorCode = DUVUZO_SQLPARSE;
    FVerifier.FErrorCode = DUVUZO_SQLPARSE;
    FParser.FErrorDBName = Database.ProperDataDirectoryName();
    FVerifier.FErrorDBName = FParser.FErrorDBName;
    SetErrorContext(sqltext::StatementContext);
    FDataDirectory.AddQueryStatement(this);
    if (Database.IsRemote()) {
        FRemote = std::make_unique<TRemoteStatement>(*this);
        // The destructor does not run for an object whose constructor throws, so the registration
        // is undone here. Otherwise the directory would be left with a pointer to a statement that
        // no longer exists.
        try {
            FRemote->CreateStatement();
        } catch (...) {
            FDataDirectory.RemoveQueryStatement(this);
            throw;
        }
    }
}

// The order matters: the directory forgets the statement first, then the server's statement is
// freed, then the client's result cursor and its database are closed.
TQueryStatement::~TQueryStatement() {
    FDataDirectory.RemoveQueryStatement(this);
    if (FRemote != nullptr) {
        // Each step runs whatever the server said to the one before.
        FRemote->FreeStatement();
        CloseRemoteResult();
    }
    // The query was built on this statement, so it is destroyed explicitly while the parser,
    // verifier and plan still exist, whatever order the members are declared in.
    FDataQuery.reset();
}

// 0 stands for a statement that has no remote side.
std::int32_t TQueryStatement::RemoteID() const {
    return FRemote != nullptr ? FRemote->RemoteID() : 0;
}

// Runs from the destructor and before a new result is opened, so it must not throw. Each step has
// its own try block, so that one failing does not stop the next. The cursor goes before the
// database it was built on.
void TQueryStatement::CloseRemoteResult() noexcept {
    if (FRemoteResultTable != nullptr) {
        try {
            if (FRemoteResultTable->IsOpen())
                FRemoteResultTable->CloseCursor(false);
        } catch (...) {
            // The cursor is freed below all the same.
        }
        try {
            FRemoteResultTable.reset();
        } catch (...) {
        }
    }
    if (FRemoteResultDataDirectory != nullptr) {
        // The member is cleared before the close, so a failing close leaves no pointer that a
        // later call would close again.
        TDataDirectory *database = std::exchange(FRemoteResultDataDirectory, nullptr);
        try {
            DataSession().CloseDataDirectory(database, true);
        } catch (...) {
        }
    }
}

// Fills the same fields that Prepare fills for a local query. FStatementType matters most:
// ExecuteStatement hands out a remote cursor only when it is qkSelect.
void TQueryStatement::TakeRemotePrepared(const TRemotePrepared &Prepared) {
    FStatementType = Prepared.StatementType;
    FIsLiveResult = Prepared.IsLiveResult;
    FInplaceResult = Prepared.InplaceResult;
    FSelectAllColumns = Prepared.SelectAllColumns;
    FParametersCount = Prepared.ParametersCount;
    FTableName = Prepared.TableName;
}

// The remote counterpart of the two values ExecuteStatement copies from its TDataQuery.
void TQueryStatement::TakeRemoteExecution(double ExecutionTime, std::int32_t RowsAffected) {
    FExecutionTime = ExecutionTime;
    FRowsAffected = RowsAffected;
}

// Reads the server's reply strictly in the order it was packed, so no read may be moved or
// skipped. Each object is stored in its member as soon as it exists; if a later step throws, the
// next CloseRemoteResult cleans it up.
void TQueryStatement::OpenRemoteResult(TParamReader &Reader, bool IsLiveResult, bool SelectAllColumns) {
    CloseRemoteResult();
    // A canned result uses this fixed name; only a live one has its database name in the reply.
    std::string databaseName(RemoteQueryDataDirectoryName);
    if (IsLiveResult)
        databaseName = Reader.UnpackString();
    // From 4.24 the server also sends that database's id, which a database
    // the client had not opened itself takes; one it opened keeps its own.
    std::int32_t databaseID = 0;
    // The version test guards the read position as well: asking an older server's reply for the id
    // would consume bytes that belong to the result set info.
    if (IsLiveResult && DataSession().RemoteSession().RemoteEngineVersion() >= ResultDatabaseHandleVersion)
        databaseID = Reader.UnpackValue<std::int32_t>();
    FRemoteResultDataDirectory = DataSession().OpenDataDirectory(databaseName, "", false, true);
    if (databaseID != 0 && FRemoteResultDataDirectory->RemoteID() == 0)
        FRemoteResultDataDirectory->SetRemoteID(databaseID);
    FRemoteResultTable = std::make_unique<TDataCursor>(*FRemoteResultDataDirectory, true);
    FRemoteResultTable->Remote()->UnpackResultSetInfo(Reader);
    FRemoteResultTable->Remote()->OpenResultSet(Reader);
    // Only a live result with selected columns has a field list to read here. Other results use
    // the cursor's default mapping and leave the reader untouched.
    if (IsLiveResult && !SelectAllColumns)
        FRemoteResultTable->Remote()->UnpackResultSetFields(Reader);
    else
        FRemoteResultTable->SetDefaultFieldMapping();
}

// Keeps the existing cursor instead of opening another. Blobs, filters and range from its earlier
// use are cleared before the server's new cursor info is unpacked. Without a cursor, nothing is
// read from the reader.
void TQueryStatement::RefreshRemoteResult(TParamReader &Reader) {
    if (FRemoteResultTable == nullptr)
        return;
    TDataCursor &result = *FRemoteResultTable;
    result.FreeAllBlobs(true, true);
    result.DropFilter(nullptr, true);
    result.SetFiltersInEffect(false);
    result.SetRangeInEffect(false);
    result.Remote()->UnpackResultSetCursorInfo(Reader);
}

// Created on first use, so FDataQuery can be null, as it is for a remote statement;
// SetMaxNumOfRows and ResultTable test for that.
TDataQuery &TQueryStatement::DataQuery() {
    if (FDataQuery == nullptr)
        FDataQuery = std::make_unique<TDataQuery>(*this);
    return *FDataQuery;
}

void TQueryStatement::PrepareStatement(std::string_view SQLText, std::int32_t SQLLineOffset,
                                       std::int32_t SQLColumnOffset) {
    // A statement is prepared once; another text needs another statement.
    if (FPrepared)
        return;
    if (FRemote != nullptr) {
        FRemote->PrepareStatement(SQLText, SQLLineOffset, SQLColumnOffset);
        // Set only after the call succeeds, here and on the local path, so a failed preparation
        // still makes ExecuteStatement raise NotPrepared.
        FPrepared = true;
        return;
    }
    // Puts the error details back to the constructor's values and drops table names, so an error
    // raised from here on does not name a table from an earlier attempt.
    FParser.FErrorCode = DUVUZO_SQLPARSE;
    FVerifier.FErrorCode = DUVUZO_SQLPARSE;
    FParser.FErrorDBName = FDataDirectory.ProperDataDirectoryName();
    FVerifier.FErrorDBName = FParser.FErrorDBName;
    FParser.FErrorTableName.clear();
    FVerifier.FErrorTableName.clear();
    SetErrorContext(sqltext::StatementContext);
    FParser.SetExpression(SQLText, SQLLineOffset, SQLColumnOffset);
    // Loads the first token, which ParseQuery starts from.
    FParser.NextToken();
    // Nodes gathered by an earlier failed attempt would otherwise be counted as parameters and
    // written to.
    FConstantParameters.clear();
    TDataQuery &query = DataQuery();
    try {
        Prepare(query);
    } catch (const rtl::EMathError &e) {
        // An expression's arithmetic failure (a constant folded at
        // preparation) names its place in its message.
        ExecuteError(e.what());
    }
    FPrepared = true;
}

void TQueryStatement::Prepare(TDataQuery &query) {
    query.ParseQuery(FParser, nullptr);
    FStatementType = query.FQueryType;
    // The caller's live and row limit wishes apply to SELECT only. They must be in place before
    // PrepareQuery, after which FLiveResult tells what was granted, which may differ from what was
    // wanted.
    if (FStatementType == qkSelect) {
        query.FWantLiveResult = FWantLiveResult;
        query.FMaxNumOfRows = FMaxNumOfRows;
    } else {
        query.FWantLiveResult = true;
        query.FMaxNumOfRows = -1;
    }
    query.PrepareQuery();
    FIsLiveResult = query.FLiveResult;
    FInplaceResult = query.FInPlaceResult;
    FSelectAllColumns = query.FSelectAllColumns;
    FParametersCount = static_cast<std::int32_t>(FConstantParameters.size());
    FTableName.clear();
    // Both range tests depend on the declaration order of the query kinds; a kind inserted between
    // the end points would be caught by them. Kinds outside both ranges leave the table name
    // empty.
    if (FStatementType >= qkInsert && FStatementType <= qkDelete) {
        if (TSourceTable *target = query.MasterSourceTable())
            FTableName = target->TableName();
    } else if (FStatementType >= qkCreateTable && FStatementType <= qkDropIndex && query.FResultTable != nullptr) {
        FTableName = query.FResultTable->TableName();
    }
}

// Both outputs are cleared before anything can throw. The result is the query's own completion
// flag for a local statement and true for a remote one that did not throw. ResultSet is borrowed:
// a remote cursor lasts only until CloseRemoteResult.
bool TQueryStatement::ExecuteStatement(TDataCursor *&ResultSet, std::uint16_t NumParams, const TProcedureParams &Params,
                                       bool GeneratePlan, std::string &PlanText) {
    ResultSet = nullptr;
    PlanText.clear();
    if (!FPrepared)
        ExecuteError(sqltext::NotPrepared);
    FGeneratePlan = GeneratePlan;
    // Each execution's plan is its own.
    FPlan.clear();
    if (FRemote != nullptr) {
        FRemote->ExecuteStatement(
            [&](TParamWriter &Writer) {
                // Parameters are packed as they are when NumParams covers them all. With 5
                // definitions and NumParams 3, a copy cut to 3 is packed, leaving the caller's
                // list unchanged.
                if (NumParams >= Params.Definitions.size())
                    return PackParameters(Writer, Params);
                TProcedureParams first = Params;
                first.Definitions.resize(NumParams);
                PackParameters(Writer, first);
            },
            GeneratePlan, PlanText,
            static_cast<bool>(FAbortProgressCallback) || static_cast<bool>(FProgressCallback) ||
                static_cast<bool>(FSteppedProgressCallback),
            static_cast<bool>(FDataLostCallback), static_cast<bool>(FLogCallback));
        if (FStatementType == qkSelect)
            ResultSet = FRemoteResultTable.get();
        return true;
    }
    // With no parameters passed, the nodes keep the values from the previous execution.
    if (NumParams != 0)
        SetStatementParameters(NumParams, Params);
    TDataQuery &query = DataQuery();
    // A failed change still tells how many rows it committed.
    rtl::TAtExit rows([&] { FRowsAffected = query.FRowsAffected; });
    bool completed = false;
    try {
        completed = query.ExecuteQuery(ResultSet);
    } catch (const rtl::EMathError &e) {
        // An expression's arithmetic failure (SQRT(-1), an overflow) ends
        // the statement as the engine's error, naming its place.
        ExecuteError(e.what());
    }
    // Reached only when nothing was thrown, unlike the row count above, so a failed execution
    // leaves the earlier time in place.
    FExecutionTime = query.FExecutionTime;
    // The plan is returned even when the query did not complete. Entries "A", "" and "B" become
    // "A\r\n\r\nB\r\n".
    if (GeneratePlan)
        for (const std::string &line : FPlan) {
            PlanText += line;
            PlanText += "\r\n";
        }
    return completed;
}

namespace {

// Index counts from 0 and the message from 1, so index 0 is reported as parameter 1.
std::string ParameterMessage(std::size_t Index, std::string_view What) {
    return std::string(sqltext::ParameterStart) + std::to_string(Index + 1) + std::string(What);
}

// Where a parameter's value lies in the packed area, checked against it.
struct TBoundValue {
    // Points into the caller's Values or one of its Blobs, so it is valid only as long as they
    // are.
    const std::uint8_t *Bytes = nullptr;
    std::size_t Size = 0;
    // Marks memo text, which needs one byte beyond Size for a terminating zero.
    bool Memo = false;
};

} // namespace

void TQueryStatement::SetStatementParameters(std::uint16_t NumParams, const TProcedureParams &Params) {
    // Parameters beyond the statement's nodes are ignored, and nodes beyond NumParams keep their
    // old values: 5 passed to 3 nodes binds 3.
    const std::size_t count = std::min<std::size_t>(NumParams, FConstantParameters.size());
    const std::size_t data = Params.Values.size();
    const auto bound = [&](std::size_t i) {
        if (i >= Params.Definitions.size())
            ExecuteError(ParameterMessage(i, sqltext::ParameterMissing));
        const TFieldDefinition &definition = Params.Definitions[i];
        const std::size_t offset = definition.Offset;
        // The byte at the offset is the null flag and the value follows it. Having offset below
        // data also keeps the unsigned subtractions below from wrapping round.
        if (offset >= data)
            ExecuteError(ParameterMessage(i, sqltext::ParameterOutside));
        TBoundValue value;
        if (definition.DataType == dtBlob) {
            if (data - offset - 1 < BlobParamAreaSize - 1)
                ExecuteError(ParameterMessage(i, sqltext::ParameterOutside));
            TImageReader area(Params.Values.data() + offset, BlobParamAreaSize);
            const std::int32_t length = area.I32(BlobParamLengthOffset);
            // As an unsigned number, a negative reference becomes huge and fails the range test,
            // which must come before Blobs is indexed.
            const auto reference = static_cast<std::uint32_t>(area.I32(BlobParamReferenceOffset));
            if (length < 0 || reference >= Params.Blobs.size() ||
                Params.Blobs[reference].size() < static_cast<std::size_t>(length))
                ExecuteError(ParameterMessage(i, sqltext::ParameterOutside));
            value.Bytes = Params.Blobs[reference].data();
            value.Size = static_cast<std::size_t>(length);
            value.Memo = definition.SubType == sdtMemo;
            if (value.Size > MaxParameterBlobSize)
                ExecuteError(ParameterMessage(i, sqltext::ParameterTooLarge));
        } else {
            if (definition.DataSize > MaxParameterValueSize)
                ExecuteError(ParameterMessage(i, sqltext::ParameterTooLarge));
            // With 10 bytes of data and offset 4, 5 bytes follow the flag, so a DataSize of 5
            // passes and 6 is refused.
            if (data - offset - 1 < definition.DataSize)
                ExecuteError(ParameterMessage(i, sqltext::ParameterOutside));
            value.Bytes = Params.Values.data() + offset + 1;
            value.Size = definition.DataSize;
        }
        return value;
    };
    // Every parameter is checked before any node changes; the second pass
    // places each again rather than keeping a list of them (an allocation
    // per execution, more than a one-row look-up's other bookkeeping).
    for (std::size_t i = 0; i < count; ++i)
        bound(i);
    for (std::size_t i = 0; i < count; ++i) {
        const TFieldDefinition &definition = Params.Definitions[i];
        const TBoundValue value = bound(i);
        TExpToken &node = *FConstantParameters[i];
        node.FDataType = definition.DataType;
        node.FSubType = definition.SubType;
        // A null still has its value checked and copied, so its definition must describe bytes
        // that exist.
        node.FIsNull = Params.Values[definition.Offset] == 0;
        // A 10-byte memo takes 11 bytes with its zero at index 10, and an empty memo takes 1.
        const std::size_t size = value.Size + (value.Memo ? 1 : 0);
        // The size is set before Value() is called, so the pointer obtained belongs to the buffer
        // for the new size.
        node.SetDataSize(static_cast<std::int32_t>(size));
        node.FDataDecimals = definition.DataType == dtBlob ? 0 : definition.DataDecimals;
        if (size == 0)
            continue;
        std::uint8_t *target = node.Value();
        if (value.Size > 0)
            std::memcpy(target, value.Bytes, value.Size);
        // A text filling its size without a terminator ends there too: read
        // on, it would take in what an earlier execution's longer text left
        // in the node (whose buffer holds more than a parameter's largest
        // value).
        if (value.Memo || (definition.DataType == dtString && std::size_t(node.ValueBufferSize()) > value.Size))
            target[value.Size] = 0;
    }
}

void TQueryStatement::SaveResultToTable(std::string &NewDataDirectoryName, std::string &NewTableName,
                                        bool SendProgress) {
    if (!FPrepared)
        ExecuteError(sqltext::NotPrepared);
    if (FRemote != nullptr) {
        // The copy reads the server's result cursor through.
        if (FRemoteResultTable != nullptr)
            FRemoteResultTable->Remote()->ForgetExecutedPosition();
        return FRemote->SaveResultToTable(NewDataDirectoryName, NewTableName, SendProgress);
    }
    DataQuery().SaveResultToTable(NewDataDirectoryName, NewTableName, SendProgress);
}

// Callers rely on this not returning: after a failed check in SetStatementParameters, the next
// line would use the very index or offset that was refused.
void TQueryStatement::ExecuteError(std::string_view Message) const {
    RaiseEngineError(DUVUZO_SQLEXEC,
                     {.DatabaseName = FDataDirectory.ProperDataDirectoryName(), .Message = std::string(Message)});
}

// The value is kept for a later Prepare and also passed on to a query already known to be a
// SELECT. Other statements keep the -1 that Prepare gave them.
void TQueryStatement::SetMaxNumOfRows(std::int32_t Value) {
    FMaxNumOfRows = Value;
    if (FDataQuery != nullptr && FDataQuery->FMaxNumOfRows != Value && FStatementType == qkSelect)
        FDataQuery->FMaxNumOfRows = Value;
}

// Null when there is no result yet. The caller does not own the cursor on either path.
TDataCursor *TQueryStatement::ResultTable() const {
    if (FRemote != nullptr)
        return FRemoteResultTable.get();
    return FDataQuery != nullptr ? FDataQuery->FResultTable : nullptr;
}

// The order of calls numbers the parameters: the first node added receives definition 0. The
// pointers are not owned, so the nodes must outlive every execution that binds them.
void TQueryStatement::AddConstantParameter(TExpToken *Node) {
    FConstantParameters.push_back(Node);
}

// Unlike DataQuery(), each call makes a new query that the caller owns. It is tied to this same
// statement, so its plan lines join the statement's one plan.
std::unique_ptr<TExpQuery> TQueryStatement::CreateQuery() {
    return std::make_unique<TDataQuery>(*this);
}

void TQueryStatement::SetErrorContext(std::string_view Context) {
    FParser.FErrorContext = std::string(Context);
    FVerifier.FErrorContext = std::string(Context);
}

// The function and its client data are stored as a pair. For remote execution, setting this or
// either of the next two slots turns on the single progress flag that ExecuteStatement passes.
void TQueryStatement::SetAbortProgressCallback(TCallbackClientData ClientData, TAbortProgressCallback Callback) {
    FAbortProgressCallback = {ClientData, std::move(Callback)};
}

void TQueryStatement::SetProgressCallback(TCallbackClientData ClientData, TProgressCallback Callback) {
    FProgressCallback = {ClientData, std::move(Callback)};
}

void TQueryStatement::SetSteppedProgressCallback(TCallbackClientData ClientData, TSteppedProgressCallback Callback) {
    FSteppedProgressCallback = {ClientData, std::move(Callback)};
}

void TQueryStatement::SetDataLostCallback(TCallbackClientData ClientData, TDataLostCallback Callback) {
    FDataLostCallback = {ClientData, std::move(Callback)};
}

void TQueryStatement::SetLogCallback(TCallbackClientData ClientData, TLogCallback Callback) {
    FLogCallback = {ClientData, std::move(Callback)};
}

// Gives new client data to the slots that hold a callback and leaves empty ones alone; the
// functions stay as they are. The slots differ in type, hence the generic lambda, and a new slot
// has to be listed here to be rebound.
void TQueryStatement::CheckCallbacks(TCallbackClientData NewClientData) {
    auto rebind = [NewClientData](auto &slot) {
        if (slot)
            slot.ClientData = NewClientData;
    };
    rebind(FAbortProgressCallback);
    rebind(FProgressCallback);
    rebind(FSteppedProgressCallback);
    rebind(FDataLostCallback);
    rebind(FLogCallback);
}

} // namespace engine
