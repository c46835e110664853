/*
 * Turns a component's stored settings into a running engine session and takes it down again.
 * SetActive leads to StartSession, which activates the engine and the default session, creates
 * FHandle, passes the settings to it and, for a remote session, connects and logs in; StopSession
 * closes the databases first and then gives up the handle. Most state hangs on FHandle: some
 * setters pass changes on to it at once, others refuse while the session is active. Databases
 * enlist in FDatabases, and each OpenDatabase needs its CloseDatabase because they count
 * references.
 */
#include "engine/components/session_component.h"

#include <algorithm>
#include <atomic>

#include "engine/components/database_component.h"
#include "engine/components/engine_component.h"
#include "engine/components/engine_text.h"
#include "engine/sessions/data_directory.h"
#include "engine/storage/text/text_routines.h"
#include "platform/db/database_error.h"
#include "platform/rtl/case_map.h"
#include "platform/rtl/scope_exit.h"
#include "platform/rtl/string_list.h"

namespace engine {

namespace {

// Counts all sessions made in the process and is never set back, so an identity is not used twice.
// It is atomic so that components created on different threads still get different numbers. The
// first session gets 1.
std::atomic<uint64_t> NextSessionIdentity{0};

// For code that cannot go on without an engine component. The destructor, GetPassword and
// SendProcedureProgress use GetGlobalEngine directly instead, since they have an answer for the
// case that there is none.
TDUVUZOEngine &Engine() {
    TDUVUZOEngine *engine = GetGlobalEngine();
    if (!engine)
        db::DatabaseError("No engine component exists");
    return *engine;
}

// A name a session opens as a folder rather than by name: it holds a drive
// or path delimiter (either "/" or "\") or an extension dot.
bool IsPathName(const std::string &Name) {
    // "sales" is a name, while "sales.old", "data/sales" and "C:" are paths. A folder given
    // without any delimiter therefore counts as a name.
    return Name.find_first_of(":\\/.") != std::string::npos;
}

} // namespace

// Shared by all sessions and asked when a session has no OnPassword handler of its own. Left
// empty, the answer is no.
std::function<bool(TDUVUZOSession &)> TDUVUZOSession::PasswordDialog;
// The same kind of fallback for OnRemoteLogin; without either of them the login is not continued.
std::function<bool(TDUVUZOSession &, std::string &, std::string &)> TDUVUZOSession::RemoteLoginDialog;

// An owner holding an auto-named session may hold no other session, and that is checked before
// anything is registered. If it raises, the engine has not yet seen this component and keeps no
// pointer to it.
TDUVUZOSession::TDUVUZOSession(db::TComponent *AOwner) : db::TComponent(AOwner), FIdentity(++NextSessionIdentity) {
    if (AOwner)
        for (int i = 0; i < AOwner->ComponentCount(); ++i)
            if (auto *other = dynamic_cast<TDUVUZOSession *>(AOwner->Components(i));
                other && other != this && other->AutoSessionName())
                db::DatabaseError("This auto-session already exists", this);
    SetDefaults();
    FRemoteParams = std::make_unique<TDUVUZOParams>(this);
    // Comes last, when the defaults and the parameter object are in place, so the engine never
    // lists a half-made session.
    Engine().AddSession(this);
}

// Wraps an engine session that already exists. The settings flow the other way here, from the
// handle into the fields, and the name is written straight to its field because SetSessionName
// refuses changes to an active session.
TDUVUZOSession::TDUVUZOSession(db::TComponent *AOwner, TDataSession &Acquired) : TDUVUZOSession(AOwner) {
    FHandle = &Acquired;
    // Tells StopSession to leave the engine session open, as it belongs to someone else. It is
    // also what lets SendProcedureProgress do its work.
    FAcquiredHandle = true;
    FSessionName = Acquired.Name();
    FPrivateDir = Acquired.GetPrivateDirectory();
    FStrictChangeDetection = Acquired.StrictChangeDetection();
    FForceBufferFlush = Acquired.ForceBufferFlush();
    FLockRetryCount = Acquired.LockRetries();
    FLockWaitTime = Acquired.LockWait();
    FLockProtocol = Acquired.LockProtocol();
    FProgressSteps = Acquired.Progress();
    // The callback holds a plain pointer to this component, so StopSession has to clear it before
    // the component goes.
    FHandle->SetPasswordCallback(ClientData(), [this](TCallbackClientData) { return GetPassword(); });
}

// Order matters: the session stops while its databases are still attached, then the databases
// leave, and the engine forgets the component last.
TDUVUZOSession::~TDUVUZOSession() {
    Destroying();
    try {
        // An exception leaving a destructor would end the program, so an error while stopping is
        // reported through HandleException and the clean-up goes on.
        SetActive(false);
    } catch (...) {
        db::HandleException(std::current_exception());
    }
    // Databases this session owns go now, while it can still hear them
    // leave; the others move to the default session.
    for (TDUVUZODatabase *database : std::vector<TDUVUZODatabase *>(FDatabases)) {
        // The loop runs over a copy of the list because deleting a database or moving it away
        // takes it out of FDatabases.
        if (database->GetOwner() == this)
            delete database;
        else
            database->SessionGone(this);
    }
    // The engine component may have gone first; then there is nothing to sign off from. A number
    // of 0 or more means an automatic name still holds one.
    if (TDUVUZOEngine *engine = GetGlobalEngine()) {
        if (FSessionNumber >= 0)
            engine->FreeSessionNumber(FSessionNumber);
        engine->RemoveSession(this);
    }
}

// Writes the fields directly, as no handle exists yet to pass them to. The timeout of 300 and the
// ping interval of 60 lie above the lower limits their setters apply. The constructor for an
// acquired session overwrites several of these values afterwards.
void TDUVUZOSession::SetDefaults() {
    FKeepConnections = true;
    FLockRetryCount = 15;
    FLockWaitTime = 100;
    FLockProtocol = lpPessimistic;
    FProgressSteps = 20;
    FSessionType = stLocal;
    FRemoteEncryptionPassword = std::string(DefaultEncryptPassword);
    FRemoteCompression = 0;
    FRemoteAddress = "127.0.0.1";
    FRemotePort = 12005;
    FRemoteTimeout = 300;
    FRemotePingInterval = 60;
}

std::string TDUVUZOSession::EngineVersion() const {
    return std::string(ComponentEngineVersion);
}

// Starts the session on demand, so a plain read can connect, log in or raise. During loading
// SetActive merely notes the wish, and the result can then still be null.
TDataSession *TDUVUZOSession::Handle() {
    if (!FHandle)
        SetActive(true);
    return FHandle;
}

// Starting and stopping ------------------------------------------------------------------------

void TDUVUZOSession::SetActive(bool Value) {
    // While the component is being loaded its other settings may not have arrived yet, so the
    // value is kept and Loaded applies it.
    if (IsLoading()) {
        FStreamedActive = Value;
        return;
    }
    // Makes repeated calls harmless: a running session is not started twice, and a stopped one
    // does not fire OnShutdown again.
    if (Value == Active())
        return;
    if (Value)
        StartSession();
    else
        StopSession();
}

void TDUVUZOSession::StartSession() {
    TDUVUZOEngine &engine = Engine();
    // Checked before anything is touched, so a refusal leaves the engine and the default session
    // as they were.
    if (engine.EngineType() == etServer && FSessionType == stRemote)
        db::DatabaseError("Cannot activate a remote session with the server engine", this);
    engine.SetActive(true);
    // Runs before the name is checked and before a handle exists, so the handler can still set the
    // name and the settings that are locked later.
    if (OnStartup)
        OnStartup(*this);
    if (FSessionName.empty())
        db::DatabaseError("Session name is missing", this);
    // Other sessions bring up the default session first. The default session must skip this, or it
    // would call its own SetActive without end, as it does not yet count as active.
    if (!FDefault)
        if (TDUVUZOSession *defaultSession = engine.DefaultSession())
            defaultSession->SetActive(true);
    // The session exists from here on, so everything that follows is inside the try block and a
    // failure closes it again.
    FHandle = StartDataSession(*engine.Handle());
    try {
        // The identity keeps engine names apart even where components share a name: "Main" with
        // identity 3 becomes "Main_3".
        FHandle->SetName(CheckEngineText(FSessionName + "_" + std::to_string(FIdentity), "The session name"));
        FHandle->SetPrivateDirectory(FPrivateDir);
        FHandle->SetStrictChangeDetection(FStrictChangeDetection);
        FHandle->SetForceBufferFlush(FForceBufferFlush);
        FHandle->SetLockRetries(FLockRetryCount);
        FHandle->SetLockWait(FLockWaitTime);
        FHandle->SetLockProtocol(FLockProtocol);
        FHandle->SetProgress(FProgressSteps);
        FHandle->SetPasswordCallback(ClientData(), [this](TCallbackClientData) { return GetPassword(); });
        FHandle->SetInsideEngine(true);
        // A local session is complete at this point. The remote settings stay in their fields and
        // are not passed on.
        if (FSessionType == stLocal) {
            FHandle->SetIsRemote(false);
            return;
        }
        // Address, encryption, user and time limits all have to be in place before Connect.
        TRemoteSession &remote = FHandle->RemoteSession();
        remote.SetIsEncrypted(FRemoteEncryption);
        remote.SetEncryptPassword(FRemoteEncryptionPassword);
        remote.SetCompression(FRemoteCompression);
        remote.SetHost(FRemoteHost);
        remote.SetAddress(FRemoteAddress);
        remote.SetPort(FRemotePort);
        remote.SetService(FRemoteService);
        remote.SetTracing(FRemoteTrace);
        remote.SetUserName(FRemoteUser);
        remote.SetPassword(FRemotePassword);
        remote.SetTimeOut(FRemoteTimeout);
        remote.SetPing(FRemotePing);
        remote.SetPingInterval(FRemotePingInterval);
        // Set before connecting, so that StopSession takes its remote branch if one of the next
        // steps fails.
        FHandle->SetIsRemote(true);
        remote.Connect();
        // Installed after Connect, so connecting itself raises none of these events, while the
        // login that follows can.
        InstallRemoteCallbacks();
        {
            // The login callback lives only as long as the login.
            rtl::TAtExit forgetLogin([&remote] { remote.SetLoginCallback(0, nullptr); });
            // The clean-up object is declared before the callback is set, so the callback is
            // cleared on a failed login as well as on a good one.
            remote.SetLoginCallback(ClientData(),
                                    [this](TCallbackClientData, std::string &UserName, std::string &Password) {
                                        // A handler that leaves this alone lets the login go on
                                        // with the name and password it filled in. OnPassword
                                        // works the other way round and starts from no.
                                        bool goOn = true;
                                        if (OnRemoteLogin)
                                            OnRemoteLogin(*this, UserName, Password, goOn);
                                        else if (RemoteLoginDialog)
                                            goOn = RemoteLoginDialog(*this, UserName, Password);
                                        else
                                            goOn = false;
                                        return goOn;
                                    });
            remote.Login();
        }
        // Comes after the login and so is not reached when the login raises.
        remote.SetSessionParams();
    } catch (...) {
        // Undoes whatever had been done, with OnShutdown fired as in a normal stop, and then
        // passes on the original error.
        StopSession();
        throw;
    }
}

// Databases go before the handle because closing them still needs the engine session. The
// component is marked inactive at the very end, just before OnShutdown.
void TDUVUZOSession::StopSession() {
    // Last first: a temporary database is freed (and leaves the list), any
    // other is closed.
    for (size_t i = FDatabases.size(); i-- > 0;) {
        // Closing one database can take others off the list as well. If three shrink to one after
        // index 2, index 1 is skipped here and index 0 is still handled.
        if (i >= FDatabases.size())
            continue;
        TDUVUZODatabase *database = FDatabases[i];
        // A database already in its destructor must not be deleted a second time, so it is just
        // closed.
        if (database->Temporary() && !database->IsDestroying())
            delete database;
        else
            database->Close();
    }
    if (FAcquiredHandle) {
        // The engine session stays, but must no longer ask this component.
        FHandle->SetPasswordCallback(0, nullptr);
        FAcquiredHandle = false;
    } else if (FHandle) {
        if (FHandle->IsRemote()) {
            // Logs out while the callbacks are still installed, so this last exchange is reported
            // too. The callbacks are then removed before the handle they sit on is closed.
            FHandle->RemoteSession().Logout();
            RemoveRemoteCallbacks();
        }
        FHandle->DataEngine().CloseDataSession(FHandle);
    }
    // Cleared before the event, so an OnShutdown handler sees an inactive session and may change
    // the locked settings.
    FHandle = nullptr;
    if (OnShutdown)
        OnShutdown(*this);
}

// Each callback looks up its event when it is called, so a handler can be assigned or removed
// while the session runs. They all hold a pointer to this component, which is why
// RemoveRemoteCallbacks has to match this list.
void TDUVUZOSession::InstallRemoteCallbacks() {
    TRemoteSession &remote = FHandle->RemoteSession();
    remote.SetSendCallback(ClientData(), [this](TCallbackClientData, uint32_t NumBytes, uint16_t PercentDone) {
        if (OnRemoteSendProgress)
            OnRemoteSendProgress(*this, static_cast<int32_t>(NumBytes), PercentDone);
    });
    remote.SetReceiveCallback(ClientData(), [this](TCallbackClientData, uint32_t NumBytes, uint16_t PercentDone) {
        if (OnRemoteReceiveProgress)
            OnRemoteReceiveProgress(*this, static_cast<int32_t>(NumBytes), PercentDone);
    });
    remote.SetTraceCallback(ClientData(), [this](TCallbackClientData, const TDataTraceRecord &Record) {
        if (OnRemoteTrace)
            OnRemoteTrace(*this, Record);
    });
    // StayConnected is passed through by reference: without a handler the remote session's own
    // preset answer stands. The same goes for the answers of the reconnect and progress callbacks
    // below.
    remote.SetTimeoutCallback(ClientData(), [this](TCallbackClientData, bool &StayConnected) {
        if (OnRemoteTimeout)
            OnRemoteTimeout(*this, StayConnected);
    });
    remote.SetReconnectCallback(ClientData(), [this](TCallbackClientData, bool &Continue, bool &StopAsking) {
        if (OnRemoteReconnect)
            OnRemoteReconnect(*this, Continue, StopAsking);
    });
    remote.SetProcedureProgressCallback(
        ClientData(), [this](TCallbackClientData, std::string &Status, uint16_t PercentDone, bool &Abort) {
            if (OnRemoteProcedureProgress)
                OnRemoteProcedureProgress(*this, Status, PercentDone, Abort);
        });
}

// Needs FHandle, so it has to run before the session is closed. It clears the login callback as
// well, although StartSession normally has done so by then.
void TDUVUZOSession::RemoveRemoteCallbacks() {
    TRemoteSession &remote = FHandle->RemoteSession();
    remote.SetSendCallback(0, nullptr);
    remote.SetReceiveCallback(0, nullptr);
    remote.SetTraceCallback(0, nullptr);
    remote.SetTimeoutCallback(0, nullptr);
    remote.SetReconnectCallback(0, nullptr);
    remote.SetProcedureProgressCallback(0, nullptr);
    remote.SetLoginCallback(0, nullptr);
}

// The automatic name comes first because StartSession refuses an empty one.
void TDUVUZOSession::Loaded() {
    db::TComponent::Loaded();
    if (FAutoSessionName)
        UpdateAutoSessionName();
    SetActive(FStreamedActive);
}

// Drops a component that is going away from the list, so no dead pointer is left there. A
// component that is not one of the databases is simply not found.
void TDUVUZOSession::Notification(db::TComponent *AComponent, db::TOperation Operation) {
    db::TComponent::Notification(AComponent, Operation);
    if (Operation == db::TOperation::opRemove)
        FDatabases.erase(std::remove(FDatabases.begin(), FDatabases.end(), AComponent), FDatabases.end());
}

// Names ------------------------------------------------------------------------------------------

void TDUVUZOSession::SetSessionName(const std::string &Value) {
    if (Value == FSessionName)
        return;
    // An automatic name may be changed by UpdateAutoSessionName alone, which raises the flag
    // tested here.
    if (FAutoSessionName && !FUpdatingAutoSessionName)
        db::DatabaseError("Cannot perform this operation on the active auto-session", this);
    CheckInactive();
    CheckEngineText(Value, "The session name");
    // An empty name is allowed at this stage and refused when the session starts. The session
    // passes itself along so that it does not count as its own duplicate.
    if (!Value.empty() && Engine().SessionNameInUse(Value, this))
        db::DatabaseErrorFmt("Session name '%s' already exists", {Value}, this);
    FSessionName = Value;
}

void TDUVUZOSession::SetAutoSessionName(bool Value) {
    if (Value == FAutoSessionName)
        return;
    // Switching off returns the number to the engine and marks it as none with -1, so the
    // destructor does not free it again. The name stays as it was.
    if (!Value) {
        FAutoSessionName = false;
        if (FSessionNumber >= 0)
            Engine().FreeSessionNumber(FSessionNumber);
        FSessionNumber = -1;
        return;
    }
    CheckInactive();
    // The counterpart of the check in the constructor: an auto-named session cannot join other
    // sessions on the same owner.
    if (db::TComponent *owner = GetOwner())
        for (int i = 0; i < owner->ComponentCount(); ++i)
            if (owner->Components(i) != this && dynamic_cast<TDUVUZOSession *>(owner->Components(i)))
                db::DatabaseError("The active auto-session can be the only active session", this);
    // The number is needed before the name can be formed, and a refusal above must not use one up.
    FSessionNumber = Engine().AllocSessionNumber();
    FAutoSessionName = true;
    UpdateAutoSessionName();
}

void TDUVUZOSession::UpdateAutoSessionName() {
    // Opens the way through SetSessionName for this one call. It is lowered on both ways out, as
    // otherwise the name would stay open to changes from outside after an error.
    FUpdatingAutoSessionName = true;
    try {
        // Numbers count from 0 and names from 1: a component named Session with number 0 becomes
        // "Session_1".
        SetSessionName(GetName() + "_" + std::to_string(FSessionNumber + 1));
    } catch (...) {
        FUpdatingAutoSessionName = false;
        throw;
    }
    FUpdatingAutoSessionName = false;
    // Databases on the same owner follow the new name. One that already has it is left alone,
    // which avoids a needless change.
    if (db::TComponent *owner = GetOwner())
        for (int i = 0; i < owner->ComponentCount(); ++i)
            if (auto *database = dynamic_cast<TDUVUZODatabase *>(owner->Components(i));
                database && !rtl::SameTextCp1252(database->SessionName(), FSessionName))
                database->SetSessionName(FSessionName);
}

// Settings ------------------------------------------------------------------------------------------

void TDUVUZOSession::CheckInactive() const {
    // Loading is exempt, so stored settings can be put in place whatever the state.
    if (Active() && !IsLoading())
        db::DatabaseError("Cannot perform this operation on an active session", this);
}

void TDUVUZOSession::CheckActive() const {
    if (!Active())
        db::DatabaseError("Cannot perform this operation on an inactive session", this);
}

// Setting the value already held is accepted even on an active session; a real change raises
// there. Callers assign only when this returns true.
template <typename T> bool TDUVUZOSession::ChangingInactiveOnly(const T &Held, const T &Value) const {
    if (Held == Value)
        return false;
    CheckInactive();
    return true;
}

// One of the settings that may change at any time: the field serves the next start, the handle the
// session running now.
void TDUVUZOSession::SetForceBufferFlush(bool Value) {
    FForceBufferFlush = Value;
    if (FHandle)
        FHandle->SetForceBufferFlush(Value);
}

void TDUVUZOSession::SetLockRetryCount(uint8_t Value) {
    FLockRetryCount = Value;
    if (FHandle)
        FHandle->SetLockRetries(Value);
}

void TDUVUZOSession::SetLockWaitTime(uint16_t Value) {
    FLockWaitTime = Value;
    if (FHandle)
        FHandle->SetLockWait(Value);
}

void TDUVUZOSession::SetLockProtocol(TLockProtocol Value) {
    FLockProtocol = Value;
    if (FHandle)
        FHandle->SetLockProtocol(Value);
}

void TDUVUZOSession::SetPrivateDir(const std::string &Value) {
    // Checked before it is stored, so a refused text leaves both the field and the handle with the
    // old directory.
    CheckEngineText(Value, "The private directory");
    FPrivateDir = Value;
    if (FHandle)
        FHandle->SetPrivateDirectory(Value);
}

void TDUVUZOSession::SetProgressSteps(uint16_t Value) {
    // Values over 100 are ignored without an error and the old one stays: 100 is taken, 101 is
    // not.
    if (Value > 100)
        return;
    FProgressSteps = Value;
    if (FHandle)
        FHandle->SetProgress(Value);
}

void TDUVUZOSession::SetStrictChangeDetection(bool Value) {
    FStrictChangeDetection = Value;
    if (FHandle)
        FHandle->SetStrictChangeDetection(Value);
}

void TDUVUZOSession::SetSessionType(TSessionType Value) {
    if (ChangingInactiveOnly(FSessionType, Value))
        FSessionType = Value;
}

void TDUVUZOSession::SetRemoteEncryption(bool Value) {
    if (ChangingInactiveOnly(FRemoteEncryption, Value))
        FRemoteEncryption = Value;
}

void TDUVUZOSession::SetRemoteEncryptionPassword(const std::string &Value) {
    // The check raises before the assignment takes place, so a refused text does not replace the
    // old one.
    if (ChangingInactiveOnly(FRemoteEncryptionPassword, Value))
        FRemoteEncryptionPassword = CheckEngineText(Value, "The remote encryption password");
}

// Can be changed during a session, unlike the encryption settings and the address.
void TDUVUZOSession::SetRemoteCompression(uint8_t Value) {
    FRemoteCompression = Value;
    if (FHandle)
        FHandle->RemoteSession().SetCompression(Value);
}

void TDUVUZOSession::SetRemoteHost(const std::string &Value) {
    if (ChangingInactiveOnly(FRemoteHost, Value))
        FRemoteHost = CheckEngineText(Value, "The remote host");
}

void TDUVUZOSession::SetRemoteAddress(const std::string &Value) {
    if (ChangingInactiveOnly(FRemoteAddress, Value))
        FRemoteAddress = CheckEngineText(Value, "The remote address");
}

void TDUVUZOSession::SetRemotePort(int32_t Value) {
    if (ChangingInactiveOnly(FRemotePort, Value))
        FRemotePort = Value;
}

void TDUVUZOSession::SetRemoteService(const std::string &Value) {
    if (ChangingInactiveOnly(FRemoteService, Value))
        FRemoteService = CheckEngineText(Value, "The remote service");
}

void TDUVUZOSession::SetRemoteTrace(bool Value) {
    FRemoteTrace = Value;
    if (FHandle)
        FHandle->RemoteSession().SetTracing(Value);
}

void TDUVUZOSession::SetRemoteUser(const std::string &Value) {
    if (ChangingInactiveOnly(FRemoteUser, Value))
        FRemoteUser = CheckEngineText(Value, "The remote user name");
}

void TDUVUZOSession::SetRemotePassword(const std::string &Value) {
    if (ChangingInactiveOnly(FRemotePassword, Value))
        FRemotePassword = CheckEngineText(Value, "The remote password");
}

void TDUVUZOSession::SetRemoteTimeout(uint16_t Value) {
    // No shorter than 60: a value of 10 is stored as 60, while 300 is kept. The raised value is
    // also the one passed to the handle, so both agree.
    FRemoteTimeout = std::max<uint16_t>(Value, 60);
    if (FHandle)
        FHandle->RemoteSession().SetTimeOut(FRemoteTimeout);
}

void TDUVUZOSession::SetRemotePing(bool Value) {
    FRemotePing = Value;
    if (FHandle)
        FHandle->RemoteSession().SetPing(Value);
}

void TDUVUZOSession::SetRemotePingInterval(uint16_t Value) {
    // The same treatment with a lower limit of 30, so 0 does not switch pinging off; SetRemotePing
    // does that.
    FRemotePingInterval = std::max<uint16_t>(Value, 30);
    if (FHandle)
        FHandle->RemoteSession().SetPingInterval(FRemotePingInterval);
}

// Read-only state -------------------------------------------------------------------------------------

std::string TDUVUZOSession::CurrentRemoteUser() const {
    // Asks the engine session and not FRemoteUser, which is just the name configured for the next
    // login. Empty while inactive.
    return FHandle ? FHandle->RemoteSession().UserName() : std::string();
}

std::string TDUVUZOSession::CurrentServerUser() const {
    return FHandle && FHandle->InsideEngine() ? FHandle->RemoteSession().UserName() : std::string();
}

std::string TDUVUZOSession::CurrentServerUserAddress() const {
    return FHandle && FHandle->InsideEngine() ? FHandle->RemoteSession().Address() : std::string();
}

int32_t TDUVUZOSession::CurrentRemoteID() const {
    // 0 stands for an inactive session.
    return FHandle ? FHandle->RemoteSession().RemoteID() : 0;
}

// Passwords ------------------------------------------------------------------------------------------------

void TDUVUZOSession::AddPassword(const std::string &Password) {
    // Passwords are handed to the engine session and not kept in the component, so they have to be
    // added again after a restart.
    CheckActive();
    FHandle->AddPassword(CheckEngineText(Password, "A password"));
}

void TDUVUZOSession::RemovePassword(const std::string &Password) {
    CheckActive();
    FHandle->DeletePassword(CheckEngineText(Password, "A password"));
}

void TDUVUZOSession::RemoveAllPasswords() {
    CheckActive();
    FHandle->DeleteAllPasswords();
}

bool TDUVUZOSession::GetPassword() {
    // The session's own handler has the first say, and the shared dialog is not asked as well. The
    // handler must set goOn to true, since doing nothing means no.
    if (OnPassword) {
        bool goOn = false;
        OnPassword(*this, goOn);
        return goOn;
    }
    // With a server engine no dialog is opened, and the request is simply declined.
    if (GetGlobalEngine() && GetGlobalEngine()->EngineType() == etServer)
        return false;
    return PasswordDialog ? PasswordDialog(*this) : false;
}

// Databases ------------------------------------------------------------------------------------------------

void TDUVUZOSession::AddDatabase(TDUVUZODatabase *Database) {
    // Enlisting twice has no effect, so the loops over the list meet each database once.
    if (std::find(FDatabases.begin(), FDatabases.end(), Database) == FDatabases.end())
        FDatabases.push_back(Database);
}

void TDUVUZOSession::RemoveDatabase(TDUVUZODatabase *Database) {
    FDatabases.erase(std::remove(FDatabases.begin(), FDatabases.end(), Database), FDatabases.end());
}

// A database without a name is skipped unless it is temporary, so an empty search name does not
// hit one that is merely not set up yet.
TDUVUZODatabase *TDUVUZOSession::FindDatabase(const std::string &DatabaseName) const {
    for (TDUVUZODatabase *database : FDatabases)
        if ((!database->DatabaseName().empty() || database->Temporary()) &&
            rtl::SameTextCp1252(database->DatabaseName(), DatabaseName))
            return database;
    return nullptr;
}

// Goes by the name alone at first, so here an unnamed database can match an empty name.
TDUVUZODatabase *TDUVUZOSession::LookupDatabase(const std::string &DatabaseName) const {
    for (TDUVUZODatabase *database : FDatabases)
        if (rtl::SameTextCp1252(database->DatabaseName(), DatabaseName))
            return database;
    return FindDatabase(DatabaseName);
}

TDUVUZODatabase *TDUVUZOSession::OpenDatabase(const std::string &DatabaseName) {
    SetActive(true);
    // The search uses backslashes, so "data/sales" finds a database listed as "data\sales".
    TDUVUZODatabase *database = LookupDatabase(ConvertSlashesToBackslashes(DatabaseName));
    std::unique_ptr<TDUVUZODatabase> made;
    if (!database) {
        // Owned by this session, so the destructor deletes it if nobody else has. The unique
        // pointer holds it until Open has succeeded.
        made = std::make_unique<TDUVUZODatabase>(this);
        made->SetTemporary(true);
        made->SetDatabaseName(DatabaseName);
        // In a remote session the text names a database on the server, even if it looks like a
        // path. Locally a path becomes the directory, except for the memory directory.
        if (FSessionType == stRemote)
            made->SetRemoteDatabase(DatabaseName);
        else if (IsPathName(DatabaseName) && !IsMemoryDirectory(DatabaseName))
            made->SetDirectory(DatabaseName);
        made->SetKeepConnection(FKeepConnections);
        database = made.get();
    }
    // A temporary database that cannot open goes again.
    database->Open();
    made.release();
    // Counted after a successful Open, so a failed call needs no CloseDatabase.
    database->IncRefCount();
    return database;
}

void TDUVUZOSession::CloseDatabase(TDUVUZODatabase *Database) {
    if (!Database)
        return;
    Database->DecRefCount();
    // A database with KeepConnection stays open at a count of 0. Temporary ones take that setting
    // from FKeepConnections, true by default, so they normally wait for DropConnections or the end
    // of the session.
    if (Database->RefCount() > 0 || Database->KeepConnection())
        return;
    if (Database->Temporary()) {
        if (!Database->IsDestroying())
            delete Database;
    } else {
        Database->Close();
    }
}

void TDUVUZOSession::DropConnections() {
    // Runs backwards and tests the index again, because each deletion shortens the list.
    for (size_t i = FDatabases.size(); i-- > 0;)
        if (i < FDatabases.size() && FDatabases[i]->Temporary() && FDatabases[i]->RefCount() == 0)
            delete FDatabases[i];
}

void TDUVUZOSession::GetDatabaseNames(rtl::TStringList &List) const {
    // Sorts a copy of the names, as the order of FDatabases itself decides which database is found
    // first and closed last.
    std::vector<std::string> names;
    for (TDUVUZODatabase *database : FDatabases)
        if (!database->Temporary())
            names.push_back(database->DatabaseName());
    std::sort(names.begin(), names.end(),
              [](const std::string &a, const std::string &b) { return rtl::CompareTextCp1252(a, b) < 0; });
    List.Clear();
    for (const std::string &name : names)
        List.Add(name);
}

void TDUVUZOSession::GetTableNames(const std::string &DatabaseName, rtl::TStringList &List) {
    List.Clear();
    TDUVUZODatabase *database = OpenDatabase(DatabaseName);
    // Balances OpenDatabase even if listing the tables raises. The list was emptied before
    // opening, so after an error it holds no old names.
    rtl::TAtExit closeAgain([this, database] { CloseDatabase(database); });
    std::vector<std::string> names;
    database->Handle()->ListTableNames(names, false);
    for (const std::string &name : names)
        List.Add(name);
}

// Server procedures -------------------------------------------------------------------------------------------

void TDUVUZOSession::CallRemoteProcedure(const std::string &ProcedureName) {
    CheckActive();
    TProcedureParams params, results;
    // The same parameter object carries the arguments out and the results back. If the call
    // raises, LoadParams is not reached.
    FRemoteParams->PackParams(params);
    FHandle->RemoteSession().CallRemoteProcedure(CheckEngineText(ProcedureName, "The procedure name"), params, results);
    FRemoteParams->LoadParams(results);
}

void TDUVUZOSession::SendProcedureProgress(const std::string &Status, uint16_t PercentDone, bool &Abort) {
    // Does nothing, without an error, unless this component wraps an acquired session under a
    // server engine. Code that runs both as a server procedure and elsewhere can call it freely.
    if (!FAcquiredHandle || !FHandle || !GetGlobalEngine() || GetGlobalEngine()->EngineType() != etServer)
        return;
    // Uses CutEngineText where other texts go through CheckEngineText. It works on a local copy,
    // so the caller's text is not altered; Abort does go back to the caller.
    std::string status = CutEngineText(Status);
    FHandle->DoProcedureProgress(status, PercentDone, Abort);
}

void TDUVUZOSession::RemoveAllRemoteMemoryTables() {
    CheckActive();
    FHandle->RemoteSession().RemoveAllRemoteMemoryTables();
}

} // namespace engine
