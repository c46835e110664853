// The main server's SQL statement requests (create, prepare, execute, free,
// save the result) and server procedures. A statement lives in the session
// as a handle of its own on the database it was made on; its parameters
// arrive packed as a procedure's are, and are refused with 15002 when they
// do not fit what was sent. A SELECT's result is a cursor of the session
// too, described to the client when the statement is prepared and placed
// again by each execution.
#include <memory>
#include <string>
#include <vector>

#include "engine/cursors/data_cursor.h"
#include "engine/expressions/expression_tree.h"
#include "engine/expressions/packed_tree.h"
#include "engine/remote/procedure_params.h"
#include "engine/remote/request_codes.h"
#include "engine/server/configuration.h"
#include "engine/server/cursor_replies.h"
#include "engine/server/data_server.h"
#include "engine/server/request_callbacks.h"
#include "engine/server/request_context.h"
#include "engine/server/request_dispatch.h"
#include "engine/server/server_thread.h"
#include "engine/sessions/data_directory.h"
#include "engine/sessions/data_session.h"
#include "engine/sessions/data_table.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_kinds.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/tables/field_definition.h"
#include "platform/rtl/scope_exit.h"

namespace engine {

namespace {

// What an error of a statement request carries as additional information.
constexpr size_t StatementInfoLength = 255;

void CreateStatement(TServerRequest &Request) {
    TDataDirectory &database = Request.Database();
    auto statement = std::make_unique<TQueryStatement>(database);
    uint32_t handle = Request.Handles().Add(THandleKind::Statement, *statement);
    // Freed again with its handle when the reply cannot be made.
    rtl::TAtExit dropOnFailure([&] {
        if (statement != nullptr)
            Request.Handles().Remove(handle);
    });
    Request.BeginReply().PackValue(handle);
    Request.EndReply();
    statement.release();
}

// The rights a SELECT's result is worked with: the user's own on the
// database of a live result, unless that is the client's in-memory one;
// every right on a result the statement made for itself.
void SetResultRights(TServerRequest &Request, const TQueryStatement &Statement, TDataCursor &Result) {
    TDataDirectory &database = Result.DataDirectory();
    uint32_t rights = AllDatabaseRights;
    if (Statement.IsLiveResult() && !database.InMemory())
        rights = Request.Server().Configuration().GetDatabaseRights(Request.UserName(), database.Name());
    database.SetServerRights(static_cast<int32_t>(rights));
}

// The result cursor's handle, table name, Exclusive, Temporary, ResultSet
// and SourceTable.
void PackResultSetInfo(TParamWriter &Writer, uint32_t Handle, const TDataCursor &Result) {
    Writer.PackValue(Handle);
    Writer.PackString(CutParam(Result.TableName()));
    for (bool flag : {Result.Exclusive(), Result.Temporary(), Result.ResultSet(), Result.SourceTable()})
        Writer.PackValue<uint8_t>(flag ? 1 : 0);
}

// The result's columns: a count, each definition, and after an expression
// column its packed tree's size and bytes. Old clients get the tree in the
// old node numbering, made on a copy: the result goes on evaluating its own.
void PackResultSetFields(TServerRequest &Request, TParamWriter &Writer, TDataCursor &Result) {
    const bool legacyKinds = Request.ClientVersion() <= LegacyTokenKindsVersion;
    const uint16_t count = Result.FieldCount();
    Writer.PackValue(count);
    std::vector<uint8_t> image(FieldDefinitionSize);
    std::vector<uint8_t> packed;
    for (uint16_t i = 1; i <= count; ++i) {
        const TFieldDefinition &field = *Result.GetFieldDefinitionByPos(i);
        std::fill(image.begin(), image.end(), uint8_t(0));
        EncodeFieldDefinition(field, image.data());
        Writer.Pack(image.data(), static_cast<uint32_t>(image.size()));
        if (!field.ExpressionField)
            continue;
        TExpTree copy(CopyExpression(field.ExpressionTokens));
        if (legacyKinds)
            ToLegacyTokenTypes(copy.get());
        PackExpression(copy.get(), packed);
        Writer.PackValue(static_cast<int32_t>(packed.size()));
        Writer.Pack(packed.data(), static_cast<uint32_t>(packed.size()));
    }
}

// The result cursor's position and the index slot it stands in.
void PackResultPosition(TParamWriter &Writer, TDataCursor &Result) {
    PackCursorInfo(Writer, Result);
    Writer.PackValue<uint8_t>(Result.IndexPos());
}

// What a prepared SELECT's reply says of its result: for a live one its
// database (with that database's handle from 4.24), then for both kinds
// the result-set information, the table information (for a live result
// only when the client has no other cursor on the table), the position
// and, for a live result of chosen columns, the columns.
void PackPreparedResult(TServerRequest &Request, TParamWriter &Writer, const TQueryStatement &Statement,
                        TDataCursor &Result, uint32_t DatabaseHandle, uint32_t ResultHandle) {
    const bool live = Statement.IsLiveResult();
    if (live) {
        Writer.PackString(CutParam(Result.DataDirectory().Name()));
        if (Request.ClientVersion() >= ResultDatabaseHandleVersion)
            Writer.PackValue(DatabaseHandle);
    }
    PackResultSetInfo(Writer, ResultHandle, Result);
    if (!live || Result.DataTable()->ClientUseCount() == 1)
        PackTableInfo(Request, Result, Writer);
    PackResultPosition(Writer, Result);
    if (live && !Statement.SelectAllColumns())
        PackResultSetFields(Request, Writer, Result);
}

// A SELECT's result cursor, which a prepared SELECT always has.
TDataCursor &ResultOf(TServerRequest &Request, const TQueryStatement &Statement) {
    TDataCursor *result = Statement.ResultTable();
    if (result == nullptr)
        Request.RaiseInvalidRequest();
    return *result;
}

void PrepareStatement(TServerRequest &Request) {
    TQueryStatement &statement = Request.Statement();
    TParamReader &reader = Request.Reader();
    const auto length = reader.UnpackValue<int32_t>();
    if (length < 0)
        TServerRequest::RaiseSizeError();
    std::vector<uint8_t> bytes = Request.ReadBlock(static_cast<uint32_t>(length));
    // The text ends at its first zero byte.
    std::string text(bytes.begin(), bytes.end());
    text.resize(std::min(text.size(), text.find('\0')));
    bool wantLiveResult = reader.UnpackBoolean();
    const auto maxRows = reader.UnpackValue<int32_t>();
    int32_t lineOffset = 1, columnOffset = 1;
    if (Request.ClientVersion() >= TextOffsetsVersion) {
        lineOffset = reader.UnpackValue<int32_t>();
        columnOffset = reader.UnpackValue<int32_t>();
    }
    try {
        statement.SetWantLiveResult(wantLiveResult);
        statement.SetMaxNumOfRows(maxRows);
        statement.PrepareStatement(text, lineOffset, columnOffset);
        const bool select = statement.StatementType() == qkSelect;
        TDataCursor *result = nullptr;
        uint32_t databaseHandle = 0, resultHandle = 0;
        if (select) {
            result = &ResultOf(Request, statement);
            SetResultRights(Request, statement, *result);
            if (statement.IsLiveResult())
                databaseHandle = Request.Handles().Add(THandleKind::Database, result->DataDirectory());
            resultHandle = Request.Handles().Add(THandleKind::Cursor, *result);
        }
        TParamWriter &writer = Request.BeginReply();
        writer.PackValue(statement.StatementType());
        writer.PackValue<uint8_t>(statement.IsLiveResult() ? 1 : 0);
        writer.PackValue<uint8_t>(statement.InplaceResult() ? 1 : 0);
        writer.PackValue<uint8_t>(statement.SelectAllColumns() ? 1 : 0);
        if (Request.ClientVersion() > ParameterCountAfterVersion)
            writer.PackValue(statement.ParametersCount());
        if (select)
            PackPreparedResult(Request, writer, statement, *result, databaseHandle, resultHandle);
        else
            writer.PackString(CutParam(statement.TableName()));
        Request.EndReply();
    } catch (const std::exception &e) {
        Request.Thread().SendException(e, CutParam(text, StatementInfoLength));
    }
}

// The callbacks an execution installs, by the statement's kind (a query
// kind, which is what a statement's type holds).
void InstallCallbacks(TRequestCallbacks<TQueryStatement> &Callbacks, uint8_t Kind, bool SendProgress, bool SendDataLost,
                      bool SendLog) {
    switch (Kind) {
    case qkSelect:
    case qkInsert:
    case qkUpdate:
    case qkDelete:
        Callbacks.AbortProgress(SendProgress);
        break;
    case qkAlterTable:
    case qkCreateIndex:
        Callbacks.Progress(SendProgress);
        Callbacks.DataLost(SendDataLost);
        break;
    case qkOptimizeTable:
    case qkExportTable:
    case qkImportTable:
        Callbacks.Progress(SendProgress);
        break;
    case qkVerifyTable:
    case qkRepairTable:
    case qkUpgradeTable:
        Callbacks.SteppedProgress(SendProgress);
        Callbacks.Log(SendLog);
        break;
    default:
        break;
    }
}

void ExecuteStatement(TServerRequest &Request) {
    TQueryStatement &statement = Request.Statement();
    TParamReader &reader = Request.Reader();
    TProcedureParams params;
    UnpackParameters(reader, params);
    bool wantPlan = Request.ClientVersion() >= StatementPlanVersion && reader.UnpackBoolean();
    bool sendProgress = reader.UnpackBoolean();
    bool sendDataLost = reader.UnpackBoolean();
    bool sendLog = reader.UnpackBoolean();
    TDataCursor *resultSet = nullptr;
    std::string plan;
    {
        TRequestCallbacks<TQueryStatement> callbacks(Request, statement);
        InstallCallbacks(callbacks, statement.StatementType(), sendProgress, sendDataLost, sendLog);
        statement.ExecuteStatement(resultSet, static_cast<uint16_t>(params.Definitions.size()), params, wantPlan, plan);
    }
    TDataCursor *result = nullptr;
    if (statement.StatementType() == qkSelect) {
        result = &ResultOf(Request, statement);
        SetResultRights(Request, statement, *result);
    }
    if (wantPlan)
        Request.CheckReplySize(uint64_t(plan.size()) + 64);
    TParamWriter &writer = Request.BeginReply();
    writer.PackValue(statement.ExecutionTime());
    writer.PackValue(statement.RowsAffected());
    if (wantPlan) {
        writer.PackValue(static_cast<int32_t>(plan.size()));
        writer.Pack(plan.data(), static_cast<uint32_t>(plan.size()));
    }
    if (result != nullptr)
        PackResultPosition(writer, *result);
    if (statement.StatementType() == qkStartTransaction && Request.ClientVersion() >= TransactionTablesVersion) {
        const auto &tables = statement.DataQuery().FTransactionTables;
        std::vector<std::string> names;
        if (tables != nullptr)
            for (const std::string &name : *tables)
                names.push_back(CutParam(name));
        writer.PackStringList(names);
    }
    Request.EndReply();
}

void FreeStatement(TServerRequest &Request) {
    TQueryStatement &statement = Request.Statement();
    std::string text = CutParam(statement.Parser().Expression(), StatementInfoLength);
    try {
        Request.Handles().Remove(Request.Handles().Add(THandleKind::Statement, statement));
        delete &statement;
        Request.BeginReply();
        Request.EndReply();
    } catch (const std::exception &e) {
        Request.Thread().SendException(e, text);
    }
}

void SaveResult(TServerRequest &Request) {
    TQueryStatement &statement = Request.Statement();
    TParamReader &reader = Request.Reader();
    std::string databaseName = reader.UnpackString();
    std::string tableName = reader.UnpackString();
    bool sendProgress = reader.UnpackBoolean();
    {
        TRequestCallbacks<TQueryStatement> callbacks(Request, statement);
        callbacks.Progress(sendProgress);
        statement.SaveResultToTable(databaseName, tableName, sendProgress);
    }
    Request.BeginReply();
    Request.EndReply();
}

void RunProcedure(TServerRequest &Request) {
    std::string name = Request.Reader().UnpackString();
    TProcedureParams params;
    UnpackParameters(Request.Reader(), params);
    TDataServer &server = Request.Server();
    if (!server.Configuration().CheckForProcedure(Request.UserName(), name))
        RaiseEngineError(RemoteNoProcedureError, {.RemoteName = server.Name(), .ProcedureName = name});
    TProcedureParams results;
    TDataSession &session = Request.DataSession();
    session.DataEngine().ServerProcedure(&session, name, params, results);
    TParamWriter &writer = Request.BeginReply();
    PackParameters(writer, results);
    Request.EndReply();
}

} // namespace

std::span<const TRequestEntry> StatementRequests() {
    static const TRequestEntry Entries[] = {
        {REQUEST_CREATESTMT, CreateStatement},
        {REQUEST_PREPARESTMT, PrepareStatement},
        {REQUEST_EXECUTESTMT, ExecuteStatement},
        {REQUEST_FREESTMT, FreeStatement},
        {REQUEST_SAVERESULT, SaveResult, TRequestGuard::Login, drCreate},
        {REQUEST_PROCEDURE, RunProcedure},
    };
    return Entries;
}

} // namespace engine
