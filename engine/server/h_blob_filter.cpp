// The main server's BLOB, full-text index parameter and filter requests.
// A BLOB travels by the record buffer whose field names it (the value's
// handle in the cursor, negated, once it is open); a filter by a handle of
// the cursor's own, numbered per cursor from 1.
#include <cstring>

#include "engine/cursors/data_cursor.h"
#include "engine/cursors/filter.h"
#include "engine/expressions/expression_tree.h"
#include "engine/expressions/packed_tree.h"
#include "engine/remote/request_codes.h"
#include "engine/server/cursor_replies.h"
#include "engine/server/request_context.h"
#include "engine/server/request_dispatch.h"
#include "engine/server/server_thread.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/tables/blob_buffer.h"
#include "engine/storage/text/char_sets.h"
#include "platform/rtl/clock.h"

namespace engine {

namespace {

// The field number and record buffer every BLOB request starts with.
struct TBlobTarget {
    uint16_t FieldNum = 0;
    // The request's own copy of the buffer. The cursor calls work on it in place, and OpenBlob and
    // the writing requests send it back.
    std::vector<uint8_t> Record;
};

// Takes the first two parameters off the reader, so a handler must call it before it unpacks
// anything of its own.
TBlobTarget ReadBlobTarget(TServerRequest &Request, const TDataCursor &Cursor) {
    TBlobTarget target;
    target.FieldNum = Request.Reader().UnpackValue<uint16_t>();
    target.Record = ReadRecordParam(Request, Cursor);
    return target;
}

// The client's SystemBlob flag, when it sends one: the server opens no
// system BLOB for a client.
void SkipSystemBlob(TServerRequest &Request) {
    // The flag comes last, so bytes still unread here mean that the client sent it. Its value is
    // dropped.
    if (Request.Reader().RemainingSize() > 0)
        Request.Reader().UnpackBoolean();
}

// Answers a BLOB write with the record as the cursor left it, so that the client's copy keeps in
// step with the server's.
void ReplyRecord(TServerRequest &Request, const std::vector<uint8_t> &Record) {
    Request.BeginReply().Pack(Record.data(), static_cast<uint32_t>(Record.size()));
    Request.EndReply();
}

// Opens the BLOB and sends its whole value along with the record, so the client needs no GetBlob
// to read what it has just opened.
void OpenBlob(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    TBlobTarget target = ReadBlobTarget(Request, cursor);
    auto mode = Request.Reader().UnpackValue<uint8_t>();
    bool physical = Request.Reader().UnpackBoolean();
    SkipSystemBlob(Request);
    int32_t size = 0;
    cursor.OpenBlob(target.FieldNum, target.Record.data(), mode, physical, false, size);
    const TBlobBuffer &buffer = cursor.CheckBlobHandle(target.FieldNum, target.Record.data(), physical);
    // A negative size counts as empty. This one value then drives the size check, the size sent
    // and whether data follows.
    size = std::max(buffer.Size(), 0);
    // Adds up the reply's three parameters: for a record of 100 bytes and a BLOB of 5000 that is
    // ParamBytes(100) + ParamBytes(4) + ParamBytes(5000). The 4 is the packed int32_t size.
    Request.CheckReplySize(ParamBytes(target.Record.size()) + ParamBytes(4) + ParamBytes(uint64_t(size)));
    TParamWriter &writer = Request.BeginReply();
    writer.Pack(target.Record.data(), static_cast<uint32_t>(target.Record.size()));
    writer.PackValue(size);
    // An empty BLOB sends no third parameter; the client has to go by the size before it.
    if (size > 0)
        writer.Pack(buffer.Buffer(), static_cast<uint32_t>(size));
    Request.EndReply();
}

// The reply carries no parameters: unlike the writing requests, this one doesn't return the
// record.
void FreeBlob(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    TBlobTarget target = ReadBlobTarget(Request, cursor);
    bool physical = Request.Reader().UnpackBoolean();
    SkipSystemBlob(Request);
    cursor.FreeBlob(target.FieldNum, target.Record.data(), physical, false);
    Request.BeginReply();
    Request.EndReply();
}

void FreeAllBlobs(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    cursor.FreeAllBlobs(Request.Reader().UnpackBoolean());
    Request.BeginReply();
    Request.EndReply();
}

void GetBlob(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    TBlobTarget target = ReadBlobTarget(Request, cursor);
    auto offset = Request.Reader().UnpackValue<int32_t>();
    auto readBytes = Request.Reader().UnpackValue<int32_t>();
    bool physical = Request.Reader().UnpackBoolean();
    // The count sizes the vector below, where a negative one would turn into a huge size_t.
    if (readBytes < 0)
        TServerRequest::RaiseSizeError();
    // Comes before the allocation, so that the client's count is weighed against the reply limit
    // before it costs memory.
    Request.CheckReplySize(ParamBytes(4) + ParamBytes(uint64_t(readBytes)));
    std::vector<uint8_t> bytes(static_cast<size_t>(readBytes));
    int32_t actual = 0;
    cursor.GetBlob(target.FieldNum, target.Record.data(), offset, bytes.data(), readBytes, actual, physical);
    // A count outside 0 to readBytes is treated as nothing read, which keeps Pack inside the
    // vector. With readBytes 100, an actual of 60 sends 60 and 60 bytes; an actual of 120 sends 0
    // and an empty parameter.
    if (actual < 0 || actual > readBytes)
        actual = 0;
    TParamWriter &writer = Request.BeginReply();
    writer.PackValue(actual);
    writer.Pack(bytes.data(), static_cast<uint32_t>(actual));
    Request.EndReply();
}

void PutBlob(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    TBlobTarget target = ReadBlobTarget(Request, cursor);
    auto offset = Request.Reader().UnpackValue<int32_t>();
    auto writeBytes = Request.Reader().UnpackValue<int32_t>();
    // Tested before the cast to uint64_t below, which would make a negative count enormous.
    if (writeBytes < 0)
        TServerRequest::RaiseSizeError();
    // The data lies between its count and the physical flag, so it must be read before the flag.
    std::vector<uint8_t> bytes = Request.ReadBlock(uint64_t(writeBytes));
    bool physical = Request.Reader().UnpackBoolean();
    cursor.PutBlob(target.FieldNum, target.Record.data(), offset, bytes.data(), writeBytes, physical);
    ReplyRecord(Request, target.Record);
}

void TruncateBlob(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    TBlobTarget target = ReadBlobTarget(Request, cursor);
    auto newBytes = Request.Reader().UnpackValue<int32_t>();
    bool physical = Request.Reader().UnpackBoolean();
    cursor.TruncateBlob(target.FieldNum, target.Record.data(), newBytes, physical);
    ReplyRecord(Request, target.Record);
}

void GetBlobSize(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    TBlobTarget target = ReadBlobTarget(Request, cursor);
    bool physical = Request.Reader().UnpackBoolean();
    int32_t size = 0;
    cursor.GetBlobSize(target.FieldNum, target.Record.data(), size, physical);
    Request.BeginReply().PackValue(size);
    Request.EndReply();
}

void GetTextIndexParams(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    // Has the cursor fetch the parameters that the three accessors below then hand out, so it must
    // come first.
    cursor.GetTextIndexParams();
    std::vector<std::string> words;
    const TLocaleStringList &stopWords = cursor.TextStopWords();
    // Each stop word is cut to MaxStringParam bytes, the bound for one string in a parameter.
    for (int32_t i = 0; i < stopWords.Count(); ++i)
        words.push_back(std::string(std::string_view(stopWords.Strings(i)).substr(0, MaxStringParam)));
    TParamWriter &writer = Request.BeginReply();
    writer.PackStringList(words);
    writer.PackString(CharSetToString(cursor.TextSpaceChars()));
    writer.PackString(CharSetToString(cursor.TextIncludeChars()));
    Request.EndReply();
}

// UseExisting, the parameter clients before 4.11 send after it, and
// CalculateCosts.
void ReadFilterFlags(TServerRequest &Request, bool &UseExisting, bool &CalculateCosts) {
    UseExisting = Request.Reader().UnpackBoolean();
    // Left unread, the extra parameter of an older client would be taken for CalculateCosts.
    if (Request.ClientVersion() < FilterExtraByteVersion)
        Request.Reader().SkipUnpack();
    CalculateCosts = Request.Reader().UnpackBoolean();
}

// Gives the cursor's newest filter the next free handle of the cursor.
int32_t NumberNewFilter(TDataCursor &Cursor, TFilter *Filter) {
    // One above the highest handle in use, so gaps aren't filled: with 1 and 3 listed the next is
    // 4. Starting from 0 makes the first handle 1 and leaves 0 to mean that no filter was made.
    int32_t last = 0;
    for (int32_t i = 0; i < Cursor.FilterCount(); ++i)
        last = std::max(last, Cursor.Filter(i)->RemoteID());
    Filter->SetRemoteID(last + 1);
    return last + 1;
}

// Turns a client's handle into the cursor's filter or raises; it never returns without one, so
// callers need no check. Handle 0 matches nothing, since the add requests answer 0 when they made
// no filter.
TFilter &FindFilter(TDataCursor &Cursor, int32_t Handle) {
    for (int32_t i = 0; i < Cursor.FilterCount(); ++i)
        if (Handle != 0 && Cursor.Filter(i)->RemoteID() == Handle)
            return *Cursor.Filter(i);
    RaiseEngineError(DUVUZO_NOSUCHFILTER,
                     {.DatabaseName = Cursor.ProperDataDirectoryName(), .TableName = Cursor.ProperTableName()});
}

// The engine reads a record's field into a tree's field node by the node's
// number, type and size: a node from the client that names no field of the
// table, or names one under another type or size, would read or write past
// the record or the node's value.
bool FieldsMatchTable(TDataCursor &Cursor, const TExpToken *Node) {
    // An empty child slot has nothing to check; this also ends the recursion.
    if (Node == nullptr)
        return true;
    if (Node->FTokenType == etFIELD) {
        const uint16_t number = Node->FFieldNumber;
        // Field numbers count from 1. In a table of 5 physical fields, 1 to 5 are looked up, while
        // 0 and 6 give nullptr without asking the cursor.
        const TFieldDefinition *field = number >= 1 && number <= Cursor.GetPhysicalFieldCount()
                                            ? Cursor.GetPhysicalFieldDefinition(number)
                                            : nullptr;
        // All three must agree: a node that claims 40 bytes for a 20-byte field is refused even if
        // its type is right.
        if (field == nullptr || field->DataType != Node->FDataType || int32_t(field->DataSize) != Node->DataSize())
            return false;
    }
    // A field node can sit at any depth, under one of the three child links or in the argument
    // list, so both are walked. The first mismatch ends the search.
    for (const TExpToken *next : {Node->FLeftExpToken, Node->FRightExpToken, Node->FParamExpToken})
        if (!FieldsMatchTable(Cursor, next))
            return false;
    for (const TExpToken *argument : Node->Arguments())
        if (!FieldsMatchTable(Cursor, argument))
            return false;
    return true;
}

// Reads the packed tree and the flags, unpacks the tree, brings old token kinds up to date, checks
// the fields against the table, and only then gives the tree to the cursor. The reply is the new
// handle and the optimize level.
void AddExpressionFilter(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    auto size = Request.Reader().UnpackValue<int32_t>();
    if (size < 0)
        TServerRequest::RaiseSizeError();
    std::vector<uint8_t> packed = Request.ReadBlock(uint64_t(size));
    Request.Reader().UnpackBoolean(); // FreeTokens: the tree is the server's, the filter always owns it
    bool useExisting = false;
    bool calculateCosts = false;
    ReadFilterFlags(Request, useExisting, calculateCosts);
    // Needed twice: by the unpacking, and by the conversion after it.
    const bool legacyKinds = Request.ClientVersion() <= LegacyTokenKindsVersion;
    TExpToken *unpacked = nullptr;
    const size_t used = UnpackExpression(packed.data(), packed.size(), unpacked, DUVUZO_UNCOMPRESS, legacyKinds);
    // Owns the tree at once, so that the raises below free it.
    TExpTree tree(unpacked);
    // The tree must fill the block exactly: 100 bytes used of a 120-byte block is an error, as is
    // a block that yields no tree.
    if (used != packed.size() || !tree)
        TServerRequest::RaiseSizeError();
    // Must precede the field check, which recognises field nodes by the current etFIELD.
    if (legacyKinds)
        FromLegacyTokenTypes(tree.get());
    if (!FieldsMatchTable(cursor, tree.get()))
        TServerRequest::RaiseSizeError();
    // From here on the filter owns the tree, whatever happens.
    TFilter *filter = nullptr;
    cursor.AddFilter(0, nullptr, tree.release(), true, nullptr, useExisting, calculateCosts, false, false, filter);
    // Without a filter object the client gets handle 0 and, below, level 0.
    int32_t handle = filter != nullptr ? NumberNewFilter(cursor, filter) : 0;
    TParamWriter &writer = Request.BeginReply();
    writer.PackValue(handle);
    writer.PackValue<uint8_t>(filter != nullptr ? static_cast<uint8_t>(filter->OptimizeLevel()) : 0);
    Request.EndReply();
}

// Adds a filter whose condition stays with the client: the cursor gets a function in place of a
// tree, and each call of it is a round trip over the connection.
void AddCallbackFilter(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    bool useExisting = false;
    bool calculateCosts = false;
    ReadFilterFlags(Request, useExisting, calculateCosts);
    TServerThread &thread = Request.Thread();
    // Each record the engine weighs goes to the client, whose verdict keeps
    // it; a client that does not answer excludes it.
    pFilterFunction verdict = [&thread](TCallbackClientData, int32_t RecordSize, const uint8_t *RecordBuffer,
                                        int32_t RecordNum) {
        bool keep = false;
        // Sends the record's bytes and then its number; the answer is a single Boolean.
        bool answered = thread.SendCallback(
            CallbackFilter,
            [&](TParamWriter &Writer) {
                Writer.Pack(RecordBuffer, static_cast<uint32_t>(RecordSize));
                Writer.PackValue(RecordNum);
            },
            true, [&](TParamReader &Answer) { keep = Answer.UnpackBoolean(); });
        return answered && keep;
    };
    TFilter *filter = nullptr;
    // There is no tree here, hence the null and the false for its ownership. The thread's address
    // is passed as client data, but the function ignores that argument and uses its captured
    // reference.
    cursor.AddFilter(reinterpret_cast<TCallbackClientData>(&thread), nullptr, nullptr, false, verdict, useExisting,
                     calculateCosts, false, false, filter);
    int32_t handle = filter != nullptr ? NumberNewFilter(cursor, filter) : 0;
    Request.BeginReply().PackValue(handle);
    Request.EndReply();
}

void DropFilter(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    FollowClientPosition(Request, cursor);
    // An unknown handle raises here, before the cursor is changed.
    TFilter &filter = FindFilter(cursor, Request.Reader().UnpackValue<int32_t>());
    // The reference must not be used after this call; the reply needs just the cursor.
    cursor.DropFilter(&filter);
    ReplyCursorInfo(Request, cursor);
}

void ActivateFilter(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    FollowClientPosition(Request, cursor);
    TFilter &filter = FindFilter(cursor, Request.Reader().UnpackValue<int32_t>());
    cursor.ActivateFilter(&filter);
    TParamWriter &writer = Request.BeginReply();
    // The time goes ahead of the cursor information, so a client that doesn't expect it would
    // misread all that follows. This optional value is why the reply is built here and not by
    // ReplyCursorInfo.
    if (Request.ClientVersion() >= FilterTimeVersion)
        writer.PackValue<double>(cursor.FilterExecutionTime());
    PackCursorInfo(writer, cursor);
    Request.EndReply();
}

void DeactivateFilter(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    FollowClientPosition(Request, cursor);
    TFilter &filter = FindFilter(cursor, Request.Reader().UnpackValue<int32_t>());
    // The filter's handle isn't reset, unlike a drop, which takes the filter from the cursor.
    cursor.DeactivateFilter(&filter);
    ReplyCursorInfo(Request, cursor);
}

} // namespace

std::span<const TRequestEntry> BlobFilterRequests() {
    // Static because the returned span only points at the array; a local one would be gone on
    // return. A new handler in this file is reached once it has a row here.
    static const TRequestEntry Entries[] = {
        {REQUEST_OPENBLOB, OpenBlob},
        {REQUEST_FREEBLOB, FreeBlob},
        {REQUEST_FREEALLBLOBS, FreeAllBlobs},
        {REQUEST_GETBLOB, GetBlob},
        {REQUEST_PUTBLOB, PutBlob},
        {REQUEST_TRUNCATEBLOB, TruncateBlob},
        {REQUEST_GETBLOBSIZE, GetBlobSize},
        {REQUEST_TEXTINDEXPARAMS, GetTextIndexParams},
        {REQUEST_ADDEXPRFILTER, AddExpressionFilter},
        {REQUEST_ADDCALLBACKFILTER, AddCallbackFilter},
        {REQUEST_DROPFILTER, DropFilter},
        {REQUEST_ACTIVATEFILTER, ActivateFilter},
        {REQUEST_DEACTIVATEFILTER, DeactivateFilter},
    };
    return Entries;
}

} // namespace engine
