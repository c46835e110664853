/*
 * Performs a table cursor's operations on a remote server by packing them into requests and
 * writing the replies back into the owning TDataCursor. Calls pass through Request, which puts the
 * server's handle before the arguments and serves the server's callbacks in Receive until the
 * reply proper arrives. Cursor information in a reply is read whole into a TCursorInfo and then
 * applied, and the bookmark and BOF/EOF flags it leaves are packed as the position for later
 * requests. Multi-record replies are kept in FLocalReply and handed out one record a call. A read
 * sent along with a statement's execution can leave the server's cursor ahead, so Request puts it
 * back first.
 */
#include "engine/cursors/remote_cursor.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/cursors/data_cursor.h"
#include "engine/cursors/field_params.h"
#include "engine/cursors/filter.h"
#include "engine/expressions/packed_tree.h"
#include "engine/remote/remote_channel.h"
#include "engine/remote/remote_params.h"
#include "engine/remote/remote_session.h"
#include "engine/remote/request_codes.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/tables/blob_buffer.h"
#include "engine/storage/tables/field_definition.h"
#include "platform/rtl/scope_exit.h"

namespace engine {

namespace {

// An index added or deleted on the server: its cursor dropped its range and
// keeps its filters over the indexes there are now, and the client's copy
// of its state says the same.
void FollowIndexMaintenance(TDataCursor &Cursor) {
    // Callers reload the index before coming here and apply the server's position afterwards.
    Cursor.SetRangeInEffect(false);
    Cursor.UpdateFiltersInEffect();
}

// Requests that leave the kept code of the last positioning request alone.
bool KeepsLastRequest(uint16_t Code) {
    // A code listed here leaves FLastRequestCode as it was, so records kept from a multi-record
    // read stay usable: next read, open a BLOB, next read takes the second record from the kept
    // reply. A code not listed ends that, because NeedsRemoteRead then sees a different code. List
    // a new request only if it leaves the server's position and records as they were.
    switch (Code) {
    case REQUEST_FLUSHBUFFERS:
    case REQUEST_FLUSHOSBUFFERS:
    case REQUEST_UNLOCKTABLE:
    case REQUEST_UNLOCKRECORD:
    case REQUEST_LOCKSEMAPHORE:
    case REQUEST_UNLOCKSEMAPHORE:
    case REQUEST_GETDATAHEADER:
    case REQUEST_OPENBLOB:
    case REQUEST_FREEBLOB:
    case REQUEST_FREEALLBLOBS:
    case REQUEST_GETBLOB:
    case REQUEST_PUTBLOB:
    case REQUEST_TRUNCATEBLOB:
    case REQUEST_GETBLOBSIZE:
    case REQUEST_TEXTINDEXPARAMS:
    case REQUEST_ADDEXPRFILTER:
    case REQUEST_ADDCALLBACKFILTER:
    case REQUEST_CALLBACKRESPONSE:
        return true;
    default:
        return false;
    }
}

} // namespace

TRemoteCursor::TRemoteCursor(TDataCursor &Cursor) : FCursor(Cursor) {}

TRemoteCursor::~TRemoteCursor() = default;

TRemoteSession &TRemoteCursor::Session() const {
    return FCursor.DataSession().RemoteSession();
}

TRemoteChannel &TRemoteCursor::Channel() const {
    return Session().Channel();
}

// The request helper -------------------------------------------------------------------

void TRemoteCursor::Request(uint16_t Code, const std::function<void(TParamWriter &)> &Pack,
                            const std::function<void(TParamReader &)> &Read, bool WithHandle) {
    // Must come first: it may run a nested request to the start, which records its own code in
    // FLastRequestCode and moves the client's position. This request's code and packed position
    // have to come after both.
    CatchUpReadWithExecution(Code);
    // The request may move the server's cursor or change its records, so SetToBegin can no longer
    // be skipped and a read sent with the execution no longer fits.
    FAtExecutedBegin = false;
    if (!KeepsLastRequest(Code))
        FLastRequestCode = Code;
    // The packing, the reading of the reply and the exchange are handed over as functions. The
    // exchange ends when Receive returns, so callbacks have been served by the time Read looks at
    // the reply.
    Session().RunRequest(
        Code,
        [&](TParamWriter &Writer) {
            // The handle goes before the arguments. CreateCursor turns it off because it has no
            // handle yet.
            if (WithHandle)
                Writer.PackValue(FCursor.FRemoteID);
            if (Pack)
                Pack(Writer);
        },
        Read, [this] { Channel().SendReceive([this] { Receive(); }); });
}

// Loops while the server sends callbacks in place of its reply. Filter, data-lost and cache-error
// callbacks are questions and get an answer; progress and log messages are passed to the cursor
// and the loop goes on to the next message.
void TRemoteCursor::Receive() {
    TRemoteChannel &channel = Channel();
    for (;;) {
        uint16_t callbackType = 0;
        channel.Receive(callbackType);
        // A result code other than the callback one, an error included, means that the reply has
        // come; it stays in the channel for the code that started the exchange.
        if (channel.GetResultCode() != DUVUZO_REMOTECALLBACK)
            return;
        switch (callbackType) {
        case CallbackFilter:
            AnswerFilter();
            break;
        case CallbackProgress:
            FCursor.DoProgress(channel.UnpackValue<uint16_t>());
            break;
        case CallbackSteppedProgress: {
            // Unpacked in a statement of its own, because C++ does not fix the order in which call
            // arguments are evaluated, and the step's name has to be read before the number that
            // follows it.
            std::string step = channel.UnpackString();
            FCursor.DoSteppedProgress(step, channel.UnpackValue<uint16_t>());
            break;
        }
        case CallbackLog:
            FCursor.DoLog(channel.UnpackString());
            break;
        case CallbackDataLost:
            // The handler fills in its decisions through the references, and the channel sends
            // them back as the answer.
            channel.AnswerDataLost([&](uint8_t Cause, std::string &ContextInfo, bool &GoOn, bool &StopAsking) {
                FCursor.DoDataLost(Cause, ContextInfo, GoOn, StopAsking);
            });
            break;
        case CallbackCacheError:
            AnswerCacheError();
            break;
        default:
            return;
        }
    }
}

// The first callback filter in FFilters decides about the record the server sent. The callback
// brings the record's bytes, FRecordSize of them, and then its number.
void TRemoteCursor::AnswerFilter() {
    TRemoteChannel &channel = Channel();
    TFilter *filter = nullptr;
    for (const auto &candidate : FCursor.FFilters)
        if (candidate->IsCallbackFilter()) {
            filter = candidate.get();
            break;
        }
    // Without a callback filter the verdict stays false and the server is told 0, that is, the
    // record does not pass.
    bool verdict = false;
    if (filter != nullptr) {
        std::vector<uint8_t> record(size_t(FCursor.FRecordSize));
        channel.Reader().UnpackExactly(record.data(), static_cast<uint32_t>(record.size()));
        const auto recordNumber = channel.UnpackValue<int32_t>();
        verdict = filter->CallbackVerdict(FCursor.FRecordSize, record.data(), recordNumber);
    }
    // Sent in both cases, since Receive goes straight on to wait for the server's next message.
    channel.BeginCallbackResponse().PackValue<uint8_t>(verdict ? 1 : 0);
    channel.SendCallbackResponse();
}

// Reads the values in the order they were packed: the record, the old record, the record number,
// the operation, the retry flag if there is one, and the error last.
void TRemoteCursor::AnswerCacheError() {
    TRemoteChannel &channel = Channel();
    const auto size = static_cast<uint32_t>(FCursor.FRecordSize);
    std::vector<uint8_t> record(size);
    std::vector<uint8_t> oldRecord(size);
    channel.Reader().UnpackExactly(record.data(), size);
    channel.Reader().UnpackExactly(oldRecord.data(), size);
    const auto recordNumber = channel.UnpackValue<int32_t>();
    const auto operationType = channel.UnpackValue<uint8_t>();
    bool retrying = false;
    // Older servers do not send this flag. Reading it from them would take a byte of the exception
    // that follows, so it stays false.
    if (Session().RemoteEngineVersion() >= CacheRetryingVersion)
        retrying = channel.UnpackBoolean();
    uint8_t response = 0;
    // The server's error arrives as a thrown exception, so the catch block is the normal path: the
    // cursor's handler is called there with the error in hand and sets the response. If nothing is
    // thrown, the response stays 0.
    try {
        channel.UnpackException();
    } catch (const std::exception &error) {
        FCursor.CacheError(recordNumber, record.data(), oldRecord.data(), error, operationType, retrying, response);
    }
    channel.BeginCallbackResponse().PackValue(response);
    channel.SendCallbackResponse();
}

// Life -------------------------------------------------------------------------------------

void TRemoteCursor::CreateCursor() {
    // The handle lands in a local first, so a failed request leaves FRemoteID as it was. The data
    // directory's own server handle tells the server where the cursor belongs.
    int32_t handle = 0;
    Request(
        REQUEST_CREATECURSOR, [&](TParamWriter &Writer) { Writer.PackValue(FCursor.FDataDirectory.RemoteID()); },
        [&](TParamReader &Reader) { handle = Reader.UnpackValue<int32_t>(); }, false);
    FCursor.FRemoteID = handle;
}

void TRemoteCursor::FreeCursor() noexcept {
    // A result set's handle came with the statement's reply through UnpackResultSetInfo, not from
    // CreateCursor, so no request frees it here.
    if (FCursor.FResultSet)
        return;
    try {
        Request(REQUEST_FREECURSOR, nullptr);
    } catch (...) {
        // The server frees what its session leaves behind.
    }
}

// Opens by request, or from the reply lent by OpenResultSet; both have the same layout and go
// through readReply. The steps after it depend on their order: table properties, record size and
// field definitions, then the index, and the position last.
void TRemoteCursor::OpenCursor(bool NoRemoteCall) {
    TDataTable &table = FCursor.OpenTable();
    // Without a request the cursor is a statement's result set, described
    // by the reply that made it; without that reply there is nothing to read.
    if (NoRemoteCall && FResultReply == nullptr)
        return;
    // The reply has no mark that says whether the static table information is in it, so this test
    // must agree with the server's. A result set that is not a source table has it even when the
    // table has three users. With both flags equal it is there just for the table's first user; a
    // second user finds the table already described.
    const bool staticInfo = FCursor.FResultSet != FCursor.FSourceTable || table.ClientUseCount() == 1;
    uint8_t indexPos = 0;
    TCursorInfo info;
    auto readReply = [&](TParamReader &Reader) {
        if (staticInfo)
            table.UnpackStaticTableInfo(Reader);
        // Held back instead of applied at once: the bookmark's size depends on the index, and the
        // index position is the value after it.
        info = ReadCursorInfo(Reader);
        indexPos = Reader.UnpackValue<uint8_t>();
    };
    if (NoRemoteCall)
        readReply(*FResultReply);
    else
        Request(
            REQUEST_OPENCURSOR,
            [&](TParamWriter &Writer) {
                Writer.PackString(FCursor.FTableName);
                Writer.PackValue<uint8_t>(FCursor.FExclusive ? 1 : 0);
                Writer.PackValue<uint8_t>(FCursor.FReadOnly ? 1 : 0);
            },
            readReply);
    // Checked before SelectIndex uses it, as the number comes straight from the reply.
    CheckIndexSlot(indexPos);
    FCursor.FIndexPos = static_cast<uint8_t>(OpeningIndexPos);
    // The table can make the cursor read-only but does not lift a read-only state that the caller
    // asked for.
    if (table.ReadOnly())
        FCursor.FReadOnly = true;
    // Kept apart from FReadOnly, because Pessimistic looks at this mark alone and not at a
    // read-only open.
    FCursor.FMarkedReadOnly = table.MarkedReadOnly();
    if (FCursor.FMarkedReadOnly)
        FCursor.FReadOnly = true;
    FCursor.FLocaleID = table.LocaleID();
    FCursor.FCharMap = &FCursor.DataEngine().LocaleList().GetLocaleCharMap(FCursor.FLocaleID);
    // Record buffers are sized by this from now on, for requests, replies and filter callbacks
    // alike, so it has to be set before a record is exchanged.
    FCursor.FRecordSize = table.RecordSize();
    FCursor.BuildFieldDefinitions();
    FCursor.FFiltersInEffect = false;
    FCursor.FRangeInEffect = false;
    // Comes before ApplyCursorInfo, which compares the bookmark's length with the size that the
    // selected index gives.
    FCursor.SelectIndex(indexPos);
    ApplyCursorInfo(info);
}

void TRemoteCursor::OpenResultSet(TParamReader &Reader) {
    // The reader is only borrowed. It is passed through a field because the open goes by way of
    // the cursor's own OpenCursor, which has no parameter for it, and the exit guard forgets it
    // again even when the open throws.
    FResultReply = &Reader;
    rtl::TAtExit forget([this] { FResultReply = nullptr; });
    FCursor.OpenCursor(true);
}

void TRemoteCursor::CloseCursor() noexcept {
    // A result set was opened from the statement's reply without an open request, so it sends no
    // close request either.
    if (!FCursor.FResultSet) {
        try {
            Request(REQUEST_CLOSECURSOR, nullptr);
        } catch (...) {
            // The cursor closes here whatever the server says.
        }
    }
    // The kept reply and the reader over its bytes go together. With the flags below cleared, a
    // later request does not try to put back a position from before the close, and no read goes
    // along with an execution until a new result set has been described.
    FLocalReply.clear();
    FLocalReader.reset();
    FLastRequestCode = 0;
    FReadWithExecution = false;
    FHasExecutedPosition = false;
}

void TRemoteCursor::Refresh() {
    Request(
        REQUEST_REFRESH, [&](TParamWriter &Writer) { PackPosition(Writer); },
        [&](TParamReader &Reader) { UnpackCursorInfo(Reader); });
}

// Cursor information ---------------------------------------------------------------------

TRemoteCursor::TCursorInfo TRemoteCursor::ReadCursorInfo(TParamReader &Reader) const {
    // Reads without touching the cursor, so a reply that breaks off halfway leaves the old
    // position intact. It also lets callers select another index between reading and applying.
    TCursorInfo info;
    info.SequenceNumber = Reader.UnpackValue<int32_t>();
    info.CurRecordNumber = Reader.UnpackValue<int32_t>();
    info.RecordCount = Reader.UnpackValue<int32_t>();
    // The table's own numbers sit between the cursor's counts and the bookmark. There are two
    // record counts: RecordCount above belongs to the cursor, the one from here to the table.
    const TDataTable::TVariableTableInfo table = TDataTable::UnpackVariableTableInfo(Reader);
    info.UsedRecords = table.UsedRecords;
    info.LastAutoIncID = table.LastAutoIncID;
    info.LastUpdated = table.LastUpdated;
    info.TableRecordCount = table.RecordCount;
    // Its length is checked against the index's when it is applied: the
    // open's reply names the index only after it.
    info.Bookmark.assign(KeyBufferSize, 0);
    // The buffer starts at the largest key size and is cut to what arrived: a 12-byte bookmark
    // leaves 12 bytes here. Padding waits until the index is known.
    info.Bookmark.resize(Reader.Unpack(info.Bookmark.data(), static_cast<uint32_t>(info.Bookmark.size())));
    info.AtBOF = Reader.UnpackBoolean();
    info.AtEOF = Reader.UnpackBoolean();
    return info;
}

void TRemoteCursor::ApplyCursorInfo(TCursorInfo &Info) {
    // A shorter bookmark is padded with zeros; a longer one does not fit.
    const auto bookmarkSize = size_t(FCursor.GetBookmarkSize());
    // Tested before the first assignment, so a refused reply changes nothing. With a bookmark size
    // of 20, 12 bytes get 8 zeros added, while 24 bytes raise the error. The usual cause of a
    // misfit would be applying the information under the wrong index, so select the index first.
    if (Info.Bookmark.size() > bookmarkSize)
        RaiseEngineError(DUVUZO_UNCOMPRESS, TEngineErrorContext{});
    Info.Bookmark.resize(bookmarkSize, 0);
    FSequenceNumber = Info.SequenceNumber;
    FCursor.FCurRecordNumber = Info.CurRecordNumber;
    FRecordCount = Info.RecordCount;
    // Written to the open table and not to the cursor.
    FCursor.OpenTable().SetVariableTableInfo(
        {Info.UsedRecords, Info.LastAutoIncID, Info.LastUpdated, Info.TableRecordCount});
    // Moved, not copied: Info has no usable bookmark after this call.
    FBookmark = std::move(Info.Bookmark);
    FCursor.FBOF = Info.AtBOF;
    FCursor.FEOF = Info.AtEOF;
}

void TRemoteCursor::UnpackCursorInfo(TParamReader &Reader) {
    // For replies that leave the active index as it is. Where a request changes the index, the
    // caller reads first, selects the index and then applies.
    TCursorInfo info = ReadCursorInfo(Reader);
    ApplyCursorInfo(info);
}

// The two special positions pass. Otherwise the count itself is the highest slot: with an
// IndexCount of 3, slot 3 passes and slot 4 raises the error.
void TRemoteCursor::CheckIndexSlot(uint8_t IndexPos) const {
    // An index slot the table does not have would be loaded as one.
    if (IndexPos != NoIndexPos && IndexPos != FullTextIndexPos &&
        IndexPos > FCursor.OpenTable().IndexFile().IndexCount())
        RaiseEngineError(DUVUZO_UNCOMPRESS, TEngineErrorContext{});
}

// Result sets ----------------------------------------------------------------------------

void TRemoteCursor::UnpackResultSetInfo(TParamReader &Reader) {
    const auto handle = Reader.UnpackValue<int32_t>();
    const std::string tableName = Reader.UnpackString();
    // In the order sent: exclusive, temporary, result set, source table. They are read into locals
    // so that the reply has been taken in full before the cursor changes.
    bool flags[4];
    for (bool &flag : flags)
        flag = Reader.UnpackBoolean();
    // The name is checked first: a refused one changes nothing.
    FCursor.SetTableName(tableName);
    FCursor.FRemoteID = handle;
    FCursor.FExclusive = flags[0];
    FCursor.FTemporary = flags[1];
    // Once set, freeing and closing send no requests. Together with the source-table flag it also
    // decides in OpenCursor whether static table information is expected.
    FCursor.FResultSet = flags[2];
    FCursor.FSourceTable = flags[3];
}

// Builds the fields and their expression trees in locals and swaps them in at the end, so an error
// on the way leaves the old mapping and the old trees in use.
void TRemoteCursor::UnpackResultSetFields(TParamReader &Reader) {
    const auto count = Reader.UnpackValue<uint16_t>();
    // The count is checked before the vector is sized by it.
    if (count > MaxFieldCount)
        RaiseEngineError(DUVUZO_UNCOMPRESS, TEngineErrorContext{});
    Reader.CheckCount(count);
    // Servers up to this version number the expression tokens differently. That matters twice
    // below: while unpacking, and for the renumbering afterwards.
    const bool legacyKinds = Session().RemoteEngineVersion() <= LegacyTokenKindsVersion;
    std::vector<TFieldDefinition> fields(count);
    std::vector<TExpTree> trees;
    std::array<uint8_t, FieldDefinitionSize> image{};
    for (TFieldDefinition &field : fields) {
        Reader.UnpackExactly(image.data(), static_cast<uint32_t>(image.size()));
        DecodeFieldDefinition(image.data(), field);
        // The tree travels separately, after the image, so the pointer starts out empty and stays
        // so for a field without an expression.
        field.ExpressionTokens = nullptr;
        if (!field.ExpressionField)
            continue;
        const auto size = Reader.UnpackValue<int32_t>();
        // A field marked as an expression has to bring a tree; an empty one cannot be evaluated.
        if (size == 0)
            RaiseEngineError(DUVUZO_UNCOMPRESS, TEngineErrorContext{});
        const std::vector<uint8_t> packed = UnpackSized(Reader, size);
        TExpToken *tree = nullptr;
        // The tree must use up the packed bytes exactly: if 36 of 40 bytes are consumed, the reply
        // is refused. The tree has no owner yet at this point, so it is freed by hand before the
        // error is raised.
        if (UnpackExpression(packed.data(), packed.size(), tree, DUVUZO_UNCOMPRESS, legacyKinds) != packed.size()) {
            FreeExpression(tree);
            RaiseEngineError(DUVUZO_UNCOMPRESS, TEngineErrorContext{});
        }
        // From here the list owns the tree, and an error in a later field frees it along with the
        // others.
        trees.emplace_back(tree);
        if (legacyKinds)
            FromLegacyTokenTypes(tree);
        // A plain pointer into a tree owned by the list. FResultSetTrees must therefore hold these
        // trees for as long as the mapping is in use.
        field.ExpressionTokens = tree;
    }
    FCursor.SetFieldMapping(fields);
    // The mapping now points into the new trees; the old ones go.
    FResultSetTrees = std::move(trees);
}

void TRemoteCursor::UnpackResultSetCursorInfo(TParamReader &Reader) {
    // The order is the one used when opening: read, check and select the index, and apply the
    // position last, when the bookmark's size is right.
    TCursorInfo info = ReadCursorInfo(Reader);
    const auto indexPos = Reader.UnpackValue<uint8_t>();
    CheckIndexSlot(indexPos);
    FCursor.SelectIndex(indexPos);
    ApplyCursorInfo(info);
    // Records kept from an earlier execution do not belong to the new result.
    FLocalReply.clear();
    FLocalReader.reset();
    FLastRequestCode = 0;
    FReadWithExecution = false;
    // A canned result is the statement's own temporary table: no one else
    // moves or changes it on the server.
    FAtExecutedBegin = FCursor.FBOF && FCursor.FTemporary && FCursor.FResultSet;
    // Two flags with different lives: FAtExecutedBegin ends with the next request, while this one
    // survives it, so the remembered position can be used for the next execution.
    FHasExecutedPosition = FAtExecutedBegin;
    if (FHasExecutedPosition) {
        // The position this execution ended at is the guess for where the next one will end.
        // PackReadWithExecution sends it and TakeReadWithExecution checks it.
        FExecutedBookmark = PositionBookmark();
        FExecutedBOF = FCursor.FBOF;
        FExecutedEOF = FCursor.FEOF;
    }
}

bool TRemoteCursor::CanReadWithExecution() const {
    // A read can go along only if an earlier execution left a position to guess from, the result
    // is the statement's own temporary table, and the client reads at least one record at a time.
    return FHasExecutedPosition && FCursor.FTemporary && FCursor.FResultSet && FCursor.FRecordsToRead > 0;
}

void TRemoteCursor::PackReadWithExecution(TParamWriter &Writer) {
    // From here on, whatever becomes of the exchange, the server's cursor
    // may stand past the client's, and earlier records are no answer.
    FReadWithExecution = true;
    FLocalReply.clear();
    FLocalReader.reset();
    // What ReadRecord packs for its request, at the position expected.
    Writer.PackValue(FCursor.FRemoteID);
    // These values must keep the layout that Request, PackPosition and ReadRecord produce
    // together: handle, bookmark, BOF, EOF, count. Change one place and the other has to follow.
    // The remembered position is used because the new one is not known until the execution
    // replies.
    Writer.Pack(FExecutedBookmark.data(), static_cast<uint32_t>(FExecutedBookmark.size()));
    Writer.PackValue<uint8_t>(FExecutedBOF ? 1 : 0);
    Writer.PackValue<uint8_t>(FExecutedEOF ? 1 : 0);
    Writer.PackValue(FCursor.FRecordsToRead);
}

void TRemoteCursor::TakeReadWithExecution() {
    // The read assumed the position this execution's reply gave before it
    // came; only then is its reply the one GetNextRecord would get.
    const bool expected = FAtExecutedBegin && FCursor.FBOF == FExecutedBOF && FCursor.FEOF == FExecutedEOF &&
                          PositionBookmark() == FExecutedBookmark;
    // The count that went out with the read. ReadRecord compares it later, because FRecordsToRead
    // may have changed by then.
    const int32_t count = FCursor.FRecordsToRead;
    TRemoteChannel &channel = Channel();
    // Received even when the position was not the expected one: the reply is on its way regardless
    // and would otherwise be taken for the answer to the next request.
    const bool received = channel.ReceiveFollower([this] { Receive(); });
    // Set again because UnpackResultSetCursorInfo clears it while the execution's reply is read,
    // and the server has run the read since then.
    FReadWithExecution = true;
    // No kept reply, but the flag stands, so the next request first puts the server's cursor back
    // to the start.
    if (!received || !expected || channel.GetResultCode() != 0)
        return;
    KeepReply(channel.Reader());
    // No Request ran for this read, so its code is noted here; without it NeedsRemoteRead would
    // ask the server for records that are already kept.
    FLastRequestCode = REQUEST_GETNEXTRECORD;
    FReadAheadCount = count;
}

void TRemoteCursor::DropReadWithExecution() {
    // The reply is taken off the channel and ignored. The server may have moved its cursor all the
    // same, so the flag is set and the next request puts it back.
    Channel().ReceiveFollower([this] { Receive(); });
    FReadWithExecution = true;
    FLocalReply.clear();
    FLocalReader.reset();
}

// Undoes a read that went along with an execution but was not used, by sending the server's cursor
// to the start and taking over that position.
void TRemoteCursor::CatchUpReadWithExecution(uint16_t Code) {
    if (!FReadWithExecution)
        return;
    // Cleared before the request below, since Request calls this method again; left set, the two
    // would call each other without end.
    FReadWithExecution = false;
    FLocalReply.clear();
    FLocalReader.reset();
    // With no code remembered, the next record read goes to the server.
    FLastRequestCode = 0;
    // A request to the start puts it back itself.
    if (Code != REQUEST_SETTOBEGIN)
        Request(REQUEST_SETTOBEGIN, nullptr, [&](TParamReader &Reader) { UnpackCursorInfo(Reader); });
}

void TRemoteCursor::GetBookmark(std::span<uint8_t> Bookmark) const {
    // Zeros first, then as many bytes as both sides have: a 12-byte bookmark in a 20-byte span
    // leaves 8 zeros at the end, and an empty one leaves zeros throughout.
    std::fill(Bookmark.begin(), Bookmark.end(), uint8_t(0));
    std::memcpy(Bookmark.data(), FBookmark.data(), std::min(Bookmark.size(), FBookmark.size()));
}

std::vector<uint8_t> TRemoteCursor::PositionBookmark() const {
    // Sized by the active index whatever FBookmark holds, so the server gets the full length.
    std::vector<uint8_t> bookmark(size_t(FCursor.GetBookmarkSize()), 0);
    GetBookmark(bookmark);
    return bookmark;
}

// The client's idea of the position goes along with the request: the bookmark, then BOF and EOF.
// Requests that set a position outright, such as those to the start or the end, do without it.
void TRemoteCursor::PackPosition(TParamWriter &Writer) const {
    const std::vector<uint8_t> bookmark = PositionBookmark();
    Writer.Pack(bookmark.data(), static_cast<uint32_t>(bookmark.size()));
    Writer.PackValue<uint8_t>(FCursor.FBOF ? 1 : 0);
    Writer.PackValue<uint8_t>(FCursor.FEOF ? 1 : 0);
}

std::vector<uint8_t> TRemoteCursor::UnpackSized(TParamReader &Reader, int32_t Size) {
    // The size was sent as a number of its own ahead of the value. It has to equal the length of
    // the next value, looked at without consuming it, before memory is taken, so a false size of
    // two billion fails here and allocates nothing.
    const std::optional<uint32_t> length = Reader.PeekLength();
    if (Size < 0 || !length || *length != uint32_t(Size))
        RaiseEngineError(DUVUZO_UNCOMPRESS, TEngineErrorContext{});
    std::vector<uint8_t> bytes(static_cast<size_t>(Size));
    Reader.UnpackExactly(bytes.data(), static_cast<uint32_t>(Size));
    return bytes;
}

std::vector<uint8_t> TRemoteCursor::UnpackRecord(TParamReader &Reader) const {
    std::vector<uint8_t> record(size_t(FCursor.FRecordSize));
    Reader.UnpackExactly(record.data(), static_cast<uint32_t>(record.size()));
    return record;
}

// Takes one record's part of a reply: result code, cursor information, record. In a kept reply
// several such parts follow one another, so a call must consume exactly one.
uint16_t TRemoteCursor::ReadResultInfoRecord(TParamReader &Reader, uint8_t *RecordBuffer) {
    const auto result = Reader.UnpackValue<uint16_t>();
    TCursorInfo info = ReadCursorInfo(Reader);
    std::vector<uint8_t> record;
    // The record's place is in the reply even when the result is an error. It has to be skipped,
    // or the next call would start reading in the middle of this part.
    if (result == 0)
        record = UnpackRecord(Reader);
    else
        Reader.SkipUnpack();
    // Applied after the record has been unpacked, so a damaged reply moves neither the position
    // nor the caller's buffer.
    ApplyCursorInfo(info);
    // On an error result the caller gets a zeroed record rather than the old contents. Without a
    // buffer just the position changes.
    if (RecordBuffer != nullptr) {
        if (record.empty())
            std::memset(RecordBuffer, 0, size_t(FCursor.FRecordSize));
        else
            std::memcpy(RecordBuffer, record.data(), record.size());
    }
    return result;
}

// Navigation ------------------------------------------------------------------------------

void TRemoteCursor::SetToBegin() {
    // Right after an execution the cursor already stands at the start, so the round trip is saved.
    // Skipping it also preserves a read that came with the execution, which a request would throw
    // away.
    if (FAtExecutedBegin)
        return;
    Request(REQUEST_SETTOBEGIN, nullptr, [&](TParamReader &Reader) { UnpackCursorInfo(Reader); });
}

void TRemoteCursor::SetToEnd() {
    Request(REQUEST_SETTOEND, nullptr, [&](TParamReader &Reader) { UnpackCursorInfo(Reader); });
}

bool TRemoteCursor::SetToRecordNumber(int32_t Value) {
    Request(
        REQUEST_SETTORECNO, [&](TParamWriter &Writer) { Writer.PackValue(Value); },
        [&](TParamReader &Reader) { UnpackCursorInfo(Reader); });
    // True whenever the request returns; where the cursor ended up is in the position taken from
    // the reply.
    return true;
}

bool TRemoteCursor::NeedsRemoteRead(uint16_t Code) const {
    // Kept records serve only the kind of read that fetched them. If a next read brought three and
    // one has been used, another next read is answered locally, while a prior read goes to the
    // server.
    return FLocalReader == nullptr || FLocalReader->RemainingSize() == 0 || FLastRequestCode != Code;
}

void TRemoteCursor::KeepReply(TParamReader &Reader) {
    // The frame's length is worked out from what is left to read, so nothing may have been
    // unpacked from Reader yet. With 300 bytes left, the total is FrameHeaderSize plus 300.
    const uint32_t total = FrameHeaderSize + Reader.RemainingSize();
    const uint8_t *frame = Channel().GetReceiveBuffer();
    // Copied, because the channel's receive buffer is used again by the next exchange, which may
    // come before the kept records are used up. The new reader works on the copy, header included.
    FLocalReply.assign(frame, frame + total);
    FLocalReader = std::make_unique<TParamReader>(FLocalReply.data(), total);
}

uint16_t TRemoteCursor::ReadRecord(uint16_t Code, uint8_t *RecordBuffer) {
    // The read that went with the execution answers the first next read
    // from the result's start, asked with the same count; anything else
    // puts the server's cursor back first (Request).
    if (FReadWithExecution && FAtExecutedBegin && Code == REQUEST_GETNEXTRECORD && FLocalReader != nullptr &&
        FCursor.FRecordsToRead == FReadAheadCount) {
        // The server stands where an ordinary next read would have left it, so there is nothing to
        // put back, and later next reads go on through the kept reply.
        FReadWithExecution = false;
        // The record handed out below moves the cursor away from the start, so SetToBegin must
        // send its request again.
        FAtExecutedBegin = false;
    }
    // A read that came with the execution but does not fit goes to the server too; Request then
    // drops its records and puts the cursor back before this code is sent.
    if (FReadWithExecution || NeedsRemoteRead(Code)) {
        Request(
            Code,
            [&](TParamWriter &Writer) {
                PackPosition(Writer);
                Writer.PackValue(FCursor.FRecordsToRead);
            },
            // The reply is kept whole; its records are read below, one a call.
            [&](TParamReader &Reader) { KeepReply(Reader); });
    }
    // With FRecordsToRead at 3, the first call fetches up to three records and the following calls
    // take theirs from here without a request. The position advances by one record a call, not by
    // the whole batch.
    return ReadResultInfoRecord(*FLocalReader, RecordBuffer);
}

uint16_t TRemoteCursor::GetNextRecord(uint8_t *RecordBuffer) {
    return ReadRecord(REQUEST_GETNEXTRECORD, RecordBuffer);
}

uint16_t TRemoteCursor::GetPriorRecord(uint8_t *RecordBuffer) {
    return ReadRecord(REQUEST_GETPRIORRECORD, RecordBuffer);
}

uint16_t TRemoteCursor::GetCurrentRecord(uint8_t *RecordBuffer, bool LockIt) {
    uint16_t result = 0;
    // The request has a place for the record in any case: the caller's bytes, or zeros when there
    // is no buffer. A buffer that is passed must therefore hold a full record of valid bytes
    // before the call.
    std::vector<uint8_t> sent(size_t(FCursor.FRecordSize), 0);
    if (RecordBuffer != nullptr)
        std::memcpy(sent.data(), RecordBuffer, sent.size());
    Request(
        REQUEST_GETCURRECORD,
        [&](TParamWriter &Writer) {
            PackPosition(Writer);
            Writer.Pack(sent.data(), static_cast<uint32_t>(sent.size()));
            Writer.PackValue<uint8_t>(LockIt ? 1 : 0);
        },
        [&](TParamReader &Reader) { result = ReadResultInfoRecord(Reader, RecordBuffer); });
    // The server holds the edit's lock; the client notes it as its own.
    if (result == 0 && LockIt)
        NoteEditLock();
    return result;
}

// The server makes the copy; the client then gives the copied BLOB fields local buffers that are
// tied to the server's handles.
uint16_t TRemoteCursor::CloneCurrentRecord(uint8_t *RecordBuffer) {
    uint16_t result = 0;
    Request(
        REQUEST_CLONECURRECORD, [&](TParamWriter &Writer) { PackPosition(Writer); },
        [&](TParamReader &Reader) { result = ReadResultInfoRecord(Reader, RecordBuffer); });
    // On an error the record is zeroed, and without a buffer there are no fields to rework.
    if (result != 0 || RecordBuffer == nullptr)
        return result;
    FCursor.ForEachBlobField(false, [&](uint16_t Number, const TFieldDefinition &Field) {
        // The byte at the field's offset is its NULL mark, 0 for NULL. Such a field has no value
        // to take over.
        if (RecordBuffer[Field.Offset] == 0)
            return;
        // The field names the server's handle, never one of the client's:
        // the value starts as a new one, empty, and goes back under it.
        // The field stays non-NULL: the value is the server's.
        const int32_t serverHandle = TDataCursor::BlobHandleIn(Field, RecordBuffer);
        // Overwrites the reference in the field, which is why the server's handle was read out
        // just before.
        FCursor.PutBlobReference(Number, RecordBuffer, false, 0, false);
        int32_t size = 0;
        FCursor.OpenBlobValue(Number, RecordBuffer, bmReadWrite, false, false, size, true);
        // PackDirtyBlobs sends this number with the value, so the server can match it to the BLOB
        // it holds.
        FCursor.CheckBlobHandle(Number, RecordBuffer, false).SetRemoteID(serverHandle);
        RecordBuffer[Field.Offset] = 1;
    });
    return result;
}

bool TRemoteCursor::Pessimistic() const {
    // Edit locks are noted on the client only under the pessimistic protocol, and not for a table
    // opened exclusively or marked read-only. NoteEditLock and DropEditLock share this test, so
    // what one sets the other can remove.
    return FCursor.DataSession().LockProtocol() == lpPessimistic && !FCursor.FExclusive && !FCursor.FMarkedReadOnly;
}

void TRemoteCursor::NoteEditLock() {
    TDataTable &table = FCursor.OpenTable();
    const int32_t number = FCursor.FCurRecordNumber;
    // No lock is noted without a real record number, under a table lock, or twice for the same
    // record.
    if (Pessimistic() && number > 0 && !table.TableIsLocked() && !table.RecordIsLocked(number))
        table.LockRecord(number);
}

bool TRemoteCursor::SetToBookmark(std::span<const uint8_t> Bookmark, bool NearSet, bool SuppressChangeDetection) {
    // A bookmark of another size belongs to a different index layout, so the answer is false and
    // nothing is sent.
    if (Bookmark.size() != size_t(FCursor.GetBookmarkSize()))
        return false;
    bool reached = false;
    Request(
        REQUEST_SETTOBOOKMARK,
        [&](TParamWriter &Writer) {
            Writer.Pack(Bookmark.data(), static_cast<uint32_t>(Bookmark.size()));
            Writer.PackValue<uint8_t>(NearSet ? 1 : 0);
            Writer.PackValue<uint8_t>(SuppressChangeDetection ? 1 : 0);
        },
        [&](TParamReader &Reader) {
            // The verdict comes before the cursor information, and the position is taken over
            // whether or not the bookmark was reached.
            reached = Reader.UnpackBoolean();
            UnpackCursorInfo(Reader);
        });
    return reached;
}

// Record changes --------------------------------------------------------------------------

void TRemoteCursor::PackDirtyBlobs(TParamWriter &Writer) const {
    const TBlobHandles &blobs = FCursor.FBlobBuffers;
    // Gathered first, because the number of values has to be packed before the first of them.
    std::vector<const TBlobBuffer *> dirty;
    for (size_t i = 0; i < blobs.Count(); ++i) {
        const TBlobBuffer &buffer = *blobs.At(i).Buffer;
        // Unchanged values stay at home, and so do buffers opened in copy mode.
        if (buffer.IsDirty() && buffer.OpenMode() != bmCopy)
            dirty.push_back(&buffer);
    }
    Writer.PackValue(static_cast<int32_t>(dirty.size()));
    for (const TBlobBuffer *buffer : dirty) {
        Writer.PackValue(buffer->RemoteID());
        Writer.PackValue<uint8_t>(buffer->EngineAllocated() ? 1 : 0);
        // A negative size counts as empty. For size 0 no bytes follow at all, so the receiver has
        // to read them only when the size is above zero.
        const int32_t size = std::max(buffer->Size(), 0);
        Writer.PackValue(size);
        if (size > 0)
            Writer.Pack(buffer->Buffer(), static_cast<uint32_t>(size));
    }
}

void TRemoteCursor::ChangeRecord(uint16_t Code, const uint8_t *RecordBuffer,
                                 const std::function<void(TParamWriter &)> &Flags, bool WithBlobs) {
    // The shared layout of append, modify and delete: position, record, the operation's flags,
    // then the changed BLOBs if wanted. Flags is called unconditionally and must not be empty.
    Request(
        Code,
        [&](TParamWriter &Writer) {
            PackPosition(Writer);
            Writer.Pack(RecordBuffer, static_cast<uint32_t>(FCursor.FRecordSize));
            Flags(Writer);
            if (WithBlobs)
                PackDirtyBlobs(Writer);
        },
        [&](TParamReader &Reader) { UnpackCursorInfo(Reader); });
}

void TRemoteCursor::AppendRecord(const uint8_t *RecordBuffer, bool RefreshFilter) {
    ChangeRecord(
        REQUEST_APPENDRECORD, RecordBuffer,
        [&](TParamWriter &Writer) { Writer.PackValue<uint8_t>(RefreshFilter ? 1 : 0); }, true);
    // Runs only after the request has returned. If it throws, the BLOB values stay and the append
    // can be tried again with them.
    FCursor.FreeAllBlobs(true, true);
}

void TRemoteCursor::ModifyRecord(const uint8_t *RecordBuffer, bool UnlockIt, bool RefreshFilter) {
    // Noted before the request, because the reply may put the cursor on another record. If record
    // 7 is edited and the reply leaves the cursor on 9, the lock to drop is still the one on 7.
    const int32_t edited = FCursor.FCurRecordNumber;
    ChangeRecord(
        REQUEST_MODIFYRECORD, RecordBuffer,
        [&](TParamWriter &Writer) {
            Writer.PackValue<uint8_t>(UnlockIt ? 1 : 0);
            Writer.PackValue<uint8_t>(RefreshFilter ? 1 : 0);
        },
        true);
    // The server let go of the values it wrote; ours must go too, or the
    // next change would send them under handles the server no longer has.
    FCursor.FreeAllBlobs(true, true);
    if (UnlockIt)
        DropEditLock(edited);
}

void TRemoteCursor::DropEditLock(int32_t RecordNumber) {
    TDataTable &table = FCursor.OpenTable();
    // Mirrors NoteEditLock. The check that the record is locked matters because the edit may not
    // have taken a lock.
    if (Pessimistic() && RecordNumber > 0 && !table.TableIsLocked() && table.RecordIsLocked(RecordNumber))
        table.UnlockRecord(RecordNumber);
}

void TRemoteCursor::DeleteRecord(const uint8_t *RecordBuffer, bool RefreshFilter) {
    // No BLOB values go along, and the client's buffers are left as they are.
    ChangeRecord(
        REQUEST_DELETERECORD, RecordBuffer,
        [&](TParamWriter &Writer) { Writer.PackValue<uint8_t>(RefreshFilter ? 1 : 0); }, false);
}

void TRemoteCursor::CancelRecord() {
    Request(REQUEST_CANCELRECORD, nullptr);
    // The reply brings no cursor information, so the current record is still the one whose edit
    // was cancelled.
    DropEditLock(FCursor.FCurRecordNumber);
}

// Locks, semaphores and flushes ------------------------------------------------------------

void TRemoteCursor::LockTable() {
    // The server goes first: if it refuses and the request throws, the client's table is not
    // marked as locked.
    Request(REQUEST_LOCKTABLE, nullptr, [&](TParamReader &Reader) { UnpackCursorInfo(Reader); });
    FCursor.OpenTable().LockTable();
}

void TRemoteCursor::UnlockTable() {
    Request(REQUEST_UNLOCKTABLE, nullptr);
    FCursor.OpenTable().UnlockTable();
}

void TRemoteCursor::UnlockRecord(int32_t RecordToUnlock) {
    Request(REQUEST_UNLOCKRECORD, [&](TParamWriter &Writer) {
        PackPosition(Writer);
        Writer.PackValue(RecordToUnlock);
    });
}

bool TRemoteCursor::LockSemaphore(int32_t Semaphore) {
    return SemaphoreRequest(REQUEST_LOCKSEMAPHORE, Semaphore);
}

bool TRemoteCursor::UnlockSemaphore(int32_t Semaphore) {
    return SemaphoreRequest(REQUEST_UNLOCKSEMAPHORE, Semaphore);
}

// The server's yes or no is handed on, so a semaphore that could not be had is an ordinary false
// and not an exception.
bool TRemoteCursor::SemaphoreRequest(uint16_t Code, int32_t Semaphore) {
    bool result = false;
    Request(
        Code, [&](TParamWriter &Writer) { Writer.PackValue(Semaphore); },
        [&](TParamReader &Reader) { result = Reader.UnpackBoolean(); });
    return result;
}

void TRemoteCursor::FlushBuffers(bool ForceFlush, bool AdjustBuffers, bool ForceDataHeader, bool ForceIndexHeader,
                                 bool ForceBlobHeader) {
    Request(REQUEST_FLUSHBUFFERS, [&](TParamWriter &Writer) {
        // The order of this list is the order of the bytes sent; rearranging it changes what the
        // server is told. The same goes for the other flag lists below.
        for (bool flag : {ForceFlush, AdjustBuffers, ForceDataHeader, ForceIndexHeader, ForceBlobHeader})
            Writer.PackValue<uint8_t>(flag ? 1 : 0);
    });
}

void TRemoteCursor::FlushOSBuffers() {
    Request(REQUEST_FLUSHOSBUFFERS, nullptr);
}

int64_t TRemoteCursor::TableSize() {
    int64_t size = 0;
    Request(REQUEST_TABLESIZE, nullptr, [&](TParamReader &Reader) { size = Reader.UnpackValue<int64_t>(); });
    return size;
}

void TRemoteCursor::SetToDataCursor(const TDataCursor &Source) {
    Request(
        REQUEST_SETTOCURSOR,
        [&](TParamWriter &Writer) {
            // Two positions travel: this cursor's own, then the source's handle and the position
            // its client side holds, which the server needs as the source may have read ahead from
            // kept records.
            PackPosition(Writer);
            Writer.PackValue(Source.FRemoteID);
            if (Source.FRemote)
                Source.FRemote->PackPosition(Writer);
        },
        [&](TParamReader &Reader) { UnpackCursorInfo(Reader); });
}

// Find, ranges and indexes ---------------------------------------------------------------

bool TRemoteCursor::Find(const uint8_t *Key, int32_t SearchFieldCount, bool IsSoftSeek, int32_t PartialLength,
                         uint8_t *NewRecordBuffer) {
    // Key must point to as many bytes as a bookmark of the active index has, even when fewer
    // fields are searched.
    const auto keySize = static_cast<uint32_t>(FCursor.GetBookmarkSize());
    bool found = false;
    Request(
        REQUEST_FIND,
        [&](TParamWriter &Writer) {
            PackPosition(Writer);
            Writer.Pack(Key, keySize);
            Writer.PackValue(SearchFieldCount);
            Writer.PackValue<uint8_t>(IsSoftSeek ? 1 : 0);
            Writer.PackValue(static_cast<uint16_t>(PartialLength));
            // Tells the server whether to add the record. ReadFound decides by the same pointer
            // whether to read one, so the two must agree.
            Writer.PackValue<uint8_t>(NewRecordBuffer != nullptr ? 1 : 0);
        },
        [&](TParamReader &Reader) { found = ReadFound(Reader, NewRecordBuffer); });
    return found;
}

bool TRemoteCursor::ReadFound(TParamReader &Reader, uint8_t *NewRecordBuffer) {
    const bool found = Reader.UnpackBoolean();
    TCursorInfo info = ReadCursorInfo(Reader);
    std::vector<uint8_t> record;
    // The record is in the reply if it was asked for, found or not, so it is read regardless of
    // the verdict.
    if (NewRecordBuffer != nullptr)
        record = UnpackRecord(Reader);
    ApplyCursorInfo(info);
    if (NewRecordBuffer != nullptr)
        std::memcpy(NewRecordBuffer, record.data(), record.size());
    return found;
}

bool TRemoteCursor::Locate(int32_t NumberOfFields, std::span<const uint16_t> Fields, const uint8_t *RecordBuffer,
                           bool IsCaseInsensitive, int32_t LastPartialLength, uint8_t *NewRecordBuffer) {
    // The caller checked the count against the list's 128 places.
    std::array<uint16_t, 128> fields{};
    // The list goes out at its full 128 places whatever the number of fields: with 3 fields, 125
    // zeros follow them. The number sent before it says how many count.
    std::copy_n(Fields.begin(), std::min<size_t>(size_t(NumberOfFields), fields.size()), fields.begin());
    bool found = false;
    Request(
        REQUEST_LOCATE,
        [&](TParamWriter &Writer) {
            PackPosition(Writer);
            Writer.PackValue(static_cast<uint16_t>(NumberOfFields));
            Writer.Pack(fields.data(), static_cast<uint32_t>(sizeof fields));
            Writer.Pack(RecordBuffer, static_cast<uint32_t>(FCursor.FRecordSize));
            Writer.PackValue<uint8_t>(IsCaseInsensitive ? 1 : 0);
            Writer.PackValue(static_cast<uint16_t>(LastPartialLength));
            Writer.PackValue<uint8_t>(NewRecordBuffer != nullptr ? 1 : 0);
        },
        [&](TParamReader &Reader) { found = ReadFound(Reader, NewRecordBuffer); });
    return found;
}

void TRemoteCursor::SetRange(const uint8_t *BeginKey, int32_t BeginFieldCount, const uint8_t *EndKey,
                             int32_t EndFieldCount) {
    const auto keySize = static_cast<uint32_t>(FCursor.GetBookmarkSize());
    Request(
        REQUEST_SETRANGE,
        [&](TParamWriter &Writer) {
            // Both keys are sent at the active index's full key size; the field counts say how
            // much of each is meant.
            PackPosition(Writer);
            Writer.Pack(BeginKey, keySize);
            Writer.PackValue(BeginFieldCount);
            Writer.Pack(EndKey, keySize);
            Writer.PackValue(EndFieldCount);
        },
        [&](TParamReader &Reader) { UnpackCursorInfo(Reader); });
    // Set after the request, so a refused range leaves the old state.
    FCursor.FRangeInEffect = true;
}

void TRemoteCursor::ResetRange() {
    Request(
        REQUEST_RESETRANGE, [&](TParamWriter &Writer) { PackPosition(Writer); },
        [&](TParamReader &Reader) { UnpackCursorInfo(Reader); });
    FCursor.FRangeInEffect = false;
}

void TRemoteCursor::SetIndexName(std::string_view Name) {
    // Kept until the new index is selected. If the old index has 20-byte bookmarks and the new one
    // 36-byte ones, applying it earlier would raise an error over a correct reply.
    TCursorInfo info;
    Request(
        REQUEST_SETINDEXNAME,
        [&](TParamWriter &Writer) {
            PackPosition(Writer);
            Writer.PackString(Name);
        },
        [&](TParamReader &Reader) { info = ReadCursorInfo(Reader); });
    // The range belonged to the index being left. The filters are worked out again once the new
    // index is in place.
    FCursor.FRangeInEffect = false;
    FCursor.SelectIndex(FCursor.FindIndexPos(Name));
    FCursor.UpdateFiltersInEffect();
    ApplyCursorInfo(info);
}

void TRemoteCursor::DeleteIndex(std::string_view Name) {
    // Held back for the same reason as in SetIndexName: the active index changes before the
    // position is applied.
    TCursorInfo info;
    Request(
        REQUEST_DELETEINDEX,
        [&](TParamWriter &Writer) {
            PackPosition(Writer);
            Writer.PackString(Name);
        },
        [&](TParamReader &Reader) { info = ReadCursorInfo(Reader); });
    // The client's copy of the definitions changes as the server's did.
    const int32_t pos = FCursor.FindIndexPos(Name);
    // Leaves the index that may be about to go before its definition is removed. The position of
    // the name has been looked up already.
    FCursor.SelectIndex(PrimaryIndexPos);
    FCursor.OpenTable().DeleteIndex(pos, true);
    FCursor.ReloadIndex(PrimaryIndexPos);
    FollowIndexMaintenance(FCursor);
    ApplyCursorInfo(info);
}

void TRemoteCursor::DeleteAllIndexes() {
    TCursorInfo info;
    Request(
        REQUEST_DELETEALLINDEXES, [&](TParamWriter &Writer) { PackPosition(Writer); },
        [&](TParamReader &Reader) { info = ReadCursorInfo(Reader); });
    TDataTable &table = FCursor.OpenTable();
    FCursor.SelectIndex(PrimaryIndexPos);
    // From the highest position down, so a removal does not shift the positions still to be
    // visited. The primary index goes last.
    for (int32_t pos = table.IndexCount(); pos >= PrimaryIndexPos; --pos)
        table.DeleteIndex(pos, true);
    FCursor.ReloadIndex(PrimaryIndexPos);
    FollowIndexMaintenance(FCursor);
    ApplyCursorInfo(info);
}

void TRemoteCursor::AddIndex(bool Primary, const TIndexDefinition &Definition, bool SendProgress, bool SendDataLost) {
    // Encoded ahead of the request, in the fixed-size form the server reads.
    std::array<uint8_t, IndexDefinitionSize> image{};
    EncodeIndexDefinition(Definition, image.data());
    TCursorInfo info;
    Request(
        Primary ? REQUEST_ADDPRIMARYINDEX : REQUEST_ADDSECONDARYINDEX,
        [&](TParamWriter &Writer) {
            PackPosition(Writer);
            Writer.Pack(image.data(), static_cast<uint32_t>(image.size()));
            Writer.PackValue<uint8_t>(SendProgress ? 1 : 0);
            // Servers before this version do not expect the byte, so it is left out for them and
            // not sent as 0.
            if (Session().RemoteEngineVersion() >= IndexDataLostVersion)
                Writer.PackValue<uint8_t>(SendDataLost ? 1 : 0);
        },
        [&](TParamReader &Reader) { info = ReadCursorInfo(Reader); });
    // The client's copy of the definitions changes as the server's did; a
    // new primary index changes the active one's layout when it is active.
    TDataTable &table = FCursor.OpenTable();
    if (Primary)
        table.AddPrimaryIndex(Definition);
    else
        table.AddSecondaryIndex(Definition);
    // The active position stays; its definition is loaded again in case the new index replaced it.
    FCursor.ReloadIndex(FCursor.FIndexPos);
    FollowIndexMaintenance(FCursor);
    ApplyCursorInfo(info);
}

// Whole tables ---------------------------------------------------------------------------

void TRemoteCursor::GetDataHeader(TDataHeader &Header, std::string &Password) {
    Request(
        REQUEST_GETDATAHEADER, [&](TParamWriter &Writer) { Writer.PackString(FCursor.FTableName); },
        [&](TParamReader &Reader) {
            uint8_t image[DataHeaderSize];
            Reader.UnpackExactly(image, sizeof image);
            // Read before the header is decoded, so a reply that breaks off here leaves both of
            // the caller's variables untouched.
            std::string password = Reader.UnpackString();
            DecodeDataHeader(image, Header);
            Password = std::move(password);
        });
}

void TRemoteCursor::DeleteTable() {
    Request(REQUEST_DELETETABLE, [&](TParamWriter &Writer) { Writer.PackString(FCursor.FTableName); });
}

void TRemoteCursor::RenameTable(std::string_view NewTableName) {
    Request(REQUEST_RENAMETABLE, [&](TParamWriter &Writer) {
        Writer.PackString(FCursor.FTableName);
        Writer.PackString(NewTableName);
    });
}

void TRemoteCursor::EmptyTable() {
    Request(REQUEST_EMPTYTABLE, nullptr, [&](TParamReader &Reader) { UnpackCursorInfo(Reader); });
}

bool TRemoteCursor::RepairTable(bool VerifyOnly, bool FixBlobSignatures, bool SendProgress, bool SendLog,
                                bool ForceIndexRebuild) {
    bool result = false;
    Request(
        REQUEST_REPAIRTABLE,
        [&](TParamWriter &Writer) {
            // The table goes by name, not by the open cursor's position. While the server works,
            // its progress and log messages arrive in Receive and are passed on from there.
            Writer.PackString(FCursor.FTableName);
            for (bool flag : {VerifyOnly, FixBlobSignatures, SendProgress, SendLog, ForceIndexRebuild})
                Writer.PackValue<uint8_t>(flag ? 1 : 0);
        },
        [&](TParamReader &Reader) { result = Reader.UnpackBoolean(); });
    return result;
}

void TRemoteCursor::UpgradeTable(bool SendProgress, bool SendLog) {
    Request(REQUEST_UPGRADETABLE, [&](TParamWriter &Writer) {
        Writer.PackString(FCursor.FTableName);
        for (bool flag : {SendProgress, SendLog})
            Writer.PackValue<uint8_t>(flag ? 1 : 0);
    });
}

// BLOBs ------------------------------------------------------------------------------------

std::vector<uint8_t> TRemoteCursor::OpenBlob(uint16_t FieldNum, uint8_t *RecordBuffer, uint8_t Mode,
                                             bool UsePhysicalFields, bool SystemBlob) {
    const auto recordSize = static_cast<size_t>(FCursor.FRecordSize);
    std::vector<uint8_t> record;
    std::vector<uint8_t> value;
    Request(
        REQUEST_OPENBLOB,
        [&](TParamWriter &Writer) {
            Writer.PackValue(FieldNum);
            Writer.Pack(RecordBuffer, static_cast<uint32_t>(recordSize));
            Writer.PackValue(Mode);
            Writer.PackValue<uint8_t>(UsePhysicalFields ? 1 : 0);
            Writer.PackValue<uint8_t>(SystemBlob ? 1 : 0);
        },
        [&](TParamReader &Reader) {
            // The record comes back and replaces the caller's, so RecordBuffer must be writable
            // and a full record long.
            record = UnpackRecord(Reader);
            const auto size = Reader.UnpackValue<int32_t>();
            // An empty value is just the size 0 with nothing after it, so reading further would
            // run into missing data.
            if (size != 0)
                value = UnpackSized(Reader, size);
        });
    // Done after the reply has been read in full, so a failed open leaves the caller's record
    // alone.
    std::copy(record.begin(), record.end(), RecordBuffer);
    return value;
}

void TRemoteCursor::FreeBlob(uint16_t FieldNum, const uint8_t *RecordBuffer, bool UsePhysicalFields, bool SystemBlob) {
    Request(REQUEST_FREEBLOB, [&](TParamWriter &Writer) {
        Writer.PackValue(FieldNum);
        Writer.Pack(RecordBuffer, static_cast<uint32_t>(FCursor.FRecordSize));
        Writer.PackValue<uint8_t>(UsePhysicalFields ? 1 : 0);
        Writer.PackValue<uint8_t>(SystemBlob ? 1 : 0);
    });
}

void TRemoteCursor::FreeAllBlobs(bool ForceFree) {
    Request(REQUEST_FREEALLBLOBS, [&](TParamWriter &Writer) { Writer.PackValue<uint8_t>(ForceFree ? 1 : 0); });
}

void TRemoteCursor::GetTextIndexParams() {
    Request(REQUEST_TEXTINDEXPARAMS, nullptr, [&](TParamReader &Reader) { UnpackTextIndexParams(Reader); });
}

void TRemoteCursor::PackTextIndexParams(TParamWriter &Writer, const TLocaleStringList *StopWords,
                                        const TCharSet &SpaceChars, const TCharSet &IncludeChars) {
    // Without a list -1 is sent and an empty list sends 0, so the receiver can tell the two apart.
    Writer.PackValue<int32_t>(StopWords != nullptr ? StopWords->Count() : -1);
    if (StopWords != nullptr)
        for (int32_t i = 0; i < StopWords->Count(); ++i)
            Writer.PackString(StopWords->Strings(i));
    Writer.PackString(CharSetToString(SpaceChars));
    Writer.PackString(CharSetToString(IncludeChars));
}

void TRemoteCursor::UnpackTextIndexParams(TParamReader &Reader) {
    // Collected first, so the cursor's settings are replaced as a whole or not at all.
    std::vector<std::string> stopWords;
    const auto count = Reader.UnpackValue<int32_t>();
    // Both -1 and 0 mean that no words follow, and the cursor's list ends up empty either way.
    if (count > 0) {
        Reader.CheckCount(static_cast<uint32_t>(count));
        for (int32_t i = 0; i < count; ++i)
            stopWords.push_back(Reader.UnpackString());
    }
    std::string spaceChars = Reader.UnpackString();
    std::string includeChars = Reader.UnpackString();
    FCursor.FTextStopWords.Clear();
    for (const std::string &word : stopWords)
        FCursor.FTextStopWords.Add(word);
    FCursor.FTextSpaceChars = StringToCharSet(spaceChars);
    FCursor.FTextIncludeChars = StringToCharSet(includeChars);
}

// Creating and changing tables ---------------------------------------------------------

void TRemoteCursor::PackTableLayout(TParamWriter &Writer, const TTableLayout &Layout,
                                    const std::function<void(TParamWriter &)> &Between) {
    // The values have no names on the wire, so this order is the format. CreateTable and
    // AlterTable share it and differ in what they put before it and in Between.
    Writer.PackValue(Layout.LocaleID);
    Writer.PackValue(Layout.UserMajorVersion);
    Writer.PackValue(Layout.UserMinorVersion);
    Writer.PackValue<uint8_t>(Layout.Encrypted ? 1 : 0);
    Writer.PackString(Layout.Password);
    Writer.PackString(Layout.Description);
    Writer.PackValue(Layout.IndexPageSize);
    Writer.PackValue(Layout.BlobBlockSize);
    Writer.PackValue(Layout.LastAutoIncID);
    // The caller's own part goes in the middle, ahead of the fields: text index parameters and
    // then its flags. Appending it at the end would shift everything that follows.
    Between(Writer);
    std::array<uint8_t, FieldDefinitionSize> field{};
    Writer.PackValue(static_cast<uint16_t>(Layout.Fields.size()));
    for (const TFieldDefinition &definition : Layout.Fields) {
        EncodeFieldDefinition(definition, field.data());
        Writer.Pack(field.data(), static_cast<uint32_t>(field.size()));
    }
    std::array<uint8_t, IndexDefinitionSize> index{};
    auto packIndex = [&](const TIndexDefinition &Definition) {
        EncodeIndexDefinition(Definition, index.data());
        Writer.Pack(index.data(), static_cast<uint32_t>(index.size()));
    };
    // The count leaves out one entry although the whole list is sent: four definitions give 3,
    // then all four images, then the text index. The list must hold at least one, since an empty
    // one would wrap the count to 255.
    Writer.PackValue(static_cast<uint8_t>(Layout.Indexes.size() - 1));
    for (const TIndexDefinition &definition : Layout.Indexes)
        packIndex(definition);
    packIndex(Layout.TextIndex);
}

void TRemoteCursor::CreateTable(const TTableLayout &Layout, const TLocaleStringList *StopWords,
                                const TCharSet &SpaceChars, const TCharSet &IncludeChars, bool Overwrite) {
    Request(REQUEST_CREATETABLE, [&](TParamWriter &Writer) {
        Writer.PackString(FCursor.FTableName);
        Writer.PackValue<uint8_t>(FCursor.FTemporary ? 1 : 0);
        PackTableLayout(Writer, Layout, [&](TParamWriter &Inner) {
            PackTextIndexParams(Inner, StopWords, SpaceChars, IncludeChars);
            // Sent inside the layout, right after the text index parameters, and not at the end of
            // the request.
            Inner.PackValue<uint8_t>(Overwrite ? 1 : 0);
        });
    });
}

void TRemoteCursor::AlterTable(const TTableLayout &Layout, const TLocaleStringList *StopWords,
                               const TCharSet &SpaceChars, const TCharSet &IncludeChars, bool SuppressBackups,
                               bool SendProgress, bool SendDataLost) {
    Request(REQUEST_ALTERTABLE, [&](TParamWriter &Writer) {
        Writer.PackString(FCursor.FTableName);
        // Same layout as for creating, but without the temporary flag after the name and with
        // three flags in the middle.
        PackTableLayout(Writer, Layout, [&](TParamWriter &Inner) {
            PackTextIndexParams(Inner, StopWords, SpaceChars, IncludeChars);
            for (bool flag : {SuppressBackups, SendProgress, SendDataLost})
                Inner.PackValue<uint8_t>(flag ? 1 : 0);
        });
    });
}

void TRemoteCursor::OptimizeTable(std::string_view IndexName, bool SuppressBackups, bool SendProgress) {
    Request(REQUEST_OPTIMIZETABLE, [&](TParamWriter &Writer) {
        Writer.PackString(FCursor.FTableName);
        Writer.PackString(IndexName);
        Writer.PackValue<uint8_t>(SuppressBackups ? 1 : 0);
        Writer.PackValue<uint8_t>(SendProgress ? 1 : 0);
    });
}

void TRemoteCursor::CopyTable(std::string_view NewDataDirectoryName, std::string_view NewTableName, bool CopyIndexes,
                              bool SendProgress) {
    Request(
        REQUEST_COPYTABLE,
        [&](TParamWriter &Writer) {
            // The source is not named: it is the open cursor whose handle Request puts in front.
            Writer.PackString(NewDataDirectoryName);
            Writer.PackString(NewTableName);
            Writer.PackValue<uint8_t>(CopyIndexes ? 1 : 0);
            Writer.PackValue<uint8_t>(SendProgress ? 1 : 0);
        },
        [&](TParamReader &Reader) { UnpackCursorInfo(Reader); });
}

// Filters ----------------------------------------------------------------------------------

void TRemoteCursor::AddCallbackFilter(TFilter &Filter, bool UseExisting, bool CalculateCosts) {
    int32_t handle = 0;
    Request(
        REQUEST_ADDCALLBACKFILTER,
        [&](TParamWriter &Writer) {
            Writer.PackValue<uint8_t>(UseExisting ? 1 : 0);
            // Older servers read one more byte at this place. Leaving it out would make them take
            // the next flag for it.
            if (Session().RemoteEngineVersion() < FilterExtraByteVersion)
                Writer.PackValue<uint8_t>(0);
            Writer.PackValue<uint8_t>(CalculateCosts ? 1 : 0);
        },
        [&](TParamReader &Reader) { handle = Reader.UnpackValue<int32_t>(); });
    // Under this number the filter is later activated, deactivated and dropped. The server asks
    // for its verdicts through AnswerFilter.
    Filter.SetRemoteID(handle);
}

void TRemoteCursor::AddExpressionFilter(TFilter &Filter, bool FreeTokens, bool UseExisting, bool CalculateCosts) {
    const rtl::Currency version = Session().RemoteEngineVersion();
    TExpToken *tree = Filter.FilterTokens();
    std::vector<uint8_t> packed;
    // Packed before the request starts, so an expression that cannot be sent fails here with
    // nothing on its way.
    try {
        // The tree is renumbered for the packing only: the filter keeps it
        // in this engine's numbering.
        const bool legacyKinds = version <= LegacyTokenKindsVersion;
        if (legacyKinds)
            ToLegacyTokenTypes(tree);
        // Restores the numbering on leaving the block, also when the packing throws; otherwise the
        // filter would keep a tree that this engine misreads.
        rtl::TAtExit back([&] {
            if (legacyKinds)
                FromLegacyTokenTypes(tree);
        });
        PackExpression(tree, packed);
    } catch (const std::invalid_argument &) {
        FCursor.DataEngine().RaiseError(DUVUZO_INVALIDFILTER, {.DatabaseName = FCursor.ProperDataDirectoryName(),
                                                               .TableName = FCursor.ProperTableName(),
                                                               .Message = "filter expression cannot be sent"});
    }
    int32_t handle = 0;
    uint8_t level = 0;
    Request(
        REQUEST_ADDEXPRFILTER,
        [&](TParamWriter &Writer) {
            // Size first, then the bytes, the same pairing that UnpackSized expects on the way
            // back.
            Writer.PackValue(static_cast<int32_t>(packed.size()));
            Writer.Pack(packed.data(), static_cast<uint32_t>(packed.size()));
            // Passed on to the server; the client's own tree is not freed here.
            Writer.PackValue<uint8_t>(FreeTokens ? 1 : 0);
            Writer.PackValue<uint8_t>(UseExisting ? 1 : 0);
            if (version < FilterExtraByteVersion)
                Writer.PackValue<uint8_t>(0);
            Writer.PackValue<uint8_t>(CalculateCosts ? 1 : 0);
        },
        [&](TParamReader &Reader) {
            handle = Reader.UnpackValue<int32_t>();
            level = Reader.UnpackValue<uint8_t>();
            // Checked before the number is cast to the enumeration. The filter is changed after
            // the request, so a refused reply leaves it as it was.
            if (level > olFull)
                RaiseEngineError(DUVUZO_UNCOMPRESS, TEngineErrorContext{});
        });
    Filter.SetRemote(handle, static_cast<TOptimizeLevel>(level));
}

void TRemoteCursor::DropFilter(int32_t FilterID) {
    FilterRequest(REQUEST_DROPFILTER, FilterID);
}

void TRemoteCursor::ActivateFilter(int32_t FilterID) {
    FilterRequest(REQUEST_ACTIVATEFILTER, FilterID);
}

void TRemoteCursor::DeactivateFilter(int32_t FilterID) {
    FilterRequest(REQUEST_DEACTIVATEFILTER, FilterID);
}

void TRemoteCursor::FilterRequest(uint16_t Code, int32_t FilterID) {
    Request(
        Code,
        [&](TParamWriter &Writer) {
            PackPosition(Writer);
            Writer.PackValue(FilterID);
        },
        [&](TParamReader &Reader) {
            // Starts as the present value, so dropping or deactivating a filter, or an older
            // server that sends no time, leaves it unchanged.
            double executionTime = FCursor.FFilterExecutionTime;
            // The time stands ahead of the cursor information and must be consumed exactly when
            // the server sends it, or everything after it is misread.
            if (Code == REQUEST_ACTIVATEFILTER && Session().RemoteEngineVersion() >= FilterTimeVersion)
                executionTime = Reader.UnpackValue<double>();
            TCursorInfo info = ReadCursorInfo(Reader);
            FCursor.FFilterExecutionTime = executionTime;
            ApplyCursorInfo(info);
        });
}

// Record blocks ---------------------------------------------------------------------------

std::vector<uint8_t> TRemoteCursor::UnpackBlock(TParamReader &Reader, int32_t Count, size_t Size) {
    // Count must not be negative, as the conversion would make it huge; callers check counts that
    // come from a reply. Three records of 120 bytes arrive as one value of 360 bytes.
    std::vector<uint8_t> block(size_t(Count) * Size);
    Reader.UnpackExactly(block.data(), static_cast<uint32_t>(block.size()));
    return block;
}

void TRemoteCursor::PackBlocks(TParamWriter &Writer, int32_t NumRecords, std::span<const uint8_t> RecordsBuffer,
                               std::span<const uint8_t> BookmarksBuffer) const {
    Writer.PackValue(NumRecords);
    // The caller's buffers must hold NumRecords entries, packed without gaps at the record and
    // bookmark sizes now in effect.
    Writer.Pack(RecordsBuffer.data(), static_cast<uint32_t>(size_t(NumRecords) * size_t(FCursor.FRecordSize)));
    Writer.Pack(BookmarksBuffer.data(), static_cast<uint32_t>(size_t(NumRecords) * size_t(FCursor.GetBookmarkSize())));
}

uint16_t TRemoteCursor::ReadBlock(uint16_t Code, const std::function<void(TParamWriter &)> &Arguments,
                                  int32_t &NumRecords, std::span<uint8_t> RecordsBuffer,
                                  std::span<uint8_t> BookmarksBuffer) {
    // NumRecords works both ways: on entry the room in the buffers, on return the number of
    // records read.
    const int32_t capacity = NumRecords;
    const size_t recordSize = size_t(FCursor.FRecordSize), bookmarkSize = size_t(FCursor.GetBookmarkSize());
    uint16_t result = 0;
    int32_t count = 0;
    std::vector<uint8_t> records, bookmarks;
    Request(Code, Arguments, [&](TParamReader &Reader) {
        result = Reader.UnpackValue<uint16_t>();
        TCursorInfo info = ReadCursorInfo(Reader);
        count = Reader.UnpackValue<int32_t>();
        // More records than there is room for would overrun the caller's buffers, so the reply is
        // refused before the blocks are unpacked.
        if (count < 0 || count > capacity)
            RaiseEngineError(DUVUZO_UNCOMPRESS, TEngineErrorContext{});
        records = UnpackBlock(Reader, count, recordSize);
        bookmarks = UnpackBlock(Reader, count, bookmarkSize);
        ApplyCursorInfo(info);
    });
    // The whole room is cleared first: with space for 10 and 4 received, the last 6 entries are
    // zero and not left over from an earlier read. The buffers stay untouched if the request
    // throws.
    std::fill_n(RecordsBuffer.begin(), size_t(capacity) * recordSize, uint8_t{0});
    std::fill_n(BookmarksBuffer.begin(), size_t(capacity) * bookmarkSize, uint8_t{0});
    std::copy(records.begin(), records.end(), RecordsBuffer.begin());
    std::copy(bookmarks.begin(), bookmarks.end(), BookmarksBuffer.begin());
    NumRecords = count;
    return result;
}

uint16_t TRemoteCursor::ReadRecordBlock(uint16_t Code, int32_t &NumRecords, std::span<uint8_t> RecordsBuffer,
                                        std::span<uint8_t> BookmarksBuffer) {
    const int32_t capacity = NumRecords;
    // The first, next, prior and last reads differ just in their code; how many records are wanted
    // is their sole argument.
    return ReadBlock(
        Code, [&](TParamWriter &Writer) { Writer.PackValue(capacity); }, NumRecords, RecordsBuffer, BookmarksBuffer);
}

uint16_t TRemoteCursor::ReadFirstRecordBlock(int32_t &NumRecords, std::span<uint8_t> RecordsBuffer,
                                             std::span<uint8_t> BookmarksBuffer) {
    return ReadRecordBlock(REQUEST_READFIRSTRECORDBLOCK, NumRecords, RecordsBuffer, BookmarksBuffer);
}

uint16_t TRemoteCursor::ReadNextRecordBlock(int32_t &NumRecords, std::span<uint8_t> RecordsBuffer,
                                            std::span<uint8_t> BookmarksBuffer) {
    return ReadRecordBlock(REQUEST_READNEXTRECORDBLOCK, NumRecords, RecordsBuffer, BookmarksBuffer);
}

uint16_t TRemoteCursor::ReadPriorRecordBlock(int32_t &NumRecords, std::span<uint8_t> RecordsBuffer,
                                             std::span<uint8_t> BookmarksBuffer) {
    return ReadRecordBlock(REQUEST_READPRIORRECORDBLOCK, NumRecords, RecordsBuffer, BookmarksBuffer);
}

uint16_t TRemoteCursor::ReadLastRecordBlock(int32_t &NumRecords, std::span<uint8_t> RecordsBuffer,
                                            std::span<uint8_t> BookmarksBuffer) {
    return ReadRecordBlock(REQUEST_READLASTRECORDBLOCK, NumRecords, RecordsBuffer, BookmarksBuffer);
}

uint16_t TRemoteCursor::ReadAbsoluteRecordBlock(int32_t ReadOffset, int32_t &NumRecords,
                                                std::span<uint8_t> RecordsBuffer, std::span<uint8_t> BookmarksBuffer) {
    const int32_t capacity = NumRecords;
    return ReadBlock(
        REQUEST_READABSOLUTERECORDBLOCK,
        [&](TParamWriter &Writer) {
            // The offset goes ahead of the count.
            Writer.PackValue(ReadOffset);
            Writer.PackValue(capacity);
        },
        NumRecords, RecordsBuffer, BookmarksBuffer);
}

uint16_t TRemoteCursor::ReadBookmarkRecordBlock(int32_t ReadOffset, std::span<const uint8_t> BookmarkBuffer,
                                                bool ResetPosition, int32_t &NumRecords,
                                                std::span<uint8_t> RecordsBuffer, std::span<uint8_t> BookmarksBuffer) {
    const int32_t capacity = NumRecords;
    std::vector<uint8_t> bookmark(size_t(FCursor.GetBookmarkSize()), 0);
    // Fitted to the active index's size, cut or padded with zeros. SetToBookmark, in contrast,
    // refuses a bookmark of another size.
    std::copy_n(BookmarkBuffer.begin(), std::min(bookmark.size(), BookmarkBuffer.size()), bookmark.begin());
    return ReadBlock(
        REQUEST_READBOOKMARKRECORDBLOCK,
        [&](TParamWriter &Writer) {
            Writer.PackValue(ReadOffset);
            Writer.Pack(bookmark.data(), static_cast<uint32_t>(bookmark.size()));
            Writer.PackValue<uint8_t>(ResetPosition ? 1 : 0);
            Writer.PackValue(capacity);
        },
        NumRecords, RecordsBuffer, BookmarksBuffer);
}

void TRemoteCursor::RefreshRecordBlock(int32_t NumRecords, std::span<uint8_t> RecordsBuffer,
                                       std::span<uint8_t> BookmarksBuffer) {
    std::vector<uint8_t> records, bookmarks;
    Request(
        REQUEST_REFRESHRECORDBLOCK,
        [&](TParamWriter &Writer) { PackBlocks(Writer, NumRecords, RecordsBuffer, BookmarksBuffer); },
        [&](TParamReader &Reader) {
            TCursorInfo info = ReadCursorInfo(Reader);
            // The reply names no count: it must return as many records and bookmarks as were sent,
            // and another size is an error.
            records = UnpackBlock(Reader, NumRecords, size_t(FCursor.FRecordSize));
            bookmarks = UnpackBlock(Reader, NumRecords, size_t(FCursor.GetBookmarkSize()));
            ApplyCursorInfo(info);
        });
    // Both blocks are overwritten in place, after the reply has been read in full.
    std::copy(records.begin(), records.end(), RecordsBuffer.begin());
    std::copy(bookmarks.begin(), bookmarks.end(), BookmarksBuffer.begin());
}

void TRemoteCursor::ChangeRecordBlock(uint16_t Code, int32_t &Count, std::span<const uint8_t> ParamRecordBuffer,
                                      std::span<uint8_t> RecordBuffer, std::span<uint8_t> BookmarkBuffer) {
    const size_t recordSize = size_t(FCursor.FRecordSize), bookmarkSize = size_t(FCursor.GetBookmarkSize());
    // The entries are read before anything is sent: a block that does not
    // fit the fields goes nowhere.
    struct TEntry {
        const TFieldDefinition *Field;
        TFieldParam Param;
        std::span<const uint8_t> Bytes;
    };
    std::vector<TEntry> entries;
    size_t pos = 0;
    // Field numbers start at 1, and the parameters lie in the buffer in that order, without an
    // index to find them by.
    for (uint16_t number = 1; number <= FCursor.FieldCount(); ++number) {
        const TFieldDefinition &field = *FCursor.GetFieldDefinition(number);
        const size_t start = pos;
        TFieldParam param;
        // Moves pos past the entry it reads. An entry that does not fit its field raises an error
        // that names the field.
        if (!ReadFieldParam(ParamRecordBuffer, pos, field, param))
            RaiseEngineError(DUVUZO_OUTOFRANGE, TEngineErrorContext{.FieldName = field.FieldName});
        // The entry's raw bytes are what pos moved over: from 14 to 23 gives 9 bytes. They are a
        // view into the caller's buffer, not a copy.
        entries.push_back({&field, param, ParamRecordBuffer.subspan(start, pos - start)});
    }
    int32_t count = 0;
    std::vector<uint8_t> record, bookmark;
    Request(
        Code,
        [&](TParamWriter &Writer) {
            Writer.Pack(RecordBuffer.data(), static_cast<uint32_t>(recordSize));
            Writer.Pack(BookmarkBuffer.data(), static_cast<uint32_t>(bookmarkSize));
            for (const TEntry &entry : entries) {
                // Plain values go out just as the caller laid them out. BLOB entries have a wire
                // form of their own, built below.
                if (entry.Field->DataType != dtBlob) {
                    Writer.Pack(entry.Bytes.data(), static_cast<uint32_t>(entry.Bytes.size()));
                    continue;
                }
                std::array<uint8_t, WireBlobParamEntrySize> wire{};
                // One byte for the flag and the size in the four after it, in the machine's byte
                // order: 300 becomes 2C 01 00 00 on a little-endian machine. The content follows
                // as a separate value, even when it is empty.
                wire[0] = entry.Param.Flag;
                const auto size = static_cast<int32_t>(entry.Param.Bytes.size());
                std::memcpy(wire.data() + 1, &size, sizeof size);
                Writer.Pack(wire.data(), static_cast<uint32_t>(wire.size()));
                Writer.Pack(entry.Param.Bytes.data(), static_cast<uint32_t>(entry.Param.Bytes.size()));
            }
        },
        [&](TParamReader &Reader) {
            TCursorInfo info = ReadCursorInfo(Reader);
            count = Reader.UnpackValue<int32_t>();
            // One record is sent, so the number changed can be 0 or 1.
            if (count < 0 || count > 1)
                RaiseEngineError(DUVUZO_UNCOMPRESS, TEngineErrorContext{});
            // The record and its bookmark are in the reply even when the count is 0.
            record = UnpackBlock(Reader, 1, recordSize);
            bookmark = UnpackBlock(Reader, 1, bookmarkSize);
            ApplyCursorInfo(info);
        });
    std::copy(record.begin(), record.end(), RecordBuffer.begin());
    std::copy(bookmark.begin(), bookmark.end(), BookmarkBuffer.begin());
    Count = count;
}

void TRemoteCursor::AddRecordBlock(int32_t &RecordsAdded, std::span<const uint8_t> ParamRecordBuffer,
                                   std::span<uint8_t> RecordBuffer, std::span<uint8_t> BookmarkBuffer) {
    ChangeRecordBlock(REQUEST_ADDRECORDBLOCK, RecordsAdded, ParamRecordBuffer, RecordBuffer, BookmarkBuffer);
}

void TRemoteCursor::UpdateRecordBlock(int32_t &RecordsUpdated, std::span<const uint8_t> ParamRecordBuffer,
                                      std::span<uint8_t> RecordBuffer, std::span<uint8_t> BookmarkBuffer) {
    ChangeRecordBlock(REQUEST_UPDATERECORDBLOCK, RecordsUpdated, ParamRecordBuffer, RecordBuffer, BookmarkBuffer);
}

void TRemoteCursor::DeleteRecordBlock(int32_t NumRecords, int32_t &RecordsDeleted, std::span<uint8_t> RecordsBuffer,
                                      std::span<uint8_t> BookmarksBuffer) {
    int32_t deleted = 0;
    std::vector<uint8_t> records;
    Request(
        REQUEST_DELETERECORDBLOCK,
        [&](TParamWriter &Writer) { PackBlocks(Writer, NumRecords, RecordsBuffer, BookmarksBuffer); },
        [&](TParamReader &Reader) {
            TCursorInfo info = ReadCursorInfo(Reader);
            deleted = Reader.UnpackValue<int32_t>();
            // Cannot exceed what was sent; a larger number means a damaged reply.
            if (deleted < 0 || deleted > NumRecords)
                RaiseEngineError(DUVUZO_UNCOMPRESS, TEngineErrorContext{});
            // The full block comes back however many were deleted. No bookmarks do, so the
            // caller's bookmark buffer keeps its contents.
            records = UnpackBlock(Reader, NumRecords, size_t(FCursor.FRecordSize));
            ApplyCursorInfo(info);
        });
    std::copy(records.begin(), records.end(), RecordsBuffer.begin());
    RecordsDeleted = deleted;
}

// Streams and text files ------------------------------------------------------------------

void TRemoteCursor::SaveToStream(std::vector<uint8_t> &DestBuffer, uint8_t Mode, bool SendProgress) {
    std::vector<uint8_t> stream;
    Request(
        REQUEST_SAVETOSTREAM,
        [&](TParamWriter &Writer) {
            PackPosition(Writer);
            // Older servers know no mode and would take it for the progress flag.
            if (Session().RemoteEngineVersion() >= StreamModeVersion)
                Writer.PackValue(Mode);
            Writer.PackValue<uint8_t>(SendProgress ? 1 : 0);
        },
        [&](TParamReader &Reader) {
            const auto length = Reader.UnpackValue<int32_t>();
            if (length < 0)
                RaiseEngineError(DUVUZO_UNCOMPRESS, TEngineErrorContext{});
            // Sized by the length just checked; the stream must then have exactly that length. The
            // cursor information comes after it.
            stream.resize(size_t(length));
            Reader.UnpackExactly(stream.data(), static_cast<uint32_t>(length));
            UnpackCursorInfo(Reader);
        });
    // Replaced only now, so a failed request leaves the caller's buffer as it was.
    DestBuffer = std::move(stream);
}

void TRemoteCursor::LoadFromStream(std::span<const uint8_t> SourceBuffer, uint8_t Mode, bool SendProgress,
                                   bool SendErrors) {
    Request(
        REQUEST_LOADFROMSTREAM,
        [&](TParamWriter &Writer) {
            PackPosition(Writer);
            Writer.PackValue(static_cast<int32_t>(SourceBuffer.size()));
            Writer.Pack(SourceBuffer.data(), static_cast<uint32_t>(SourceBuffer.size()));
            // Decides on two bytes with the progress flag between them: newer servers get mode,
            // progress, errors, and older ones progress alone.
            const bool withMode = Session().RemoteEngineVersion() >= StreamModeVersion;
            if (withMode)
                Writer.PackValue(Mode);
            Writer.PackValue<uint8_t>(SendProgress ? 1 : 0);
            if (withMode)
                Writer.PackValue<uint8_t>(SendErrors ? 1 : 0);
        },
        [&](TParamReader &Reader) { UnpackCursorInfo(Reader); });
}

void TRemoteCursor::TransferTable(uint16_t Code, const std::string &FileName, char Delimiter,
                                  std::span<const TFieldDefinition *const> Fields, const std::string &DateFormat,
                                  const std::string &TimeFormat, char DecSeparator, bool Headers, bool SendProgress) {
    Request(
        Code,
        [&](TParamWriter &Writer) {
            PackPosition(Writer);
            Writer.PackString(FileName);
            // Goes through unsigned char so that a character above 127 is not sign-extended: A7 is
            // sent as 00A7, where a signed char would give FFA7.
            Writer.PackValue(static_cast<uint16_t>(static_cast<unsigned char>(Delimiter)));
            Writer.PackValue(static_cast<uint16_t>(Fields.size()));
            std::array<uint8_t, FieldDefinitionSize> image{};
            for (const TFieldDefinition *field : Fields) {
                // The image is used again for the next field, so it is cleared first. A null entry
                // then goes out as zeros and keeps its place in the list, matching the count sent
                // above.
                image.fill(0);
                if (field != nullptr)
                    EncodeFieldDefinition(*field, image.data());
                Writer.Pack(image.data(), static_cast<uint32_t>(image.size()));
            }
            Writer.PackString(DateFormat);
            Writer.PackString(TimeFormat);
            Writer.PackValue(static_cast<uint16_t>(static_cast<unsigned char>(DecSeparator)));
            Writer.PackValue<uint8_t>(Headers ? 1 : 0);
            Writer.PackValue<uint8_t>(SendProgress ? 1 : 0);
        },
        [&](TParamReader &Reader) { UnpackCursorInfo(Reader); });
}

} // namespace engine
