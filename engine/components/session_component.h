// The session component: the component form of an engine session, local or
// remote. It holds the session settings, starts and configures the engine
// session, registers table passwords, answers the engine's password and
// login requests, keeps its database components, opens temporary databases
// by name, and turns the remote session's callbacks into events.
//
// A session component can also wrap an engine session it does not own (a
// server session); stopping it then never closes that engine session.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/server_administration.h"
#include "engine/components/sql_params.h"
#include "engine/remote/remote_channel.h"
#include "engine/sessions/data_session.h"
#include "platform/db/components.h"

namespace rtl {
class TStringList;
}

namespace engine {

class TDUVUZODatabase;

enum TSessionType : uint8_t { stLocal = 0, stRemote = 1 };

class TDUVUZOSession : public db::TComponent {
public:
    using TNotifyEvent = std::function<void(TDUVUZOSession &)>;
    using TPasswordEvent = std::function<void(TDUVUZOSession &, bool &Continue)>;
    using TRemoteLoginEvent =
        std::function<void(TDUVUZOSession &, std::string &UserName, std::string &Password, bool &Continue)>;
    using TRemoteTimeoutEvent = std::function<void(TDUVUZOSession &, bool &StayConnected)>;
    using TRemoteProgressEvent = std::function<void(TDUVUZOSession &, int32_t NumBytes, uint16_t PercentDone)>;
    using TRemoteTraceEvent = std::function<void(TDUVUZOSession &, TDataTraceRecord TraceRecord)>;
    using TRemoteReconnectEvent = std::function<void(TDUVUZOSession &, bool &Continue, bool &StopAsking)>;
    using TRemoteProcedureProgressEvent =
        std::function<void(TDUVUZOSession &, const std::string &Status, uint16_t PercentDone, bool &Abort)>;

    // The platform's password and remote-login dialogs, when a program
    // provides them; without a dialog and a handler the request fails.
    static std::function<bool(TDUVUZOSession &)> PasswordDialog;
    static std::function<bool(TDUVUZOSession &, std::string &UserName, std::string &Password)> RemoteLoginDialog;

    // Registers with the engine component; "This auto-session already
    // exists" when the owner holds an automatically named session.
    explicit TDUVUZOSession(db::TComponent *AOwner = nullptr);
    // Wraps an engine session that someone else owns, taking its settings.
    TDUVUZOSession(db::TComponent *AOwner, TDataSession &Acquired);
    ~TDUVUZOSession() override;
    std::string ClassName() const override { return "TDUVUZOSession"; }

    // Lifecycle --------------------------------------------------------------------
    bool Active() const { return FHandle != nullptr; }
    void SetActive(bool Value);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    // The engine session; reading it starts an inactive session.
    TDataSession *Handle();
    bool IsDefault() const { return FDefault; }
    std::string EngineVersion() const;
    void SetEngineVersion(const std::string &) {}

    // Names ----------------------------------------------------------------------------
    const std::string &SessionName() const { return FSessionName; }
    void SetSessionName(const std::string &Value);
    bool AutoSessionName() const { return FAutoSessionName; }
    void SetAutoSessionName(bool Value);
    // The number an automatic name carries (-1 without one).
    int SessionNumber() const { return FSessionNumber; }

    // Settings: live ones go to the running engine session at once;
    // inactive-only ones raise "Cannot perform this operation on an active
    // session" for a different value while active.
    bool ForceBufferFlush() const { return FForceBufferFlush; }
    void SetForceBufferFlush(bool Value);
    bool KeepConnections() const { return FKeepConnections; }
    void SetKeepConnections(bool Value) { FKeepConnections = Value; }
    uint8_t LockRetryCount() const { return FLockRetryCount; }
    void SetLockRetryCount(uint8_t Value);
    uint16_t LockWaitTime() const { return FLockWaitTime; }
    void SetLockWaitTime(uint16_t Value);
    TLockProtocol LockProtocol() const { return FLockProtocol; }
    void SetLockProtocol(TLockProtocol Value);
    const std::string &PrivateDir() const { return FPrivateDir; }
    void SetPrivateDir(const std::string &Value);
    // A value above 100 is ignored.
    uint16_t ProgressSteps() const { return FProgressSteps; }
    void SetProgressSteps(uint16_t Value);
    bool StrictChangeDetection() const { return FStrictChangeDetection; }
    void SetStrictChangeDetection(bool Value);
    TSessionType SessionType() const { return FSessionType; }
    void SetSessionType(TSessionType Value);
    bool RemoteEncryption() const { return FRemoteEncryption; }
    void SetRemoteEncryption(bool Value);
    const std::string &RemoteEncryptionPassword() const { return FRemoteEncryptionPassword; }
    void SetRemoteEncryptionPassword(const std::string &Value);
    uint8_t RemoteCompression() const { return FRemoteCompression; }
    void SetRemoteCompression(uint8_t Value);
    const std::string &RemoteHost() const { return FRemoteHost; }
    void SetRemoteHost(const std::string &Value);
    const std::string &RemoteAddress() const { return FRemoteAddress; }
    void SetRemoteAddress(const std::string &Value);
    int32_t RemotePort() const { return FRemotePort; }
    void SetRemotePort(int32_t Value);
    const std::string &RemoteService() const { return FRemoteService; }
    void SetRemoteService(const std::string &Value);
    bool RemoteTrace() const { return FRemoteTrace; }
    void SetRemoteTrace(bool Value);
    const std::string &RemoteUser() const { return FRemoteUser; }
    void SetRemoteUser(const std::string &Value);
    const std::string &RemotePassword() const { return FRemotePassword; }
    void SetRemotePassword(const std::string &Value);
    // Seconds; values below 60 become 60.
    uint16_t RemoteTimeout() const { return FRemoteTimeout; }
    void SetRemoteTimeout(uint16_t Value);
    bool RemotePing() const { return FRemotePing; }
    void SetRemotePing(bool Value);
    // Seconds; values below 30 become 30.
    uint16_t RemotePingInterval() const { return FRemotePingInterval; }
    void SetRemotePingInterval(uint16_t Value);

    TNotifyEvent OnStartup, OnShutdown;
    TPasswordEvent OnPassword;
    TRemoteLoginEvent OnRemoteLogin;
    TRemoteTimeoutEvent OnRemoteTimeout;
    TRemoteProgressEvent OnRemoteSendProgress, OnRemoteReceiveProgress;
    TRemoteTraceEvent OnRemoteTrace;
    TRemoteReconnectEvent OnRemoteReconnect;
    TRemoteProcedureProgressEvent OnRemoteProcedureProgress;

    // Read-only state ---------------------------------------------------------------------
    int DatabaseCount() const { return static_cast<int>(FDatabases.size()); }
    TDUVUZODatabase *Databases(int Index) const { return FDatabases.at(static_cast<size_t>(Index)); }
    std::string CurrentRemoteUser() const;
    std::string CurrentServerUser() const;
    std::string CurrentServerUserAddress() const;
    int32_t CurrentRemoteID() const;
    TDUVUZOParams &RemoteParams() { return *FRemoteParams; }

    // Passwords (active session only) -----------------------------------------------------
    void AddPassword(const std::string &Password);
    void RemovePassword(const std::string &Password);
    void RemoveAllPasswords();
    // The engine's question: OnPassword, else (not on a server engine) the dialog.
    bool GetPassword();

    // Databases ---------------------------------------------------------------------------
    // The database of that name, made temporary when missing, opened, and
    // counted as one more user.
    TDUVUZODatabase *OpenDatabase(const std::string &DatabaseName);
    // One user less; the last one closes the database, or frees a temporary
    // one, unless it keeps its connection.
    void CloseDatabase(TDUVUZODatabase *Database);
    // A named or temporary database of that name (without regard to case).
    TDUVUZODatabase *FindDatabase(const std::string &DatabaseName) const;
    // Frees every temporary database no one uses.
    void DropConnections();
    // The names of the non-temporary databases, sorted.
    void GetDatabaseNames(rtl::TStringList &List) const;
    void GetTableNames(const std::string &DatabaseName, rtl::TStringList &List);
    void AddDatabase(TDUVUZODatabase *Database);
    void RemoveDatabase(TDUVUZODatabase *Database);
    // What OpenDatabase and the datasets look up: any database of the name,
    // then FindDatabase.
    TDUVUZODatabase *LookupDatabase(const std::string &DatabaseName) const;

    // Server procedures --------------------------------------------------------------------
    TDUVUZOParam *RemoteParamByName(const std::string &Value) { return FRemoteParams->ParamByName(Value); }
    // Sends RemoteParams, and replaces them with what the procedure returns.
    void CallRemoteProcedure(const std::string &ProcedureName);
    void SendProcedureProgress(const std::string &Status, uint16_t PercentDone, bool &Abort);
    void RemoveAllRemoteMemoryTables();

    // Administration of the server a remote session is connected to through
    // its administration port (server_administration.cpp): each becomes one
    // request, and the server's errors pass on. Each first raises "Cannot
    // perform this operation on an inactive session"; lists are emptied
    // before they are filled. Events number their days from 0 here.
    void StartRemoteServer();
    void StopRemoteServer();
    rtl::TDateTime GetRemoteDateTime();
    std::string GetRemoteServerName();
    std::string GetRemoteServerDescription();
    std::string GetRemoteMainAddress();
    int32_t GetRemoteMainPort();
    int32_t GetRemoteMainThreadCacheSize();
    std::string GetRemoteAdminAddress();
    int32_t GetRemoteAdminPort();
    int32_t GetRemoteAdminThreadCacheSize();
    // The version the server reported when the session connected, as
    // "4.29 Build 1"; no request.
    std::string GetRemoteEngineVersion();
    void GetRemoteUserNames(rtl::TStringList &List);
    void GetRemoteUser(const std::string &UserName, std::string &UserPassword, std::string &UserDescription,
                       bool &IsAdministrator, uint16_t &MaxConnections);
    void AddRemoteUser(const std::string &UserName, const std::string &UserPassword, const std::string &UserDescription,
                       bool IsAdministrator, uint16_t MaxConnections);
    void ModifyRemoteUser(const std::string &UserName, const std::string &UserPassword,
                          const std::string &UserDescription, bool IsAdministrator, uint16_t MaxConnections);
    void ModifyRemoteUserPassword(const std::string &UserName, const std::string &UserPassword);
    void DeleteRemoteUser(const std::string &UserName);
    void GetRemoteDatabaseNames(rtl::TStringList &List);
    void GetRemoteDatabase(const std::string &DatabaseName, std::string &DatabaseDescription, std::string &ServerPath);
    void AddRemoteDatabase(const std::string &DatabaseName, const std::string &DatabaseDescription,
                           const std::string &ServerPath);
    void ModifyRemoteDatabase(const std::string &DatabaseName, const std::string &DatabaseDescription,
                              const std::string &ServerPath);
    void DeleteRemoteDatabase(const std::string &DatabaseName);
    void GetRemoteDatabaseUserNames(const std::string &DatabaseName, rtl::TStringList &List);
    void GetRemoteDatabaseUser(const std::string &DatabaseName, const std::string &AuthorizedUser,
                               TDatabaseRights &UserRights);
    void AddRemoteDatabaseUser(const std::string &DatabaseName, const std::string &AuthorizedUser,
                               TDatabaseRights RightsToAssign);
    void ModifyRemoteDatabaseUser(const std::string &DatabaseName, const std::string &AuthorizedUser,
                                  TDatabaseRights RightsToAssign);
    void DeleteRemoteDatabaseUser(const std::string &DatabaseName, const std::string &AuthorizedUser);
    void GetRemoteProcedureNames(rtl::TStringList &List);
    void GetRemoteProcedure(const std::string &ProcedureName, std::string &ProcedureDescription);
    void AddRemoteProcedure(const std::string &ProcedureName, const std::string &ProcedureDescription);
    void ModifyRemoteProcedure(const std::string &ProcedureName, const std::string &ProcedureDescription);
    void DeleteRemoteProcedure(const std::string &ProcedureName);
    void GetRemoteProcedureUserNames(const std::string &ProcedureName, rtl::TStringList &List);
    void GetRemoteProcedureUser(const std::string &ProcedureName, const std::string &AuthorizedUser,
                                TProcedureRights &UserRights);
    void AddRemoteProcedureUser(const std::string &ProcedureName, const std::string &AuthorizedUser,
                                TProcedureRights RightsToAssign);
    void ModifyRemoteProcedureUser(const std::string &ProcedureName, const std::string &AuthorizedUser,
                                   TProcedureRights RightsToAssign);
    void DeleteRemoteProcedureUser(const std::string &ProcedureName, const std::string &AuthorizedUser);
    void GetRemoteEventNames(rtl::TStringList &List);
    void GetRemoteEvent(const std::string &EventName, TServerEvent &Event);
    void AddRemoteEvent(const std::string &EventName, const TServerEvent &Event);
    void ModifyRemoteEvent(const std::string &EventName, const TServerEvent &Event);
    void DeleteRemoteEvent(const std::string &EventName);
    void GetRemoteConfig(TRemoteConfig &Config);
    void ModifyRemoteConfig(const TRemoteConfig &Config);
    int32_t GetRemoteLogCount();
    TLogRecord GetRemoteLogRecord(int32_t Number);
    rtl::TDateTime GetRemoteUTCDateTime();
    int64_t GetRemoteUpTime();
    double GetRemoteMemoryUsage();
    int32_t GetRemoteSessionCount();
    int32_t GetRemoteConnectedSessionCount();
    bool GetRemoteSessionInfo(int32_t SessionNum, TRemoteSessionInfo &Info);
    bool DisconnectRemoteSession(int32_t SessionID);
    bool RemoveRemoteSession(int32_t SessionID);

protected:
    void Loaded() override;
    void Notification(db::TComponent *AComponent, db::TOperation Operation) override;

private:
    friend class TDUVUZOEngine;
    void SetDefaults();
    void Register();
    void StartSession();
    void StopSession();
    void CheckInactive() const;
    void CheckActive() const;
    template <typename T> bool ChangingInactiveOnly(const T &Held, const T &Value) const;
    void InstallRemoteCallbacks();
    void RemoveRemoteCallbacks();
    void UpdateAutoSessionName();
    TCallbackClientData ClientData() const { return reinterpret_cast<TCallbackClientData>(this); }

    TDataSession *FHandle = nullptr;
    bool FAcquiredHandle = false;
    std::vector<TDUVUZODatabase *> FDatabases;
    bool FStreamedActive = false;
    bool FKeepConnections = true;
    bool FDefault = false;
    bool FAutoSessionName = false;
    bool FUpdatingAutoSessionName = false;
    std::string FSessionName;
    int FSessionNumber = -1;
    // Unique among live session components: it tells their engine sessions apart.
    uint64_t FIdentity;
    std::string FPrivateDir;
    uint16_t FProgressSteps = 20;
    bool FForceBufferFlush = false;
    bool FStrictChangeDetection = false;
    uint8_t FLockRetryCount = 15;
    uint16_t FLockWaitTime = 100;
    TLockProtocol FLockProtocol = lpPessimistic;
    TSessionType FSessionType = stLocal;
    bool FRemoteEncryption = false;
    std::string FRemoteEncryptionPassword;
    uint8_t FRemoteCompression = 0;
    std::string FRemoteHost;
    std::string FRemoteAddress;
    int32_t FRemotePort = 12005;
    std::string FRemoteService;
    bool FRemoteTrace = false;
    std::string FRemoteUser;
    std::string FRemotePassword;
    uint16_t FRemoteTimeout = 300;
    bool FRemotePing = false;
    uint16_t FRemotePingInterval = 60;
    std::unique_ptr<TDUVUZOParams> FRemoteParams;
};

} // namespace engine
