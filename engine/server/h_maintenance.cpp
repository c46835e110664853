// The main server's requests on whole tables: creation and alteration with
// their definitions and full-text parameters, repair, upgrade, emptying,
// deletion, renaming, optimisation, copies, text imports and exports and
// streams. Those that work on a closed table name it on the cursor and take
// it exclusively and writable; those on the open cursor follow the client's
// position first and answer with the cursor information. The callbacks the
// client asks for report the work while the request runs.
#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "engine/cursors/data_cursor.h"
#include "engine/cursors/table_definitions.h"
#include "engine/remote/request_codes.h"
#include "engine/server/cursor_replies.h"
#include "engine/server/request_callbacks.h"
#include "engine/server/request_context.h"
#include "engine/server/request_dispatch.h"
#include "engine/server/server_file_names.h"
#include "engine/sessions/data_directory.h"
#include "engine/storage/tables/data_file.h"
#include "engine/storage/tables/field_definition.h"
#include "engine/storage/tables/index_header.h"
#include "engine/storage/text/char_sets.h"
#include "engine/storage/text/locale_string_list.h"

namespace engine {

namespace {

// The full-text parameters of a creation or alteration. Without a list
// (count -1) the engine keeps its default stop words; empty character sets
// keep its default characters.
struct TTextIndexParams {
    // Null and an empty list differ: a count of -1 leaves this null, while a count of 0 creates a
    // list with no words in it.
    std::unique_ptr<TLocaleStringList> StopWords;
    TCharSet SpaceChars{};
    TCharSet IncludeChars{};
};

TTextIndexParams UnpackTextIndexParams(TParamReader &Reader) {
    TTextIndexParams params;
    const auto count = Reader.UnpackValue<int32_t>();
    // Only -1 is allowed below zero. The test must come before the cast further down, where -2
    // would turn into 4294967294.
    if (count < -1)
        TServerRequest::RaiseSizeError();
    if (count >= 0) {
        // The count is checked before the list is created and the loop starts, so the loop never
        // runs on a count that CheckCount refused.
        Reader.CheckCount(static_cast<uint32_t>(count));
        params.StopWords = std::make_unique<TLocaleStringList>();
        for (int32_t i = 0; i < count; ++i)
            params.StopWords->Add(Reader.UnpackString());
    }
    // Both strings follow the stop words in every request, also when the count was -1, so they are
    // read outside the block above.
    params.SpaceChars = StringToCharSet(Reader.UnpackString());
    params.IncludeChars = StringToCharSet(Reader.UnpackString());
    return params;
}

// The header values, full-text parameters and definitions of a creation or
// an alteration, as the client sends them.
struct TTableDescription {
    int32_t LocaleID = 0;
    uint16_t UserMajorVersion = 0;
    uint16_t UserMinorVersion = 0;
    bool Encrypted = false;
    std::string Password;
    std::string Description;
    int32_t IndexPageSize = 0;
    int32_t BlobBlockSize = 0;
    int32_t LastAutoIncValue = 0;
    TTextIndexParams TextIndex;
    std::vector<TFieldDefinition> Fields;
    // Counts the secondary indexes only. Indexes is filled in places 0 to IndexCount, one more
    // than this number, and again at FullTextIndexPos.
    uint8_t IndexCount = 0;
    TIndexDefinitions Indexes{};
};

// The order of these reads is the order of the values in the request, so no line can move alone.
// The definitions do not follow directly: CreateTable reads one flag in between and AlterTable
// three.
void UnpackTableHeader(TParamReader &Reader, TTableDescription &Table) {
    Table.LocaleID = Reader.UnpackValue<int32_t>();
    Table.UserMajorVersion = Reader.UnpackValue<uint16_t>();
    Table.UserMinorVersion = Reader.UnpackValue<uint16_t>();
    Table.Encrypted = Reader.UnpackBoolean();
    Table.Password = Reader.UnpackString();
    Table.Description = Reader.UnpackString();
    Table.IndexPageSize = Reader.UnpackValue<int32_t>();
    Table.BlobBlockSize = Reader.UnpackValue<int32_t>();
    Table.LastAutoIncValue = Reader.UnpackValue<int32_t>();
    Table.TextIndex = UnpackTextIndexParams(Reader);
}

// The field and index definitions that end the request: more fields than a
// table holds, or more indexes than it has places for, get 15002 before
// anything is read into them.
void UnpackDefinitions(const TServerRequest &Request, TTableDescription &Table) {
    TParamReader &reader = Request.Reader();
    const auto fieldCount = reader.UnpackValue<uint16_t>();
    // A count equal to MaxFieldCount is still accepted. The test stands before the resize, so a
    // refused count allocates nothing.
    if (fieldCount > MaxFieldCount)
        TServerRequest::RaiseSizeError();
    // One buffer serves the field definitions and, further down, the index definitions.
    // IndexDefinitionSize must therefore not exceed FieldDefinitionSize.
    std::array<uint8_t, FieldDefinitionSize> image{};
    Table.Fields.resize(fieldCount);
    for (TFieldDefinition &field : Table.Fields) {
        Request.ReadExactly(image.data(), FieldDefinitionSize);
        DecodeFieldDefinition(image.data(), field);
    }
    Table.IndexCount = reader.UnpackValue<uint8_t>();
    // This limit keeps the loop below inside the fixed places of Indexes, since the count from the
    // client decides how far it writes.
    if (Table.IndexCount > MaxSecondaryIndexes)
        TServerRequest::RaiseSizeError();
    // The bound is inclusive: with IndexCount 2 three definitions are read, into places 0, 1 and
    // 2, and with 0 there is still one.
    for (size_t i = 0; i <= Table.IndexCount; ++i) {
        Request.ReadExactly(image.data(), IndexDefinitionSize);
        DecodeIndexDefinition(image.data(), Table.Indexes[i]);
    }
    // The full-text definition comes last and is read for every request, whatever IndexCount says.
    // It goes to its own fixed place and not to the next one after the loop.
    Request.ReadExactly(image.data(), IndexDefinitionSize);
    DecodeIndexDefinition(image.data(), Table.Indexes[FullTextIndexPos]);
}

// Names the closed table the work is on and takes it exclusively and
// writable.
void TakeExclusively(TDataCursor &Cursor, const std::string &TableName) {
    // Callers read all their parameters before coming here, so a request that breaks off or fails
    // a size check leaves the cursor's settings as they were.
    Cursor.SetTableName(TableName);
    Cursor.SetExclusive(true);
    Cursor.SetReadOnly(false);
}

// For requests with nothing to report: the reply itself tells of success, since a failure leaves
// by an exception before this is reached.
void EmptyReply(TServerRequest &Request) {
    Request.BeginReply();
    Request.EndReply();
}

void CreateTable(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    TParamReader &reader = Request.Reader();
    std::string tableName = reader.UnpackString();
    bool temporary = reader.UnpackBoolean();
    TTableDescription table;
    UnpackTableHeader(reader, table);
    // The overwrite flag lies between the header and the definitions, which is why the two are
    // unpacked by separate functions.
    bool overwrite = reader.UnpackBoolean();
    UnpackDefinitions(Request, table);
    TakeExclusively(cursor, tableName);
    cursor.SetTemporary(temporary);
    // The stop words are lent as a plain pointer, null when the client sent no list. The
    // description keeps ownership and lives until the function ends, well past this call.
    cursor.CreateTable(table.LocaleID, table.UserMajorVersion, table.UserMinorVersion, table.Encrypted, table.Password,
                       table.Description, table.IndexPageSize, table.BlobBlockSize, table.LastAutoIncValue,
                       table.TextIndex.StopWords.get(), table.TextIndex.SpaceChars, table.TextIndex.IncludeChars,
                       overwrite, table.Fields, table.IndexCount, table.Indexes, false);
    EmptyReply(Request);
}

void AlterTable(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    TParamReader &reader = Request.Reader();
    std::string tableName = reader.UnpackString();
    TTableDescription table;
    UnpackTableHeader(reader, table);
    // These three flags take the place that the single overwrite flag has in a creation.
    bool suppressBackups = reader.UnpackBoolean();
    bool sendProgress = reader.UnpackBoolean();
    bool sendDataLost = reader.UnpackBoolean();
    UnpackDefinitions(Request, table);
    TakeExclusively(cursor, tableName);
    {
        // The callbacks are set up only after the whole request is read and the table is named.
        // The block destroys them before the reply is begun, a pattern the other long requests
        // here repeat.
        TRequestCallbacks<TDataCursor> callbacks(Request, cursor);
        callbacks.Progress(sendProgress);
        callbacks.DataLost(sendDataLost);
        // The progress flag is used twice: it sets up the callback above and is also passed to the
        // alteration itself.
        cursor.AlterTable(table.LocaleID, table.UserMajorVersion, table.UserMinorVersion, table.Encrypted,
                          table.Password, table.Description, table.IndexPageSize, table.BlobBlockSize,
                          table.LastAutoIncValue, table.TextIndex.StopWords.get(), table.TextIndex.SpaceChars,
                          table.TextIndex.IncludeChars, suppressBackups, sendProgress, false, table.Fields,
                          table.IndexCount, table.Indexes);
    }
    EmptyReply(Request);
}

void RepairTable(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    TParamReader &reader = Request.Reader();
    std::string tableName = reader.UnpackString();
    bool verifyOnly = reader.UnpackBoolean();
    bool fixBlobSignatures = reader.UnpackBoolean();
    bool sendProgress = reader.UnpackBoolean();
    bool sendLog = reader.UnpackBoolean();
    bool forceIndexRebuild = reader.UnpackBoolean();
    TakeExclusively(cursor, tableName);
    bool result;
    {
        TRequestCallbacks<TDataCursor> callbacks(Request, cursor);
        callbacks.SteppedProgress(sendProgress);
        callbacks.Log(sendLog);
        // The result is kept outside the block because it is packed after the callbacks are gone.
        // False is an answer, sent as 0, and not an error.
        result = cursor.RepairTable(verifyOnly, fixBlobSignatures, false, false, forceIndexRebuild, false);
    }
    Request.BeginReply().PackValue<uint8_t>(result ? 1 : 0);
    Request.EndReply();
}

void UpgradeTable(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    TParamReader &reader = Request.Reader();
    std::string tableName = reader.UnpackString();
    bool sendProgress = reader.UnpackBoolean();
    bool sendLog = reader.UnpackBoolean();
    TakeExclusively(cursor, tableName);
    {
        TRequestCallbacks<TDataCursor> callbacks(Request, cursor);
        callbacks.SteppedProgress(sendProgress);
        callbacks.Log(sendLog);
        // Unlike a repair, an upgrade has no result to send, so the client gets an empty reply or
        // an error.
        cursor.UpgradeTable(false, false);
    }
    EmptyReply(Request);
}

void DeleteTable(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    std::string tableName = Request.Reader().UnpackString();
    TakeExclusively(cursor, tableName);
    cursor.DeleteTable();
    EmptyReply(Request);
}

void RenameTable(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    std::string tableName = Request.Reader().UnpackString();
    // The new name is read before the cursor is touched, and only the old one goes to
    // TakeExclusively.
    std::string newName = Request.Reader().UnpackString();
    TakeExclusively(cursor, tableName);
    cursor.RenameTable(newName);
    EmptyReply(Request);
}

void OptimizeTable(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    TParamReader &reader = Request.Reader();
    std::string tableName = reader.UnpackString();
    // The index name is passed on as sent, without a check here that the table has such an index.
    std::string indexName = reader.UnpackString();
    bool suppressBackups = reader.UnpackBoolean();
    bool sendProgress = reader.UnpackBoolean();
    TakeExclusively(cursor, tableName);
    {
        TRequestCallbacks<TDataCursor> callbacks(Request, cursor);
        callbacks.Progress(sendProgress);
        cursor.OptimizeTable(indexName, suppressBackups, sendProgress);
    }
    EmptyReply(Request);
}

void EmptyTable(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    // This works on the table the cursor already has open: no name is read and no exclusive mode
    // is set. The reply brings the client the cursor's state after the emptying.
    cursor.EmptyTable();
    ReplyCursorInfo(Request, cursor);
}

void CopyTable(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    TParamReader &reader = Request.Reader();
    std::string databaseName = reader.UnpackString();
    std::string tableName = reader.UnpackString();
    bool copyIndexes = reader.UnpackBoolean();
    bool sendProgress = reader.UnpackBoolean();
    {
        TRequestCallbacks<TDataCursor> callbacks(Request, cursor);
        callbacks.Progress(sendProgress);
        // The source is the open cursor, so both names in the request are handed to the copy and
        // the cursor's own table name and modes are not changed here.
        cursor.CopyTable(databaseName, tableName, copyIndexes, false);
    }
    ReplyCursorInfo(Request, cursor);
}

// A character sent in two bytes: what does not fit one byte gets 15002.
char UnpackChar(TParamReader &Reader) {
    const auto value = Reader.UnpackValue<uint16_t>();
    // The comparison is made on the unsigned 16-bit value, before the cast could drop the high
    // byte. For example 0x3B becomes a semicolon, while 0x20AC is refused and not cut to 0xAC.
    if (value > 0xFF)
        TServerRequest::RaiseSizeError();
    return static_cast<char>(value);
}

// What an import or an export carries after the position: the file in the
// database's folder (checked before anything is read further), the
// delimiter, the columns (for an import an all-zero definition stands for a
// column it skips), the formats and the headers flag.
struct TTransferParams {
    std::string FileName;
    char Delimiter = ',';
    std::vector<TFieldDefinition> Fields;
    // The entries point into Fields, or are null for a skipped column. Fields must not grow once
    // they are taken. Moving the structure keeps them valid, but a copy would still point into the
    // original's fields.
    std::vector<const TFieldDefinition *> Columns;
    std::string DateFormat;
    std::string TimeFormat;
    char DecSeparator = '.';
    bool Headers = false;
    bool SendProgress = false;
};

TTransferParams UnpackTransfer(TServerRequest &Request, TDataCursor &Cursor, bool EmptySkipsColumn) {
    TParamReader &reader = Request.Reader();
    TTransferParams params;
    // The position lies ahead of the other parameters in the request, so it has to be followed
    // before the file name is read.
    FollowClientPosition(Request, Cursor);
    params.FileName = ServerSideFileName(Request, Cursor.DataDirectory(), reader.UnpackString());
    params.Delimiter = UnpackChar(reader);
    const auto count = reader.UnpackValue<uint16_t>();
    reader.CheckCount(count);
    // The vector gets its full size before the loop stores addresses of its elements. Adding
    // fields one by one could move them and leave earlier pointers dangling.
    params.Fields.resize(count);
    std::array<uint8_t, FieldDefinitionSize> image{};
    for (TFieldDefinition &field : params.Fields) {
        Request.ReadExactly(image.data(), FieldDefinitionSize);
        // Emptiness is judged on the raw bytes, before decoding. The buffer is exactly one
        // definition long and is refilled in each round, so nothing of the previous column is left
        // in it.
        const bool empty = std::all_of(image.begin(), image.end(), [](uint8_t b) { return b == 0; });
        DecodeFieldDefinition(image.data(), field);
        // A skipped column still gets an entry, so positions are kept: if the second of three
        // definitions is all zero in an import, Columns holds a pointer, null and a pointer.
        params.Columns.push_back(empty && EmptySkipsColumn ? nullptr : &field);
    }
    params.DateFormat = reader.UnpackString();
    params.TimeFormat = reader.UnpackString();
    params.DecSeparator = UnpackChar(reader);
    params.Headers = reader.UnpackBoolean();
    params.SendProgress = reader.UnpackBoolean();
    return params;
}

// An import or an export: the columns and files as the client sent them,
// progress when asked for.
using TTransfer = int32_t (TDataCursor::*)(const std::string &, char, uint16_t,
                                           std::span<const TFieldDefinition *const>, const std::string &,
                                           const std::string &, char, bool, bool);

void TransferTable(TServerRequest &Request, TTransfer Work, bool EmptySkipsColumn) {
    TDataCursor &cursor = Request.Cursor();
    // The parameters must stay alive during the transfer, because the columns passed to Work point
    // into them.
    TTransferParams params = UnpackTransfer(Request, cursor, EmptySkipsColumn);
    {
        TRequestCallbacks<TDataCursor> callbacks(Request, cursor);
        callbacks.Progress(params.SendProgress);
        (cursor.*Work)(params.FileName, params.Delimiter, static_cast<uint16_t>(params.Columns.size()), params.Columns,
                       params.DateFormat, params.TimeFormat, params.DecSeparator, params.Headers, false);
    }
    // The value Work returns is not sent. The client gets the cursor information, as with the
    // other requests on an open cursor.
    ReplyCursorInfo(Request, cursor);
}

void ImportTable(TServerRequest &Request) {
    // With true, all-zero definitions become null columns for the import to skip.
    TransferTable(Request, &TDataCursor::ImportTable, true);
}

void ExportTable(TServerRequest &Request) {
    // With false, an all-zero definition gets no special meaning and is passed on as a decoded
    // column, so an export's list holds no null.
    TransferTable(Request, &TDataCursor::ExportTable, false);
}

// The stream mode that deletes and modifies as well as appends.
constexpr uint8_t StreamChangeMode = 2;

void LoadFromStream(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    TParamReader &reader = Request.Reader();
    FollowClientPosition(Request, cursor);
    const auto size = reader.UnpackValue<int32_t>();
    // The size is signed in the request and cast to unsigned below, where -1 would ask for
    // 4294967295 bytes.
    if (size < 0)
        TServerRequest::RaiseSizeError();
    std::vector<uint8_t> stream = Request.ReadBlock(static_cast<uint32_t>(size));
    // An older client sends neither the mode nor the error flag. Its load runs in mode 0, and only
    // the progress flag is read after the stream.
    const bool withMode = Request.ClientVersion() >= StreamModeVersion;
    const uint8_t mode = withMode ? reader.UnpackValue<uint8_t>() : 0;
    bool sendProgress = reader.UnpackBoolean();
    // The flag is read whenever the client is new enough, whatever the mode, and it stands after
    // the progress flag, so these reads must keep their order.
    bool sendErrors = withMode && reader.UnpackBoolean();
    // A mode-2 load deletes and modifies records as well.
    if (mode == StreamChangeMode) {
        // The request table asks only for drInsert, because the mode is not known until the
        // request is read. These checks stand before the load, so a user lacking either right
        // changes nothing.
        Request.CheckRight(cursor.DataDirectory(), drUpdate);
        Request.CheckRight(cursor.DataDirectory(), drDelete);
    }
    {
        TRequestCallbacks<TDataCursor> callbacks(Request, cursor);
        callbacks.Progress(sendProgress);
        // Error callbacks are set up only for mode 2. In other modes the client's flag is read but
        // has no effect.
        callbacks.CacheError(mode == StreamChangeMode && sendErrors);
        cursor.LoadFromStream(stream, mode, false, false);
    }
    ReplyCursorInfo(Request, cursor);
}

void SaveToStream(TServerRequest &Request) {
    TDataCursor &cursor = Request.Cursor();
    TParamReader &reader = Request.Reader();
    FollowClientPosition(Request, cursor);
    // As in a load, an older client sends no mode and gets mode 0, and the next value read is then
    // the progress flag.
    const uint8_t mode = Request.ClientVersion() >= StreamModeVersion ? reader.UnpackValue<uint8_t>() : 0;
    bool sendProgress = reader.UnpackBoolean();
    std::vector<uint8_t> stream;
    {
        TRequestCallbacks<TDataCursor> callbacks(Request, cursor);
        callbacks.Progress(sendProgress);
        cursor.SaveToStream(stream, mode, false);
    }
    // The sum covers all that is packed below: the four-byte length, the stream and the cursor
    // information. It is checked before the reply is begun, so one that is too large is refused
    // while nothing of it is written.
    Request.CheckReplySize(ParamBytes(4) + ParamBytes(stream.size()) + CursorInfoBytes(cursor));
    TParamWriter &writer = Request.BeginReply();
    writer.PackValue(static_cast<int32_t>(stream.size()));
    writer.Pack(stream.data(), static_cast<uint32_t>(stream.size()));
    // The cursor information shares the reply with the stream and comes after it, so it is packed
    // here and not sent by ReplyCursorInfo, which the other requests use for a reply of its own.
    PackCursorInfo(writer, cursor);
    Request.EndReply();
}

} // namespace

std::span<const TRequestEntry> MaintenanceRequests() {
    // The right in each row is the least a request needs, and LoadFromStream checks for more by
    // itself. Emptying a table asks for drDelete, but deleting it asks for drDrop. ExportTable and
    // SaveToStream name no guard or right and take the defaults of TRequestEntry. The table is
    // static because the span returned refers to it.
    static const TRequestEntry Entries[] = {
        {REQUEST_CREATETABLE, CreateTable, TRequestGuard::Login, drCreate},
        {REQUEST_ALTERTABLE, AlterTable, TRequestGuard::Login, drAlter},
        {REQUEST_REPAIRTABLE, RepairTable, TRequestGuard::Login, drMaintain},
        {REQUEST_UPGRADETABLE, UpgradeTable, TRequestGuard::Login, drMaintain},
        {REQUEST_EMPTYTABLE, EmptyTable, TRequestGuard::Login, drDelete},
        {REQUEST_DELETETABLE, DeleteTable, TRequestGuard::Login, drDrop},
        {REQUEST_RENAMETABLE, RenameTable, TRequestGuard::Login, drRename},
        {REQUEST_OPTIMIZETABLE, OptimizeTable, TRequestGuard::Login, drMaintain},
        {REQUEST_COPYTABLE, CopyTable, TRequestGuard::Login, drCreate},
        {REQUEST_IMPORTTABLE, ImportTable, TRequestGuard::Login, drInsert},
        {REQUEST_EXPORTTABLE, ExportTable},
        {REQUEST_LOADFROMSTREAM, LoadFromStream, TRequestGuard::Login, drInsert},
        {REQUEST_SAVETOSTREAM, SaveToStream},
    };
    return Entries;
}

} // namespace engine
