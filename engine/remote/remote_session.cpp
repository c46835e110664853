/*
 * Runs the client side of a remote connection: it opens the socket, identifies itself, logs in,
 * sends requests and keeps the connection alive with pings. The order is Connect, then Login, then
 * requests, with Logout at the end; RunRequest carries the ordinary requests from packing to
 * reading the reply. The channel holds the frames and the request lock, which spans a whole
 * exchange. When a request finds the connection gone, HandleReconnect asks the application and
 * resumes the session under the ID the server gave at connect. Pings come from a timer that wakes
 * a separate thread, which shares the same channel and lock.
 */
#include "engine/remote/remote_session.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "engine/remote/ping_thread.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/md5.h"
#include "engine/storage/os/os_layer.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_exit.h"

namespace engine {

namespace {

using SteadyClock = std::chrono::steady_clock;

uint32_t MillisecondsSince(SteadyClock::time_point Start) {
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - Start).count();
    return static_cast<uint32_t>(elapsed < 0 ? 0 : elapsed);
}

// The login callback hands back texts of at most this many characters.
constexpr size_t MaxCredentialLength = 255;
constexpr int MaxLoginAttempts = 3;
// How long a ping waits for the request lock at a time before it looks
// whether it was told to stop.
constexpr uint32_t PingLockSliceMs = 20;

// The connect and reconnect exchanges travel in clear, whatever happens.
class TInitializingConnection {
public:
    explicit TInitializingConnection(TRemoteChannel &Channel) : FChannel(Channel) {
        FChannel.SetInitializingConnection(true);
    }
    // Runs when the exchange throws as well, so the flag never stays set for the requests that
    // follow.
    ~TInitializingConnection() { FChannel.SetInitializingConnection(false); }
    TInitializingConnection(const TInitializingConnection &) = delete;
    TInitializingConnection &operator=(const TInitializingConnection &) = delete;

private:
    TRemoteChannel &FChannel;
};

// Leaves a request lock that a successful TryStartRemoteRequest took.
class TTakenRequest {
public:
    // Takes no lock itself: constructed without a successful TryStartRemoteRequest, it would end a
    // request that was never started.
    explicit TTakenRequest(TRemoteChannel &Channel) : FChannel(Channel) {}
    ~TTakenRequest() { FChannel.EndRemoteRequest(); }
    TTakenRequest(const TTakenRequest &) = delete;
    TTakenRequest &operator=(const TTakenRequest &) = delete;

private:
    TRemoteChannel &FChannel;
};

} // namespace

// The fraction is padded to four digits, then loses trailing zeros down to two. Raw 42900 with
// build 3 gives "2900", then "29", so "4.29 Build 3"; raw 40500 gives "500", then "0500", then
// "05", so "4.05 Build 3". Without the padding the latter would read 4.50.
std::string RemoteEngineVersionText(rtl::Currency Version, int32_t BuildNumber) {
    int64_t raw = Version.Raw();
    // Negating as unsigned keeps even the smallest 64-bit value defined, where negating the signed
    // number would overflow.
    uint64_t magnitude = raw < 0 ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
    std::string fraction = std::to_string(magnitude % rtl::Currency::Scale);
    fraction.insert(0, 4 - fraction.size(), '0');
    while (fraction.size() > 2 && fraction.back() == '0')
        fraction.pop_back();
    return (raw < 0 ? "-" : "") + std::to_string(magnitude / rtl::Currency::Scale) + "." + fraction + " Build " +
           std::to_string(BuildNumber);
}

TRemoteSession::TRemoteSession(TDataEngine &Engine, TRemoteSessionOwner &Owner)
    : FEngine(Engine), FOwner(Owner), FChannel(Engine, *this) {}

TRemoteSession::~TRemoteSession() {
    // The timer and the ping thread call into this object: they go first.
    StopPing();
    Disconnect();
}

// Waits for a request under way on another thread to finish, so that a host, name or callback does
// not change in the middle of an exchange.
template <typename T, typename V> void TRemoteSession::SetLocked(T &Field, V &&Value) {
    rtl::TCriticalSectionGuard lock(FChannel.RequestLock());
    Field = std::forward<V>(Value);
}

// Properties ---------------------------------------------------------------------------

void TRemoteSession::SetIsRemote(bool Value) {
    if (!FConnected)
        FIsRemote = Value;
}

void TRemoteSession::SetIsEncrypted(bool Value) {
    rtl::TCriticalSectionGuard lock(FChannel.RequestLock());
    if (!FConnected)
        FChannel.SetIsEncrypted(Value);
}

// Ignored while connected. The key is derived from this text in Connect; Reconnect does not derive
// it again, so a new password counts from the next Connect on.
void TRemoteSession::SetEncryptPassword(std::string_view Value) {
    rtl::TCriticalSectionGuard lock(FChannel.RequestLock());
    if (!FConnected)
        FEncryptPassword = Value;
}

void TRemoteSession::SetCompression(uint8_t Value) {
    rtl::TCriticalSectionGuard lock(FChannel.RequestLock());
    FChannel.SetCompression(Value);
}

void TRemoteSession::SetTimeOut(uint16_t Value) {
    rtl::TCriticalSectionGuard lock(FChannel.RequestLock());
    FChannel.SetTimeOut(Value);
}

void TRemoteSession::SetHost(std::string_view Value) {
    SetLocked(FHost, Value);
}
void TRemoteSession::SetAddress(std::string_view Value) {
    SetLocked(FAddress, Value);
}
void TRemoteSession::SetPort(int32_t Value) {
    SetLocked(FPort, Value);
}
void TRemoteSession::SetService(std::string_view Value) {
    SetLocked(FService, Value);
}
void TRemoteSession::SetUserName(std::string_view Value) {
    SetLocked(FUserName, Value);
}
void TRemoteSession::SetPassword(std::string_view Value) {
    SetLocked(FPassword, Value);
}

std::string TRemoteSession::GetRemoteEngineVersion() const {
    return RemoteEngineVersionText(RemoteEngineVersion(), FRemoteEngineBuildNumber);
}

std::string TRemoteSession::GetRemoteLocation() {
    return FHost.empty() ? FAddress : FHost;
}

// Callers rely on this to throw: in Connect, for example, nothing stops the code after the catch
// block from sending the connect parameters if it returned.
void TRemoteSession::RaiseRemote(uint16_t ErrorCode, bool WithUser) {
    FEngine.RaiseError(ErrorCode, {.RemoteName = GetRemoteLocation(), .UserName = WithUser ? FUserName : ""});
}

// Callbacks --------------------------------------------------------------------------------

void TRemoteSession::SetLoginCallback(TCallbackClientData ClientData, TLoginCallback Callback) {
    SetLocked(FLoginCallback, TCallbackPair<TLoginCallback>{ClientData, std::move(Callback)});
}
void TRemoteSession::SetTimeoutCallback(TCallbackClientData ClientData, TTimeoutCallback Callback) {
    SetLocked(FTimeoutCallback, TCallbackPair<TTimeoutCallback>{ClientData, std::move(Callback)});
}
void TRemoteSession::SetSendCallback(TCallbackClientData ClientData, TSendReceiveCallback Callback) {
    SetLocked(FSendCallback, TCallbackPair<TSendReceiveCallback>{ClientData, std::move(Callback)});
}
void TRemoteSession::SetReceiveCallback(TCallbackClientData ClientData, TSendReceiveCallback Callback) {
    SetLocked(FReceiveCallback, TCallbackPair<TSendReceiveCallback>{ClientData, std::move(Callback)});
}
void TRemoteSession::SetTraceCallback(TCallbackClientData ClientData, TTraceCallback Callback) {
    SetLocked(FTraceCallback, TCallbackPair<TTraceCallback>{ClientData, std::move(Callback)});
}
void TRemoteSession::SetReconnectCallback(TCallbackClientData ClientData, TReconnectCallback Callback) {
    SetLocked(FReconnectCallback, TCallbackPair<TReconnectCallback>{ClientData, std::move(Callback)});
}
void TRemoteSession::SetProcedureProgressCallback(TCallbackClientData ClientData, TProcedureProgressCallback Callback) {
    SetLocked(FProcedureProgressCallback, TCallbackPair<TProcedureProgressCallback>{ClientData, std::move(Callback)});
}

void TRemoteSession::CheckCallbacks(TCallbackClientData NewClientData) {
    rtl::TCriticalSectionGuard lock(FChannel.RequestLock());
    // Only a pair that holds a callback is touched; an unset one keeps its old client data.
    auto give = [&](auto &Pair) {
        if (Pair)
            Pair.ClientData = NewClientData;
    };
    give(FLoginCallback);
    give(FSendCallback);
    give(FReceiveCallback);
    give(FTraceCallback);
    give(FReconnectCallback);
    give(FProcedureProgressCallback);
}

// Asks the callback only when the name or the password is empty, and returns whether there is
// something to send. The callback works on copies, which are stored even when it declines.
bool TRemoteSession::DoLogin() {
    if (!FUserName.empty() && !FPassword.empty())
        return true;
    if (!FLoginCallback)
        return false;
    std::string userName = FUserName;
    std::string password = FPassword;
    bool goOn = FLoginCallback.Function(FLoginCallback.ClientData, userName, password);
    // SendLogin writes each text behind a single length byte, so 255 is the most it can describe;
    // a text of 300 characters is cut to its first 255.
    userName.resize(std::min(userName.size(), MaxCredentialLength));
    password.resize(std::min(password.size(), MaxCredentialLength));
    SetLocked(FUserName, std::move(userName));
    SetLocked(FPassword, std::move(password));
    return goOn;
}

void TRemoteSession::CheckReconnect(bool &Continue, bool &StopAsking) {
    if (FReconnectCallback)
        FReconnectCallback.Function(FReconnectCallback.ClientData, Continue, StopAsking);
}

void TRemoteSession::DoTrace(TDataTraceRecord &Record) {
    if (!FTraceCallback)
        return;
    Record.RemoteHost = FHost;
    Record.RemoteAddress = FAddress;
    Record.RemotePort = FPort;
    Record.RemoteService = FService;
    Record.RemoteUser = FUserName;
    // Tracing only observes: an exception from the callback is dropped here so that it cannot
    // break the request being traced.
    try {
        FTraceCallback.Function(FTraceCallback.ClientData, Record);
    } catch (...) {
    }
}

void TRemoteSession::DoProcedureProgress(std::string &Status, uint16_t PercentDone, bool &Abort) {
    if (FProcedureProgressCallback)
        FProcedureProgressCallback.Function(FProcedureProgressCallback.ClientData, Status, PercentDone, Abort);
}

// The return value says whether a callback was there to ask, and StayConnected carries its answer.
// It is set to false first, so a callback that leaves it alone chooses not to stay.
bool TRemoteSession::DoTimeout(bool &StayConnected) {
    StayConnected = false;
    if (!FTimeoutCallback)
        return false;
    FTimeoutCallback.Function(FTimeoutCallback.ClientData, StayConnected);
    return true;
}

// The application's progress callbacks never run on the ping thread, so it
// need not read the session's settings for them either.
uint16_t TRemoteSession::ProgressPercent() {
    return OnPingThread() ? 100 : ProgressPercentOf(FOwner.SessionParams().Progress);
}

void TRemoteSession::DoSend(uint32_t NumBytes, uint16_t PercentDone) {
    if (!OnPingThread() && FSendCallback)
        FSendCallback.Function(FSendCallback.ClientData, NumBytes, PercentDone);
}

void TRemoteSession::DoReceive(uint32_t NumBytes, uint16_t PercentDone) {
    if (!OnPingThread() && FReceiveCallback)
        FReceiveCallback.Function(FReceiveCallback.ClientData, NumBytes, PercentDone);
}

// Connecting --------------------------------------------------------------------------------

void TRemoteSession::OpenSocket(TTraceEventType EventType) {
    // A host name takes precedence over the address, and a service name over the port number. The
    // timeout is kept in seconds and passed on in milliseconds, so 30 becomes 30000.
    auto started = SteadyClock::now();
    auto socket = std::make_unique<net::TTcpClient>();
    socket->Open(FHost.empty() ? FAddress : FHost, FService.empty() ? std::to_string(FPort) : FService,
                 FChannel.TimeOut() * 1000);
    // Reached only when Open did not throw: the channel never receives a socket that failed to
    // open, and FConnected becomes true only with a socket in place.
    FChannel.SetSocket(std::move(socket));
    FConnected = true;
    FChannel.Trace(EventType, MillisecondsSince(started));
}

void TRemoteSession::Connect() {
    if (!FIsRemote)
        return;
    // Held to the end, including the exchange of connect parameters, so two threads cannot both
    // open a socket. Disconnect takes the same lock again on the failure paths, which requires it
    // to be re-entrant.
    rtl::TCriticalSectionGuard lock(FChannel.RequestLock());
    if (FConnected)
        return;
    FReconnectStopAsking = false;
    FRemoteID = 0;
    try {
        OpenSocket(TTraceEventType::teConnect);
        FChannel.SetEncryptionKey(MD5DigestOfString(FEncryptPassword));
    } catch (const net::ESocketError &e) {
        Disconnect();
        FEngine.SetSocketErrorNumber(e.ErrorCode());
        RaiseRemote(DUVUZO_REMOTECONNECT);
    } catch (...) {
        Disconnect();
        RaiseRemote(DUVUZO_REMOTECONNECT);
    }
    // Declared after the lock and so destroyed before it: the flag is cleared again before another
    // thread can start a request.
    TInitializingConnection initializing(FChannel);
    SendConnectParams();
}

std::string TRemoteSession::ClientIdentification() const {
    return OsGetComputerName() + std::to_string(OsGetProcessID());
}

void TRemoteSession::SendConnectParams() {
    TRemoteRequestGuard request(FChannel);
    try {
        uint32_t threadID = OsGetThreadID();
        FChannel.SetRequestCode(REQUEST_CONNECTPARAMS);
        FChannel.BeginPack();
        FChannel.PackValue(ClientEngineVersion.Raw());
        FChannel.PackValue<uint8_t>(IsEncrypted() ? 1 : 0);
        FChannel.PackString(ClientIdentification());
        FChannel.PackValue(threadID);
        FChannel.EndPack();
        FChannel.Send();
        FChannel.Receive();
        // The raise below is caught by the handler of this same block, which calls Disconnect a
        // second time. By then FConnected is false, so the disconnect is traced only once.
        if (uint16_t refusal = FChannel.GetResultCode(); refusal != 0) {
            Disconnect();
            RaiseRemote(refusal);
        }
        // The reply is read into locals first. If a parameter is missing or has the wrong width,
        // the unpacking raises and the session's ID, version and build number stay as they were.
        auto remoteID = FChannel.UnpackValue<int32_t>();
        rtl::Currency version = FChannel.UnpackCurrency();
        // An older server sends no such parameter, and asking for it would raise 15002; a 4.22
        // server therefore gets build 0.
        int32_t build = version >= BuildNumberVersion ? FChannel.UnpackValue<int32_t>() : 0;
        FRemoteID = remoteID;
        FChannel.SetRemoteEngineVersion(version);
        FRemoteEngineBuildNumber = build;
        FConnectThreadID = threadID;
    } catch (...) {
        Disconnect();
        throw;
    }
}

// May be called in any state and repeatedly; the close and its trace happen only while FConnected
// is set, while the channel drops its socket regardless. FRemoteID is left alone, since Reconnect
// presents it to the server to resume the session.
void TRemoteSession::Disconnect() {
    rtl::TCriticalSectionGuard lock(FChannel.RequestLock());
    if (FConnected) {
        auto started = SteadyClock::now();
        if (net::TTcpClient *socket = FChannel.Socket())
            socket->Close();
        FChannel.Trace(TTraceEventType::teDisconnect, MillisecondsSince(started));
        FConnected = false;
    }
    FChannel.CloseSocket();
}

void TRemoteSession::CheckForConnection() {
    if (!FConnected)
        HandleReconnect();
}

// With no callback set goOn stays true and the session reconnects unasked. A refusal ends in
// EAbort; if the callback also asked to stop asking, later calls abort at once until Connect
// clears the flag.
void TRemoteSession::HandleReconnect() {
    if (FReconnectStopAsking)
        throw rtl::EAbort();
    bool goOn = true;
    bool stopAsking = FReconnectStopAsking;
    CheckReconnect(goOn, stopAsking);
    if (!goOn) {
        FReconnectStopAsking = stopAsking;
        throw rtl::EAbort();
    }
    FReconnectStopAsking = false;
    Reconnect();
}

// Resumes the existing session rather than starting one: FRemoteID and the encryption key are
// those from Connect. If another thread restored the connection while this one waited for the
// lock, there is nothing left to do.
void TRemoteSession::Reconnect() {
    rtl::TCriticalSectionGuard lock(FChannel.RequestLock());
    if (FConnected)
        return;
    try {
        OpenSocket(TTraceEventType::teReconnect);
    } catch (const net::ESocketError &e) {
        Disconnect();
        FEngine.SetSocketErrorNumber(e.ErrorCode());
        RaiseRemote(DUVUZO_REMOTECONNECT);
    } catch (...) {
        Disconnect();
        RaiseRemote(DUVUZO_REMOTECONNECT);
    }
    TInitializingConnection initializing(FChannel);
    SendReconnectParams();
}

void TRemoteSession::SendReconnectParams() {
    // A nested request: the frame of the request that found the connection
    // lost stays as it was, ready to be sent again.
    TRemoteRequestGuard request(FChannel);
    try {
        FChannel.SetRequestCode(REQUEST_RECONNECT);
        FChannel.BeginPack();
        FChannel.PackValue(ClientEngineVersion.Raw());
        FChannel.PackValue(FRemoteID);
        FChannel.PackValue<uint8_t>(IsEncrypted() ? 1 : 0);
        FChannel.PackString(ClientIdentification());
        // The server knows the session by the thread that connected it,
        // whichever thread reconnects now.
        FChannel.PackValue(FConnectThreadID);
        FChannel.EndPack();
        FChannel.Send();
        FChannel.Receive();
        // Only the result code matters here; no parameters are read from the reply.
        if (uint16_t refusal = FChannel.GetResultCode(); refusal != 0) {
            Disconnect();
            RaiseRemote(refusal);
        }
    } catch (...) {
        Disconnect();
        throw;
    }
}

// Logging in and out ------------------------------------------------------------------------------

void TRemoteSession::Login() {
    if (!FIsRemote)
        return;
    // At most three attempts are sent, and only DUVUZO_REMOTEINVLOGIN leads to another. Clearing
    // both texts after a refusal makes DoLogin turn to the callback. With no callback set, a wrong
    // password is thus sent once and the second pass ends in DoLogin returning false.
    for (int attempt = 1;; ++attempt) {
        if (!DoLogin()) {
            Disconnect();
            RaiseRemote(DUVUZO_REMOTEINVLOGIN, true);
        }
        uint16_t result = SendLogin();
        if (result == 0) {
            FLoggedIn = true;
            StartPing();
            return;
        }
        if (result != DUVUZO_REMOTEINVLOGIN || attempt == MaxLoginAttempts) {
            Disconnect();
            RaiseRemote(result, true);
        }
        // Asked again, from the login callback.
        SetLocked(FUserName, std::string());
        SetLocked(FPassword, std::string());
    }
}

// Returns the server's result code instead of raising it, so that Login can decide on another
// attempt. The credentials are encrypted as a block of their own before packing, whatever the
// setting for whole frames. A name of 5 and a password of 6 characters need 13 bytes with their
// length bytes, which rounds up to 16.
uint16_t TRemoteSession::SendLogin() {
    if (FChannel.EncryptData() == nullptr)
        throw std::logic_error("A remote session logs in after it has connected");
    // The user name and the password, each as a length byte and its
    // characters, zero-filled to whole cipher blocks.
    std::vector<uint8_t> block((FUserName.size() + FPassword.size() + 2 + 7) / 8 * 8, 0);
    // Declared before the wipe object and so destroyed after it: the send buffer is zeroed while
    // this request still holds the channel.
    TRemoteRequestGuard request(FChannel);
    // Neither the block nor the frame that carried it outlive the exchange.
    struct TWipe {
        std::vector<uint8_t> &Block;
        TRemoteChannel &Channel;
        ~TWipe() {
            explicit_bzero(Block.data(), Block.size());
            explicit_bzero(Channel.GetSendBuffer(), Channel.SendBufferSize());
        }
    } wipe{block, FChannel};
    size_t at = 0;
    for (const std::string *text : {&FUserName, &FPassword}) {
        block[at++] = static_cast<uint8_t>(text->size());
        std::memcpy(block.data() + at, text->data(), text->size());
        at += text->size();
    }
    FEngine.Encrypt(FChannel.EncryptData(), block.data(), static_cast<uint32_t>(block.size()));
    FChannel.SetRequestCode(REQUEST_LOGIN);
    FChannel.BeginPack();
    FChannel.PackValue(static_cast<uint32_t>(block.size()));
    FChannel.Pack(block.data(), static_cast<uint32_t>(block.size()));
    FChannel.EndPack();
    FChannel.Send();
    FChannel.Receive();
    return FChannel.GetResultCode();
}

void TRemoteSession::Logout() {
    if (!FLoggedIn)
        return;
    // Comes first because a ping that ran after the Disconnect below would find the connection
    // gone and try to reconnect.
    StopPing();
    try {
        TRemoteRequestGuard request(FChannel);
        CheckForConnection();
        FChannel.SetRequestCode(REQUEST_LOGOUT);
        FChannel.BeginPack();
        FChannel.EndPack();
        // The request is only sent; no reply is awaited. A failed send gets one more try after a
        // reconnect, with the same frame, which the nested reconnect request leaves intact.
        try {
            FChannel.Send();
        } catch (...) {
            HandleReconnect();
            FChannel.Send();
        }
        FLoggedIn = false;
        Disconnect();
    } catch (...) {
        // The server drops a session it does not hear from.
    }
}

// Settings --------------------------------------------------------------------------------------------

void TRemoteSession::SetSessionParams() {
    if (!FIsRemote)
        return;
    // Copied before the request starts, so all values packed come from one reading of the owner's
    // settings. Their order and widths are part of the protocol and must not change.
    TRemoteSessionParams params = FOwner.SessionParams();
    RunRequest(REQUEST_SESSIONPARAMS, [&](TParamWriter &Writer) {
        Writer.PackValue<uint8_t>(params.ForceBufferFlush ? 1 : 0);
        Writer.PackValue<uint8_t>(params.StrictChangeDetection ? 1 : 0);
        Writer.PackValue(params.LockRetries);
        Writer.PackValue(params.LockWait);
        Writer.PackValue(params.LockProtocol);
        Writer.PackValue(params.Progress);
    });
}

void TRemoteSession::RemoveAllRemoteMemoryTables() {
    // For a server before 4.20 this does nothing and reports nothing, so callers cannot tell that
    // the tables are still there.
    if (!FIsRemote || RemoteEngineVersion() < MemoryTablesRequestVersion)
        return;
    RunRequest(REQUEST_DELALLMEMTABLES, [&](TParamWriter &Writer) { Writer.PackString(OsGetComputerName()); });
}

// Pinging --------------------------------------------------------------------------------------------

void TRemoteSession::SetPing(bool Value) {
    if (FPing == Value)
        return;
    // The value is remembered even before login, when StartPing does nothing; Login calls
    // StartPing itself and so picks it up.
    FPing = Value;
    if (Value)
        StartPing();
    else
        StopPing();
}

void TRemoteSession::SetPingInterval(uint16_t Value) {
    if (FPingInterval == Value)
        return;
    FPingInterval = Value;
    // Restarts the timer with the new interval; when pinging is off or nobody is logged in, only
    // the value is stored.
    StartPing();
}

void TRemoteSession::StartPing() {
    if (!FLoggedIn || !FPing)
        return;
    // Any earlier timer and thread are taken down first, so there is never more than one ping
    // thread, and an interval change takes effect at once.
    StopPing();
    FPingThread = std::make_unique<TPingThread>(*this);
    FPingThread->Start();
    TPingThread *thread = FPingThread.get();
    // The timer keeps a plain pointer to the thread object. It stays valid because StopPing turns
    // the timer off before it destroys the thread.
    FPingTimer.SetOnTimer([this, thread](TThreadTimer *) { PingTimer(*thread); });
    // Widened before multiplying: the interval is in seconds, and 120 seconds are already 120000
    // milliseconds, more than 16 bits hold.
    FPingTimer.SetInterval(uint32_t(FPingInterval) * 1000);
    FPingTimer.SetEnabled(true);
}

void TRemoteSession::StopPing() {
    // The ping thread would otherwise wait for its own end in WaitFor. This also means a callback
    // running on that thread must not log out or change the ping settings.
    if (OnPingThread())
        throw std::logic_error("Pinging cannot be stopped from the ping thread");
    // The timer first: once it is off nothing wakes the thread any more.
    FPingTimer.SetEnabled(false);
    if (FPingThread) {
        // The flag is set before the wake-up, so that the thread, once awake, finds it and ends
        // instead of sleeping on.
        FPingThread->Terminate();
        FPingThread->Ping();
        FPingThread->WaitFor();
        FPingThread.reset();
    }
    // The system may give a finished thread's ID to a new thread, which OnPingThread would then
    // take for the ping thread.
    FPingThreadID = std::thread::id();
    // A tick may have set this without PingOnce ever running to clear it. Left true, it would make
    // PingTimer ignore every tick after the next start.
    FPinging = false;
}

// Sets FPinging only if it was false, so a tick that comes while a ping is still pending or
// running is dropped rather than queued.
void TRemoteSession::PingTimer(TPingThread &Thread) {
    bool idle = false;
    if (FPinging.compare_exchange_strong(idle, true))
        Thread.Ping();
}

bool TRemoteSession::OnPingThread() const {
    return FPingThreadID.load() == std::this_thread::get_id();
}

void TRemoteSession::PingOnce(TPingThread &Thread) {
    // Recorded before anything else, since the progress callbacks and StopPing's own check depend
    // on OnPingThread during the ping.
    FPingThreadID = std::this_thread::get_id();
    rtl::TAtExit done([this] { FPinging = false; });
    // A ping never waits for the lock for good: StopPing may be waiting for
    // this thread while its caller holds the lock.
    while (!FChannel.TryStartRemoteRequest()) {
        if (Thread.Terminated())
            return;
        Thread.Doze(PingLockSliceMs);
    }
    // Declared after the exit action, so the request is released first and only then may the timer
    // ask for another ping.
    TTakenRequest request(FChannel);
    // Tested again because the stop may have come between the last look and the moment the lock
    // was obtained.
    if (Thread.Terminated())
        return;
    try {
        // This can call the application's reconnect callback on the ping thread; unlike the
        // progress callbacks, that one is not held back here.
        CheckForConnection();
        FChannel.SetRequestCode(REQUEST_PING);
        FChannel.BeginPack();
        FChannel.EndPack();
        try {
            FChannel.Send();
        } catch (...) {
            HandleReconnect();
            FChannel.Send();
        }
    } catch (...) {
        // A failed ping is noticed by the next request.
    }
}

// Requests -----------------------------------------------------------------------------------------------

void TRemoteSession::RunRequest(uint16_t Code, const std::function<void(TParamWriter &)> &Pack,
                                const std::function<void(TParamReader &)> &Read,
                                const std::function<void()> &Exchange) {
    // Held until Read has returned, because the reader works on the channel's reply frame, which
    // another request could overwrite. The connection is checked before packing begins, so a
    // session known to be disconnected is restored, or the call aborted, before any parameter is
    // written.
    TRemoteRequestGuard request(FChannel);
    CheckForConnection();
    FChannel.SetRequestCode(Code);
    FChannel.BeginPack();
    if (Pack)
        Pack(FChannel.Writer());
    FChannel.EndPack();
    // A given Exchange replaces SendReceive entirely and must leave a complete reply in the
    // channel, since the exception check and Read follow either way.
    if (Exchange)
        Exchange();
    else
        FChannel.SendReceive();
    // Must precede Read: the parameters of an error reply are not the results that Read expects.
    FChannel.CheckForException();
    if (Read)
        Read(FChannel.Reader());
}

TRemoteDataDirectoryInfo TRemoteSession::OpenRemoteDataDirectory(std::string_view DataDirectoryName,
                                                                 bool KeepSharedTablesOpen, bool ReadIdentity) {
    TRemoteDataDirectoryInfo info;
    if (!FIsRemote)
        return info;
    RunRequest(
        REQUEST_OPENDATADIR,
        [&](TParamWriter &Writer) {
            Writer.PackString(DataDirectoryName);
            // Sent only to servers from 4.17 on; an older one does not expect this parameter.
            if (RemoteEngineVersion() >= KeepTablesOpenVersion)
                Writer.PackValue<uint8_t>(KeepSharedTablesOpen ? 1 : 0);
        },
        [&](TParamReader &Reader) {
            // Without ReadIdentity the caller gets the default info, the same as from a session
            // that is not remote, and the reply's parameters stay unread.
            if (!ReadIdentity)
                return;
            info.RemoteID = Reader.UnpackValue<int32_t>();
            info.ReadOnly = Reader.UnpackBoolean();
        });
    return info;
}

void TRemoteSession::CloseRemoteDataDirectory(int32_t DataDirectoryID) noexcept {
    if (!FIsRemote)
        return;
    // The function is noexcept, so an exception that got past this block would end the program.
    try {
        RunRequest(REQUEST_CLOSEDATADIR, [&](TParamWriter &Writer) { Writer.PackValue(DataDirectoryID); });
    } catch (...) {
        // The server frees what a session left open when the session ends.
    }
}

void TRemoteSession::AddPassword(std::string_view Value) {
    if (FIsRemote)
        RunRequest(REQUEST_ADDPASSWORD, [&](TParamWriter &Writer) { Writer.PackString(Value); });
}

void TRemoteSession::DeletePassword(std::string_view Value) {
    if (FIsRemote)
        RunRequest(REQUEST_DELPASSWORD, [&](TParamWriter &Writer) { Writer.PackString(Value); });
}

void TRemoteSession::DeleteAllPasswords() {
    // With no packing function the area is empty, and the frame is just its header and filler, 32
    // bytes.
    if (FIsRemote)
        RunRequest(REQUEST_DELALLPASSWORDS, nullptr);
}

void TRemoteSession::CallRemoteProcedure(std::string_view ProcedureName, const TProcedureParams &Params,
                                         TProcedureParams &Results) {
    // Cleared first, so a failed call leaves no results of an earlier one behind. Params must
    // therefore be a different object, or it would be emptied before it is packed.
    Results = {};
    if (!FIsRemote)
        return;
    RunRequest(
        REQUEST_PROCEDURE,
        [&](TParamWriter &Writer) {
            Writer.PackString(ProcedureName);
            PackParameters(Writer, Params);
        },
        [&](TParamReader &Reader) { UnpackParameters(Reader, Results); });
}

void TRemoteSession::ServerProcedure(const std::string &ProcedureName, const TProcedureParams &Params,
                                     TProcedureParams &Results) {
    // As in CallRemoteProcedure, Params and Results must not be the same object. No request is
    // sent from here: the engine gets the call together with the owner's callback session.
    Results = {};
    FEngine.ServerProcedure(FOwner.CallbackSession(), ProcedureName, Params, Results);
}

} // namespace engine
