// The one server object of an engine that runs as a database server. It
// owns the two listeners (remote sessions and administrators), the session
// list with its counters, the configuration and its file, the dead-session
// and scheduled-event timers, and hands every log record to the engine's
// log callback.
//
// Lock order: the session list, then the configuration, then the log, then
// whatever the engine's callbacks take. Each lock is recursive; taking an
// earlier one while a later one is held is a broken invariant.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/remote/log_record.h"
#include "engine/remote/remote_limits.h"
#include "engine/server/address_connections.h"
#include "engine/server/configuration.h"
#include "engine/server/frame_memory.h"
#include "engine/server/login_throttle.h"
#include "engine/server/scheduled_events.h"
#include "engine/server/server_limits.h"
#include "engine/server/server_session.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/server_admin.h"
#include "engine/storage/thread_timer.h"
#include "platform/net/tcp/tcp_listener.h"
#include "platform/rtl/threads.h"

namespace engine {

class TServerThread;

// The engine version a server reports and logs, and its build number.
inline constexpr int64_t ServerEngineVersionRaw = 42900;
inline constexpr int32_t ServerBuildNumber = 1;

// The fields of one log record as the server writes it.
struct TServerLogEntry {
    TLogCategory Category = lcInformation;
    TLogEventType EventType = leNone;
    std::string Text{};
    rtl::Currency ClientVersion{};
    std::string ClientAddress{};
    bool ClientEncrypted = false;
    std::string ClientUser{};
    uint16_t ClientRequest = 0;
    uint32_t ClientThread = 0;
    uint32_t ClientSession = 0;
};

// What GetServerSessionInfo tells of one session.
struct TServerSessionInfo {
    uint32_t SessionID = 0;
    rtl::TDateTime Created = 0;
    rtl::TDateTime LastConnected = 0;
    std::string UserName;
    std::string UserAddress;
    bool IsEncrypted = false;
    std::string LastAddress;
};

// The administration (server_admin.cpp) is one code path for the
// engine object's operations and the administration requests: both raise
// the same errors, with the server's name as their remote name.
class TDataServer : public TEngineServer, public TServerAdministration {
public:
    // A handler for a logged-in client's request that takes the place of
    // the dispatch table's (request_dispatch.h); tests put fakes here.
    using TRequestHandler = std::function<void(TServerThread &Thread)>;

    // Reads the configuration file (Settings.ServerConfigFileName with
    // ".scf", "doveda.scf" when empty) and starts the timers; the listeners
    // start with StartMainServer and StartAdminServer.
    TDataServer(TDataEngine &Engine, const TServerSettings &Settings, const TServerLimits &Limits = {});
    // Timers, then the listeners (joining every connection thread), then
    // the configuration (written when changed), then the sessions.
    ~TDataServer() override;

    TDataEngine &Engine() const { return FEngine; }
    TConfiguration &Configuration() { return *FConfiguration; }
    // The frames of logged-in connections.
    const TRemoteLimits &Limits() const { return FLimits.Frames; }
    const TServerLimits &ServerLimits() const { return FLimits; }
    TFrameMemory &FrameMemory() { return FFrameMemory; }
    TLoginThrottle &LoginThrottle() { return FLoginThrottle; }
    // The connections of Address now, on both listeners.
    uint32_t AddressConnectionCount(const std::string &Address) const { return FAddressConnections.Count(Address); }
    const std::string &Name() const { return FName; }
    const std::string &Description() const { return FDescription; }
    bool EncryptedOnly() const { return FEncryptedOnly; }
    // The server's cipher context, keyed with the encryption password.
    void *EncryptionData() const { return FEncryptionData; }
    // A private copy of it for one connection; freed with CryptoFree.
    void *NewCipher() const;

    // Listeners ---------------------------------------------------------------------------
    void StartMainServer() override;
    void StopMainServer() override;
    void StartAdminServer() override;
    void StopAdminServer() override;
    // The ports bound now. A configured 0 takes a free port, which later
    // starts keep, so that clients find the server again after a restart.
    uint16_t MainPort() const { return FMainServer.Port(); }
    uint16_t AdminPort() const { return FAdminServer.Port(); }
    // As configured: empty for all addresses.
    const std::string &MainAddress() const { return FMainAddress; }
    const std::string &AdminAddress() const { return FAdminAddress; }
    int32_t MainThreadCacheSize() const { return FMainThreadCacheSize; }
    int32_t AdminThreadCacheSize() const { return FAdminThreadCacheSize; }
    bool Stopped() const { return FStopped; }
    // Connections being served now, on both listeners.
    size_t ConnectionCount() const { return FMainServer.ConnectionCount() + FAdminServer.ConnectionCount(); }

    // Log -----------------------------------------------------------------------------------
    void LogEvent(const TServerLogEntry &Entry);
    int32_t GetLogCount();
    TDataLogRecord GetLogRecord(int32_t Number);

    // Clocks ---------------------------------------------------------------------------------
    rtl::TDateTime GetUTCDateTime() const;
    // Whole seconds since the main listener started; -1 while stopped.
    int64_t GetUpTime() const;
    double GetMemoryUsage() const { return 0; }

    // Sessions (under the session-list lock) --------------------------------------------------
    rtl::TCriticalSection &ServerSessionSection() { return FServerSessionSection; }
    int32_t GetServerSessionCount() override;
    int32_t GetServerConnectedSessionCount() override;
    // A new session bound to the thread, with its engine callbacks.
    std::shared_ptr<TServerSession> ConnectServerSession(TServerThread &SessionThread);
    void LoginServerSession(TServerSession &SessionToLogin, const std::string &User);
    // Binds the listed session SessionID to the thread when the thread's
    // process and client thread match. A session still bound elsewhere has
    // its connection closed and WaitForDisconnect set: try again shortly.
    bool ReconnectServerSession(TServerThread &SessionThread, uint32_t SessionID, bool &WaitForDisconnect);
    // The connection of a session ended: a logged-in session stays, dead;
    // one without a user goes.
    bool DisconnectServerSession(TBaseSession *SessionToDisconnect);
    // Unlists the session and closes its connection; a thread inside a
    // request drops the last reference when it ends.
    bool RemoveServerSession(TBaseSession *SessionToRemove);
    bool RemoveServerSession(uint32_t SessionID);
    // Closes the session's connection; its thread then disconnects it as
    // above. A dead session stays as it is.
    bool DisconnectServerSession(uint32_t SessionID);
    // The listed session of that identifier, nullptr when none.
    std::shared_ptr<TServerSession> FindServerSession(uint32_t SessionID);
    // SessionNumber counts from 1 in list order.
    bool GetServerSessionInfo(int32_t SessionNumber, TServerSessionInfo &Info);

    // Administration sessions (under their own lock, taken like the
    // session-list lock): never swept, without counters or notifications.
    rtl::TCriticalSection &AdminSessionSection() { return FAdminSessionSection; }
    void ConnectAdminSession(TBaseThread &SessionThread);
    void LoginAdminSession(TBaseSession &SessionToLogin, const std::string &User);
    bool ReconnectAdminSession(TBaseThread &SessionThread, uint32_t SessionID, bool &WaitForDisconnect);
    bool DisconnectAdminSession(TBaseSession *SessionToDisconnect);
    bool RemoveAdminSession(TBaseSession *SessionToRemove);
    int32_t GetAdminSessionCount();

    // Notifications, forwarded to the engine's server callbacks.
    TServerUserData DisplayConnect(bool IsEncrypted, const std::string &ConnectAddress);
    void DisplayReconnect(bool IsEncrypted, const std::string &ConnectAddress, TServerUserData UserData);
    void DisplayLogin(const std::string &UserName, TServerUserData UserData);
    void DisplayLogout(TServerUserData UserData);
    void DisplayDisconnect(TServerUserData UserData, const std::string &LastConnectAddress);

    // Timer work -------------------------------------------------------------------------------
    // Removes the dead sessions beyond MaxDeadSessions (the latest first in
    // list order) and those older than DeadSessionExpires.
    void RemoveDeadSessions();
    // Every second: rolls back and removes the dead sessions that hold a
    // transaction or locks which another session has waited for since they
    // died, once they have been dead for DeadHolderExpires seconds. Other
    // processes' waits are not seen: for them a dead holder lasts until it
    // expires.
    void RemoveDeadHolders();
    // Every minute: starts a run of each event that is due now (local
    // time) and not running (scheduled_events.cpp).
    void CheckScheduledEvents();
    // Runs the event, which the caller has flagged in progress, on a thread
    // of its own; the flag is cleared when no run can start.
    void StartScheduledEvent(const std::string &EventName);
    // Stops the checks and waits for the running events; none starts again.
    void StopScheduledEvents();
    // Re-times the dead-session sweep after a settings change: every
    // Seconds, and every second at least (0 would spin).
    void SetDeadSessionInterval(uint16_t Seconds);

    // Administration ----------------------------------------------------------------------------
    TServerAdministration *Administration() override { return this; }
    void GetServerUserNames(std::vector<std::string> &List) override;
    void GetServerUser(const std::string &UserName, std::string &UserPassword, std::string &UserDescription,
                       bool &IsAdministrator, uint16_t &MaxConnections) override;
    void AddServerUser(const std::string &UserName, const std::string &UserPassword, const std::string &UserDescription,
                       bool IsAdministrator, uint16_t MaxConnections) override;
    void ModifyServerUser(const std::string &UserName, const std::string &UserPassword,
                          const std::string &UserDescription, bool IsAdministrator, uint16_t MaxConnections) override;
    void ModifyServerUserPassword(const std::string &UserName, const std::string &UserPassword) override;
    void DeleteServerUser(const std::string &UserName) override;
    void GetServerDatabaseNames(std::vector<std::string> &List) override;
    void GetServerDatabase(const std::string &DatabaseName, std::string &DatabaseDescription,
                           std::string &ServerPath) override;
    void AddServerDatabase(const std::string &DatabaseName, const std::string &DatabaseDescription,
                           const std::string &ServerPath) override;
    void ModifyServerDatabase(const std::string &DatabaseName, const std::string &DatabaseDescription,
                              const std::string &ServerPath) override;
    void DeleteServerDatabase(const std::string &DatabaseName) override;
    void GetServerDatabaseUserNames(const std::string &DatabaseName, std::vector<std::string> &List) override;
    void GetServerDatabaseUser(const std::string &DatabaseName, const std::string &AuthorizedUser,
                               uint32_t &UserRights) override;
    void AddServerDatabaseUser(const std::string &DatabaseName, const std::string &AuthorizedUser,
                               uint32_t RightsToAssign) override;
    void ModifyServerDatabaseUser(const std::string &DatabaseName, const std::string &AuthorizedUser,
                                  uint32_t RightsToAssign) override;
    void DeleteServerDatabaseUser(const std::string &DatabaseName, const std::string &AuthorizedUser) override;
    void GetServerProcedureNames(std::vector<std::string> &List) override;
    void GetServerProcedure(const std::string &ProcedureName, std::string &ProcedureDescription) override;
    void AddServerProcedure(const std::string &ProcedureName, const std::string &ProcedureDescription) override;
    void ModifyServerProcedure(const std::string &ProcedureName, const std::string &ProcedureDescription) override;
    void DeleteServerProcedure(const std::string &ProcedureName) override;
    void GetServerProcedureUserNames(const std::string &ProcedureName, std::vector<std::string> &List) override;
    void GetServerProcedureUser(const std::string &ProcedureName, const std::string &AuthorizedUser,
                                uint32_t &UserRights) override;
    void AddServerProcedureUser(const std::string &ProcedureName, const std::string &AuthorizedUser,
                                uint32_t RightsToAssign) override;
    void ModifyServerProcedureUser(const std::string &ProcedureName, const std::string &AuthorizedUser,
                                   uint32_t RightsToAssign) override;
    void DeleteServerProcedureUser(const std::string &ProcedureName, const std::string &AuthorizedUser) override;
    void GetServerEventNames(std::vector<std::string> &List) override;
    void GetServerEvent(const std::string &EventName, TRemoteEvent &Event) override;
    void AddServerEvent(const std::string &EventName, const TRemoteEvent &Event) override;
    void ModifyServerEvent(const std::string &EventName, const TRemoteEvent &Event) override;
    void DeleteServerEvent(const std::string &EventName) override;
    void GetServerConfig(TRemoteConfig &Config) override;
    // A connection time-out below 60 seconds is stored as 60; the sweep is
    // re-timed at once.
    void ModifyServerConfig(const TRemoteConfig &Config) override;
    int32_t GetServerLogCount() override;
    void GetServerLogRecord(int32_t Number, uint8_t *LogRecord) override;
    rtl::TDateTime GetServerUTCDateTime() override { return GetUTCDateTime(); }
    int64_t GetServerUpTime() override { return GetUpTime(); }
    double GetServerMemoryUsage() override { return GetMemoryUsage(); }
    bool GetServerSessionInfo(int32_t SessionNum, TRemoteSessionInfo &Info) override;
    bool DisconnectServerSession(int32_t SessionID) override;
    bool RemoveServerSession(int32_t SessionID) override;
    // The engine error Code with the server's name as its remote name.
    [[noreturn]] void RaiseAdminError(uint16_t Code, TEngineErrorContext Context = {}) const;

    // The key that mixes the handles of sessions made from now on; 0 (the
    // default) gives each session a random one. A fixed key lets a fuzzer's
    // inputs name the handles a session gives out.
    void SetHandleKey(uint32_t Value) { FHandleKey = Value; }
    uint32_t HandleKey() const { return FHandleKey; }

    // Puts a handler in place of the dispatch table's for that code.
    void SetRequestHandler(uint16_t Code, TRequestHandler Handler);
    const TRequestHandler *FindRequestHandler(uint16_t Code) const;

private:
    friend class TScheduledEventThread;

    void StartListener(net::TTcpListener &Listener, bool Main);
    void StopListener(net::TTcpListener &Listener, bool Main);
    void ServeConnection(net::TTcpClient &Connection, bool Main);
    void LogServerEvent(TLogCategory Category, TLogEventType EventType, const std::string &Text);
    void LogSessionEvent(TLogCategory Category, TLogEventType EventType, const std::string &Text,
                         const TBaseSession &Session);
    uint32_t NewSessionID();
    std::vector<std::shared_ptr<TServerSession>>::iterator FindSession(const TBaseSession *Session);
    std::vector<std::shared_ptr<TServerSession>>::iterator FindSession(uint32_t SessionID);
    // Unlists and frees a session (its last reference may stay with a
    // thread that is inside a request).
    void FreeSession(std::vector<std::shared_ptr<TServerSession>>::iterator Session, TLogEventType EventType,
                     const std::string &FailureText);
    // Removes a dead session: its logout notification, then freeing it (which
    // rolls back what it left open) and the record "Dead session removed".
    void RemoveDeadSession(std::vector<std::shared_ptr<TServerSession>>::iterator Session);
    // The first administration session Matches accepts (under their lock).
    template <typename Match> std::vector<std::shared_ptr<TBaseSession>>::iterator FindAdminSession(Match &&Matches);
    void FreeAdminSession(std::vector<std::shared_ptr<TBaseSession>>::iterator Session);

    TDataEngine &FEngine;
    const TServerLimits FLimits;
    TFrameMemory FFrameMemory;
    TAddressConnections FAddressConnections;
    TLoginThrottle FLoginThrottle;
    std::string FName;
    std::string FDescription;
    std::string FMainAddress;
    int32_t FMainPort;
    int32_t FMainThreadCacheSize;
    std::string FAdminAddress;
    int32_t FAdminPort;
    int32_t FAdminThreadCacheSize;
    bool FEncryptedOnly;
    void *FEncryptionData = nullptr;
    uint8_t FEncryptionKey[16] = {};
    rtl::TDateTime FStartTime = 0;
    std::atomic<bool> FStopped{true};

    rtl::TCriticalSection FServerSessionSection;
    std::vector<std::shared_ptr<TServerSession>> FServerSessions;
    int32_t FTotalSessions = 0;
    int32_t FTotalConnectedSessions = 0;
    std::mt19937 FRandom;
    rtl::TCriticalSection FLogSection;
    rtl::TCriticalSection FAdminSessionSection;
    std::vector<std::shared_ptr<TBaseSession>> FAdminSessions;
    // The administration sessions' identifiers, under their own lock.
    std::mt19937 FAdminRandom;
    std::map<uint16_t, TRequestHandler> FRequestHandlers;
    std::atomic<uint32_t> FHandleKey{0};

    std::unique_ptr<TConfiguration> FConfiguration;
    // Destroyed before the configuration and the sessions: the listeners
    // join every connection thread, the timers their handler's thread.
    net::TTcpListener FMainServer;
    net::TTcpListener FAdminServer;
    TThreadTimer FDeadSessionTimer;
    TThreadTimer FDeadHolderTimer;
    TThreadTimer FScheduledEventTimer;
    TScheduledEventRuns FScheduledEventRuns;
};

// An empty name, "Memory" or "Remote_Query" in any letter case: no server
// database may be called so.
bool IsReservedDatabaseName(std::string_view Name);

// Installs the server object's factory on the engine: an engine that
// initialises in server mode then makes a TDataServer.
void InstallDataServer(TDataEngine &Engine);

} // namespace engine
