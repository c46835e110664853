// The remote half of a session: connecting to a database server, logging
// in, the session's settings on the server, pings that keep the connection
// alive, reconnecting to the same server session after a lost connection,
// logging out; and the session's remote requests: databases, passwords,
// administration of the server and server procedures.
//
// The session (TDataSession) owns one and forwards its remote operations to
// it; it reaches back to the session through TRemoteSessionOwner. On a local
// session (IsRemote false) every request of this object returns its empty
// result at once and no socket is ever opened.
//
// Threads: the application's thread makes the requests; the ping timer's
// thread only wakes the ping thread; the ping thread sends one ping at a
// time inside the request lock. Settings that a request reads are changed
// under the request lock, so a ping never sees them half made.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/remote/log_record.h"
#include "engine/remote/procedure_params.h"
#include "engine/remote/remote_admin.h"
#include "engine/remote/remote_channel.h"
#include "engine/remote/request_codes.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/inside_engine.h"
#include "engine/storage/thread_timer.h"

namespace engine {

class TPingThread;

// The password remote encryption uses unless the session sets another; the
// server's default is the same.
inline constexpr std::string_view DefaultEncryptPassword = "quirkmonday";

// The session's settings that the server keeps a copy of (request 40).
struct TRemoteSessionParams {
    bool ForceBufferFlush = false;
    bool StrictChangeDetection = false;
    uint8_t LockRetries = 15;
    uint16_t LockWait = 100;
    uint8_t LockProtocol = 0;
    uint16_t Progress = 20;
};

// The smallest step between two progress reports of a session with Steps
// progress steps: 100 div Steps, or 100 for no steps.
constexpr uint16_t ProgressPercentOf(uint16_t Steps) {
    return Steps == 0 ? 100 : static_cast<uint16_t>(100 / Steps);
}

// The server's version as a user reads it: "4.29 Build 3"; a whole version
// shows two decimals ("4.00").
std::string RemoteEngineVersionText(rtl::Currency Version, int32_t BuildNumber);

// What the remote half needs of the session it belongs to.
class TRemoteSessionOwner {
public:
    // The settings request 40 sends.
    virtual TRemoteSessionParams SessionParams() = 0;
    // The session's password callback, for a table password the server
    // misses; false without one. It may add the password with a request of
    // its own.
    virtual bool AskForPassword() = 0;
    // The session as the engine hands it to application callbacks (a
    // server procedure runs with it flagged inside the engine).
    virtual TCallbackSession *CallbackSession() = 0;

protected:
    ~TRemoteSessionOwner() = default;
};

// Callbacks of a remote session; each gets the client data it was installed with.
// Login: true to go on with the (possibly changed) user name and password.
using TLoginCallback =
    std::function<bool(TCallbackClientData ClientData, std::string &UserName, std::string &Password)>;
// Time-out: StayConnected true waits for the reply again.
using TTimeoutCallback = std::function<void(TCallbackClientData ClientData, bool &StayConnected)>;
using TSendReceiveCallback =
    std::function<void(TCallbackClientData ClientData, uint32_t NumBytes, uint16_t PercentDone)>;
using TTraceCallback = std::function<void(TCallbackClientData ClientData, const TDataTraceRecord &TraceRecord)>;
// Reconnect: Continue false declines (a silent abort); StopAsking true
// declines every later reconnect without asking.
using TReconnectCallback = std::function<void(TCallbackClientData ClientData, bool &Continue, bool &StopAsking)>;

// A database the server opened for the session.
struct TRemoteDataDirectoryInfo {
    int32_t RemoteID = 0;
    bool ReadOnly = false;
};

class TRemoteSession : private TRemoteSessionCallbacks {
public:
    TRemoteSession(TDataEngine &Engine, TRemoteSessionOwner &Owner);
    // Stops pinging before anything else goes, then disconnects.
    ~TRemoteSession() override;
    TRemoteSession(const TRemoteSession &) = delete;
    TRemoteSession &operator=(const TRemoteSession &) = delete;

    TRemoteChannel &Channel() { return FChannel; }

    // Properties ------------------------------------------------------------------
    // IsRemote, IsEncrypted and EncryptPassword change only while not connected.
    bool IsRemote() const { return FIsRemote; }
    void SetIsRemote(bool Value);
    bool IsEncrypted() const { return FChannel.IsEncrypted(); }
    void SetIsEncrypted(bool Value);
    const std::string &EncryptPassword() const { return FEncryptPassword; }
    void SetEncryptPassword(std::string_view Value);
    uint8_t Compression() const { return FChannel.Compression(); }
    void SetCompression(uint8_t Value);
    uint16_t TimeOut() const { return FChannel.TimeOut(); }
    void SetTimeOut(uint16_t Value);
    const std::string &Host() const { return FHost; }
    void SetHost(std::string_view Value);
    const std::string &Address() const { return FAddress; }
    void SetAddress(std::string_view Value);
    int32_t Port() const { return FPort; }
    void SetPort(int32_t Value);
    const std::string &Service() const { return FService; }
    void SetService(std::string_view Value);
    const std::string &UserName() const { return FUserName; }
    void SetUserName(std::string_view Value);
    const std::string &Password() const { return FPassword; }
    void SetPassword(std::string_view Value);
    bool Tracing() override { return FTracing; }
    void SetTracing(bool Value) { FTracing = Value; }

    bool Connected() const { return FConnected; }
    // Stays set across a lost connection and Disconnect, so that the next
    // request resumes the server session.
    bool LoggedIn() const { return FLoggedIn; }
    int32_t RemoteID() const { return FRemoteID; }
    rtl::Currency RemoteEngineVersion() const { return FChannel.RemoteEngineVersion(); }
    int32_t RemoteEngineBuildNumber() const { return FRemoteEngineBuildNumber; }
    // "4.29 Build 3".
    std::string GetRemoteEngineVersion() const;
    // The server's host name, else its address, for error messages.
    std::string GetRemoteLocation() override;

    // Pinging -----------------------------------------------------------------------
    bool Ping() const { return FPing; }
    // On starts pinging (when logged in), off stops it.
    void SetPing(bool Value);
    // Seconds between pings; a change starts pinging again at the new pace.
    uint16_t PingInterval() const { return FPingInterval; }
    void SetPingInterval(uint16_t Value);
    bool Pinging() const { return FPinging; }
    // Starts a new ping thread and the ping timer when logged in with Ping
    // on; a running ping thread is stopped first.
    void StartPing();
    // Stops the timer and the ping thread and waits for it. Safe while the
    // caller holds the request lock: a ping thread waiting for the lock gives
    // up. Not from the ping thread (from a reconnect or trace callback).
    void StopPing();

    // Callbacks -----------------------------------------------------------------------
    // The reconnect and trace callbacks may run on the ping thread (a ping
    // that finds the connection lost reconnects): they must not stop pinging
    // or log out, and must not wait for the application's thread. Setting
    // them waits for a running ping.
    void SetLoginCallback(TCallbackClientData ClientData, TLoginCallback Callback);
    void SetTimeoutCallback(TCallbackClientData ClientData, TTimeoutCallback Callback);
    void SetSendCallback(TCallbackClientData ClientData, TSendReceiveCallback Callback);
    void SetReceiveCallback(TCallbackClientData ClientData, TSendReceiveCallback Callback);
    void SetTraceCallback(TCallbackClientData ClientData, TTraceCallback Callback);
    void SetReconnectCallback(TCallbackClientData ClientData, TReconnectCallback Callback);
    void SetProcedureProgressCallback(TCallbackClientData ClientData, TProcedureProgressCallback Callback);
    // Gives the login, send, receive, trace, reconnect and procedure-progress
    // callbacks new client data; the time-out callback keeps its own.
    void CheckCallbacks(TCallbackClientData NewClientData);

    // Invokers: the login callback (true without asking when both
    // credentials are set, false without a callback), the reconnect
    // callback, and the trace callback (its failures are swallowed).
    bool DoLogin();
    void CheckReconnect(bool &Continue, bool &StopAsking);
    void DoTrace(TDataTraceRecord &Record) override;

    // Lifecycle -------------------------------------------------------------------------
    // Opens the connection and sends the connect request (0) in clear.
    // Failures disconnect: 11280 when no connection opens, else the
    // server's refusal.
    void Connect();
    // Logs in with an encrypted credentials block (request 20), asking the
    // login callback when a credential is missing; three refusals at most.
    // Then starts pinging.
    void Login();
    // Request 30 (no reply is read), then disconnects; silent on any failure.
    void Logout();
    // Closes the connection; LoggedIn keeps its value.
    void Disconnect() override;
    // Reconnects first when the connection is lost.
    void CheckForConnection();
    // Asks the reconnect callback, then reconnects to the same server
    // session; a decline ends the operation with a silent abort (rtl::EAbort).
    void HandleReconnect() override;
    void Reconnect();
    // Request 40 with the owner's settings.
    void SetSessionParams();
    // Stores Value in Setting when it differs, and then sends the settings
    // again when the session is remote and logged in. The session's setters
    // of the settings of request 40 go through here.
    template <typename T> void ChangeSetting(T &Setting, T Value) {
        if (Setting == Value)
            return;
        Setting = Value;
        if (FIsRemote && FLoggedIn)
            SetSessionParams();
    }
    // Request 41: the server drops the in-memory tables of this computer
    // (servers of 4.20 or later).
    void RemoveAllRemoteMemoryTables();

    // Databases and passwords -------------------------------------------------------------
    // Request 60. ReadIdentity: the session has no object for the database
    // yet and reads the server's id and read-only flag for a new one.
    TRemoteDataDirectoryInfo OpenRemoteDataDirectory(std::string_view DataDirectoryName, bool KeepSharedTablesOpen,
                                                     bool ReadIdentity);
    // Request 70; never raises: the local object goes whatever the server says.
    void CloseRemoteDataDirectory(int32_t DataDirectoryID) noexcept;
    // Requests 80, 90 and 100.
    void AddPassword(std::string_view Value);
    void DeletePassword(std::string_view Value);
    void DeleteAllPasswords();

    // Procedures ----------------------------------------------------------------------------
    // Request 1251; the server may report progress meanwhile. Results is
    // emptied first.
    void CallRemoteProcedure(std::string_view ProcedureName, const TProcedureParams &Params, TProcedureParams &Results);
    // A procedure of a session that runs inside a database server: the
    // engine's server-procedure callback, with the session flagged inside
    // the engine. Results is emptied first.
    void ServerProcedure(const std::string &ProcedureName, const TProcedureParams &Params, TProcedureParams &Results);

    // Administration of the server ------------------------------------------------------------
    // Lists are emptied and outputs reset first; on a local session that
    // is all that happens.
    void GetRemoteUserNames(std::vector<std::string> &UserNamesList);
    void GetRemoteUser(std::string_view UserName, std::string &UserPassword, std::string &UserDescription,
                       bool &IsAdministrator, uint16_t &MaxConnections);
    void AddRemoteUser(std::string_view UserName, std::string_view UserPassword, std::string_view UserDescription,
                       bool IsAdministrator, uint16_t MaxConnections);
    void ModifyRemoteUser(std::string_view UserName, std::string_view UserPassword, std::string_view UserDescription,
                          bool IsAdministrator, uint16_t MaxConnections);
    void ModifyRemoteUserPassword(std::string_view UserName, std::string_view UserPassword);
    void DeleteRemoteUser(std::string_view UserName);

    void GetRemoteDatabaseNames(std::vector<std::string> &DatabaseNamesList);
    void GetRemoteDatabase(std::string_view DatabaseName, std::string &DatabaseDescription, std::string &ServerPath);
    void AddRemoteDatabase(std::string_view DatabaseName, std::string_view DatabaseDescription,
                           std::string_view ServerPath);
    void ModifyRemoteDatabase(std::string_view DatabaseName, std::string_view DatabaseDescription,
                              std::string_view ServerPath);
    void DeleteRemoteDatabase(std::string_view DatabaseName);
    void GetRemoteDatabaseUserNames(std::string_view DatabaseName, std::vector<std::string> &DatabaseUserNamesList);
    void GetRemoteDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser, uint32_t &UserRights);
    void AddRemoteDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser, uint32_t RightsToAssign);
    void ModifyRemoteDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                                  uint32_t RightsToAssign);
    void DeleteRemoteDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser);

    void GetRemoteProcedureNames(std::vector<std::string> &ProcedureNamesList);
    void GetRemoteProcedure(std::string_view ProcedureName, std::string &ProcedureDescription);
    void AddRemoteProcedure(std::string_view ProcedureName, std::string_view ProcedureDescription);
    void ModifyRemoteProcedure(std::string_view ProcedureName, std::string_view ProcedureDescription);
    void DeleteRemoteProcedure(std::string_view ProcedureName);
    void GetRemoteProcedureUserNames(std::string_view ProcedureName, std::vector<std::string> &ProcedureUserNamesList);
    void GetRemoteProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser, uint32_t &UserRights);
    void AddRemoteProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                                uint32_t RightsToAssign);
    void ModifyRemoteProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser,
                                   uint32_t RightsToAssign);
    void DeleteRemoteProcedureUser(std::string_view ProcedureName, std::string_view AuthorizedUser);

    void GetRemoteEventNames(std::vector<std::string> &EventNamesList);
    void GetRemoteEvent(std::string_view EventName, TRemoteEvent &Event);
    // The event's LastRun is not sent.
    void AddRemoteEvent(std::string_view EventName, const TRemoteEvent &Event);
    void ModifyRemoteEvent(std::string_view EventName, const TRemoteEvent &Event);
    void DeleteRemoteEvent(std::string_view EventName);

    void GetRemoteConfig(TRemoteConfig &Config);
    void ModifyRemoteConfig(const TRemoteConfig &Config);
    int32_t GetRemoteLogCount();
    // Zero-filled when the session is local.
    TDataLogRecord GetRemoteLogRecord(int32_t Number);

    void StartRemoteServer();
    void StopRemoteServer();
    std::string GetRemoteServerName();
    std::string GetRemoteServerDescription();
    std::string GetRemoteMainAddress();
    std::string GetRemoteAdminAddress();
    int32_t GetRemoteMainPort();
    int32_t GetRemoteAdminPort();
    int32_t GetRemoteMainThreadCacheSize();
    int32_t GetRemoteAdminThreadCacheSize();
    // Units are the server's.
    int64_t GetRemoteUpTime();
    double GetRemoteMemoryUsage();
    rtl::TDateTime GetRemoteDateTime();
    rtl::TDateTime GetRemoteUTCDateTime();
    int32_t GetRemoteSessionCount();
    int32_t GetRemoteConnectedSessionCount();
    // False, and Info empty, for a session number the server does not have.
    bool GetRemoteSessionInfo(int32_t SessionNumber, TRemoteSessionInfo &Info);
    bool DisconnectRemoteSession(int32_t SessionID);
    bool RemoveRemoteSession(int32_t SessionID);

    // One request in the order every request follows: the request lock,
    // CheckForConnection, the code, Pack's parameters, the exchange (the
    // channel's SendReceive unless Exchange is given), the reply's error
    // raised, Read's reading of the reply, and the lock left on every path.
    void RunRequest(uint16_t Code, const std::function<void(TParamWriter &)> &Pack,
                    const std::function<void(TParamReader &)> &Read = nullptr,
                    const std::function<void()> &Exchange = nullptr);

private:
    friend class TPingThread;

    // The channel's seam.
    bool AskForPassword() override { return FOwner.AskForPassword(); }
    void DoProcedureProgress(std::string &Status, uint16_t PercentDone, bool &Abort) override;
    bool DoTimeout(bool &StayConnected) override;
    void DoSend(uint32_t NumBytes, uint16_t PercentDone) override;
    void DoReceive(uint32_t NumBytes, uint16_t PercentDone) override;
    uint16_t ProgressPercent() override;

    // Sets a field under the request lock.
    template <typename T, typename V> void SetLocked(T &Field, V &&Value);
    // Opens a new socket to the server: the host (else the address) and the
    // service (else the port).
    void OpenSocket(TTraceEventType EventType);
    void SendConnectParams();
    void SendReconnectParams();
    // The client identification of requests 0 and 10: the computer name
    // followed by the process id.
    std::string ClientIdentification() const;
    // One login exchange (request 20): the server's result code.
    uint16_t SendLogin();
    // Timer thread: wakes the ping thread unless a ping is under way.
    void PingTimer(TPingThread &Thread);
    // Ping thread: one ping, inside the request lock.
    void PingOnce(TPingThread &Thread);
    bool OnPingThread() const;
    [[noreturn]] void RaiseRemote(uint16_t ErrorCode, bool WithUser = false);

    TDataEngine &FEngine;
    TRemoteSessionOwner &FOwner;
    TRemoteChannel FChannel;

    bool FIsRemote = false;
    std::string FEncryptPassword{DefaultEncryptPassword};
    std::string FHost;
    std::string FAddress = "127.0.0.1";
    int32_t FPort = 12005;
    std::string FService;
    std::string FUserName;
    std::string FPassword;
    std::atomic<bool> FTracing{false};

    std::atomic<bool> FConnected{false};
    std::atomic<bool> FLoggedIn{false};
    std::atomic<bool> FReconnectStopAsking{false};
    int32_t FRemoteID = 0;
    int32_t FRemoteEngineBuildNumber = 0;
    // The thread id the connect request carried: the server finds the
    // session again by it when any thread (the ping thread too) reconnects.
    uint32_t FConnectThreadID = 0;

    bool FPing = false;
    uint16_t FPingInterval = 60;
    std::atomic<bool> FPinging{false};
    std::unique_ptr<TPingThread> FPingThread;
    std::atomic<std::thread::id> FPingThreadID{};
    TThreadTimer FPingTimer;

    TCallbackPair<TLoginCallback> FLoginCallback;
    TCallbackPair<TTimeoutCallback> FTimeoutCallback;
    TCallbackPair<TSendReceiveCallback> FSendCallback;
    TCallbackPair<TSendReceiveCallback> FReceiveCallback;
    TCallbackPair<TTraceCallback> FTraceCallback;
    TCallbackPair<TReconnectCallback> FReconnectCallback;
    TCallbackPair<TProcedureProgressCallback> FProcedureProgressCallback;
};

} // namespace engine
