/*
 * Accepts connections on one thread and serves them on worker threads. AcceptLoop queues each
 * accepted descriptor in FPending and either wakes an idle worker or starts a new one; WorkerLoop
 * takes it from there, wraps it in a TTcpClient and runs the handler. FSection guards the queue,
 * the worker list, the idle count, the open connections and the two state flags. Stop depends on
 * its order: flag and shutdowns first, then the accept thread, then the workers, and the
 * descriptors last.
 */
#include "platform/net/tcp/tcp_listener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace net {

namespace {

[[noreturn]] void RaiseListenError(const std::string &What, int Error) {
    throw ESocketError(What + ": " + std::strerror(Error), Error);
}

} // namespace

TTcpListener::~TTcpListener() {
    Stop();
}

bool TTcpListener::Active() const {
    std::lock_guard guard(FSection);
    return FActive;
}

size_t TTcpListener::ConnectionCount() const {
    std::lock_guard guard(FSection);
    return FOpen.size();
}

size_t TTcpListener::ThreadCount() const {
    std::lock_guard guard(FSection);
    size_t count = 0;
    // A finished worker stays in the list until ReapFinished or Stop joins it, so it has to be
    // left out here.
    for (const TWorker &worker : FWorkers)
        count += worker.Finished ? 0 : 1;
    return count;
}

void TTcpListener::Start(const std::string &Address, uint16_t Port, int ThreadCacheSize, THandler Handler) {
    Stop();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(Port);
    if (Address.empty())
        address.sin_addr.s_addr = htonl(INADDR_ANY);
    else if (::inet_pton(AF_INET, Address.c_str(), &address.sin_addr) != 1)
        throw ESocketError("Cannot listen on " + Address + ": not a numeric IPv4 address", EINVAL);
    int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0)
        RaiseListenError("Cannot make a listening socket", errno);
    int on = 1;
    ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t length = sizeof address;
    if (::bind(handle, reinterpret_cast<sockaddr *>(&address), sizeof address) < 0 || ::listen(handle, SOMAXCONN) < 0 ||
        ::getsockname(handle, reinterpret_cast<sockaddr *>(&address), &length) < 0) {
        // close may change errno, so the cause is saved first.
        int error = errno;
        ::close(handle);
        RaiseListenError("Cannot listen on " + (Address.empty() ? std::string("every address") : Address) +
                             " and port " + std::to_string(Port),
                         error);
    }
    int wake = ::eventfd(0, EFD_CLOEXEC);
    if (wake < 0) {
        int error = errno;
        ::close(handle);
        RaiseListenError("Cannot make a wake-up event", error);
    }
    // The accept thread reads these fields without the lock, so they are set before it starts.
    FListenHandle = handle;
    FWakeHandle = wake;
    // getsockname has written the bound address back, so for port 0 this is the port the kernel
    // chose.
    FPort = ntohs(address.sin_port);
    FCacheSize = ThreadCacheSize > 0 ? static_cast<size_t>(ThreadCacheSize) : 0;
    FHandler = std::move(Handler);
    {
        std::lock_guard guard(FSection);
        FActive = true;
        FStopping = false;
    }
    FAcceptThread = std::thread([this] { AcceptLoop(); });
}

void TTcpListener::Stop() {
    {
        std::lock_guard guard(FSection);
        if (!FActive)
            return;
        // Set under the same lock that AcceptLoop holds when it queues: a connection accepted
        // later is closed there instead of being queued after this sweep.
        FStopping = true;
        for (TTcpClient *connection : FOpen)
            connection->Shutdown();
        // No worker has taken these yet, so no TTcpClient would close them.
        for (int pending : FPending)
            ::close(pending);
        FPending.clear();
    }
    // An eventfd takes an 8-byte count. Nothing reads it back, so it stays readable and ends the
    // accept thread's poll without waiting out its time limit.
    uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(FWakeHandle, &one, sizeof one);
    ::shutdown(FListenHandle, SHUT_RDWR);
    if (FAcceptThread.joinable())
        FAcceptThread.join();
    FWork.notify_all();
    // The accept thread is gone: no worker is added any more.
    for (TWorker &worker : FWorkers)
        if (worker.Thread.joinable())
            worker.Thread.join();
    // Not held during the joins, since a worker needs this lock to finish and would wait forever.
    std::lock_guard guard(FSection);
    FWorkers.clear();
    ::close(FListenHandle);
    ::close(FWakeHandle);
    FListenHandle = -1;
    FWakeHandle = -1;
    FActive = false;
    FStopping = false;
}

void TTcpListener::ReapFinished() {
    std::list<TWorker> finished;
    {
        std::lock_guard guard(FSection);
        for (auto it = FWorkers.begin(); it != FWorkers.end();) {
            // Taken before the splice, which moves the node into the other list, where stepping on
            // would leave FWorkers.
            auto next = std::next(it);
            if (it->Finished)
                finished.splice(finished.end(), FWorkers, it);
            it = next;
        }
    }
    for (TWorker &worker : finished)
        worker.Thread.join();
}

void TTcpListener::AcceptLoop() {
    for (;;) {
        pollfd entries[2] = {{FListenHandle, POLLIN, 0}, {FWakeHandle, POLLIN, 0}};
        // The limit of 1000 ms lets finished threads be joined even when no connection comes.
        int ready = ::poll(entries, 2, 1000);
        ReapFinished();
        if (ready < 0 && errno != EINTR)
            return;
        {
            std::lock_guard guard(FSection);
            if (FStopping)
                return;
        }
        if (ready <= 0 || (entries[0].revents & POLLIN) == 0) {
            if (entries[0].revents & (POLLERR | POLLHUP | POLLNVAL))
                return;
            continue;
        }
        int handle = ::accept4(FListenHandle, nullptr, nullptr, SOCK_CLOEXEC);
        if (handle < 0)
            continue;
        std::lock_guard guard(FSection);
        // Stop may have run since the check above and already emptied FPending.
        if (FStopping) {
            ::close(handle);
            return;
        }
        FPending.push_back(handle);
        // A notified worker counts as idle until it runs, so the queue length is compared. With
        // one idle worker, the first queued connection (1 > 1 is false) wakes it; a second one
        // queued before it runs (2 > 1) gets a new thread.
        if (FPending.size() > FIdle) {
            FWorkers.emplace_back();
            // List nodes do not move, so the pointer stays valid when workers are added or
            // spliced. The new thread waits for the lock held here, so Thread is assigned before
            // it goes on.
            TWorker *worker = &FWorkers.back();
            worker->Thread = std::thread([this, worker] { WorkerLoop(worker); });
        } else {
            FWork.notify_one();
        }
    }
}

void TTcpListener::WorkerLoop(TWorker *Self) {
    std::unique_lock lock(FSection);
    for (;;) {
        if (FPending.empty()) {
            // With a cache size of 0 a worker ends as soon as the queue is empty.
            if (FStopping || FIdle >= FCacheSize)
                break;
            ++FIdle;
            FWork.wait(lock, [this] { return FStopping || !FPending.empty(); });
            --FIdle;
            continue;
        }
        int handle = FPending.front();
        FPending.pop_front();
        TTcpClient connection;
        connection.Adopt(handle);
        // Taken from FPending and entered in FOpen under one lock, so Stop finds the descriptor in
        // one of the two.
        FOpen.insert(&connection);
        lock.unlock();
        try {
            FHandler(connection);
        } catch (...) {
            // The connection ends with the failure.
        }
        lock.lock();
        // Removed before the client is destroyed at the end of this pass, so Stop cannot reach a
        // dead object.
        FOpen.erase(&connection);
    }
    Self->Finished = true;
}

} // namespace net
