#include "engine/sql/query_statement.h"

#include "engine/sql/data_query.h"
#include "engine/sql/sql_messages.h"
#include "engine/storage/data_engine.h"

namespace engine {

TQueryStatement::TQueryStatement(TDataDirectory &Database)
    : FDataDirectory(Database), FParser(this, Database.DataEngine().DataExtension()), FVerifier(this) {
    FParser.FErrorCode = DUVUZO_SQLPARSE;
    FVerifier.FErrorCode = DUVUZO_SQLPARSE;
    FParser.FErrorDBName = Database.ProperDataDirectoryName();
    FVerifier.FErrorDBName = FParser.FErrorDBName;
    SetErrorContext(sqltext::StatementContext);
    FDataDirectory.AddQueryStatement(this);
}

TQueryStatement::~TQueryStatement() {
    FDataQuery.reset();
    FDataDirectory.RemoveQueryStatement(this);
}

TDataQuery &TQueryStatement::DataQuery() {
    if (FDataQuery == nullptr)
        FDataQuery = std::make_unique<TDataQuery>(*this);
    return *FDataQuery;
}

void TQueryStatement::AddConstantParameter(TExpToken *Node) {
    FConstantParameters.push_back(Node);
}

std::unique_ptr<TExpQuery> TQueryStatement::CreateQuery() {
    return std::make_unique<TDataQuery>(*this);
}

void TQueryStatement::SetErrorContext(std::string_view Context) {
    FParser.FErrorContext = std::string(Context);
    FVerifier.FErrorContext = std::string(Context);
}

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
