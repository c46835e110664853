/*
 * Runs the main and the administration listener, keeps the sessions their connections bind to, and
 * passes log records and session notifications to the engine's callbacks. Each accepted connection
 * is served by a thread object that connects a new session or takes up an existing one. A session
 * with a user name outlives its connection so that the client can come back to it; timers remove
 * server sessions that stay disconnected too long or hold locks others wait for. The server
 * session list and its two counters change together under one lock, while administration sessions
 * have a list and lock of their own.
 */
#include "engine/server/data_server.h"

#include <algorithm>

#include "engine/remote/request_codes.h"
#include "engine/server/admin_thread.h"
#include "engine/server/request_context.h"
#include "engine/server/server_thread.h"
#include "engine/sessions/data_directory.h"
#include "engine/sessions/data_session.h"
#include "engine/storage/md5.h"
#include "engine/storage/os/os_layer.h"
#include "engine/storage/text/text_routines.h"
#include "engine/storage/values/date_arithmetic.h"
#include "platform/rtl/assert.h"
#include "platform/rtl/scope_exit.h"

namespace engine {

namespace {

constexpr std::string_view DefaultConfigFileName = "doveda";
constexpr std::string_view ConfigFileExtension = ".scf";
// Both intervals are in milliseconds: scheduled events are checked once a minute, disconnected
// lock holders once a second.
constexpr uint32_t ScheduledEventInterval = 60000;
constexpr uint32_t DeadHolderInterval = 1000;

// The session-list lock comes before the configuration's and the log's:
// taking it anew while one of those is held would invert the order.
rtl::TCriticalSection &Ordered(rtl::TCriticalSection &Sessions, rtl::TCriticalSection &Configuration,
                               rtl::TCriticalSection &Log) {
    // A thread that already holds the session-list lock passes, since it took the locks in the
    // right order and is only entering again.
    QV_ASSERT(Sessions.HeldByCurrentThread() || (!Configuration.HeldByCurrentThread() && !Log.HeldByCurrentThread()));
    static_cast<void>(Configuration);
    static_cast<void>(Log);
    return Sessions;
}

class TSessionListGuard {
public:
    // Ordered runs while FGuard's argument is evaluated, so the order is checked before the thread
    // can block on the lock.
    TSessionListGuard(rtl::TCriticalSection &Sessions, rtl::TCriticalSection &Configuration, rtl::TCriticalSection &Log)
        : FGuard(Ordered(Sessions, Configuration, Log)) {}

private:
    rtl::TCriticalSectionGuard FGuard;
};

TServerThread *ThreadOf(TCallbackClientData ClientData) {
    return reinterpret_cast<TServerThread *>(ClientData);
}

// Whether Thread may take Session up now: the same client process and
// thread, on another connection. A session still bound elsewhere has that
// connection closed and WaitForDisconnect set: the caller tries again.
bool MayTakeUp(TBaseThread &Thread, TBaseSession &Session, bool &WaitForDisconnect) {
    // The process name is compared without regard to case. A thread that already has the session
    // bound is refused as well, which keeps it from closing its own connection below.
    if (CompareNamesNoCase(Thread.ClientProcess(), Session.UserProcess()) != 0 ||
        Thread.ClientThread() != Session.UserThread() || Session.Thread() == &Thread)
        return false;
    if (Session.Thread() != nullptr) {
        // Closing only asks the other connection to end. The session stays bound until that
        // connection's thread lets go of it, hence the refusal for now.
        Session.Thread()->CloseConnection();
        WaitForDisconnect = true;
        return false;
    }
    return true;
}

// An empty address means the listener is not tied to one: port 8000 then reads "all addresses and
// port 8000".
std::string PortText(const std::string &Address, int32_t Port) {
    if (Address.empty())
        return "all addresses and port " + std::to_string(Port);
    return "address " + Address + " and port " + std::to_string(Port);
}

} // namespace

// Declares a named local object, so the lock is held to the end of the enclosing block and the
// macro can appear once per block. Methods that hold it call others that take it again, so the
// section has to allow re-entry by its owner.
#define SESSION_LIST_GUARD                                                                                             \
    TSessionListGuard sessionListGuard(FServerSessionSection, FConfiguration->Section(), FLogSection)

// There are two random generators because each is used under a different lock: FRandom under the
// session-list lock, FAdminRandom under the administration one. Sharing one generator would let
// two threads advance it at once.
TDataServer::TDataServer(TDataEngine &Engine, const TServerSettings &Settings, const TServerLimits &Limits)
    : FEngine(Engine), FLimits(Limits), FFrameMemory(Limits.FrameMemory), FLoginThrottle(Limits.LoginDelays),
      FName(Settings.ServerName), FDescription(Settings.ServerDescription), FMainAddress(Settings.ServerMainAddress),
      FMainPort(Settings.ServerMainPort), FMainThreadCacheSize(Settings.ServerMainThreadCacheSize),
      FAdminAddress(Settings.ServerAdminAddress), FAdminPort(Settings.ServerAdminPort),
      FAdminThreadCacheSize(Settings.ServerAdminThreadCacheSize), FEncryptedOnly(Settings.ServerEncryptedOnly),
      FRandom(std::random_device{}()), FAdminRandom(std::random_device{}()) {
    std::string password = Settings.ServerEncryptionPassword.empty() ? std::string(DefaultConfigPassword)
                                                                     : Settings.ServerEncryptionPassword;
    // The key is the MD5 digest of the password and has to be filled in before NewCipher, which
    // reads it.
    MD5DigestToBytes(MD5DigestOfString(password), FEncryptionKey);
    FEncryptionData = NewCipher();

    FConfiguration = std::make_unique<TConfiguration>(FEngine);
    // The handler is set before the file is read, so that what the configuration reports while
    // loading reaches the log.
    FConfiguration->SetLogHandler([this](TLogCategory Category, TLogEventType EventType, const std::string &Text) {
        LogServerEvent(Category, EventType, Text);
    });
    std::string fileName =
        Settings.ServerConfigFileName.empty() ? std::string(DefaultConfigFileName) : Settings.ServerConfigFileName;
    FConfiguration->SetFileName(SetFileExtension(fileName, ConfigFileExtension, ConfigFileExtension));
    FConfiguration->SetPassword(Settings.ServerConfigPassword.empty()
                                    ? DefaultConfigPassword
                                    : std::string_view(Settings.ServerConfigPassword));
    FConfiguration->ReadFromFile();
    FConfiguration->CheckTemporaryDirectory();

    // The timers come last because their handlers use FConfiguration, and the dead-session
    // interval is itself a setting that ReadFromFile may have changed.
    FDeadSessionTimer.SetOnTimer([this](TThreadTimer *) { RemoveDeadSessions(); });
    SetDeadSessionInterval(FConfiguration->DeadSessionInterval());
    FDeadHolderTimer.SetOnTimer([this](TThreadTimer *) { RemoveDeadHolders(); });
    FDeadHolderTimer.SetInterval(DeadHolderInterval);
    FDeadHolderTimer.SetEnabled(true);
    FScheduledEventTimer.SetOnTimer([this](TThreadTimer *) { CheckScheduledEvents(); });
    FScheduledEventTimer.SetInterval(ScheduledEventInterval);
    FScheduledEventTimer.SetEnabled(true);
}

TDataServer::~TDataServer() {
    // Timers are turned off before the listeners stop and the session lists are emptied, since
    // their handlers work on that state.
    StopScheduledEvents();
    FDeadSessionTimer.SetEnabled(false);
    FDeadHolderTimer.SetEnabled(false);
    // An exception leaving a destructor would end the process, so failures are dropped here;
    // StopListener has already logged those of the listener itself.
    try {
        StopMainServer();
    } catch (...) {
    }
    try {
        if (FAdminServer.Active())
            StopAdminServer();
    } catch (...) {
    }
    // StopMainServer returns at once when FStopped is set, and either call above may have been cut
    // short by an exception, so both listeners are also stopped directly.
    FMainServer.Stop();
    FAdminServer.Stop();
    FConfiguration->WriteToFile();
    // Every connection thread is gone: the list holds the last references.
    std::vector<std::shared_ptr<TServerSession>> sessions;
    {
        SESSION_LIST_GUARD;
        // The swap empties the list under the lock, and the sessions are then released outside it,
        // one at a time from the back.
        sessions.swap(FServerSessions);
    }
    while (!sessions.empty())
        sessions.pop_back();
    std::vector<std::shared_ptr<TBaseSession>> adminSessions;
    {
        rtl::TCriticalSectionGuard guard(FAdminSessionSection);
        adminSessions.swap(FAdminSessions);
    }
    while (!adminSessions.empty())
        adminSessions.pop_back();
    // The cipher goes last, after the sessions have been released.
    TDataEngine::CryptoFree(FEncryptionData);
}

// Makes a new cipher state from the server's key on each call. The caller owns it and gives it
// back through TDataEngine::CryptoFree, as the destructor does with FEncryptionData.
void *TDataServer::NewCipher() const {
    void *cipher = nullptr;
    uint32_t size = 0;
    FEngine.CryptoInit(FEncryptionKey, sizeof FEncryptionKey, cipher, size);
    return cipher;
}

void TDataServer::SetDeadSessionInterval(uint16_t Seconds) {
    // The setting is in seconds and the timer takes milliseconds. 0 is raised to 1, so the
    // shortest interval is 1000 ms; 30 gives 30000. The product is formed in 32 bits, where the
    // largest setting, 65535, still fits.
    FDeadSessionTimer.SetInterval(std::max<uint32_t>(Seconds, 1) * 1000);
    FDeadSessionTimer.SetEnabled(true);
}

// Listeners ------------------------------------------------------------------------------

void TDataServer::StartListener(net::TTcpListener &Listener, bool Main) {
    const std::string &address = Main ? FMainAddress : FAdminAddress;
    int32_t port = Main ? FMainPort : FAdminPort;
    std::string prefix = Main ? "Starting server on " : "Starting admin server on ";
    try {
        // The handler outlives this call, so it captures Main by value; it tells ServeConnection
        // which kind of thread to run.
        Listener.Start(address, static_cast<uint16_t>(port), Main ? FMainThreadCacheSize : FAdminThreadCacheSize,
                       [this, Main](net::TTcpClient &Connection) { ServeConnection(Connection, Main); });
    } catch (const std::exception &e) {
        // The start line is written only once the outcome is known. On failure it names the
        // configured port and is followed by the error; on success it names the port actually
        // taken.
        LogServerEvent(lcInformation, leServerStart, prefix + PortText(address, port));
        LogServerEvent(
            lcError, leServerStart,
            std::string(Main ? "Internal error starting server [" : "Internal error starting admin server [") +
                e.what() + "]");
        // Rethrown so that StartMainServer leaves FStopped set and does not announce a start.
        throw;
    }
    // A port of 0 took a free one: the record names it, and a restart takes
    // it again.
    (Main ? FMainPort : FAdminPort) = Listener.Port();
    LogServerEvent(lcInformation, leServerStart, prefix + PortText(address, Listener.Port()));
}

void TDataServer::StopListener(net::TTcpListener &Listener, bool Main) {
    const std::string &address = Main ? FMainAddress : FAdminAddress;
    LogServerEvent(lcInformation, leServerStop,
                   (Main ? "Stopping server on " : "Stopping admin server on ") + PortText(address, Listener.Port()));
    try {
        Listener.Stop();
    } catch (const std::exception &e) {
        LogServerEvent(
            lcError, leServerStop,
            std::string(Main ? "Internal error stopping server [" : "Internal error stopping admin server [") +
                e.what() + "]");
        throw;
    }
}

// Does nothing while the server runs. The state changes only after the listener has started, so a
// failed start can simply be tried again.
void TDataServer::StartMainServer() {
    if (!FStopped)
        return;
    StartListener(FMainServer, true);
    // Set before FStopped is cleared, because GetUpTime counts from it as soon as the server is no
    // longer marked stopped.
    FStartTime = rtl::Now();
    FStopped = false;
    FEngine.ServerCallbacks().ServerStart();
}

void TDataServer::StopMainServer() {
    if (FStopped)
        return;
    // Marked first, so GetUpTime reports -1 while connections are still being closed. If
    // StopListener throws, the mark stays and the ServerStop notification is skipped.
    FStopped = true;
    StopListener(FMainServer, true);
    FEngine.ServerCallbacks().ServerStop();
}

void TDataServer::StartAdminServer() {
    // A running listener is stopped (and its threads joined) first.
    if (FAdminServer.Active())
        StopAdminServer();
    StartListener(FAdminServer, false);
}

void TDataServer::StopAdminServer() {
    StopListener(FAdminServer, false);
}

// Serves one connection from start to end: the thread object lives on this stack frame, and the
// method returns when its Run does.
void TDataServer::ServeConnection(net::TTcpClient &Connection, bool Main) {
    // Past its address's limit a connection is closed before anything is
    // read from it.
    const std::string address = Connection.PeerAddress();
    bool firstRefusal = false;
    if (!FAddressConnections.Enter(address, FConfiguration->GetClientLimits().MaxAddressConnections, firstRefusal)) {
        // Only the refusal that Enter flags as the first is logged, so a client that keeps trying
        // does not fill the log with the same warning.
        if (firstRefusal)
            LogEvent(TServerLogEntry{.Category = lcWarning,
                                     .EventType = leMaxConnect,
                                     .Text = "Connection rejected, too many connections from the address",
                                     .ClientAddress = address});
        return;
    }
    // Created only after Enter has accepted the connection, so a refused one is not counted out.
    // It runs on exceptions too, after the thread object is gone and while address still exists.
    rtl::TAtExit leave([&] { FAddressConnections.Leave(address); });
    if (Main) {
        TServerThread thread(*this, Connection);
        thread.Run();
    } else {
        TAdminThread thread(*this, Connection);
        thread.Run();
    }
}

// Log -------------------------------------------------------------------------------------

void TDataServer::LogEvent(const TServerLogEntry &Entry) {
    TDataLogRecord record;
    record.DateTime = rtl::Now();
    record.Category = Entry.Category;
    record.EventType = Entry.EventType;
    // Texts are cut to the lengths the fixed-size record allows; shorter ones pass through whole.
    record.Text = Entry.Text.substr(0, MaxLogTextLength);
    record.ServerVersion = rtl::Currency::FromRaw(ServerEngineVersionRaw);
    record.ClientVersion = Entry.ClientVersion;
    record.ClientAddress = Entry.ClientAddress.substr(0, MaxLogAddressLength);
    record.ClientEncrypted = Entry.ClientEncrypted;
    record.ClientUser = Entry.ClientUser.substr(0, MaxLogUserLength);
    record.ClientRequest = Entry.ClientRequest;
    record.ClientRequestName = TranslateRequestConstant(Entry.ClientRequest).substr(0, MaxLogRequestNameLength);
    record.ClientThread = Entry.ClientThread;
    record.ClientSession = static_cast<int32_t>(Entry.ClientSession);
    uint8_t image[LogRecordSize] = {};
    EncodeLogRecord(record, image);
    // The record is built and encoded before the lock is taken, so the lock covers only the
    // callback. Callers may hold the session-list lock here, which is the permitted order.
    rtl::TCriticalSectionGuard guard(FLogSection);
    FEngine.ServerCallbacks().LogServerEvent(image);
}

// For events that belong to no client: the client fields keep their defaults.
void TDataServer::LogServerEvent(TLogCategory Category, TLogEventType EventType, const std::string &Text) {
    TServerLogEntry entry;
    entry.Category = Category;
    entry.EventType = EventType;
    entry.Text = Text;
    LogEvent(entry);
}

void TDataServer::LogSessionEvent(TLogCategory Category, TLogEventType EventType, const std::string &Text,
                                  const TBaseSession &Session) {
    TBaseThread *thread = Session.Thread();
    LogEvent(TServerLogEntry{.Category = Category,
                             .EventType = EventType,
                             .Text = Text,
                             .ClientAddress = Session.LastAddress(),
                             .ClientUser = Session.UserName(),
                             .ClientThread = thread != nullptr ? thread->ThreadID() : 0,
                             .ClientSession = Session.ID()});
}

int32_t TDataServer::GetLogCount() {
    rtl::TCriticalSectionGuard guard(FLogSection);
    return FEngine.ServerCallbacks().GetServerLogCount();
}

// Reverses LogEvent's encoding: fetches the stored image of one record and decodes it.
TDataLogRecord TDataServer::GetLogRecord(int32_t Number) {
    uint8_t image[LogRecordSize];
    GetServerLogRecord(Number, image);
    TDataLogRecord record;
    DecodeLogRecord(image, record);
    return record;
}

// Clocks --------------------------------------------------------------------------------------

rtl::TDateTime TDataServer::GetUTCDateTime() const {
    return OsGetUTCDateTime();
}

// Whole seconds since the last start, or -1 while the server is stopped.
int64_t TDataServer::GetUpTime() const {
    if (FStopped)
        return -1;
    return SecondsBetween(FStartTime, rtl::Now());
}

// Sessions -------------------------------------------------------------------------------------

std::vector<std::shared_ptr<TServerSession>>::iterator TDataServer::FindSession(const TBaseSession *Session) {
    // Compares addresses without dereferencing Session, so a pointer to a session already removed
    // is simply not found. The caller holds the session-list lock for as long as it uses the
    // iterator, which adding or erasing a session invalidates.
    return std::find_if(FServerSessions.begin(), FServerSessions.end(),
                        [&](const std::shared_ptr<TServerSession> &Entry) { return Entry.get() == Session; });
}

std::vector<std::shared_ptr<TServerSession>>::iterator TDataServer::FindSession(uint32_t SessionID) {
    return std::find_if(FServerSessions.begin(), FServerSessions.end(),
                        [&](const std::shared_ptr<TServerSession> &Entry) { return Entry->ID() == SessionID; });
}

// Draws until the number is neither 0 nor in use. The caller must hold the lock until the new
// session is in the list, or two sessions could get the same ID.
uint32_t TDataServer::NewSessionID() {
    for (;;) {
        uint32_t id = static_cast<uint32_t>(FRandom());
        if (id != 0 && FindSession(id) == FServerSessions.end())
            return id;
    }
}

void TDataServer::FreeSession(std::vector<std::shared_ptr<TServerSession>>::iterator Session, TLogEventType EventType,
                              const std::string &FailureText) {
    // Moving the reference out first means erase only removes an empty entry and the release
    // happens at reset. If someone else still holds a reference, the session lives on until that
    // one goes. The iterator passed in is invalid afterwards.
    std::shared_ptr<TServerSession> session = std::move(*Session);
    FServerSessions.erase(Session);
    try {
        session.reset();
    } catch (const std::exception &e) {
        // FailureText ends with an opening bracket, which is closed here after the exception's
        // message.
        LogServerEvent(lcError, EventType, FailureText + e.what() + "]");
    }
}

int32_t TDataServer::GetServerSessionCount() {
    SESSION_LIST_GUARD;
    return FTotalSessions;
}

int32_t TDataServer::GetServerConnectedSessionCount() {
    // Without an active listener the answer is 0, whatever the counter says, and the lock is not
    // needed.
    if (!FMainServer.Active())
        return 0;
    SESSION_LIST_GUARD;
    return FTotalConnectedSessions;
}

namespace {

// The engine callbacks of a server session's engine session; the client
// data is the connection thread that serves the session now.
void InstallSessionCallbacks(TDataServer &Server, TServerSession &Session, TCallbackClientData Thread) {
    TDataSession &data = *Session.DataSession();
    // The callbacks keep a plain pointer, not a shared one: the session owns the engine session
    // that stores them, so a shared reference would keep both alive for good.
    TServerSession *session = &Session;
    // Sends a request with no parameters and returns the client's answer, whether to try again.
    // The answer is read into a local variable, so SendCallback must finish the exchange before it
    // returns.
    data.SetPasswordCallback(Thread, [](TCallbackClientData ClientData) {
        bool again = false;
        ThreadOf(ClientData)
            ->SendCallback(
                CallbackPassword, [](TParamWriter &) {}, true,
                [&](TParamReader &Answer) { again = Answer.UnpackBoolean(); });
        return again;
    });
    data.SetGetPathCallback(
        Thread, [&Server, session](TCallbackClientData, const std::string &Name, std::string &Path) {
            if (CompareNamesNoCase(Name, "Memory") == 0) {
                // The client's process name serves as the path, so sessions from the same process
                // get the same "Memory" database path and other processes a different one.
                Path = session->UserProcess();
                return true;
            }
            // The user name is read at the time of the call, since callbacks are installed before
            // login.
            if (!Server.Configuration().CheckForDatabase(session->DataSession()->UserName(), Name, Path))
                RaiseEngineError(DUVUZO_REMOTENODB, {.RemoteName = Server.Name(), .DatabaseName = Name});
            return true;
        });
    data.SetGetRightsCallback(Thread, [&Server, session](TCallbackClientData, std::string &Name, int32_t &Rights) {
        if (CompareNamesNoCase(Name, "Memory") == 0)
            Rights = static_cast<int32_t>(TConfiguration::GetAdminRights());
        else
            Rights = static_cast<int32_t>(
                Server.Configuration().GetDatabaseRights(session->DataSession()->UserName(), Name));
        return true;
    });
    data.SetCheckRightsCallback(Thread, [session](TCallbackClientData, TDataDirectory *Directory, uint8_t Right) {
        // Rights are bit numbers: right 3 tests mask 8, so ServerRights of 7 fails and raises the
        // error. Numbers above drRestore have no bit here and pass, and the bound is tested before
        // the shift.
        if (Right <= drRestore && (static_cast<uint32_t>(Directory->ServerRights()) & (1u << Right)) == 0)
            RaiseEngineError(DUVUZO_REMOTENOTAUTH,
                             {.UserName = session->DataSession()->UserName(), .DatabaseName = Directory->Name()});
        return true;
    });
    data.SetProcedureProgressCallback(
        Thread, [](TCallbackClientData ClientData, std::string &Status, uint16_t PercentDone, bool &Abort) {
            TServerThread *thread = ThreadOf(ClientData);
            // A terminating thread gets no further message; the procedure is told to abort
            // instead.
            if (thread->Terminated()) {
                Abort = true;
                return;
            }
            thread->SendCallback(
                CallbackProcedureProgress,
                [&](TParamWriter &Out) {
                    Out.PackString(CutParam(Status));
                    Out.PackValue(PercentDone);
                    // The current Abort value goes out with the progress, and the client's answer
                    // then replaces it.
                    Out.PackValue<uint8_t>(Abort ? 1 : 0);
                },
                true, [&](TParamReader &Answer) { Abort = Answer.UnpackBoolean(); });
        });
}

} // namespace

// The lock is held from drawing the ID until the session is bound. Otherwise RemoveDeadSessions
// could find the new entry while it is not yet connected and treat it as dead.
std::shared_ptr<TServerSession> TDataServer::ConnectServerSession(TServerThread &SessionThread) {
    SESSION_LIST_GUARD;
    auto session = std::make_shared<TServerSession>(*this);
    session->SetID(NewSessionID());
    FServerSessions.push_back(session);
    ++FTotalSessions;
    InstallSessionCallbacks(*this, *session, reinterpret_cast<TCallbackClientData>(&SessionThread));
    session->Connect(SessionThread);
    SessionThread.SetSession(session);
    ++FTotalConnectedSessions;
    session->DisplayConnect();
    return session;
}

void TDataServer::LoginServerSession(TServerSession &SessionToLogin, const std::string &User) {
    SESSION_LIST_GUARD;
    SessionToLogin.SetUserName(User);
    // The engine session's name joins user and ID, as in "sales_42", so two logins of one user
    // have different names.
    SessionToLogin.DataSession()->SetName(User + "_" + std::to_string(SessionToLogin.ID()));
    SessionToLogin.DataSession()->SetUserName(User);
    SessionToLogin.DisplayLogin();
}

// True means the session is now bound to SessionThread. False with WaitForDisconnect set means its
// old connection is being closed and the caller should try again; false without it means there is
// no such session or the client does not match.
bool TDataServer::ReconnectServerSession(TServerThread &SessionThread, uint32_t SessionID, bool &WaitForDisconnect) {
    SESSION_LIST_GUARD;
    WaitForDisconnect = false;
    auto found = FindSession(SessionID);
    if (found == FServerSessions.end())
        return false;
    std::shared_ptr<TServerSession> session = *found;
    if (!MayTakeUp(SessionThread, *session, WaitForDisconnect))
        return false;
    // The callbacks cast their client data to a TServerThread, so the engine session is given the
    // new thread before it serves requests again.
    session->DataSession()->CheckCallbacks(reinterpret_cast<TCallbackClientData>(&SessionThread));
    session->Connect(SessionThread);
    SessionThread.SetSession(session);
    ++FTotalConnectedSessions;
    session->DisplayReconnect();
    return true;
}

bool TDataServer::DisconnectServerSession(TBaseSession *SessionToDisconnect) {
    SESSION_LIST_GUARD;
    auto found = FindSession(SessionToDisconnect);
    if (found == FServerSessions.end())
        return false;
    TServerSession &session = **found;
    // A logged-in session is only unbound and stays in the list for ReconnectServerSession or the
    // timers. Calling this twice is harmless to the counter, because it drops only while the
    // session is connected.
    if (!session.UserName().empty()) {
        if (session.Connected()) {
            --FTotalConnectedSessions;
            session.Disconnect();
        }
        return true;
    }
    // Without a user name there is nothing to come back to, so the session is removed. Connected
    // is asked before Disconnect, which ends that state.
    --FTotalSessions;
    if (session.Connected())
        --FTotalConnectedSessions;
    session.Disconnect();
    FreeSession(found, leDisconnect, "Internal error removing session [");
    return true;
}

bool TDataServer::DisconnectServerSession(uint32_t SessionID) {
    SESSION_LIST_GUARD;
    auto found = FindSession(SessionID);
    if (found == FServerSessions.end())
        return false;
    // The connection's thread may be inside a request: it unbinds the
    // session itself when its connection ends, so that no other thread can
    // take the session up meanwhile.
    if (TBaseThread *thread = (*found)->Thread())
        thread->CloseConnection();
    return true;
}

bool TDataServer::RemoveServerSession(TBaseSession *SessionToRemove) {
    SESSION_LIST_GUARD;
    auto found = FindSession(SessionToRemove);
    if (found == FServerSessions.end())
        return false;
    // Unlike DisconnectServerSession, this removes a logged-in session too. Both counters are
    // adjusted before FreeSession, after which the reference must not be used.
    TServerSession &session = **found;
    session.SetUserName({});
    if (session.Connected())
        --FTotalConnectedSessions;
    --FTotalSessions;
    session.Disconnect();
    FreeSession(found, leDisconnect, "Internal error removing session [");
    return true;
}

bool TDataServer::RemoveServerSession(uint32_t SessionID) {
    SESSION_LIST_GUARD;
    auto found = FindSession(SessionID);
    // The lock is taken a second time inside the call. Holding it here as well keeps the session
    // found by ID from disappearing before it is removed.
    return found != FServerSessions.end() && RemoveServerSession(found->get());
}

std::shared_ptr<TServerSession> TDataServer::FindServerSession(uint32_t SessionID) {
    SESSION_LIST_GUARD;
    auto found = FindSession(SessionID);
    // The returned reference keeps the session alive after the lock is released, even if it is
    // removed from the list meanwhile.
    return found == FServerSessions.end() ? nullptr : *found;
}

bool TDataServer::GetServerSessionInfo(int32_t SessionNumber, TServerSessionInfo &Info) {
    SESSION_LIST_GUARD;
    // Numbers run from 1 to the list's size; others return false and leave Info untouched. A
    // number is only a position, so it shifts when an earlier session is removed.
    if (SessionNumber < 1 || static_cast<size_t>(SessionNumber) > FServerSessions.size())
        return false;
    const TServerSession &session = *FServerSessions[static_cast<size_t>(SessionNumber) - 1];
    Info = TServerSessionInfo{session.ID(),          session.Created(),     session.LastConnected(), session.UserName(),
                              session.UserAddress(), session.IsEncrypted(), session.LastAddress()};
    return true;
}

// Administration sessions ----------------------------------------------------------------------

template <typename Match>
std::vector<std::shared_ptr<TBaseSession>>::iterator TDataServer::FindAdminSession(Match &&Matches) {
    return std::find_if(FAdminSessions.begin(), FAdminSessions.end(),
                        [&](const std::shared_ptr<TBaseSession> &Entry) { return Matches(*Entry); });
}

void TDataServer::ConnectAdminSession(TBaseThread &SessionThread) {
    rtl::TCriticalSectionGuard guard(FAdminSessionSection);
    auto session = std::make_shared<TAdminSession>(*this);
    // Starting at 0 forces the first draw; the loop then repeats on 0 or an ID already in the
    // list, like NewSessionID.
    uint32_t id = 0;
    while (id == 0 ||
           FindAdminSession([&](const TBaseSession &Entry) { return Entry.ID() == id; }) != FAdminSessions.end())
        id = static_cast<uint32_t>(FAdminRandom());
    session->SetID(id);
    FAdminSessions.push_back(session);
    session->Connect(SessionThread);
    SessionThread.SetSession(session);
}

void TDataServer::LoginAdminSession(TBaseSession &SessionToLogin, const std::string &User) {
    rtl::TCriticalSectionGuard guard(FAdminSessionSection);
    SessionToLogin.SetUserName(User);
}

// Same outcomes as ReconnectServerSession, but there are no engine callbacks to rebind and no
// counters to keep.
bool TDataServer::ReconnectAdminSession(TBaseThread &SessionThread, uint32_t SessionID, bool &WaitForDisconnect) {
    rtl::TCriticalSectionGuard guard(FAdminSessionSection);
    WaitForDisconnect = false;
    auto found = FindAdminSession([&](const TBaseSession &Entry) { return Entry.ID() == SessionID; });
    if (found == FAdminSessions.end())
        return false;
    std::shared_ptr<TBaseSession> session = *found;
    if (!MayTakeUp(SessionThread, *session, WaitForDisconnect))
        return false;
    session->Connect(SessionThread);
    SessionThread.SetSession(session);
    return true;
}

bool TDataServer::DisconnectAdminSession(TBaseSession *SessionToDisconnect) {
    rtl::TCriticalSectionGuard guard(FAdminSessionSection);
    auto found = FindAdminSession([&](const TBaseSession &Entry) { return &Entry == SessionToDisconnect; });
    if (found == FAdminSessions.end())
        return false;
    (*found)->Disconnect();
    // As with server sessions, one that has logged in stays for a later reconnect; one without a
    // user name is freed.
    if ((*found)->UserName().empty())
        FreeAdminSession(found);
    return true;
}

bool TDataServer::RemoveAdminSession(TBaseSession *SessionToRemove) {
    rtl::TCriticalSectionGuard guard(FAdminSessionSection);
    auto found = FindAdminSession([&](const TBaseSession &Entry) { return &Entry == SessionToRemove; });
    if (found == FAdminSessions.end())
        return false;
    (*found)->SetUserName({});
    (*found)->Disconnect();
    FreeAdminSession(found);
    return true;
}

// The caller holds FAdminSessionSection, and its iterator is invalid afterwards.
void TDataServer::FreeAdminSession(std::vector<std::shared_ptr<TBaseSession>>::iterator Session) {
    std::shared_ptr<TBaseSession> session = std::move(*Session);
    FAdminSessions.erase(Session);
    try {
        session.reset();
    } catch (const std::exception &e) {
        LogServerEvent(lcError, leDisconnect, std::string("Internal error removing admin session [") + e.what() + "]");
    }
}

int32_t TDataServer::GetAdminSessionCount() {
    rtl::TCriticalSectionGuard guard(FAdminSessionSection);
    return static_cast<int32_t>(FAdminSessions.size());
}

// The value returned by the callback identifies the connection to the embedding program; it comes
// back as UserData in the later notifications.
TServerUserData TDataServer::DisplayConnect(bool IsEncrypted, const std::string &ConnectAddress) {
    return FEngine.ServerCallbacks().ServerConnect(IsEncrypted, ConnectAddress);
}

void TDataServer::DisplayReconnect(bool IsEncrypted, const std::string &ConnectAddress, TServerUserData UserData) {
    FEngine.ServerCallbacks().ServerReconnect(IsEncrypted, ConnectAddress, UserData);
}

void TDataServer::DisplayLogin(const std::string &UserName, TServerUserData UserData) {
    FEngine.ServerCallbacks().ServerLogin(UserName, UserData);
}

void TDataServer::DisplayLogout(TServerUserData UserData) {
    FEngine.ServerCallbacks().ServerLogout(UserData);
}

void TDataServer::DisplayDisconnect(TServerUserData UserData, const std::string &LastConnectAddress) {
    FEngine.ServerCallbacks().ServerDisconnect(UserData, LastConnectAddress);
}

void TDataServer::RemoveDeadSessions() {
    SESSION_LIST_GUARD;
    uint16_t maxDead = FConfiguration->MaxDeadSessions();
    uint16_t expires = FConfiguration->DeadSessionExpires();
    // Each removal invalidates the iterators, so the scan restarts and counts the dead sessions
    // anew; it ends after a pass that removes nothing.
    for (bool removed = true; removed;) {
        removed = false;
        int32_t dead = 0;
        for (auto it = FServerSessions.begin(); it != FServerSessions.end(); ++it) {
            TServerSession &session = **it;
            if (session.Connected())
                continue;
            ++dead;
            // A dead session stays while it is within the count and not too old. With a maximum of
            // 2 and three dead sessions, the third in list order goes. With an expiry of 300, one
            // disconnected for 300 seconds stays and one for 301 goes; 0 turns the age test off.
            if (dead <= maxDead && (expires == 0 || SecondsBetween(session.LastConnected(), rtl::Now()) <= expires))
                continue;
            RemoveDeadSession(it);
            removed = true;
            break;
        }
    }
}

void TDataServer::RemoveDeadHolders() {
    // An expiry of 0 turns this check off before the session list is locked.
    uint16_t expires = FConfiguration->GetClientLimits().DeadHolderExpires;
    if (expires == 0)
        return;
    SESSION_LIST_GUARD;
    for (auto it = FServerSessions.begin(); it != FServerSessions.end();) {
        TServerSession &session = **it;
        if (session.Connected() || !session.DataSession()->HoldsLocks()) {
            ++it;
            continue;
        }
        TDataSession::TLockWaits waits = session.DataSession()->LockWaitsOnDatabases();
        // The current waits are noted on each pass, before WaitedFor is asked, so the answer
        // reflects them. A disconnected holder that nobody waits for is left to
        // RemoveDeadSessions.
        session.NoteLockWaits(waits.Waiting, waits.Begun);
        if (!session.WaitedFor() || SecondsBetween(session.LastConnected(), rtl::Now()) < expires) {
            ++it;
            continue;
        }
        // Erasing moves the following sessions down by one, so the same position holds the next
        // one: after removing index 3, the former index 4 is examined there.
        const auto at = it - FServerSessions.begin();
        RemoveDeadSession(it);
        it = FServerSessions.begin() + at;
    }
}

// Only for sessions that are not connected: FTotalConnectedSessions is left alone because the
// count already dropped at disconnect. The caller holds the session-list lock and must not use its
// iterator afterwards.
void TDataServer::RemoveDeadSession(std::vector<std::shared_ptr<TServerSession>>::iterator Session) {
    TServerSession &session = **Session;
    --FTotalSessions;
    session.DisplayLogout();
    // The log entry is filled while the session still exists and is written after its removal.
    TServerLogEntry entry{.Category = lcWarning,
                          .EventType = leDeadSession,
                          .Text = "Dead session removed",
                          .ClientAddress = session.LastAddress(),
                          .ClientUser = session.UserName(),
                          .ClientSession = session.ID()};
    FreeSession(Session, leDeadSession, "Internal error removing dead session [");
    LogEvent(entry);
}

void TDataServer::SetRequestHandler(uint16_t Code, TRequestHandler Handler) {
    // A second handler for the same code replaces the first. No lock is taken here or in
    // FindRequestHandler, so handlers have to be in place before connections look them up.
    FRequestHandlers[Code] = std::move(Handler);
}

const TDataServer::TRequestHandler *TDataServer::FindRequestHandler(uint16_t Code) const {
    auto found = FRequestHandlers.find(Code);
    // Null means no handler for the code. Otherwise the pointer refers to the table's own entry,
    // not to a copy.
    return found == FRequestHandlers.end() ? nullptr : &found->second;
}

void InstallDataServer(TDataEngine &Engine) {
    // The engine creates its server through this factory, which leaves TServerLimits at its
    // default. The engine is captured by reference and must outlive the servers made.
    Engine.SetServerFactory(
        [&Engine](const TServerSettings &Settings) { return std::make_unique<TDataServer>(Engine, Settings); });
}

} // namespace engine
