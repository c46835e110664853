/*
 * Runs a listener on the loopback address with an echo handler and talks to it through real client
 * connections. Listeners mostly start on port 0, so the system picks a free port, which the tests
 * read back through Port() to connect. Echo answers on the listener's side while Exchange sends
 * and collects on the client's, and WaitFor polls for states that other threads reach in their own
 * time.
 */
#include "platform/net/tcp/tcp_listener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace net {
namespace {

// An echo handler: each connection answers what it reads until its peer
// closes or the listener shuts it down.
void Echo(TTcpClient &Connection) {
    char piece[256];
    while (Connection.WaitForData(20000) == TTcpClient::TWaitResult::Ready) {
        ssize_t got = Connection.ReceiveBuf(piece, sizeof piece);
        // A count of zero or less ends the handler, so the cast below sees positive counts only.
        if (got <= 0)
            return;
        Connection.SendBuf(piece, static_cast<size_t>(got), 20000);
    }
}

std::string Exchange(TTcpClient &Client, const std::string &Text) {
    Client.SendBuf(Text.data(), Text.size(), 20000);
    std::string answer(Text.size(), '\0');
    size_t got = 0;
    // TCP may deliver the echo in pieces, so bytes are gathered until as many have come as were
    // sent. A timeout or a close leaves the answer short, and the caller's comparison fails
    // instead of hanging.
    while (got < answer.size() && Client.WaitForData(20000) == TTcpClient::TWaitResult::Ready) {
        ssize_t n = Client.ReceiveBuf(answer.data() + got, answer.size() - got);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    answer.resize(got);
    return answer;
}

bool WaitFor(const std::function<bool()> &Condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(TcpListener, ServesEachConnectionOnItsOwnThread) {
    TTcpListener listener;
    listener.Start("127.0.0.1", 0, 1, Echo);
    ASSERT_NE(listener.Port(), 0);
    std::vector<std::unique_ptr<TTcpClient>> clients;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(std::make_unique<TTcpClient>());
        clients.back()->Open("127.0.0.1", std::to_string(listener.Port()), 5000);
    }
    // All four are served at once.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Exchange(*clients[i], "hello " + std::to_string(i)), "hello " + std::to_string(i));
    EXPECT_EQ(listener.ConnectionCount(), 4u);
    clients.clear();
    // The handler threads notice the closed clients in their own time, so the count is polled.
    ASSERT_TRUE(WaitFor([&] { return listener.ConnectionCount() == 0; }));
    // Threads beyond the cache size end.
    ASSERT_TRUE(WaitFor([&] { return listener.ThreadCount() <= 1; }));
    TTcpClient again;
    again.Open("127.0.0.1", std::to_string(listener.Port()), 5000);
    EXPECT_EQ(Exchange(again, "cached"), "cached");
}

TEST(TcpListener, StopShutsOpenConnectionsDownAndJoinsTheirThreads) {
    TTcpListener listener;
    std::atomic<int> ended{0};
    listener.Start("127.0.0.1", 0, 4, [&](TTcpClient &Connection) {
        Echo(Connection);
        ++ended;
    });
    uint16_t port = listener.Port();
    TTcpClient client;
    client.Open("127.0.0.1", std::to_string(port), 5000);
    EXPECT_EQ(Exchange(client, "x"), "x");
    listener.Stop();
    // Read without polling: Stop must have waited for the handler to return. The client is still
    // open here, so it was the listener that ended the Echo loop.
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(listener.Active());
    EXPECT_EQ(listener.ThreadCount(), 0u);
    TTcpClient refused;
    EXPECT_THROW(refused.Open("127.0.0.1", std::to_string(port), 2000), ESocketError);
    // A stopped listener starts again on the same port.
    listener.Start("127.0.0.1", port, 0, Echo);
    TTcpClient back;
    back.Open("127.0.0.1", std::to_string(port), 5000);
    EXPECT_EQ(Exchange(back, "back"), "back");
}

TEST(TcpListener, RefusesAnAddressItCannotBind) {
    TTcpListener listener;
    EXPECT_THROW(listener.Start("not an address", 0, 1, Echo), ESocketError);
    TTcpListener first;
    first.Start("127.0.0.1", 0, 1, Echo);
    // The port is taken by the first listener, which is still listening.
    EXPECT_THROW(listener.Start("127.0.0.1", first.Port(), 1, Echo), ESocketError);
    EXPECT_FALSE(listener.Active());
}

} // namespace
} // namespace net
