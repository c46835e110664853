// The remote half of a table cursor. A cursor of a remote session does no
// file work: each operation becomes one request to the database server,
// which runs it on a cursor of its own named by the handle RemoteID. This
// object builds those requests over the session's channel, serves the
// callbacks the server sends while one runs (filter verdicts, progress, log
// lines, data lost, cached-update errors), keeps what the server says of
// the cursor's position, and keeps the last next or prior reply so that
// RecordsToRead records cost one request.
//
// The cursor owns one when its session is remote and switches each public
// operation to it in one line; only this object's own file knows the wire.
// Every reply is read into temporaries first: a reply whose sizes do not
// fit the cursor (a record that is not RecordSize bytes, a bookmark longer
// than BookmarkSize) raises 15002 and changes nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/expressions/expression_tree.h"

namespace engine {

struct TCharSet;
struct TDataHeader;
struct TFieldDefinition;
struct TIndexDefinition;
struct TTableLayout;
class TDataCursor;
class TFilter;
class TLocaleStringList;
class TParamReader;
class TParamWriter;
class TRemoteChannel;
class TRemoteSession;

class TRemoteCursor {
public:
    explicit TRemoteCursor(TDataCursor &Cursor);
    ~TRemoteCursor();
    TRemoteCursor(const TRemoteCursor &) = delete;
    TRemoteCursor &operator=(const TRemoteCursor &) = delete;

    // One request in the order every cursor request follows: the session's
    // request lock, a reconnect when the connection is lost, the code, the
    // cursor's handle (unless WithHandle is false) and Pack's parameters,
    // the exchange with the server's callbacks served, the reply's error
    // raised, Read's reading of the reply, and the lock left on every path.
    void Request(uint16_t Code, const std::function<void(TParamWriter &)> &Pack,
                 const std::function<void(TParamReader &)> &Read = nullptr, bool WithHandle = true);
    // The code of the last request that positions the cursor: flushes,
    // unlocks, semaphores, the closed header, BLOBs, full-text parameters,
    // filters and callback answers leave it as it was.
    uint16_t LastRequestCode() const { return FLastRequestCode; }

    // Life: the server's cursor is made (140) and freed (170, errors
    // ignored); opened (150) with the table's information and closed
    // (160, errors ignored, not for result sets). With NoRemoteCall the
    // open sends nothing and reads the reply OpenResultSet lends it.
    void CreateCursor();
    void FreeCursor() noexcept;
    void OpenCursor(bool NoRemoteCall);
    void CloseCursor() noexcept;
    // Request 330: the server applies other users' changes and sends the
    // position back.
    void Refresh();

    // What the server says of the position with each reply: sequence
    // number, physical record number, record count, the table's counters,
    // bookmark, BOF and EOF.
    void UnpackCursorInfo(TParamReader &Reader);
    int32_t SequenceNumber() const { return FSequenceNumber; }
    int32_t RecordCount() const { return FRecordCount; }
    // The bookmark of the last reply, BookmarkSize bytes.
    void GetBookmark(std::span<uint8_t> Bookmark) const;

    // A result set a statement hands back, read from the reply of the
    // request that made it. Its description: the server's cursor handle,
    // the table name and the exclusive, temporary, result-set and
    // source-table flags.
    void UnpackResultSetInfo(TParamReader &Reader);
    // Its columns: a count, then each 768-byte definition, an expression
    // column followed by its packed tree's size and the tree (renumbered
    // from servers up to 4.05). The columns are installed as the cursor's
    // field mapping; this object keeps their trees while they are in use.
    // More than 1024 columns or a tree the reply does not hold raise 15002
    // with the mapping unchanged.
    void UnpackResultSetFields(TParamReader &Reader);
    // Its position: the cursor information, then the index slot the
    // server's cursor took, which this cursor takes too. Records kept from
    // an earlier reply belong to the rows before the execution and go.
    void UnpackResultSetCursorInfo(TParamReader &Reader);
    // Another request of the statement may have moved the server's cursor
    // since the execution placed it (see SetToBegin).
    void ForgetExecutedPosition() { FAtExecutedBegin = false; }

    // The first read of a canned result, sent with the execution that
    // refills it (TRemoteChannel::PackFollower), so that SetToBegin and
    // GetNextRecord after it cost no request. It is the 250 the first
    // GetNextRecord would send, with the position the last execution left
    // the result at: possible only once an execution has placed it.
    bool CanReadWithExecution() const;
    void PackReadWithExecution(TParamWriter &Writer);
    // After the execution's reply (UnpackResultSetCursorInfo): the read's
    // reply is kept for GetNextRecord when the execution left the result
    // where the read assumed and the server read it after the execution;
    // otherwise it is dropped and the next request puts the server's
    // cursor back at the start first. Dropped after a failed execution too.
    void TakeReadWithExecution();
    void DropReadWithExecution();
    // Opens the result set from the reply that described it (after
    // UnpackResultSetInfo): its table's information when the reply carries
    // it, then its position and index slot, as an open's reply gives them.
    void OpenResultSet(TParamReader &Reader);

    // Navigation: 190, 200, 210 one request each; 250 and 260 ask for
    // RecordsToRead records and serve the next calls from the kept reply
    // while NeedsRemoteRead says so. A canned result that nothing has moved
    // since its execution's reply placed it at its start is there already:
    // 190 would change nothing on the server and is not sent.
    void SetToBegin();
    void SetToEnd();
    bool SetToRecordNumber(int32_t Value);
    uint16_t GetNextRecord(uint8_t *RecordBuffer);
    uint16_t GetPriorRecord(uint8_t *RecordBuffer);
    bool NeedsRemoteRead(uint16_t Code) const;
    // 230: the current record into RecordBuffer (when given), locked on
    // the server with LockIt.
    uint16_t GetCurrentRecord(uint8_t *RecordBuffer, bool LockIt);
    // 240: a copy of the current record made by the server, whose own
    // handles name the copied BLOB values; each gets a handle of the
    // client's, for writing, without a request.
    uint16_t CloneCurrentRecord(uint8_t *RecordBuffer);
    // 340: whether the cursor reached the bookmark's record.
    bool SetToBookmark(std::span<const uint8_t> Bookmark, bool NearSet, bool SuppressChangeDetection);

    // Record changes: 270 append, 280 modify and 290 delete send the record
    // with the position and read the cursor information back; an append
    // and a modify carry the changed BLOB values. 300 cancels an edit.
    void AppendRecord(const uint8_t *RecordBuffer, bool RefreshFilter);
    void ModifyRecord(const uint8_t *RecordBuffer, bool UnlockIt, bool RefreshFilter);
    void DeleteRecord(const uint8_t *RecordBuffer, bool RefreshFilter);
    void CancelRecord();

    // Locks, semaphores and flushes: 390 and 400 lock and unlock the table,
    // 410 unlocks a record; 420 and 430 take and give back a semaphore;
    // 310 and 320 flush. The table object keeps the client's own record of
    // what is locked.
    void LockTable();
    void UnlockTable();
    void UnlockRecord(int32_t RecordToUnlock);
    bool LockSemaphore(int32_t Semaphore);
    bool UnlockSemaphore(int32_t Semaphore);
    void FlushBuffers(bool ForceFlush, bool AdjustBuffers, bool ForceDataHeader, bool ForceIndexHeader,
                      bool ForceBlobHeader);
    void FlushOSBuffers();
    // 451: the sizes of the table's files together.
    int64_t TableSize();
    // 220: onto the record another cursor of the table stands on.
    void SetToDataCursor(const TDataCursor &Source);

    // Find and ranges with keys built by the client: 350, 370, 380.
    bool Find(const uint8_t *Key, int32_t SearchFieldCount, bool IsSoftSeek, int32_t PartialLength,
              uint8_t *NewRecordBuffer);
    // 360: the fields' numbers travel as a list of 128 (256 bytes), the
    // values in the record.
    bool Locate(int32_t NumberOfFields, std::span<const uint16_t> Fields, const uint8_t *RecordBuffer,
                bool IsCaseInsensitive, int32_t LastPartialLength, uint8_t *NewRecordBuffer);
    void SetRange(const uint8_t *BeginKey, int32_t BeginFieldCount, const uint8_t *EndKey, int32_t EndFieldCount);
    void ResetRange();
    // 180: the server's cursor takes the index of that name.
    void SetIndexName(std::string_view Name);
    // 620 and 630: the server removes an index, or all of them.
    void DeleteIndex(std::string_view Name);
    void DeleteAllIndexes();
    // 600 and 610: the server builds the index (the definition with its
    // key size worked out); data-lost reports are asked for only from
    // servers that pass them on (4.25). The client's copy of the
    // definitions gains it.
    void AddIndex(bool Primary, const TIndexDefinition &Definition, bool SendProgress, bool SendDataLost);

    // Callback filters (730) live on the server, which asks for a verdict
    // per record; 740, 750 and 760 drop, activate and deactivate one (0: all).
    void AddCallbackFilter(TFilter &Filter, bool UseExisting, bool CalculateCosts);
    // 720: the filter's tree travels packed (in the old node numbering to
    // servers up to 4.05); the server sends its handle and its rating.
    void AddExpressionFilter(TFilter &Filter, bool FreeTokens, bool UseExisting, bool CalculateCosts);
    void DropFilter(int32_t FilterID);
    void ActivateFilter(int32_t FilterID);
    void DeactivateFilter(int32_t FilterID);

    // Whole tables: 440 reads a closed table's header and password, 520
    // deletes and 530 renames a closed table, 510 empties the open one.
    void GetDataHeader(TDataHeader &Header, std::string &Password);
    void DeleteTable();
    void RenameTable(std::string_view NewTableName);
    void EmptyTable();
    // 490: the server verifies or repairs the closed table and sends back
    // whether it was sound; 500: the server upgrades it. Their progress and
    // log lines arrive as callbacks on the way.
    bool RepairTable(bool VerifyOnly, bool FixBlobSignatures, bool SendProgress, bool SendLog, bool ForceIndexRebuild);
    void UpgradeTable(bool SendProgress, bool SendLog);
    // 710: the table's full-text parameters (stop words, space and include
    // characters) into the cursor.
    void GetTextIndexParams();
    // 470: the server creates the checked table; 480: it changes a closed
    // table's structure, asking back through progress and data-lost
    // callbacks. Both send the header values, the full-text parameters and
    // every definition.
    void CreateTable(const TTableLayout &Layout, const TLocaleStringList *StopWords, const TCharSet &SpaceChars,
                     const TCharSet &IncludeChars, bool Overwrite);
    void AlterTable(const TTableLayout &Layout, const TLocaleStringList *StopWords, const TCharSet &SpaceChars,
                    const TCharSet &IncludeChars, bool SuppressBackups, bool SendProgress, bool SendDataLost);
    // 540: the server rewrites the closed table in the named index's order.
    void OptimizeTable(std::string_view IndexName, bool SuppressBackups, bool SendProgress);
    // 550: the server copies the open table into another database (empty:
    // its own) under a new name.
    void CopyTable(std::string_view NewDataDirectoryName, std::string_view NewTableName, bool CopyIndexes,
                   bool SendProgress);
    // BLOBs: 640 opens the field's value on the server, which sends the
    // record back (the field naming its own handle, which the result's
    // first value replaces) and the value; 650 frees one value and 660 all
    // of them (every one with ForceFree, else those the engine opened).
    std::vector<uint8_t> OpenBlob(uint16_t FieldNum, uint8_t *RecordBuffer, uint8_t Mode, bool UsePhysicalFields,
                                  bool SystemBlob);
    void FreeBlob(uint16_t FieldNum, const uint8_t *RecordBuffer, bool UsePhysicalFields, bool SystemBlob);
    void FreeAllBlobs(bool ForceFree);

    // Record blocks (1270-1360), with the arguments the server's handlers
    // pass to the local forms. A reply is read whole and checked against
    // the caller's buffers (a count above the capacity asked, a block or a
    // bookmark of another size: 15002, nothing written) before any of it
    // lands. The add and update blocks send each BLOB entry as its 9 bytes
    // with 0 for the address, followed by the value's bytes as a parameter
    // of their own.
    uint16_t ReadFirstRecordBlock(int32_t &NumRecords, std::span<uint8_t> RecordsBuffer,
                                  std::span<uint8_t> BookmarksBuffer);
    uint16_t ReadNextRecordBlock(int32_t &NumRecords, std::span<uint8_t> RecordsBuffer,
                                 std::span<uint8_t> BookmarksBuffer);
    uint16_t ReadPriorRecordBlock(int32_t &NumRecords, std::span<uint8_t> RecordsBuffer,
                                  std::span<uint8_t> BookmarksBuffer);
    uint16_t ReadLastRecordBlock(int32_t &NumRecords, std::span<uint8_t> RecordsBuffer,
                                 std::span<uint8_t> BookmarksBuffer);
    uint16_t ReadAbsoluteRecordBlock(int32_t ReadOffset, int32_t &NumRecords, std::span<uint8_t> RecordsBuffer,
                                     std::span<uint8_t> BookmarksBuffer);
    uint16_t ReadBookmarkRecordBlock(int32_t ReadOffset, std::span<const uint8_t> BookmarkBuffer, bool ResetPosition,
                                     int32_t &NumRecords, std::span<uint8_t> RecordsBuffer,
                                     std::span<uint8_t> BookmarksBuffer);
    void RefreshRecordBlock(int32_t NumRecords, std::span<uint8_t> RecordsBuffer, std::span<uint8_t> BookmarksBuffer);
    void AddRecordBlock(int32_t &RecordsAdded, std::span<const uint8_t> ParamRecordBuffer,
                        std::span<uint8_t> RecordBuffer, std::span<uint8_t> BookmarkBuffer);
    void UpdateRecordBlock(int32_t &RecordsUpdated, std::span<const uint8_t> ParamRecordBuffer,
                           std::span<uint8_t> RecordBuffer, std::span<uint8_t> BookmarkBuffer);
    void DeleteRecordBlock(int32_t NumRecords, int32_t &RecordsDeleted, std::span<uint8_t> RecordsBuffer,
                           std::span<uint8_t> BookmarksBuffer);
    // Streams and text files travel whole: 590 brings the saved stream
    // back, 580 sends one to load (with its errors asked for through
    // callback 8 when SendErrors); the mode and SendErrors go to servers of
    // 4.17 or later only. 560 and 570 import and export a file of the
    // server's, each field as its 768-byte definition.
    void SaveToStream(std::vector<uint8_t> &DestBuffer, uint8_t Mode, bool SendProgress);
    void LoadFromStream(std::span<const uint8_t> SourceBuffer, uint8_t Mode, bool SendProgress, bool SendErrors);
    void TransferTable(uint16_t Code, const std::string &FileName, char Delimiter,
                       std::span<const TFieldDefinition *const> Fields, const std::string &DateFormat,
                       const std::string &TimeFormat, char DecSeparator, bool Headers, bool SendProgress);

private:
    // A block read: Arguments packed after NumRecords' place in the
    // request (before it for 1310 and 1320, which the caller packs whole).
    uint16_t ReadBlock(uint16_t Code, const std::function<void(TParamWriter &)> &Arguments, int32_t &NumRecords,
                       std::span<uint8_t> RecordsBuffer, std::span<uint8_t> BookmarksBuffer);
    // Count records (or bookmarks) of Size bytes each, exactly, into a
    // temporary.
    static std::vector<uint8_t> UnpackBlock(TParamReader &Reader, int32_t Count, size_t Size);
    // NumRecords, then that many records and bookmarks (refresh and delete).
    void PackBlocks(TParamWriter &Writer, int32_t NumRecords, std::span<const uint8_t> RecordsBuffer,
                    std::span<const uint8_t> BookmarksBuffer) const;
    // 1270 to 1300: NumRecords alone.
    uint16_t ReadRecordBlock(uint16_t Code, int32_t &NumRecords, std::span<uint8_t> RecordsBuffer,
                             std::span<uint8_t> BookmarksBuffer);
    // 1340 (add) and 1350 (update): Count is RecordsAdded or RecordsUpdated.
    void ChangeRecordBlock(uint16_t Code, int32_t &Count, std::span<const uint8_t> ParamRecordBuffer,
                           std::span<uint8_t> RecordBuffer, std::span<uint8_t> BookmarkBuffer);

    // The full-text parameters of a creation or a structure change: the
    // stop-word count (-1 without a list) and each word, then the space and
    // the include characters, each set as its members in code order.
    static void PackTextIndexParams(TParamWriter &Writer, const TLocaleStringList *StopWords,
                                    const TCharSet &SpaceChars, const TCharSet &IncludeChars);
    // The same read back into the cursor (the reply of 710).
    void UnpackTextIndexParams(TParamReader &Reader);
    // A table's header values, full-text parameters (between the header and
    // the rest) and definitions: what 470 and 480 share.
    static void PackTableLayout(TParamWriter &Writer, const TTableLayout &Layout,
                                const std::function<void(TParamWriter &)> &Between);

    // The changed BLOB values of the cursor (those not opened as copies):
    // their count, then each one's server handle, whether the engine
    // opened it, its size and its bytes.
    void PackDirtyBlobs(TParamWriter &Writer) const;
    // The client's own note of the record lock an edit holds on the
    // server, under the pessimistic protocol: taken after a locked read of
    // the current record, dropped after a modify that unlocks or a cancel.
    bool Pessimistic() const;
    void NoteEditLock();
    void DropEditLock(int32_t RecordNumber);
    void FilterRequest(uint16_t Code, int32_t FilterID);
    bool SemaphoreRequest(uint16_t Code, int32_t Semaphore);
    void ChangeRecord(uint16_t Code, const uint8_t *RecordBuffer, const std::function<void(TParamWriter &)> &Flags,
                      bool WithBlobs);

    // The cursor information of a reply, read whole before it is applied.
    struct TCursorInfo {
        int32_t SequenceNumber = 0;
        int32_t CurRecordNumber = 0;
        int32_t RecordCount = 0;
        int32_t UsedRecords = 0;
        int32_t LastAutoIncID = 0;
        double LastUpdated = 0;
        int32_t TableRecordCount = 0;
        std::vector<uint8_t> Bookmark;
        bool AtBOF = false;
        bool AtEOF = false;
    };
    TCursorInfo ReadCursorInfo(TParamReader &Reader) const;
    void ApplyCursorInfo(TCursorInfo &Info);
    // An index slot from the server: one the table has, none or the
    // full-text index; 15002 otherwise.
    void CheckIndexSlot(uint8_t IndexPos) const;

    TRemoteSession &Session() const;
    TRemoteChannel &Channel() const;
    // The exchange of the running request: replies read until the final
    // one, each callback answered on the way. An unknown callback type ends
    // the wait (the reply's check then raises 11284).
    void Receive();
    void AnswerFilter();
    void AnswerCacheError();
    // The position the server checks a request against: the bookmark,
    // BOF and EOF.
    void PackPosition(TParamWriter &Writer) const;
    // The bookmark of the position, GetBookmarkSize bytes.
    std::vector<uint8_t> PositionBookmark() const;
    // Keeps the reply being read whole, for the records read one a call.
    void KeepReply(TParamReader &Reader);
    // Puts the server's cursor back at the start, where the client's is,
    // before request Code, after a read that went with an execution and was
    // not taken.
    void CatchUpReadWithExecution(uint16_t Code);
    // The parameter after a size sent before it, Size bytes exactly: a
    // parameter of another length, or one the reply does not hold, raises
    // 15002 before anything is allocated.
    static std::vector<uint8_t> UnpackSized(TParamReader &Reader, int32_t Size);
    // A record of exactly RecordSize bytes.
    std::vector<uint8_t> UnpackRecord(TParamReader &Reader) const;
    // A result code, the cursor information and a record (skipped after a
    // non-zero result, and RecordBuffer zero-filled), all read before any
    // of it is applied.
    uint16_t ReadResultInfoRecord(TParamReader &Reader, uint8_t *RecordBuffer);
    uint16_t ReadRecord(uint16_t Code, uint8_t *RecordBuffer);
    // The reply of a find or a locate: found, the cursor information and
    // the record when NewRecordBuffer asks for it.
    bool ReadFound(TParamReader &Reader, uint8_t *NewRecordBuffer);

    TDataCursor &FCursor;
    uint16_t FLastRequestCode = 0;
    // The position is the one an execution's reply gave a canned result at
    // its start, and no request has gone to the cursor since.
    bool FAtExecutedBegin = false;
    int32_t FSequenceNumber = 0;
    int32_t FRecordCount = 0;
    std::vector<uint8_t> FBookmark;
    // The last next or prior reply, whole, and the reader over it.
    std::vector<uint8_t> FLocalReply;
    std::unique_ptr<TParamReader> FLocalReader;
    // Where the last execution placed a canned result, as PackPosition
    // writes it, while there is one.
    std::vector<uint8_t> FExecutedBookmark;
    bool FExecutedBOF = false;
    bool FExecutedEOF = false;
    bool FHasExecutedPosition = false;
    // A read went with the execution and its records are not taken yet:
    // the server's cursor stands past the client's. FLocalReply holds its
    // reply, of FReadAheadCount records asked, when it can be used.
    bool FReadWithExecution = false;
    int32_t FReadAheadCount = 0;
    // The trees of the result set's expression columns, which the field
    // mapping points into.
    std::vector<TExpTree> FResultSetTrees;
    // The reply a result set is opened from, while OpenResultSet runs.
    TParamReader *FResultReply = nullptr;
};

} // namespace engine
