// The main server's dispatch table: each request code a logged-in client (or
// one that has a session) may send, with its handler, its guard and the
// database right it needs. Codes that are not listed get 11308: among them
// the administration server's, 770, and 780 outside a callback wait.
//
// How a family of requests adds its handlers: its file (h_database.cpp,
// h_cursor.cpp, ...) defines one function declared below that returns its
// slice of entries, a static array; FindRequestEntry concatenates the slices
// of RequestFamilies once and finds codes in them. A new family declares its
// function here and adds it to RequestFamilies in request_dispatch.cpp;
// a family that grows edits only its own file.
//
// A handler reads its parameters through the TServerRequest it gets (the
// first handle with Database(), Cursor() or Statement(), which also checks
// the entry's right), runs the engine operation and packs its reply with
// BeginReply/EndReply. An exception becomes the error reply; a handler that
// made an engine object frees it again when the request fails.
#pragma once

#include <cstdint>
#include <span>

#include "engine/remote/remote_admin.h"

namespace engine {

class TServerRequest;

// Which state of the connection a request needs before its handler runs;
// the dispatcher answers 11308 when the state is missing.
enum class TRequestGuard : uint8_t {
    Session, // a session bound to this connection
    Login,   // a session with a logged-in user
};

// No right needed.
inline constexpr int8_t NoRight = -1;

struct TRequestEntry {
    uint16_t Code;
    void (*Handler)(TServerRequest &Request);
    TRequestGuard Guard = TRequestGuard::Login;
    // The TDatabaseRight the first handle's database must grant, or NoRight.
    int8_t Right = NoRight;
};

// The families' slices.
std::span<const TRequestEntry> SessionRequests();
std::span<const TRequestEntry> DatabaseRequests();
std::span<const TRequestEntry> CursorRequests();
std::span<const TRequestEntry> RecordBlockRequests();
std::span<const TRequestEntry> BlobFilterRequests();
std::span<const TRequestEntry> MaintenanceRequests();
std::span<const TRequestEntry> StatementRequests();

// The entry of a code, nullptr for a code the main server does not serve.
const TRequestEntry *FindRequestEntry(uint16_t Code);

} // namespace engine
