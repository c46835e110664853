// One SQL statement of one database: prepared once from its text, then
// executed any number of times with new parameter values. It holds the
// parser, verifier, parameter nodes and plan lines that every query of the
// statement uses, and the callbacks a caller installs. A statement registers
// with its database, which frees it when the database goes first.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursors/data_cursor.h"
#include "engine/expressions/expression_parser.h"
#include "engine/expressions/query_link.h"
#include "engine/expressions/type_verifier.h"
#include "engine/remote/procedure_params.h"
#include "engine/sessions/data_directory.h"
#include "engine/storage/safe_object.h"

namespace engine {

class TDataQuery;
class TParamReader;
class TRemoteStatement;

// The client's database of a remote SELECT's canned result.
inline constexpr std::string_view RemoteQueryDataDirectoryName = "Remote_Query";

// What the server's reply to a preparation says of the statement.
struct TRemotePrepared {
    std::uint8_t StatementType = 0;
    bool IsLiveResult = false;
    bool InplaceResult = false;
    bool SelectAllColumns = false;
    std::int32_t ParametersCount = 0;
    std::string TableName;
};

// The largest value a parameter other than a BLOB may bring (a string of 512
// characters and its terminator), and the largest BLOB (a memo gains its
// terminator).
inline constexpr std::size_t MaxParameterValueSize = 513;
inline constexpr std::size_t MaxParameterBlobSize = 0x7FFFFFFE;

using TAbortProgressCallback = std::function<void(TCallbackClientData ClientData, uint16_t PercentDone, bool &Abort)>;

// One callback and the client data handed back to it.
template <typename Callback> struct TStatementCallback {
    TCallbackClientData ClientData = 0;
    Callback Function;
    explicit operator bool() const { return static_cast<bool>(Function); }
};

class TQueryStatement : public TSafeObject, public TDataDirectoryMember, public TExpParserOwner {
public:
    // Registers with Database; the parser and verifier report its name.
    explicit TQueryStatement(TDataDirectory &Database);
    // Frees the query model and leaves the database.
    ~TQueryStatement() override;

    TDataDirectory &DataDirectory() const { return FDataDirectory; }
    TDataSession &DataSession() const { return FDataDirectory.DataSession(); }
    TExpressionParser &Parser() { return FParser; }
    TExpressionVerifier &Verifier() { return FVerifier; }
    // The main query; made on first use.
    TDataQuery &DataQuery();

    // Parses and prepares Text; parse errors report lines and columns
    // shifted by the offsets (the statement's place in a longer script).
    void PrepareStatement(std::string_view SQLText, std::int32_t SQLLineOffset = 1, std::int32_t SQLColumnOffset = 1);
    // Runs the prepared statement once with the first NumParams parameters
    // of Params bound (NumParams 0 keeps the last values). ResultSet is the
    // result cursor of a SELECT, else nullptr; PlanText the execution's plan
    // when GeneratePlan, else empty. False when the caller aborted through
    // the abort-progress callback (the rows produced so far are kept).
    bool ExecuteStatement(TDataCursor *&ResultSet, std::uint16_t NumParams, const TProcedureParams &Params,
                          bool GeneratePlan, std::string &PlanText);
    // Binds parameter values to the parameter nodes in order: a parameter
    // whose area, value or BLOB lies outside what Params holds, or whose value
    // passes its node's buffer, raises 11950 naming it before anything is
    // copied. Parameters beyond the nodes are ignored; nodes beyond NumParams
    // keep their values.
    void SetStatementParameters(std::uint16_t NumParams, const TProcedureParams &Params);
    // Copies the current result set into a new table (see
    // TDataCursor::CopyTable for the names).
    void SaveResultToTable(std::string &NewDataDirectoryName, std::string &NewTableName, bool SendProgress);
    // Raises 11950 with Message and the database's name.
    [[noreturn]] void ExecuteError(std::string_view Message) const;
    // Parses and prepares the query (PrepareStatement's work).
    void Prepare(TDataQuery &Query);

    std::uint8_t StatementType() const { return FStatementType; }
    bool Prepared() const { return FPrepared; }
    double ExecutionTime() const { return FExecutionTime; }
    std::int32_t RowsAffected() const { return FRowsAffected; }
    bool IsLiveResult() const { return FIsLiveResult; }
    bool InplaceResult() const { return FInplaceResult; }
    bool SelectAllColumns() const { return FSelectAllColumns; }
    const std::string &TableName() const { return FTableName; }
    std::int32_t ParametersCount() const { return FParametersCount; }
    bool WantLiveResult() const { return FWantLiveResult; }
    void SetWantLiveResult(bool Value) { FWantLiveResult = Value; }
    std::int32_t MaxNumOfRows() const { return FMaxNumOfRows; }
    // Reaches the prepared query as well.
    void SetMaxNumOfRows(std::int32_t Value);
    // The main query's result cursor (in a remote session the client-side
    // cursor of the server's result); nullptr before preparation.
    TDataCursor *ResultTable() const;

    // A remote session's statement: the server's id, and what its replies
    // bring. The result of a remote SELECT is read through a client-side
    // cursor on a database of the session, opened from the reply to its
    // preparation and refreshed by each execution.
    bool IsRemote() const { return FRemote != nullptr; }
    std::int32_t RemoteID() const;
    void TakeRemotePrepared(const TRemotePrepared &Prepared);
    void TakeRemoteExecution(double ExecutionTime, std::int32_t RowsAffected);
    void OpenRemoteResult(TParamReader &Reader, bool IsLiveResult, bool SelectAllColumns);
    void RefreshRemoteResult(TParamReader &Reader);

    // "?" nodes in order of appearance; they stay in their trees.
    const std::vector<TExpToken *> &ConstantParameters() const { return FConstantParameters; }
    void AddConstantParameter(TExpToken *Node) override;
    std::unique_ptr<TExpQuery> CreateQuery() override;

    // Plan lines, one entry per AddPlanLine, written only when wanted.
    bool GeneratePlan() const { return FGeneratePlan; }
    void SetGeneratePlan(bool Value) { FGeneratePlan = Value; }
    std::vector<std::string> &Plan() { return FPlan; }

    // The error context and the names parse and verify errors show.
    void SetErrorContext(std::string_view Context);

    // Callbacks: an empty function removes one.
    void SetAbortProgressCallback(TCallbackClientData ClientData, TAbortProgressCallback Callback);
    void SetProgressCallback(TCallbackClientData ClientData, TProgressCallback Callback);
    void SetSteppedProgressCallback(TCallbackClientData ClientData, TSteppedProgressCallback Callback);
    void SetDataLostCallback(TCallbackClientData ClientData, TDataLostCallback Callback);
    void SetLogCallback(TCallbackClientData ClientData, TLogCallback Callback);
    // Every installed callback gets the new client data.
    void CheckCallbacks(TCallbackClientData NewClientData) override;

    TStatementCallback<TAbortProgressCallback> FAbortProgressCallback;
    TStatementCallback<TProgressCallback> FProgressCallback;
    TStatementCallback<TSteppedProgressCallback> FSteppedProgressCallback;
    TStatementCallback<TDataLostCallback> FDataLostCallback;
    TStatementCallback<TLogCallback> FLogCallback;

private:
    // The client-side result cursor closed and freed, and its database
    // closed; each step runs whatever the one before raised.
    void CloseRemoteResult() noexcept;

    TDataDirectory &FDataDirectory;
    std::unique_ptr<TRemoteStatement> FRemote;
    TDataDirectory *FRemoteResultDataDirectory = nullptr;
    std::unique_ptr<TDataCursor> FRemoteResultTable;
    TExpressionParser FParser;
    TExpressionVerifier FVerifier;
    std::vector<TExpToken *> FConstantParameters;
    bool FGeneratePlan = false;
    std::vector<std::string> FPlan;
    std::unique_ptr<TDataQuery> FDataQuery;
    bool FPrepared = false;
    std::uint8_t FStatementType = 0;
    double FExecutionTime = 0;
    std::int32_t FRowsAffected = 0;
    bool FWantLiveResult = false;
    std::int32_t FMaxNumOfRows = -1;
    bool FIsLiveResult = false;
    bool FInplaceResult = false;
    bool FSelectAllColumns = false;
    std::string FTableName;
    std::int32_t FParametersCount = 0;
};

} // namespace engine
