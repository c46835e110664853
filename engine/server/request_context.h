// What a request handler of the main server works with: the connection's
// parameter reader and reply writer, the client's session with its handle
// table, and the checks every handler shares: handles (11308), rights
// (11288 with the user and database names) and sizes from the client
// (15002 with nothing written). Handlers copy every parameter out through
// these before they call the engine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/remote/remote_admin.h"
#include "engine/remote/remote_params.h"
#include "engine/server/handle_table.h"
#include "engine/server/request_dispatch.h"
#include "platform/rtl/currency.h"

namespace engine {

// The first Length characters of Text: what a string parameter can carry of
// a longer text (a name, a message, a step of progress).
inline std::string CutParam(std::string_view Text, size_t Length = MaxStringParam) {
    return std::string(Text.substr(0, Length));
}

class TServerThread;
class TServerSession;
class TDataServer;
class TDataSession;
class TDataDirectory;
class TDataCursor;
class TQueryStatement;

class TServerRequest {
public:
    TServerRequest(TServerThread &Thread, const TRequestEntry &Entry) : FThread(Thread), FEntry(Entry) {}

    TServerThread &Thread() const { return FThread; }
    TDataServer &Server() const;
    const TRequestEntry &Entry() const { return FEntry; }
    rtl::Currency ClientVersion() const;
    const std::string &UserName() const;
    TServerSession &Session() const;
    TDataSession &DataSession() const;
    THandleTable &Handles() const;
    TParamReader &Reader() const;

    // The first parameter as a handle of that kind, checked, with the
    // entry's right checked on its database.
    TDataDirectory &Database();
    TDataCursor &Cursor();
    TQueryStatement &Statement();
    // The object a handle of that kind names in this session; 11308 for
    // anything else.
    TDataDirectory &FindDatabase(uint32_t Handle) const;
    TDataCursor &FindCursor(uint32_t Handle) const;
    TQueryStatement &FindStatement(uint32_t Handle) const;
    // 11308 with the server's name.
    [[noreturn]] void RaiseInvalidRequest() const;

    // Rights: 11288 with the user and database names unless the database's
    // server rights hold Right.
    void CheckRight(const TDataDirectory &Database, TDatabaseRight Right) const;

    // Sizes from the client: the next parameter copied into Size bytes
    // (15002 unless it has exactly that length, nothing written then).
    void ReadExactly(void *Buffer, uint32_t Size) const;
    // The next parameter whole, when it has ExpectedSize bytes (computed in
    // 64 bits by the caller); 15002 before any allocation otherwise.
    std::vector<uint8_t> ReadBlock(uint64_t ExpectedSize) const;
    // 15002 when a reply of Bytes parameter bytes would pass the frame limit;
    // call before allocating for it.
    void CheckReplySize(uint64_t Bytes) const;
    [[noreturn]] static void RaiseSizeError();

    // The reply with result 0; EndReply sends it off.
    TParamWriter &BeginReply();
    void EndReply();

private:
    void CheckEntryRight(const TDataDirectory &Database) const;

    TServerThread &FThread;
    const TRequestEntry &FEntry;
};

} // namespace engine
