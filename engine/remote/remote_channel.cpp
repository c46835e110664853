#include "engine/remote/remote_channel.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>

#include "engine/remote/request_codes.h"
#include "engine/storage/errors/engine_error.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/exceptions.h"

namespace engine {

namespace {

using SteadyClock = std::chrono::steady_clock;

// The callbacks whose sender waits for the client's answer.
bool ServerWaitsForAnswer(uint16_t CallbackType) {
    switch (CallbackType) {
    case CallbackProgress:
    case CallbackSteppedProgress:
    case CallbackLog:
        return false;
    default:
        return true;
    }
}

uint32_t MillisecondsSince(SteadyClock::time_point Start) {
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - Start).count();
    return static_cast<uint32_t>(std::max<int64_t>(elapsed, 0));
}

} // namespace

std::optional<uint16_t> TTransferProgress::Advance(uint32_t Done) {
    if (Done >= FTotal)
        return std::nullopt;
    auto percent = static_cast<uint16_t>(uint64_t(Done) * 100 / FTotal);
    if (percent < FLast + FStep)
        return std::nullopt;
    FLast = percent;
    return percent;
}

TRemoteChannel::TRemoteChannel(TDataEngine &Engine, TRemoteSessionCallbacks &Session, const TRemoteLimits &Limits)
    : FEngine(Engine), FSession(Session), FLimits(Limits), FFrames(std::make_unique<TFrames>()) {}

TRemoteChannel::~TRemoteChannel() {
    TDataEngine::CryptoFree(FEncryptData);
}

void TRemoteChannel::SetCompression(uint8_t Value) {
    if (Value > 9)
        throw std::invalid_argument("The compression level of remote requests is 0 to 9");
    FCompression = Value;
}

void TRemoteChannel::SetEncryptionKey(const TMD5Digest &Digest) {
    uint8_t key[16];
    MD5DigestToBytes(Digest, key);
    void *data = nullptr;
    uint32_t size = 0;
    FEngine.CryptoInit(key, sizeof key, data, size);
    TDataEngine::CryptoFree(FEncryptData);
    FEncryptData = data;
}

TFrameSettings TRemoteChannel::Settings() const {
    TFrameSettings settings{FCompression, FRemoteEngineVersion, nullptr};
    if (FIsEncrypted && !FInitializingConnection) {
        if (FEncryptData == nullptr)
            throw std::logic_error("An encrypted remote session has no cipher key");
        settings.CryptoData = FEncryptData;
    }
    return settings;
}

// The request lock ---------------------------------------------------------------

void TRemoteChannel::StartRemoteRequest() {
    std::unique_lock lock(FSessionLock);
    EnterRequest();
    // Held until EndRemoteRequest.
    lock.release();
}

bool TRemoteChannel::TryStartRemoteRequest() {
    std::unique_lock lock(FSessionLock, std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    EnterRequest();
    lock.release();
    return true;
}

void TRemoteChannel::EnterRequest() {
    if (FRequestDepth > 0) {
        auto nested = std::make_unique<TFrames>();
        FOuterFrames.push_back(std::move(FFrames));
        FFrames = std::move(nested);
    }
    ++FRequestDepth;
}

void TRemoteChannel::EndRemoteRequest() {
    if (!FSessionLock.HeldByCurrentThread() || FRequestDepth == 0)
        throw std::logic_error("EndRemoteRequest without StartRemoteRequest");
    std::unique_lock lock(FSessionLock, std::adopt_lock);
    // A follower's reply left unread puts the connection out of step, which
    // the next request finds before it goes out.
    if (FRequestDepth == FFollowerDepth)
        FFollower = TFollower::None;
    --FRequestDepth;
    if (FRequestDepth > 0) {
        FFrames = std::move(FOuterFrames.back());
        FOuterFrames.pop_back();
    } else {
        // The reply's memory goes; nothing may be read from it any more.
        FFrames->Reader = TParamReader();
        FFrames->SendBuffer.Shrink();
        FFrames->ReceiveBuffer.Shrink();
        FAnswerBuffer.Shrink();
    }
}

// Packing and unpacking --------------------------------------------------------------

void TRemoteChannel::BeginPack() {
    FFrames->Writer.Reset();
    FFrames->RequestHeader.RequestParamSize = 0;
}

void TRemoteChannel::EndPack() {
    TFrames &frames = *FFrames;
    frames.RequestHeader.RequestParamSize = frames.Writer.ParamSize();
    EndFrame(FEngine, frames.SendBuffer, frames.RequestHeader, Settings(), FLimits);
    frames.LastRequestHeader = frames.RequestHeader;
}

void TRemoteChannel::BeginUnpack(uint32_t Received) {
    TFrames &frames = *FFrames;
    void *crypto = Settings().CryptoData;
    OpenFrame(FEngine, frames.ReceiveBuffer, Received, frames.ReplyHeader, crypto, FLimits);
    frames.Reader = TParamReader(frames.ReceiveBuffer.Data(), frames.ReplyHeader.TotalReplySize);
}

void TRemoteChannel::CheckForException() {
    if (GetResultCode() != 0)
        UnpackException();
}

void TRemoteChannel::UnpackException() {
    // The server's code is what the caller must see: the details come from
    // as much of the body as holds them, and stay empty past a part that is
    // missing or malformed.
    TEngineErrorContext context;
    TParamReader &reader = FFrames->Reader;
    auto fits = [&](uint32_t Min, uint32_t Max) {
        std::optional<uint32_t> length = reader.PeekLength();
        return length && *length >= Min && *length <= Max;
    };
    std::string *names[] = {&context.UserName,  &context.DatabaseName, &context.TableName,     &context.FieldName,
                            &context.IndexName, &context.Message,      &context.ProcedureName, &context.EventName};
    bool whole = true;
    for (std::string *name : names) {
        whole = fits(0, MaxStringParam);
        if (!whole)
            break;
        *name = reader.UnpackString();
    }
    if (whole && FRemoteEngineVersion >= ErrorPositionVersion && fits(4, 4)) {
        context.Line = reader.UnpackValue<uint32_t>();
        if (fits(4, 4))
            context.Column = reader.UnpackValue<uint32_t>();
    }
    context.RemoteName = FSession.GetRemoteLocation();
    FEngine.RaiseError(GetResultCode(), context);
}

// Sending ----------------------------------------------------------------------------

void TRemoteChannel::Send() {
    const TRequestHeader &header = FFrames->RequestHeader;
    if (header.TotalRequestSize == 0)
        throw std::logic_error("Send without a packed request");
    if (OutOfStep()) {
        // A new connection for the request; the connect exchange itself has
        // none to fall back on.
        FSession.Disconnect();
        if (FInitializingConnection)
            LoseConnection();
        FSession.HandleReconnect();
        if (OutOfStep())
            LoseConnection();
    }
    uint32_t total = header.TotalRequestSize;
    uint32_t followerTotal = 0;
    if (FFollower == TFollower::Packed && FFollowerDepth == FRequestDepth) {
        // One write for both: the follower's frame goes behind the request's.
        followerTotal = FFollowerHeader.TotalRequestSize;
        FFrames->SendBuffer.Reserve(uint64_t(total) + followerTotal);
        std::memcpy(FFrames->SendBuffer.Data() + total, FFollowerBuffer.Data(), followerTotal);
        total += followerTotal;
        FFollower = TFollower::Sent;
    }
    if (!SendFrame(FFrames->SendBuffer.Data(), total, header.RequestCode, followerTotal))
        LoseConnection();
}

void TRemoteChannel::PackFollower(uint16_t Code, const std::function<void(TParamWriter &)> &Pack) {
    FFollower = TFollower::None;
    FFollowerWriter.Reset();
    FFollowerHeader = TRequestHeader{};
    FFollowerHeader.RequestCode = Code;
    Pack(FFollowerWriter);
    FFollowerHeader.RequestParamSize = FFollowerWriter.ParamSize();
    EndFrame(FEngine, FFollowerBuffer, FFollowerHeader, Settings(), FLimits);
    FFollower = TFollower::Packed;
    FFollowerDepth = FRequestDepth;
}

bool TRemoteChannel::FollowerAwaited() const {
    return FFollower == TFollower::Sent && FFollowerDepth == FRequestDepth;
}

bool TRemoteChannel::ReceiveFollower(const std::function<void()> &ReceiveReplies) {
    const bool awaited = FollowerAwaited();
    if (FFollowerDepth == FRequestDepth)
        FFollower = TFollower::None;
    if (!awaited)
        return false;
    ReceiveReplies();
    return true;
}

void TRemoteChannel::DropFollowerReply() {
    // The callback's frame stays where its caller reads it; the follower's
    // reply goes into the follower's buffer, sent and free by now.
    TFrames &frames = *FFrames;
    const TReplyHeader header = frames.ReplyHeader;
    const TParamReader reader = frames.Reader;
    std::swap(frames.ReceiveBuffer, FFollowerBuffer);
    const bool received = ReceiveReply();
    const bool callback = received && GetResultCode() == DUVUZO_REMOTECALLBACK;
    std::swap(frames.ReceiveBuffer, FFollowerBuffer);
    frames.ReplyHeader = header;
    frames.Reader = reader;
    FFollower = TFollower::Dropped;
    // Only a final reply can answer the follower here.
    if (!received || callback)
        LoseConnection();
}

TParamWriter &TRemoteChannel::BeginCallbackResponse() {
    FAnswerWriter.Reset();
    return FAnswerWriter;
}

void TRemoteChannel::SendCallbackResponse() {
    TRequestHeader header;
    header.RequestCode = REQUEST_CALLBACKRESPONSE;
    header.RequestParamSize = FAnswerWriter.ParamSize();
    EndFrame(FEngine, FAnswerBuffer, header, Settings(), FLimits);
    if (!SendFrame(FAnswerBuffer.Data(), header.TotalRequestSize, header.RequestCode))
        LoseConnection();
}

void TRemoteChannel::AnswerDataLost(
    const std::function<void(uint8_t Cause, std::string &ContextInfo, bool &GoOn, bool &StopAsking)> &Ask) {
    const auto cause = UnpackValue<uint8_t>();
    std::string contextInfo = UnpackString();
    bool goOn = UnpackBoolean();
    bool stopAsking = UnpackBoolean();
    Ask(cause, contextInfo, goOn, stopAsking);
    TParamWriter &answer = BeginCallbackResponse();
    answer.PackValue<uint8_t>(goOn ? 1 : 0);
    answer.PackValue<uint8_t>(stopAsking ? 1 : 0);
    SendCallbackResponse();
}

// Written whole or not at all from the caller's view: any failure, a
// callback's exception included, is reported as false.
bool TRemoteChannel::SendFrame(const uint8_t *Frame, uint32_t Total, uint16_t Code, uint32_t FollowerTotal) {
    auto started = SteadyClock::now();
    try {
        FSession.DoSend(0, 0);
        TTransferProgress progress(Total, FSession.ProgressPercent());
        uint32_t sent = 0;
        while (sent < Total) {
            if (!FSocket || !FSocket->Connected())
                return false;
            ssize_t written = FSocket->SendBuf(Frame + sent, std::min(FramePieceSize, Total - sent), TimeOutMs());
            // Nothing taken within the time-out is a stalled peer.
            if (written <= 0)
                return false;
            sent += static_cast<uint32_t>(written);
            if (auto percent = progress.Advance(sent))
                FSession.DoSend(sent, *percent);
        }
        FSession.DoSend(Total, 100);
    } catch (...) {
        return false;
    }
    const uint32_t elapsed = MillisecondsSince(started);
    auto trace = [&](uint16_t TracedCode, uint32_t Size) {
        Trace(TTraceEventType::teRequest, elapsed, [&](TDataTraceRecord &Record) {
            Record.RemoteRequestID = TracedCode;
            Record.RemoteRequestName = TranslateRequestConstant(TracedCode);
            Record.RemoteRequestSize = static_cast<int32_t>(Size);
        });
    };
    trace(Code, Total - FollowerTotal);
    if (FollowerTotal > 0)
        trace(FFollowerHeader.RequestCode, FollowerTotal);
    return true;
}

// Receiving ----------------------------------------------------------------------------

void TRemoteChannel::Receive() {
    uint16_t callbackType = 0;
    Receive(callbackType);
}

void TRemoteChannel::Receive(uint16_t &CallbackType) {
    for (;;) {
        if (!ReceiveReply())
            LoseConnection();
        if (GetResultCode() != DUVUZO_REMOTECALLBACK) {
            // A frame behind the final reply means one of the two answered
            // another request (the first may have come before the reply),
            // unless it is the follower's reply.
            // What arrives later is found before the next request goes out.
            if (!FReadPast.empty() && !FollowerAwaited())
                LoseConnection();
            return;
        }
        CallbackType = UnpackValue<uint16_t>();
        // A server that waits for the answer reads the follower first and
        // answers it before it reads ours.
        if (FollowerAwaited() && ServerWaitsForAnswer(CallbackType))
            DropFollowerReply();
        if (CallbackType == CallbackPassword) {
            bool supplied = FSession.AskForPassword();
            BeginCallbackResponse().PackValue<uint8_t>(supplied ? 1 : 0);
            SendCallbackResponse();
        } else if (CallbackType == CallbackProcedureProgress) {
            std::string status = UnpackString();
            uint16_t percentDone = UnpackValue<uint16_t>();
            bool abort = UnpackBoolean();
            FSession.DoProcedureProgress(status, percentDone, abort);
            BeginCallbackResponse().PackValue<uint8_t>(abort ? 1 : 0);
            SendCallbackResponse();
        } else {
            return;
        }
        // The server's next frame is the next reply of the running request.
    }
}

void TRemoteChannel::SendReceive() {
    uint16_t callbackType = 0;
    SendReceive(callbackType);
}

void TRemoteChannel::SendReceive(uint16_t &CallbackType) {
    SendReceive([&] { Receive(CallbackType); });
}

void TRemoteChannel::SendReceive(const std::function<void()> &ReceiveReplies) {
    bool sentWhole = false;
    try {
        Send();
        sentWhole = true;
        ReceiveReplies();
        return;
    } catch (const EDUVUZOEngineError &e) {
        // Only a lost connection earns a second try: a reply that came whole
        // but was refused would have the server run the request twice, and a
        // request the user gave up on (a silent abort) ends here.
        if (e.ErrorCode() != DUVUZO_REMOTECOMMLOST)
            throw;
        // A change whose frame went out whole may have run on the server:
        // the session is restored for the next request, and the caller
        // learns that this one's outcome is unknown.
        if (sentWhole && RequestChangesTable(FFrames->RequestHeader.RequestCode)) {
            FSession.HandleReconnect();
            throw;
        }
    }
    // One more try on a new connection; the running frame is still in the
    // send buffer (nested requests and callback answers use their own). A
    // follower does not go again: its reader asks anew.
    if (FFollowerDepth == FRequestDepth)
        FFollower = TFollower::None;
    FSession.HandleReconnect();
    Send();
    ReceiveReplies();
}

// Frames carry no request id: a reply answers the request sent last only
// while nothing else waits on the connection between two requests. Bytes
// waiting there (a reply nobody asked for, or the rest of one that was
// given up on) put the connection out of step.
bool TRemoteChannel::OutOfStep() {
    return !FReadPast.empty() || (FSocket && FSocket->PendingBytes() > 0);
}

bool TRemoteChannel::ReceiveReply() {
    if (!FSocket)
        return false;
    // The last reply is overwritten from here on: nothing more is read from it.
    FFrames->Reader = TParamReader();
    FFrames->ReplyHeader = TReplyHeader();
    TFrameBuffer &buffer = FFrames->ReceiveBuffer;
    // The frame's start is read with whatever has come behind it, as much
    // as the buffer holds: a reply mostly arrives whole and costs one read.
    uint32_t received = 0;
    bool startChecked = false;
    // The transfer is timed from its first bytes, not from the request.
    SteadyClock::time_point started;
    while (received < FrameEncryptedOffset) {
        uint32_t got = 0;
        if (!ReadPiece(buffer.Data() + received, buffer.Size() - received, got))
            return false;
        if (received == 0)
            started = SteadyClock::now();
        received += got;
        if (!startChecked && received >= FrameTotalOffset) {
            if (!FEngine.AcceptsSignatureDigest(MD5DigestFromBytes(buffer.Data())))
                return false;
            startChecked = true;
        }
    }
    uint32_t total = ReadFrameHeader<TReplyHeader>(buffer.Data()).TotalReplySize;
    // Refused before anything is allocated for it; the buffer then grows
    // only as bytes arrive, so an announced size costs nothing by itself.
    if (!AcceptableFrameTotal(total, FLimits))
        return false;
    if (received > total) {
        // The next frame's start waits for the next read, before the socket.
        FReadPast.insert(FReadPast.begin(), buffer.Data() + total, buffer.Data() + received);
        received = total;
    }
    // A progress callback that raises, or memory that runs out, in the
    // middle of a frame leaves the connection out of step: a failure.
    auto report = [&](uint32_t Bytes, uint16_t Percent) {
        try {
            FSession.DoReceive(Bytes, Percent);
            return true;
        } catch (...) {
            return false;
        }
    };
    if (!report(0, 0))
        return false;
    TTransferProgress progress(total, FSession.ProgressPercent());
    if (auto percent = progress.Advance(received); percent && !report(received, *percent))
        return false;
    while (received < total) {
        uint32_t piece = std::min(FramePieceSize, total - received);
        try {
            buffer.Reserve(uint64_t(received) + piece);
        } catch (const std::bad_alloc &) {
            return false;
        }
        uint32_t got = 0;
        if (!ReadPiece(buffer.Data() + received, piece, got))
            return false;
        received += got;
        if (auto percent = progress.Advance(received); percent && !report(received, *percent))
            return false;
    }
    if (!report(total, 100))
        return false;
    BeginUnpack(total);
    Trace(TTraceEventType::teReply, MillisecondsSince(started), [&](TDataTraceRecord &Record) {
        Record.RemoteReplyResultID = GetResultCode();
        Record.RemoteReplyResultName = TDataEngine::TranslateErrorConstant(GetResultCode());
        Record.RemoteReplySize = static_cast<int32_t>(FFrames->ReplyHeader.TotalReplySize);
    });
    return true;
}

// Reads what has arrived of the next Count bytes, waiting for the first of
// them as long as the time-out callback wants: a reply that has come whole
// costs one receive. Bytes read past the last frame come first.
bool TRemoteChannel::ReadPiece(uint8_t *Buffer, uint32_t Count, uint32_t &Got) {
    if (!FReadPast.empty()) {
        const size_t taken = std::min<size_t>(Count, FReadPast.size());
        std::memcpy(Buffer, FReadPast.data(), taken);
        FReadPast.erase(FReadPast.begin(), FReadPast.begin() + static_cast<ptrdiff_t>(taken));
        Got = static_cast<uint32_t>(taken);
        return true;
    }
    for (;;) {
        if (!FSocket)
            return false;
        ssize_t read = FSocket->Receive(Buffer, Count, TimeOutMs());
        if (read < 0)
            return false;
        if (read > 0) {
            Got = static_cast<uint32_t>(read);
            return true;
        }
        HandleTimeOut();
    }
}

void TRemoteChannel::HandleTimeOut() {
    bool stayConnected = false;
    bool asked = FSession.DoTimeout(stayConnected);
    if (asked && stayConnected)
        return;
    FSession.Disconnect();
    if (asked)
        throw rtl::EAbort();
    FEngine.RaiseError(DUVUZO_REMOTECOMMLOST, {.RemoteName = FSession.GetRemoteLocation()});
}

void TRemoteChannel::LoseConnection() {
    int socketError = FSocket ? FSocket->LastError() : 0;
    FSession.Disconnect();
    if (socketError != 0)
        FEngine.SetSocketErrorNumber(socketError);
    FEngine.RaiseError(DUVUZO_REMOTECOMMLOST, {.RemoteName = FSession.GetRemoteLocation()});
}

void TRemoteChannel::Trace(TTraceEventType EventType, uint32_t ElapsedTime,
                           const std::function<void(TDataTraceRecord &)> &Fill) {
    // A trace callback never disturbs the request it reports.
    try {
        if (!FSession.Tracing())
            return;
        TDataTraceRecord record;
        record.DateTime = rtl::CurrentClock().NowLocal();
        record.EventType = EventType;
        record.ElapsedTime = ElapsedTime;
        record.RemoteEncryption = FIsEncrypted;
        record.RemoteCompression = FCompression;
        if (Fill)
            Fill(record);
        FSession.DoTrace(record);
    } catch (...) {
    }
}

} // namespace engine
