#include "engine/storage/server_callbacks.h"

#include <cstring>

namespace engine {

namespace {

template <typename Callback>
void Install(TServerCallbackPair<Callback> &Pair, TCallbackClientData ClientData, Callback Function) {
    Pair.ClientData = ClientData;
    Pair.Function = std::move(Function);
}

} // namespace

void TServerCallbacks::SetServerStartCallback(TCallbackClientData ClientData, TServerNotifyCallback Callback) {
    Install(FServerStart, ClientData, std::move(Callback));
}
void TServerCallbacks::SetServerStopCallback(TCallbackClientData ClientData, TServerNotifyCallback Callback) {
    Install(FServerStop, ClientData, std::move(Callback));
}
void TServerCallbacks::SetServerLogEventCallback(TCallbackClientData ClientData, TServerLogEventCallback Callback) {
    Install(FServerLogEvent, ClientData, std::move(Callback));
}
void TServerCallbacks::SetServerLogCountCallback(TCallbackClientData ClientData, TServerLogCountCallback Callback) {
    Install(FServerLogCount, ClientData, std::move(Callback));
}
void TServerCallbacks::SetServerLogRecordCallback(TCallbackClientData ClientData, TServerLogRecordCallback Callback) {
    Install(FServerLogRecord, ClientData, std::move(Callback));
}
void TServerCallbacks::SetServerConnectCallback(TCallbackClientData ClientData, TServerConnectCallback Callback) {
    Install(FServerConnect, ClientData, std::move(Callback));
}
void TServerCallbacks::SetServerReconnectCallback(TCallbackClientData ClientData, TServerReconnectCallback Callback) {
    Install(FServerReconnect, ClientData, std::move(Callback));
}
void TServerCallbacks::SetServerLoginCallback(TCallbackClientData ClientData, TServerLoginCallback Callback) {
    Install(FServerLogin, ClientData, std::move(Callback));
}
void TServerCallbacks::SetServerLogoutCallback(TCallbackClientData ClientData, TServerLogoutCallback Callback) {
    Install(FServerLogout, ClientData, std::move(Callback));
}
void TServerCallbacks::SetServerDisconnectCallback(TCallbackClientData ClientData, TServerDisconnectCallback Callback) {
    Install(FServerDisconnect, ClientData, std::move(Callback));
}
void TServerCallbacks::SetServerScheduledEventCallback(TCallbackClientData ClientData,
                                                       TServerScheduledEventCallback Callback) {
    Install(FServerScheduledEvent, ClientData, std::move(Callback));
}

void TServerCallbacks::ServerStart() {
    if (FServerStart.Function)
        FServerStart.Function(FServerStart.ClientData);
}

void TServerCallbacks::ServerStop() {
    if (FServerStop.Function)
        FServerStop.Function(FServerStop.ClientData);
}

void TServerCallbacks::LogServerEvent(const uint8_t *LogRecord) {
    if (!FServerLogEvent.Function)
        return;
    uint8_t copy[ServerLogRecordSize];
    std::memcpy(copy, LogRecord, sizeof copy);
    FServerLogEvent.Function(FServerLogEvent.ClientData, copy);
}

int32_t TServerCallbacks::GetServerLogCount() {
    int32_t count = 0;
    if (FServerLogCount.Function)
        FServerLogCount.Function(FServerLogCount.ClientData, count);
    return count;
}

void TServerCallbacks::GetServerLogRecord(int32_t Number, uint8_t *LogRecord) {
    std::memset(LogRecord, 0, ServerLogRecordSize);
    if (FServerLogRecord.Function)
        FServerLogRecord.Function(FServerLogRecord.ClientData, Number, LogRecord);
}

TServerUserData TServerCallbacks::ServerConnect(bool IsEncrypted, const std::string &ConnectAddress) {
    TServerUserData userData = nullptr;
    if (FServerConnect.Function)
        FServerConnect.Function(FServerConnect.ClientData, IsEncrypted, ConnectAddress, userData);
    return userData;
}

void TServerCallbacks::ServerReconnect(bool IsEncrypted, const std::string &ConnectAddress, TServerUserData UserData) {
    if (FServerReconnect.Function)
        FServerReconnect.Function(FServerReconnect.ClientData, IsEncrypted, ConnectAddress, UserData);
}

void TServerCallbacks::ServerLogin(const std::string &UserName, TServerUserData UserData) {
    if (FServerLogin.Function)
        FServerLogin.Function(FServerLogin.ClientData, UserName, UserData);
}

void TServerCallbacks::ServerLogout(TServerUserData UserData) {
    if (FServerLogout.Function)
        FServerLogout.Function(FServerLogout.ClientData, UserData);
}

void TServerCallbacks::ServerDisconnect(TServerUserData UserData, const std::string &LastConnectAddress) {
    if (FServerDisconnect.Function)
        FServerDisconnect.Function(FServerDisconnect.ClientData, UserData, LastConnectAddress);
}

void TServerCallbacks::ServerScheduledEvent(const std::string &EventName, bool &Completed) {
    if (FServerScheduledEvent.Function)
        FServerScheduledEvent.Function(FServerScheduledEvent.ClientData, EventName, Completed);
}

} // namespace engine
