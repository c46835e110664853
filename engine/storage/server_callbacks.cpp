/*
 * Keeps the host program's callbacks, each paired with the client data it was set with, and calls
 * them on the server's behalf. Setters replace a pair through Install; invokers go through Call,
 * which takes a copy with Installed and runs that. One mutex covers both sides, so a function is
 * never combined with another's client data. Events are not queued: one that occurs before its
 * callback is set is not reported later.
 */
#include "engine/storage/server_callbacks.h"

#include <cstring>
#include <mutex>
#include <utility>

namespace engine {

namespace {

// Guards every pair of every callback set: a callback may be installed
// while the server runs, so a setter swaps the pair and a caller copies it
// under this lock and calls its copy outside it. It is held only for those
// copies, never around a callback.
std::mutex &PairSection() {
    // Created on first use, which C++ makes thread-safe, and shared by every TServerCallbacks in
    // the process.
    static std::mutex section;
    return section;
}

// An empty Function is accepted and turns the notification off, since Call skips empty ones.
template <typename Callback>
void Install(TServerCallbackPair<Callback> &Pair, TCallbackClientData ClientData, Callback Function) {
    TServerCallbackPair<Callback> old;
    {
        std::lock_guard guard(PairSection());
        old = std::exchange(Pair, TServerCallbackPair<Callback>{ClientData, std::move(Function)});
    }
    // The old callback goes outside the lock: whatever it holds may take
    // locks of its own as it is freed.
}

template <typename Callback> TServerCallbackPair<Callback> Installed(const TServerCallbackPair<Callback> &Pair) {
    std::lock_guard guard(PairSection());
    // The returned copy is complete before the guard unlocks, as locals are destroyed after the
    // return value is built.
    return Pair;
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

namespace {

// Each invoker calls the copy of its pair, when one is installed.
template <typename Callback, typename... Args> void Call(const TServerCallbackPair<Callback> &Pair, Args &&...Values) {
    // The copy keeps the function alive if a setter replaces it during the call, and lets a
    // callback call a setter without deadlock. The old callback may thus still be running after a
    // setter returns, so what its ClientData refers to must outlive that call.
    TServerCallbackPair<Callback> pair = Installed(Pair);
    // Calling an empty std::function would throw std::bad_function_call.
    if (pair.Function)
        pair.Function(pair.ClientData, std::forward<Args>(Values)...);
}

} // namespace

void TServerCallbacks::ServerStart() {
    Call(FServerStart);
}

void TServerCallbacks::ServerStop() {
    Call(FServerStop);
}

void TServerCallbacks::LogServerEvent(const uint8_t *LogRecord) {
    uint8_t copy[ServerLogRecordSize];
    // Reads 416 bytes, so LogRecord must point to a full record. The callback's pointer is valid
    // only during the call, because the copy is a local.
    std::memcpy(copy, LogRecord, sizeof copy);
    Call(FServerLogEvent, static_cast<const uint8_t *>(copy));
}

int32_t TServerCallbacks::GetServerLogCount() {
    int32_t count = 0;
    // Passed by reference down to the callback, which writes this local; one that sets nothing
    // leaves 0.
    Call(FServerLogCount, count);
    return count;
}

void TServerCallbacks::GetServerLogRecord(int32_t Number, uint8_t *LogRecord) {
    // The buffer needs room for 416 bytes. Without a callback the caller gets zeros instead of
    // leftover data.
    std::memset(LogRecord, 0, ServerLogRecordSize);
    Call(FServerLogRecord, Number, LogRecord);
}

TServerUserData TServerCallbacks::ServerConnect(bool IsEncrypted, const std::string &ConnectAddress) {
    TServerUserData userData = nullptr;
    // The callback fills userData through the reference. The later notifications take the pointer
    // by value, so they cannot replace it.
    Call(FServerConnect, IsEncrypted, ConnectAddress, userData);
    return userData;
}

void TServerCallbacks::ServerReconnect(bool IsEncrypted, const std::string &ConnectAddress, TServerUserData UserData) {
    Call(FServerReconnect, IsEncrypted, ConnectAddress, UserData);
}

void TServerCallbacks::ServerLogin(const std::string &UserName, TServerUserData UserData) {
    Call(FServerLogin, UserName, UserData);
}

void TServerCallbacks::ServerLogout(TServerUserData UserData) {
    Call(FServerLogout, UserData);
}

void TServerCallbacks::ServerDisconnect(TServerUserData UserData, const std::string &LastConnectAddress) {
    Call(FServerDisconnect, UserData, LastConnectAddress);
}

// A caller that passes Completed as false reads false again when no callback is installed, so it
// sets the value beforehand.
void TServerCallbacks::ServerScheduledEvent(const std::string &EventName, bool &Completed) {
    Call(FServerScheduledEvent, EventName, Completed);
}

} // namespace engine
