// A blocking TCP client connection. Every wait is a poll bounded by a time
// limit, so a silent or stalled peer can never hold the caller forever;
// writes never raise SIGPIPE, and small messages leave at once (no Nagle).
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <sys/types.h>

#include "platform/rtl/exceptions.h"

namespace net {

// A connection could not be made; ErrorCode is the errno (or resolver code)
// behind it.
class ESocketError : public rtl::Exception {
public:
    ESocketError(const std::string &Message, int ErrorCode) : rtl::Exception(Message), FErrorCode(ErrorCode) {}
    int ErrorCode() const { return FErrorCode; }

private:
    int FErrorCode;
};

class TTcpClient {
public:
    TTcpClient() = default;
    ~TTcpClient();
    TTcpClient(const TTcpClient &) = delete;
    TTcpClient &operator=(const TTcpClient &) = delete;

    // Resolves Host (a name or a numeric address) and Service (a port number
    // or a service name) and connects to the first address that answers,
    // waiting at most TimeoutMs in all. Raises ESocketError.
    void Open(const std::string &Host, const std::string &Service, int TimeoutMs);
    void Close();
    // Takes over a connected socket (one a listener accepted); closes the
    // one held before.
    void Adopt(int Handle);
    // Ends both directions of the connection without releasing the socket,
    // so that a read or write blocked on another thread returns at once.
    // Safe from any thread while the owner may close the socket.
    void Shutdown();
    // The peer's numeric address, empty when unknown.
    std::string PeerAddress() const;
    // True from a successful Open until Close, a failure or the peer's end.
    bool Connected() const { return FHandle >= 0 && !FPeerClosed; }

    enum class TWaitResult { Ready, TimedOut, Failed };
    // Waits until a read will not block: data arrived, or the peer closed
    // (the read then returns 0).
    TWaitResult WaitForData(int TimeoutMs);
    // Bytes that have arrived and wait to be read; 0 when none (or closed).
    size_t PendingBytes() const;
    // Whether the peer has closed its side or the connection has failed,
    // without waiting and without reading what has arrived before that.
    bool PeerHungUp() const;

    // Reads at most Count bytes: the number read, 0 when the peer has closed,
    // -1 on failure (LastError).
    ssize_t ReceiveBuf(void *Buffer, size_t Count);
    // Reads at most Count bytes, waiting at most TimeoutMs for the first of
    // them (0: not at all): the number read, 0 when none came within the
    // time (LastError ETIMEDOUT after a wait), -1 when the peer has closed
    // or on failure (LastError). The wait is the receive's own, so bytes
    // that are there or come in time cost one system call; Shutdown ends it.
    ssize_t Receive(void *Buffer, size_t Count, int TimeoutMs);
    // Writes at most Count bytes, waiting up to TimeoutMs for room: the number
    // written, 0 when the peer took nothing within the time, -1 on failure.
    ssize_t SendBuf(const void *Buffer, size_t Count, int TimeoutMs);

    // The errno of the last failure, 0 when none.
    int LastError() const { return FLastError; }

private:
    ssize_t Fail();
    // Sets the socket's receive time-out when it differs from the one set.
    bool SetReceiveTimeout(int TimeoutMs);

    // Held while the socket is closed or shut down: another thread's
    // Shutdown never reaches a descriptor number the kernel gave away again.
    mutable std::mutex FHandleSection;
    int FHandle = -1;
    bool FPeerClosed = false;
    int FLastError = 0;
    // The socket's receive time-out, 0 while none is set.
    int FReceiveTimeoutMs = 0;
};

} // namespace net
