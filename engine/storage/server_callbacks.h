// The callbacks through which a database server hands its log records,
// listener starts and stops and its sessions' connections to the program
// that hosts it. The engine object keeps one set; the server calls the
// invokers, each of which does nothing without its callback.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace engine {

using TCallbackClientData = uintptr_t;

// A log record travels as its 416-byte stored image.
inline constexpr size_t ServerLogRecordSize = 416;

// What the connect callback hands back for a session and gets again with
// each later notification of that session; the host owns it.
using TServerUserData = void *;

using TServerNotifyCallback = std::function<void(TCallbackClientData ClientData)>;
using TServerLogEventCallback = std::function<void(TCallbackClientData ClientData, const uint8_t *LogRecord)>;
using TServerLogCountCallback = std::function<void(TCallbackClientData ClientData, int32_t &LogCount)>;
using TServerLogRecordCallback =
    std::function<void(TCallbackClientData ClientData, int32_t Number, uint8_t *LogRecord)>;
using TServerConnectCallback = std::function<void(TCallbackClientData ClientData, bool IsEncrypted,
                                                  const std::string &ConnectAddress, TServerUserData &UserData)>;
using TServerReconnectCallback = std::function<void(TCallbackClientData ClientData, bool IsEncrypted,
                                                    const std::string &ConnectAddress, TServerUserData UserData)>;
using TServerLoginCallback =
    std::function<void(TCallbackClientData ClientData, const std::string &UserName, TServerUserData UserData)>;
using TServerLogoutCallback = std::function<void(TCallbackClientData ClientData, TServerUserData UserData)>;
using TServerDisconnectCallback = std::function<void(TCallbackClientData ClientData, TServerUserData UserData,
                                                     const std::string &LastConnectAddress)>;
using TServerScheduledEventCallback =
    std::function<void(TCallbackClientData ClientData, const std::string &EventName, bool &Completed)>;

template <typename Callback> struct TServerCallbackPair {
    TCallbackClientData ClientData = 0;
    Callback Function;
};

// The installed callbacks. A caller copies its pair under a lock that the
// setters take too. The server's log lock serialises the log callbacks.
class TServerCallbacks {
public:
    void SetServerStartCallback(TCallbackClientData ClientData, TServerNotifyCallback Callback);
    void SetServerStopCallback(TCallbackClientData ClientData, TServerNotifyCallback Callback);
    void SetServerLogEventCallback(TCallbackClientData ClientData, TServerLogEventCallback Callback);
    void SetServerLogCountCallback(TCallbackClientData ClientData, TServerLogCountCallback Callback);
    void SetServerLogRecordCallback(TCallbackClientData ClientData, TServerLogRecordCallback Callback);
    void SetServerConnectCallback(TCallbackClientData ClientData, TServerConnectCallback Callback);
    void SetServerReconnectCallback(TCallbackClientData ClientData, TServerReconnectCallback Callback);
    void SetServerLoginCallback(TCallbackClientData ClientData, TServerLoginCallback Callback);
    void SetServerLogoutCallback(TCallbackClientData ClientData, TServerLogoutCallback Callback);
    void SetServerDisconnectCallback(TCallbackClientData ClientData, TServerDisconnectCallback Callback);
    void SetServerScheduledEventCallback(TCallbackClientData ClientData, TServerScheduledEventCallback Callback);

    void ServerStart();
    void ServerStop();
    // Hands the callback a copy of the record.
    void LogServerEvent(const uint8_t *LogRecord);
    // 0 without a callback.
    int32_t GetServerLogCount();
    // The record is zero-filled first, then the callback fills it.
    void GetServerLogRecord(int32_t Number, uint8_t *LogRecord);
    // nullptr unless the callback supplies user data.
    TServerUserData ServerConnect(bool IsEncrypted, const std::string &ConnectAddress);
    void ServerReconnect(bool IsEncrypted, const std::string &ConnectAddress, TServerUserData UserData);
    void ServerLogin(const std::string &UserName, TServerUserData UserData);
    void ServerLogout(TServerUserData UserData);
    void ServerDisconnect(TServerUserData UserData, const std::string &LastConnectAddress);
    // The callback decides Completed; it stays as it is without one.
    void ServerScheduledEvent(const std::string &EventName, bool &Completed);

private:
    TServerCallbackPair<TServerNotifyCallback> FServerStart;
    TServerCallbackPair<TServerNotifyCallback> FServerStop;
    TServerCallbackPair<TServerLogEventCallback> FServerLogEvent;
    TServerCallbackPair<TServerLogCountCallback> FServerLogCount;
    TServerCallbackPair<TServerLogRecordCallback> FServerLogRecord;
    TServerCallbackPair<TServerConnectCallback> FServerConnect;
    TServerCallbackPair<TServerReconnectCallback> FServerReconnect;
    TServerCallbackPair<TServerLoginCallback> FServerLogin;
    TServerCallbackPair<TServerLogoutCallback> FServerLogout;
    TServerCallbackPair<TServerDisconnectCallback> FServerDisconnect;
    TServerCallbackPair<TServerScheduledEventCallback> FServerScheduledEvent;
};

} // namespace engine
