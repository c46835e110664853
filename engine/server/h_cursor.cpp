// The main server's cursor, record, lock, header and index requests. A
// cursor lives in the client's session under a handle; most requests carry
// the client's position first so that the cursor follows a client that
// moved on its own, and end their reply with the cursor information.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "engine/cursors/data_cursor.h"
#include "engine/remote/request_codes.h"
#include "engine/server/cursor_replies.h"
#include "engine/server/request_callbacks.h"
#include "engine/server/request_context.h"
#include "engine/server/request_dispatch.h"
#include "engine/server/server_thread.h"
#include "engine/sessions/data_directory.h"
#include "engine/sessions/data_table.h"
#include "engine/storage/tables/data_header.h"

namespace engine {

namespace {

// Serves each cursor request by unpacking its parameters in wire order, calling a TDataCursor
// operation and packing the reply between BeginReply and EndReply. The reads are sequential, so a
// parameter that moves in a handler must move in the client as well. Many handlers call
// FollowClientPosition before they act, while moves to the beginning, the end, a record number or
// a bookmark do without it. Reads share PackStatusRecord, searches share ReplyFound, and appends
// and modifies share UnpackBlobs. Creating, opening, closing and freeing a cursor are separate
// requests, and CursorRequests ties the request codes to the handlers and the rights they name.
void CreateCursor(TServerRequest &Request) {
    TDataDirectory &database = Request.Database();
    // The unique_ptr holds the cursor until the reply is finished, so an exception while the
    // handle is added or the reply is packed still destroys it.
    auto cursor = std::make_unique<TDataCursor>(database);
    uint32_t handle = Request.Handles().Add(THandleKind::Cursor, *cursor);
    Request.BeginReply().PackValue(handle);
    Request.EndReply();
    // The database owns its cursors from here on.
    cursor.release();
}

// Reads the name and both flags, sets them on the cursor and opens it, so the open already works
// with the values of this request. The reply has an optional first part, the table information,
// followed by the cursor information and the index position.
void OpenCursor(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    std::string name = Request.Reader().UnpackString();
    bool exclusive = Request.Reader().UnpackBoolean();
    bool readOnly = Request.Reader().UnpackBoolean();
    cursor.SetTableName(name);
    cursor.SetExclusive(exclusive);
    cursor.SetReadOnly(readOnly);
    cursor.OpenCursor();
    TParamWriter &writer = Request.BeginReply();
    // The count is taken after the open, so this cursor's own use is in it. At 1 the table
    // information leads the reply; at 2 it is left out and the reply starts with the cursor
    // information.
    if (cursor.DataTable()->ClientUseCount() == 1)
        PackTableInfo(Request, cursor, writer);
    PackCursorInfo(writer, cursor);
    // The explicit type fixes the width on the wire at one byte, whatever IndexPos returns.
    writer.PackValue<uint8_t>(cursor.IndexPos());
    Request.EndReply();
}

// Closes the cursor but neither deletes it nor touches its handle; that is left to FreeCursor. The
// reply has no parameters.
void CloseCursor(TServerRequest &Request) {
    Request.Cursor().CloseCursor(false);
    Request.BeginReply();
    Request.EndReply();
}

void FreeCursor(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    // A statement's result set belongs to the statement, which frees it.
    if (cursor.ResultSet())
        Request.RaiseInvalidRequest();
    // The reference is dead after this line. The sweep of the handles and the empty reply
    // therefore work on the request alone, and no cursor information can be packed here.
    delete &cursor;
    Request.Handles().Sweep();
    Request.BeginReply();
    Request.EndReply();
}

// The client's position comes before the index name in the request, so the cursor is brought to it
// while the old index is still set. The reply then tells the client where the cursor stands under
// the new one.
void SetIndexName(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    FollowClientPosition(Request, cursor);
    cursor.SetIndexName(Request.Reader().UnpackString());
    ReplyCursorInfo(Request, cursor);
}

// The target does not depend on where the client stands, so no client position is read here or in
// SetToEnd.
void SetToBegin(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    cursor.SetToBegin();
    ReplyCursorInfo(Request, cursor);
}

void SetToEnd(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    cursor.SetToEnd();
    ReplyCursorInfo(Request, cursor);
}

// Takes a signed 32-bit record number and passes it on unchecked by the handler; the cursor
// decides what to do with a number outside the table.
void SetToRecordNumber(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    cursor.SetToRecordNumber(Request.Reader().UnpackValue<int32_t>());
    ReplyCursorInfo(Request, cursor);
}

// Two cursors take part, and both may lag behind the client. The request holds this cursor's
// position, the handle of the source and then the position of the source.
void SetToCursor(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    FollowClientPosition(Request, cursor);
    TDataCursor &source = Request.FindCursor(Request.Reader().UnpackValue<uint32_t>());
    // The second position belongs to the source, so the handle has to be resolved before it can be
    // applied. Copying without this step would take over a place the client has already left.
    FollowClientPosition(Request, source);
    cursor.SetToDataCursor(source);
    ReplyCursorInfo(Request, cursor);
}

// Status, cursor information and the record (RecordSize bytes, zeros when
// none was read).
void PackStatusRecord(TParamWriter &Writer, TDataCursor &Cursor, uint16_t Status, const std::vector<uint8_t> &Record) {
    // The order is part of the protocol: ReadOn repeats these three parameters for each record and
    // CloneCurrentRecord adds the BLOB values behind them.
    Writer.PackValue(Status);
    PackCursorInfo(Writer, Cursor);
    Writer.Pack(Record.data(), static_cast<uint32_t>(Record.size()));
}

// The record the client sends serves as the buffer the cursor reads into, and the same buffer goes
// back. A status other than 0 is returned as a value in the reply, along with the record.
void GetCurrentRecord(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    FollowClientPosition(Request, cursor);
    std::vector<uint8_t> record = ReadRecordParam(Request, cursor);
    bool lockIt = Request.Reader().UnpackBoolean();
    uint16_t status = cursor.GetCurrentRecord(record.data(), lockIt);
    PackStatusRecord(Request.BeginReply(), cursor, status, record);
    Request.EndReply();
}

// Writes a size for each open BLOB value in handle order, then the contents if there are any. No
// count precedes them. Sizes 5, 0 and 3 give five parameters: 5, its bytes, 0, 3 and its bytes.
void PackBlobBuffers(TParamWriter &Writer, const TDataCursor &Cursor) {
    const TBlobHandles &blobs = Cursor.BlobBuffers();
    for (size_t i = 0; i < blobs.Count(); ++i) {
        const TBlobBuffer &buffer = *blobs.At(i).Buffer;
        // A negative size is sent as 0, which also keeps it out of the unsigned cast below.
        const int32_t size = std::max(buffer.Size(), 0);
        Writer.PackValue(size);
        if (size > 0)
            Writer.Pack(buffer.Buffer(), static_cast<uint32_t>(size));
    }
}

// Unlike GetCurrentRecord, the client sends no record, so the cursor starts from a buffer of
// zeros. The BLOB buffers are packed after the clone and so show the state it left behind.
void CloneCurrentRecord(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    FollowClientPosition(Request, cursor);
    std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()), 0);
    uint16_t status = cursor.CloneCurrentRecord(record.data());
    TParamWriter &writer = Request.BeginReply();
    PackStatusRecord(writer, cursor, status, record);
    PackBlobBuffers(writer, cursor);
    Request.EndReply();
}

// Requests 250 and 260: status, information and record per record read,
// up to the count asked or the first status that is not 0.
void ReadOn(TServerRequest &Request, bool Forward) {
    TDataCursor &cursor = Request.Cursor();
    FollowClientPosition(Request, cursor);
    auto count = Request.Reader().UnpackValue<int32_t>();
    if (count < 0)
        TServerRequest::RaiseSizeError();
    // The size of one round of the loop below: the status, the cursor information and the record,
    // each with its parameter overhead. The casts keep the sum and the product in 64 bits.
    const uint64_t each = ParamBytes(2) + CursorInfoBytes(cursor) + ParamBytes(uint64_t(cursor.RecordSize()));
    // Checked for the full count before the record buffer is allocated or the reply begun. A read
    // that stops early only makes the reply shorter.
    Request.CheckReplySize(each * uint64_t(count));
    // The client reads ahead: its next position tells the cursor where it
    // stopped.
    if (count > 1)
        cursor.SetServerSynched(false);
    std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
    TParamWriter &writer = Request.BeginReply();
    // A count of 0 skips the loop and gives a reply without parameters.
    for (int32_t i = 0; i < count; ++i) {
        // One buffer serves all rounds. Without the clearing, a read that fails would send the
        // bytes of the record before it.
        std::fill(record.begin(), record.end(), uint8_t{0});
        uint16_t status = Forward ? cursor.GetNextRecord(record.data()) : cursor.GetPriorRecord(record.data());
        // Packed before the status is tested, so the client also receives the status that ended
        // the loop. With a count of 5 and a third read that fails, the reply holds three groups,
        // the last with the failing status.
        PackStatusRecord(writer, cursor, status, record);
        if (status != 0)
            break;
    }
    Request.EndReply();
}

void GetNextRecord(TServerRequest &Request) {
    ReadOn(Request, true);
}

void GetPriorRecord(TServerRequest &Request) {
    ReadOn(Request, false);
}

// The BLOB values an append or a modify carries: each names a value open
// in the cursor, whose contents it replaces; the record's field then holds
// the value's handle.
void UnpackBlobs(TServerRequest &Request, TDataCursor &Cursor, uint8_t *Record) {
    TParamReader &reader = Request.Reader();
    auto count = reader.UnpackValue<int32_t>();
    if (count < 0)
        TServerRequest::RaiseSizeError();
    // The count is held against the request before the loop starts, so that a huge number is not
    // worked through value by value.
    reader.CheckCount(static_cast<uint32_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        auto handle = reader.UnpackValue<int32_t>();
        int32_t pos = -1;
        // Both tests are needed because the position becomes an unsigned index below, where -1
        // would turn into a very large number.
        if (!Cursor.ValidBlobBufferHandle(handle, pos) || pos < 0)
            Request.RaiseInvalidRequest();
        const TBlobHandles::TOpenBlob &entry = Cursor.BlobBuffers().At(size_t(pos));
        bool engineAllocated = reader.UnpackBoolean();
        auto size = reader.UnpackValue<int32_t>();
        if (size < 0)
            TServerRequest::RaiseSizeError();
        // The contents are read completely before the open buffer is resized. If the read raises,
        // this value keeps its old size and bytes.
        std::vector<uint8_t> contents;
        if (size > 0)
            contents = Request.ReadBlock(uint64_t(size));
        TBlobBuffer &buffer = *entry.Buffer;
        // Runs for size 0 too, which empties the value; just the copy is skipped then, as there is
        // nothing to copy.
        buffer.SetSize(size);
        if (size > 0)
            std::memcpy(buffer.Buffer(), contents.data(), contents.size());
        buffer.SetEngineAllocated(engineAllocated);
        // The field gets the handle with its sign turned: an open BLOB with handle 3 is stored as
        // -3.
        const int32_t reference = -entry.Handle;
        // Writes into the caller's record, which is why AppendRecord and ModifyRecord call
        // UnpackBlobs before they hand the record to the cursor. The last argument is true for an
        // empty value.
        Cursor.PutField(entry.FieldNum, Record, &reference, false, size == 0);
        buffer.SetIsDirty(true);
    }
}

// The request holds the position, the record, the filter flag and then the BLOB values. The values
// must be unpacked before the append, since they fill the cursor's BLOB buffers and change the
// record's BLOB fields.
void AppendRecord(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    FollowClientPosition(Request, cursor);
    std::vector<uint8_t> record = ReadRecordParam(Request, cursor);
    bool refreshFilter = Request.Reader().UnpackBoolean();
    UnpackBlobs(Request, cursor, record.data());
    cursor.AppendRecord(record.data(), refreshFilter, true, false, false, false);
    ReplyCursorInfo(Request, cursor);
}

// Follows AppendRecord with one more flag: the unlock flag comes before the filter flag on the
// wire. Swapping the two reads would swap their meaning without any error, as both are booleans.
void ModifyRecord(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    FollowClientPosition(Request, cursor);
    std::vector<uint8_t> record = ReadRecordParam(Request, cursor);
    bool unlockIt = Request.Reader().UnpackBoolean();
    bool refreshFilter = Request.Reader().UnpackBoolean();
    UnpackBlobs(Request, cursor, record.data());
    cursor.ModifyRecord(record.data(), unlockIt, refreshFilter, false);
    ReplyCursorInfo(Request, cursor);
}

// Needs the client's position, because the record to delete is the one the client stands on. The
// record image is sent along, but no BLOB values follow it.
void DeleteRecord(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    FollowClientPosition(Request, cursor);
    std::vector<uint8_t> record = ReadRecordParam(Request, cursor);
    bool refreshFilter = Request.Reader().UnpackBoolean();
    cursor.DeleteRecord(record.data(), refreshFilter);
    ReplyCursorInfo(Request, cursor);
}

// Reads no position and returns none, so the client's own view of the cursor is not refreshed by
// this reply.
void CancelRecord(TServerRequest &Request) {
    Request.Cursor().CancelRecord();
    Request.BeginReply();
    Request.EndReply();
}

void FlushBuffers(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    // Five booleans are read in wire order and passed on in the same order, so the first one sent
    // is the first argument.
    bool flags[5];
    for (bool &flag : flags)
        flag = Request.Reader().UnpackBoolean();
    cursor.FlushBuffers(flags[0], flags[1], flags[2], flags[3], flags[4]);
    Request.BeginReply();
    Request.EndReply();
}

void FlushOSBuffers(TServerRequest &Request) {
    Request.Cursor().FlushOSBuffers();
    Request.BeginReply();
    Request.EndReply();
}

// The position is applied before the refresh, and the reply reports the cursor as the refresh left
// it.
void Refresh(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    FollowClientPosition(Request, cursor);
    cursor.Refresh();
    ReplyCursorInfo(Request, cursor);
}

// The bookmark itself names the place to go to, so the client's position is not sent. A bookmark
// that is not found is no error here: the reply starts with 0 and still carries the cursor
// information.
void SetToBookmark(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    std::vector<uint8_t> bookmark = ReadBookmarkParam(Request, cursor);
    bool nearSet = Request.Reader().UnpackBoolean();
    bool suppress = Request.Reader().UnpackBoolean();
    bool found = cursor.SetToBookmark(bookmark, nearSet, suppress);
    TParamWriter &writer = Request.BeginReply();
    writer.PackValue<uint8_t>(found ? 1 : 0);
    PackCursorInfo(writer, cursor);
    Request.EndReply();
}

// Found, the information, and the record when the client wants it.
void ReplyFound(TServerRequest &Request, TDataCursor &Cursor, bool Found, const uint8_t *Record) {
    TParamWriter &writer = Request.BeginReply();
    writer.PackValue<uint8_t>(Found ? 1 : 0);
    PackCursorInfo(writer, Cursor);
    // Depends on what the client asked for and not on Found, so a search without a match still
    // sends RecordSize bytes. The client must know from its own request whether to read this
    // parameter.
    if (Record != nullptr)
        writer.Pack(Record, static_cast<uint32_t>(Cursor.RecordSize()));
    Request.EndReply();
}

// The key, the field count, the soft flag, the partial length and the wish for the record are sent
// in this order. The key is read as a bookmark parameter of this cursor.
void Find(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    FollowClientPosition(Request, cursor);
    std::vector<uint8_t> key = ReadBookmarkParam(Request, cursor);
    auto fieldCount = Request.Reader().UnpackValue<int32_t>();
    bool soft = Request.Reader().UnpackBoolean();
    auto partialLength = Request.Reader().UnpackValue<uint16_t>();
    bool wantRecord = Request.Reader().UnpackBoolean();
    // When the record is not wanted the buffer stays empty, and both the search and the reply get
    // a null pointer in its place.
    std::vector<uint8_t> record(wantRecord ? size_t(cursor.RecordSize()) : 0, 0);
    bool found = cursor.Find(true, key.data(), fieldCount, soft, partialLength, wantRecord ? record.data() : nullptr);
    ReplyFound(Request, cursor, found, wantRecord ? record.data() : nullptr);
}

void Locate(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    FollowClientPosition(Request, cursor);
    auto numberOfFields = Request.Reader().UnpackValue<uint16_t>();
    // The field list has a fixed size on the wire: all 128 entries, 256 bytes, are sent even if
    // the search uses two of them.
    std::array<uint16_t, 128> fields{};
    Request.ReadExactly(fields.data(), sizeof fields);
    // Has to come before the span below is built. A count of 128 passes and 129 raises, so the
    // span never reaches past the array.
    if (numberOfFields > fields.size())
        TServerRequest::RaiseSizeError();
    // The values to look for arrive in the layout of a whole record, not as a packed list.
    std::vector<uint8_t> values = ReadRecordParam(Request, cursor);
    bool caseInsensitive = Request.Reader().UnpackBoolean();
    auto lastPartialLength = Request.Reader().UnpackValue<uint16_t>();
    bool wantRecord = Request.Reader().UnpackBoolean();
    std::vector<uint8_t> record(wantRecord ? size_t(cursor.RecordSize()) : 0, 0);
    bool found = cursor.Locate(numberOfFields, std::span<const uint16_t>(fields.data(), numberOfFields), values.data(),
                               caseInsensitive, lastPartialLength, wantRecord ? record.data() : nullptr);
    ReplyFound(Request, cursor, found, wantRecord ? record.data() : nullptr);
}

// Each key is followed directly by its own field count: begin key, begin count, end key, end
// count. The two keys are separate buffers and may use different numbers of fields.
void SetRange(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    FollowClientPosition(Request, cursor);
    std::vector<uint8_t> begin = ReadBookmarkParam(Request, cursor);
    auto beginCount = Request.Reader().UnpackValue<int32_t>();
    std::vector<uint8_t> end = ReadBookmarkParam(Request, cursor);
    auto endCount = Request.Reader().UnpackValue<int32_t>();
    cursor.SetRange(true, begin.data(), beginCount, end.data(), endCount);
    ReplyCursorInfo(Request, cursor);
}

// Takes no parameters besides the position. The cursor information goes back because removing the
// range can change where the cursor stands.
void ResetRange(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    FollowClientPosition(Request, cursor);
    cursor.ResetRange();
    ReplyCursorInfo(Request, cursor);
}

// Answers with the cursor information, while UnlockTable answers with an empty reply; neither
// reads a client position.
void LockTable(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    cursor.LockTable();
    ReplyCursorInfo(Request, cursor);
}

void UnlockTable(TServerRequest &Request) {
    Request.Cursor().UnlockTable();
    Request.BeginReply();
    Request.EndReply();
}

void UnlockRecord(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    FollowClientPosition(Request, cursor);
    // The record number follows the position in the request and is passed to the cursor as it is.
    cursor.UnlockRecord(Request.Reader().UnpackValue<int32_t>());
    Request.BeginReply();
    Request.EndReply();
}

// A lock that is not granted is a normal answer: the reply is one byte, 1 for locked and 0 for
// not. UnlockSemaphore answers in the same way.
void LockSemaphore(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    bool locked = cursor.LockSemaphore(Request.Reader().UnpackValue<int32_t>());
    Request.BeginReply().PackValue<uint8_t>(locked ? 1 : 0);
    Request.EndReply();
}

void UnlockSemaphore(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    bool unlocked = cursor.UnlockSemaphore(Request.Reader().UnpackValue<int32_t>());
    Request.BeginReply().PackValue<uint8_t>(unlocked ? 1 : 0);
    Request.EndReply();
}

void GetDataHeader(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    // Sets the table name on the cursor, as OpenCursor does, but does not call its open. The
    // header and the password are then filled in by reference.
    cursor.SetTableName(Request.Reader().UnpackString());
    TDataHeader header;
    std::string password;
    cursor.GetDataHeader(header, password);
    TParamWriter &writer = Request.BeginReply();
    PackDataHeader(writer, header);
    writer.PackString(password);
    Request.EndReply();
}

// Shared by both index requests; Primary picks the cursor method. The definition arrives as an
// image of fixed size and is decoded before any callback is set up.
void AddIndex(TServerRequest &Request, bool Primary) {
    TDataCursor &cursor = Request.Cursor();
    FollowClientPosition(Request, cursor);
    std::array<uint8_t, IndexDefinitionSize> image{};
    Request.ReadExactly(image.data(), static_cast<uint32_t>(image.size()));
    bool sendProgress = Request.Reader().UnpackBoolean();
    // The version test comes first, so for a client below IndexDataLostVersion the second flag is
    // not read at all and counts as false.
    bool sendDataLost = Request.ClientVersion() >= IndexDataLostVersion && Request.Reader().UnpackBoolean();
    TIndexDefinition definition;
    DecodeIndexDefinition(image.data(), definition);
    {
        // Progress and data-lost questions reach the client while the index is built.
        TRequestCallbacks<TDataCursor> callbacks(Request, cursor);
        // The callbacks live in an inner block and end with it, before the final reply is packed.
        // Both flags are set before the build starts, and the same values go to the cursor.
        callbacks.Progress(sendProgress);
        callbacks.DataLost(sendDataLost);
        if (Primary)
            cursor.AddPrimaryIndex(definition, false, sendProgress, sendDataLost);
        else
            cursor.AddSecondaryIndex(definition, false, sendProgress, sendDataLost);
    }
    ReplyCursorInfo(Request, cursor);
}

void AddPrimaryIndex(TServerRequest &Request) {
    AddIndex(Request, true);
}

void AddSecondaryIndex(TServerRequest &Request) {
    AddIndex(Request, false);
}

void DeleteIndex(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    FollowClientPosition(Request, cursor);
    cursor.DeleteIndex(Request.Reader().UnpackString());
    ReplyCursorInfo(Request, cursor);
}

// The position is applied before the indexes go, and the reply reports the cursor's state
// afterwards.
void DeleteAllIndexes(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    FollowClientPosition(Request, cursor);
    cursor.DeleteAllIndexes();
    ReplyCursorInfo(Request, cursor);
}

void TableSize(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    // The explicit type sends the size as 64 bits, independent of what TableSize returns.
    Request.BeginReply().PackValue<int64_t>(cursor.TableSize());
    Request.EndReply();
}

} // namespace

// The table is a static local, so the returned span stays valid after the call. Opening names the
// read right, and the rows that change records or indexes name insert, update, delete, create or
// drop; the remaining rows use the defaults of TRequestEntry. A new handler is reachable through
// this table once it has a row here.
std::span<const TRequestEntry> CursorRequests() {
    static const TRequestEntry Entries[] = {
        {REQUEST_CREATECURSOR, CreateCursor},
        {REQUEST_OPENCURSOR, OpenCursor, TRequestGuard::Login, drRead},
        {REQUEST_CLOSECURSOR, CloseCursor},
        {REQUEST_FREECURSOR, FreeCursor},
        {REQUEST_SETINDEXNAME, SetIndexName},
        {REQUEST_SETTOBEGIN, SetToBegin},
        {REQUEST_SETTOEND, SetToEnd},
        {REQUEST_SETTORECNO, SetToRecordNumber},
        {REQUEST_SETTOCURSOR, SetToCursor},
        {REQUEST_GETCURRECORD, GetCurrentRecord},
        {REQUEST_CLONECURRECORD, CloneCurrentRecord},
        {REQUEST_GETNEXTRECORD, GetNextRecord},
        {REQUEST_GETPRIORRECORD, GetPriorRecord},
        {REQUEST_APPENDRECORD, AppendRecord, TRequestGuard::Login, drInsert},
        {REQUEST_MODIFYRECORD, ModifyRecord, TRequestGuard::Login, drUpdate},
        {REQUEST_DELETERECORD, DeleteRecord, TRequestGuard::Login, drDelete},
        {REQUEST_CANCELRECORD, CancelRecord},
        {REQUEST_FLUSHBUFFERS, FlushBuffers},
        {REQUEST_FLUSHOSBUFFERS, FlushOSBuffers},
        {REQUEST_REFRESH, Refresh},
        {REQUEST_SETTOBOOKMARK, SetToBookmark},
        {REQUEST_FIND, Find},
        {REQUEST_LOCATE, Locate},
        {REQUEST_SETRANGE, SetRange},
        {REQUEST_RESETRANGE, ResetRange},
        {REQUEST_LOCKTABLE, LockTable},
        {REQUEST_UNLOCKTABLE, UnlockTable},
        {REQUEST_UNLOCKRECORD, UnlockRecord},
        {REQUEST_LOCKSEMAPHORE, LockSemaphore},
        {REQUEST_UNLOCKSEMAPHORE, UnlockSemaphore},
        {REQUEST_GETDATAHEADER, GetDataHeader},
        {REQUEST_TABLESIZE, TableSize},
        {REQUEST_ADDPRIMARYINDEX, AddPrimaryIndex, TRequestGuard::Login, drCreate},
        {REQUEST_ADDSECONDARYINDEX, AddSecondaryIndex, TRequestGuard::Login, drCreate},
        {REQUEST_DELETEINDEX, DeleteIndex, TRequestGuard::Login, drDrop},
        {REQUEST_DELETEALLINDEXES, DeleteAllIndexes, TRequestGuard::Login, drDrop},
    };
    return Entries;
}

} // namespace engine
