/*
 * Reads the positions and buffers that cursor requests carry and writes cursor and table state
 * into replies. The readers size a buffer from the cursor before taking the next parameter, so
 * parameters have to be read in the order the client packed them. The writers produce a fixed
 * sequence in the same way, and the size calculation has to be kept in step with the cursor
 * information it measures. Table state goes out as fixed-size images made by the storage encoders.
 */
#include "engine/server/cursor_replies.h"

#include "engine/cursors/data_cursor.h"
#include "engine/remote/remote_frame.h"
#include "engine/server/request_context.h"
#include "engine/sessions/data_directory.h"
#include "engine/sessions/data_table.h"
#include "engine/storage/tables/blob_file.h"
#include "engine/storage/tables/data_file.h"
#include "engine/storage/tables/data_header.h"
#include "engine/storage/tables/field_definition.h"
#include "engine/storage/tables/index_file.h"
#include "engine/storage/tables/index_header.h"

namespace engine {

void FollowClientPosition(TServerRequest &Request, TDataCursor &Cursor) {
    // The three reads are separate statements because each consumes the next parameter; as
    // arguments of one call their order would be unspecified.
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
    // The order and widths here are the reply's layout. A value added, dropped or resized must
    // also be changed in CursorInfoBytes.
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
    // Six 4-byte integers, one double, the bookmark and two flags, each with its length prefix. A
    // 20-byte bookmark gives 6 * 8 + 12 + 24 + 2 * 5 = 94 bytes.
    return 6 * ParamBytes(4) + ParamBytes(8) + ParamBytes(uint64_t(Cursor.GetBookmarkSize())) + 2 * ParamBytes(1);
}

namespace {

// Any one of the three rights is enough: a user who may only insert still counts as a writer.
bool CanWrite(const TDataDirectory &Database) {
    const auto rights = static_cast<uint32_t>(Database.ServerRights());
    return (rights & ((1u << drInsert) | (1u << drUpdate) | (1u << drDelete))) != 0;
}

template <typename T>
void PackImage(TParamWriter &Writer, const T &Value, size_t Size, void (*Encode)(const T &, uint8_t *)) {
    // The buffer starts zeroed, so bytes the encoder leaves alone go out as zeros.
    std::vector<uint8_t> image(Size, 0);
    Encode(Value, image.data());
    Writer.Pack(image.data(), static_cast<uint32_t>(Size));
}

} // namespace

void PackTableInfo(TServerRequest &Request, TDataCursor &Cursor, TParamWriter &Writer) {
    TDataTable &table = *Cursor.DataTable();
    const bool readOnly = CanWrite(Cursor.DataDirectory()) ? table.ReadOnly() : true;
    Writer.PackValue<uint8_t>(readOnly ? 1 : 0);
    Writer.PackValue<uint8_t>(table.MarkedReadOnly() ? 1 : 0);
    TDataHeader header;
    std::string password;
    Cursor.GetDataHeader(header, password);
    PackDataHeader(Writer, header);
    // Older clients get the field definitions right after the header.
    if (Request.ClientVersion() >= TablePasswordVersion)
        Writer.PackString(password);
    TDataFile &data = table.DataFile();
    for (int32_t i = 1; i <= data.Header().FieldCount; ++i)
        PackImage(Writer, *data.GetFieldDefinitionByPos(i), FieldDefinitionSize, EncodeFieldDefinition);
    const TIndexFile &indexes = table.IndexFile();
    PackImage(Writer, indexes.Header(), IndexHeaderSize, EncodeIndexHeader);
    // The bound is inclusive: an IndexCount of 2 sends positions 0, 1 and 2, and the full-text
    // definition follows as a fourth image.
    for (int32_t p = 0; p <= indexes.Header().IndexCount; ++p)
        PackImage(Writer, indexes.GetIndexDefinition(p), IndexDefinitionSize, EncodeIndexDefinition);
    PackImage(Writer, indexes.GetIndexDefinition(FullTextIndexPos), IndexDefinitionSize, EncodeIndexDefinition);
    PackImage(Writer, table.BlobFile().Header(), BlobHeaderSize, EncodeBlobHeader);
}

void PackDataHeader(TParamWriter &Writer, const TDataHeader &Header) {
    PackImage(Writer, Header, DataHeaderSize, EncodeDataHeader);
}

void ReplyCursorInfo(TServerRequest &Request, TDataCursor &Cursor) {
    PackCursorInfo(Request.BeginReply(), Cursor);
    Request.EndReply();
}

} // namespace engine
