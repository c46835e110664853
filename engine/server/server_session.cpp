/*
 * Binds a client's session to the connection thread that serves it and lets it go again. Connect
 * copies the client's identity from the thread, Disconnect notifies and unbinds, and the Display
 * calls pass these events to the server. TServerSession adds an engine session, started in its
 * constructor and closed in its destructor, and keeps that session's address in step with the
 * binding.
 */
#include "engine/server/server_session.h"

#include "engine/server/data_server.h"
#include "engine/server/server_thread.h"
#include "engine/sessions/data_session.h"

namespace engine {

TBaseSession::TBaseSession(TDataServer &Server) : FDataServer(Server), FCreated(rtl::Now()), FLastConnected(FCreated) {}

void TBaseSession::Connect(TBaseThread &Thread) {
    FThread.store(&Thread, std::memory_order_release);
    FUserAddress = Thread.ClientAddress();
    FLastAddress = FUserAddress;
    FUserProcess = Thread.ClientProcess();
    FUserThread = Thread.ClientThread();
    FIsEncrypted = Thread.ClientEncrypted();
    FLastConnected = rtl::Now();
}

void TBaseSession::Disconnect() {
    if (FUserName.empty()) {
        DisplayLogout();
        if (Connected())
            Unbind();
    } else if (Connected()) {
        DisplayDisconnect();
        Unbind();
    }
}

void TBaseSession::Unbind() {
    // The connection is closed while the thread is still bound, since Thread() is null after the
    // store below. FLastAddress is kept, so a dead session still tells where its client was.
    Thread()->CloseConnection();
    FLastConnected = rtl::Now();
    FUserAddress.clear();
    FIsEncrypted = false;
    FThread.store(nullptr, std::memory_order_release);
}

TServerSession::TServerSession(TDataServer &Server) : TBaseSession(Server), FHandles(Server.HandleKey()) {
    FDataSession = StartDataSession(Server.Engine());
    FDataSession->SetPrivateDirectory(Server.Configuration().TemporaryDirectory());
}

TServerSession::~TServerSession() {
    FDataServer.Engine().CloseDataSession(FDataSession);
}

void TServerSession::Connect(TBaseThread &Thread) {
    TBaseSession::Connect(Thread);
    FDataSession->SetAddress(UserAddress());
    FLockWaitsLooked = false;
    FWaitedFor = false;
}

void TServerSession::NoteLockWaits(uint32_t Waiting, uint64_t Begun) {
    // With a Begun of 5 at one look and 7 at the next, a wait came in between, even if Waiting is
    // 0 by now. A first look that finds nobody waiting just records the value.
    if (Waiting > 0 || (FLockWaitsLooked && Begun != FLockWaitsBegun))
        FWaitedFor = true;
    FLockWaitsLooked = true;
    FLockWaitsBegun = Begun;
}

void TServerSession::Disconnect() {
    TBaseSession::Disconnect();
    FDataSession->SetAddress(UserAddress());
}

void TServerSession::DisplayConnect() {
    FUserData = FDataServer.DisplayConnect(IsEncrypted(), UserAddress());
}

void TServerSession::DisplayReconnect() {
    FDataServer.DisplayReconnect(IsEncrypted(), UserAddress(), FUserData);
}

void TServerSession::DisplayLogin() {
    FDataServer.DisplayLogin(UserName(), FUserData);
}

void TServerSession::DisplayLogout() {
    FDataServer.DisplayLogout(FUserData);
}

void TServerSession::DisplayDisconnect() {
    FDataServer.DisplayDisconnect(FUserData, LastAddress());
}

} // namespace engine
