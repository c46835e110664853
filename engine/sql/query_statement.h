// The shared half of an SQL statement: the parser, verifier, parameter nodes
// and plan lines that every query of the statement uses, and the callbacks a
// caller installs. A statement registers with its database, which frees it
// when the database goes first. Preparing and executing belong to the
// execution layer.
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
#include "engine/sessions/data_directory.h"
#include "engine/storage/safe_object.h"

namespace engine {

class TDataQuery;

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
    TDataDirectory &FDataDirectory;
    TExpressionParser FParser;
    TExpressionVerifier FVerifier;
    std::vector<TExpToken *> FConstantParameters;
    bool FGeneratePlan = false;
    std::vector<std::string> FPlan;
    std::unique_ptr<TDataQuery> FDataQuery;
};

} // namespace engine
