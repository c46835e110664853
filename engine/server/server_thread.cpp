/*
 * Serves one client connection from its first bytes to its close. Run loops over Receive, which
 * reads a whole frame, and ProcessReceive, which opens it, has HandleReceive answer it and sends
 * the reply or holds it for the next one. Handlers read through the request's reader and pack a
 * reply between BeginPack and EndPack. SendCallback nests a second such exchange inside the
 * request under way. TServerThread adds the connect, login and session requests; connecting must
 * come before login, and login before the other requests in its table.
 */
#include "engine/server/server_thread.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "engine/remote/request_codes.h"
#include "engine/server/data_server.h"
#include "engine/server/request_context.h"
#include "engine/server/server_file_names.h"
#include "engine/sessions/data_session.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/file_operations.h"
#include "engine/storage/memory_file.h"
#include "engine/storage/os/os_layer.h"
#include "engine/storage/text/like_pattern.h"
#include "engine/storage/text/text_routines.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/scope_exit.h"

namespace engine {

namespace {

// Record-level errors a client expects; they are answered, not logged.
constexpr uint16_t UnloggedErrors[] = {8708, 8709, 8710, 9729};
// Requests a client may not make while the server waits for a callback's
// answer: they could free what the waiting request works on.
constexpr uint16_t ForbiddenInCallback[] = {30, 70, 160, 170, 650, 660, 740, 820};
// The strings of an error reply. PackException's list for engine errors, its loop for other
// exceptions and SendInvalidRequest have to agree on this number, or a client would misread the
// fields that follow.
constexpr int NameCount = 8;
constexpr auto ReconnectRetryPause = std::chrono::milliseconds(200);
// Room the held replies keep between writes; more is given back.
constexpr size_t HeldKeptCapacity = 64 * 1024;
// How often a login waiting for its turn looks whether its client has gone.
constexpr int64_t LoginTurnCheckMs = 100;

// Puts the value together byte by byte, so neither the machine's byte order nor the alignment of
// At matters: the bytes 00 04 00 00 give 1024.
uint32_t LoadLE32(const uint8_t *At) {
    return uint32_t(At[0]) | uint32_t(At[1]) << 8 | uint32_t(At[2]) << 16 | uint32_t(At[3]) << 24;
}

} // namespace

// What SendCallback sets aside of the request under way, so that the frames exchanged during a
// callback can use the thread's own fields. FSavedReplies works as a stack of these, one for each
// callback still open.
struct TBaseThread::TSavedReply {
    TReplyHeader ReplyHeader;
    TFrameBuffer SendBuffer;
    bool ReplyReady = false;
    TRequestHeader RequestHeader;
    TFrameBuffer ReceiveBuffer;
    uint32_t Received = 0;
    uint64_t FrameHeld = 0;
    TParamReader Reader;
};

TBaseThread::TBaseThread(TDataServer &Server, net::TTcpClient &Connection)
    : FDataServer(Server), FConnection(Connection), FThreadID(OsGetThreadID()) {}

TBaseThread::~TBaseThread() {
    TDataEngine::CryptoFree(FClientEncryptionData);
}

bool TBaseThread::Terminated() const {
    return FTerminated;
}

// Can also be reached through the session, when it is unbound. The flag is set before the
// shutdown, so a thread woken from a receive or send by it finds Terminated() true.
void TBaseThread::CloseConnection() {
    FTerminated = true;
    FConnection.Shutdown();
}

// Null means plain frames. The connect exchange goes unencrypted even for a client that asked for
// encryption, because FInitializingConnection is cleared only after the first reply has been
// packed and sent or held.
void *TBaseThread::CryptoForTraffic() const {
    return FClientEncrypted && !FInitializingConnection ? FClientEncryptionData : nullptr;
}

void TBaseThread::Log(TLogCategory Category, TLogEventType EventType, const std::string &Text) {
    FDataServer.LogEvent(TServerLogEntry{.Category = Category,
                                         .EventType = EventType,
                                         .Text = Text,
                                         .ClientVersion = FClientVersion,
                                         .ClientAddress = FClientAddress,
                                         .ClientEncrypted = FClientEncrypted,
                                         .ClientUser = FUserName,
                                         .ClientRequest = FRequestHeader.RequestCode,
                                         .ClientThread = FThreadID,
                                         .ClientSession = FSession ? FSession->ID() : 0});
}

void TBaseThread::Initialize() {
    FInitializingConnection = true;
    FCloseAfterSend = false;
    FClientAddress = FConnection.PeerAddress();
    FClientProcess.clear();
    FClientThread = 0;
    FClientEncrypted = false;
    FClientCompression = 0;
    FClientEncryptionData = FDataServer.NewCipher();
    FCarried.clear();
    FWaitMs = FDataServer.Configuration().Timeout() * 1000;
    FLoggedIn = false;
    FPreLoginDeadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(FDataServer.ServerLimits().PreLoginDeadlineMs);
}

void TBaseThread::Reset() {
    TDataEngine::CryptoFree(FClientEncryptionData);
    FCarried.clear();
    std::vector<uint8_t>().swap(FHeld);
    ShrinkReceiveBuffer();
    FSendBuffer.Shrink();
    for (const auto &saved : FSavedReplies)
        FDataServer.FrameMemory().Give(saved->FrameHeld);
    FSavedReplies.clear();
    FInitializingConnection = false;
    FCloseAfterSend = false;
}

bool TBaseThread::CallerGone() {
    return Terminated() || FConnection.PeerHungUp();
}

void TBaseThread::Run() {
    TLockWaitWatchScope watch(*this);
    try {
        Initialize();
        while (!Terminated() && FConnection.Connected()) {
            bool received = false;
            try {
                received = Receive();
            } catch (const std::exception &e) {
                Log(lcError, leNone, std::string("Internal error receiving request [") + e.what() + "]");
                break;
            }
            if (!received)
                break;
            try {
                ProcessReceive();
            } catch (const std::exception &e) {
                LogException(e, {});
                Log(lcError, leNone, std::string("Internal error processing request [") + e.what() + "]");
                break;
            }
        }
    } catch (const std::exception &e) {
        Log(lcError, leNone, std::string("Internal error [") + e.what() + "]");
    } catch (...) {
    }
    // A reply held for the next one still goes, whatever ended the loop.
    SendHeld();
    // Comes after SendHeld, because Write sends nothing once the connection is terminated.
    CloseConnection();
    FRequestHeader.RequestCode = 0;
    try {
        Reset();
    } catch (const std::exception &e) {
        Log(lcError, leNone, std::string("Internal error [") + e.what() + "]");
    } catch (...) {
    }
}

// Receiving ------------------------------------------------------------------------------

bool TBaseThread::ReadAtLeast(uint8_t *To, uint32_t Least, uint32_t Room, uint32_t &Got) {
    // Fills To with at least Least and at most Room bytes and tells in Got how many there are.
    // Bytes carried over from an earlier read come first, to keep the stream in order. False means
    // that the connection has ended, stayed silent too long or passed the login deadline.
    Got = 0;
    if (!FCarried.empty()) {
        Got = static_cast<uint32_t>(std::min<size_t>(FCarried.size(), Room));
        std::copy_n(FCarried.begin(), Got, To);
        FCarried.erase(FCarried.begin(), FCarried.begin() + Got);
    }
    // No reply waits while the connection is waited on.
    if (Got < Least && !SendHeld())
        return false;
    while (Got < Least) {
        if (Terminated())
            return false;
        int waitMs = FWaitMs;
        if (!FLoggedIn) {
            // Rounded up, so that a remainder of 0.4 ms waits 1 ms and not 0. Before login the
            // wait is the shorter of the time-out and what is left: 55 s into a deadline of 60 s,
            // a read waits at most 5 s.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(FPreLoginDeadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            waitMs = static_cast<int>(std::min<int64_t>(waitMs, left.count()));
        }
        // One receive waits and reads: nothing, within the time-out, is a
        // client gone silent.
        ssize_t n = FConnection.Receive(To + Got, Room - Got, waitMs);
        if (n <= 0)
            return false;
        Got += static_cast<uint32_t>(n);
    }
    return true;
}

bool TBaseThread::Receive() {
    FReceived = 0;
    // The time-out of this request's waits, read once.
    FWaitMs = FDataServer.Configuration().Timeout() * 1000;
    uint32_t got = 0;
    // Asks for the front of the header but takes as much as the buffer holds, so a small frame, or
    // several, can come in with one read.
    if (!ReadAtLeast(FReceiveBuffer.Data(), FrameEncryptedOffset, FReceiveBuffer.Size(), got))
        return false;
    if (!FDataServer.Engine().AcceptsSignatureDigest(MD5DigestFromBytes(FReceiveBuffer.Data())))
        return false;
    uint32_t total = LoadLE32(FReceiveBuffer.Data() + FrameTotalOffset);
    if (!AcceptableFrameTotal(total, FrameLimits()))
        return false;
    // More than this frame came in: with 300 bytes read and a total of 200, the last 100 go to
    // FCarried. They go in front, since bytes may still be left there from a carry larger than the
    // buffer, and those came later in the stream.
    if (got > total) {
        FCarried.insert(FCarried.begin(), FReceiveBuffer.Data() + total, FReceiveBuffer.Data() + got);
        got = total;
    }
    // The share is taken before the rest is read, and only for what exceeds the buffer at hand:
    // with pieces of 64 KiB, a frame of 150000 bytes needs 196608, of which a buffer of 65536
    // covers a third, leaving 131072 to take.
    if (RoundedToPieces(total) > FReceiveBuffer.Size() &&
        !TakeFrameMemory(RoundedToPieces(total) - FReceiveBuffer.Size()))
        return false;
    // The buffer grows with the bytes that come, not with what the header
    // announces.
    while (got < total) {
        uint32_t piece = std::min(total - got, FramePieceSize);
        FReceiveBuffer.Reserve(uint64_t(got) + piece);
        uint32_t n = 0;
        if (!ReadAtLeast(FReceiveBuffer.Data() + got, piece, piece, n))
            return false;
        got += n;
    }
    FReceived = total;
    return true;
}

TRemoteLimits TBaseThread::FrameLimits() const {
    if (FLoggedIn)
        return FDataServer.Limits();
    const uint32_t limit = FDataServer.ServerLimits().PreLoginFrameSize;
    return TRemoteLimits{limit, limit};
}

// Waits for the share at most the connection's time-out, and gives up earlier when the client
// goes. FFrameHeld adds up what this connection took, so that ShrinkReceiveBuffer can give it back
// in one sum.
bool TBaseThread::TakeFrameMemory(uint64_t Bytes) {
    if (Bytes == 0)
        return true;
    if (!FDataServer.FrameMemory().Take(Bytes, std::chrono::steady_clock::now() + std::chrono::milliseconds(FWaitMs),
                                        [this] { return CallerGone(); }))
        return false;
    FFrameHeld += Bytes;
    return true;
}

void TBaseThread::ShrinkReceiveBuffer() {
    FReceiveBuffer.Shrink();
    FDataServer.FrameMemory().Give(FFrameHeld);
    FFrameHeld = 0;
}

void TBaseThread::BeginUnpack() {
    // An inflation takes its share as it writes, without waiting: a
    // connection that waited while holding the received frame's share could
    // hold up another that does the same.
    OpenFrame(FDataServer.Engine(), FReceiveBuffer, FReceived, FRequestHeader, CryptoForTraffic(), FrameLimits(),
              [this](uint32_t Bytes) {
                  if (!FDataServer.FrameMemory().TryTake(Bytes))
                      return false;
                  FFrameHeld += Bytes;
                  return true;
              });
    uint8_t configured = ConfiguredCompressionOf(FRequestHeader.RequestCompression);
    if (configured > 9)
        RaiseEngineError(DUVUZO_UNCOMPRESS);
    FClientCompression = configured;
    FReader = TParamReader(FReceiveBuffer.Data(), FRequestHeader.TotalRequestSize);
}

void TBaseThread::ProcessReceive() {
    // Runs on each way out, exceptions included, so that a large request or reply does not keep
    // its memory while the connection is idle.
    rtl::TAtExit shrink([this] {
        ShrinkReceiveBuffer();
        FSendBuffer.Shrink();
    });
    // A handler that packs nothing must leave this false, or the reply of the request before would
    // go out again.
    FReplyReady = false;
    FCloseAfterSend = false;
    BeginUnpack();
    uint16_t code = FRequestHeader.RequestCode;
    HandleReceive(code);
    // Without a reply of its own, a held one waits for the next write, or
    // goes before the thread waits on the connection.
    if (Terminated() || !FConnection.Connected() || code == REQUEST_PING || !FReplyReady)
        return;
    // Replies to requests that arrived together leave together: with three whole frames read at
    // once, the first two replies are held and the third goes out with them in one write. A reply
    // that is to end the connection is not held.
    if (!FCloseAfterSend && NextFrameCarried()) {
        // The next request's reply takes this one along.
        const uint8_t *reply = FSendBuffer.Data();
        FHeld.insert(FHeld.end(), reply, reply + FReplyHeader.TotalReplySize);
    } else if (!Send() || FCloseAfterSend) {
        CloseConnection();
    }
    // From here on the frames of an encrypted client are encrypted both ways; until now
    // CryptoForTraffic gave null.
    FInitializingConnection = false;
}

// A whole frame has to be there. If part of it were missing, the thread would have to wait for a
// client that may itself be waiting for this reply. The size is tested first, so that the total is
// read only when its bytes are present.
bool TBaseThread::NextFrameCarried() const {
    return FCarried.size() >= FrameEncryptedOffset && LoadLE32(FCarried.data() + FrameTotalOffset) <= FCarried.size();
}

void TBaseThread::HandleReceive(uint16_t) {
    SendInvalidRequest();
}

// Replies ----------------------------------------------------------------------------------

void TBaseThread::BeginPack(uint16_t ResultCode) {
    FReplyHeader = TReplyHeader{};
    FReplyHeader.ResultCode = ResultCode;
    FWriter.Reset();
    FReplyReady = false;
}

void TBaseThread::EndPack() {
    // The size of the parameters has to be in the header before EndFrame builds the frame from it;
    // Send later takes the frame's total from the same header.
    FReplyHeader.ResultSize = FWriter.ParamSize();
    EndFrame(FDataServer.Engine(), FSendBuffer, FReplyHeader,
             TFrameSettings{FClientCompression, FClientVersion, CryptoForTraffic()}, FDataServer.Limits());
    FReplyReady = true;
}

// A held reply was packed earlier and must arrive earlier, so the new one is put behind it and
// both go in one write.
bool TBaseThread::Send() {
    const uint8_t *reply = FSendBuffer.Data();
    const uint32_t total = FReplyHeader.TotalReplySize;
    if (FHeld.empty())
        return Write(reply, total);
    FHeld.insert(FHeld.end(), reply, reply + total);
    return SendHeld();
}

bool TBaseThread::SendHeld() {
    if (FHeld.empty())
        return true;
    const bool written = Write(FHeld.data(), static_cast<uint32_t>(FHeld.size()));
    FHeld.clear();
    if (FHeld.capacity() > HeldKeptCapacity)
        std::vector<uint8_t>().swap(FHeld);
    return written;
}

bool TBaseThread::Write(const uint8_t *Bytes, uint32_t Total) {
    uint32_t sent = 0;
    while (sent < Total) {
        if (Terminated())
            return false;
        ssize_t n = FConnection.SendBuf(Bytes + sent, std::min(Total - sent, FramePieceSize), FWaitMs);
        if (n <= 0)
            return false;
        sent += static_cast<uint32_t>(n);
    }
    return true;
}

void TBaseThread::LogException(const std::exception &E, const std::string &AdditionalInfo) {
    if (const auto *engineError = dynamic_cast<const EDUVUZOEngineError *>(&E);
        engineError != nullptr && std::find(std::begin(UnloggedErrors), std::end(UnloggedErrors),
                                            engineError->ErrorCode()) != std::end(UnloggedErrors))
        return;
    std::string text = std::string("Engine error [") + E.what() + "]";
    if (!AdditionalInfo.empty())
        text += " Additional info [" + AdditionalInfo + "]";
    Log(lcError, leNone, CutParam(text, MaxLogTextLength));
}

void TBaseThread::PackException(const std::exception &E) {
    const auto *engineError = dynamic_cast<const EDUVUZOEngineError *>(&E);
    if (engineError != nullptr) {
        // The order of these names is part of the reply's form. The message is the sixth, so for
        // an exception that is not an engine error the loop below puts its text at index 5 and
        // leaves the other strings empty.
        for (const std::string &name :
             {engineError->ErrorUserName(), engineError->ErrorDatabaseName(),
              RemoveFileExtension(engineError->ErrorTableName(), FDataServer.Engine().DataExtension()),
              engineError->ErrorFieldName(), engineError->ErrorIndexName(), engineError->ErrorMessage(),
              engineError->ErrorProcedureName(), engineError->ErrorEventName()})
            FWriter.PackString(CutParam(name));
    } else {
        for (int i = 0; i < NameCount; ++i)
            FWriter.PackString(i == 5 ? CutParam(E.what()) : std::string());
    }
    if (FClientVersion >= ErrorPositionVersion) {
        FWriter.PackValue<uint32_t>(engineError != nullptr ? engineError->ErrorLine() : 0);
        FWriter.PackValue<uint32_t>(engineError != nullptr ? engineError->ErrorColumn() : 0);
    }
}

void TBaseThread::SendException(const std::exception &E, const std::string &AdditionalInfo) {
    LogException(E, AdditionalInfo);
    const auto *engineError = dynamic_cast<const EDUVUZOEngineError *>(&E);
    // Starts the reply anew, so whatever a handler had packed before it threw is discarded. An
    // exception from outside the engine has no code of its own and goes out as
    // DUVUZO_REMOTEUNKNOWN.
    BeginPack(engineError != nullptr ? engineError->ErrorCode() : DUVUZO_REMOTEUNKNOWN);
    PackException(E);
    EndPack();
}

void TBaseThread::SendInvalidRequest() {
    // Has the form of PackException's reply with its values blank, so a client can read both kinds
    // the same way.
    BeginPack(DUVUZO_REMOTEINVREQUEST);
    for (int i = 0; i < NameCount; ++i)
        FWriter.PackString({});
    if (FClientVersion >= ErrorPositionVersion) {
        FWriter.PackValue<uint32_t>(0);
        FWriter.PackValue<uint32_t>(0);
    }
    EndPack();
}

// Callbacks ----------------------------------------------------------------------------------

bool TBaseThread::SendCallback(uint16_t Kind, const std::function<void(TParamWriter &)> &PackValues, bool Waits,
                               const std::function<void(TParamReader &)> &ReadAnswer) {
    // Requests served during a callback may call back themselves, and each level saves two buffers
    // and uses more stack. The depth is checked before anything is set aside, so there is nothing
    // to restore.
    if (FCallbackDepth >= MaxCallbackDepth)
        RaiseEngineError(DUVUZO_REMOTEINVREQUEST, {.RemoteName = FDataServer.Name()});
    // The reply and the request under way stay aside: requests the client
    // makes meanwhile use frames of their own.
    auto saved = std::make_unique<TSavedReply>();
    saved->ReplyHeader = FReplyHeader;
    std::swap(saved->SendBuffer, FSendBuffer);
    saved->ReplyReady = FReplyReady;
    saved->RequestHeader = FRequestHeader;
    std::swap(saved->ReceiveBuffer, FReceiveBuffer);
    saved->Received = FReceived;
    // The share moves with the buffer: FFrameHeld starts from 0 for the callback's own frames, so
    // shrinking the buffer meanwhile does not give back what the outer request still uses.
    saved->FrameHeld = std::exchange(FFrameHeld, 0);
    saved->Reader = FReader;
    FSavedReplies.push_back(std::move(saved));
    ++FCallbackDepth;
    // Runs on each way out, also when PackValues or ReadAnswer throws, so that the outer request
    // finds its headers, reader and buffers as they were.
    rtl::TAtExit restore([this] {
        --FCallbackDepth;
        std::unique_ptr<TSavedReply> back = std::move(FSavedReplies.back());
        FSavedReplies.pop_back();
        FReplyHeader = back->ReplyHeader;
        std::swap(back->SendBuffer, FSendBuffer);
        FReplyReady = back->ReplyReady;
        FRequestHeader = back->RequestHeader;
        std::swap(back->ReceiveBuffer, FReceiveBuffer);
        FReceived = back->Received;
        // The callback's frames' buffer goes with the saved reply.
        FDataServer.FrameMemory().Give(std::exchange(FFrameHeld, back->FrameHeld));
        FReader = back->Reader;
    });
    BeginPack(DUVUZO_REMOTECALLBACK);
    FWriter.PackValue(Kind);
    PackValues(FWriter);
    EndPack();
    bool sent = Send();
    // A callback that wants no answer returns false whether or not it was sent, so for it false is
    // not a sign of failure.
    if (!Waits)
        return false;
    if (!sent) {
        CloseConnection();
        return false;
    }
    if (!ReceiveCallback())
        return false;
    // The answer has to be taken in here: when this function returns, the buffer and the reader
    // are the outer request's again.
    if (ReadAnswer)
        ReadAnswer(FReader);
    return true;
}

// Serves the client's requests until the answer to the callback comes. The answer is left opened,
// with FReader at its start, for SendCallback to read. False means that the wait has ended without
// one.
bool TBaseThread::ReceiveCallback() {
    while (!Terminated() && FConnection.Connected()) {
        if (!Receive())
            return false;
        try {
            BeginUnpack();
        } catch (const std::exception &) {
            CloseConnection();
            return false;
        }
        uint16_t code = FRequestHeader.RequestCode;
        if (code == REQUEST_CALLBACKRESPONSE)
            return true;
        FReplyReady = false;
        if (std::find(std::begin(ForbiddenInCallback), std::end(ForbiddenInCallback), code) !=
            std::end(ForbiddenInCallback))
            SendInvalidRequest();
        else
            HandleReceive(code);
        if (code != REQUEST_PING && FReplyReady && !Terminated() && !Send()) {
            CloseConnection();
            return false;
        }
    }
    return false;
}

// What both listeners' connections share ---------------------------------------------------

bool TBaseThread::CheckSession() {
    // The binding changes under the session list's lock, but this thread
    // holds its session, which cannot be freed meanwhile: a look at the
    // binding is enough, and sessions do not queue on the lock per request.
    bool live = FSession && FSession->Thread() == this;
    if (!live)
        SendInvalidRequest();
    return live;
}

bool TBaseThread::CheckLogin() {
    if (!CheckSession())
        return false;
    if (FUserName.empty()) {
        SendInvalidRequest();
        return false;
    }
    return true;
}

// True means that the request is dealt with and the caller has nothing to add. A ping gets no
// reply; connecting again on a connection that already has a session is answered as invalid.
bool TBaseThread::HandleConnectionRequest(uint16_t Code) {
    if (Code == REQUEST_PING)
        return true;
    if (Code != REQUEST_CONNECTPARAMS && Code != REQUEST_RECONNECT)
        return false;
    if (FSession)
        SendInvalidRequest();
    else
        Code == REQUEST_CONNECTPARAMS ? Connect() : Reconnect();
    return true;
}

void TBaseThread::Refuse(uint16_t ResultCode, TLogEventType EventType, const std::string &Text, bool Close,
                         bool Logged) {
    BeginPack(ResultCode);
    EndPack();
    if (Logged)
        Log(lcWarning, EventType, Text);
    if (Close)
        SetCloseAfterSend();
}

bool TBaseThread::AwaitLoginTurn() {
    // The turn is a wall-clock time in milliseconds. The wait for it goes in steps of at most 100
    // ms: a turn 250 ms away takes pauses of about 100, 100 and 50, with a look at the client
    // before each.
    const int64_t turn = FDataServer.LoginThrottle().Turn(FClientAddress);
    for (;;) {
        const int64_t now = rtl::CurrentClock().NowUnixMs();
        if (now >= turn)
            return true;
        // A turn after the deadline of the exchange before login would come
        // for a connection that is closed by then.
        if (CallerGone() || std::chrono::steady_clock::now() >= FPreLoginDeadline)
            return false;
        rtl::SleepMs(static_cast<uint32_t>(std::min<int64_t>(turn - now, LoginTurnCheckMs)));
    }
}

void TBaseThread::RefuseLogin(uint16_t ResultCode, const std::string &Text) {
    // Failed takes note of the failure for the address's later turns and tells whether this one is
    // to be logged, so that a run of wrong passwords does not fill the log.
    const bool opensBurst = FDataServer.LoginThrottle().Failed(FClientAddress);
    Refuse(ResultCode, leInvalidLogin, Text, false, opensBurst);
}

void TBaseThread::ReadClientIdentity() {
    FClientEncrypted = Reader().UnpackBoolean();
    FClientProcess = Reader().UnpackString();
    FClientThread = Reader().UnpackValue<uint32_t>();
}

void TBaseThread::PackConnectReply(uint32_t SessionID) {
    BeginPack(0);
    Writer().PackValue(static_cast<int32_t>(SessionID));
    Writer().PackValue(ServerEngineVersionRaw);
    if (FClientVersion >= BuildNumberVersion)
        Writer().PackValue(ServerBuildNumber);
    EndPack();
}

// Tries at least once, then again after pauses of 200 ms while Attempt sets its argument to say
// that the old connection is still letting go. A false without that is final and ends the wait at
// once.
bool TBaseThread::RetryReconnect(const std::function<bool(bool &WaitForDisconnect)> &Attempt) {
    // The old connection's thread lets the session go on its own; the wait
    // ends with the time-out.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(FDataServer.Configuration().Timeout());
    for (;;) {
        bool wait = false;
        if (Attempt(wait))
            return true;
        if (!wait || Terminated() || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(ReconnectRetryPause);
    }
}

bool TBaseThread::ReadLoginBlock(std::string &UserName, std::string &Password) {
    Reader().UnpackValue<uint32_t>();
    std::optional<uint32_t> length = Reader().PeekLength();
    if (!length)
        RaiseEngineError(DUVUZO_UNCOMPRESS);
    std::string block(*length, '\0');
    // The block holds the password once it is decrypted, so it is overwritten on each way out.
    rtl::TAtExit wipe([&] { std::fill(block.begin(), block.end(), '\0'); });
    Reader().Unpack(block.data(), *length);
    if (block.empty() || block.size() > MaxLoginBlockSize || block.size() % 8 != 0)
        return false;
    FDataServer.Engine().Decrypt(FClientEncryptionData, block.data(), static_cast<uint32_t>(block.size()));
    // Decrypted, the block is a length byte and the name, then a length byte and the password. For
    // "bob" and "pass" passwordAt is 4, the password starts at 5 and ends before 9, and the rest
    // of a 16-byte block is filling. Both lengths come from the client, so they are checked
    // against the block before the strings are cut out.
    size_t nameLength = static_cast<uint8_t>(block[0]);
    size_t passwordAt = 1 + nameLength;
    if (passwordAt >= block.size() || passwordAt + 1 + static_cast<uint8_t>(block[passwordAt]) > block.size())
        return false;
    UserName = block.substr(1, nameLength);
    Password = block.substr(passwordAt + 1, static_cast<uint8_t>(block[passwordAt]));
    return true;
}

void TBaseThread::ReleaseUserConnection() {
    // Logout calls this and Reset does again; the flag makes the second call do nothing, so that
    // the user's count goes down once.
    if (FCountsConnection)
        FDataServer.Configuration().DisconnectUser(FUserName);
    FCountsConnection = false;
}

// The main server's requests ----------------------------------------------------------------

TServerSession *TServerThread::ServerSession() const {
    return static_cast<TServerSession *>(Session());
}

void TServerThread::HandleReceive(uint16_t RequestCode) {
    try {
        // Pings and connects are taken first since they are valid without a session, which the
        // checks below ask for.
        if (HandleConnectionRequest(RequestCode))
            return;
        // A handler a test put in place of the table's.
        if (const TDataServer::TRequestHandler *handler = FDataServer.FindRequestHandler(RequestCode)) {
            if (CheckLogin())
                (*handler)(*this);
            return;
        }
        const TRequestEntry *entry = FindRequestEntry(RequestCode);
        if (entry == nullptr) {
            SendInvalidRequest();
            return;
        }
        if (!(entry->Guard == TRequestGuard::Session ? CheckSession() : CheckLogin()))
            return;
        TServerRequest request(*this, *entry);
        entry->Handler(request);
    } catch (const std::exception &e) {
        // A handler's exception becomes the reply, and the connection goes on. After a failed
        // connect or reconnect it is closed instead, since the client has no session to go on
        // with.
        SendException(e);
        if (RequestCode == REQUEST_CONNECTPARAMS || RequestCode == REQUEST_RECONNECT)
            SetCloseAfterSend();
    }
}

std::span<const TRequestEntry> TServerThread::Requests() {
    // Login asks for a session only, as no user is known yet. The table is static, so the span
    // stays valid after the return.
    static const TRequestEntry Entries[] = {
        {REQUEST_LOGIN,
         [](TServerRequest &Request) {
             TServerThread &thread = Request.Thread();
             // A second login on the same session is refused.
             if (!thread.FUserName.empty())
                 thread.SendInvalidRequest();
             else
                 thread.Login();
         },
         TRequestGuard::Session},
        {REQUEST_LOGOUT, [](TServerRequest &Request) { Request.Thread().Logout(); }},
        {REQUEST_SESSIONPARAMS, [](TServerRequest &Request) { Request.Thread().SessionParams(); }},
        {REQUEST_DELALLMEMTABLES, [](TServerRequest &Request) { Request.Thread().DeleteAllMemoryTables(); }},
        {REQUEST_ADDPASSWORD, [](TServerRequest &Request) { Request.Thread().AddPassword(); }},
        {REQUEST_DELPASSWORD, [](TServerRequest &Request) { Request.Thread().DeletePassword(); }},
        {REQUEST_DELALLPASSWORDS, [](TServerRequest &Request) { Request.Thread().DeleteAllPasswords(); }},
        {RequestModifyUserPassword, [](TServerRequest &Request) { Request.Thread().ModifyUserPassword(); }},
    };
    return Entries;
}

std::span<const TRequestEntry> SessionRequests() {
    return TServerThread::Requests();
}

void TServerThread::Connect() {
    FClientVersion = Reader().UnpackCurrency();
    ReadClientIdentity();
    // The raw value is the version times 10000, so the integer division leaves the main number:
    // 44800 gives 4 and passes, 50000 gives 5 and is refused.
    if (FClientVersion.Raw() / 10000 != 4) {
        Refuse(DUVUZO_REMOTEVERSION, leVersionMismatch, "Connection rejected, incorrect client version", true);
        return;
    }
    if (FDataServer.EncryptedOnly() && !FClientEncrypted) {
        Refuse(DUVUZO_REMOTEENCRYPTREQ, leEncryptionMismatch, "Connection rejected, encrypted connection required",
               true);
        return;
    }
    if (!FDataServer.Configuration().CheckIPAddress(FClientAddress)) {
        Refuse(DUVUZO_REMOTEADDRESSBLOCK, leAddressBlock, "Connection rejected, address is blocked", true);
        return;
    }
    std::shared_ptr<TServerSession> session = FDataServer.ConnectServerSession(*this);
    PackConnectReply(session->ID());
    Log(lcInformation, leConnect, "Connection accepted");
}

void TServerThread::Reconnect() {
    FClientVersion = Reader().UnpackCurrency();
    auto sessionID = Reader().UnpackValue<uint32_t>();
    ReadClientIdentity();
    if (FDataServer.EncryptedOnly() && !FClientEncrypted) {
        Refuse(DUVUZO_REMOTEENCRYPTREQ, leEncryptionMismatch, "Re-connection rejected, encrypted connection required",
               true);
        return;
    }
    if (!FDataServer.Configuration().CheckIPAddress(FClientAddress)) {
        Refuse(DUVUZO_REMOTEADDRESSBLOCK, leAddressBlock, "Re-connection rejected, address is blocked", true);
        return;
    }
    if (!RetryReconnect([&](bool &Wait) { return FDataServer.ReconnectServerSession(*this, sessionID, Wait); })) {
        Refuse(DUVUZO_REMOTECONNECT, leNoSession, "Re-connection rejected, session not found", true);
        return;
    }
    {
        rtl::TCriticalSectionGuard guard(FDataServer.ServerSessionSection());
        FUserName = FSession->UserName();
    }
    if (!FDataServer.Configuration().CheckUserMaxConnections(FUserName)) {
        Refuse(DUVUZO_REMOTEMAXCONNECT, leMaxConnect, "Connection rejected, max user connections reached", true);
        return;
    }
    // Set once the user's connection has been counted. After the refusal just above it stays
    // false, and Reset does not take off a connection that was not added.
    FCountsConnection = true;
    SetLoggedIn();
    BeginPack(0);
    EndPack();
    Log(lcInformation, leReconnect, "Re-connection accepted");
}

void TServerThread::Login() {
    std::string userName;
    std::string password;
    rtl::TAtExit wipe([&] { std::fill(password.begin(), password.end(), '\0'); });
    // A malformed block is not refused here but remembered, so that it waits its turn and counts
    // as a failed login just as a wrong password does.
    bool sound = ReadLoginBlock(userName, password);
    TConfiguration &configuration = FDataServer.Configuration();
    if (configuration.DenyLogins()) {
        Refuse(DUVUZO_REMOTENOLOGIN, leLoginDenied, "Login denied", false);
        return;
    }
    // No reply is packed: the client has gone or its deadline has passed, and the loop in Run ends
    // at the next receive.
    if (!AwaitLoginTurn())
        return;
    if (!sound || !configuration.LoginUser(userName, password)) {
        RefuseLogin(DUVUZO_REMOTEINVLOGIN, "Invalid login");
        return;
    }
    FDataServer.LoginThrottle().Succeeded(FClientAddress);
    if (!configuration.CheckUserMaxConnections(userName)) {
        Refuse(DUVUZO_REMOTEMAXCONNECT, leMaxConnect, "Connection rejected, max user connections reached", false);
        return;
    }
    FCountsConnection = true;
    // ReleaseUserConnection gives the count back by FUserName, so both are set before
    // LoginServerSession, and Reset can undo the count if that throws.
    FUserName = userName;
    SetLoggedIn();
    FDataServer.LoginServerSession(*ServerSession(), userName);
    BeginPack(0);
    EndPack();
    Log(lcInformation, leLogin, "Login");
}

void TServerThread::Logout() {
    Log(lcInformation, leLogout, "Logout");
    ReleaseUserConnection();
    // Closes this connection: no reply goes out, but one held for this
    // request's goes first.
    SendHeld();
    FDataServer.RemoveServerSession(FSession.get());
}

void TServerThread::SessionParams() {
    bool forceBufferFlush = Reader().UnpackBoolean();
    bool strictChangeDetection = Reader().UnpackBoolean();
    auto lockRetries = Reader().UnpackValue<uint8_t>();
    auto lockWait = Reader().UnpackValue<uint16_t>();
    auto lockProtocol = Reader().UnpackValue<uint8_t>();
    auto progress = Reader().UnpackValue<uint16_t>();
    // The values are read in full and the protocol is checked before any setter runs, so a refused
    // request leaves the session as it was.
    if (lockProtocol > lpOptimistic) {
        SendInvalidRequest();
        return;
    }
    TDataSession &session = *ServerSession()->DataSession();
    session.SetForceBufferFlush(forceBufferFlush);
    session.SetStrictChangeDetection(strictChangeDetection);
    session.SetLockRetries(lockRetries);
    session.SetLockWait(lockWait);
    session.SetLockProtocol(static_cast<TLockProtocol>(lockProtocol));
    session.SetProgress(progress);
    BeginPack(0);
    EndPack();
}

void TServerThread::DeleteAllMemoryTables() {
    std::string computerName = Reader().UnpackString();
    // A name with a wildcard or a delimiter would reach other clients' tables.
    if (computerName.empty() || computerName.find_first_of("*?\\/") != std::string::npos) {
        SendInvalidRequest();
        return;
    }
    TDataEngine &engine = FDataServer.Engine();
    for (const std::string &extension : TableFileExtensions(engine)) {
        std::string mask = computerName + "*/*" + extension;
        std::vector<std::string> names;
        {
            std::lock_guard guard(engine.MemoryFileListSection());
            for (const auto &file : engine.MemoryFileList()) {
                std::string name = file->FileName();
                // The slashes are made alike for the comparison alone; the list of names to delete
                // keeps the file's own spelling.
                std::replace(name.begin(), name.end(), '\\', '/');
                if (WildcardMatch(name, mask, false, false, '\0'))
                    names.push_back(file->FileName());
            }
        }
        // Deletion runs after the list's lock is released and not inside the loop above, since
        // deleting files may change the list being walked.
        for (const std::string &name : names) {
            try {
                DeleteFile(engine, name, true);
            } catch (const std::exception &) {
                // A table in use stays; the next name is tried.
            }
        }
    }
    BeginPack(0);
    EndPack();
}

void TServerThread::AddPassword() {
    std::string password = Reader().UnpackString();
    ServerSession()->DataSession()->AddPassword(password);
    BeginPack(0);
    EndPack();
}

void TServerThread::DeletePassword() {
    std::string password = Reader().UnpackString();
    ServerSession()->DataSession()->DeletePassword(password);
    BeginPack(0);
    EndPack();
}

void TServerThread::DeleteAllPasswords() {
    ServerSession()->DataSession()->DeleteAllPasswords();
    BeginPack(0);
    EndPack();
}

void TServerThread::ModifyUserPassword() {
    std::string userName = Reader().UnpackString();
    std::string password = Reader().UnpackString();
    // A client may change its own password and no other. Another user's name gets the same error
    // as one that does not exist, and as the names are compared first, the configuration is not
    // even asked about it.
    if (CompareNamesNoCase(userName, FUserName) != 0 ||
        !FDataServer.Configuration().ModifyUserPassword(userName, password))
        RaiseEngineError(DUVUZO_REMOTENOUSER, {.RemoteName = FDataServer.Name(), .UserName = userName});
    BeginPack(0);
    EndPack();
}

void TServerThread::Reset() {
    // The base part gives up the cipher, the buffers and their memory. The log entry follows while
    // FSession is still set, so that it names the session; then the user's count goes back and the
    // session is disconnected. A logged-in session can stay with the server for a reconnect.
    TBaseThread::Reset();
    Log(lcInformation, leDisconnect, "Connection closed");
    if (FSession) {
        ReleaseUserConnection();
        FDataServer.DisconnectServerSession(FSession.get());
    }
    // A session removed meanwhile goes with this last reference.
    FSession.reset();
}

} // namespace engine
