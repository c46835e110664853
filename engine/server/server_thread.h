// The thread that serves one client connection: it reads one request at a
// time (signature, size, decryption, decompression), hands its code to the
// dispatcher and sends back the reply the handler built, compressed and
// enciphered the way the client asked. Callbacks raised in the middle of a
// request reach the client as replies of their own (result 11284); the
// kinds that wait for an answer read the client's request 780 meanwhile and
// serve any other request that comes first.
//
// When the client's next frame has already arrived whole, a reply is held
// and leaves in one write with the next one, so that a client that sent
// two requests together wakes once. A held reply goes out before the
// thread waits on the connection, with any callback, and before the
// connection closes; replies keep the order of their requests.
//
// Every wait for a byte is bounded by the configured time-out: a client that
// sends nothing, or stops in the middle of a frame, is disconnected. A
// frame whose total is below 32, not a multiple of 8 or beyond the limit
// closes the connection before anything is allocated for it. Until the
// connection has logged in (or reconnected to a logged-in session) the
// limit is MaxPreLoginFrameSize and the whole exchange has a deadline
// (server_limits.h). A frame beyond the first piece of the buffer waits for
// its share of the server's frame memory (frame_memory.h), and the inflation
// of a compressed one takes its share as it writes; both are held until the
// request has been handled.
//
// While a request waits for a lock, the connection is its watch
// (lock_wait_watch.h): a client that closed its connection, or was killed,
// gives up its lock waits at once, so that it never takes a lock it can no
// longer use.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/remote/log_record.h"
#include "engine/remote/remote_frame.h"
#include "engine/remote/remote_params.h"
#include "engine/server/request_dispatch.h"
#include "engine/sessions/lock_wait_watch.h"
#include "platform/net/tcp/tcp_client.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/threads.h"

namespace engine {

class TDataServer;
class TBaseSession;
class TServerSession;

// How deep callbacks may nest while a client answers one with a request of
// its own.
inline constexpr int MaxCallbackDepth = 8;
// The longest login block a client may send.
inline constexpr uint32_t MaxLoginBlockSize = 512;

class TBaseThread : private TLockWaitWatch {
public:
    TBaseThread(TDataServer &Server, net::TTcpClient &Connection);
    ~TBaseThread() override;
    TBaseThread(const TBaseThread &) = delete;
    TBaseThread &operator=(const TBaseThread &) = delete;

    // The connection loop: Initialize, requests until the connection ends,
    // Reset.
    void Run();
    // Shuts the connection down; the loop ends at its next wait. Any thread.
    void CloseConnection();

    TDataServer &Server() const { return FDataServer; }
    uint32_t ThreadID() const { return FThreadID; }
    const std::string &ClientAddress() const { return FClientAddress; }
    const std::string &ClientProcess() const { return FClientProcess; }
    uint32_t ClientThread() const { return FClientThread; }
    bool ClientEncrypted() const { return FClientEncrypted; }
    rtl::Currency ClientVersion() const { return FClientVersion; }
    // The logged-in user, empty before login.
    const std::string &UserName() const { return FUserName; }
    // The session this connection serves; set by the server under its
    // session-list lock.
    TBaseSession *Session() const { return FSession.get(); }
    std::shared_ptr<TBaseSession> SessionReference() const { return FSession; }
    void SetSession(std::shared_ptr<TBaseSession> Value) { FSession = std::move(Value); }

    // Reading the request and building the reply (for the handlers) ------------------
    TParamReader &Reader() { return FReader; }
    uint16_t RequestCode() const { return FRequestHeader.RequestCode; }
    void BeginPack(uint16_t ResultCode);
    TParamWriter &Writer() { return FWriter; }
    void EndPack();
    // The error reply for an exception, logged unless it is one of the
    // record-level errors a client expects.
    void SendException(const std::exception &E, const std::string &AdditionalInfo = {});
    // 11308 with empty names: a request that may not be made now.
    void SendInvalidRequest();
    void SetCloseAfterSend() { FCloseAfterSend = true; }
    // The connection has logged in, or reconnected to a logged-in session:
    // the limits before login no longer apply.
    void SetLoggedIn() { FLoggedIn = true; }

    // Callbacks (on this thread, in the middle of a request) ------------------------------
    // Sends a callback of Kind with the values PackValues writes. For a kind
    // that waits, serves the client's requests until its answer (780)
    // arrives and lets ReadAnswer unpack it; false when no answer came (the
    // connection broke or timed out). Raises 11308 beyond MaxCallbackDepth.
    bool SendCallback(uint16_t Kind, const std::function<void(TParamWriter &)> &PackValues, bool Waits,
                      const std::function<void(TParamReader &)> &ReadAnswer = nullptr);
    bool Terminated() const;
    // An error's names (and, for clients that take them, its line and
    // column) into the reply or callback being packed.
    void PackException(const std::exception &E);

    // A log record of this connection.
    void Log(TLogCategory Category, TLogEventType EventType, const std::string &Text);

protected:
    // The dispatcher; the base class refuses every request.
    virtual void HandleReceive(uint16_t RequestCode);
    // When the connection ends: the base class frees its buffers.
    virtual void Reset();
    void LogException(const std::exception &E, const std::string &AdditionalInfo);
    // True while the outer request waits for a callback's answer.
    bool InCallback() const { return FCallbackDepth > 0; }
    // Writes the replies held for the next write, if any; false when the
    // write failed.
    bool SendHeld();

    // Guards of the dispatchers: each answers 11308 itself when it fails.
    bool CheckSession();
    bool CheckLogin();
    // Ping, connect and reconnect, which need no session: true when Code
    // was one of them and has been answered (a ping never is). Connect and
    // reconnect are the first request of a connection, and only that.
    bool HandleConnectionRequest(uint16_t Code);
    virtual void Connect() { SendInvalidRequest(); }
    virtual void Reconnect() { SendInvalidRequest(); }

    // What the connect and login requests of both listeners share -------------------------
    // Answers a refused request without parameters and logs a warning
    // unless Logged is false; a refused connect or reconnect closes the
    // connection after the reply.
    void Refuse(uint16_t ResultCode, TLogEventType EventType, const std::string &Text, bool Close, bool Logged = true);
    // The client's encryption flag, process and thread, in the order the
    // connect and reconnect requests carry them.
    void ReadClientIdentity();
    // The connect reply: the session, the server's version and, for
    // clients that take it, its build number.
    void PackConnectReply(uint32_t SessionID);
    // Repeats Attempt while it asks to wait (its argument set) for the old
    // connection of the session to let go, at most the configured time-out;
    // true once it succeeds.
    bool RetryReconnect(const std::function<bool(bool &WaitForDisconnect)> &Attempt);
    // The login block: the user name and password as counted texts in whole
    // cipher blocks, enciphered with the server's key; false when it is
    // not sound. The decrypted copy is wiped.
    bool ReadLoginBlock(std::string &UserName, std::string &Password);
    // Waits for the client address's turn to have a login checked
    // (login_throttle.h); false when the connection ended or reached the
    // deadline before login meanwhile: the login is then not answered and
    // the connection closes.
    bool AwaitLoginTurn();
    // A refusal of a wrong user or password: counted against the address,
    // and logged when it opens a burst.
    void RefuseLogin(uint16_t ResultCode, const std::string &Text);
    // This connection raised its user's connection count: lowered again at
    // logout or at the end of the connection.
    void ReleaseUserConnection();
    bool FCountsConnection = false;

    TDataServer &FDataServer;
    net::TTcpClient &FConnection;
    std::shared_ptr<TBaseSession> FSession;
    bool FInitializingConnection = true;
    bool FCloseAfterSend = false;
    rtl::Currency FClientVersion{};
    bool FClientEncrypted = false;
    void *FClientEncryptionData = nullptr;
    uint8_t FClientCompression = 0;
    std::string FClientAddress;
    std::string FClientProcess;
    uint32_t FClientThread = 0;
    // The logged-in user of the session, as this connection knows it.
    std::string FUserName;

private:
    struct TSavedReply;

    void Initialize();
    // The next frame whole; false when the connection ended, failed or
    // stayed silent for the time-out, or the frame's start is refused.
    bool Receive();
    // At least Least and at most Room bytes of the connection into To, as
    // many as have come: what the last receive took past its frame first,
    // then the connection, whose receive waits when it has nothing.
    // Got is how many were placed.
    bool ReadAtLeast(uint8_t *To, uint32_t Least, uint32_t Room, uint32_t &Got);
    void BeginUnpack();
    void ProcessReceive();
    // The limits of the frames the connection receives now.
    TRemoteLimits FrameLimits() const;
    // Takes the frame memory Bytes more of the receive buffer need, waiting
    // at most the time-out; false when it could not be had.
    bool TakeFrameMemory(uint64_t Bytes);
    // The receive buffer is back to its first piece: its share goes back.
    void ShrinkReceiveBuffer();
    // Writes the held replies, then the reply just packed, in one write.
    bool Send();
    bool Write(const uint8_t *Bytes, uint32_t Total);
    // The next frame is in hand whole: a reply may wait for its reply.
    bool NextFrameCarried() const;
    bool ReceiveCallback();
    void *CryptoForTraffic() const;
    // The client closed the connection, or the server is closing it.
    bool CallerGone() override;

    uint32_t FThreadID = 0;
    std::atomic<bool> FTerminated{false};
    bool FLoggedIn = false;
    std::chrono::steady_clock::time_point FPreLoginDeadline;
    // The frame memory taken for the receive buffer beyond its first piece.
    uint64_t FFrameHeld = 0;
    // The configured time-out of every wait, in milliseconds, as the
    // request under way read it.
    int FWaitMs = 0;
    TRequestHeader FRequestHeader;
    TFrameBuffer FReceiveBuffer;
    uint32_t FReceived = 0;
    // A frame is read with as much as has come behind its header, so that
    // a frame that has arrived whole takes one receive; bytes read past it
    // (the start of the client's next frame) wait here for the next one.
    std::vector<uint8_t> FCarried;
    TParamReader FReader;
    TReplyHeader FReplyHeader;
    TFrameBuffer FSendBuffer;
    TParamWriter FWriter{FSendBuffer};
    bool FReplyReady = false;
    // Replies packed but not yet written, in the order of their requests.
    std::vector<uint8_t> FHeld;
    int FCallbackDepth = 0;
    std::vector<std::unique_ptr<TSavedReply>> FSavedReplies;
};

// The main server's connection: the session requests (connect, reconnect,
// login, logout, settings, in-memory tables, passwords, own password) here,
// every other request through the dispatch table (request_dispatch.h).
class TServerThread : public TBaseThread {
public:
    using TBaseThread::TBaseThread;

    TServerSession *ServerSession() const;
    // The session requests' slice of the dispatch table.
    static std::span<const TRequestEntry> Requests();

protected:
    void HandleReceive(uint16_t RequestCode) override;
    void Reset() override;

private:
    void Connect() override;
    void Reconnect() override;
    void Login();
    void Logout();
    void SessionParams();
    void DeleteAllMemoryTables();
    void AddPassword();
    void DeletePassword();
    void DeleteAllPasswords();
    void ModifyUserPassword();
};

} // namespace engine
