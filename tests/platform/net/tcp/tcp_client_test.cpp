#include "platform/net/tcp/tcp_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <functional>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace net {
namespace {

using SteadyClock = std::chrono::steady_clock;

// A listening socket on a free loopback port; Accept takes one connection.
class Listener {
public:
    Listener() {
        FHandle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (FHandle < 0 || ::bind(FHandle, reinterpret_cast<sockaddr *>(&address), sizeof address) < 0 ||
            ::listen(FHandle, 1) < 0 || ::getsockname(FHandle, reinterpret_cast<sockaddr *>(&address), &length) < 0)
            throw std::runtime_error("cannot listen on the loopback interface");
        FPort = std::to_string(ntohs(address.sin_port));
    }
    ~Listener() { ::close(FHandle); }
    const std::string &Port() const { return FPort; }
    int Accept() { return ::accept4(FHandle, nullptr, nullptr, SOCK_CLOEXEC); }

private:
    int FHandle;
    std::string FPort;
};

// A client connected to a loopback listener, and the listener's end of it.
struct Connection {
    Connection() {
        client.Open("127.0.0.1", listener.Port(), 2000);
        peer = listener.Accept();
        if (peer < 0)
            throw std::runtime_error("accept failed");
    }
    ~Connection() { ClosePeer(); }
    void ClosePeer() {
        if (peer >= 0)
            ::close(peer);
        peer = -1;
    }
    Listener listener;
    TTcpClient client;
    int peer = -1;
};

TEST(TcpClient, ExchangesBytesAndSeesThePeerClose) {
    Connection connection;
    TTcpClient &client = connection.client;
    int peer = connection.peer;
    EXPECT_TRUE(client.Connected());

    EXPECT_EQ(client.WaitForData(50), TTcpClient::TWaitResult::TimedOut);
    EXPECT_EQ(client.SendBuf("ping", 4, 1000), 4);
    char got[8] = {};
    EXPECT_EQ(::recv(peer, got, sizeof got, 0), 4);
    EXPECT_EQ(std::string(got, 4), "ping");

    ASSERT_EQ(::send(peer, "pong", 4, 0), 4);
    ASSERT_EQ(client.WaitForData(1000), TTcpClient::TWaitResult::Ready);
    EXPECT_EQ(client.ReceiveBuf(got, sizeof got), 4);
    EXPECT_EQ(std::string(got, 4), "pong");

    connection.ClosePeer();
    ASSERT_EQ(client.WaitForData(1000), TTcpClient::TWaitResult::Ready);
    EXPECT_EQ(client.ReceiveBuf(got, sizeof got), 0);
    EXPECT_FALSE(client.Connected());
}

// Whether the peer has gone is told without reading: bytes that wait to be
// read are not an end, the peer's close is even with bytes still unread.
TEST(TcpClient, APeerThatClosedIsSeenBeforeItsBytesAreRead) {
    Connection connection;
    TTcpClient &client = connection.client;
    EXPECT_FALSE(client.PeerHungUp());
    ASSERT_EQ(::send(connection.peer, "pong", 4, 0), 4);
    ASSERT_EQ(client.WaitForData(1000), TTcpClient::TWaitResult::Ready);
    EXPECT_FALSE(client.PeerHungUp());
    connection.ClosePeer();
    auto deadline = SteadyClock::now() + std::chrono::seconds(5);
    while (!client.PeerHungUp() && SteadyClock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(client.PeerHungUp());
    char got[8] = {};
    EXPECT_EQ(client.ReceiveBuf(got, sizeof got), 4) << "the bytes sent before the close are still there";
}

// A receive waits at most its time-out (0: not at all): nothing in that
// time is 0, unlike the peer's end, which is -1 as a failure is.
TEST(TcpClient, ReceivingTellsNothingInTimeFromThePeersEnd) {
    for (int timeoutMs : {0, 50}) {
        Connection connection;
        TTcpClient &client = connection.client;
        char got[8] = {};
        auto started = SteadyClock::now();
        EXPECT_EQ(client.Receive(got, sizeof got, timeoutMs), 0) << timeoutMs;
        EXPECT_LT(SteadyClock::now() - started, std::chrono::seconds(5)) << timeoutMs;
        if (timeoutMs > 0) {
            EXPECT_EQ(client.LastError(), ETIMEDOUT);
        }
        EXPECT_TRUE(client.Connected()) << timeoutMs;

        ASSERT_EQ(::send(connection.peer, "pong", 4, 0), 4);
        ASSERT_EQ(client.WaitForData(1000), TTcpClient::TWaitResult::Ready);
        EXPECT_EQ(client.Receive(got, 3, timeoutMs), 3) << timeoutMs;
        EXPECT_EQ(client.Receive(got + 3, sizeof got - 3, timeoutMs), 1) << timeoutMs;
        EXPECT_EQ(std::string(got, 4), "pong") << timeoutMs;
        EXPECT_EQ(client.Receive(got, sizeof got, timeoutMs), 0) << timeoutMs;

        connection.ClosePeer();
        ASSERT_EQ(client.WaitForData(1000), TTcpClient::TWaitResult::Ready);
        EXPECT_EQ(client.Receive(got, sizeof got, timeoutMs), -1) << timeoutMs;
        EXPECT_FALSE(client.Connected()) << timeoutMs;
    }
}

// The wait is the receive's own: bytes sent while it waits end it, and so
// does a shutdown from another thread (how a server stops a connection).
// The time-out it leaves on the socket never cuts an unbounded read short.
TEST(TcpClient, AWaitingReceiveEndsWithTheBytesOrTheShutdown) {
    Connection connection;
    TTcpClient &client = connection.client;
    char got[8] = {};
    auto later = [](std::function<void()> Act) {
        return std::thread([Act] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            Act();
        });
    };

    std::thread sender = later([&] { ::send(connection.peer, "late", 4, 0); });
    EXPECT_EQ(client.Receive(got, sizeof got, 20000), 4);
    EXPECT_EQ(std::string(got, 4), "late");
    sender.join();

    EXPECT_EQ(client.Receive(got, sizeof got, 20), 0);
    sender = later([&] { ::send(connection.peer, "more", 4, 0); });
    EXPECT_EQ(client.ReceiveBuf(got, sizeof got), 4);
    EXPECT_EQ(std::string(got, 4), "more");
    sender.join();

    std::thread stopper = later([&] { client.Shutdown(); });
    auto started = SteadyClock::now();
    EXPECT_EQ(client.Receive(got, sizeof got, 20000), -1);
    EXPECT_LT(SteadyClock::now() - started, std::chrono::seconds(10));
    EXPECT_FALSE(client.Connected());
    stopper.join();
}

TEST(TcpClient, RefusedConnectionRaisesWithTheErrno) {
    std::string port;
    {
        Listener closed;
        port = closed.Port();
    }
    TTcpClient client;
    try {
        client.Open("127.0.0.1", port, 2000);
        FAIL() << "connected to a closed port";
    } catch (const ESocketError &e) {
        EXPECT_EQ(e.ErrorCode(), ECONNREFUSED);
    }
    EXPECT_FALSE(client.Connected());
}

TEST(TcpClient, SendGivesUpOnAPeerThatStopsReading) {
    Connection connection;
    TTcpClient &client = connection.client;
    std::string block(1 << 20, 'x');
    auto started = SteadyClock::now();
    ssize_t sent = 1;
    for (int i = 0; i < 1000 && sent > 0; ++i)
        sent = client.SendBuf(block.data(), block.size(), 200);
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(client.LastError(), ETIMEDOUT);
    EXPECT_LT(SteadyClock::now() - started, std::chrono::seconds(30));

    // Writing to a peer that has gone fails without raising SIGPIPE.
    connection.ClosePeer();
    for (int i = 0; i < 100 && sent >= 0; ++i)
        sent = client.SendBuf(block.data(), block.size(), 200);
    EXPECT_EQ(sent, -1);
    EXPECT_FALSE(client.Connected());
}

} // namespace
} // namespace net
