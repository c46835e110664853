// TDUVUZODataSet: the dataset that presents one engine table cursor through
// the framework's dataset. It owns the record buffers (the engine record,
// then the record info and the bookmark), fetches records from the cursor,
// answers counts, record numbers and bookmarks, carries the edit cycle over
// to the cursor under the session's lock protocol, and restricts what it
// shows through two cursor filters: one from the Filter text, one asking
// OnFilterRecord. A descendant supplies the cursor (CreateHandle).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/components/base_dataset.h"
#include "engine/components/dataset_updates.h"
#include "engine/cursors/data_cursor.h"
#include "platform/db/provider.h"

namespace engine {

class TFilter;

enum TFilterOptimizeLevel : std::uint8_t { foNone, foPartial, foFull };

class TDUVUZODataSet : public TDUVUZOBaseDataSet, public db::IProviderSupport {
public:
    explicit TDUVUZODataSet(db::TComponent *AOwner = nullptr);
    ~TDUVUZODataSet() override;
    std::string ClassName() const override { return "TDUVUZODataSet"; }

    bool GetActiveRecBuf(db::TRecordBuffer &RecBuf) const override;
    bool IsSequenced() const override;

    // Options.
    bool AutoDisplayLabels() const { return FAutoDisplayLabels; }
    void SetAutoDisplayLabels(bool Value);
    bool CopyOnAppend() const { return FCopyOnAppend; }
    void SetCopyOnAppend(bool Value) { FCopyOnAppend = Value; }
    // Records fetched per request of a remote cursor; values below 1 are ignored.
    int RemoteReadSize() const { return FRemoteReadSize; }
    void SetRemoteReadSize(int Value);
    void SetBlockReadSize(int Value) override;

    // The active record's (the calculation buffer's while calculating)
    // hidden record id and MD5 digest as 32 upper-case hexadecimal digits.
    std::int32_t RecordID() const;
    std::string RecordHash() const;
    // The cursor's combined filter level, its visible count and the seconds
    // it spent building the filters; the first two need an open dataset.
    TFilterOptimizeLevel FilterOptimizeLevel() const;
    std::int32_t FilterRecordCount() const { return GetFilterRecordCount(); }
    double FilterExecutionTime() const { return FFilterExecutionTime; }
    int KeySize() const { return FKeySize; }
    bool CaseInsensitiveIndex() const { return FCaseInsIndex; }
    int IndexFieldCount() const { return FIndexFieldCount; }

    // Writes the table's dirty buffers when the cursor is exclusive and no
    // transaction runs, then has the system flush the table's files.
    void FlushBuffers();
    // Makes Name the cursor's active index (the table component's IndexName),
    // on the same record.
    void SwitchToIndex(const std::string &Name);
    // The cursor walks another index now, or the same one after its table's
    // indexes changed: bookmarks and keys take its layout, and the buffered
    // rows are read again around the record the cursor stands on.
    void FollowCursorIndex();

    // An empty bookmark comes after every valid one.
    int CompareBookmarks(const db::TBookmark &A, const db::TBookmark &B) const override;

    bool Locate(const std::string &KeyFields, const db::Variant &KeyValues, db::TLocateOptions Options = {}) override;
    db::Variant Lookup(const std::string &KeyFields, const db::Variant &KeyValues,
                       const std::string &ResultFields) override;

    // Cached updates (dataset_updates.cpp): the records edited in a private
    // copy, then applied to the table all at once or thrown away.
    bool CachingUpdates() const { return FCachingUpdates; }
    void BeginCachedUpdates();
    // Applies the copy's changes in one transaction of the table (when
    // none is open); should one fail, nothing of them stays applied and
    // the caching goes on with the copy as it was.
    void ApplyCachedUpdates();
    void CancelCachedUpdates();
    TDUVUZODataSetUpdateObject *UpdateObject() const { return FUpdateObject; }
    void SetUpdateObject(TDUVUZODataSetUpdateObject *Value);
    TUpdateRecordEvent OnUpdateRecord;
    TCachedUpdateErrorEvent OnCachedUpdateError;

    // The provider interface (dataset_provider.cpp). An engine error is
    // reported with its code's low byte set to 1 and the engine code as the
    // native error.
    db::EUpdateError PSGetUpdateException(const std::exception_ptr &E, const db::EUpdateError *Prev) override;
    bool PSIsSQLSupported() override { return true; }
    void PSReset() override;
    // OnUpdateRecord's answer: applied or not.
    bool PSUpdateRecord(db::TUpdateKind UpdateKind, db::TUpdateDelta &Delta) override;
    bool PSIsSQLBased() override { return false; }
    std::string PSGetQuoteChar() override { return "\""; }

    // The filter and key state parked while caching, cleared on the copy,
    // and brought back.
    virtual void SaveFilterState();
    virtual void ClearFilterState();
    virtual void RestoreFilterState();

    // Transfers (data_transfers.cpp), on the cursor TransferCursor lends:
    // delimited text in and out, and the engine's table stream. An open
    // dataset leaves its edit first and shows the records afterwards. A nil
    // field list takes every field (headers read instead on import); a list
    // longer than MaxTransferFields names is refused before anything runs.
    void ImportTable(const std::string &FileToImport, char Delimiter, bool ReadHeaders,
                     const std::vector<std::string> *FieldsToImport, const std::string &DateFormat,
                     const std::string &TimeFormat, char DecSeparator);
    void ExportTable(const std::string &ExportToFile, char Delimiter, bool WriteHeaders,
                     const std::vector<std::string> *FieldsToExport, const std::string &DateFormat,
                     const std::string &TimeFormat, char DecSeparator);
    // The whole stream from position 0 is appended to the table.
    void LoadFromStream(rtl::TStream &SourceStream);
    // The stream is emptied and receives the records of the view.
    void SaveToStream(rtl::TStream &DestStream);

    // Long operations' events; the cursor is asked for each kind only while
    // its event is assigned.
    using TProgressEvent = std::function<void(TDUVUZODataSet &Sender, std::uint16_t PercentDone)>;
    using TSteppedProgressEvent =
        std::function<void(TDUVUZODataSet &Sender, const std::string &Step, std::uint16_t PercentDone)>;
    using TLogEvent = std::function<void(TDUVUZODataSet &Sender, const std::string &LogMessage)>;
    using TDataLostEvent = std::function<void(TDUVUZODataSet &Sender, TDataLossCause Cause,
                                              const std::string &ContextInfo, bool &Continue, bool &StopAsking)>;
    TSteppedProgressEvent OnVerifyProgress, OnRepairProgress, OnUpgradeProgress;
    TLogEvent OnVerifyLog, OnRepairLog, OnUpgradeLog;
    TProgressEvent OnIndexProgress, OnCopyProgress, OnOptimizeProgress, OnAlterProgress;
    TProgressEvent OnImportProgress, OnExportProgress, OnLoadFromStreamProgress, OnSaveToStreamProgress;
    TDataLostEvent OnDataLost;

protected:
    // The cursor to open on, owned by the dataset from then on unless it is
    // a result set its statement owns; nil here.
    virtual TDataCursor *CreateHandle() { return nullptr; }
    // Closes and frees the cursor unless a statement owns it.
    virtual void DestroyHandle();
    virtual std::int32_t GetFilterRecordCount() const;
    virtual void ClearFieldDefs() { ClearEngineFieldDefs(); }
    // After the cursor is open, before the filters apply.
    virtual void InitCursorState() {}
    virtual void SetDisplayLabels();
    virtual void SetFieldOrigins();
    void GetIndexInfo();
    // The framework's fill forward or backward under a raised read-ahead.
    int FillBuffers(bool Forward);

    // Framework overrides.
    db::TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(db::TRecordBuffer &Buffer) override;
    int GetRecordSize() const override { return FRecordSize; }
    db::TGetResult GetRecord(db::TRecordBuffer Buffer, db::TGetMode GetMode, bool DoCheck) override;
    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() const override { return FHandle != nullptr; }
    void InternalInitFieldDefs() override;
    void InternalFirst() override;
    void InternalLast() override;
    void InternalInitRecord(db::TRecordBuffer Buffer) override;
    void InternalEdit() override;
    void InternalPost() override;
    void InternalCancel() override;
    void InternalDelete() override;
    void InternalRefresh() override;
    void InternalGotoBookmark(const std::uint8_t *Bookmark) override;
    void InternalSetToRecord(db::TRecordBuffer Buffer) override;
    void GetBookmarkData(db::TRecordBuffer Buffer, std::uint8_t *Data) const override;
    void SetBookmarkData(db::TRecordBuffer Buffer, const std::uint8_t *Data) override;
    db::TBookmarkFlag GetBookmarkFlag(db::TRecordBuffer Buffer) const override;
    void SetBookmarkFlag(db::TRecordBuffer Buffer, db::TBookmarkFlag Value) override;
    bool IsValidBookmark(const std::uint8_t *Bookmark) const override;
    int CompareBookmarkData(const std::uint8_t *A, const std::uint8_t *B) const override;
    bool GetFieldData(const db::TField *Field, db::TRecordBuffer Buffer, void *Data) const override;
    void SetFieldData(db::TField *Field, db::TRecordBuffer Buffer, const void *Data) override;
    int GetRecordCount() const override;
    // While the buffers fill, a remote cursor reads at least as many records
    // per request as there are buffers.
    int GetNextRecords() override;
    int GetPriorRecords() override;
    int GetRecNo() const override;
    void DoSetRecNo(int Value) override;
    bool GetCanModify() const override { return FCanModify; }
    void InsertAppendStarting() override;
    void DoOnNewRecord() override;
    void FieldsBound() override;
    void SetFiltered(bool Value) override;
    void SetFilterText(const std::string &Value) override;
    void SetFilterOptions(db::TFilterOptions Value) override;
    void SetOnFilterRecord(TFilterRecordEvent Value) override;
    bool FindRecord(bool Restart, bool GoForward) override;

    // Search filtering: the filters in force for a search while Filtered is off.
    void SetInternalFiltered(bool Value);
    // The record found into Into; false when none.
    bool LocateRecord(const std::string &KeyFields, const db::Variant &KeyValues, db::TLocateOptions Options,
                      db::TRecordBuffer Into);

    // Refills the rows around the cursor's record; false when the record is
    // gone (8709), other errors pass on.
    bool ResyncOnCursor();
    // The field number of the active index's key field I (0-based).
    std::uint16_t IndexFieldNo(int I) const { return FIndexFieldMap[static_cast<size_t>(I)]; }

    // Runs Body on the cursor a transfer uses: here the open dataset's own
    // ("Cannot perform this operation on a closed dataset" when closed).
    virtual void WithTransferCursor(const std::function<void(TDataCursor &)> &Body);
    // After a transfer changed what the cursor holds: the dataset shows it again.
    void ResyncAfterTransfer(bool Reread);

    // The twelve key buffers (six and their parked copies) of searches and
    // ranges: record info space, then a record.
    std::array<std::vector<std::uint8_t>, 12> FKeyBuffers;

private:
    struct RecordInfo;
    RecordInfo &InfoOf(db::TRecordBuffer Buffer) const;
    db::TRecordBuffer ActiveRecord() const;
    void ComputeLayout();
    // Filters.
    TFilter *NewExpressionFilter(const std::string &Text, db::TFilterOptions Options);
    TFilter *NewCallbackFilter();
    void ReplaceFilter(TFilter *&Slot, TFilter *NewHandle);
    void ActivateFilters();
    void DeactivateFilters();
    bool FilterRecord(const std::uint8_t *Record);

    bool FInternalFiltered = false;
    TFilter *FExprFilter = nullptr;
    TFilter *FFuncFilter = nullptr;
    double FFilterExecutionTime = 0;
    std::array<std::uint16_t, 128> FIndexFieldMap{};
    bool FCaseInsIndex = false;
    bool FCanModify = false;
    int FKeySize = 0;
    std::vector<std::uint8_t> FOldRecordBuffer;
    std::vector<char> FLocateBuffer;
    int FIndexFieldCount = 0;
    int FRecordSize = 0;
    int FBookmarkSize = 0;
    int FRecInfoOfs = 0, FBookmarkOfs = 0, FRecBufSize = 0;
    bool FAutoDisplayLabels = false;
    bool FCopyOnAppend = false;
    db::TBookmark FCopySource; // the record a new one copies
    int FRemoteReadSize = 1;

    // Cached updates (dataset_updates.cpp).
    friend class TDUVUZODataSetUpdateObject;
    // The table's own cursor becomes the handle again, the filter state
    // comes back and the view follows the table.
    void EndCachedUpdates();
    void RefreshCachedUpdates();
    // Closing while caching: the copy goes unapplied.
    void DropCachedUpdates();
    bool FCachingUpdates = false;
    TDataCursor *FCachedHandle = nullptr;
    TDUVUZODataSetUpdateObject *FUpdateObject = nullptr;
    bool FSaveFiltered = false;
    bool FSaveInternalFiltered = false;
    std::string FSaveFilterText;
    db::TFilterOptions FSaveFilterOptions{};
    TFilter *FSaveExprFilter = nullptr;
    TFilter *FSaveFuncFilter = nullptr;
    double FSaveFilterExecutionTime = 0;
};

} // namespace engine
