// The server's side of the frames: hostile and broken frames close only
// their own connection, silence and stalls end at the time-out, replies
// follow the client's compression and encryption, a reply whose next
// request came with it leaves with that one's reply, and callbacks nest only
// so deep.
#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <zlib.h>

#include "engine/remote/request_codes.h"
#include "engine/server/server_thread.h"
#include "engine/sessions/data_session.h"
#include "server_fixture.h"
#include "session_client.h"

namespace engine::testing {
namespace {

std::string WithTotal(std::string Frame, uint32_t Total) {
    std::memcpy(Frame.data() + FrameTotalOffset, &Total, 4);
    return Frame;
}

// A compressed area that inflates far past the limit.
std::string Bomb(TRawClient &Raw) {
    std::string zeros(8u << 20, '\0');
    uLongf size = compressBound(zeros.size());
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef *>(packed.data()), &size, reinterpret_cast<const Bytef *>(zeros.data()),
              zeros.size(), 9);
    packed.resize(size);
    std::string frame = Raw.Frame(REQUEST_PING, {});
    frame.resize(FrameHeaderSize);
    frame += packed;
    frame.resize((frame.size() + 7) / 8 * 8, '\0');
    uint32_t total = static_cast<uint32_t>(frame.size());
    uint32_t area = static_cast<uint32_t>(packed.size());
    std::memcpy(frame.data() + FrameTotalOffset, &total, 4);
    frame[20] = 9;
    std::memcpy(frame.data() + 23, &area, 4);
    return frame;
}

TEST(ServerFrames, HostileFramesCloseOnlyTheirOwnConnection) {
    TServerFixture f;
    TSessionClient good(f.Port());
    good.Open();
    size_t descriptors = DescriptorCount();
    size_t threads = ThreadCount();
    struct Case {
        const char *Name;
        std::function<std::string(TRawClient &)> Bytes;
    } cases[] = {
        {"wrong signature",
         [](TRawClient &Raw) {
             std::string frame = Raw.Frame(REQUEST_PING, {});
             frame[0] ^= 1;
             return frame;
         }},
        {"total 0", [](TRawClient &Raw) { return WithTotal(Raw.Frame(REQUEST_PING, {}), 0); }},
        {"total 31", [](TRawClient &Raw) { return WithTotal(Raw.Frame(REQUEST_PING, {}), 31); }},
        {"total 33", [](TRawClient &Raw) { return WithTotal(Raw.Frame(REQUEST_PING, {}), 33); }},
        {"total 0xFFFFFFFF", [](TRawClient &Raw) { return WithTotal(Raw.Frame(REQUEST_PING, {}), 0xFFFFFFFF); }},
        {"total past the limit",
         [](TRawClient &Raw) { return WithTotal(Raw.Frame(REQUEST_PING, {}), TestLimits.MaxFrameSize + 8); }},
        {"area past the frame",
         [](TRawClient &Raw) {
             std::string frame = Raw.Frame(REQUEST_CONNECTPARAMS, {});
             uint32_t area = 1000;
             std::memcpy(frame.data() + 23, &area, 4);
             return frame;
         }},
        {"zlib bomb", Bomb},
        {"compression byte out of range",
         [](TRawClient &Raw) {
             std::string frame = Raw.Frame(REQUEST_PING, {});
             frame[20] = static_cast<char>(250);
             return frame;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TRawClient raw(f.Port());
        raw.Send(c.Bytes(raw));
        EXPECT_TRUE(raw.ClosedWithoutReply());
        good.Session.AddPassword(c.Name);
    }
    {
        // Half a frame, then the client goes.
        TRawClient raw(f.Port());
        std::string frame = raw.Frame(REQUEST_CONNECTPARAMS, {Bytes(EngineVersion(429).Raw())});
        raw.Send(frame.substr(0, 24));
        // The server must hold it before the client goes, or the count
        // below could be read before the connection was even accepted.
        ASSERT_TRUE(TServerFixture::WaitFor([&] { return f.Server->ConnectionCount() == 2; }));
    }
    good.Session.AddPassword("after");
    ASSERT_TRUE(TServerFixture::WaitFor([&] { return f.Server->ConnectionCount() == 1; }));
    EXPECT_EQ(f.Server->GetServerSessionCount(), 1);
    // A connection's thread may still be ending after its connection left
    // the count; idle connection threads wait in the listener's cache (2).
    EXPECT_TRUE(TServerFixture::WaitFor([&] { return DescriptorCount() == descriptors; }));
    EXPECT_TRUE(TServerFixture::WaitFor([&] { return ThreadCount() <= threads + 2; }));
}

TEST(ServerFrames, SilenceAndStallsEndAtTheTimeOutWhilePingsKeepAConnection) {
    TServerFixture f(2);
    TRawClient silent(f.Port());
    silent.Connect();
    TRawClient stalled(f.Port());
    stalled.Send(stalled.Frame(REQUEST_ADDPASSWORD, {"x"}).substr(0, 30));
    TRawClient pinging(f.Port());
    pinging.Connect();
    for (int i = 0; i < 8; ++i) {
        pinging.Send(pinging.Frame(REQUEST_PING, {}));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    EXPECT_TRUE(silent.ClosedWithoutReply());
    EXPECT_TRUE(stalled.ClosedWithoutReply());
    // The pings got no reply: the next reply is this request's.
    EXPECT_EQ(pinging.Request(REQUEST_SESSIONPARAMS).Code, DUVUZO_REMOTEINVREQUEST);
}

// Frames that arrive together, pings among them and one longer than a
// receive takes, are each answered in turn: none is lost, cut or run twice.
TEST(ServerFrames, FramesThatArriveTogetherAreEachAnsweredInTurn) {
    TServerFixture f;
    TRawClient raw(f.Port());
    raw.Connect();
    ASSERT_EQ(raw.Login("ana", "pw"), 0);
    const std::string big(200000, 'b');
    raw.Send(raw.Frame(REQUEST_PING, {}) + raw.Frame(REQUEST_ADDPASSWORD, {"one"}) + raw.Frame(5000, {big}) +
             raw.Frame(REQUEST_PING, {}) + raw.Frame(REQUEST_ADDPASSWORD, {"two"}) + raw.Frame(5000, {"small"}));
    for (uint16_t code : {uint16_t(0), DUVUZO_REMOTEINVREQUEST, uint16_t(0), DUVUZO_REMOTEINVREQUEST}) {
        std::optional<TRawReply> reply = raw.Read();
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->Code, code);
    }
    EXPECT_EQ(raw.Request(REQUEST_DELPASSWORD, {"one"}).Code, 0);
}

// A frame that arrives in pieces, cut inside the signature, around the
// total or in the parameters, is read whole and answered once.
TEST(ServerFrames, AFrameThatArrivesInPiecesIsAnsweredOnce) {
    TServerFixture f;
    TRawClient raw(f.Port());
    raw.Connect();
    ASSERT_EQ(raw.Login("ana", "pw"), 0);
    struct Case {
        size_t Piece;
        size_t Filler; // bytes of a parameter that makes the frame longer
    };
    for (const Case &c : {Case{1, 0}, Case{7, 0}, Case{19, 0}, Case{21, 0}, Case{4096, 100000}, Case{30000, 100000}}) {
        const std::string password = "piece" + std::to_string(c.Piece);
        const std::string frame = raw.Frame(REQUEST_ADDPASSWORD, {password, std::string(c.Filler, 'f')});
        for (size_t at = 0; at < frame.size(); at += c.Piece) {
            raw.Send(frame.substr(at, c.Piece));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::optional<TRawReply> reply = raw.Read();
        ASSERT_TRUE(reply.has_value()) << c.Piece;
        EXPECT_EQ(reply->Code, 0) << c.Piece;
        EXPECT_EQ(raw.Request(REQUEST_DELPASSWORD, {password}).Code, 0) << c.Piece;
    }
}

TEST(ServerFrames, RepliesFollowTheClientsCompressionAndEncryption) {
    TServerFixture f;
    TRawClient raw(f.Port());
    raw.Encrypted = true;
    raw.Compression = 6;
    // The connect request and its reply travel in clear.
    raw.Connect();
    EXPECT_EQ(raw.Login("ana", "pw"), 0);
    // An empty reply goes plain, a small one at the fastest level.
    TRawReply empty = raw.Request(REQUEST_ADDPASSWORD, {"pw"});
    EXPECT_EQ(empty.Code, 0);
    EXPECT_EQ(empty.Compression, 60);
    TRawReply refused = raw.Request(5000);
    EXPECT_EQ(refused.Code, DUVUZO_REMOTEINVREQUEST);
    EXPECT_EQ(refused.Compression, 61);
    // A 4.08 client gets error replies without line and column.
    TRawClient old(f.Port());
    old.Version = EngineVersion(408);
    old.Connect();
    EXPECT_EQ(old.Request(REQUEST_SESSIONPARAMS).Params.size(), 8u);
}

// A request that asks the client for a table password, as opening an
// enciphered table does.
void InstallPasswordAsker(TDataServer &Server) {
    Server.SetRequestHandler(REQUEST_PROCEDURE, [](TServerThread &Thread) {
        bool again = Thread.ServerSession()->DataSession()->AskForPassword();
        Thread.BeginPack(0);
        Thread.Writer().PackValue<uint8_t>(again ? 1 : 0);
        Thread.EndPack();
    });
}

TEST(ServerFrames, CallbacksNestEightDeepAtMost) {
    TServerFixture f;
    InstallPasswordAsker(*f.Server);
    TRawClient raw(f.Port());
    raw.Connect();
    ASSERT_EQ(raw.Login("ana", "pw"), 0);
    for (int depth = 1; depth <= MaxCallbackDepth; ++depth) {
        TRawReply callback = raw.Request(REQUEST_PROCEDURE);
        ASSERT_EQ(callback.Code, DUVUZO_REMOTECALLBACK) << depth;
        EXPECT_EQ(callback.Params.front(), Bytes<uint16_t>(CallbackPassword));
    }
    EXPECT_EQ(raw.Request(REQUEST_PROCEDURE).Code, DUVUZO_REMOTEINVREQUEST);
    for (int depth = MaxCallbackDepth; depth >= 1; --depth) {
        TRawReply done = raw.Request(REQUEST_CALLBACKRESPONSE, {Bytes<uint8_t>(depth % 2)});
        EXPECT_EQ(done.Code, 0) << depth;
        EXPECT_EQ(done.Params, TParams{Bytes<uint8_t>(depth % 2)}) << depth;
    }
    EXPECT_EQ(raw.Request(REQUEST_ADDPASSWORD, {"x"}).Code, 0);
}

TEST(ServerFrames, AClientCannotFreeItsSessionWhileTheServerWaitsForAnAnswer) {
    TServerFixture f;
    InstallPasswordAsker(*f.Server);
    TRawClient raw(f.Port());
    raw.Connect();
    ASSERT_EQ(raw.Login("ana", "pw"), 0);
    EXPECT_EQ(raw.Request(REQUEST_PROCEDURE).Code, DUVUZO_REMOTECALLBACK);
    EXPECT_EQ(raw.Request(REQUEST_LOGOUT).Code, DUVUZO_REMOTEINVREQUEST);
    // A password registered meanwhile is what the callback looks for.
    EXPECT_EQ(raw.Request(REQUEST_ADDPASSWORD, {"secret"}).Code, 0);
    TRawReply done = raw.Request(REQUEST_CALLBACKRESPONSE, {Bytes<uint8_t>(1)});
    EXPECT_EQ(done.Code, 0);
    EXPECT_EQ(f.Server->GetServerSessionCount(), 1);
    EXPECT_EQ(f.Server->GetServerConnectedSessionCount(), 1);
}

TEST(ServerFrames, ARemoteProcedureHearsItsProgress) {
    TServerFixture f;
    f.Server->SetRequestHandler(REQUEST_PROCEDURE, [](TServerThread &Thread) {
        std::string status = "working";
        bool abort = false;
        for (uint16_t percent : {25, 50})
            Thread.ServerSession()->DataSession()->DoProcedureProgress(status, percent, abort);
        Thread.BeginPack(0);
        Thread.Writer().PackValue<uint8_t>(abort ? 1 : 0);
        Thread.EndPack();
    });
    TRawClient raw(f.Port());
    raw.Connect();
    ASSERT_EQ(raw.Login("ana", "pw"), 0);
    TRawReply first = raw.Request(REQUEST_PROCEDURE);
    ASSERT_EQ(first.Code, DUVUZO_REMOTECALLBACK);
    EXPECT_EQ(first.Params,
              (TParams{Bytes<uint16_t>(CallbackProcedureProgress), "working", Bytes<uint16_t>(25), Bytes<uint8_t>(0)}));
    TRawReply second = raw.Request(REQUEST_CALLBACKRESPONSE, {Bytes<uint8_t>(1)});
    ASSERT_EQ(second.Code, DUVUZO_REMOTECALLBACK);
    EXPECT_EQ(second.Params.back(), Bytes<uint8_t>(1));
    TRawReply done = raw.Request(REQUEST_CALLBACKRESPONSE, {Bytes<uint8_t>(1)});
    EXPECT_EQ(done.Code, 0);
    EXPECT_EQ(done.Params, TParams{Bytes<uint8_t>(1)});
}

// A reply whose next request has come whole waits for that one's reply and
// leaves in the same write; both arrive, in order, plain and enciphered.
TEST(ServerFrames, AReplyWaitsForTheNextWhenItsRequestCameWithIt) {
    TServerFixture f;
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    int calls = 0;
    f.Server->SetRequestHandler(REQUEST_PROCEDURE, [&](TServerThread &Thread) {
        if (calls++ == 0) {
            started.set_value();
            released.wait_for(std::chrono::seconds(20));
        }
        Thread.BeginPack(0);
        Thread.Writer().PackString("second");
        Thread.EndPack();
    });
    for (bool enciphered : {false, true}) {
        SCOPED_TRACE(enciphered ? "enciphered" : "plain");
        TRawClient raw(f.Port());
        raw.Encrypted = enciphered;
        raw.Compression = enciphered ? 6 : 0;
        raw.Connect();
        ASSERT_EQ(raw.Login("ana", "pw"), 0);
        raw.Send(raw.Frame(REQUEST_ADDPASSWORD, {"first"}) + raw.Frame(REQUEST_PROCEDURE, {}));
        if (!enciphered) {
            started.get_future().wait();
            // The first reply is ready, but waits for the second.
            EXPECT_EQ(raw.Socket.PendingBytes(), 0u);
            release.set_value();
        }
        std::optional<TRawReply> first = raw.Read();
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(first->Code, 0);
        std::optional<TRawReply> second = raw.Read();
        ASSERT_TRUE(second.has_value());
        EXPECT_EQ(second->Code, 0);
        EXPECT_EQ(second->Params, TParams{"second"});
        EXPECT_EQ(raw.Request(REQUEST_DELPASSWORD, {"first"}).Code, 0);
    }
}

// A reply never waits for a request that has not come whole, nor for one
// that brings no reply of its own, ends the connection or asks the client
// something first.
TEST(ServerFrames, AReplyGoesAtOnceWhenNoReplyCanTakeItAlong) {
    TServerFixture f;
    InstallPasswordAsker(*f.Server);
    struct Case {
        const char *Name;
        std::function<std::string(TRawClient &)> Next;
        size_t Cut; // bytes of Next sent with the first request
        bool Closes;
        std::optional<uint16_t> NextReply; // none for a ping
    } cases[] = {
        {"cut in its header", [](TRawClient &Raw) { return Raw.Frame(REQUEST_ADDPASSWORD, {"next"}); }, 10, false, 0},
        {"cut in its body", [](TRawClient &Raw) { return Raw.Frame(REQUEST_ADDPASSWORD, {"next"}); }, 30, false, 0},
        {"a ping", [](TRawClient &Raw) { return Raw.Frame(REQUEST_PING, {}); }, std::string::npos, false, {}},
        {"refused",
         [](TRawClient &Raw) {
             std::string frame = Raw.Frame(REQUEST_ADDPASSWORD, {"next"});
             frame[0] ^= 1;
             return frame;
         },
         std::string::npos, true, 0},
        {"a logout", [](TRawClient &Raw) { return Raw.Frame(REQUEST_LOGOUT, {}); }, std::string::npos, true, 0},
        {"a callback", [](TRawClient &Raw) { return Raw.Frame(REQUEST_PROCEDURE, {}); }, std::string::npos, false,
         DUVUZO_REMOTECALLBACK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TRawClient raw(f.Port());
        raw.Connect();
        ASSERT_EQ(raw.Login("ana", "pw"), 0);
        const std::string next = c.Next(raw);
        const size_t cut = std::min(c.Cut, next.size());
        raw.Send(raw.Frame(REQUEST_ADDPASSWORD, {"first"}) + next.substr(0, cut));
        std::optional<TRawReply> first = raw.Read();
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(first->Code, 0);
        raw.Send(next.substr(cut));
        if (c.Closes) {
            EXPECT_TRUE(raw.ClosedWithoutReply());
            continue;
        }
        if (c.NextReply) {
            std::optional<TRawReply> reply = raw.Read();
            ASSERT_TRUE(reply.has_value());
            EXPECT_EQ(reply->Code, *c.NextReply);
        }
        if (c.NextReply == DUVUZO_REMOTECALLBACK) {
            EXPECT_EQ(raw.Request(REQUEST_CALLBACKRESPONSE, {Bytes<uint8_t>(0)}).Code, 0);
        }
        EXPECT_EQ(raw.Request(REQUEST_DELPASSWORD, {"first"}).Code, 0);
    }
}

} // namespace
} // namespace engine::testing
