// TDataSet: the framework's dataset. It keeps a ring of record buffers around
// the active record (one per row a linked control shows, plus a spare for
// fetching), moves through the descendant's cursor, and runs edits, inserts,
// posts, cancels and deletes with their events. Descendants supply records
// through the protected Internal* and GetRecord members.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/components.h"
#include "platform/db/database_error.h"
#include "platform/db/field_defs.h"
#include "platform/db/fields.h"
#include "platform/db/variant.h"
#include "platform/rtl/streams.h"

namespace db {

class TDataSource;
class TBlobStream;

enum TDataSetState : std::uint8_t {
    dsInactive,
    dsBrowse,
    dsEdit,
    dsInsert,
    dsSetKey,
    dsCalcFields,
    dsFilter,
    dsNewValue,
    dsOldValue,
    dsCurValue,
    dsBlockRead,
    dsInternalCalc,
    dsOpening
};

enum TGetMode : std::uint8_t { gmCurrent, gmNext, gmPrior };
enum TGetResult : std::uint8_t { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag : std::uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };
enum TDataAction : std::uint8_t { daFail, daAbort, daRetry };
enum TDataEvent : std::uint8_t {
    deFieldChange,
    deRecordChange,
    deDataSetChange,
    deDataSetScroll,
    deLayoutChange,
    deUpdateRecord,
    deUpdateState,
    deCheckBrowseMode,
    dePropertyChange,
    deFieldListChange,
    deFocusControl,
    deParentScroll,
    deConnectChange,
    deDisabledStateChange
};
enum TLocateOption : std::uint8_t { loCaseInsensitive, loPartialKey };
using TLocateOptions = TSmallSet<TLocateOption>;
enum TFilterOption : std::uint8_t { foCaseInsensitive, foNoPartialCompare };
using TFilterOptions = TSmallSet<TFilterOption>;
enum TBlobStreamMode : std::uint8_t { bmRead, bmWrite, bmReadWrite };

using TBookmark = std::vector<std::uint8_t>;
using TRecordBuffer = char *;

class TDataSet : public TComponent {
public:
    using TDataSetNotifyEvent = std::function<void(TDataSet &)>;
    using TDataSetErrorEvent = std::function<void(TDataSet &, EDatabaseError &, TDataAction &)>;
    using TFilterRecordEvent = std::function<void(TDataSet &, bool &Accept)>;

    explicit TDataSet(TComponent *AOwner = nullptr);
    // Descendants close the dataset in their own destructors.
    ~TDataSet() override;
    std::string ClassName() const override { return "TDataSet"; }

    // Opening and closing. While its owner loads, SetActive(true) waits for Loaded.
    bool Active() const { return FState != dsInactive && FState != dsOpening; }
    void SetActive(bool Value);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    TDataSetState State() const { return FState; }

    // Fields.
    TFieldDefs &FieldDefs() { return FFieldDefs; }
    int FieldCount() const { return static_cast<int>(FFields.size()); }
    TField *Fields(int Index) const;
    TField *FindField(const std::string &FieldName) const;
    // Raises "Field '%s' not found".
    TField *FieldByName(const std::string &FieldName) const;
    TField *FieldByNumber(int FieldNo) const;
    // The fields named in a ";"-separated list, each found or raised.
    std::vector<TField *> GetFieldList(const std::string &FieldNames) const;
    Variant FieldValues(const std::string &FieldName) const { return FieldByName(FieldName)->Value(); }
    void SetFieldValues(const std::string &FieldName, const Variant &Value) { FieldByName(FieldName)->SetValue(Value); }
    bool DefaultFields() const { return FDefaultFields; }
    // The class of the fields this dataset makes for a type (default fields,
    // field definitions); nil when it has none. Descendants may choose their own.
    virtual TFieldClass GetFieldClass(TFieldType FieldType) const { return DefaultFieldClass(FieldType); }

    // Navigation.
    void First();
    void Last();
    void Next() { MoveBy(1); }
    void Prior() { MoveBy(-1); }
    // Moves up to Distance records; returns how many it moved.
    int MoveBy(int Distance);
    bool Bof() const { return FBOF; }
    bool Eof() const { return FEOF; }
    bool IsEmpty() const;
    int RecordCount() const;
    // 1-based position of the active record, -1 when unknown.
    int RecNo() const;
    void SetRecNo(int Value);
    virtual bool IsSequenced() const { return false; }

    // Bookmarks: the bytes that bring the dataset back to a record. A
    // bookmark of the wrong size is never valid and never read.
    TBookmark GetBookmark() const;
    void GotoBookmark(const TBookmark &Bookmark);
    bool BookmarkValid(const TBookmark &Bookmark) const;
    // Order of two bookmarks: invalid ones first, equal ones 0.
    virtual int CompareBookmarks(const TBookmark &A, const TBookmark &B) const;
    int BookmarkSize() const { return FBookmarkSize; }

    // Changes.
    void Edit();
    void Insert();
    void Append();
    void Post();
    void Cancel();
    void Delete();
    // Posts a modified edit, cancels an unmodified one.
    void CheckBrowseMode();
    void UpdateRecord();
    bool Modified() const { return FModified; }
    bool CanModify() const { return GetCanModify(); }
    void Refresh();

    // Filters: the text is the descendant's to read; OnFilterRecord is run
    // for every record while Filtered is on.
    const std::string &Filter() const { return FFilterText; }
    void SetFilter(const std::string &Value) { SetFilterText(Value); }
    bool Filtered() const { return FFiltered; }
    void SetFilteredValue(bool Value) { SetFiltered(Value); }
    TFilterOptions FilterOptions() const { return FFilterOptions; }
    void SetFilterOptionsValue(TFilterOptions Value) { SetFilterOptions(Value); }
    const TFilterRecordEvent &OnFilterRecord() const { return FOnFilterRecord; }
    void SetOnFilterRecordValue(TFilterRecordEvent Value) { SetOnFilterRecord(std::move(Value)); }

    // Find*: the next record that passes the filter, whether Filtered is on or not.
    bool FindFirst() { return FindRecord(true, true); }
    bool FindLast() { return FindRecord(true, false); }
    bool FindNext() { return FindRecord(false, true); }
    bool FindPrior() { return FindRecord(false, false); }
    bool Found() const { return FFound; }
    // KeyFields is a ";"-separated list; KeyValues an array for several.
    virtual bool Locate(const std::string &KeyFields, const Variant &KeyValues, TLocateOptions Options = {});
    // The result fields' values of the first match, Null when none; never
    // moves the dataset and fires no event. Several result fields give an array.
    virtual Variant Lookup(const std::string &KeyFields, const Variant &KeyValues, const std::string &ResultFields);

    // Linked controls.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return FDisableCount > 0; }
    // Above 0 on an open dataset: the block-read state, in which moves fire no
    // scroll event and send no notice to links (controls, details, lookups).
    // Back to 0: browse state and one data-set-changed notice. Any other
    // state change ends block reading too.
    int BlockReadSize() const { return FBlockReadSize; }
    virtual void SetBlockReadSize(int Value);
    virtual void GetDetailLinkFields(std::vector<TField *> &MasterFields, std::vector<TField *> &DetailFields) {
        MasterFields.clear();
        DetailFields.clear();
    }
    // The source a detail dataset follows; nil for others.
    virtual TDataSource *DataSource() const { return nullptr; }
    // True when this dataset follows ADataSource, directly or through masters.
    bool IsLinkedTo(const TDataSource *ADataSource) const;
    // True when this dataset is Other or follows it through masters.
    bool DependsOn(const TDataSet *Other) const;
    // Sends an event to the linked sources (unless controls are disabled).
    void DataEvent(TDataEvent Event, std::intptr_t Info = 0);

    // Field data in the buffer of the current state. Used by TField.
    bool GetFieldDataOf(const TField *Field, void *Buffer) const;
    void SetFieldDataOf(TField *Field, const void *Buffer);
    bool GetBlobDataOf(const TField *Field, TBytes &Data) const;
    void SetBlobDataOf(TField *Field, const TBytes *Data);
    // A stream over a BLOB field of the current record (a TBlobStream here;
    // descendants may stream straight from their storage).
    virtual std::unique_ptr<rtl::TStream> CreateBlobStream(TField *Field, TBlobStreamMode Mode);
    // Converts a field's value between its form in the program and its stored
    // form in a record buffer (ToNative: to the stored form). Dates, times and
    // date-times are TDateTime against a day number, milliseconds or a
    // timestamp; decimals are Currency against the 34-byte BCD, zero-filled
    // first. Other types are stored as they are and copy DataSize bytes. A
    // value the stored form cannot hold raises the field's range error.
    virtual void DataConvert(const TField *Field, const void *Source, void *Dest, bool ToNative);

    // Events.
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert, AfterInsert, BeforeEdit,
        AfterEdit, BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete, AfterDelete, BeforeScroll,
        AfterScroll, BeforeRefresh, AfterRefresh, OnNewRecord, OnCalcFields;
    TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;
    bool AutoCalcFields = true;

    // Reading for display: records pass through a scratch buffer, shown by
    // the fields for the time of Visit; the dataset does not move and fires
    // no event. ReadAhead visits up to Count records after After (from the
    // first when it is empty) and returns their bookmarks; ReadRecord visits
    // the record of a bookmark and is false when there is none.
    std::vector<TBookmark> ReadAhead(const TBookmark &After, int Count, const std::function<void()> &Visit);
    bool ReadRecord(const TBookmark &Bookmark, const std::function<void()> &Visit);
    // Counts changes of what the dataset shows (opening, closing, posts,
    // deletes, filters, ranges, refreshes), not moves.
    unsigned ContentVersion() const { return FContentVersion; }

    // Buffered rows, for linked controls: the ring's count and active index.
    int BufferCount() const { return FBufferCount; }
    int BufferedRecordCount() const { return FRecordCount; }
    int ActiveRecord() const { return FActiveRecord; }
    // Makes `Index` the active buffered row for the time of a read.
    void SetActiveRecordIndex(int Index);
    void UpdateBufferCount();

protected:
    // For descendants whose records change without a refresh or a filter (a
    // range set or cancelled): what the dataset shows is new.
    void ContentChanged() { ++FContentVersion; }

    // Descendant interface.
    virtual TRecordBuffer AllocRecordBuffer() = 0;
    virtual void FreeRecordBuffer(TRecordBuffer &Buffer) = 0;
    virtual int GetRecordSize() const = 0;
    virtual TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) = 0;
    virtual void InternalOpen() = 0;
    virtual void InternalClose() = 0;
    virtual bool IsCursorOpen() const = 0;
    virtual void InternalInitFieldDefs() = 0;
    virtual void InternalFirst() = 0;
    virtual void InternalLast() = 0;
    virtual void InternalInitRecord(TRecordBuffer Buffer) = 0;
    virtual void InternalPost() = 0;
    virtual void InternalDelete() = 0;
    virtual void InternalEdit() {}
    virtual void InternalInsert() {}
    virtual void InternalCancel() {}
    virtual void InternalRefresh() {}
    virtual void InternalGotoBookmark(const std::uint8_t *Bookmark) = 0;
    virtual void InternalSetToRecord(TRecordBuffer Buffer) = 0;
    virtual void InternalHandleException() { HandleException(std::current_exception()); }
    virtual void GetBookmarkData(TRecordBuffer Buffer, std::uint8_t *Data) const = 0;
    virtual void SetBookmarkData(TRecordBuffer Buffer, const std::uint8_t *Data) = 0;
    virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) const = 0;
    virtual void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) = 0;
    // Called only with BookmarkSize bytes.
    virtual bool IsValidBookmark(const std::uint8_t *Bookmark) const = 0;
    virtual int CompareBookmarkData(const std::uint8_t *A, const std::uint8_t *B) const = 0;
    // Data fields of a record buffer: false for null.
    virtual bool GetFieldData(const TField *Field, TRecordBuffer Buffer, void *Data) const = 0;
    virtual void SetFieldData(TField *Field, TRecordBuffer Buffer, const void *Data) = 0;
    virtual bool GetBlobData(const TField *Field, TRecordBuffer Buffer, TBytes &Data) const;
    virtual void SetBlobData(TField *Field, TRecordBuffer Buffer, const TBytes *Data);
    virtual int GetRecordCount() const;
    virtual int GetRecNo() const { return -1; }
    virtual void DoSetRecNo(int) {}
    virtual bool GetCanModify() const { return true; }
    // Whether a record passes the filter text; the base has no language.
    virtual bool RecordMatchesFilterText(TRecordBuffer) { return true; }
    // Setter hooks: the base stores the value and, while open, goes First.
    virtual void SetFiltered(bool Value);
    virtual void SetFilterText(const std::string &Value);
    virtual void SetFilterOptions(TFilterOptions Value);
    virtual void SetOnFilterRecord(TFilterRecordEvent Value);
    virtual bool FindRecord(bool Restart, bool GoForward);
    virtual void DoOnNewRecord();
    virtual void Loaded() override;
    void Notification(TComponent *AComponent, TOperation Operation) override;

    // For descendants' GetRecord: runs OnFilterRecord and the filter text on Buffer.
    bool FilterAccepts(TRecordBuffer Buffer);
    // Runs Body with Buffer shown in the filter state, its calculated fields
    // computed; the previous state comes back however Body ends.
    bool WithFilterRecord(TRecordBuffer Buffer, const std::function<bool()> &Body);
    // The record buffer fields address in the current state; nil for none.
    TRecordBuffer StateRecordBuffer() const { return RefForState().Rec; }
    // Texts of the refusals a descendant may word in its own terms.
    virtual std::string NotEditingText() const { return "Dataset not in edit or insert mode"; }
    // Runs once the fields of an opening dataset are made and bound.
    virtual void FieldsBound() {}
    // Runs before an insert or append changes the buffered rows, the
    // active row still the one the user was on.
    virtual void InsertAppendStarting() {}
    // For descendants' own FindRecord.
    void SetFound(bool Value) { FFound = Value; }
    // Buffer management for descendants.
    TRecordBuffer ActiveBuffer() const;
    void CursorPosChanged() { FCurrentRecord = -1; }
    void UpdateCursorPos();
    // Refills the ring around the cursor's record; Exact raises when the
    // cursor has none, Center puts it in the middle of the ring.
    void Resync(bool Exact, bool Center);
    void SetState(TDataSetState Value);
    // Key editing: a descendant that searches by key keeps its key records.
    // BeginKeyEdit ends a pending edit, enters the set-key state with
    // Modified as the key record had it and tells the links; from then on
    // fields read and write the record KeyBuffer gives (data fields only).
    // Post and Cancel (and a browse-mode step, which posts, or a close,
    // which cancels) call EndKeyEdit, whose base returns to browse and tells
    // the links; a descendant keeps or restores its key record first.
    void BeginKeyEdit(bool KeyModified);
    virtual void EndKeyEdit(bool Commit);
    virtual TRecordBuffer KeyBuffer() const { return nullptr; }
    void DoBeforeScroll();
    void DoAfterScroll();
    // Fill the free buffers with the records after (before) the buffered
    // ones; the number read. A descendant may wrap them (a remote cursor
    // reads as many records per request while the buffers fill).
    virtual int GetNextRecords();
    virtual int GetPriorRecords();

private:
    friend class TField;
    friend class TDataSource;
    friend class TTempState;
    friend class TBlobStream;
    struct Slot;
    class FilterBufferScope;
    struct BufferRef {
        TRecordBuffer Rec = nullptr;
        std::vector<char> *Calc = nullptr;
    };

    void OpenCursor();
    void CloseCursor();
    void CreateFields();
    void BindFields(bool Binding);
    void AllocateBuffers(int Count);
    void FreeBuffers();
    void ClearBuffers();
    void SetCurrentRecord(int Index);
    bool GetNextRecord();
    bool GetPriorRecord();
    TGetResult Fetch(Slot &slot, TGetMode mode);
    void GetCalcFields(BufferRef ref);
    void RecalcBuffers();
    BufferRef RefForState() const;
    void CheckActive() const;
    void ApplyFilterChange(bool Refilter, const std::function<void()> &Change);
    void CheckCanModify() const;
    void CheckRequiredFields();
    void BeginInsertAppend();
    void EndInsertAppend();
    void RunWithErrorEvent(const TDataSetErrorEvent &Handler, const std::function<void()> &Operation);
    // Reads every visible record through a scratch buffer (state dsFilter)
    // until Match says true; leaves the cursor there and returns true, or
    // returns false. Buffers and events are untouched.
    bool ScanRecords(bool FromStart, bool Forward, const std::function<bool()> &Match);
    void RestoreCursorAfterScan();
    bool MatchesKeys(const std::vector<TField *> &Fields, const Variant &KeyValues, TLocateOptions Options) const;
    void AddField(TField *Field);
    void RemoveField(TField *Field);
    void LookupSourceChanged();
    // Writing BLOB streams put their bytes into the record; the streams of a
    // record no longer edited are let go.
    void FlushBlobStreams();
    void DetachBlobStreams();

    TFieldDefs FFieldDefs{this};
    std::vector<TField *> FFields;
    bool FDefaultFields = false;
    TDataSetState FState = dsInactive;
    std::vector<std::unique_ptr<Slot>> FSlots; // FBufferCount + 1: the last is the spare
    std::unique_ptr<Slot> FCalcSlot, FOldSlot, FScratchSlot;
    int FBufferCount = 0;
    int FRecordCount = 0;
    int FActiveRecord = 0;
    int FCurrentRecord = -1;
    bool FBOF = true, FEOF = true;
    bool FModified = false;
    bool FFound = false;
    bool FStreamedActive = false;
    int FBookmarkSize = 0;
    int FCalcFieldsSize = 0;
    std::string FFilterText;
    bool FFiltered = false;
    TFilterOptions FFilterOptions;
    TFilterRecordEvent FOnFilterRecord;
    TRecordBuffer FFilterBuffer = nullptr;
    std::vector<char> *FFilterCalc = nullptr;
    BufferRef FCalcRef;
    int FDisableCount = 0;
    bool FPendingChange = false;
    int FBlockReadSize = 0;
    bool FScrollEventsOff = false;
    bool FInsertDropped = false;
    unsigned FContentVersion = 0;
    enum class OldValues : std::uint8_t { Row, Copied, None } FOldValues = OldValues::Row;
    std::vector<TDataSource *> FDataSources;
    std::vector<std::unique_ptr<TDataSource>> FLookupSources;
    std::vector<TBlobStream *> FBlobStreams; // the open streams

protected:
    void SetBookmarkSize(int Value) { FBookmarkSize = Value; }
};

// Puts a dataset into a state for the time of a scope and restores the
// previous state on every way out (exceptions included), without events.
class TTempState {
public:
    TTempState(TDataSet &DataSet, TDataSetState State) : FDataSet(DataSet), FSaved(DataSet.FState) {
        DataSet.FState = State;
    }
    ~TTempState() { FDataSet.FState = FSaved; }
    TTempState(const TTempState &) = delete;
    TTempState &operator=(const TTempState &) = delete;

private:
    TDataSet &FDataSet;
    TDataSetState FSaved;
};

} // namespace db
