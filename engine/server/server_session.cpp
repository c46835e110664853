#include "engine/server/server_session.h"

#include "engine/server/data_server.h"
#include "engine/server/server_thread.h"
#include "engine/sessions/data_session.h"

namespace engine {

TBaseSession::TBaseSession(TDataServer &Server) : FDataServer(Server), FCreated(rtl::Now()), FLastConnected(FCreated) {}

void TBaseSession::Connect(TBaseThread &Thread) {
    FThread = &Thread;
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
        if (FThread != nullptr)
            Unbind();
    } else if (FThread != nullptr) {
        DisplayDisconnect();
        Unbind();
    }
}

void TBaseSession::Unbind() {
    FThread->CloseConnection();
    FLastConnected = rtl::Now();
    FUserAddress.clear();
    FIsEncrypted = false;
    FThread = nullptr;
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
