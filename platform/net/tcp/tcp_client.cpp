/*
 * Opens or takes over one TCP socket and moves bytes through it. Open and Adopt both drop the
 * socket held before and reset the state that belonged to it. Connecting, WaitForData and SendBuf
 * poll against a deadline, Receive first lets the kernel time its wait, and ReceiveBuf waits
 * without a limit. FHandleSection guards changes of FHandle against a Shutdown on another thread;
 * the reads and writes use FHandle without it. Failures leave their code in FLastError, and Fail
 * also sets FPeerClosed, so Connected turns false while the descriptor stays open until Close.
 */
#include "platform/net/tcp/tcp_client.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace net {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Milliseconds left until Deadline, never negative.
int RemainingMs(SteadyClock::time_point Deadline) {
    // The cast drops fractions, so 0.9 ms left counts as 0. A past deadline gives a negative
    // number, which poll would take as no limit at all, hence the floor of 0.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - SteadyClock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Polls one descriptor for Events until the deadline; a signal does not cut
// the wait short. Returns poll's revents, 0 on time-out, -1 on failure.
int PollUntil(int Handle, short Events, SteadyClock::time_point Deadline) {
    for (;;) {
        pollfd entry{Handle, Events, 0};
        // The time left is worked out again on each pass, so signals do not lengthen the wait.
        // After the deadline poll still runs once with 0, so a descriptor that is already ready is
        // reported.
        int ready = ::poll(&entry, 1, RemainingMs(Deadline));
        if (ready > 0)
            return entry.revents;
        if (ready == 0)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

SteadyClock::time_point DeadlineAfter(int TimeoutMs) {
    return SteadyClock::now() + std::chrono::milliseconds(TimeoutMs > 0 ? TimeoutMs : 0);
}

// Frees the resolver's list whether Open returns or throws.
struct AddressList {
    addrinfo *First = nullptr;
    ~AddressList() {
        if (First != nullptr)
            ::freeaddrinfo(First);
    }
};

// Connects Handle to Address before the deadline; 0 or the errno.
int ConnectBefore(int Handle, const addrinfo &Address, SteadyClock::time_point Deadline) {
    int flags = ::fcntl(Handle, F_GETFL);
    if (flags < 0 || ::fcntl(Handle, F_SETFL, flags | O_NONBLOCK) < 0)
        return errno;
    // On a non-blocking socket connect usually returns at once with EINPROGRESS; the socket turns
    // writable when the attempt ends, whether it worked or not.
    if (::connect(Handle, Address.ai_addr, Address.ai_addrlen) < 0) {
        if (errno != EINPROGRESS)
            return errno;
        int events = PollUntil(Handle, POLLOUT, Deadline);
        if (events == 0)
            return ETIMEDOUT;
        if (events < 0)
            return errno;
        // Writable does not mean connected: SO_ERROR holds the outcome of the attempt, 0 when it
        // succeeded.
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(Handle, SOL_SOCKET, SO_ERROR, &error, &length) < 0)
            return errno;
        if (error != 0)
            return error;
    }
    // Back to blocking: every later wait is a poll of its own.
    if (::fcntl(Handle, F_SETFL, flags) < 0)
        return errno;
    return 0;
}

} // namespace

TTcpClient::~TTcpClient() {
    Close();
}

void TTcpClient::Open(const std::string &Host, const std::string &Service, int TimeoutMs) {
    Close();
    // One deadline covers all connection attempts: with 5000 ms, an address that refuses after
    // 3000 ms leaves 2000 ms for the next.
    auto deadline = DeadlineAfter(TimeoutMs);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    AddressList addresses;
    if (int status = ::getaddrinfo(Host.c_str(), Service.c_str(), &hints, &addresses.First); status != 0) {
        // EAI_SYSTEM says that the cause is in errno; the other values are resolver codes, not
        // errno numbers.
        FLastError = status == EAI_SYSTEM ? errno : status;
        throw ESocketError("Cannot resolve " + Host + ":" + Service + ": " + ::gai_strerror(status), FLastError);
    }
    int error = ECONNREFUSED;
    for (addrinfo *address = addresses.First; address != nullptr; address = address->ai_next) {
        int handle = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
        if (handle < 0) {
            error = errno;
            continue;
        }
        error = ConnectBefore(handle, *address, deadline);
        if (error == 0) {
            int on = 1;
            ::setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            // Locked only to publish the connected socket, so a Shutdown on another thread is not
            // held up while connecting. A fresh socket has no receive time-out, so the remembered
            // one goes back to 0.
            std::lock_guard guard(FHandleSection);
            FHandle = handle;
            FPeerClosed = false;
            FLastError = 0;
            FReceiveTimeoutMs = 0;
            return;
        }
        ::close(handle);
        if (RemainingMs(deadline) == 0)
            break;
    }
    FLastError = error;
    throw ESocketError("Cannot connect to " + Host + ":" + Service + ": " + std::strerror(error), error);
}

void TTcpClient::Close() {
    std::lock_guard guard(FHandleSection);
    if (FHandle >= 0)
        ::close(FHandle);
    // With -1 a second Close finds nothing to close, and a number the kernel may hand out again is
    // no longer used.
    FHandle = -1;
    FPeerClosed = false;
}

void TTcpClient::Adopt(int Handle) {
    Close();
    int on = 1;
    ::setsockopt(Handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Locked only after Close has returned, because Close takes the same mutex and it is not
    // recursive.
    std::lock_guard guard(FHandleSection);
    FHandle = Handle;
    FPeerClosed = false;
    FLastError = 0;
    FReceiveTimeoutMs = 0;
}

void TTcpClient::Shutdown() {
    std::lock_guard guard(FHandleSection);
    if (FHandle >= 0)
        ::shutdown(FHandle, SHUT_RDWR);
}

std::string TTcpClient::PeerAddress() const {
    std::lock_guard guard(FHandleSection);
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (FHandle < 0 || ::getpeername(FHandle, reinterpret_cast<sockaddr *>(&address), &length) < 0)
        return {};
    char text[NI_MAXHOST] = {};
    if (::getnameinfo(reinterpret_cast<sockaddr *>(&address), length, text, sizeof text, nullptr, 0, NI_NUMERICHOST) !=
        0)
        return {};
    return text;
}

TTcpClient::TWaitResult TTcpClient::WaitForData(int TimeoutMs) {
    if (FHandle < 0) {
        FLastError = ENOTCONN;
        return TWaitResult::Failed;
    }
    int events = PollUntil(FHandle, POLLIN, DeadlineAfter(TimeoutMs));
    if (events == 0)
        return TWaitResult::TimedOut;
    if (events < 0) {
        FLastError = errno;
        return TWaitResult::Failed;
    }
    // A hang-up or an error is read as the end or the failure it is.
    return TWaitResult::Ready;
}

size_t TTcpClient::PendingBytes() const {
    int count = 0;
    if (FHandle < 0 || ::ioctl(FHandle, FIONREAD, &count) < 0 || count < 0)
        return 0;
    return static_cast<size_t>(count);
}

bool TTcpClient::PeerHungUp() const {
    if (FHandle < 0)
        return true;
    // POLLRDHUP has to be asked for, while poll reports POLLHUP and POLLERR unasked.
    pollfd entry{FHandle, POLLRDHUP, 0};
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

ssize_t TTcpClient::ReceiveBuf(void *Buffer, size_t Count) {
    if (FHandle < 0) {
        FLastError = ENOTCONN;
        return -1;
    }
    for (;;) {
        ssize_t got = ::recv(FHandle, Buffer, Count, 0);
        if (got > 0)
            return got;
        // The peer's end is 0 here but -1 in Receive, where 0 stands for nothing received in time.
        if (got == 0) {
            FPeerClosed = true;
            return 0;
        }
        // The receive time-out a timed Receive left on the socket ends a
        // wait that has no limit here.
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return Fail();
    }
}

ssize_t TTcpClient::Receive(void *Buffer, size_t Count, int TimeoutMs) {
    if (FHandle < 0) {
        FLastError = ENOTCONN;
        return -1;
    }
    // A recv of 0 bytes would return 0, which the loop below takes for the peer's end.
    if (Count == 0)
        return 0;
    const bool waits = TimeoutMs > 0;
    if (waits && !SetReceiveTimeout(TimeoutMs))
        return Fail();
    // With a limit, recv blocks and SO_RCVTIMEO ends it; without one, MSG_DONTWAIT makes it return
    // at once.
    int flags = waits ? 0 : MSG_DONTWAIT;
    // Set once a signal has cut the wait short: the rest of it is polled for.
    std::optional<SteadyClock::time_point> deadline;
    for (;;) {
        ssize_t got = ::recv(FHandle, Buffer, Count, flags);
        if (got > 0)
            return got;
        if (got == 0) {
            FPeerClosed = true;
            return -1;
        }
        if (errno == EINTR && waits && !deadline) {
            // Blocking again would grant the full SO_RCVTIMEO after each signal. From here on recv
            // only looks, and PollUntil waits against a deadline that further signals do not move.
            deadline = DeadlineAfter(TimeoutMs);
            flags = MSG_DONTWAIT;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // Without a deadline, EAGAIN means that SO_RCVTIMEO ran out or, if no wait was asked
            // for, that nothing is there. With one it just leads to the poll below.
            if (!deadline) {
                if (waits)
                    FLastError = ETIMEDOUT;
                return 0;
            }
        } else if (errno != EINTR) {
            return Fail();
        }
        if (deadline) {
            int events = PollUntil(FHandle, POLLIN, *deadline);
            if (events == 0) {
                FLastError = ETIMEDOUT;
                return 0;
            }
            if (events < 0)
                return Fail();
        }
    }
}

ssize_t TTcpClient::SendBuf(const void *Buffer, size_t Count, int TimeoutMs) {
    if (FHandle < 0) {
        FLastError = ENOTCONN;
        return -1;
    }
    auto deadline = DeadlineAfter(TimeoutMs);
    for (;;) {
        // MSG_DONTWAIT leaves the waiting to PollUntil and its deadline. The kernel may take fewer
        // bytes than Count, so the caller has to send the rest.
        ssize_t sent = ::send(FHandle, Buffer, Count, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0)
            return sent;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return Fail();
        int events = PollUntil(FHandle, POLLOUT, deadline);
        if (events == 0) {
            // A time-out does not go through Fail: the connection still counts as connected and
            // the caller may try again.
            FLastError = ETIMEDOUT;
            return 0;
        }
        if (events < 0)
            return Fail();
        // Room, or an error that the next send reports.
    }
}

bool TTcpClient::SetReceiveTimeout(int TimeoutMs) {
    if (TimeoutMs == FReceiveTimeoutMs)
        return true;
    timeval limit{};
    // 2500 ms become 2 s and 500000 microseconds; tv_usec has to stay below one million.
    limit.tv_sec = TimeoutMs / 1000;
    limit.tv_usec = (TimeoutMs % 1000) * 1000;
    if (::setsockopt(FHandle, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) < 0)
        return false;
    FReceiveTimeoutMs = TimeoutMs;
    return true;
}

ssize_t TTcpClient::Fail() {
    // Call this before anything else that could change errno.
    FLastError = errno;
    FPeerClosed = true;
    return -1;
}

} // namespace net
