// A session of the engine: one client context with the passwords of
// encrypted tables, a private folder for temporary files, the lock settings
// and progress steps its cursors use, its callbacks and its open databases.
//
// A remote session sends every operation of its databases, cursors and
// statements to a database server: the session owns its remote half
// (TRemoteSession), which IsRemote switches on before connecting, and
// forwards its passwords, settings and databases to it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/remote/remote_session.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/inside_engine.h"
#include "engine/storage/md5.h"
#include "engine/storage/safe_object.h"

namespace engine {

class TDataDirectory;
class TDataSession;

enum TLockProtocol : uint8_t { lpPessimistic = 0, lpOptimistic = 1 };

// One password known to a session: its text, its MD5 digest and the cipher
// context keyed with that digest. Tables that use the password share the
// context, so it lives as long as its last user.
class TDataPassword {
public:
    explicit TDataPassword(TDataSession *Owner = nullptr) : FDataSession(Owner) {}

    // Stores the text, its digest and a cipher keyed with the digest.
    void Initialize(std::string_view Password);
    // Texts compared with case.
    bool ComparePassword(std::string_view Value) const { return FPassword == Value; }
    // Value is a stored check value: a digest enciphered with its own key.
    // True when deciphering it with this password's key gives our digest.
    bool CompareDigest(const TMD5Digest &Value) const;
    // Takes the text, the digest and a share of the other's cipher context.
    void Copy(const TDataPassword &Value);
    void Clear();

    TDataSession *DataSession() const { return FDataSession; }
    const std::string &Password() const { return FPassword; }
    const TMD5Digest &Digest() const { return FDigest; }
    void *Data() const { return FData.get(); }
    int32_t DataSize() const { return FDataSize; }

private:
    TDataSession *FDataSession;
    std::string FPassword;
    TMD5Digest FDigest;
    std::shared_ptr<void> FData;
    int32_t FDataSize = 0;
};

// Callbacks of a session; each gets the client data it was installed with.
// Password: true when a password was supplied (with AddPassword).
using TPasswordCallback = std::function<bool(TCallbackClientData ClientData)>;
// The server asks where a database lives, which rights a user has on it and
// whether a right is granted.
using TGetPathCallback =
    std::function<bool(TCallbackClientData ClientData, const std::string &DataDirectoryName, std::string &Path)>;
using TGetRightsCallback =
    std::function<bool(TCallbackClientData ClientData, std::string &DataDirectoryName, int32_t &Rights)>;
using TCheckRightsCallback =
    std::function<bool(TCallbackClientData ClientData, TDataDirectory *DataDirectory, uint8_t RightToCheck)>;

class TDataSession : public TSafeObject, public TCallbackSession, private TRemoteSessionOwner {
public:
    explicit TDataSession(TDataEngine &Engine);
    // A remote session stops pinging and disconnects before its databases go.
    ~TDataSession() override;

    // The remote half; its requests do nothing while the session is local.
    TRemoteSession &RemoteSession() const { return *FRemote; }

    TDataEngine &DataEngine() const { return FDataEngine; }
    const std::string &Name() const { return FName; }
    void SetName(std::string_view Value) { FName = Value; }
    // Inside a database server: the logged-in user the session serves and
    // the client's address (empty while no client is connected).
    const std::string &UserName() const { return FUserName; }
    void SetUserName(std::string_view Value) { FUserName = Value; }
    const std::string &Address() const { return FAddress; }
    void SetAddress(std::string_view Value) { FAddress = Value; }

    // Passwords -------------------------------------------------------------------
    // An empty password, or one already active, is ignored; one removed
    // before is taken back as the same entry. A remote session hands the
    // three changes to the server instead (requests 80, 90 and 100).
    void AddPassword(std::string_view Value);
    // Moves the first active entry with that text to the removed ones.
    void DeletePassword(std::string_view Value);
    void DeleteAllPasswords();
    bool CheckForPassword(std::string_view Value) const { return GetDataPassword(Value) != nullptr; }
    TDataPassword *GetDataPassword(std::string_view Value) const;
    // The active entry whose key turns the stored check value into its digest.
    TDataPassword *FindPassword(const TMD5Digest &Digest) const;
    // The password callback's answer; false without one.
    bool AskForPassword() override;
    size_t PasswordCount() const { return FPasswordList.size(); }

    // Settings ---------------------------------------------------------------------
    // Stored trimmed with a trailing delimiter; empty clears it.
    void SetPrivateDirectory(std::string_view Value);
    // The stored folder, or the current one when none is set.
    std::string GetPrivateDirectory() const;
    // A change of a setting the server keeps (progress steps, flushing,
    // change detection, lock retries, wait and protocol) is sent again
    // (request 40) while a remote session is logged in.
    uint16_t Progress() const { return FProgress; }
    void SetProgress(uint16_t Value) { FRemote->ChangeSetting(FProgress, Value); }
    // The smallest step between two progress reports, in percent.
    uint16_t ProgressPercent() const { return FProgress == 0 ? 100 : static_cast<uint16_t>(100 / FProgress); }
    bool ForceBufferFlush() const { return FForceBufferFlush; }
    void SetForceBufferFlush(bool Value) { FRemote->ChangeSetting(FForceBufferFlush, Value); }
    bool StrictChangeDetection() const { return FStrictChangeDetection; }
    void SetStrictChangeDetection(bool Value) { FRemote->ChangeSetting(FStrictChangeDetection, Value); }
    uint8_t LockRetries() const { return FLockRetries; }
    void SetLockRetries(uint8_t Value) { FRemote->ChangeSetting(FLockRetries, Value); }
    uint16_t LockWait() const { return FLockWait; }
    void SetLockWait(uint16_t Value) { FRemote->ChangeSetting(FLockWait, Value); }
    TLockProtocol LockProtocol() const { return FLockProtocol; }
    void SetLockProtocol(TLockProtocol Value) { FRemote->ChangeSetting(FLockProtocol, Value); }
    bool IsRemote() const { return FRemote->IsRemote(); }
    // Set before connecting; ignored while connected.
    void SetIsRemote(bool Value) { FRemote->SetIsRemote(Value); }
    bool IsEncrypted() const { return FRemote->IsEncrypted(); }
    bool Connected() const { return FRemote->Connected(); }
    // The engine serves clients and this session is not running one of the
    // application's callbacks.
    bool IsServer() const { return FDataEngine.IsServer() && !FInsideEngine; }

    // Inside the engine ----------------------------------------------------------
    TDataSession *DataSession() override { return this; }
    bool InsideEngine() const override { return FInsideEngine; }
    // Entering keeps a copy of the password callback, which the code run
    // inside may replace; leaving puts the copy back.
    void SetInsideEngine(bool Value) override;

    // Callbacks -------------------------------------------------------------------
    void SetPasswordCallback(TCallbackClientData ClientData, TPasswordCallback Callback);
    void SetGetPathCallback(TCallbackClientData ClientData, TGetPathCallback Callback);
    void SetGetRightsCallback(TCallbackClientData ClientData, TGetRightsCallback Callback);
    void SetCheckRightsCallback(TCallbackClientData ClientData, TCheckRightsCallback Callback);
    void SetProcedureProgressCallback(TCallbackClientData ClientData, TProcedureProgressCallback Callback);
    // Each invoker does nothing (false) without its callback.
    bool DoGetPath(const std::string &DataDirectoryName, std::string &Path);
    bool DoGetRights(std::string &DataDirectoryName, int32_t &Rights);
    bool DoCheckRights(TDataDirectory *DataDirectory, uint8_t RightToCheck);
    void DoProcedureProgress(std::string &Status, uint16_t PercentDone, bool &Abort);
    // Another thread takes the session over: every installed callback (the
    // kept password callback while inside the engine, and the remote half's
    // except its time-out callback) and every database's callbacks get the
    // new client data.
    void CheckCallbacks(TCallbackClientData NewClientData);

    // An object the layer above attaches; the session frees it.
    TSafeObject *CallbackSessionObject() const { return FCallbackSessionObject.get(); }
    void SetCallbackSessionObject(std::unique_ptr<TSafeObject> Value) { FCallbackSessionObject = std::move(Value); }
    int32_t SessionLastAutoInc() const { return FSessionLastAutoInc; }
    void SetSessionLastAutoInc(int32_t Value) { FSessionLastAutoInc = Value; }

    // Databases --------------------------------------------------------------------
    // The database of that folder (the current one for an empty path, none
    // for "Memory"), made on first use; every call counts one more use.
    // With CompareNames the name must match as well. A remote session finds
    // its databases by name and opens them on the server (request 60)
    // unless NoRemoteCall.
    TDataDirectory *OpenDataDirectory(std::string_view DataDirectoryName, std::string_view DataDirectoryPath,
                                      bool KeepSharedTablesOpen, bool NoRemoteCall = false, bool CompareNames = false);
    // One use less; the last one frees the database (and closes it on the
    // server, request 70, whose failures are swallowed). Unknown objects and
    // unused ones are ignored.
    void CloseDataDirectory(TDataDirectory *ExistingDataDirectory, bool NoRemoteCall = false);
    // The database of the private folder, for the session's temporary tables
    // (query results), counted as a use like OpenDataDirectory. A local
    // session keeps one use more of a database made here, so that each
    // statement does not make, flush to the folder and take away the
    // folder's lock file again. Opening that folder as a database, changing
    // the private folder or ending the session lets the kept use go.
    TDataDirectory *OpenPrivateDataDirectory();
    const std::vector<std::unique_ptr<TDataDirectory>> &DataDirectoryList() const { return FDataDirectoryList; }
    bool HasOpenDirectories() const { return !FDataDirectoryList.empty(); }
    // Whether a database of the session holds a transaction or a lock.
    bool HoldsLocks() const;
    // The lock waits of this process's sessions on the session's databases'
    // lock files: how many wait now, and how many have begun so far.
    struct TLockWaits {
        uint32_t Waiting = 0;
        uint64_t Begun = 0;
    };
    TLockWaits LockWaitsOnDatabases() const;

private:
    TDataPassword *TakeStackedPassword(std::string_view Value);
    TDataDirectory *FindDataDirectoryByName(std::string_view DataDirectoryName) const;
    TDataDirectory *AddDataDirectory(std::unique_ptr<TDataDirectory> Database, bool KeepSharedTablesOpen);
    bool KeepsPrivateDataDirectoryOf(const std::string &Folder) const;
    void LetPrivateDataDirectoryGo();

    // What the remote half asks of the session.
    TRemoteSessionParams SessionParams() override;
    TCallbackSession *CallbackSession() override { return this; }

    TDataEngine &FDataEngine;
    std::string FName;
    std::string FUserName;
    std::string FAddress;
    // Before the databases: their remote halves use it until they go.
    std::unique_ptr<TRemoteSession> FRemote;
    std::vector<std::unique_ptr<TDataDirectory>> FDataDirectoryList;
    std::string FPrivateDirectory;
    // The private folder's database while the session keeps a use of it.
    TDataDirectory *FKeptPrivateDirectory = nullptr;
    uint16_t FProgress = 20;
    std::vector<std::unique_ptr<TDataPassword>> FPasswordList;
    // Removed passwords stay alive until the session ends.
    std::vector<std::unique_ptr<TDataPassword>> FPasswordStack;
    bool FForceBufferFlush = false;
    bool FStrictChangeDetection = false;
    uint8_t FLockRetries = 15;
    uint16_t FLockWait = 100;
    TLockProtocol FLockProtocol = lpPessimistic;
    bool FInsideEngine = false;
    TCallbackPair<TPasswordCallback> FPasswordCallback;
    TCallbackPair<TPasswordCallback> FSavedPasswordCallback;
    TCallbackPair<TGetPathCallback> FGetPathCallback;
    TCallbackPair<TGetRightsCallback> FGetRightsCallback;
    TCallbackPair<TCheckRightsCallback> FCheckRightsCallback;
    TCallbackPair<TProcedureProgressCallback> FProcedureProgressCallback;
    std::unique_ptr<TSafeObject> FCallbackSessionObject;
    int32_t FSessionLastAutoInc = 0;
};

// A new session that the engine owns until CloseDataSession or its end.
TDataSession *StartDataSession(TDataEngine &Engine);

} // namespace engine
