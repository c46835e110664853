// The table cursor: the engine's handle on one table of a database. Every
// layer above (the SQL engine, the dataset components, the server) reads and
// writes tables through cursors. While open, a cursor refers to the
// database's shared table object for its table: cursors of one database on
// one table share its files, buffers and locks, and each keeps its own
// position, index, range, filters, record buffers and callbacks.
//
// A cursor of a database on a server works through its remote half
// (remote_cursor.h), to which each operation built for it so far switches
// in its first line.
//
// The declaration is grouped by concern; each group's members live in the
// file its comment names.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursors/blob_handles.h"
#include "engine/cursors/index_tree.h"
#include "engine/cursors/key_layout.h"
#include "engine/cursors/key_list.h"
#include "engine/cursors/table_definitions.h"
#include "engine/expressions/cursor_link.h"
#include "engine/expressions/evaluator.h"
#include "engine/expressions/expression_parser.h"
#include "engine/expressions/expression_token.h"
#include "engine/expressions/expression_tree.h"
#include "engine/expressions/type_verifier.h"
#include "engine/sessions/data_directory.h"
#include "engine/sessions/data_table.h"
#include "engine/storage/cache_hooks.h"
#include "engine/storage/records_bitmap.h"
#include "engine/storage/safe_object.h"
#include "engine/storage/tables/blob_buffer.h"
#include "engine/storage/tables/blob_file.h"
#include "engine/storage/tables/data_header.h"
#include "engine/storage/tables/field_definition.h"
#include "engine/storage/tables/index_header.h"
#include "engine/storage/tables/index_page.h"
#include "engine/storage/tables/record.h"
#include "engine/storage/text/char_sets.h"
#include "engine/storage/text/locale_string_list.h"
#include "engine/storage/text/locales.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/format_settings.h"

namespace engine {

// Progress in whole percent, and the question whether an operation that
// must drop a record or a value goes on (Continue) and asks again
// (StopAsking sets that it does not).
using TProgressCallback = std::function<void(TCallbackClientData ClientData, uint16_t PercentDone)>;
using TDataLostCallback = std::function<void(TCallbackClientData ClientData, uint8_t Cause, std::string &ContextInfo,
                                             bool &Continue, bool &StopAsking)>;

// Why a value or a record is about to be dropped.
enum TDataLossCause : uint8_t {
    dlUnknown = 0,
    dlKeyViolation = 1,
    dlValidityCheckFail = 2,
    dlFieldDeletion = 3,
    dlFieldConversion = 4,
};

// The status byte of a record a block change returns.
inline constexpr uint8_t BlockRecordHandled = 0;
inline constexpr uint8_t BlockRecordGone = 1;
inline constexpr uint8_t BlockRecordFailed = 2;

// Bytes of a key buffer: the longest key of an index with its record-ID
// suffix and padding.
inline constexpr size_t KeyBufferSize = 4106;

// A key buffer on the stack for the paths that build a key for every
// record: nothing is allocated or cleared, as GetKeyValues clears the key's
// own bytes before it fills them; the bytes past the key stay unset.
class TKeyBuffer {
public:
    uint8_t *data() { return FBytes.data(); }
    const uint8_t *data() const { return FBytes.data(); }

private:
    std::array<uint8_t, KeyBufferSize> FBytes;
};

// Where a new record's CURRENT_DATE, CURRENT_TIME, CURRENT_TIMESTAMP and
// CURRENT_GUID defaults come from: the process's clock (local time) and a
// new random GUID unless a test sets its own.
struct TRecordDefaultsSource {
    const rtl::Clock *Clock = nullptr;
    std::function<std::string()> NewGUID{};
};

class TBlockRef;
class TFilter;
class TRepairMessages;
class TRemoteCursor;

// A cached-update error: the record and its old image (RecordSize bytes),
// the error, the operation (0 insert, 1 update, 2 delete), whether the
// apply is retrying, and the response (preset to 0) the callback may set.
using TCacheErrorCallback =
    std::function<void(TCallbackClientData ClientData, int32_t RecordNumber, uint16_t RecordSize,
                       const uint8_t *RecordBuffer, const uint8_t *OldRecordBuffer, const std::exception &Error,
                       uint8_t OperationType, bool Retrying, uint8_t &Response)>;

// A table name that would reach outside the database's folder once made a
// path: one with a folder delimiter or "..".
bool TableNameLeavesFolder(std::string_view Name);

// A callback filter's verdict on one record: true keeps it.
using pFilterFunction = std::function<bool(TCallbackClientData ClientData, int32_t RecordSize,
                                           const uint8_t *RecordBuffer, int32_t RecordNum)>;

// The steps of a record change after its checks, as its hook sees them.
enum class TRecordChangeStep : uint8_t {
    AllocateRecord,
    WriteRecord,
    AddKey,
    UpdateKey,
    DeleteKey,
    WriteBlobs,
    BlobBlock,
    Flush,
};
using TRecordChangeHook = std::function<void(TRecordChangeStep Step)>;

// The file steps of a table rewrite (optimize, copy, alter), as their hook
// sees them: the new table made and filled, the old files renamed to the
// backup extensions, the new files moved in under the table's name, the
// backups deleted.
//
// A structure change also names the path it takes: only the definitions
// and header, the indexes rebuilt over the records (a step per record), or
// the records copied into a new table (CreateTable, then CopyRecords).
enum class TMaintenanceStep : uint8_t {
    UpdateDefinitions,
    ReindexRecords,
    CreateTable,
    CopyRecords,
    BackupOld,
    MoveNew,
    DeleteBackup,
};

// The cursor is also the data source of the column nodes of its filters'
// conditions (a node's source names the table it reads), and the expressions'
// cursor for LASTAUTOINC and text search.
class TDataCursor : public TSafeObject,
                    public TCacheCursor,
                    public TDataDirectoryMember,
                    public TExpDataSource,
                    public TExpCursor {
public:
    // As the data source of its filters' column nodes, the cursor is their cursor too
    // (LASTAUTOINC, TEXTSEARCH and TEXTOCCURS read it).
    TExpCursor *DataCursor() override { return this; }

    // Life (data_cursor.cpp) ---------------------------------------------------------
    // Registers the cursor with its database, which frees it if it is still
    // registered when the database goes. A cursor of a database on a server
    // is made on the server too (its remote half, remote_cursor.h), unless
    // NoRemoteCall: the caller then gives it the server's handle.
    explicit TDataCursor(TDataDirectory &Owner, bool NoRemoteCall = false);
    // Closes the cursor (errors are swallowed) and leaves the database.
    ~TDataCursor() override;

    // Properties (data_cursor.cpp) -------------------------------------------------------
    TDataDirectory &DataDirectory() const { return FDataDirectory; }
    TDataSession &DataSession() const;
    TDataEngine &DataEngine() const;
    TDataTable *DataTable() const { return FDataTable; }
    std::string ProperDataDirectoryName() const;
    std::string ProperTableName() const { return FErrorTableName.empty() ? FTableName : FErrorTableName; }
    bool IsRemote() const;
    bool IsEncrypted() const;
    bool Connected() const;
    // The session's smallest step between two progress reports.
    uint16_t ProgressPercent() const;
    bool IsOpen() const { return FIsOpen; }
    int32_t RemoteID() const { return FRemoteID; }
    void SetRemoteID(int32_t Value) { FRemoteID = Value; }
    bool Exclusive() const { return FExclusive; }
    void SetExclusive(bool Value) { FExclusive = Value; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value) { FReadOnly = Value; }
    bool MarkedReadOnly() const { return FMarkedReadOnly; }
    bool ResultSet() const { return FResultSet; }
    void SetResultSet(bool Value) { FResultSet = Value; }
    bool SourceTable() const { return FSourceTable; }
    void SetSourceTable(bool Value) { FSourceTable = Value; }
    bool Temporary() const { return FTemporary; }
    void SetTemporary(bool Value) { FTemporary = Value; }
    bool SystemOpen() const { return FSystemOpen; }
    void SetSystemOpen(bool Value) { FSystemOpen = Value; }
    bool CachedUpdates() const { return FCachedUpdates; }
    void SetCachedUpdates(bool Value) { FCachedUpdates = Value; }
    bool Repairing() const { return FRepairing; }
    bool AlteringStructure() const { return FAlteringStructure; }
    void SetAlteringStructure(bool Value) {
        FAlteringStructure = Value;
        FExpressionStepsKept = false;
    }
    bool SuppressRecordIDs() const { return FSuppressRecordIDs; }
    void SetSuppressRecordIDs(bool Value) { FSuppressRecordIDs = Value; }
    bool SuppressTriggers() const { return FSuppressTriggers; }
    void SetSuppressTriggers(bool Value) { FSuppressTriggers = Value; }
    // Appends that leave the cursor without a position rather than on the
    // new record: a caller that fills a table row by row and positions the
    // cursor once at the end spares a key search per row.
    bool AppendsStayPut() const { return FAppendsStayPut; }
    void SetAppendsStayPut(bool Value) { FAppendsStayPut = Value; }
    bool NoCursorChangeDetection() const { return FNoCursorChangeDetection; }
    void SetNoCursorChangeDetection(bool Value) { FNoCursorChangeDetection = Value; }
    // Modifies that leave the view as it is, for a caller walking the view
    // while it changes the records it meets: a record leaving the view
    // would lose the walk its place, and with the view empty its current
    // record. The caller builds the view again before it relies on it.
    bool ModifiesKeepView() const { return FModifiesKeepView; }
    void SetModifiesKeepView(bool Value) { FModifiesKeepView = Value; }
    bool ServerSynched() const { return FServerSynched; }
    void SetServerSynched(bool Value) { FServerSynched = Value; }
    int32_t RecordsToRead() const { return FRecordsToRead; }
    void SetRecordsToRead(int32_t Value) { FRecordsToRead = Value; }
    // Objects the cursor's user attaches; the cursor frees them on close.
    TSafeObject *CallbackRecordObject() const { return FCallbackRecordObject.get(); }
    void SetCallbackRecordObject(std::unique_ptr<TSafeObject> Value) { FCallbackRecordObject = std::move(Value); }
    TSafeObject *CacheCallbackRecordObject() const { return FCacheCallbackRecordObject.get(); }
    void SetCacheCallbackRecordObject(std::unique_ptr<TSafeObject> Value) {
        FCacheCallbackRecordObject = std::move(Value);
    }
    // The record objects of an open cursor.
    TRecord *CurrentRecord() const { return FCurrentRecord.get(); }
    TRecord *LastRecord() const { return FLastRecord.get(); }
    // The BLOB values open in the cursor, under their handles.
    const TBlobHandles &BlobBuffers() const { return FBlobBuffers; }

    // Names (data_cursor.cpp) -----------------------------------------------------------
    // Without the data-file extension, at most 60 characters: a longer name
    // raises 11010 as SQL source tables do. Renaming an open cursor's table
    // raises 10031; a name with a folder delimiter or ".." raises 11010
    // before any path is made of it.
    std::string TableName() const override { return FTableName; }
    void SetTableName(std::string_view Value);
    // The name errors show instead of the table's own when set.
    const std::string &ErrorTableName() const { return FErrorTableName; }
    void SetErrorTableName(std::string_view Value);

    // Opening and closing (data_cursor.cpp) ----------------------------------------------
    // Opens the shared table (unless InitializeOnly: a table just created is
    // attached already) and sets the cursor up on it; a failure closes the
    // cursor again. Nothing happens when open.
    void OpenCursor(bool NoRemoteCall = false, bool InitializeOnly = false);
    // Frees what the open set up and leaves the shared table. Nothing
    // happens when closed.
    void CloseCursor(bool FreeIfTemporary);

    // Change detection (data_cursor.cpp) -----------------------------------------------------
    // The table's data, index and BLOB update stamps as this cursor saw them.
    void SynchLastUpdateStamps();
    // False for exclusive cursors and tables marked read-only; otherwise
    // whether any stamp of the table moved since the cursor last saw it.
    bool PerformChangeDetection();
    void RefreshIfChanged();
    // Takes the read lock under strict change detection (held until the
    // operation releases it); otherwise reads the files' stamps under a
    // momentary read lock. Either way a change refreshes the cursor.
    void CheckForChanges();
    void ForceRefresh();
    // Takes and releases the read lock, which applies other users' changes.
    void Refresh();
    // Refresh for a caller that holds the table's read lock already, or
    // keeps the first one a read takes (a statement's read holds): the same
    // check without a nested lock.
    void RefreshHeld();
    int32_t LastDataUpdateStamp() const { return FLastDataUpdateStamp; }
    int32_t LastIndexUpdateStamp() const { return FLastIndexUpdateStamp; }
    int32_t LastBlobUpdateStamp() const { return FLastBlobUpdateStamp; }

    // Guards, each naming the database and the table (data_cursor.cpp) ------------------
    void CheckExclusive();
    void CheckNotReadOnly();
    void CheckNotOpen();
    void CheckTransaction();

    // Callbacks (data_cursor.cpp; the setters in cursor_definitions.cpp) ---------------------
    // Each calls the installed callback with its client data; none installed,
    // nothing happens. Closing the cursor removes all four.
    void DoProgress(uint16_t PercentDone);
    void DoSteppedProgress(const std::string &Step, uint16_t PercentDone);
    void DoLog(const std::string &LogMessage) override;
    void DoDataLost(uint8_t Cause, std::string &ContextInfo, bool &Continue, bool &StopAsking);
    // A server thread takes the session over: every installed callback gets
    // the new client data.
    void CheckCallbacks(TCallbackClientData NewClientData) override;
    // The view's bounds, filters and position are taken anew when the
    // cursor's table is among Tables.
    void TablesRolledBack(const std::vector<TDataTable *> &Tables) override;
    void SetSteppedProgressCallback(TCallbackClientData ClientData, TSteppedProgressCallback Callback);
    void SetLogCallback(TCallbackClientData ClientData, TLogCallback Callback);
    void SetProgressCallback(TCallbackClientData ClientData, TProgressCallback Callback);
    void SetDataLostCallback(TCallbackClientData ClientData, TDataLostCallback Callback);
    // The cached-update error callback; CacheError calls it (Response stays
    // 0 without one).
    void SetCacheErrorCallback(TCallbackClientData ClientData, TCacheErrorCallback Callback);
    void CacheError(int32_t RecordNumber, const uint8_t *RecordBuffer, const uint8_t *OldRecordBuffer,
                    const std::exception &Error, uint8_t OperationType, bool Retrying, uint8_t &Response);
    // The remote half of a cursor of a remote session, nullptr otherwise.
    TRemoteCursor *Remote() const { return FRemote.get(); }

    // The cursor's field definitions and expression fields (data_cursor.cpp) -------------
    // Positions 1..FieldCount; expression fields of a result set hold their
    // values after the table's record, so RecordSize counts them too.
    uint16_t FieldCount() const { return static_cast<uint16_t>(FFieldDefinitions.size()); }
    int32_t RecordSize() const { return FRecordSize; }
    bool HasValidityChecks() const { return FHasValidityChecks; }
    bool HasDefaultValues() const { return FHasDefaultValues; }
    bool HasExpressionFields() const { return FHasExpressionFields; }
    bool HasAutoIncFields() const { return FHasAutoIncFields; }
    // Installs the caller's field layout (a result set's columns) after the
    // field rules, expression fields allowed and offsets kept: a stored field
    // must lie inside the table's record (10000). Each expression field gets
    // room after the record. The parsed trees stay the caller's.
    void SetFieldMapping(std::span<const TFieldDefinition> FieldDefinitions);
    // A result set's own fields: room for its expression fields and the
    // origin of each field.
    void SetDefaultFieldMapping();
    // An expression field placed at Size, after the record and the
    // expression fields before it; 9477 past the longest record.
    void PlaceExpressionField(TFieldDefinition &Field, int32_t &Size);
    // Computes every expression field of the record into it.
    void CalculateExpressionFields(uint8_t *RecordBuffer);
    // The quick form of a sum, difference or product of two number columns
    // with a float among them (Stock * Cost): plain double arithmetic with
    // one rounding, as the evaluator does it, without its walk of the tree.
    struct TQuickForm {
        uint8_t Operator = 0;
        uint8_t LeftType = 0, RightType = 0;
        uint16_t LeftOffset = 0, RightOffset = 0;
        // Its value for Record (which may be out of range); false when a
        // column is NULL.
        bool Compute(const uint8_t *Record, double &Result) const;
    };
    // Whether Tree has a quick form over this cursor's layout, into Form.
    bool QuickForm(const TExpToken &Tree, TQuickForm &Form) const;
    // Works out Tree by its quick form: Null when a column is NULL, else
    // Result; false (nothing done) for a tree without one.
    bool QuickValue(const TExpToken &Tree, const uint8_t *RecordBuffer, double &Result, bool &Null) const;
    // Node's field when it is a number column a quick form reads.
    const TFieldDefinition *QuickColumn(const TExpToken *Node) const;
    // One expression field's work for CalculateExpressionFields, worked out
    // from its tree and the layout once, not per record: the quick form and
    // its target, or none (the evaluator's walk).
    struct TExpressionStep {
        uint16_t Index = 0;
        bool Quick = false;
        TQuickForm Form;
        uint16_t TargetOffset = 0;
    };
    void KeepExpressionSteps();
    // A quick step's value (or NULL) stored into its field of the record.
    void StoreQuickStep(const TExpressionStep &Step, uint8_t *RecordBuffer);
    // CalculateExpressionFields where a step is not quick.
    void EvaluateExpressionSteps(uint8_t *RecordBuffer);
    // Fills a column node of an expression field's tree from the record.
    void GetExpressionFieldValue(const uint8_t *RecordBuffer, TExpToken *FieldToken);
    // A field's value and NULL flag into a column node: a memo's or BLOB's
    // content, a text without its padding, other values as stored.
    void ReadFieldIntoToken(const TFieldDefinition &Field, const uint8_t *RecordBuffer, TExpToken &Token);

    // Full-text parameters held in memory (data_cursor.cpp) ---------------------------------
    // What a table creation starts from; they are marked to be written.
    void SetTextIndexParams(const TLocaleStringList &StopWords, const TCharSet &SpaceChars,
                            const TCharSet &IncludeChars);
    const TLocaleStringList &TextStopWords() const { return FTextStopWords; }
    const TCharSet &TextSpaceChars() const { return FTextSpaceChars; }
    const TCharSet &TextIncludeChars() const { return FTextIncludeChars; }
    bool TextParamsDirty() const { return FTextParamsDirty; }

    // Full-text parameters stored with the table (text_index_params.cpp) --------------------
    // Loaded once from the table's chain (the engine's defaults without
    // one); a chain that breaks its format raises 8965. Writing happens
    // when the cursor closes with parameters set since they were read.
    void GetTextIndexParams();
    const TLocaleStringList &GetTextStopWords();
    TCharSet GetTextSpaceChars();
    TCharSet GetTextIncludeChars();
    void ReadTextIndexParams();
    void WriteTextIndexParams();

    // The full-text index and search (text_index.cpp) --------------------------------------
    // One key per distinct word (upper-cased, at most 60 characters), field
    // and record; stop words get none. A memo's words come from the
    // cursor's changed values of that field (their saved copies for the old
    // words), except in Rebuild and Verify, which read the stored value.
    bool FieldInTextIndex(uint16_t FieldNum);
    // The words of Text under the table's parameters, sorted by the
    // cursor's locale with duplicates ignored.
    void BuildTextWordList(const std::string &FieldName, bool PartialWords, bool Occurrences,
                           TLocaleStringList &WordList, std::string_view Text);
    void AddTextIndexKeys(const uint8_t *RecordBuffer, int32_t RecordNumber);
    // True when a key was deleted or added.
    bool UpdateTextIndexKeys(const uint8_t *NewRecordBuffer, const uint8_t *OldRecordBuffer, int32_t RecordNumber);
    void RemoveTextIndexKeys(const uint8_t *RecordBuffer);
    void RebuildTextIndexKeys(const uint8_t *RecordBuffer, int32_t RecordNumber);
    bool VerifyTextIndexKeys(const uint8_t *RecordBuffer, int32_t RecordNumber);
    // The same for one field's text; KeyFieldNum is the number its keys carry.
    void AddTextWords(uint16_t KeyFieldNum, const std::string &FieldName, int32_t RecordNumber, int32_t RecordID,
                      std::string_view Text);
    bool UpdateTextWords(uint16_t KeyFieldNum, const std::string &FieldName, int32_t RecordNumber, int32_t OldRecordID,
                         int32_t NewRecordID, std::string_view OldText, std::string_view NewText);
    // Deletes the keys that exist, stop words included.
    void RemoveTextWords(uint16_t KeyFieldNum, const std::string &FieldName, int32_t RecordID, std::string_view Text);
    bool VerifyTextWords(uint16_t KeyFieldNum, const std::string &FieldName, int32_t RecordNumber, int32_t RecordID,
                         std::string_view Text);
    // TEXTSEARCH and TEXTOCCURS of a value (FieldLength bytes of it).
    bool TextSearch(uint16_t FieldNum, const std::string &FieldName, int32_t FieldLength, const char *FieldValue,
                    int32_t SearchLength, const char *SearchWords) override;
    int32_t TextOccurs(uint16_t FieldNum, const std::string &FieldName, int32_t FieldLength, const char *FieldValue,
                       int32_t SearchLength, const char *SearchWords) override;
    int32_t GetLastAutoIncID() override { return LastAutoIncID(); }
    // Records a text search selects, estimated from the full-text index
    // (0: it keeps no key statistics).
    int32_t GetTextSearchOptimizationCount(uint16_t FieldNum, const std::string &FieldName, std::string_view Words);
    // Bitmap := the live records whose field holds every search word, from
    // the full-text index; a search without words (or only stop words)
    // selects every live record.
    void BuildTextSearchBitmap(TRecordsBitmap &Bitmap, uint16_t FieldNum, const std::string &FieldName,
                               std::string_view Words);

    // Record header and BLOB signatures (cursor_records.cpp) ---------------------------------
    // Of a caller's record buffer: status, physical record number, record ID
    // and record hash.
    static uint8_t GetRecordStatus(const uint8_t *RecordBuffer);
    static void PutRecordStatus(uint8_t *RecordBuffer, uint8_t Value);
    static int32_t GetRecordNo(const uint8_t *RecordBuffer);
    static void PutRecordNo(uint8_t *RecordBuffer, int32_t Value);
    static int32_t GetRecordID(const uint8_t *RecordBuffer);
    static void PutRecordID(uint8_t *RecordBuffer, int32_t Value);
    static TMD5Digest GetRecordHash(const uint8_t *RecordBuffer);
    static void PutRecordHash(uint8_t *RecordBuffer, const TMD5Digest &Value);
    // The signature a BLOB field keeps after its block number, located
    // through the cursor's field definitions or the table's.
    int32_t GetBlobSignature(int32_t FieldNum, const uint8_t *RecordBuffer, bool UsePhysicalFields);
    void PutBlobSignature(int32_t FieldNum, uint8_t *RecordBuffer, int32_t Signature, bool UsePhysicalFields);

    // Records, BLOB blocks and their free chains (cursor_records.cpp) -------------------------
    // Each fetch pairs with its put. A fetch that returns false saw another
    // process's change: the caller refreshes and starts over.
    std::unique_ptr<TRecord> CreateRecord();
    // The slot at the head of the free-record chain (or a new slot at the
    // end), off the chain, with its number as original number. A head that
    // is not a deleted slot with a link of 0 or inside the file is refused
    // (8962) rather than handed out over a live record.
    bool AllocateRecord(TRecord *&Rec);
    // Deleted; outside cached updates the slot becomes the chain's head.
    void ReleaseRecord(TRecord &Rec);
    bool GetRecord(int32_t RecordNumber, bool ReadAhead, uint8_t Direction, bool SetOriginalNumber, TRecord *&Rec);
    void PutRecord(TRecord *Rec);
    // Record Number's slot for a caller that holds a lock: a fetch that saw
    // another process's change has only dropped the cache and is made once
    // more; 8708 when it still cannot be read.
    TRecord *FetchSlot(int32_t Number, bool ReadAhead = false, uint8_t Direction = 0);
    // Whether slot Number holds a live record, and then its key in the
    // active index; for walks over every slot under the write lock.
    bool LiveSlotKey(int32_t Number, uint8_t *Key);
    int32_t GetNextFreeBlockNumber() const;
    void SetNextFreeBlockNumber(int32_t Value);
    // The block at the head of the free-block chain (or a new block at the
    // end), off the chain and empty. A head that is not an empty block with a
    // link of 0 or inside the file is refused (8963).
    bool AllocateBlock(TBlock *&Block);
    // ReadAheadBlocks is what the cache may read ahead from this block on.
    bool GetBlock(int32_t BlockNumber, int32_t ReadAheadBlocks, TBlock *&Block);
    void PutBlock(TBlock *Block);

    // The open table's counters and sizes (cursor_records.cpp) ------------------------------
    int32_t LastRecordID() const;
    void SetLastRecordID(int32_t Value);
    // Hands out the table's next record ID.
    int32_t NextRecordID();
    int32_t LastBlobSignature() const;
    void SetLastBlobSignature(int32_t Value);
    // Hands out the table's next BLOB signature.
    int32_t NextBlobSignature();
    int32_t NextFreeRecordNumber() const;
    void SetNextFreeRecordNumber(int32_t Value);
    // Of a closed cursor these read the table's data header from disk.
    int32_t LastAutoIncID();
    void SetLastAutoIncID(int32_t Value);
    int32_t BlobBlockSize();
    int32_t IndexPageSize();
    // The data bytes of a block and of a page, without their headers.
    int32_t BlobBlockBufferSize();
    int32_t IndexPageBufferSize();
    int32_t LocaleID();
    uint16_t UserMajorVersion();
    uint16_t UserMinorVersion();
    std::string VersionNum();

    // Table creation and the definition rules (create_table.cpp) -----------------------------
    // Creates the table the cursor names from the description, normalising
    // the definitions in place. The cursor must be closed, exclusive and
    // writable. Every rule is checked before a file is made; a failure after
    // the files exist deletes the table this call made.
    void CreateTable(int32_t NewLocaleID, uint16_t NewUserMajorVersion, uint16_t NewUserMinorVersion, bool NewEncrypted,
                     std::string_view NewPassword, std::string_view NewDescription, int32_t NewIndexPageSize,
                     int32_t NewBlobBlockSize, int32_t NewLastAutoIncID, const TLocaleStringList *NewTextStopWords,
                     const TCharSet &NewTextSpaceChars, const TCharSet &NewTextIncludeChars, bool Overwrite,
                     std::span<TFieldDefinition> NewFieldDefinitions, uint8_t NewIndexCount,
                     TIndexDefinitions &NewIndexDefinitions, bool LeaveOpen);
    // Key fields of every index become field positions, and every field's
    // number its position.
    void RenumberFields();
    // The checks of table_definitions.h, naming this cursor's database and table.
    void CheckTableDefinitions(bool NewEncrypted, std::string_view NewPassword, int32_t NewLocaleID,
                               int32_t NewIndexPageSize, int32_t NewBlobBlockSize,
                               std::span<TFieldDefinition> NewFieldDefinitions, uint8_t NewIndexCount,
                               TIndexDefinitions &NewIndexDefinitions);
    void CheckFieldDefinitions(bool AssignOffsets, bool AllowExpressionFields,
                               std::span<TFieldDefinition> NewFieldDefinitions);
    void CheckIndexDefinitions(int32_t NewIndexPageSize, TIndexDefinitions &NewIndexDefinitions, uint8_t NewIndexCount,
                               std::span<const TFieldDefinition> NewFieldDefinitions);
    static int32_t GetMaxPageSize(std::span<const TFieldDefinition> NewFieldDefinitions, uint8_t NewIndexCount,
                                  const TIndexDefinitions &NewIndexDefinitions);
    static bool FieldDefinitionChanged(const TFieldDefinition &Old, const TFieldDefinition &New);
    // Old's key fields are positions of the open table's fields.
    bool IndexDefinitionChanged(const TIndexDefinition &Old, const TIndexDefinition &New,
                                std::span<const TFieldDefinition> NewFieldDefinitions);
    void MapKeyFieldsToPositions(TIndexDefinition &Definition);

    // Field access in record buffers (field_access.cpp) --------------------------------------
    // Field number -1 is the hidden record ID and -2 the record hash.
    void ClearRecord(uint8_t *RecordBuffer);
    // Zero-filled, then every default value the fields declare.
    void InitRecord(uint8_t *RecordBuffer);
    void SetRecordDefaultsSource(TRecordDefaultsSource Source) { FDefaultsSource = std::move(Source); }
    // The field's value (4 bytes for a BLOB field: its reference) into
    // FieldBuffer when one is given; IsBlank for NULL. A field by its
    // position outside a structure change is read without a call: row loops
    // read several fields of every record.
    void GetField(int32_t FieldNum, const uint8_t *RecordBuffer, void *FieldBuffer, bool &IsBlank) {
        if (FieldNum >= 1 && FieldNum < int32_t{RecordHashFieldNum} &&
            static_cast<size_t>(FieldNum) <= FFieldDefinitions.size() && !FAlteringStructure) {
            ReadField(FFieldDefinitions[static_cast<size_t>(FieldNum) - 1], RecordBuffer, FieldBuffer, IsBlank);
            return;
        }
        GetFieldByRule(FieldNum, RecordBuffer, FieldBuffer, IsBlank);
    }
    void GetPhysicalField(int32_t FieldNum, const uint8_t *RecordBuffer, void *FieldBuffer, bool &IsBlank);
    // Writes a value (nullptr: NULL) under the rules of its type; expression
    // fields only when asked. A stored field written computes the record's
    // expression fields again.
    void PutField(int32_t FieldNum, uint8_t *RecordBuffer, const void *FieldBuffer, bool WriteToExpressions = false,
                  bool BlobEmpty = false);
    void PutPhysicalField(int32_t FieldNum, uint8_t *RecordBuffer, const void *FieldBuffer, bool BlobEmpty = false);
    int32_t GetPhysicalRecordSize() const;
    uint16_t GetPhysicalFieldCount() const;
    uint16_t GetBlobFieldCount() const;

    // BLOB access (blob_access.cpp) ----------------------------------------------------------
    // A BLOB field of a record buffer holds the first block of its value's
    // chain (0: none) or, while the value is open in this cursor, its handle
    // negated. An open value is held whole in memory; its size and every
    // offset and length lie within 0..2^31 - 1, and others are refused
    // (9998). FieldNum counts the table's fields with UsePhysicalFields,
    // else the cursor's; a field that is no BLOB raises 10753.
    //
    // Opens the field's value in Mode (TBlobOpenMode), a value open already
    // gaining a use (9494 past 65,535 uses, or with 128 values open). A
    // record buffer read before another user rewrote the value opens the
    // current one through its record slot, whose block number and signature
    // it takes (8708 when the record was deleted or replaced). A negative
    // value that names no open value raises 9998. NewSize is the size.
    void OpenBlob(uint16_t FieldNum, uint8_t *RecordBuffer, uint8_t Mode, bool UsePhysicalFields, bool SystemBlob,
                  int32_t &NewSize, bool NoRemoteCall = false);
    // Drops one use; the last puts the block number back into the field and
    // discards what was not written back.
    void FreeBlob(uint16_t FieldNum, uint8_t *RecordBuffer, bool UsePhysicalFields, bool SystemBlob);
    // Copies up to ReadBytes from Offset; ActualBytes is how many (0 from
    // the end on).
    void GetBlob(uint16_t FieldNum, const uint8_t *RecordBuffer, int32_t Offset, void *Buffer, int32_t ReadBytes,
                 int32_t &ActualBytes, bool UsePhysicalFields);
    // Writes at Offset, growing the value (zero bytes fill a gap); ignored
    // unless opened read and write.
    void PutBlob(uint16_t FieldNum, uint8_t *RecordBuffer, int32_t Offset, const void *Buffer, int32_t WriteBytes,
                 bool UsePhysicalFields);
    // Sets the size (growing with zero bytes); ignored as PutBlob is.
    void TruncateBlob(uint16_t FieldNum, uint8_t *RecordBuffer, int32_t NewBytes, bool UsePhysicalFields);
    void GetBlobSize(uint16_t FieldNum, const uint8_t *RecordBuffer, int32_t &Size, bool UsePhysicalFields);
    // Whether the field holds the handle of a value open in this cursor.
    bool ValidBlobHandle(uint16_t FieldNum, const uint8_t *RecordBuffer, bool UsePhysicalFields);
    // BlobBufferPos is the handle's position in BlobBuffers, -1 for none.
    bool ValidBlobBufferHandle(int32_t BlobHandle, int32_t &BlobBufferPos) const;
    // The open value the field names, else 10030.
    TBlobBuffer &CheckBlobHandle(uint16_t FieldNum, const uint8_t *RecordBuffer, bool UsePhysicalFields);
    // Reads the value's chain into the buffer. Stale when the chain's
    // signature is not the buffer's or the table changed on the way: the
    // record buffer the value came from is out of date. A stored length
    // past what the file holds, a chain that loops or leaves the file
    // (8963) and a chain shorter than its length (8711) are refused.
    void LoadBlobBuffer(TBlobBuffer &Buffer, bool &Stale);
    // Drops a use of every value the record's fields name, without a
    // request to a server.
    void ReleaseRecordBlobs(uint8_t *RecordBuffer, bool UsePhysicalFields);
    // Frees the values of the record (the cursor's fields) that are not
    // NULL and either unchanged or opened by the engine.
    void CancelAllBlobs(uint8_t *RecordBuffer);
    // Frees the values the engine opened, or every value with ForceFree,
    // whatever their uses; record buffers keep their handles, which then
    // name nothing (10030).
    void FreeAllBlobs(bool ForceFree, bool NoRemoteCall = false);
    // Every BLOB of the record (the table's fields) opened by the engine and
    // cut to nothing.
    void DeleteAllBlobs(uint8_t *RecordBuffer);
    // Every BLOB of the record opened as a private copy (never written back).
    void CreateBlobCopies(uint8_t *RecordBuffer, bool UsePhysicalFields);
    // The blocks holding Size - Offset bytes of a value: what a chain's
    // fetch may read ahead.
    int32_t GetBlobBlockCount(int64_t Size, int64_t Offset);

    // BLOB write-back (blob_write_back.cpp) ------------------------------------------------
    // A record change posts the values of its record with
    // UpdateBlobSignatures, WriteBlobBuffers and UpdateBlobBlocks, then frees
    // the engine's handles (FreeAllBlobs), all under the table's write lock
    // and an undo scope; its flush writes the blocks (forcing the BLOB header
    // when WriteBlobBuffers said it wrote). Nothing reaches the files before
    // that flush. A value acts on the record's field it was opened on only
    // while that field names it (by its handle, or by its first block), so
    // values open for other records leave the record alone.
    //
    // Block numbers and signatures of every BLOB field from Source to Dest
    // (presence bytes untouched).
    void CopyBlobBlocks(const uint8_t *SourceRecordBuffer, uint8_t *DestRecordBuffer, bool UsePhysicalFields);
    // Each value's first block into its field (presence byte untouched).
    // With ReuseBlockNumbers a changed value without a chain takes the one
    // its field holds instead, to be written over.
    void UpdateBlobBlocks(uint8_t *RecordBuffer, bool ReuseBlockNumbers, bool UsePhysicalFields);
    // A new signature of the table for each changed value (private copies
    // excepted), into the value and its field.
    void UpdateBlobSignatures(uint8_t *RecordBuffer, bool UsePhysicalFields);
    // Writes every changed value (private copies excepted) into its chain:
    // true when there was one. All must belong to one record slot, with
    // chains of their own (8963).
    bool WriteBlobBuffers();
    // The value, compressed at its field's level, into its chain: the
    // chain's blocks are used again before new ones are taken, and a chain
    // longer than the value keeps its blocks. The buffer keeps its bytes,
    // takes the chain's first block and is clean afterwards; a failure
    // leaves it as it was.
    void WriteBlobChain(TBlobBuffer &Buffer);
    // An empty value: its chain's stored length becomes 0, the blocks stay.
    void ClearBlobChain(TBlobBuffer &Buffer);

    // Record changes (record_changes.cpp) ----------------------------------------------------
    // Append, modify and delete run their checks first, then change the
    // table's cache under its write lock (a transaction's, inside one) and an
    // undo scope that stays open until the closing flush has written: an
    // error after the checks puts every block and header counter back, and
    // nothing reaches the files before that flush. The engine's error
    // callback then raises the error, aborts silently (rtl::EAbort) or runs
    // the whole change again. Locks taken are released and the active index
    // restored on every path. A read-only cursor gets 11013 first. A change
    // that lands lets every BLOB value of the cursor go; one that fails
    // leaves the caller's values as they were, for a retry to write.
    //
    // On return bytes 1-4 of RecordBuffer hold the new record's number, and
    // the cursor stands on it (unless AppendsStayPut).
    void AppendRecord(uint8_t *RecordBuffer, bool RefreshFilter, bool SetRecordHash, bool SkipKeyChecks,
                      bool SkipAutoInc, bool CopyRecordNo);
    // Count records of RecordSize bytes each, back to back in Records,
    // appended in their order as AppendRecord appends each (no filter
    // refresh, no key checks, automatic values set) but as one change
    // (batch_append.cpp): the records have their stored form afterwards,
    // their numbers in bytes 1-4, and the cursor stands on the last. A
    // failure leaves the table without any of them. A cursor whose changes
    // go one record at a time (CanAppendAsBatch) appends them so.
    void AppendRecords(uint8_t *Records, int32_t Count, bool SetRecordHash);
    // Whether a change may cover several records: a local, exclusive cursor
    // with triggers suppressed, on a table without BLOB or automatic fields,
    // validity checks or a full-text index, no range or filter in effect
    // and no cached updates.
    bool CanAppendAsBatch();
    // Replaces the current record; only the keys that changed are touched.
    void ModifyRecord(uint8_t *RecordBuffer, bool UnlockIt, bool RefreshFilter, bool SkipKeyChecks);
    // RecordBuffer is the caller's copy of the current record: another
    // user's change since it was read gives 8708.
    void DeleteRecord(uint8_t *RecordBuffer, bool RefreshFilter);
    // Ends an edit without writing.
    void CancelRecord();
    // 0 with the current record copied, else 8709, 8705 or 8706 with the
    // buffer zero-filled. A plain read moves off a record the view no
    // longer shows. LockIt begins an edit on the current record as it
    // stands: under the pessimistic protocol the record is locked; under
    // both a record deleted or changed since the caller's copy was read
    // gives 8708.
    uint16_t GetCurrentRecord(uint8_t *RecordBuffer, bool LockIt);
    // 9732 for a required field that is NULL, 9730 and 9731 for a value
    // below the field's minimum or above its maximum (a NULL string checked
    // as the empty string); fields in position order, the first failure.
    void CheckRecordValidity(const uint8_t *RecordBuffer);
    // Without Increment, blank auto-increment fields take the value after
    // LastAutoIncID; with it, LastAutoIncID (and the session's last value)
    // rises to the record's largest.
    void SetAutoIncFields(uint8_t *RecordBuffer, bool Increment);
    // Without Increment the record takes the next record ID (unless IDs are
    // suppressed); with it, LastRecordID moves on to the record's ID.
    void SetRecordID(uint8_t *RecordBuffer, bool Increment);
    // MD5 of the record after its header; BLOB references and hidden
    // fields left out when the table has BLOB fields or the cursor is a
    // result set.
    TMD5Digest CalcRecordHash(const uint8_t *RecordBuffer);
    // CalcRecordHash of Count records Stride bytes apart from Records, into
    // Hashes: several at once where the hashed bytes lie in place.
    void CalcRecordHashes(const uint8_t *Records, size_t Stride, int32_t Count, TMD5Digest *Hashes);
    // Where the hashed bytes of a record of Length bytes are the first after
    // the header, the zeros to its end added by the digest: their end, else 0.
    size_t InPlaceHashEnd(size_t Length);
    // Where the hashed fields lie one after the other from the header on,
    // and are all the fields: the end of the last, else 0. Kept for the
    // record length it was found for until the field definitions change.
    size_t HashedFieldsEnd(size_t Length);
    // Value + 1, or 1 after the largest 32-bit value.
    static int32_t IncrementID(int32_t Value) { return engine::IncrementID(Value); }
    // Raises ErrorCode naming the database and the table, with ErrorMsg;
    // nothing for 0.
    void CheckError(uint16_t ErrorCode, std::string_view ErrorMsg = {});
    // Whether the table takes part in the session's transaction.
    bool GetInTransaction() const;
    bool InTransaction() const { return GetInTransaction(); }
    // Tests stop a change at its steps after the checks through this hook:
    // it is called before each, and what it raises takes the change's
    // error path.
    void SetRecordChangeHook(TRecordChangeHook Hook) { FRecordChangeHook = std::move(Hook); }

    // Locks, flushing and the current record (cursor_definitions.cpp) -----------------------
    // Exclusive and read-only cursors take no table or record locks. A lock
    // whose taking shows another user's change refreshes the cursor.
    void ReadLockTable();
    void ReadUnlockTable();
    // Lets writers in during a long scan.
    void PauseReadLock();
    // Whether a writer may wait for the table of any of Cursors: false
    // tells that pausing their read locks would hand them to nobody.
    static bool WriterMayWaitForAny(std::span<TDataCursor *const> Cursors);
    // The least time between two pauses of a filter scan (MinScanPauseGap;
    // tests that need a pause at every pacing point set 0).
    void SetScanPauseGap(std::chrono::microseconds Value) { FScanPauseGap = Value; }
    bool ReadLockTableNoRefresh() override;
    void WriteLockTable();
    void WriteUnlockTable();
    // 0 locks the current record.
    void LockRecord(int32_t RecordToLock);
    void UnlockRecord(int32_t RecordToUnlock, bool NoRemoteCall = false);
    void LockTable();
    void UnlockTable();
    bool RecordIsLocked() const;
    bool TableIsLocked() const;
    // Application-defined numbered locks; taken whatever the cursor's mode.
    bool LockSemaphore(int32_t SemaphoreToLock);
    bool UnlockSemaphore(int32_t SemaphoreToUnlock);
    // An exclusive cursor without ForceFlush only moves the named headers'
    // stamps on and keeps its buffers.
    void FlushBuffers(bool ForceFlush, bool AdjustBuffers, bool ForceDataHeader, bool ForceIndexHeader,
                      bool ForceBlobHeader);
    void FlushOSBuffers();
    void FreeBuffers(bool AdjustBuffers, bool ReadHeaders, bool ReadIndexes);
    uint8_t *GetCurrentRecordBuffer();

    // Definitions access (cursor_definitions.cpp) --------------------------------------------
    // Positions 1..FieldCount, numbers while a structure change runs; a
    // field that does not exist raises 9985 naming it.
    TFieldDefinition *GetFieldDefinition(uint16_t FieldNum);
    TFieldDefinition *GetPhysicalFieldDefinition(uint16_t FieldNum);
    TFieldDefinition *GetFieldDefinitionByNumber(uint16_t FieldNum);
    TFieldDefinition *GetFieldDefinitionByPos(uint16_t FieldIndex);
    TFieldDefinition *GetPhysicalFieldDefinitionByNumber(uint16_t FieldNum);
    TFieldDefinition *GetPhysicalFieldDefinitionByPos(uint16_t FieldIndex);
    // Names compare without regard to case in the user's locale.
    TFieldDefinition *GetFieldDefinitionByName(std::string_view NameOfField);
    // The position of the field of that name, found as above.
    uint16_t FieldNumberByName(std::string_view NameOfField);
    bool FieldExists(std::string_view NameOfField);
    TFieldDefinition *GetPhysicalFieldDefinitionByName(std::string_view NameOfField);
    int32_t GetPhysicalFieldNumber(std::string_view NameOfField);
    // The table field a cursor field comes from; nullptr for one without.
    TFieldDefinition *GetPhysicalFieldDefinitionForFieldName(std::string_view NameOfField);
    // Installs a whole definition at a position; its value must lie inside
    // the record (10000), as PutField writes there.
    void UpdateFieldDefinitionByPos(uint16_t FieldIndex, const TFieldDefinition &Buffer);
    void UpdatePhysicalFieldDefinitionByPos(uint16_t FieldIndex, const TFieldDefinition &Buffer);
    const TIndexDefinition &GetIndexDefinition(uint8_t CurIndexPos);
    // Store an index definition in the table; the active index's layout is
    // loaded again.
    void SetIndexDefinition(int32_t Pos, const TIndexDefinition &Definition);
    void UpdateIndexDefinition(int32_t Pos, const TIndexDefinition &Definition);

    // Sizes and statistics (cursor_definitions.cpp) -------------------------------------------
    // 0 for a closed cursor.
    int64_t TableSize() const;
    int32_t PhysicalRecordsUsed() const;
    int32_t PhysicalPagesUsed() const;
    int32_t PhysicalBlocksUsed() const;
    // Of a closed cursor these read the data header from disk.
    std::string Description();
    // Days since 1899-12-30.
    double LastUpdated();
    bool Encrypted();
    // The session's password for the table; empty when it has none.
    std::string Password();
    // The table's data header, with the session's password for an encrypted
    // table (asked for until given; 10498 without one). A closed table is
    // read from its file, opened read-only: the headers of the formats 0 to
    // 5 are converted (an encrypted one of them raises 12035), an unknown
    // version or a foreign signature raises 12036.
    void GetDataHeader(TDataHeader &Header, std::string &HeaderPassword);

    // Whole tables (table_maintenance.cpp) -----------------------------------------------
    // Deleting and renaming act on the closed table the cursor names and
    // demand the password of an encrypted one first (10498 without it).
    // A new name with a folder delimiter or ".." is refused (11010); a rename
    // whose data, index or BLOB target exists is refused before any file
    // moves (11013). The cursor's own name stays.
    void DeleteTable();
    void RenameTable(std::string &NewTableName);
    // Removes every record of the open exclusive, writable table; the
    // full-text parameters are written into the emptied index file at once.
    void EmptyTable();
    // EmptyTable for a temporary table of this cursor alone (a statement's
    // result): nobody else opens its file and it goes at the close, so the
    // full-text parameters stay in the cursor and reach the file at the
    // close instead of being written into the emptied file at once. Any
    // other table is emptied as EmptyTable empties it.
    void EmptyPrivateTable();
    // Clears the index file only, for repair.
    void EmptyIndex();
    void GetIndexHeader(TIndexHeader &Header);
    void GetBlobHeader(TBlobHeader &Header);
    // Bytes of BLOB blocks the records' values and the free chain take. A
    // free chain that leaves the file, meets a block twice or is longer than
    // the file is refused (8963).
    int64_t GetBlobSpaceUsed();
    void UpdateDataHeader(int32_t NewLocaleID, uint16_t NewUserMajorVersion, uint16_t NewUserMinorVersion,
                          bool NewEncrypted, std::string_view NewPassword, std::string_view NewDescription,
                          int32_t NewIndexPageSize, int32_t NewBlobBlockSize, int32_t NewLastAutoIncID);
    // The closed table's files to the backup extensions (older backups
    // replaced), and this cursor's closed table's files to another name
    // and folder.
    void InternalBackupTable();
    void InternalRestoreTable(TDataDirectory &ActualDataDirectory, std::string &ActualTableName);
    // A copy of the open table's index file in TempDataDirectory's folder,
    // and back (see TDataTable).
    void InternalBackupIndex(TDataDirectory &TempDataDirectory);
    void InternalRestoreIndex(TDataDirectory &TempDataDirectory, bool RemoveOnly, bool RemoveBackup);

    // Table rewrites (table_copy.cpp) -----------------------------------------------------
    // Rewrites the closed table (exclusive, writable) in the order of the
    // named index into a new table of the same folder, keeping record IDs,
    // hashes, auto-increment values and BLOBs, and swaps the files: the old
    // ones go to the backup extensions, the new ones take the name, and
    // only then are the backups deleted when suppressed (always for the
    // in-memory database). A failure before the swap deletes the new table.
    // The records written.
    int32_t OptimizeTable(std::string &OptimizeIndexName, bool SuppressBackups, bool SendProgress);
    // Writes the open cursor's visible fields (expression fields as plain
    // data) and, with CopyIndexes, the indexes over them into NewTableName
    // of another database: empty for the cursor's own, "Memory", a folder,
    // or inside a server a database name resolved and rights-checked
    // through the session's callbacks. The new table is made under a
    // private name and moved over an existing one only when complete.
    void CopyTable(std::string &NewDataDirectoryName, std::string &NewTableName, bool CopyIndexes, bool SendProgress);

    // Table streams (table_stream.cpp) ---------------------------------------------------
    // The stream: the engine's signature digest (16 bytes), the version
    // 42900 (8 bytes), the field count (2) and per field its type (1),
    // DataSize (2; 1 before 4.02), DataDecimals (1), name length (1) and
    // name; then the records. A record in modes 1 and 2 starts with its
    // record number (4), record ID (4), hash (16, from 4.18 on) and status
    // (1); then per field a presence byte and, when 1, a BLOB's length (4)
    // and content or another value's DataSize bytes.
    //
    // The fields are the cursor's visible ones. Mode 0 and 1 save the
    // records of the view in its order (mode 1 with
    // their headers), mode 2 every slot whose status is not 0 in physical
    // order, whatever the view. A stream past 2^31 - 1 bytes raises 11313.
    void SaveToStream(std::vector<uint8_t> &DestBuffer, uint8_t Mode, bool SendProgress);
    // Fields are matched by name (9985 for an unknown one) and values
    // converted. Mode 0 appends, mode 1 appends keeping record number, ID
    // and hash, mode 2 deletes, modifies or appends by record number and
    // status. A change of mode 2 applies only to a live slot that still
    // holds the record ID of the stream; otherwise, and when the change
    // fails, CacheError's response decides: 0 raises, 1 aborts silently
    // (rtl::EAbort), 2 tries again, any other skips the record. A stream
    // that breaks the format raises 11312 with the text of what is wrong,
    // each length checked before it is read.
    void LoadFromStream(std::span<const uint8_t> SourceBuffer, uint8_t Mode, bool SendProgress, bool SendErrors);

    // Cached updates (cached_updates.cpp) ---------------------------------------------------
    // The cursor's private copy: its visible fields and the indexes over
    // them in a temporary table of a private session's private folder,
    // made on the first call and filled anew with the records of the view
    // (record numbers, IDs and hashes kept) on every call. An encrypted
    // table's password is lent to the private session only while the copy
    // is made. A failure leaves no copy.
    //
    // A result set over its own table (a live SQL result) hands its field
    // mapping to the copy: the copy's table holds the mapping's stored
    // fields, hidden ones included, and the copy's cursor gets the same
    // mapping over them with copies of the calculated fields' trees, so
    // those fields are calculated in the copy and never stored there.
    TDataCursor *GetCachedUpdatesCursor();
    void PopulateCachedUpdates();
    // On a copy: its changed records applied to DestCursor, each change
    // to the record the copy was made of (see LoadFromStream, mode 2), the
    // failures to DestCursor's cache-error callback. SendErrors is not
    // passed on.
    void ApplyCachedUpdatesToCursor(TDataCursor &DestCursor, bool SendErrors);
    // The copy, its folder and its private session gone; CloseCursor does
    // it first.
    void CloseCachedUpdates();
    TDataCursor *CacheDataCursor() const { return FCacheDataCursor.get(); }
    TDataSession *CacheDataSession() const { return FCacheDataSession; }

    // Delimited text (table_import.cpp, table_export.cpp) ------------------------------------
    // One line per record ended by CR LF, values separated by Delimiter;
    // dates, times and timestamps in DateFormat and TimeFormat, floats and
    // BCD values with DecSeparator. Fields are the columns in file order
    // (FieldCount of them); the result is the number of records.
    //
    // Import: a value in single or double quotes (a doubled quote inside
    // for one), or unquoted with leading blanks skipped; an empty position
    // keeps the field's default, an import entry of nullptr ignores its
    // column, BLOB fields are set NULL. A bare LF ends a line too; a CR must
    // be followed by LF. ReadHeaders takes the columns from the first line's
    // field names (9985 for an unknown one) instead of Fields. A line may
    // not hold a line break, even quoted. Errors are 11309 naming the line
    // and column; records of earlier lines stay imported.
    int32_t ImportTable(const std::string &ImportFileName, char Delimiter, uint16_t FieldCount,
                        std::span<const TFieldDefinition *const> Fields, const std::string &DateFormat,
                        const std::string &TimeFormat, char DecSeparator, bool ReadHeaders, bool SendProgress);
    // Export: the records of the view in its order; strings in double
    // quotes with their double quotes doubled, NULL, BLOB values and empty
    // strings as nothing, and any other value quoted when its text holds
    // the delimiter, a quote, CR or LF or starts with a blank, so that every
    // line reads back. WriteHeaders writes the field names first. Errors are
    // 11310.
    int32_t ExportTable(const std::string &ExportFileName, char Delimiter, uint16_t FieldCount,
                        std::span<const TFieldDefinition *const> Fields, const std::string &DateFormat,
                        const std::string &TimeFormat, char DecSeparator, bool WriteHeaders, bool SendProgress);

    // Structure changes (alter_table.cpp) ----------------------------------------------------
    // Restructures the closed table (exclusive, writable) doing the least
    // work the change needs: the header and definitions only; or the
    // changed indexes rebuilt over the records (the index file's copy kept
    // as its backup unless suppressed); or every record copied and
    // converted into a new table that then takes the old one's place as an
    // optimize does. Each new field's FieldNum names the field it comes
    // from. What cannot be carried over is offered to the data-lost
    // callback (TDataLossCause), whose Continue of false stops the change
    // and leaves the table as it was; without a callback it is dropped.
    // NewLastAutoIncValue -1 keeps the table's; a nil stop-word list and
    // empty character sets keep the table's full-text parameters.
    void AlterTable(int32_t NewLocaleID, uint16_t NewUserMajorVersion, uint16_t NewUserMinorVersion, bool NewEncrypted,
                    std::string_view NewPassword, std::string_view NewDescription, int32_t NewIndexPageSize,
                    int32_t NewBlobBlockSize, int32_t NewLastAutoIncValue, const TLocaleStringList *NewTextStopWords,
                    const TCharSet &NewTextSpaceChars, const TCharSet &NewTextIncludeChars, bool SuppressBackups,
                    bool SendProgress, bool SendDataLost, std::span<TFieldDefinition> NewFieldDefinitions,
                    uint8_t NewIndexCount, TIndexDefinitions &NewIndexDefinitions);

    // Tests stop a table rewrite at each of its file steps through this
    // hook; what it raises (or a kill) lands between two steps.
    void SetMaintenanceHook(std::function<void(TMaintenanceStep Step)> Hook) { FMaintenanceHook = std::move(Hook); }

    // The active index (index_selection.cpp) ------------------------------------------------
    uint8_t IndexPos() const { return FIndexPos; }
    const std::string &IndexName() const { return FKeyLayout.IndexName(); }
    bool IsPhysicalNavigation() const { return FIndexPos == NoIndexPos; }
    const TKeyLayout &KeyLayout() const { return FKeyLayout; }
    uint16_t KeySize() const { return FKeyLayout.KeySize(); }
    uint8_t KeyFieldCount() const { return FKeyLayout.KeyFieldCount(); }
    bool KeyUnique() const { return FKeyLayout.KeyUnique(); }
    bool KeyDescending() const { return FKeyLayout.KeyDescending(); }
    bool KeyCaseInsensitive() const { return FKeyLayout.KeyCaseInsensitive(); }
    uint8_t CompressionType() const { return FKeyLayout.KeyCompressionType(); }
    bool NoKeyStatistics() const { return FKeyLayout.NoKeyStatistics(); }
    // Switches the active index without moving: its key layout is loaded,
    // and physical order (255) puts the filter state in effect, as that
    // order always walks the filter bitmap.
    void SelectIndex(int32_t Pos);
    void LoadIndexLayout();
    // A table whose index file had to be made anew gets its automatic
    // primary index over its records and the full-text definition, written
    // at once under the table's write lock.
    void RebuildMissingIndexes();
    // Index 0 built again from the live record slots, which are counted
    // afresh.
    void RebuildPrimaryIndex();

    // Table repair (table_repair.cpp) -------------------------------------------------------
    // Checks the closed table in one pass over its record slots and, unless
    // VerifyOnly, mends what it finds: headers, full-text parameters, record
    // IDs and checksums, the free-record chain, BLOB chains, the indexes
    // (rebuilt from the records), the next record ID, the next
    // auto-increment value and the record count. Each finding goes to the
    // log callback, progress to the stepped-progress callback; true when
    // nothing was wrong. The cursor must be closed (10031), exclusive
    // (10253) and, unless VerifyOnly, writable (11013). Verifying opens
    // the files read-only and works on private copies of the records, so it
    // leaves the files as they were; RecoverDeletedRecords (every deleted
    // slot made live again, the indexes rebuilt) is a repair and ignored
    // then. SendProgress and SendLog only travel to a server.
    bool RepairTable(bool VerifyOnly, bool FixBlobSignatures, bool SendProgress, bool SendLog, bool ForceIndexRebuild,
                     bool RecoverDeletedRecords);

    // Table upgrade (table_upgrade.cpp) -----------------------------------------------------
    // Rewrites a closed table of format versions 0 to 5 as the current
    // version: its data, index and BLOB files are converted in memory after
    // every stored size and position of the old files was checked against
    // them (8961 header, 8962 records, 8965 index, 8963 BLOB: nothing is
    // written then), the three new files are written under temporary names
    // and only then swapped in, the old ones kept under the upgrade
    // extensions; a forced repair rebuilds the indexes and counters. A
    // failure before the swap leaves the old table as it was. A current
    // table (or a newer one) is logged and left alone. The cursor must be
    // closed (10031), exclusive (10253) and writable (11013). The log and
    // stepped-progress callbacks are removed when it completes.
    void UpgradeTable(bool SendProgress, bool SendLog);
    // A minimum, maximum or default text of an old table in the current
    // form: date, time and timestamp texts written in Settings' formats
    // (the table locale's) and the keywords DATE, TIME and NOW become SQL
    // literals and keywords, numbers SQL number literals; every other text,
    // or one not valid for its type, comes back as it was.
    static std::string ConvertLegacyDefaultValue(const std::string &Text, uint8_t DataType,
                                                 const rtl::TFormatSettings &Settings);
    // Every index built again from empty pages out of the data file alone:
    // the damaged trees are never read. The index file is emptied (its
    // definitions stay), the full-text parameters are marked for rewriting,
    // and each live slot first has its keys checked against every unique
    // index, then added to every index and to the full-text index. A record
    // that violates a unique index is taken out with its BLOBs and logged;
    // any other failure is logged and the walk goes on. The record count is
    // counted afresh; returns the number of live records that remain.
    // Progress, when given, hears each slot's number and the slot count;
    // Failures, when given, counts the records dropped or not indexed.
    int32_t RebuildIndexesFromRecords(const std::function<void(int32_t Number, int32_t Slots)> &Progress = {},
                                      int32_t *Failures = nullptr);
    // Checks, and unless VerifyOnly mends, the block chain of one BLOB value
    // whose first block is FirstBlock: a first block of another signature
    // (taken over with FixBlobSignatures, else the value is dropped by
    // FirstBlock becoming 0), a block of the wrong length, a link that
    // leaves the file or comes back to a block of the walk: the chain is cut
    // there, its total length set to what was read, and each finding logged.
    // True when nothing was wrong.
    bool VerifyBlob(bool VerifyOnly, int32_t &FirstBlock, bool FixBlobSignatures, int32_t RecordID,
                    int32_t RecordNumber, int32_t Signature);

    // Index maintenance (index_maintenance.cpp) ----------------------------------------------
    // Another index for navigation; the cursor stays on its record and the
    // range is cleared. Positions are 0..IndexCount, the full-text index and
    // physical order (255); another raises 9487. A name matches without
    // regard to case among the primary index (empty name) and the secondary
    // ones; none raises 10022 and keeps the active index. The active index's
    // name does nothing unless the navigation is physical.
    void SetIndexName(std::string_view Name);
    void SetIndexPos(int32_t Pos);
    // The key range gone, without refreshing filters or moving.
    void ClearRange();
    // Defines an index and builds it over the table's records; the cursor
    // must be exclusive and writable. A record whose key a unique index holds
    // already is a key violation (9729) unless suppressed or, offered to the
    // data-lost callback, let go: such records are dropped once every other
    // record has its key. A build that stops leaves the data and index files
    // as they were. The cursor ends before the first record of its index.
    void AddPrimaryIndex(const TIndexDefinition &NewIndexDefinition, bool SuppressKeyViolation, bool SendProgress,
                         bool SendDataLost);
    void AddSecondaryIndex(const TIndexDefinition &NewIndexDefinition, bool SuppressKeyViolation, bool SendProgress,
                           bool SendDataLost);
    // Whether the open table has an index of the name (the primary index's is
    // empty), without regard to case.
    bool IndexExists(std::string_view Name);
    // Removes an index by name (exclusive, writable); the cursor ends before
    // the first record of the primary index.
    void DeleteIndex(std::string_view DeleteIndexName);
    // Frees the index's pages (the whole tree is checked first: one that
    // loops or runs too deep raises 8965 with nothing freed) and removes its
    // definition; a user-defined primary index gives way to the automatic
    // one, built again with AddPrimaryIfNeeded.
    void DeleteIndexByPos(int32_t CurIndexPos, bool AddPrimaryIfNeeded, bool AdjustIndexDefinitions);
    // Every secondary index and a user-defined primary one.
    void DeleteAllIndexes();
    // Free and used bytes of node (internal) and leaf (external) pages of an
    // index, under the read lock; the active index stays active.
    void GetIndexFreeSpaceStats(int32_t IndexPosToCheck, int64_t &InternalCount, int64_t &InternalSpace,
                                int64_t &ExternalCount, int64_t &ExternalSpace);
    void GetIndexSpaceStats(int32_t IndexPosToCheck, int64_t &InternalCount, int64_t &InternalSpace,
                            int64_t &ExternalCount, int64_t &ExternalSpace, int64_t &KeyCount);
    bool GetAutoPrimaryIndex();

    // Find, locate and ranges (find_and_ranges.cpp) ------------------------------------------
    // Searches by key of the active index. A search key is KeySize bytes
    // given by the caller (KeyProvided, KeysProvided) or the key of a record
    // buffer of RecordSize bytes. Counts of fields are held to
    // 0..KeyFieldCount and a partial length to the key size of the field it
    // applies to. In physical order there are no keys: the searches find
    // nothing and a range is kept but not applied.
    //
    // Positions on the first record whose key matches over SearchFieldCount
    // leading fields (0: all of them) and PartialLength bytes of the next
    // field's value, or with IsSoftSeek on the nearest record after it (the
    // last record past every key). A non-soft miss of a whole key of a unique
    // index leaves the cursor. NewRecordBuffer, when given, gets the record
    // the cursor ends on. A nil Buffer finds nothing and does not move.
    bool Find(bool KeyProvided, const uint8_t *Buffer, int32_t SearchFieldCount, bool IsSoftSeek, int32_t PartialLength,
              uint8_t *NewRecordBuffer);
    // The entry whose fields equal those of the record's key (whatever its
    // record ID); found, the record goes into NewRecordBuffer. For callers
    // that hold the read lock.
    bool ExactFind(const uint8_t *Buffer, uint8_t *NewRecordBuffer);
    // A soft seek of the record's key over SearchFieldCount leading fields
    // (all when 0 or all of them): whether a record matches. Past every key
    // the cursor ends on the last record. Takes no lock.
    bool CompareFind(const uint8_t *Buffer, int32_t SearchFieldCount);
    // The first record whose fields (NumberOfFields numbers of Fields) hold
    // the values of RecordBuffer, through the first index that has them as
    // leading fields (and is case-insensitive when asked and a string field
    // is among them), the last field compared over LastPartialLength bytes
    // when not 0. An index other than the active one is used only without a
    // range; a miss through it leaves the cursor. More than 128 fields, more
    // than Fields holds or an unknown field raise 9985. Without a matching
    // index the search runs through a filter of the view, dropped however
    // it ends; a miss leaves the cursor where it was.
    bool Locate(int32_t NumberOfFields, std::span<const uint16_t> Fields, const uint8_t *RecordBuffer,
                bool IsCaseInsensitive, int32_t LastPartialLength, uint8_t *NewRecordBuffer);
    // The condition Locate filters by without an index: field = constant per
    // field, joined left-deep by AND; a NULL field compares with NULL, the
    // last string field over LastPartialLength characters. Counts and fields
    // are checked as Locate checks them.
    TExpTree LocateCondition(int32_t NumberOfFields, std::span<const uint16_t> Fields, const uint8_t *RecordBuffer,
                             bool IsCaseInsensitive, int32_t LastPartialLength);
    // The first index (primary, then secondary by position) whose leading
    // key fields are the given ones, case-insensitive as asked when a string
    // field is among them, and with MatchDescending neither descending.
    bool IndexAvailableForFields(int32_t NumberOfFields, std::span<const uint16_t> Fields, bool IsCaseInsensitive,
                                 bool MatchDescending, int32_t &AvailableIndexPos);
    // Whether an existing index (Second) serves a wanted one (First): the
    // same key fields in order (with PartialFieldsMatch First's need only
    // lead Second's), the same case rule when First has a string field, and
    // with DescendingFieldsMatch the same directions.
    bool CompareIndexDefinitions(const TIndexDefinition &FirstIndexDefinition,
                                 const TIndexDefinition &SecondIndexDefinition, bool PartialFieldsMatch,
                                 bool DescendingFieldsMatch);
    // Limits the view to the keys between the two bounds, both included. A
    // bound over fewer fields than the key (or any bound of a non-unique
    // index, 0 fields then meaning all) takes in every key that starts with
    // it. A nil begin is the lowest key, a nil end the highest. The cursor
    // stays on its record or goes to the nearest one of the new view.
    void SetRange(bool KeysProvided, const uint8_t *BeginBuffer, int32_t BeginFieldCount, const uint8_t *EndBuffer,
                  int32_t EndFieldCount);
    // The whole index again, the cursor kept on its record.
    void ResetRange();

    // Keys and index trees of the active index (cursor_keys.cpp) ------------------------------
    // The pages of the active index; an open cursor's.
    TIndexPageStore &PageStore();
    // The active index's tree over the cursor's pages.
    TIndexTree IndexTree();
    // -1, 0, 1 in the active index's order over CompareLength bytes.
    int CompareKeys(const uint8_t *Key1, const uint8_t *Key2, int32_t CompareLength) const {
        return FKeyLayout.CompareKeys(Key1, Key2, CompareLength);
    }
    // The active index's key of a record.
    void GetKeyValues(const uint8_t *RecordBuffer, uint8_t *Key) const;
    // Whether the active index holds Key; for writers under the write lock.
    bool IsDuplicateKey(const uint8_t *Key);
    // Changes of the active index's tree, each all or nothing.
    void AddKey(const uint8_t *Key, int32_t RecordNumber);
    void DeleteKey(const uint8_t *Key);
    void UpdateKey(const uint8_t *OldKey, const uint8_t *NewKey, int32_t RecordNumber);
    // 9729 naming the active index and the table.
    [[noreturn]] void RaiseKeyViolation();
    bool IsUniqueIndex(int32_t Pos);
    int32_t GetRootPageNumber();
    void SetRootPageNumber(int32_t Value);
    int32_t GetNextFreePageNumber();
    void SetNextFreePageNumber(int32_t Value);
    // The first page of the full-text parameters (slot 31's data root).
    int32_t GetTextParamsPageNumber();
    void SetTextParamsPageNumber(int32_t Value);
    // Binary search of the sorted filter keys over KeySize; on a miss
    // Position is where Key would go.
    bool FindFilterKey(const uint8_t *Key, int32_t &Position) const;
    void FreeFilterKeys() { FFilterKeys.clear(); }

    // Position, range and filters ---------------------------------------------------------------
    // The cursor stands in physical order on a record slot (FCurRecordNumber),
    // or in an index's order on a leaf entry (FPosition: a copy of the leaf,
    // the entry and its ordinal in the whole index). BOF: before the first
    // visible record; EOF: after the last; both: no current record. A
    // position is a hint between calls: each move reads its page again and
    // every record read is verified against the range and the filters.
    //
    // The visible records: in physical order every slot whose bit is set in
    // the filter bitmap (with no filters, all slots; deleted ones are skipped
    // by the verification) counted as the table's records; in an index's
    // order the entries between the range's bounds whose records are in the
    // filter bitmap when filters are in effect.
    //
    // Counts and numbers (range_bounds.cpp).
    bool IsBOF() const { return FBOF; }
    void SetIsBOF(bool Value) { FBOF = Value; }
    bool IsEOF() const { return FEOF; }
    void SetIsEOF(bool Value) { FEOF = Value; }
    // The ordinal of the current entry in the whole index; 0 in physical
    // order and without a current entry. A place whose leaf was not read
    // has its leaf read for it.
    int32_t SequenceNumber() const;
    int32_t BeginSequenceNumber() const { return FBeginSequenceNumber; }
    int32_t EndSequenceNumber() const { return FEndSequenceNumber; }
    // The visible records: with filters in effect the filters' count,
    // otherwise the entries between the range's bounds.
    int32_t GetRecordCount() const;
    // The current entry's place among the range's entries, 1 for the first.
    // Under filters the bounds are the whole index: the number is then the
    // ordinal in the whole index, not 1..RecordCount, and a dataset's
    // scroll bar must allow for it. 0 in physical order and without a
    // current record.
    int32_t GetRecordNumber() const;
    // The data record number the cursor stands on; 0 for none. In line: a
    // walk asks for it at every record.
    int32_t GetPhysicalRecordNumber() const {
        if (FRemote)
            return RemotePhysicalRecordNumber();
        if (!LocalRecordsVisible())
            return 0;
        if (IsPhysicalNavigation())
            return FCurRecordNumber;
        return FPosition.IsSet() ? FPosition.RecordNumber() : 0;
    }
    // The table's record count.
    int32_t TotalRecordCount() const;
    // Bounds of the whole table, or the ordinals of the range's first and
    // last entries (0 and 0 for an empty range).
    void RefreshRangeBounds();
    bool RangeInEffect() const { return FRangeInEffect; }
    void SetRangeInEffect(bool Value) {
        FRangeInEffect = Value;
        ForgetRangeMark();
    }
    // The range's lowest and highest keys, KeySize bytes each (shorter ones
    // are padded with zero bytes).
    void SetRangeKeys(std::span<const uint8_t> BeginKey, std::span<const uint8_t> EndKey);
    bool FiltersInEffect() const { return FFiltersInEffect; }
    void SetFiltersInEffect(bool Value) { FFiltersInEffect = Value; }
    // The records visible through the range and the filters, and their count.
    TRecordsBitmap &FilterBitmap() { return FFilterBitmap; }
    int32_t FilterRecordCount() const { return FFilterRecordCount; }
    void SetFilterRecordCount(int32_t Value) { FFilterRecordCount = Value; }
    // The visible records' keys in the active index, which navigation then
    // walks instead of the tree; sorted here.
    void SetFilterKeys(std::vector<std::vector<uint8_t>> Keys);
    double FilterExecutionTime() const { return FFilterExecutionTime; }
    // The range bounds and, with filters in effect, the combined bitmap and
    // its count again.
    void RefreshRangeAndFilters();
    // After a record change: the range bounds again and, with filters, the
    // changed record's bits.
    void RefreshRangeAndFilterUpdate(bool RecordUpdated, const uint8_t *RecordBuffer, const uint8_t *OldRecordBuffer);
    void RefreshRangeAndFilterDelete(bool RecordDeleted, const uint8_t *RecordBuffer);
    bool HasActiveCallbackFilter() const;

    // Filters (cursor_filters.cpp) -----------------------------------------------------------
    // A filter is a condition in the expression language (a text, or a tree
    // that the caller built) or a callback; the records it passes are a
    // bitmap, and the view is the AND of the active filters' bitmaps and
    // the range's. A cursor holds at most 64 (9482). A text that does not
    // parse or verify, or is not a condition, raises 10051; neither text,
    // tree nor callback raises 10051 "invalid filter specified". The handle
    // names the filter until it is dropped; an unknown one raises 10050
    // once the filter state is brought up to date. A tree given with
    // FreeTokens becomes the filter's.
    void AddFilter(TCallbackClientData ClientData, const char *FilterExpr, TExpToken *NextToken, bool FreeTokens,
                   pFilterFunction FilterCallBack, bool UseExisting, bool CalculateCosts, bool CaseInsensitive,
                   bool NoPartialMatch, TFilter *&FilterHandle);
    // Nullptr: every filter.
    void DropFilter(TFilter *FilterHandle, bool NoRemoteCall = false);
    void ActivateFilter(TFilter *FilterHandle);
    // A deactivated filter active again with the bitmap it was last built
    // with, for a caller that knows the table unchanged since (a change let
    // in meanwhile builds every active bitmap, as any refresh does).
    void ActivateBuiltFilter(TFilter *FilterHandle);
    void DeactivateFilter(TFilter *FilterHandle);
    // The filter's parameter constants evaluated again against RecordBuffer,
    // and its bitmap rebuilt.
    void ResetFilter(TFilter *FilterHandle, const uint8_t *RecordBuffer, TCallbackClientData ClientData,
                     const pEvaluateFieldCallback &FieldCallback, int32_t LocaleID);
    // The AND of every filter's level; olNone without filters.
    TOptimizeLevel GetFilterOptimizeLevel() const;
    int32_t FilterCount() const { return static_cast<int32_t>(FFilters.size()); }
    // Changes with every filter added or dropped (and at a close), unique in
    // the process: a caller that kept a filter of this cursor knows it still
    // stands, alone of its making, while the stamp it noted stays.
    uint64_t FilterListStamp() const { return FFilterListStamp; }
    TFilter *Filter(int32_t Index) const { return FFilters[size_t(Index)].get(); }
    // Keys of the visible records when few enough are visible (a copy).
    std::vector<std::vector<uint8_t>> FilterKeys() const;
    // Filters in effect: some filter is active, or the order is physical.
    void UpdateFiltersInEffect();
    // Records one by one: with eoAND only the set bits, otherwise every slot
    // (all set first); deleted records and those that fail lose their bit.
    void EvaluateFilterRecords(TRecordsBitmap &Bitmap, TExpToken *Tree, const pFilterFunction &Callback,
                               TCallbackClientData ClientData, TExpOperator Operator);
    // One record's verdict; a record that fails loses its bit.
    bool EvaluateFilterRecord(const uint8_t *RecordBuffer, int32_t RecordNumber, const pFilterFunction &Callback,
                              TCallbackClientData ClientData, TExpToken *Tree, TRecordsBitmap &Bitmap);
    void ClearDeletedBits(TRecordsBitmap &Bitmap);
    // When a filter scan pauses its read lock: every Pace records, and no
    // sooner than the scan pause gap after its start or its last pause.
    struct TScanPacing {
        int32_t Pace = 1;
        int32_t Visited = 0;
        std::chrono::steady_clock::time_point LastPause;
    };
    // Letting the lock go and taking it back costs a few system calls,
    // more than the records of a small table take to read (the pace of a
    // 100-record table is every record); a writer waits at most this long
    // past a pacing point.
    static constexpr std::chrono::microseconds MinScanPauseGap{1000};
    // The pacing of a scan of Records records that starts now.
    TScanPacing ScanPacing(int32_t Records) const;
    // The record of slot Number for a scan (tried twice), pausing the read
    // lock as Pacing says; null when it cannot be read.
    TRecord *FetchScannedRecord(int32_t Number, TScanPacing &Pacing);
    // The evaluator's field callback of filter trees.
    void GetFilterFieldValue(const uint8_t *RecordBuffer, TExpToken *FieldToken);
    void BuildRangeBitmap();
    // Sizes the combined bitmap to the slots in use and rebuilds the range's;
    // false when the table has no slots (nothing to build).
    bool PrepareFilterBitmaps();
    void BuildFilterBitmap(TFilter &Filter);
    void BuildAllFilterBitmaps();
    void BuildFilterKeys();
    // ActivateFilter's own path for a filter that is one value's equality
    // on an indexed column (a look-up, executed again and again): one
    // descent of the column's index gives the filter its records and, on
    // the active index (unique and of one field), the key list its key and
    // the cursor its place, as the general path leaves them. False, with
    // nothing changed, where that does not hold.
    bool ActivateKeyLookup(TFilter &Filter);
    // The same on another index than the active one (LookupPos), unique or
    // not, for a value a few records hold: the key list and the place then
    // come from the records found.
    bool ActivateOtherKeyLookup(TFilter &Filter, int32_t LookupPos, const TFieldDefinition &Field,
                                const TExpToken &Constant, int32_t Slots);
    // Key and High := the range of the keys of the index of Layout equal
    // to Constant. False where no key equals it or it is a null's: the
    // general build's walk judges those.
    bool EqualityRange(const TKeyLayout &Layout, const TFieldDefinition &Field, const TExpToken &Constant,
                       TKeyBuffer &Key, TKeyBuffer &High) const;
    // The first entry of Tree's index not below Key: trFound, trNotFound
    // past every key (or for an empty index), trRestart. A descent ends on a
    // leaf whose keys may all lie below Key: the next leaf's first entry is
    // then the one.
    TTreeRead FirstNotBelow(TIndexTree &Tree, const uint8_t *Key, TTreePosition &Position) const;
    // The build time since Start noted, and the filters' bitmaps combined.
    void NoteFilterBuilt(std::chrono::steady_clock::time_point Start);
    // Repositions from the last look-up's entry onto the new one (Reached):
    // what RepositionCurrentRecord does with the one-key list in place.
    void RepositionOnLookedUp(TTreePosition &Reached);
    // Upkeep after one record changed.
    bool CheckRecordInView(int32_t RecordNumber, const uint8_t *RecordBuffer);
    void UpdateRecordInFilters(int32_t RecordNumber, const uint8_t *RecordBuffer);
    void DeleteRecordFromFilters(int32_t RecordNumber);
    void UpdateFilterKey(int32_t RecordNumber, const uint8_t *NewRecordBuffer, const uint8_t *OldRecordBuffer);
    void RemoveFilterKey(const uint8_t *RecordBuffer);

    // The filter optimiser (filter_optimizer.cpp) -------------------------------------------
    // Rates a condition against the table's indexes: olFull when key ranges
    // answer it, olPartial when they narrow it, olNone; with CalculateCosts
    // every node's FOptimizeCount and FOptimizeCost too. The active index is
    // the same afterwards.
    TOptimizeLevel GetExpressionOptimizeLevel(TExpToken *NextToken, bool CalculateCosts);
    static TOptimizeLevel EvaluateAndOptimizeLevels(TOptimizeLevel LeftLevel, TOptimizeLevel RightLevel);
    static TOptimizeLevel EvaluateOrOptimizeLevels(TOptimizeLevel LeftLevel, TOptimizeLevel RightLevel);
    // Moves the cheapest condition of every AND chain to its left, where it
    // is evaluated first; true when anything moved.
    bool RewriteExpression(TExpToken *NextToken, bool UseCosts);
    TExpToken *GetSmallestCost(TExpToken *UpperToken, TExpToken *NextToken, bool UseCosts);
    static TExpToken *CompareCosts(TExpToken *Left, TExpToken *Right, bool UseCosts);
    // The smallest index led by the field (its case rule as asked for a
    // string field, unless AnyIndex) made active; false when none.
    bool ChangeToIndexForFields(uint16_t FieldNum, bool IsCaseInsensitive, bool AnyIndex);
    // That index's position, left inactive; -1 when none.
    int32_t IndexForFields(uint16_t FieldNum, bool IsCaseInsensitive, bool AnyIndex);
    // Entries of the active index the comparison of Column with Constant
    // selects; 0 for an index without key statistics.
    int32_t GetOptimizationCount(TExpOperator Operator, const TExpToken &Column, const TExpToken *Constant,
                                 int32_t PartialLength);
    // The key of a constant for the column in the active index into Key
    // (presence byte 1); a NULL constant leaves the NULL key.
    void ConstantToKey(const TFieldDefinition &Field, const TExpToken *Constant, uint8_t *Key) const {
        ConstantToKey(FKeyLayout, Field, Constant, Key);
    }
    // The same in the index of Layout.
    void ConstantToKey(const TKeyLayout &Layout, const TFieldDefinition &Field, const TExpToken *Constant,
                       uint8_t *Key) const;
    // One comparison as the keys between LowKey and HighKey of the active
    // index, whose first field is the column. LowKey holds the value's key
    // on entry.
    void BuildKeyRange(TExpOperator Operator, uint8_t DataType, bool KeepNulls, bool ValueIsNull, uint8_t *HighKey,
                       uint8_t *LowKey, int32_t PartialLength, int32_t FieldKeySize);
    int32_t CountKeyRange(const uint8_t *LowKey, const uint8_t *HighKey);
    // The keys of the active index from LowKey to HighKey whose records the
    // view shows (FFilterBitmap), in key order, read from the tree alone,
    // into Keys (emptied first).
    void ViewKeysInRange(const uint8_t *LowKey, const uint8_t *HighKey, TKeyList &Keys);
    // The entries (records) one comparison of the first key field selects:
    // the range of BuildKeyRange from ValueKey (the value's key, changed on
    // the way), except that > and < of a text under a locale are the
    // inclusive range less the value's own keys.
    int32_t CountComparison(TExpOperator Operator, const TFieldDefinition &Field, uint8_t *ValueKey, bool ValueIsNull,
                            bool KeepNulls, int32_t PartialLength);
    void ComparisonBitmap(TExpOperator Operator, const TFieldDefinition &Field, uint8_t *ValueKey, bool ValueIsNull,
                          bool KeepNulls, int32_t PartialLength, TRecordsBitmap &Bitmap);
    bool StrictTextComparison(TExpOperator Operator, const TFieldDefinition &Field, bool ValueIsNull,
                              int32_t PartialLength) const;
    // Accept, when given, picks the keys whose records are set.
    void BuildKeyRangeBitmap(const uint8_t *LowKey, const uint8_t *HighKey, TRecordsBitmap &Bitmap,
                             const std::function<bool(const uint8_t *Key)> &Accept = {});
    // The smallest key above (largest below) the first field's value of Key
    // over its significant length.
    void MakeKeyAbove(uint8_t *Key, uint8_t DataType, int32_t Significant);
    void MakeKeyBelow(uint8_t *Key, uint8_t DataType, int32_t Significant);
    // One step up (down) in sort order at byte Pos over Length bytes.
    // Where the step stopped.
    int32_t IncrementKey(uint8_t *Key, int32_t Pos, int32_t Length, bool IsString);
    int32_t DecrementKey(uint8_t *Key, int32_t Pos, int32_t Length, bool IsString);
    void PadLowKey(uint8_t *Key, int32_t From) const { PadKey(FKeyLayout, Key, From, false); }
    void PadHighKey(uint8_t *Key, int32_t From) const { PadKey(FKeyLayout, Key, From, true); }
    // Key's bytes from From on as the lowest (High: highest) key of the
    // index of Layout has them.
    void PadKey(const TKeyLayout &Layout, uint8_t *Key, int32_t From, bool High) const;
    void FillLowestKey(uint8_t *Key) const;
    void FillHighestKey(uint8_t *Key) const;
    int32_t GetSortPosition(uint8_t C) const;
    uint8_t NextSortChar(uint8_t C) const;
    uint8_t PriorSortChar(uint8_t C) const;
    bool IsLowestSortChar(uint8_t C) const;
    bool IsHighestSortChar(uint8_t C) const;

    // Moves (cursor_stepping.cpp). None takes the change check: the entry
    // points below do. Each restarts when a page fetch shows another
    // process's change.
    // No current record: BOF and EOF, no entry, no counts.
    void ClearPosition();
    // No position and no current record either: a caller about to start
    // from an edge of the view (a statement's walk of its candidates)
    // spares the filter it activates finding the old record again.
    void LeaveCurrentRecord();
    // A cleared position for a move to work on, holding the storage of an
    // earlier one; KeepPosition makes it the cursor's and keeps the storage
    // of the position it replaces for the next move, so that moves copy
    // leaves without allocating.
    TTreePosition SparePosition();
    void KeepPosition(TTreePosition &Reached);
    // The first (last) visible record; an empty view clears the position.
    void MoveToFirst();
    void MoveToLast();
    // N visible records on (back); BOF or EOF on the last one reached when
    // there are fewer.
    void MoveBy(int32_t N);

    // Entry points (cursor_navigation.cpp): each begins with the change
    // check and releases the read lock however it ends.
    // Before the first (after the last) visible record.
    void SetToBegin();
    void SetToEnd();
    // On the Value-th visible record; whether RecordNumber is then Value.
    bool SetToRecordNumber(int32_t Value);
    // One record on (back), copied into RecordBuffer when one is given:
    // 0, or 8706 (8705) with the buffer zero-filled.
    uint16_t GetNextRecord(uint8_t *RecordBuffer);
    uint16_t GetPriorRecord(uint8_t *RecordBuffer);

    // The current record (current_record.cpp).
    // Reads the current record again into the current-record buffer
    // (zero-filled without one); Direction is the read-ahead hint (0 none,
    // 1 forward, 2 backward).
    void RefreshCurrentRecord(uint8_t Direction);
    // Copies record Number out of the frame (or read-ahead copy) Cached that
    // holds it into the current-record buffer, as a fetch would hand it over.
    void CopyRecordFromFrame(uint8_t *Cached, int32_t Number);
    // Moves off a current record that is no longer visible (deleted, out of
    // the range, filtered out), forward first unless Direction is 2.
    void VerifyCurrentRecord(uint8_t Direction);
    // Finds the current record again after a change.
    void RepositionCurrentRecord();
    // Soft seek of the current entry's key (of Key when given), bounds kept.
    void RepositionByKey(const uint8_t *Key = nullptr);
    // The sanitizer build stops when a position just taken after a change
    // is not where a search of its key in the tree lands (page, entry,
    // record, ordinal); a tree that breaks its rules is bad input and left
    // to the reads (position_checks.cpp). Other builds compile it away
    // (below the class).
    void CheckPositionAgainstTree();
    // Makes a record slot current, as stream loading does, whether the view
    // shows it or not; in an index's order on the slot's own entry. 8710
    // for a number outside the slots in use, 8708 for a slot without an
    // entry in the active index (deleted); the cursor then stays.
    void SetCurrentRecord(int32_t RecNumber);
    // The entry of Key (KeySize bytes): found, or with IsSoftSeek the first
    // visible entry above it (the last with EOF when none is). Without soft
    // seek a miss leaves the position. PreserveBounds keeps a cursor that
    // was at BOF (EOF) there.
    bool SearchIndex(const uint8_t *Key, bool IsSoftSeek, bool PreserveBounds);
    // The Value-th visible record, found by the lower-key counts.
    void SeekRecordNumber(int32_t Value);
    // The nearest visible slot at or after RecordNumber (else before it),
    // RecordNumber held within the slots in use; 0 leaves the position.
    void SeekPhysicalRecord(int32_t RecordNumber);
    // Whether the current record's key starts with the CompareLength bytes
    // of KeyBuffer.
    bool CompareCurrentRecordToKey(const uint8_t *KeyBuffer, int32_t CompareLength);
    // The current entry's key (KeySize bytes), zeros without one.
    void GetCurrentKey(uint8_t *Key) const;

    // Bookmarks, cloning and another cursor's record (bookmarks.cpp).
    // A bookmark is the record number (4 bytes) in physical order, the
    // current entry's key (KeySize bytes) in an index's order. One of
    // another length is one that no longer exists; it is never read past
    // its end.
    int32_t GetBookmarkSize() const;
    // A buffer of another size than BookmarkSize gets what fits, zeros
    // after it.
    void GetBookmark(std::span<uint8_t> Bookmark) const;
    // Zeros over BookmarkSize bytes, or the whole of a shorter buffer.
    void ClearBookmark(std::span<uint8_t> Bookmark) const;
    // Whether the cursor now stands on the bookmark's record; with NearSet
    // the nearest record counts too (always true).
    bool SetToBookmark(std::span<const uint8_t> Bookmark, bool NearSet, bool SuppressChangeDetection = false);
    // -1, 0, 1 in the cursor's order; a bookmark of the wrong length comes
    // before every right one.
    int CompareBookmarks(std::span<const uint8_t> First, std::span<const uint8_t> Second) const;
    // The server's side of a client's request: BOF and EOF as the client
    // had them when out of step, and the client's bookmark.
    void VerifyBookmarkPosition(std::span<const uint8_t> Bookmark, bool WasBOF, bool WasEOF);
    // A copy of the current record for a new insert into RecordBuffer (when
    // given): auto-increment fields stay NULL, BLOBs are opened anew on the
    // copy. 0, or 8709 without a current record.
    uint16_t CloneCurrentRecord(uint8_t *RecordBuffer);
    // The record Source stands on, found in this cursor's index: both on
    // the same table, else 8710; 8710 too when the record is not found.
    void SetToDataCursor(TDataCursor &Source);

    // Record blocks (record_blocks.cpp): several records per call, for a
    // client that pays a request per call. A block is NumRecords record
    // buffers of RecordSize bytes back to back, beside a block of as many
    // bookmarks of BookmarkSize bytes. Each call runs between one change
    // check and the release of the read lock; the single-record operations
    // it runs nest inside that hold. Buffers too small for NumRecords
    // records and bookmarks raise 9477 before anything is read or changed.
    //
    // The reads: NumRecords is the capacity on entry and the records
    // delivered on return, always in ascending order from slot 1; the slots
    // after them are zero-filled. 0, or 8706 (8705 for the backward reads)
    // when the view ended first. Errors other than the view's end raise.
    uint16_t ReadFirstRecordBlock(int32_t &NumRecords, std::span<uint8_t> RecordsBuffer,
                                  std::span<uint8_t> BookmarksBuffer);
    uint16_t ReadNextRecordBlock(int32_t &NumRecords, std::span<uint8_t> RecordsBuffer,
                                 std::span<uint8_t> BookmarksBuffer);
    uint16_t ReadPriorRecordBlock(int32_t &NumRecords, std::span<uint8_t> RecordsBuffer,
                                  std::span<uint8_t> BookmarksBuffer);
    uint16_t ReadLastRecordBlock(int32_t &NumRecords, std::span<uint8_t> RecordsBuffer,
                                 std::span<uint8_t> BookmarksBuffer);
    // From the record SetToRecordNumber(ReadOffset) reaches on, for every
    // kind of cursor (below 2: from the first record).
    uint16_t ReadAbsoluteRecordBlock(int32_t ReadOffset, int32_t &NumRecords, std::span<uint8_t> RecordsBuffer,
                                     std::span<uint8_t> BookmarksBuffer);
    // The bookmark's record moved ReadOffset - 1 records on, and the fill
    // from the record after that one (ReadOffset 0 starts with the
    // bookmark's own record). A bookmark whose record is gone gives no
    // records and 8706. ResetPosition puts the cursor back on the bookmark
    // (or its nearest record) however the call ends.
    uint16_t ReadBookmarkRecordBlock(int32_t ReadOffset, std::span<const uint8_t> BookmarkBuffer, bool ResetPosition,
                                     int32_t &NumRecords, std::span<uint8_t> RecordsBuffer,
                                     std::span<uint8_t> BookmarksBuffer);
    // The changes report each record's outcome in its returned buffer and
    // never raise for one record: byte 0 is the status (BlockRecordHandled,
    // BlockRecordGone, BlockRecordFailed), and for the last two bytes 1-4
    // hold the engine error code (8708 for a record that no longer exists,
    // 11047 for a failure that is no engine error). A failure does not stop
    // the records after it, nor undo those before it.
    //
    // Each record found by its bookmark read again into its slot, with its
    // current bookmark; a record gone leaves a zero-filled slot.
    void RefreshRecordBlock(int32_t NumRecords, std::span<uint8_t> RecordsBuffer, std::span<uint8_t> BookmarksBuffer);
    // RecordBuffer, the record to fill (normally from InitRecord), takes the
    // values of ParamRecordBuffer (field_params.h): a BLOB entry replaces
    // the value whole, a field entry writes its value or NULL; expression
    // fields are not written. Appended, RecordBuffer holds the record as
    // stored, BookmarkBuffer its bookmark and RecordsAdded is 1; a failure
    // leaves no record, edit or BLOB value behind.
    void AddRecordBlock(int32_t &RecordsAdded, std::span<const uint8_t> ParamRecordBuffer,
                        std::span<uint8_t> RecordBuffer, std::span<uint8_t> BookmarkBuffer);
    // The record BookmarkBuffer names, of which RecordBuffer holds the
    // caller's copy (a change by another user since gives 8708), takes the
    // values as an add's record does and is written back; the results as
    // for an add, RecordsUpdated for RecordsAdded.
    void UpdateRecordBlock(int32_t &RecordsUpdated, std::span<const uint8_t> ParamRecordBuffer,
                           std::span<uint8_t> RecordBuffer, std::span<uint8_t> BookmarkBuffer);
    // Each record found by its bookmark and deleted (its slot the caller's
    // copy), the cursor then one record back; a deleted record's status is
    // BlockRecordGone with code 0, one that was gone already 8708.
    void DeleteRecordBlock(int32_t NumRecords, int32_t &RecordsDeleted, std::span<uint8_t> RecordsBuffer,
                           std::span<uint8_t> BookmarksBuffer);

    // Read-ahead (read_ahead.cpp).
    // What the block cache may read ahead for this cursor.
    int32_t GetReadAheadCount(int32_t ReadAheadBuffers, uint8_t Direction) override;
    int32_t GetBlobReadAheadCount(int32_t ReadAheadBuffers) override;
    // Records after (before) the current one worth reading with it: set
    // bits, crossing short runs of clear ones.
    int32_t GetPhysicalReadAheadCount(int32_t Count, uint8_t Direction) const;
    // Entries of the current leaf on whose record numbers rise (fall) by one.
    int32_t GetIndexReadAheadCount(int32_t Count, uint8_t Direction) const;
    // Record numbers of the entries after (before) the current one on its leaf.
    void GetScatteredReadAhead(int32_t Count, uint8_t Direction, std::vector<int32_t> &Numbers) override;
    int64_t TotalReadAheads() const { return FTotalReadAheads; }
    int64_t TotalSizeReadAheads() const { return FTotalSizeReadAheads; }

private:
    // EmptyTable; a private table keeps its full-text parameters until its
    // close and its write-back is not forced to the disk.
    void EmptyTableKeeping(bool Private);
    [[noreturn]] void Raise(uint16_t ErrorCode, std::string_view FieldName = {}, std::string_view IndexName = {});
    TDefinitionNames DefinitionNames() const;
    // The open table, or 11010 naming the table when closed.
    TDataTable &OpenTable() const {
        if (FDataTable == nullptr)
            RaiseTableClosed();
        return *FDataTable;
    }
    [[noreturn]] void RaiseTableClosed() const;
    // The table's fields by position, as a list.
    std::vector<TFieldDefinition> PhysicalFieldDefinitions() const;
    void BuildFieldDefinitions();
    void FreeFieldDefinitions();
    // The four record objects follow RecordSize.
    void SizeRecordObjects();
    // The origin of a field of this cursor's table.
    void SetFieldOrigin(TFieldDefinition &Definition) const;
    void FreeCursorState();
    // The refresh after a lock that showed a change.
    void RefreshAfterLock(bool Changed);
    // The data header in the closed table's file, its format and signature
    // checked; and the same with the session's password for an encrypted
    // table demanded.
    TDataHeader StoredDataHeader();
    TDataHeader ClosedDataHeader();
    // After a failed creation: the cursor closed and the table it made deleted.
    void DropCreatedTable(TDataTable *Created);
    // The definition a field number of the cursor or of the table names.
    TFieldDefinition *FieldDefinitionFor(int32_t FieldNum, bool Physical);
    void WriteField(const TFieldDefinition &Definition, uint8_t *RecordBuffer, const void *FieldBuffer, bool BlobEmpty);
    static void ReadField(const TFieldDefinition &Definition, const uint8_t *RecordBuffer, void *FieldBuffer,
                          bool &IsBlank) {
        const uint8_t *flag = RecordBuffer + Definition.Offset;
        IsBlank = *flag == 0;
        if (FieldBuffer != nullptr)
            std::memcpy(FieldBuffer, flag + 1, Definition.DataType == dtBlob ? sizeof(int32_t) : Definition.DataSize);
    }
    // GetField for the hidden fields, for a structure change (by field
    // number) and for numbers that name no field (DUVUZO_OUTOFRANGE).
    void GetFieldByRule(int32_t FieldNum, const uint8_t *RecordBuffer, void *FieldBuffer, bool &IsBlank);
    void WriteDefaultValue(const TFieldDefinition &Definition, uint8_t *RecordBuffer);

    // Table repair (table_repair.cpp).
    // The pass of RepairTable over the open table, and its pieces: the
    // largest auto-increment value of a record, and the check of each BLOB
    // field's chain (a repair clears a field whose value it drops, and sets
    // Changed then); false when something was wrong.
    bool RepairOpenTable(const TRepairMessages &Messages, bool FixBlobSignatures, bool ForceIndexRebuild,
                         bool RecoverDeletedRecords);
    int32_t LargestAutoInc(const uint8_t *RecordBuffer);
    bool RepairRecordBlobs(const TRepairMessages &Messages, uint8_t *RecordBuffer, int32_t Number, int32_t RecordID,
                           bool FixBlobSignatures, bool &Changed);

    // Navigation helpers (cursor_stepping.cpp, current_record.cpp).
    // Runs Attempt until it settles (true); a restart each time another
    // process's change shows, at most Attempts times (8708): a page fetch
    // that keeps showing changes is given up.
    static constexpr int MaxRestarts = 32;
    // A template, so that the attempt is called in place: a std::function
    // of a lambda that captures more than two references allocates.
    template <typename TAttempt> void UntilSettled(const TAttempt &Attempt, int Attempts = MaxRestarts) {
        for (int attempt = 0; attempt < Attempts; ++attempt)
            if (Attempt())
                return;
        RaiseNotSettled();
    }
    [[noreturn]] void RaiseNotSettled();
    bool UsesFilterKeys() const;
    // Standing on the filter key list's first (last) key with its record
    // current: within the view, or (Flagged) at BOF or EOF on it as well.
    // A cursor comes to a key's entry through a read and check of its
    // record, and a change since then its change check finds, and makes
    // the view again.
    bool OnFilterKeyEdge(bool First, bool Flagged) const;
    bool BelowRange(const uint8_t *Key) const {
        return FRangeInEffect && CompareKeys(Key, RangeBegin(), KeySize()) < 0;
    }
    bool AboveRange(const uint8_t *Key) const { return FRangeInEffect && CompareKeys(Key, RangeEnd(), KeySize()) > 0; }
    // GetRecordCount() != 0 of a cursor on a local table.
    bool LocalRecordsVisible() const {
        if (FFiltersInEffect)
            return FFilterRecordCount != 0;
        return FBeginSequenceNumber > 0 && FEndSequenceNumber >= FBeginSequenceNumber;
    }
    int32_t RemotePhysicalRecordNumber() const;
    bool RecordInFilter(int32_t RecordNumber) const {
        return !FFiltersInEffect || FFilterBitmap.IsBitSet(RecordNumber);
    }
    // Within the range and the filter bitmap.
    bool EntryVisible(const TTreePosition &Position) const;
    // One step to the next (prior) visible entry: trNotFound at the end of
    // the chain or past the range, the position then on the last entry
    // met; trRestart.
    TTreeRead StepInView(TIndexTree &Tree, TTreePosition &Position, bool Forward);
    // The lowest and highest keys of the active index that an active
    // filter lets through (TFilter::KeyBounds); false when none bounds it.
    // Steps jump to them and end past them instead of walking every entry
    // the filter hides.
    bool FilterKeyBounds(const uint8_t *&Low, const uint8_t *&High) const;
    // Onto a visible entry from Position: Forward first, then back (Edge
    // set); trNotFound when none is.
    TTreeRead SettleInView(TIndexTree &Tree, TTreePosition &Position, bool Forward, bool &Edge);
    // The first entry of the range from a descent's entry; trNotFound for
    // an empty range.
    TTreeRead AdjustToRange(TIndexTree &Tree, TTreePosition &Position);
    void MoveToEdge(bool First);
    // SetToBegin (Begin) and SetToEnd.
    void SetToEdge(bool Begin);
    // GetNextRecord (Forward) and GetPriorRecord.
    uint16_t StepRecord(bool Forward, uint8_t *RecordBuffer);
    void MoveByKeys(int32_t N);
    // One filter key on (back) from the entry the cursor stands on, along
    // the leaves; false, the position perhaps moved, when the key is not
    // within a few entries, so that TakeFilterKey has to find it.
    bool StepToFilterKey(bool Forward);
    // One entry on within the leaf copy the cursor stands on, for a cursor
    // whose table only it changes (exclusive, no cached updates), over a
    // plain view (an index's order, no range, no filter), while that copy is
    // its page still: the entry's record then has the entry's key, and the
    // step needs only its record read and its slot in use. False, nothing
    // moved, when any of that does not hold.
    bool StepBesideOwnEntry();
    // The record of the entry such a step reached, copied from its frame
    // when the cache holds it and its slot is in use; false, nothing read,
    // otherwise.
    bool ReadOwnEntryRecord();
    void TakeFilterKey(int64_t Pos);
    bool CurrentRecordVisible();
    // The range mark: the current entry is known to lie within the range,
    // so that the check of its record need not compare the bounds again. It
    // names the entry by its leaf copy's content stamp and its place in it,
    // which give the key exactly, and goes whenever the range or the index
    // changes. A step that starts on a marked entry keeps it on the entry it
    // reaches: keys only grow forward (shrink backward), and the step itself
    // compared the bound ahead.
    bool MarkedInRange() const {
        return FInRangeStamp != 0 && FPosition.IsSet() && FInRangeStamp == FPosition.Leaf().Stamp() &&
               FInRangeEntry == FPosition.Entry();
    }
    void MarkInRange() {
        FInRangeStamp = FPosition.IsSet() ? FPosition.Leaf().Stamp() : 0;
        FInRangeEntry = FPosition.Entry();
    }
    void ForgetRangeMark() { FInRangeStamp = 0; }
    // The leaf mark: a leaf copy (named by its content stamp) was its page
    // as the cache held it at a moment when the process's next content
    // stamp and the table's change generation were those noted. While both
    // stand, no buffer of the process took new contents (no page changed or
    // was read anew) and the table saw no change of another process, no
    // rollback and no emptying: a step from a copy with that stamp need not
    // read its leaf again. Never taken while an undo is open (whose pages a
    // rollback puts back) or while change detection is off (which would let
    // another process's change go unseen by the table).
    struct TLeafMark {
        uint64_t Stamp = 0;
        uint64_t Contents = 0;
        uint64_t Generation = 0;
    };
    // The moment as it is now (no stamp); Contents 0 when no mark may be
    // taken. Read before the leaf is checked, so that a change after the
    // check moves it.
    TLeafMark LeafMoment() const;
    bool LeafUnchangedSince(const TLeafMark &Now) const { return LeafStandsSince(FLeafMark, Now); }
    // Whether the position's leaf copy, its page as of the mark Then, is so
    // still at Now.
    bool LeafStandsSince(const TLeafMark &Then, const TLeafMark &Now) const {
        return Now.Contents != 0 && Then.Stamp != 0 && FPosition.IsSet() && Then.Stamp == FPosition.Leaf().Stamp() &&
               Then.Contents == Now.Contents && Then.Generation == Now.Generation;
    }
    // The position's leaf copy is its page as of the moment Then.
    void MarkLeafCurrent(const TLeafMark &Then) {
        FLeafMark = Then;
        FLeafMark.Stamp = FPosition.IsSet() ? FPosition.Leaf().Stamp() : 0;
    }
    // Out of the filter bitmap and the filter keys, as the view goes on
    // Forward (or back).
    void ForgetCurrentRecord(bool Forward);
    void RecountVisible();
    // The range's and the active filters' bitmaps ANDed, and their count.
    void CombineFilterBitmaps();
    // Filters: the tree of a filter text, parsed, verified, its top
    // comparison turned column first and rewritten for index use.
    TExpTree FilterTree(const char *FilterExpr, bool CaseInsensitive, bool NoPartialMatch);
    pEvaluateFieldCallback FilterFieldCallback();
    // Every filter (nullptr) or the one named marked active or not; the
    // filter's place, 10050 for a handle that names none.
    int32_t SetFiltersActive(TFilter *FilterHandle, bool Active);
    // The filter's place in the list; -1 for none.
    int32_t FilterIndex(const TFilter *FilterHandle) const;
    bool HasActiveFilter() const;
    // After a deactivation or a drop at Index: the filters after it built
    // again, the view combined again.
    void AfterFilterRemoved(int32_t Index);
    void RebuildFollowingFilters(int32_t Index);
    // The filter's bitmap preset (range, earlier filters) and computed.
    void UpdateFilter(TFilter &Filter);
    // Whether the view is small enough for a key list.
    bool WantsFilterKeys() const;
    void FollowFilterKeyRule();
    bool RecordInRange(const uint8_t *RecordBuffer) const;
    void SetRangeBit(int32_t RecordNumber, bool InRange);
    bool SearchFilterKeys(const uint8_t *Key, bool IsSoftSeek);
    void CloneBlob(uint16_t FieldNum, uint8_t *RecordBuffer);
    // Record blocks (record_blocks.cpp).
    // 9477 unless the buffers hold Count records and bookmarks.
    void CheckBlockBuffers(int32_t Count, size_t RecordsSize, size_t BookmarksSize);
    // Slots 1..NumRecords filled going forward (from the current record
    // when TakeCurrent) or backward, as the reads describe.
    uint16_t ReadForwardRecords(int32_t &NumRecords, std::span<uint8_t> RecordsBuffer,
                                std::span<uint8_t> BookmarksBuffer, bool TakeCurrent);
    uint16_t ReadBackwardRecords(int32_t &NumRecords, std::span<uint8_t> RecordsBuffer,
                                 std::span<uint8_t> BookmarksBuffer);
    uint16_t FillFromBookmark(int32_t ReadOffset, std::span<const uint8_t> BookmarkBuffer, int32_t &NumRecords,
                              std::span<uint8_t> RecordsBuffer, std::span<uint8_t> BookmarksBuffer);
    // The field parameter block written into the record buffer.
    void ApplyFieldParams(std::span<const uint8_t> ParamRecordBuffer, uint8_t *RecordBuffer);
    // Record Number as its slot holds it into RecordBuffer, and its bookmark
    // in the active order; the cursor does not move.
    void ReadStoredRecord(int32_t Number, uint8_t *RecordBuffer, std::span<uint8_t> Bookmark);

    friend class TRemoteCursor;

    TDataDirectory &FDataDirectory;
    TDataTable *FDataTable = nullptr;
    int32_t FRemoteID = 0;
    std::unique_ptr<TRemoteCursor> FRemote;
    TCallbackPair<TCacheErrorCallback> FCacheErrorCallback;
    // The cached-updates copy (cached_updates.cpp).
    TDataSession *FCacheDataSession = nullptr;
    TDataDirectory *FCacheDataDirectory = nullptr;
    std::unique_ptr<TDataCursor> FCacheDataCursor;
    void CreateCachedUpdatesCopy();
    // A local result set that is also its source table: its fields are a
    // mapping of its own over the table's record.
    bool MapsItsOwnTable() const { return FResultSet && FSourceTable && !FRemote; }
    // On the copy: Source's mapping with each stored field at the copy's
    // offset and each calculated field with a tree of the copy's own.
    void TakeFieldMapping(TDataCursor &Source);
    // The trees of the calculated fields TakeFieldMapping installed.
    std::vector<TExpTree> FMappedExpressionTrees;
    // SaveToStream's work; HiddenFieldsToo carries the fields the cursor
    // hides as well (a result set's columns its calculated fields read).
    void WriteStream(std::vector<uint8_t> &DestBuffer, uint8_t Mode, bool SendProgress, bool HiddenFieldsToo);
    std::string FTableName;
    std::string FErrorTableName;
    int32_t FLastDataUpdateStamp = 0;
    int32_t FLastIndexUpdateStamp = 0;
    int32_t FLastBlobUpdateStamp = 0;
    bool FIsOpen = false;
    bool FExclusive = false;
    std::chrono::microseconds FScanPauseGap = MinScanPauseGap;
    bool FReadOnly = false;
    bool FMarkedReadOnly = false;
    bool FResultSet = false;
    bool FSourceTable = false;
    bool FTemporary = false;
    bool FSystemOpen = false;
    bool FCachedUpdates = false;
    bool FRepairing = false;
    // A verification's open: the table's files are opened read-only.
    bool FVerifying = false;
    bool FAlteringStructure = false;
    bool FSuppressRecordIDs = false;
    bool FSuppressTriggers = false;
    bool FAppendsStayPut = false;
    bool FNoCursorChangeDetection = false;
    bool FModifiesKeepView = false;
    bool FServerSynched = false;
    int32_t FRecordsToRead = 1;
    std::unique_ptr<TRecord> FCurrentRecord;
    std::unique_ptr<TRecord> FLastRecord;
    std::unique_ptr<TRecord> FScratchRecord;
    std::unique_ptr<TRecord> FHashRecord;
    std::unique_ptr<TSafeObject> FCallbackRecordObject;
    std::unique_ptr<TSafeObject> FCacheCallbackRecordObject;

    // Callbacks.
    TCallbackPair<TSteppedProgressCallback> FSteppedProgressCallback;
    TCallbackPair<TLogCallback> FLogCallback;
    TCallbackPair<TProgressCallback> FProgressCallback;
    TCallbackPair<TDataLostCallback> FDataLostCallback;

    // Field definitions.
    std::vector<TFieldDefinition> FFieldDefinitions;
    int32_t FLocaleID = 0;
    const TLocaleCharMap *FCharMap = nullptr;
    int32_t FRecordSize = 0;
    bool FHasValidityChecks = false;
    bool FHasDefaultValues = false;
    bool FHasExpressionFields = false;
    // The expression fields' steps for the field layout as it stands;
    // dropped wherever the layout, the trees' mapping or the structure
    // mode changes.
    std::vector<TExpressionStep> FExpressionSteps;
    bool FExpressionStepsKept = false;
    // Every kept step is quick.
    bool FExpressionStepsQuick = false;
    // HashedFieldsEnd's answer and the record length it holds for (0: not
    // found yet); dropped wherever the field definitions change.
    size_t FHashedFieldsEnd = 0;
    size_t FHashedFieldsLength = 0;
    bool FHasAutoIncFields = false;
    bool FCalculatingFields = false;
    TRecordDefaultsSource FDefaultsSource;

    // Full-text parameters.
    TLocaleStringList FTextStopWords;
    TCharSet FTextSpaceChars{};
    TCharSet FTextIncludeChars{};
    bool FTextParamsDirty = false;
    bool FTextParamsRead = false;

    // The active index: its key layout and its pages.
    uint8_t FIndexPos = static_cast<uint8_t>(OpeningIndexPos);
    TKeyLayout FKeyLayout;
    std::unique_ptr<TTablePageStore> FPageStore;
    // The index a look-up on FieldNum walks (IndexForFields' choice), and
    // that index's layout loaded in FLookupLayout: each as the last look-up
    // left it while the table's index definitions stand.
    int32_t LookupIndexFor(uint16_t FieldNum);
    TKeyLayout &LookupLayoutFor(TDataTable &Table, int32_t LookupPos);
    // What the look-ups keep is taken afresh: the cursor's definitions
    // changed.
    void ForgetKeptLookup() { FKeptLookup = {}; }
    // The layout of the index a look-up on another index walks: the active
    // index stays as it is, so its layout is not loaded again afterwards.
    // Made at the first such look-up, so that a cursor that makes none
    // carries no second layout of some 2 KiB.
    std::unique_ptr<TKeyLayout> FLookupLayout;
    // The table's index definitions mark when the look-ups last chose an
    // index for a field and loaded FLookupLayout (0: not since the last
    // change of the cursor's definitions).
    struct TKeptLookup {
        uint64_t ChoiceMark = 0;
        uint16_t FieldNum = 0;
        int32_t Pos = -1;
        uint64_t LayoutMark = 0;
    } FKeptLookup;

    // Position, range and filters.
    TTreePosition FPosition;
    TTreePosition FSparePosition;
    int32_t FCurRecordNumber = 0;
    // The record the cursor stood on left the view and the one after it
    // took its place: a step forward reaches that one rather than passing
    // it. Any other move forgets it.
    bool FOnSuccessor = false;
    bool FBOF = false;
    bool FEOF = false;
    int32_t FBeginSequenceNumber = 0;
    int32_t FEndSequenceNumber = 0;
    int32_t FFilterRecordCount = 0;
    // The range's bounds, made when a range is first set: two keys of the
    // largest size are 8 KB of fresh memory for every cursor opened, and
    // most cursors never take a range. None reads as two empty keys.
    struct TRangeKeys {
        std::array<uint8_t, KeyBufferSize> Begin{};
        std::array<uint8_t, KeyBufferSize> End{};
    };
    std::unique_ptr<TRangeKeys> FRangeKeys;
    TRangeKeys &RangeKeys() {
        if (FRangeKeys == nullptr)
            FRangeKeys = std::make_unique<TRangeKeys>();
        return *FRangeKeys;
    }
    const uint8_t *RangeBegin() const;
    const uint8_t *RangeEnd() const;
    void ClearRangeKeys() {
        if (FRangeKeys != nullptr)
            *FRangeKeys = TRangeKeys{};
    }
    bool FRangeInEffect = false;
    // See MarkedInRange.
    uint64_t FInRangeStamp = 0;
    int32_t FInRangeEntry = 0;
    // See LeafUnchangedSince.
    TLeafMark FLeafMark;
    // The current record as a reposition or a move to an edge read it and
    // found visible, on the entry it stood on, at a moment (taken before the
    // read) with the table's update stamps then. While the cursor stands on
    // that entry of the same leaf copy, no buffer of the process took new
    // contents, the table's stamps and change generation stand and the
    // cursor sees every change through its change check (shared, outside a
    // transaction, no cached updates, no calculated fields), the record
    // cannot have changed: a step that lands on it again takes the buffer as
    // it is. Not for a table with BLOB columns, whose opened values write
    // their handles into the current record's buffer.
    struct TCurrentRead {
        int32_t Number = 0;
        int32_t Entry = 0;
        TLeafMark Moment;
        int32_t DataStamp = 0;
        int32_t IndexStamp = 0;
    } FCurrentRead;
    // The moment before a read of the current record; the read noted once
    // it was found visible on the entry the cursor stands on; whether it
    // still stands.
    TCurrentRead CurrentReadMoment() const;
    void NoteCurrentRead(const TCurrentRead &Before);
    bool CurrentReadStands() const;
    bool FFiltersInEffect = false;
    std::unique_ptr<TExpressionParser> FFilterExpressionParser;
    std::unique_ptr<TExpressionVerifier> FFilterExpressionVerifier;
    TRecordsBitmap FFilterBitmap;
    TRecordsBitmap FRangeBitmap;
    TKeyList FFilterKeys;
    int32_t FFilterKeyIndexPos = -1;
    int32_t FFilterKeyPos = 0;
    double FFilterExecutionTime = 0;
    std::vector<int32_t> FRecordIDList;
    std::vector<std::unique_ptr<TFilter>> FFilters;
    uint64_t FFilterListStamp = 0;
    void FiltersListed();
    // Set while the filters' bitmaps are being built: a lock taken on the
    // way must not start the build again.
    bool FBuildingFilters = false;
    // The entries of the last key range of an index walked for a filter's
    // bitmap while a filter is activated, kept so that the key list of a
    // view that is that range (BuildFilterKeys) takes them instead of
    // walking the range again. Nothing is kept for a range of more entries
    // than a key list may hold.
    struct TWalkedRange {
        bool Kept = false;
        bool Wanted = false;
        uint8_t IndexPos = 0;
        std::vector<uint8_t> Low, High;
        std::vector<uint8_t> Keys;
        std::vector<int32_t> Numbers;
        // The walk's first entry, for the view's first move to stand on
        // (TakeFilterKey) without a descent of its own.
        TTreePosition First;
        // First is the active index's place of the view's first row, found
        // by a look-up on another index (sought, or known by key and record
        // alone), and stands past the activation until that row's read
        // takes it or the next activation starts.
        bool FirstStands = false;
    } FWalkedRange;
    // Counts the evaluations of the cursor's own filters and expression
    // fields under way. What they run may reach the cursor again (a memo
    // opened through its change check, a callback reading the record's
    // BLOB), and a refresh then would rebuild the filters from inside their
    // own evaluation: the cursor does not refresh while one runs, and its
    // stamps stay behind so that the next check outside refreshes it.
    int32_t FOwnEvaluations = 0;
    pEvaluateFieldCallback FFilterFieldCallback;

    // Read-ahead.
    int32_t FReadAheadBlocks = 0;
    int64_t FTotalReadAheads = 0;
    int64_t FTotalSizeReadAheads = 0;
    // Set while the cursor steps record by record: only then are the next
    // entries' records worth reading ahead (a search reads one record).
    bool FStepping = false;

    // Index maintenance (index_maintenance.cpp) ----------------------------------------
    // The index at Pos made active with its layout loaded again, also when
    // it is active already: its definition may have changed under it.
    void ReloadIndex(int32_t Pos);
    // Filters in effect for physical order only: a search on another index.
    void RecomputeFilterState();
    // After the indexes changed: no range, the index at Pos active with its
    // layout loaded again, its active filters in force, before its first record.
    void SettleOnIndex(int32_t Pos);
    // The position among 0..IndexCount whose name matches, else 10022
    // (MatchIndexPos: -1).
    int32_t FindIndexPos(std::string_view Name);
    int32_t MatchIndexPos(std::string_view Name);
    void AddIndex(bool Primary, const TIndexDefinition &NewIndexDefinition, bool SuppressKeyViolation,
                  bool SendProgress, bool SendDataLost);
    // Keys of the live records into the active index; the records to drop
    // are set in Dropped.
    void BuildIndexKeys(bool SuppressKeyViolation, bool SendProgress, bool SendDataLost, TRecordsBitmap &Dropped);
    // A record removed as a delete does, its keys taken from every index but
    // those whose positions SkipIndexes sets (bit 0 the primary index).
    // True when BLOB blocks were written.
    bool DropRecord(int32_t RecordNumber, uint32_t SkipIndexes);
    // The tree's space figures of the index at Pos under the read lock.
    TIndexSpaceStats IndexSpaceStats(int32_t Pos, bool FreeSpace);

    // Find, locate and ranges (find_and_ranges.cpp) ------------------------------------------
    // The search key of a caller's key or record buffer into Key.
    void BuildSearchKey(bool KeyProvided, const uint8_t *Buffer, uint8_t *Key) const;
    // The bytes a search over FieldCount leading fields (all when 0) and
    // PartialLength bytes of the next field compares.
    int32_t SearchCompareLength(int32_t FieldCount, int32_t PartialLength) const;
    // The search of Find on the active index; the compare length used (0 for
    // a whole unique key) into CompareLength.
    bool SeekSearchKey(uint8_t *Key, int32_t SearchFieldCount, bool IsSoftSeek, int32_t PartialLength,
                       int32_t &CompareLength);
    // Locate through a filter of the view: field = value for each field,
    // the filter dropped and, on a miss, the cursor back where it was.
    bool LocateByFilter(int32_t NumberOfFields, std::span<const uint16_t> Fields, const uint8_t *RecordBuffer,
                        bool IsCaseInsensitive, int32_t LastPartialLength, uint8_t *NewRecordBuffer);
    // Locate through the index at Pos.
    bool LocateByIndex(int32_t Pos, int32_t NumberOfFields, const uint8_t *RecordBuffer, int32_t LastPartialLength);
    // At most 128 fields and no more than Fields holds, each a field of the
    // cursor, else 9985.
    void CheckLocateFields(int32_t NumberOfFields, std::span<const uint16_t> Fields);
    // A range bound into Bound: low (begin) or high (end) filled.
    void MakeRangeBound(bool KeysProvided, const uint8_t *Buffer, int32_t FieldCount, bool High,
                        std::array<uint8_t, KeyBufferSize> &Bound) const;

    // BLOB access (blob_access.cpp, blob_write_back.cpp) -----------------------------------
    // The definition of a BLOB field, else 10753.
    const TFieldDefinition &BlobFieldDefinition(uint16_t FieldNum, bool Physical);
    // The field's handle, 0 when it holds a block number.
    static int32_t BlobHandleIn(const TFieldDefinition &Field, const uint8_t *RecordBuffer);
    static int32_t BlobReferenceIn(const TFieldDefinition &Field, const uint8_t *RecordBuffer);
    // The field's four bytes through the field-writing rules: a handle sets
    // the presence byte unless Empty, a block number leaves it.
    void PutBlobReference(uint16_t FieldNum, uint8_t *RecordBuffer, bool Physical, int32_t Reference, bool Empty);
    // The position of the value the field names, else ErrorCode.
    size_t OpenBlobPos(const TFieldDefinition &Field, const uint8_t *RecordBuffer,
                       uint16_t ErrorCode = DUVUZO_INVALIDBLOBHANDLE);
    // OpenBlob without the change check: for callers that read the record
    // under their own lock.
    // On a remote cursor the server opens the value and sends it, unless
    // NoRemoteCall (the value then starts empty, for writing).
    void OpenBlobValue(uint16_t FieldNum, uint8_t *RecordBuffer, uint8_t Mode, bool Physical, bool SystemBlob,
                       int32_t &NewSize, bool NoRemoteCall = false);
    // The value of a stored BLOB field of the cursor for an expression: a
    // memo's text, another's bytes.
    void ReadBlobValue(uint16_t FieldNum, const TFieldDefinition &Field, const uint8_t *RecordBuffer, TExpToken &Token);
    // Loads a new value, reloading it once through its record slot when the
    // record buffer was out of date.
    void LoadCurrentBlob(TBlobBuffer &Buffer, const TFieldDefinition &Field, uint16_t FieldNum, uint8_t *RecordBuffer,
                         bool Physical);
    // One use less of the value at Pos, opened on the field; the last puts
    // the block number back (after the server's free on a remote cursor,
    // when SendFree).
    void DropBlobUse(size_t Pos, uint16_t FieldNum, uint8_t *RecordBuffer, bool Physical, bool SendFree = false,
                     bool SystemBlob = false);
    // Calls Action with the number and definition of every stored BLOB field.
    void ForEachBlobField(bool Physical, const std::function<void(uint16_t, const TFieldDefinition &)> &Action);
    // Whether a record's field names the open value: its handle, or the
    // first block of its chain.
    static bool FieldNamesBlob(int32_t Reference, const TBlobHandles::TOpenBlob &Open);
    // The block after Current in the chain that starts at First, fetched
    // into Block: one of the file that links back to Current (8963). False
    // when another process's change was seen: nothing is held then.
    bool FetchNextChainBlock(TBlockRef &Block, int32_t Next, int32_t First, int32_t Current, int32_t ReadAheadBlocks);
    // The first block of a value's chain, fetched into Block for writing.
    bool FetchFirstChainBlock(TBlockRef &Block, int32_t Number);

    // The BLOB values open in the cursor.
    TBlobHandles FBlobBuffers;

    // Record changes (record_changes.cpp) ----------------------------------------------------
    // Runs a change in the error callback's loop: Before (the before-trigger)
    // raises to the caller unchanged, Change's errors are offered to the
    // callback as operation ErrorType.
    void RunRecordChange(uint8_t ErrorType, int32_t RecordNumber, uint8_t *RecordBuffer,
                         const std::function<void()> &Before, const std::function<void()> &Change);
    void CallTrigger(uint8_t TriggerType, int32_t RecordNumber, uint8_t *RecordBuffer, uint8_t *OldRecordBuffer);
    void RecordChangeStep(TRecordChangeStep Step);
    // 9729 when a unique index other than the record's own already holds
    // its key; with OldRecordBuffer only indexes whose key changed.
    void CheckUniqueKeys(const uint8_t *RecordBuffer, const uint8_t *OldRecordBuffer);
    // The active index's key of each record; true when they differ.
    bool KeysDiffer(const uint8_t *RecordBuffer, const uint8_t *OldRecordBuffer, uint8_t *Key, uint8_t *OldKey) const;
    // The open values posted into the record buffer: true when a value was
    // written. They stay open until the change commits.
    bool WriteBackBlobs(uint8_t *RecordBuffer, bool UsePhysicalFields);
    // The open values posted into record Number's slot, which CopyTo (when
    // given) then receives; false without BLOB fields or a value written.
    bool WriteBackSlotBlobs(int32_t Number, uint8_t *CopyTo);
    // Takes record Number out as a delete does: its slot copied into Copy,
    // its keys out of every index but those SkipIndexes sets (bit 0 the
    // primary index), the record count down, its BLOBs emptied and written
    // back, the slot released. True when a BLOB was written. The caller
    // holds the write lock and an undo scope.
    bool RemoveSlot(int32_t Number, uint8_t *Copy, uint32_t SkipIndexes);
    // The closing flush inside the change's undo scope.
    void FlushChange(bool IndexChanged, bool BlobsWritten);
    // Full-text upkeep of a record change (text_index.cpp); true when the
    // index changed.
    bool AddTextIndexWords(const uint8_t *RecordBuffer, int32_t RecordNumber);
    bool UpdateTextIndexWords(const uint8_t *OldRecordBuffer, const uint8_t *RecordBuffer, int32_t RecordNumber);
    bool DeleteTextIndexWords(const uint8_t *RecordBuffer);
    // The indexed string and memo fields of the table, each with the number
    // its keys carry.
    void ForEachTextIndexField(const std::function<void(uint16_t KeyFieldNum, const TFieldDefinition &Field)> &Action);
    // The changed values of the cursor that the record's memo field names.
    void ForEachChangedText(const TFieldDefinition &Field, const uint8_t *RecordBuffer,
                            const std::function<void(const TBlobBuffer &Value)> &Action);
    // A string field's text up to its end, a stored memo's whole value.
    std::string StoredFieldText(const TFieldDefinition &Field, const uint8_t *RecordBuffer);
    // One search word's records: its range of keys, or with a prefix that
    // stop words begin with (they have no keys) its evaluation record by
    // record, over Candidates when given.
    void RangeOfTextSearchWord(TRecordsBitmap &Work, int32_t Bits, uint16_t FieldNum, const std::string &Word,
                               bool Prefix);
    void ScanTextSearchWord(TRecordsBitmap &Work, int32_t Bits, uint16_t FieldNum, const std::string &FieldName,
                            const std::string &Word, const TRecordsBitmap *Candidates);
    // The values a trigger opened on the old record's buffer let go.
    void ReleaseOldRecordBlobs();
    // The comparison of a field's stored value with a limit text: -1, 0, 1,
    // or 2 for a type that is not checked.
    int CompareWithLimit(const TFieldDefinition &Field, const uint8_t *Value, bool IsNull, const std::string &Limit);

    // Table rewrites (table_copy.cpp).
    struct TCopyLayout;
    // The cursor's visible fields wherever they stand (expression fields as
    // plain data) and, with CopyIndexes, the indexes whose key fields are
    // all among them, renumbered.
    void VisibleFieldsLayout(TCopyLayout &Layout, bool CopyIndexes);
    // The indexes whose key fields (the table's field numbers) Map takes
    // all to new fields, renumbered, and the full-text index with the
    // fields it keeps.
    void MapLayoutIndexes(TCopyLayout &Layout, const std::vector<uint16_t> &Map);
    // A result set's stored fields of its mapping, hidden ones included,
    // in its order (calculated fields left out), and the indexes over them
    // (cached_updates.cpp).
    void MappedFieldsLayout(TCopyLayout &Layout);
    // The new table of a rewrite made through Target (closed, naming it)
    // with this open cursor's header values and full-text parameters, and
    // opened in physical order for appending records as they are.
    void CreateCopyTarget(TDataCursor &Target, TCopyLayout &Layout);
    // Every record of this cursor's view in its order into Target: the
    // fields Layout maps, BLOBs whole, record IDs and hashes kept. The
    // records written.
    int32_t CopyRecords(TDataCursor &Target, const TCopyLayout &Layout, bool SendProgress);
    // The table named ExistingName in Directory replaced by the closed
    // table of Source: the old files to the backup extensions, the new
    // ones moved in, the backups deleted when not kept. A failed move
    // puts the old files back.
    void SwapInTable(TDataCursor &Source, TDataDirectory &Directory, std::string ExistingName, bool KeepBackups);
    // The database a copy goes to, opened (Opened set) unless it is this
    // cursor's own.
    TDataDirectory &CopyTargetDirectory(std::string &Name, bool &Opened);

    // Structure changes (alter_table.cpp).
    struct TAlterRun;
    // Offers a value or record about to be dropped to the data-lost
    // callback unless the user stopped being asked; false to stop.
    bool OfferDataLoss(TAlterRun &Run, uint8_t Cause, std::string Context);
    void AlterDefinitions(TAlterRun &Run);
    void AlterIndexes(TAlterRun &Run);
    void AlterRecords(TAlterRun &Run);
    // One old record converted into Target's record buffer: false to stop.
    bool ConvertRecord(TAlterRun &Run, TDataCursor &Target, const uint8_t *Old, uint8_t *New);

    TRecordChangeHook FRecordChangeHook;
    std::function<void(TMaintenanceStep Step)> FMaintenanceHook;
    void MaintenanceStep(TMaintenanceStep Step) {
        if (FMaintenanceHook)
            FMaintenanceHook(Step);
    }
    // The record this cursor's edit holds locked (pessimistic protocol);
    // 0 for none.
    int32_t FEditLock = 0;
};

#if !defined(QUORVEL_ASSERTS)
inline void TDataCursor::CheckPositionAgainstTree() {}
#endif

} // namespace engine
