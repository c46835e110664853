// The main server's record-block requests: many records read in one reply,
// records refreshed or deleted by their bookmarks, and one record added or
// updated from a block of field values. Every count is checked against the
// bytes sent or the frame limit, in 64 bits, before anything is allocated.
#include <cstring>
#include <functional>

#include "engine/cursors/data_cursor.h"
#include "engine/cursors/field_params.h"
#include "engine/remote/request_codes.h"
#include "engine/server/cursor_replies.h"
#include "engine/server/request_context.h"
#include "engine/server/request_dispatch.h"
#include "engine/storage/values/data_types.h"

namespace engine {

namespace {

// Moves records between client and cursor as flat arrays in which record i and bookmark i belong
// together. The read requests meet in ReplyBlockRead, which checks the reply size, allocates,
// calls the cursor and sends just the part that was filled. Refresh and delete begin with
// ReadSentBlock, while add and update share ChangeBlock, which collects the field values through
// ReadFieldValues. None of these handlers applies a client position first. The byte counts rely on
// ReadCount having refused negative numbers.
uint64_t RecordBytes(const TDataCursor &Cursor, int32_t Count) {
    // Both factors are widened before the multiplication: 100,000 records of 50,000 bytes give
    // 5,000,000,000, which 32 bits cannot hold.
    return uint64_t(Count) * uint64_t(Cursor.RecordSize());
}

uint64_t BookmarkBytes(const TDataCursor &Cursor, int32_t Count) {
    return uint64_t(Count) * uint64_t(Cursor.GetBookmarkSize());
}

// A negative count must stop here, because the unsigned casts in RecordBytes and BookmarkBytes
// would turn -1 into a huge number.
int32_t ReadCount(TServerRequest &Request) {
    auto count = Request.Reader().UnpackValue<int32_t>();
    if (count < 0)
        TServerRequest::RaiseSizeError();
    return count;
}

// Status, information, the number read, then that many records and
// bookmarks; the reply is sized before its buffers are.
void ReplyBlockRead(TServerRequest &Request, TDataCursor &Cursor, int32_t Count,
                    const std::function<uint16_t(int32_t &, std::span<uint8_t>, std::span<uint8_t>)> &Read) {
    // Assumes that all requested records are found, so the check covers the largest reply possible
    // for this count.
    Request.CheckReplySize(ParamBytes(2) + CursorInfoBytes(Cursor) + ParamBytes(4) +
                           ParamBytes(RecordBytes(Cursor, Count)) + ParamBytes(BookmarkBytes(Cursor, Count)));
    std::vector<uint8_t> records(RecordBytes(Cursor, Count));
    std::vector<uint8_t> bookmarks(BookmarkBytes(Cursor, Count));
    // Goes in as the number wanted and comes back as the number read.
    int32_t read = Count;
    uint16_t status = Read(read, records, bookmarks);
    // The packs below take their lengths from this number. If 10 were asked for and 12 came back,
    // they would run past the buffers, so the reply then reports 0 records.
    if (read < 0 || read > Count)
        read = 0;
    TParamWriter &writer = Request.BeginReply();
    writer.PackValue(status);
    PackCursorInfo(writer, Cursor);
    writer.PackValue(read);
    // Sends the filled front part only. With 10 records of 200 bytes asked for and 4 read, 800 of
    // the 2,000 bytes go out.
    writer.Pack(records.data(), static_cast<uint32_t>(RecordBytes(Cursor, read)));
    writer.Pack(bookmarks.data(), static_cast<uint32_t>(BookmarkBytes(Cursor, read)));
    Request.EndReply();
}

// The cursor method is a template argument, so each instance is a plain function that fits the
// request table. It serves the reads that need nothing but a count.
template <uint16_t (TDataCursor::*Method)(int32_t &, std::span<uint8_t>, std::span<uint8_t>)>
void ReadBlock(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    int32_t count = ReadCount(Request);
    ReplyBlockRead(Request, cursor, count,
                   [&](int32_t &Read, std::span<uint8_t> Records, std::span<uint8_t> Bookmarks) {
                       return (cursor.*Method)(Read, Records, Bookmarks);
                   });
}

// Has a record number in front of the count, so it cannot use the ReadBlock template; the lambda
// carries the number to the cursor.
void ReadAbsoluteBlock(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    auto recordNumber = Request.Reader().UnpackValue<int32_t>();
    int32_t count = ReadCount(Request);
    ReplyBlockRead(Request, cursor, count,
                   [&](int32_t &Read, std::span<uint8_t> Records, std::span<uint8_t> Bookmarks) {
                       return cursor.ReadAbsoluteRecordBlock(recordNumber, Read, Records, Bookmarks);
                   });
}

// The wire order is offset, bookmark, reset flag, count. The lambda captures by reference, which
// holds because ReplyBlockRead calls it before this function returns.
void ReadBookmarkBlock(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    auto readOffset = Request.Reader().UnpackValue<int32_t>();
    std::vector<uint8_t> bookmark = ReadBookmarkParam(Request, cursor);
    bool resetPosition = Request.Reader().UnpackBoolean();
    int32_t count = ReadCount(Request);
    ReplyBlockRead(
        Request, cursor, count, [&](int32_t &Read, std::span<uint8_t> Records, std::span<uint8_t> Bookmarks) {
            return cursor.ReadBookmarkRecordBlock(readOffset, bookmark, resetPosition, Read, Records, Bookmarks);
        });
}

// A count, then exactly that many records and bookmarks.
struct TSentBlock {
    int32_t Count = 0;
    std::vector<uint8_t> Records;
    std::vector<uint8_t> Bookmarks;
};

// Both lengths follow from the count and the sizes of this cursor, so the client must have built
// the block for the same table layout. A count of 0 asks for two empty blocks.
TSentBlock ReadSentBlock(TServerRequest &Request, const TDataCursor &Cursor) {
    TSentBlock block;
    block.Count = ReadCount(Request);
    block.Records = Request.ReadBlock(RecordBytes(Cursor, block.Count));
    block.Bookmarks = Request.ReadBlock(BookmarkBytes(Cursor, block.Count));
    return block;
}

void RefreshBlock(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    TSentBlock block = ReadSentBlock(Request, cursor);
    // The cursor gets the client's own two buffers and the same buffers are returned whole,
    // without a count, since the client knows how many it sent.
    cursor.RefreshRecordBlock(block.Count, block.Records, block.Bookmarks);
    TParamWriter &writer = Request.BeginReply();
    PackCursorInfo(writer, cursor);
    writer.Pack(block.Records.data(), static_cast<uint32_t>(block.Records.size()));
    writer.Pack(block.Bookmarks.data(), static_cast<uint32_t>(block.Bookmarks.size()));
    Request.EndReply();
}

void DeleteBlock(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    TSentBlock block = ReadSentBlock(Request, cursor);
    // Starts at 0 and is filled by the cursor. It goes back as its own parameter because it may
    // differ from the count sent; the bookmarks are not returned.
    int32_t deleted = 0;
    cursor.DeleteRecordBlock(block.Count, deleted, block.Records, block.Bookmarks);
    TParamWriter &writer = Request.BeginReply();
    PackCursorInfo(writer, cursor);
    writer.PackValue(deleted);
    writer.Pack(block.Records.data(), static_cast<uint32_t>(block.Records.size()));
    Request.EndReply();
}

// The field values of an add or an update as the cursor reads them: each
// field's flag and DataSize bytes, a BLOB's flag and length with its
// contents as the next parameter. The contents live in Contents.
std::vector<uint8_t> ReadFieldValues(TServerRequest &Request, TDataCursor &Cursor,
                                     std::vector<std::vector<uint8_t>> &Contents) {
    std::vector<uint8_t> block;
    // At most one entry is added per field, so with this reserve the caller's empty vector does
    // not reallocate in the loop, and references to earlier contents stay valid.
    Contents.reserve(Cursor.FieldCount());
    // Field numbers start at 1, and the block must hold the fields in this order.
    for (uint16_t number = 1; number <= Cursor.FieldCount(); ++number) {
        const TFieldDefinition &field = *Cursor.GetFieldDefinition(number);
        if (field.DataType != dtBlob) {
            // One byte more than the data, for the flag in front: a field of 20 bytes takes 21.
            std::vector<uint8_t> value = Request.ReadBlock(uint64_t(field.DataSize) + 1);
            block.insert(block.end(), value.begin(), value.end());
            continue;
        }
        std::vector<uint8_t> wire = Request.ReadBlock(WireBlobParamEntrySize);
        int32_t length = 0;
        // The length starts at byte 1, behind the flag, and so may be unaligned; memcpy reads it
        // regardless.
        std::memcpy(&length, wire.data() + 1, sizeof length);
        if (length < 0)
            TServerRequest::RaiseSizeError();
        // The contents are stored before the entry is appended, because the entry is made from
        // their place in Contents.
        Contents.push_back(Request.ReadBlock(uint64_t(length)));
        AppendBlobParam(block, Contents.back(), wire[0]);
    }
    return block;
}

using TBlockChange = void (TDataCursor::*)(int32_t &, std::span<const uint8_t>, std::span<uint8_t>, std::span<uint8_t>);

void ChangeBlock(TServerRequest &Request, TBlockChange Change) {
    TDataCursor &cursor = Request.Cursor();
    std::vector<uint8_t> record = ReadRecordParam(Request, cursor);
    std::vector<uint8_t> bookmark = ReadBookmarkParam(Request, cursor);
    // Declared here so that the BLOB contents outlive ReadFieldValues and are still there when the
    // cursor works through the values.
    std::vector<std::vector<uint8_t>> contents;
    std::vector<uint8_t> values = ReadFieldValues(Request, cursor, contents);
    int32_t changed = 0;
    (cursor.*Change)(changed, values, record, bookmark);
    TParamWriter &writer = Request.BeginReply();
    PackCursorInfo(writer, cursor);
    writer.PackValue(changed);
    // The cursor receives the record and the bookmark as writable spans, so these return whatever
    // it changed in them. The values are passed as read-only and do not go back.
    writer.Pack(record.data(), static_cast<uint32_t>(record.size()));
    writer.Pack(bookmark.data(), static_cast<uint32_t>(bookmark.size()));
    Request.EndReply();
}

void AddBlock(TServerRequest &Request) {
    ChangeBlock(Request, &TDataCursor::AddRecordBlock);
}

void UpdateBlock(TServerRequest &Request) {
    ChangeBlock(Request, &TDataCursor::UpdateRecordBlock);
}

} // namespace

// The read and refresh rows name no right of their own, while add, update and delete do. The
// static table keeps the returned span valid after the call.
std::span<const TRequestEntry> RecordBlockRequests() {
    static const TRequestEntry Entries[] = {
        {REQUEST_READNEXTRECORDBLOCK, ReadBlock<&TDataCursor::ReadNextRecordBlock>},
        {REQUEST_READPRIORRECORDBLOCK, ReadBlock<&TDataCursor::ReadPriorRecordBlock>},
        {REQUEST_READFIRSTRECORDBLOCK, ReadBlock<&TDataCursor::ReadFirstRecordBlock>},
        {REQUEST_READLASTRECORDBLOCK, ReadBlock<&TDataCursor::ReadLastRecordBlock>},
        {REQUEST_READABSOLUTERECORDBLOCK, ReadAbsoluteBlock},
        {REQUEST_READBOOKMARKRECORDBLOCK, ReadBookmarkBlock},
        {REQUEST_REFRESHRECORDBLOCK, RefreshBlock},
        // A read-only user may not write through the blocks either.
        {REQUEST_ADDRECORDBLOCK, AddBlock, TRequestGuard::Login, drInsert},
        {REQUEST_UPDATERECORDBLOCK, UpdateBlock, TRequestGuard::Login, drUpdate},
        {REQUEST_DELETERECORDBLOCK, DeleteBlock, TRequestGuard::Login, drDelete},
    };
    return Entries;
}

} // namespace engine
