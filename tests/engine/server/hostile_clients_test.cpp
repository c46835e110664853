// Clients that try to exhaust the server: large or trickled frames before
// login, more connections from one address than it may hold, and large
// frames from many logged-in clients at once. The server's memory is the
// test's own observation of the heap (the server runs in this process).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/remote/request_codes.h"
#include "server_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's run-time counts the bytes its allocator holds for the
// program (g++ ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace engine::testing {
namespace {

// The bytes the process's heap holds now.
size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

constexpr size_t MiB = 1u << 20;

// A request frame of Total bytes, its area a string of the bytes that fit.
std::string FrameOf(TRawClient &Client, uint16_t Code, uint32_t Total) {
    return Client.Frame(Code, {std::string(Total - FrameHeaderSize - 4 - 7, 'x')});
}

TEST(HostileClients, FramesBeforeLoginAreSmall) {
    // A time-out longer than this test's reads: only the limit closes.
    TServerFixture f(60);
    std::vector<std::unique_ptr<TRawClient>> clients;
    std::vector<std::string> frames;
    for (int i = 0; i < 20; ++i) {
        clients.push_back(std::make_unique<TRawClient>(f.Port()));
        // As large as a logged-in client's may be; all but its last bytes.
        frames.push_back(FrameOf(*clients.back(), REQUEST_CONNECTPARAMS, TestLimits.MaxFrameSize));
        frames.back().resize(frames.back().size() - 64);
    }
    ASSERT_TRUE(TServerFixture::WaitFor([&] { return f.Server->ConnectionCount() == 20; }));
    const size_t before = HeapInUse();
    for (size_t i = 0; i < clients.size(); ++i) {
        try {
            clients[i]->Send(frames[i]);
        } catch (const std::runtime_error &) {
            // The server closed the connection while the bytes went out.
        }
    }
    TServerFixture::WaitFor([&] { return f.Server->ConnectionCount() == 0; });
    EXPECT_LT(HeapInUse(), before + 2 * MiB);
    for (auto &client : clients)
        EXPECT_TRUE(client->ClosedWithoutReply());
}

TEST(HostileClients, TheExchangeBeforeLoginHasADeadline) {
    TServerLimits limits = TestServerLimits();
    limits.PreLoginDeadlineMs = 1000;
    TServerFixture f(60, limits);
    {
        // A frame that trickles in, a byte well within every time-out.
        TRawClient trickle(f.Port());
        std::string frame = trickle.Frame(REQUEST_CONNECTPARAMS, {Bytes(EngineVersion(429).Raw()), Bytes<uint8_t>(0),
                                                                  "TRICKLEPC", Bytes<uint32_t>(1)});
        const auto started = std::chrono::steady_clock::now();
        size_t sent = 0;
        bool closed = false;
        while (sent < frame.size() && !closed) {
            try {
                trickle.Send(frame.substr(sent++, 1));
            } catch (const std::runtime_error &) {
                break;
            }
            if (trickle.Socket.WaitForData(100) == net::TTcpClient::TWaitResult::Ready) {
                char byte;
                closed = trickle.Socket.ReceiveBuf(&byte, 1) <= 0;
            }
        }
        EXPECT_LT(sent, frame.size()) << "closed before the frame was whole";
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(limits.PreLoginDeadlineMs));
    }
    {
        // Connected but never logged in.
        TRawClient idle(f.Port());
        idle.Connect();
        EXPECT_TRUE(idle.ClosedWithoutReply());
    }
    // A login in time lifts the deadline.
    TRawClient client(f.Port());
    client.Connect();
    ASSERT_EQ(client.Login("ana", "pw"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(limits.PreLoginDeadlineMs + 200));
    EXPECT_EQ(client.Request(REQUEST_ADDPASSWORD, {"still here"}).Code, 0);
}

// Wrong passwords from one address, on two connections at once: after the
// free failures each waits its turn, and the burst leaves one log record.
// The pauses here are a few milliseconds.
TEST(HostileClients, FailedLoginsAreSlowedAndLoggedOncePerBurst) {
    TServerLimits limits = TestServerLimits();
    limits.LoginDelays.FirstMs = 2;
    limits.LoginDelays.MaxMs = 4;
    TServerFixture f(20, limits);
    constexpr int PerConnection = 250;
    std::vector<std::unique_ptr<TRawClient>> clients;
    for (int i = 0; i < 2; ++i) {
        clients.push_back(std::make_unique<TRawClient>(f.Port()));
        clients.back()->Connect();
    }
    const size_t before = HeapInUse();
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::thread> attackers;
    for (auto &client : clients)
        attackers.emplace_back([&client] {
            for (int i = 0; i < PerConnection; ++i)
                EXPECT_EQ(client->Login("ana", "guess" + std::to_string(i)), DUVUZO_REMOTEINVLOGIN);
        });
    for (std::thread &attacker : attackers)
        attacker.join();
    const auto took = std::chrono::steady_clock::now() - started;
    const int slowed = 2 * PerConnection - int(limits.LoginDelays.FreeFailures);
    EXPECT_GE(took, std::chrono::milliseconds(slowed * limits.LoginDelays.FirstMs));
    EXPECT_LT(HeapInUse(), before + 16 * 1024) << "nothing kept per failure";
    std::vector<std::string> texts = f.Texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Invalid login"), 1);

    // The right password (which waits its turn too, LoginThrottle's tests)
    // ends the pauses.
    EXPECT_EQ(clients[0]->Login("ana", "pw"), 0);
    EXPECT_EQ(f.Server->LoginThrottle().AddressCount(), 0u);
}

TEST(HostileClients, AnAddressHoldsAtMostItsConnections) {
    TServerFixture f;
    f.Server->Configuration().ModifyClientLimits({.MaxAddressConnections = 3});
    std::vector<std::unique_ptr<TRawClient>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<TRawClient>(f.Port()));
        held.back()->Connect();
    }
    for (int i = 0; i < 2; ++i) {
        TRawClient refused(f.Port());
        EXPECT_TRUE(refused.ClosedWithoutReply());
    }
    std::vector<std::string> texts = f.Texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Connection rejected, too many connections from the address"), 1)
        << "one record for the refusals in a row";
    held.pop_back();
    ASSERT_TRUE(TServerFixture::WaitFor([&] { return f.Server->AddressConnectionCount("127.0.0.1") == 2; }));
    TRawClient again(f.Port());
    again.Connect();
    EXPECT_EQ(again.Login("ana", "pw"), 0);
}

TEST(HostileClients, LargeFramesOfManyClientsShareOneBound) {
    // Frames of half a megabyte, and memory for one of them.
    const uint32_t size = TestLimits.MaxFrameSize / 2;
    TServerLimits limits = TestServerLimits();
    limits.FrameMemory = size;
    TServerFixture f(20, limits);
    std::vector<std::unique_ptr<TRawClient>> clients;
    std::vector<std::string> frames;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(std::make_unique<TRawClient>(f.Port()));
        clients.back()->Connect();
        ASSERT_EQ(clients.back()->Login("ana", "pw"), 0);
        frames.push_back(FrameOf(*clients.back(), REQUEST_ADDPASSWORD, size));
    }
    const size_t before = HeapInUse();
    // Every frame stops short of its end.
    for (size_t i = 0; i < clients.size(); ++i)
        clients[i]->Send(frames[i].substr(0, frames[i].size() - 64));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_LT(HeapInUse(), before + MiB) << "one frame held, the others wait for its share";
    for (size_t i = 0; i < clients.size(); ++i)
        clients[i]->Send(frames[i].substr(frames[i].size() - 64));
    for (auto &client : clients) {
        std::optional<TRawReply> reply = client->Read();
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->Code, DUVUZO_UNCOMPRESS) << "a password longer than a password may be";
    }
    // A compressed frame takes its share as it inflates: one that would
    // inflate past what is free closes its connection; a smaller one is
    // served.
    TRawClient packed(f.Port());
    packed.Connect();
    ASSERT_EQ(packed.Login("ana", "pw"), 0);
    packed.Compression = 6;
    packed.Send(packed.Frame(REQUEST_ADDPASSWORD, {std::string(2 * size, 'z')}));
    EXPECT_TRUE(packed.ClosedWithoutReply());
    TRawClient small(f.Port());
    small.Connect();
    ASSERT_EQ(small.Login("ana", "pw"), 0);
    small.Compression = 6;
    EXPECT_EQ(small.Request(REQUEST_ADDPASSWORD, {std::string(size / 4, 'z')}).Code, DUVUZO_UNCOMPRESS);
    // Each share goes back once its request has been handled.
    EXPECT_TRUE(TServerFixture::WaitFor([&] { return f.Server->FrameMemory().InUse() == 0; }));
}

} // namespace
} // namespace engine::testing
