// A listening TCP socket that serves every accepted connection on a thread
// of its own. Threads whose connection ended wait for the next one, up to
// the cache size; the others end. Stopping shuts the listening socket and
// every open connection down and joins every thread, so nothing the
// handlers use outlives Stop.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/net/tcp/tcp_client.h"

namespace net {

class TTcpListener {
public:
    // Serves one connection on its thread; the connection closes when it
    // returns. Exceptions are swallowed: the connection ends with them.
    using THandler = std::function<void(TTcpClient &Connection)>;

    TTcpListener() = default;
    ~TTcpListener();
    TTcpListener(const TTcpListener &) = delete;
    TTcpListener &operator=(const TTcpListener &) = delete;

    // Binds Address (numeric IPv4; empty for every address) and Port (0: a
    // free one), listens and starts accepting. A running listener is stopped
    // first. Raises ESocketError.
    void Start(const std::string &Address, uint16_t Port, int ThreadCacheSize, THandler Handler);
    // Stops accepting, shuts every open connection down and joins every
    // thread. Never from one of the listener's own threads.
    void Stop();

    bool Active() const;
    // The port bound by the last Start.
    uint16_t Port() const { return FPort; }
    // Connections being served now.
    size_t ConnectionCount() const;
    // Threads alive now, serving or waiting in the cache.
    size_t ThreadCount() const;

private:
    struct TWorker {
        std::thread Thread;
        bool Finished = false;
    };
    void AcceptLoop();
    void WorkerLoop(TWorker *Self);
    void ReapFinished();

    int FListenHandle = -1;
    int FWakeHandle = -1;
    uint16_t FPort = 0;
    size_t FCacheSize = 0;
    THandler FHandler;
    std::thread FAcceptThread;

    mutable std::mutex FSection;
    std::condition_variable FWork;
    bool FActive = false;
    bool FStopping = false;
    std::deque<int> FPending;
    size_t FIdle = 0;
    std::list<TWorker> FWorkers;
    std::set<TTcpClient *> FOpen;
};

} // namespace net
