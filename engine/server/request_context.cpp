/*
 * Lets a request handler reach its connection, session and engine objects, and turns failed checks
 * into engine errors, so the handler never gets a failure to test. A handler that works on a
 * handle calls Database, Cursor or Statement first, since these take the next parameter from the
 * connection's one reader. It then reads the remaining parameters in the order sent and packs its
 * results between BeginReply and EndReply.
 */
#include "engine/server/request_context.h"

#include "engine/cursors/data_cursor.h"
#include "engine/server/data_server.h"
#include "engine/server/server_thread.h"
#include "engine/sessions/data_directory.h"
#include "engine/sessions/data_session.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/errors/engine_error.h"

namespace engine {

TDataServer &TServerRequest::Server() const {
    return FThread.Server();
}

rtl::Currency TServerRequest::ClientVersion() const {
    return FThread.ClientVersion();
}

const std::string &TServerRequest::UserName() const {
    return FThread.UserName();
}

TServerSession &TServerRequest::Session() const {
    // Needs a session already bound to the connection: the pointer is not tested, and Handles and
    // DataSession rely on it too.
    return *FThread.ServerSession();
}

TDataSession &TServerRequest::DataSession() const {
    return *Session().DataSession();
}

THandleTable &TServerRequest::Handles() const {
    return Session().Handles();
}

TParamReader &TServerRequest::Reader() const {
    return FThread.Reader();
}

void TServerRequest::RaiseInvalidRequest() const {
    RaiseEngineError(DUVUZO_REMOTEINVREQUEST, {.RemoteName = Server().Name()});
}

TDataDirectory &TServerRequest::FindDatabase(uint32_t Handle) const {
    // The lookup takes the kind as well as the number. A null result raises, so callers get a
    // reference they need not test.
    auto *found = Handles().Find<TDataDirectory>(Handle, THandleKind::Database);
    if (found == nullptr)
        RaiseInvalidRequest();
    return *found;
}

TDataCursor &TServerRequest::FindCursor(uint32_t Handle) const {
    auto *found = Handles().Find<TDataCursor>(Handle, THandleKind::Cursor);
    if (found == nullptr)
        RaiseInvalidRequest();
    return *found;
}

TQueryStatement &TServerRequest::FindStatement(uint32_t Handle) const {
    auto *found = Handles().Find<TQueryStatement>(Handle, THandleKind::Statement);
    if (found == nullptr)
        RaiseInvalidRequest();
    return *found;
}

TDataDirectory &TServerRequest::Database() {
    TDataDirectory &database = FindDatabase(Reader().UnpackValue<uint32_t>());
    CheckEntryRight(database);
    return database;
}

TDataCursor &TServerRequest::Cursor() {
    TDataCursor &cursor = FindCursor(Reader().UnpackValue<uint32_t>());
    CheckEntryRight(cursor.DataDirectory());
    return cursor;
}

TQueryStatement &TServerRequest::Statement() {
    TQueryStatement &statement = FindStatement(Reader().UnpackValue<uint32_t>());
    CheckEntryRight(statement.DataDirectory());
    return statement;
}

void TServerRequest::CheckEntryRight(const TDataDirectory &Database) const {
    // NoRight is -1 and has to be skipped here, because CheckRight would use it as a shift count.
    if (FEntry.Right != NoRight)
        CheckRight(Database, static_cast<TDatabaseRight>(FEntry.Right));
}

void TServerRequest::CheckRight(const TDataDirectory &Database, TDatabaseRight Right) const {
    // Right is a bit position, not a mask: a right of value 3 tests 1u << 3, which is 8.
    if ((static_cast<uint32_t>(Database.ServerRights()) & (1u << Right)) == 0)
        RaiseEngineError(DUVUZO_REMOTENOTAUTH,
                         {.RemoteName = Server().Name(), .UserName = UserName(), .DatabaseName = Database.Name()});
}

void TServerRequest::RaiseSizeError() {
    RaiseEngineError(DUVUZO_UNCOMPRESS);
}

void TServerRequest::ReadExactly(void *Buffer, uint32_t Size) const {
    Reader().UnpackExactly(Buffer, Size);
}

std::vector<uint8_t> TServerRequest::ReadBlock(uint64_t ExpectedSize) const {
    // Peeking leaves the parameter unread for UnpackExactly below. The sizes are compared in 64
    // bits, so an expected 4294967300 does not match a length of 4, as it would if cut to 32 bits.
    std::optional<uint32_t> length = Reader().PeekLength();
    if (!length || *length != ExpectedSize)
        RaiseSizeError();
    std::vector<uint8_t> block(*length);
    Reader().UnpackExactly(block.data(), *length);
    return block;
}

void TServerRequest::CheckReplySize(uint64_t Bytes) const {
    // The frame holds its header too, so a reply of exactly MaxFrameSize parameter bytes is
    // refused even when the parameter area could take it.
    if (Bytes > Server().Limits().MaxParamAreaSize || Bytes + FrameHeaderSize > Server().Limits().MaxFrameSize)
        RaiseSizeError();
}

TParamWriter &TServerRequest::BeginReply() {
    FThread.BeginPack(0);
    return FThread.Writer();
}

void TServerRequest::EndReply() {
    FThread.EndPack();
}

} // namespace engine
