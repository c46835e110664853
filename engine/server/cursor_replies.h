// What the cursor, BLOB, filter, record-block and statement requests share:
// the client position most of them carry after the cursor handle, the record
// buffers a client sends (exactly RecordSize bytes), the cursor information
// most replies end with, and the table information a client gets once per
// table.
#pragma once

#include <cstdint>
#include <vector>

namespace engine {

class TDataCursor;
struct TDataHeader;
class TParamWriter;
class TServerRequest;

// The client's bookmark, WasBOF and WasEOF; the cursor follows them. A
// bookmark of another size than the cursor's gets 15002.
void FollowClientPosition(TServerRequest &Request, TDataCursor &Cursor);
// The next parameter as a record buffer of the cursor's size, else 15002.
std::vector<uint8_t> ReadRecordParam(TServerRequest &Request, const TDataCursor &Cursor);
// The next parameter as a bookmark (or key) of the cursor's size, else 15002.
std::vector<uint8_t> ReadBookmarkParam(TServerRequest &Request, const TDataCursor &Cursor);
// Record number, physical record number, record count, records used, last
// autoincrement value, last update, the table's record count, bookmark,
// BOF and EOF.
void PackCursorInfo(TParamWriter &Writer, TDataCursor &Cursor);
// The bytes a parameter of Size bytes takes in a frame.
constexpr uint64_t ParamBytes(uint64_t Size) {
    return sizeof(uint32_t) + Size;
}
// What the cursor information takes in a reply.
uint64_t CursorInfoBytes(const TDataCursor &Cursor);
// The table's read-only state (1 for a user who may change none of its
// records), marked read-only state, data header (with the password from
// 4.16), field definitions, index header with the definitions 0 to
// IndexCount and the full-text one, and BLOB header.
void PackTableInfo(TServerRequest &Request, TDataCursor &Cursor, TParamWriter &Writer);
// The 512-byte image of a data header.
void PackDataHeader(TParamWriter &Writer, const TDataHeader &Header);
// A reply of the cursor information alone.
void ReplyCursorInfo(TServerRequest &Request, TDataCursor &Cursor);

} // namespace engine
