// The administration listener's connection: an administrator's session
// (encrypted connections only, administrators only, whatever DenyLogins
// says) and the administration requests, which go through the server
// object's administration (server_admin.cpp) like the engine object's
// operations. Administration sessions are never swept: a logged-in one
// that lost its connection waits for a reconnect, a logout or the end of
// the server.
//
// While the built-in administrator keeps its default password, which anyone
// may know, that login is accepted only from the server's own machine as a
// local user reaches it (127.0.0.1 or ::1); others are refused with 11283
// and told why.
#pragma once

#include <cstdint>
#include <span>

#include "engine/server/server_session.h"
#include "engine/server/server_thread.h"

namespace engine {

class TAdminSession : public TBaseSession {
public:
    using TBaseSession::TBaseSession;
};

class TAdminThread;

// One administration request: its code and handler.
struct TAdminRequestEntry {
    uint16_t Code;
    void (*Handler)(TAdminThread &Thread);
};

class TAdminThread : public TBaseThread {
public:
    using TBaseThread::TBaseThread;

    // The administration requests a logged-in administrator may send.
    static std::span<const TAdminRequestEntry> Requests();

protected:
    void HandleReceive(uint16_t RequestCode) override;
    void Reset() override;

private:
    void Connect() override;
    void Reconnect() override;
    void Login();
    void Logout();
};

} // namespace engine
