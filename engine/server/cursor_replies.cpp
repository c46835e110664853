#include "engine/server/cursor_replies.h"

#include "engine/cursors/data_cursor.h"
#include "engine/server/request_context.h"

namespace engine {

void FollowClientPosition(TServerRequest &Request, TDataCursor &Cursor) {
    std::vector<uint8_t> bookmark = ReadBookmarkParam(Request, Cursor);
    bool wasBOF = Request.Reader().UnpackBoolean();
    bool wasEOF = Request.Reader().UnpackBoolean();
    Cursor.VerifyBookmarkPosition(bookmark, wasBOF, wasEOF);
}

std::vector<uint8_t> ReadRecordParam(TServerRequest &Request, const TDataCursor &Cursor) {
    std::vector<uint8_t> record(static_cast<size_t>(Cursor.RecordSize()));
    Request.ReadExactly(record.data(), static_cast<uint32_t>(record.size()));
    return record;
}

std::vector<uint8_t> ReadBookmarkParam(TServerRequest &Request, const TDataCursor &Cursor) {
    std::vector<uint8_t> bookmark(static_cast<size_t>(Cursor.GetBookmarkSize()));
    Request.ReadExactly(bookmark.data(), static_cast<uint32_t>(bookmark.size()));
    return bookmark;
}

void PackCursorInfo(TParamWriter &Writer, TDataCursor &Cursor) {
    Writer.PackValue<int32_t>(Cursor.GetRecordNumber());
    Writer.PackValue<int32_t>(Cursor.GetPhysicalRecordNumber());
    Writer.PackValue<int32_t>(Cursor.GetRecordCount());
    Writer.PackValue<int32_t>(Cursor.PhysicalRecordsUsed());
    Writer.PackValue<int32_t>(Cursor.LastAutoIncID());
    Writer.PackValue<double>(Cursor.LastUpdated());
    Writer.PackValue<int32_t>(Cursor.TotalRecordCount());
    std::vector<uint8_t> bookmark(static_cast<size_t>(Cursor.GetBookmarkSize()));
    Cursor.GetBookmark(bookmark);
    Writer.Pack(bookmark.data(), static_cast<uint32_t>(bookmark.size()));
    Writer.PackValue<uint8_t>(Cursor.IsBOF() ? 1 : 0);
    Writer.PackValue<uint8_t>(Cursor.IsEOF() ? 1 : 0);
}

uint64_t CursorInfoBytes(const TDataCursor &Cursor) {
    return 6 * ParamBytes(4) + ParamBytes(8) + ParamBytes(uint64_t(Cursor.GetBookmarkSize())) + 2 * ParamBytes(1);
}

void ReplyCursorInfo(TServerRequest &Request, TDataCursor &Cursor) {
    PackCursorInfo(Request.BeginReply(), Cursor);
    Request.EndReply();
}

} // namespace engine
