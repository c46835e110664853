// TDUVUZOQuery: SQL text run against the database component named by
// DatabaseName. The text holds one statement or a script of statements
// separated by ";"; each is cut out with its parameters, prepared into a
// statement object and executed with the parameters' values. When the last
// statement is a SELECT its result cursor becomes the dataset's (live when
// asked for and the engine can give it, else a read-only copy). Parameters
// left unbound follow a master dataset through DataSource.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/db_dataset.h"
#include "engine/components/sql_params.h"
#include "engine/sql/query_kinds.h"
#include "platform/db/data_links.h"

namespace engine {

class TQueryStatement;
class TDUVUZOQuery;

enum TAbortAction : std::uint8_t { aaContinue, aaRetry, aaAbort };

// The link to the master whose fields fill the query's unbound parameters.
class TDUVUZOQueryDataLink : public db::TDetailDataLink {
public:
    explicit TDUVUZOQueryDataLink(TDUVUZOQuery *AQuery) : FQuery(AQuery) {}
    db::TDataSet *DetailDataSet() const override;

protected:
    void ActiveChanged() override;
    void RecordChanged(db::TField *Field) override;
    void CheckBrowseMode() override;
    bool RefusesSource(const db::TDataSource *Source) const override;

private:
    TDUVUZOQuery *FQuery;
};

class TDUVUZOQuery : public TDUVUZODBDataSet {
public:
    using TNotifyEvent = std::function<void(TDUVUZOQuery &)>;
    using TAbortProgressEvent = std::function<void(TDUVUZOQuery &, std::uint16_t PercentDone, bool &Abort)>;
    using TProgressEvent = std::function<void(TDUVUZOQuery &, std::uint16_t PercentDone)>;
    using TAbortErrorEvent = std::function<void(TDUVUZOQuery &, const std::exception &E, TAbortAction &Action)>;
    using TSteppedProgressEvent =
        std::function<void(TDUVUZOQuery &, const std::string &Step, std::uint16_t PercentDone)>;
    using TLogEvent = std::function<void(TDUVUZOQuery &, const std::string &LogMessage)>;
    using TDataLostEvent = std::function<void(TDUVUZOQuery &, std::uint8_t Cause, const std::string &ContextInfo,
                                              bool &Continue, bool &StopAsking)>;

    explicit TDUVUZOQuery(db::TComponent *AOwner = nullptr);
    ~TDUVUZOQuery() override;
    std::string ClassName() const override { return "TDUVUZOQuery"; }

    // The provider interface (dataset_provider.cpp).
    std::string PSGetTableName() override;
    void PSGetParams(db::TParams &Params) override;
    // Takes over the values, when there are any, and closes the query.
    void PSSetParams(const db::TParams &AParams) override;
    std::optional<db::TIndexOrder> PSGetDefaultOrder() override;
    void PSExecute() override { ExecSQL(); }
    void PSSetCommandText(const std::string &CommandText) override;

    std::string EngineVersion() const;
    void SetEngineVersion(const std::string &) {}

    // The SQL text. A different text closes and unprepares the query and
    // cuts its first statement out (with new parameters when ParamCheck).
    const std::string &SQL() const { return FSQL; }
    void SetSQL(const std::string &Value);
    // The current statement, each parameter replaced by "?".
    const std::string &Text() const { return FText; }

    TDUVUZOParams &Params() { return FParams; }
    // Copies the values of same-named parameters.
    void SetParams(const TDUVUZOParams &Value) { FParams.AssignValues(Value); }
    // Raises "Parameter '%s' not found".
    TDUVUZOParam *ParamByName(const std::string &Value) { return FParams.ParamByName(Value); }
    int ParamCount() const { return FParams.Count(); }
    bool ParamCheck() const { return FParamCheck; }
    void SetParamCheck(bool Value) { FParamCheck = Value; }

    bool RequestLive() const { return FRequestLive; }
    void SetRequestLive(bool Value) { FRequestLive = Value; }
    // Most rows a SELECT returns; -1 for no limit.
    std::int32_t MaxRowCount() const { return FMaxRowCount; }
    void SetMaxRowCount(std::int32_t Value);
    bool ReadOnly() const { return FReadOnly; }
    // A changed value needs a closed query.
    void SetReadOnly(bool Value);
    bool GeneratePlan() const { return FGeneratePlan; }
    void SetGeneratePlan(bool Value) { FGeneratePlan = Value; }
    // The plan of the last executed statement, one line per entry.
    const std::vector<std::string> &Plan() const { return FPlan; }

    // Preparing holds the database component until UnPrepare; both need a
    // closed query.
    void Prepare();
    void UnPrepare();
    bool Prepared() const { return FStmtHandle != nullptr; }
    void SetPrepared(bool Value) { Value ? Prepare() : UnPrepare(); }
    TQueryStatement *StmtHandle() const { return FStmtHandle.get(); }

    // Runs every statement of the text; a last SELECT leaves the query open
    // on its result.
    void ExecSQL();

    TSQLStatementType SQLStatementType() const;
    bool ResultIsLive() const;
    std::string TableName() const;
    std::int32_t RowsAffected() const { return FRowsAffected; }
    double ExecutionTime() const { return FExecutionTime; }

    // Copies the open result into a new table.
    void SaveToTable(const std::string &NewDatabaseName, const std::string &NewTableName);

    db::TDataSource *DataSource() const override { return FDataLink->DataSource(); }
    void SetDataSource(db::TDataSource *Value);
    void GetDetailLinkFields(std::vector<db::TField *> &MasterFields, std::vector<db::TField *> &DetailFields) override;

    // Closes, then lets the statement go.
    void Disconnect() override;

    TAbortProgressEvent OnQueryProgress;
    TProgressEvent OnSaveProgress;
    TNotifyEvent OnGetParams, BeforeExecute, AfterExecute;
    TAbortErrorEvent OnQueryError;
    // The table statements' events, each called for its kind of statement.
    TProgressEvent OnAlterProgress, OnOptimizeProgress, OnExportProgress, OnImportProgress, OnIndexProgress;
    TSteppedProgressEvent OnVerifyProgress, OnRepairProgress, OnUpgradeProgress;
    TLogEvent OnVerifyLog, OnRepairLog, OnUpgradeLog;
    TDataLostEvent OnDataLost;

protected:
    TDataCursor *CreateHandle() override;
    bool GetCanModify() const override;
    void ReleasingDatabase() override;
    void NamesChanging() override;

private:
    friend class TDUVUZOQueryDataLink;
    // Cuts the statement at the scan position out of the text.
    void ExtractStatement(bool CreateParams);
    void ResetScan();
    void PrepareStatement();
    void FreeStatement();
    // Runs the text from the current statement; the last statement's result
    // cursor, or nil.
    TDataCursor *ExecuteText();
    // An engine error without a line gets the current statement's start.
    std::exception_ptr PlacedInScript(std::exception_ptr Error) const;
    void InstallCallbacks(std::uint8_t Kind);
    void InstallProgress(const TProgressEvent &Event);
    void InstallSteppedProgress(const TSteppedProgressEvent &Event);
    void InstallLog(const TLogEvent &Event);
    void InstallDataLost();
    void RemoveCallbacks();
    void FillMasterParams();
    void RefreshParams();

    std::unique_ptr<TQueryStatement> FStmtHandle;
    std::vector<std::string> FPlan;
    std::string FSQL;
    bool FGeneratePlan = false;
    TDUVUZOParams FParams{this};
    std::string FText;
    TSQLScanPosition FScan;
    std::uint32_t FSQLLastTextLine = 1, FSQLLastTextColumn = 1;
    TSQLScanPosition FSaveScan;
    std::uint32_t FSaveSQLLastTextLine = 1, FSaveSQLLastTextColumn = 1;
    std::unique_ptr<TDUVUZOQueryDataLink> FDataLink;
    bool FRequestLive = false;
    std::int32_t FMaxRowCount = -1;
    std::int32_t FRowsAffected = 0;
    double FExecutionTime = 0;
    bool FParamCheck = true;
    bool FReadOnly = false;
    bool FUseExistingHandle = false;
};

} // namespace engine
