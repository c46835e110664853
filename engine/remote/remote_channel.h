// The remote half of a session: one connection to a database server, the
// request lock, the request and reply frames, the cipher context, the reply
// time-out and the server's version. The session owns one and forwards its
// packing, unpacking and transport calls to it; the channel reaches back to
// the session's callbacks and connection handling through
// TRemoteSessionCallbacks.
//
// A request runs: StartRemoteRequest, SetRequestCode, BeginPack, Pack...,
// EndPack, SendReceive (or Send and Receive), CheckForException, Unpack...,
// and EndRemoteRequest in every case (TRemoteRequestGuard).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/remote/remote_frame.h"
#include "engine/remote/remote_params.h"
#include "engine/storage/data_engine.h"
#include "platform/net/tcp/tcp_client.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/threads.h"

namespace engine {

enum class TTraceEventType : uint8_t { teConnect, teReconnect, teDisconnect, teRequest, teReply };

// What the trace callback receives about one event of a remote session.
struct TDataTraceRecord {
    rtl::TDateTime DateTime = 0; // when the event ended
    TTraceEventType EventType = TTraceEventType::teConnect;
    uint32_t ElapsedTime = 0; // milliseconds the event took
    bool RemoteEncryption = false;
    uint8_t RemoteCompression = 0;
    std::string RemoteHost;
    std::string RemoteAddress;
    int32_t RemotePort = 0;
    std::string RemoteService;
    std::string RemoteUser;
    uint16_t RemoteRequestID = 0; // teRequest only
    std::string RemoteRequestName;
    int32_t RemoteRequestSize = 0;
    uint16_t RemoteReplyResultID = 0; // teReply only
    std::string RemoteReplyResultName;
    int32_t RemoteReplySize = 0; // after inflation
};

// What the channel needs of its session.
class TRemoteSessionCallbacks {
public:
    virtual ~TRemoteSessionCallbacks() = default;
    // The password callback, for a server that misses a table password (it
    // may add one with a request of its own); false without a callback.
    virtual bool AskForPassword() = 0;
    // The procedure-progress callback; it may set Abort.
    virtual void DoProcedureProgress(std::string &Status, uint16_t PercentDone, bool &Abort) = 0;
    // The time-out callback, asked with StayConnected false; false when none
    // is installed.
    virtual bool DoTimeout(bool &StayConnected) = 0;
    // The send and receive progress callbacks.
    virtual void DoSend(uint32_t NumBytes, uint16_t PercentDone) = 0;
    virtual void DoReceive(uint32_t NumBytes, uint16_t PercentDone) = 0;
    // The smallest step between two progress reports, in percent.
    virtual uint16_t ProgressPercent() = 0;
    // Whether trace records are wanted, and the trace callback; the session
    // fills in its host, address, port, service and user.
    virtual bool Tracing() = 0;
    virtual void DoTrace(TDataTraceRecord &Record) = 0;
    // Closes the connection after a failure (the channel's socket with it).
    virtual void Disconnect() = 0;
    // Connects again (or ends with a silent abort) before a request is resent.
    virtual void HandleReconnect() = 0;
    // The server's host name, else its address, for error messages.
    virtual std::string GetRemoteLocation() = 0;
};

// The percentages of a transfer worth reporting: each at least Step above
// the last one reported. The transfer's end reports 100 itself, so a piece
// that completes it reports nothing here.
class TTransferProgress {
public:
    TTransferProgress(uint32_t Total, uint16_t Step) : FTotal(Total), FStep(Step > 0 ? Step : 1) {}
    std::optional<uint16_t> Advance(uint32_t Done);

private:
    uint32_t FTotal;
    uint16_t FStep;
    uint16_t FLast = 0;
};

class TRemoteChannel {
public:
    TRemoteChannel(TDataEngine &Engine, TRemoteSessionCallbacks &Session, const TRemoteLimits &Limits = {});
    ~TRemoteChannel();
    TRemoteChannel(const TRemoteChannel &) = delete;
    TRemoteChannel &operator=(const TRemoteChannel &) = delete;

    // Settings ------------------------------------------------------------------
    // The zlib level of requests, 0 to 9 (std::invalid_argument beyond).
    uint8_t Compression() const { return FCompression; }
    void SetCompression(uint8_t Value);
    bool IsEncrypted() const { return FIsEncrypted; }
    void SetIsEncrypted(bool Value) { FIsEncrypted = Value; }
    // Keys the cipher of encrypted frames (and of the login credentials)
    // with a password's digest, replacing the previous context.
    void SetEncryptionKey(const TMD5Digest &Digest);
    void *EncryptData() const { return FEncryptData; }
    // While set (the connect or reconnect exchange) frames travel in clear.
    bool InitializingConnection() const { return FInitializingConnection; }
    void SetInitializingConnection(bool Value) { FInitializingConnection = Value; }
    // Seconds to wait for any byte of a reply, or for room to send.
    uint16_t TimeOut() const { return FTimeOut; }
    void SetTimeOut(uint16_t Seconds) { FTimeOut = Seconds; }
    rtl::Currency RemoteEngineVersion() const { return FRemoteEngineVersion; }
    void SetRemoteEngineVersion(rtl::Currency Value) { FRemoteEngineVersion = Value; }
    const TRemoteLimits &Limits() const { return FLimits; }

    // The connection -------------------------------------------------------------
    void SetSocket(std::unique_ptr<net::TTcpClient> Socket) {
        FSocket = std::move(Socket);
        FReadPast.clear();
    }
    net::TTcpClient *Socket() const { return FSocket.get(); }
    void CloseSocket() {
        FSocket.reset();
        FReadPast.clear();
    }

    // The request lock, re-entrant for its owner: a callback answered in the
    // middle of a request can run requests of its own. A nested request
    // works on frames of its own, so the running request's frame survives
    // for a resend and its reply for further reading; buffers shrink back to
    // 64 KB only when the outermost request ends.
    void StartRemoteRequest();
    // StartRemoteRequest when the lock is free now; false when another
    // thread holds it.
    bool TryStartRemoteRequest();
    void EndRemoteRequest();
    // The request lock itself, for changes that a request running on
    // another thread must not see half made (the socket, the settings).
    rtl::TCriticalSection &RequestLock() { return FSessionLock; }

    // Packing ------------------------------------------------------------------
    void SetRequestCode(uint16_t Value) { FFrames->RequestHeader.RequestCode = Value; }
    uint16_t GetRequestCode() const { return FFrames->RequestHeader.RequestCode; }
    void BeginPack();
    void Pack(const void *Buffer, uint32_t BufferSize) { FFrames->Writer.Pack(Buffer, BufferSize); }
    template <typename T> void PackValue(T Value) { FFrames->Writer.PackValue(Value); }
    void PackString(std::string_view Value) { FFrames->Writer.PackString(Value); }
    void EndPack();
    const TRequestHeader &LastRequestHeader() const { return FFrames->LastRequestHeader; }
    // The running request's parameter writer and its reply's reader, for
    // codecs that the server shares (procedure parameters).
    TParamWriter &Writer() { return FFrames->Writer; }
    TParamReader &Reader() { return FFrames->Reader; }

    // Unpacking the reply --------------------------------------------------------
    uint32_t Unpack(void *Buffer, uint32_t BufferSize) { return FFrames->Reader.Unpack(Buffer, BufferSize); }
    template <typename T> T UnpackValue() { return FFrames->Reader.UnpackValue<T>(); }
    bool UnpackBoolean() { return FFrames->Reader.UnpackBoolean(); }
    rtl::Currency UnpackCurrency() { return FFrames->Reader.UnpackCurrency(); }
    std::string UnpackString(uint32_t MaxLength = MaxStringParam) { return FFrames->Reader.UnpackString(MaxLength); }
    uint32_t SkipUnpack() { return FFrames->Reader.SkipUnpack(); }
    uint32_t RemainingReplySize() const { return FFrames->Reader.RemainingSize(); }
    // 15002 unless Count parameters can still follow.
    void CheckListCount(uint32_t Count) const { FFrames->Reader.CheckCount(Count); }
    const TReplyHeader &ReplyHeader() const { return FFrames->ReplyHeader; }
    uint16_t GetResultCode() const { return FFrames->ReplyHeader.ResultCode; }
    // Raises the server's error when the reply carries one, with the names
    // (and line and column) that its body holds whole.
    void CheckForException();
    [[noreturn]] void UnpackException();

    uint8_t *GetSendBuffer() { return FFrames->SendBuffer.Data(); }
    uint8_t *GetReceiveBuffer() { return FFrames->ReceiveBuffer.Data(); }
    uint32_t SendBufferSize() const { return FFrames->SendBuffer.Size(); }
    uint32_t ReceiveBufferSize() const { return FFrames->ReceiveBuffer.Size(); }

    // Transport ------------------------------------------------------------------
    // Writes the request; a failure (or a peer that takes nothing for the
    // time-out) disconnects and raises 11276. When bytes wait on the
    // connection before the request goes out, the connection is out of step:
    // it is closed and the request goes out on a new one (HandleReconnect).
    void Send();
    // Reads replies until one is final for the caller: password (0) and
    // procedure-progress (7) callbacks are answered here; any other callback
    // returns with its kind in CallbackType for the caller to unpack and
    // answer (BeginCallbackResponse). A reply that does not come within the
    // time-out asks the time-out callback. A broken or refused frame
    // disconnects and raises 11276, and so does a final reply with another
    // frame behind it; a whole frame whose area is not sound (announced
    // beyond the frame, or inflating past the limit) raises 15002.
    void Receive(uint16_t &CallbackType);
    void Receive();
    // Send and Receive; when the connection is lost (11276), one reconnect
    // and one resend of the same frame. A request that changes a table
    // (RequestChangesTable) whose frame went out whole is not sent again:
    // the session reconnects and the 11276 reaches the caller. Any other
    // failure (a refused reply, a declined time-out) ends the request at once.
    void SendReceive(uint16_t &CallbackType);
    void SendReceive();
    // The same with the caller's own reading of the replies (a database
    // that takes its progress and log callbacks in the middle).
    void SendReceive(const std::function<void()> &ReceiveReplies);
    // A follower: a request that leaves the same write as the running one
    // (the first read of the result an execution refills), so that both
    // replies come in one wait. It goes out only with the request it was
    // packed after (not with a resend on a new connection, nor with a nested
    // request), and its reply is read after the running one's with
    // ReceiveFollower. A server that waits for a callback's answer meanwhile
    // takes the follower first, in the middle of the running request: its
    // reply is then read and dropped before the callback is answered.
    void PackFollower(uint16_t Code, const std::function<void(TParamWriter &)> &Pack);
    // The follower went out and its reply is still to come.
    bool FollowerAwaited() const;
    // Reads the follower's reply as the running request's reply, through
    // ReceiveReplies; false, with nothing read, when it did not go out or
    // the server answered it in the middle of the running request.
    bool ReceiveFollower(const std::function<void()> &ReceiveReplies);
    // The answer to a callback (request 780) is built apart from the running
    // request, which stays ready to be resent; no reply answers it.
    TParamWriter &BeginCallbackResponse();
    void SendCallbackResponse();
    // A data-lost callback (6): its cause, context and the two flags are
    // read, Ask may change the flags, and they go back as the answer.
    void AnswerDataLost(
        const std::function<void(uint8_t Cause, std::string &ContextInfo, bool &GoOn, bool &StopAsking)> &Ask);

    // Hands a trace record of the event to the session when it traces; Fill
    // adds what only the event knows. A failing trace callback is ignored.
    void Trace(TTraceEventType EventType, uint32_t ElapsedTime,
               const std::function<void(TDataTraceRecord &)> &Fill = nullptr);

private:
    struct TFrames {
        TFrameBuffer SendBuffer;
        TParamWriter Writer{SendBuffer};
        TRequestHeader RequestHeader;
        TRequestHeader LastRequestHeader;
        TFrameBuffer ReceiveBuffer;
        TReplyHeader ReplyHeader;
        TParamReader Reader;
    };

    enum class TFollower : uint8_t { None, Packed, Sent, Dropped };

    TFrameSettings Settings() const;
    int TimeOutMs() const { return FTimeOut * 1000; }
    // Writes Total bytes: the request Code, then FollowerTotal bytes of the
    // follower's frame when they are part of it (each traced as its own).
    bool SendFrame(const uint8_t *Frame, uint32_t Total, uint16_t Code, uint32_t FollowerTotal = 0);
    // The follower's reply, read ahead of a callback's answer into a buffer
    // of its own and dropped, the callback's frame kept for its caller.
    void DropFollowerReply();
    // The next frame whole and opened; false when the connection failed or
    // the frame's start was refused. Waits past the time-out go to the
    // time-out callback.
    bool ReceiveReply();
    bool ReadPiece(uint8_t *Buffer, uint32_t Count, uint32_t &Got);
    void BeginUnpack(uint32_t Received);
    // After a wait without data: returns when the time-out callback wants to
    // stay; otherwise disconnects and raises a silent abort (the callback
    // declined) or 11276 (no callback).
    void HandleTimeOut();
    bool OutOfStep();
    [[noreturn]] void LoseConnection();
    void EnterRequest();

    TDataEngine &FEngine;
    TRemoteSessionCallbacks &FSession;
    const TRemoteLimits FLimits;

    uint8_t FCompression = 0;
    bool FIsEncrypted = false;
    void *FEncryptData = nullptr;
    bool FInitializingConnection = false;
    uint16_t FTimeOut = 300;
    rtl::Currency FRemoteEngineVersion{};
    std::unique_ptr<net::TTcpClient> FSocket;
    // Bytes of the connection read with a frame but past its end: the start
    // of the server's next frame (a callback's frames follow each other
    // without waiting), read before the socket.
    std::vector<uint8_t> FReadPast;

    rtl::TCriticalSection FSessionLock;
    int FRequestDepth = 0;
    std::unique_ptr<TFrames> FFrames;
    // The frames of the requests that nested ones interrupted, innermost last.
    std::vector<std::unique_ptr<TFrames>> FOuterFrames;
    TFrameBuffer FAnswerBuffer;
    TParamWriter FAnswerWriter{FAnswerBuffer};
    // The follower's frame (then the room its reply is dropped in), its
    // state, and the depth of the request it follows.
    TFrameBuffer FFollowerBuffer;
    TParamWriter FFollowerWriter{FFollowerBuffer};
    TRequestHeader FFollowerHeader;
    TFollower FFollower = TFollower::None;
    int FFollowerDepth = 0;
};

// Holds a channel's request lock for a scope: EndRemoteRequest on every path.
class TRemoteRequestGuard {
public:
    explicit TRemoteRequestGuard(TRemoteChannel &Channel) : FChannel(Channel) { FChannel.StartRemoteRequest(); }
    ~TRemoteRequestGuard() { FChannel.EndRemoteRequest(); }
    TRemoteRequestGuard(const TRemoteRequestGuard &) = delete;
    TRemoteRequestGuard &operator=(const TRemoteRequestGuard &) = delete;

private:
    TRemoteChannel &FChannel;
};

} // namespace engine
