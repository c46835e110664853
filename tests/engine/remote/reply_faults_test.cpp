// A hostile server: replies nobody asked for, replies after the client gave
// up, and replies that arrive whole but cannot be opened. Every call gets its
// own answer or a clear error, and a request runs on the server once unless
// its connection was lost.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>

#include "engine/remote/remote_channel.h"
#include "engine/remote/remote_session.h"
#include "engine/storage/errors/engine_error.h"
#include "fake_session.h"
#include "platform/rtl/exceptions.h"
#include "scripted_server.h"
#include "session_client.h"

namespace engine::testing {
namespace {

const TParams ServerName{"server-name"};
const TParams ServerDescription{"server-description"};

// Both copies reach the client while it has one call open. The first script then waits for the
// client to close, and the second shows the way back: reconnect, the name asked for again, and
// only then the description. If the surplus copy were read as the next reply, the description
// would come back as "server-name".
TEST(ReplyFaults, ADuplicatedReplyIsNeverTakenForTheNextOne) {
    TScriptedServer server({[](TScriptedPeer &peer) {
                                peer.AcceptSession();
                                EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_GETSERVERNAME);
                                std::string reply = peer.ReplyFrame(0, ServerName);
                                // Joined into one write so that the second copy follows the first
                                // without a gap in which the client could finish the call.
                                peer.Write(reply + reply);
                                EXPECT_TRUE(peer.WaitForClose(20000));
                            },
                            [](TScriptedPeer &peer) {
                                // A reconnect resumes the session, so a plain reply is enough here
                                // and no login is scripted.
                                EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_RECONNECT);
                                peer.Reply(0);
                                // The request whose reply came twice, on a connection in step.
                                EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_GETSERVERNAME);
                                peer.Reply(0, ServerName);
                                EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_GETSERVERDESC);
                                peer.Reply(0, ServerDescription);
                            }});
    TSessionClient client(server.Port());
    client.Open();
    EXPECT_EQ(client.Session.GetRemoteServerName(), "server-name");
    EXPECT_EQ(client.Session.GetRemoteServerDescription(), "server-description");
    server.Join();
}

TEST(ReplyFaults, AFrameBeforeTheConnectReplyFailsTheConnect) {
    TScriptedServer server({[](TScriptedPeer &peer) {
                                EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_CONNECTPARAMS);
                                // The three values stand in the order AcceptConnect sends them:
                                // session ID, version, and the build number, which goes out from
                                // version 423 on.
                                TParams identity{Bytes<int32_t>(7), Bytes(EngineVersion(429).Raw()), Bytes<int32_t>(3)};
                                TParams early = identity;
                                // Only the session ID differs, 66 against 7, so a client that took
                                // the early frame would give itself away through RemoteID.
                                early[0] = Bytes<int32_t>(66);
                                peer.Write(peer.ReplyFrame(0, early) + peer.ReplyFrame(0, identity));
                                EXPECT_TRUE(peer.WaitForClose(20000));
                            },
                            [](TScriptedPeer &peer) {
                                peer.AcceptSession();
                                EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_GETSERVERNAME);
                                peer.Reply(0, ServerName);
                            }});
    TSessionClient client(server.Port());
    EXPECT_EQ(ErrorOf([&] { client.Session.Connect(); }), DUVUZO_REMOTECOMMLOST);
    EXPECT_FALSE(client.Session.Connected());
    // The failed connect must leave the session usable: the same object opens again and is served
    // by the second script from the connect request on.
    client.Open();
    EXPECT_EQ(client.Session.RemoteID(), 7);
    EXPECT_EQ(client.Session.GetRemoteServerName(), "server-name");
    server.Join();
}

TEST(ReplyFaults, ARequestGivenUpOnIsNotSentAgainAndItsLateReplyIsNotRead) {
    TScriptedServer server({[](TScriptedPeer &peer) {
                                peer.AcceptSession();
                                EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_GETSERVERNAME);
                                EXPECT_TRUE(peer.WaitForClose(20000));
                                // A send to a closed peer may still succeed, as the kernel can
                                // accept the bytes before it learns that nobody reads them, or it
                                // may fail and make Write throw. Both are fine here, but an
                                // uncaught throw would be recorded by Run as a failed script.
                                try {
                                    peer.Reply(0, ServerName);
                                } catch (const std::exception &) {
                                    // The client has gone, as it should.
                                }
                            },
                            [](TScriptedPeer &peer) {
                                EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_RECONNECT);
                                peer.Reply(0);
                                // The description must be the first request after the reconnect. A
                                // resent name request would arrive here instead and fail the
                                // comparison.
                                EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_GETSERVERDESC);
                                peer.Reply(0, ServerDescription);
                            }});
    TSessionClient client(server.Port());
    client.Open();
    client.Session.SetTimeOut(1);
    int asked = 0;
    client.Session.SetTimeoutCallback(0, [&](TCallbackClientData, bool &StayConnected) {
        ++asked;
        StayConnected = false;
    });
    EXPECT_THROW(client.Session.GetRemoteServerName(), rtl::EAbort);
    EXPECT_EQ(asked, 1) << "the request ends with the first time-out the user declines";
    EXPECT_FALSE(client.Session.Connected());
    // Raised again before the next call, so that the reconnect and its request do not run into the
    // short time-out set above.
    client.Session.SetTimeOut(20);
    EXPECT_EQ(client.Session.GetRemoteServerDescription(), "server-description");
    server.Join();
}

// Drives the channel directly through a fake session, which counts reconnects. A retry on the same
// connection would raise requests, and one on a new connection would raise Reconnects, so the two
// checks together cover both ways of sending again.
TEST(ReplyFaults, ARefusedReplyIsRaisedOnceAndTheRequestNotSentAgain) {
    // One MiB each, small enough for the last case to exceed with 8 MiB of zeros.
    const TRemoteLimits limits{1u << 20, 1u << 20};
    struct Case {
        const char *Name;
        std::function<std::string(TScriptedPeer &)> Reply;
    };
    const Case cases[] = {
        {"area announced beyond the frame", AreaBeyondTheFrame},
        {"bad zlib data",
         [](TScriptedPeer &peer) {
             // ReplyFrame compresses by this setting. It is set by hand because the script reads
             // raw frames, and only ReadRequest would take it over from the client.
             peer.ClientCompression = 6;
             std::string frame = peer.ReplyFrame(0, {std::string(4000, 'z')});
             // A zlib stream starts with a two-byte header. That stays intact, so the damage lies
             // in the compressed data behind it.
             frame[FrameHeaderSize + 2] ^= 0x55;
             frame[FrameHeaderSize + 3] ^= 0x55;
             return frame;
         }},
        {"another cipher key",
         [](TScriptedPeer &peer) {
             // The channel holds the digest of DefaultSessionPassword, so this reply deciphers to
             // noise although its length is right.
             peer.EncryptWith("another key");
             return peer.ReplyFrame(0, {std::string(100, 'k')});
         }},
        {"a bomb",
         [](TScriptedPeer &peer) {
             peer.ClientCompression = 9;
             // Zeros shrink about a thousandfold, so the frame itself is only some kilobytes and
             // passes a limit on received bytes; the inflated size of 8 MiB is what must be
             // refused.
             return peer.ReplyFrame(0, {std::string(8u << 20, '\0')});
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        int requests = 0;
        TScriptedServer server({[&](TScriptedPeer &peer) {
            // The client's frames are enciphered with the session's key.
            EXPECT_FALSE(peer.ReadFrame().empty());
            ++requests;
            peer.Write(c.Reply(peer));
            // Goes on counting until the client closes, when ReadFrame returns an empty string.
            while (!peer.ReadFrame().empty())
                ++requests;
        }});
        TDataEngine engine;
        TFakeSession session(engine, limits);
        session.Connect(server.Port());
        TRemoteChannel &channel = session.Channel;
        channel.SetTimeOut(20);
        channel.SetRemoteEngineVersion(EngineVersion(429));
        channel.SetIsEncrypted(true);
        channel.SetEncryptionKey(MD5DigestOfString(DefaultSessionPassword));
        {
            TRemoteRequestGuard guard(channel);
            PackRequest(channel, REQUEST_GETSERVERNAME);
            // Both calls are in the lambda, so the test does not settle which of them raises the
            // error, only that it is raised.
            EXPECT_EQ(ErrorOf([&] {
                          channel.SendReceive();
                          channel.CheckForException();
                      }),
                      DUVUZO_UNCOMPRESS);
        }
        EXPECT_EQ(session.Reconnects, 0);
        // Must come before Join: the script's loop ends only when the client closes, and would
        // otherwise throw after ScriptWaitMs. The count is written by the server's thread, so it
        // is read only after Join.
        channel.CloseSocket();
        server.Join();
        EXPECT_EQ(requests, 1);
    }
}

TEST(ReplyFaults, AnErrorReplyRaisesTheServersCodeWhateverItsBodyHolds) {
    struct Case {
        const char *Name;
        // The table name is the entry at index 2 and the line is the one at index 8, four bytes
        // wide. A body may stop early, and what it lacks is expected as an empty name or 0.
        TParams Body;
        const char *TableName;
        uint32_t Line;
    };
    const std::string tooLong(300, 'n');
    // What was read before a bad entry is kept. In the third case the table name at index 2 is
    // reported, but the 300 characters at index 3 come before the line, so the 5 at index 8 is not
    // and 0 is expected. In the fourth the line has two bytes instead of four and also counts as
    // 0.
    const Case cases[] = {
        {"no body", {}, "", 0},
        {"three names", {"", "", "customer"}, "customer", 0},
        {"a name too long for a name",
         {"", "", "customer", tooLong, "", "", "", "", Bytes<uint32_t>(5)},
         "customer",
         0},
        {"a line of the wrong width", {"", "", "customer", "", "", "", "", "", Bytes<uint16_t>(5)}, "customer", 0},
        {"the whole body",
         {"", "", "customer", "", "", "", "", "", Bytes<uint32_t>(5), Bytes<uint32_t>(9)},
         "customer",
         5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedServer server({[&](TScriptedPeer &peer) {
            peer.ReadRequest();
            peer.Reply(DUVUZO_KEYVIOL, c.Body);
        }});
        TDataEngine engine;
        TFakeSession session(engine);
        session.Connect(server.Port());
        TRemoteChannel &channel = session.Channel;
        channel.SetTimeOut(20);
        channel.SetRemoteEngineVersion(EngineVersion(429));
        TRemoteRequestGuard guard(channel);
        PackRequest(channel, REQUEST_APPENDRECORD);
        // Outside the try because a reply with an error code is still a good reply: SendReceive
        // must return normally, and CheckForException turns the code into the exception.
        channel.SendReceive();
        try {
            channel.CheckForException();
            ADD_FAILURE() << "no error raised";
        } catch (const EDUVUZOEngineError &e) {
            EXPECT_EQ(e.ErrorCode(), DUVUZO_KEYVIOL);
            EXPECT_EQ(e.ErrorTableName(), c.TableName);
            EXPECT_EQ(e.ErrorLine(), c.Line);
            // The body carries no such text in any case; the client adds the address it is
            // connected to.
            EXPECT_EQ(e.ErrorRemoteName(), "127.0.0.1");
        }
        server.Join();
    }
}

// A zlib stream of Bytes zeros, made of one flushed block repeated; it ends
// without its check value, as the receiver must stop long before.
std::string ZeroBomb(uint64_t Bytes) {
    const uint32_t block = 1u << 20;
    std::vector<uint8_t> zeros(block, 0);
    z_stream stream{};
    EXPECT_EQ(deflateInit(&stream, 9), Z_OK);
    std::vector<uint8_t> out(deflateBound(&stream, block) + 64);
    auto flushed = [&] {
        stream.next_in = zeros.data();
        stream.avail_in = block;
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        // A full flush ends on a byte boundary and forgets the earlier data, so the next block
        // never refers back. That is what allows its bytes to be repeated any number of times.
        EXPECT_EQ(deflate(&stream, Z_FULL_FLUSH), Z_OK);
        return std::string(out.begin(), out.end() - stream.avail_out);
    };
    // The first output also holds the zlib header, which may appear only once, so the second
    // output is the one repeated. For 255 MiB that makes this one and 254 copies.
    std::string bomb = flushed();
    const std::string next = flushed();
    deflateEnd(&stream);
    bomb.reserve(next.size() * (Bytes / block));
    for (uint64_t done = block; done < Bytes; done += block)
        bomb += next;
    return bomb;
}

// The same zeros as one complete stream: a final empty stored block and the
// check value of Bytes zeros.
std::string WholeZeroStream(uint64_t Bytes) {
    // This is the Adler-32 sum. Over zeros its low half stays 1 and its high half grows by 1 a
    // byte, modulo 65521. For 255 MiB, 267386880 bytes, the high half is 61200 and the value
    // 0xEF100001. Bytes must be a multiple of 1 MiB, or the value would not match what ZeroBomb
    // made.
    uint32_t check = static_cast<uint32_t>(Bytes % 65521) << 16 | 1;
    // The length is given because the text holds zero bytes, at which a plain literal would be cut
    // off.
    std::string stream = ZeroBomb(Bytes) + std::string("\x01\x00\x00\xff\xff", 5);
    // zlib stores the check value with its highest byte first.
    for (int shift = 24; shift >= 0; shift -= 8)
        stream.push_back(static_cast<char>(check >> shift));
    return stream;
}

// How much the bomb inflates to before it breaks, counted up to Max.
uint64_t InflatesTo(const std::string &Bomb, uint64_t Max) {
    z_stream stream{};
    inflateInit(&stream);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Bomb.data()));
    stream.avail_in = static_cast<uInt>(Bomb.size());
    // One piece is reused for all output. The memory test calls this in the very process whose
    // peak it measures, so keeping the whole output would spoil the figure.
    std::vector<uint8_t> piece(1u << 20);
    uint64_t total = 0;
    while (total < Max) {
        stream.next_out = piece.data();
        stream.avail_out = static_cast<uInt>(piece.size());
        int status = inflate(&stream, Z_NO_FLUSH);
        // Added before the status is looked at, because the call that ends the stream or runs out
        // of input may still have produced output. The total can pass Max by up to one piece.
        total += piece.size() - stream.avail_out;
        if (status != Z_OK)
            break;
    }
    inflateEnd(&stream);
    return total;
}

// A size of this process from /proc/self/status ("VmRSS:", or "VmHWM:" for
// the largest it had), in MiB.
uint64_t ResidentMiB(const std::string &Field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(Field, 0) == 0)
            return std::stoull(line.substr(Field.size())) / 1024;
    return UINT64_MAX;
}

// A bomb makes the client hold no more than the inflated area's limit (and
// the sanitizer's shadow of it): the growth of the resident size over the
// request, measured in a fresh process of its own with freed memory given
// back at once.
TEST(ReplyFaults, ABombCostsNoMoreThanTheAreaLimit) {
    const TRemoteLimits limits;
    const uint64_t budgetMiB = (limits.MaxParamAreaSize >> 20) + 64;
    std::string options = std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "";
    // The sanitizer reads this variable when a process starts, so it must be set before the child
    // is launched. Options already given are kept in front.
    setenv("ASAN_OPTIONS", (options + ":quarantine_size_mb=0").c_str(), 1);
    // This style starts the test binary afresh for each death test and runs the test body again up
    // to that point, so the bombs are built in the child as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        uint64_t Bytes;
        bool Whole; // a whole area just within the limit, which is accepted
    };
    // 4 GiB is 2 to the power of 32, so an inflated size counted in 32 bits would wrap to 0 and
    // slip under the limit.
    for (const Case &c : {Case{255ull << 20, true}, Case{1ull << 30, false}, Case{4ull << 30, false}}) {
        SCOPED_TRACE(c.Bytes);
        const std::string bomb = c.Whole ? WholeZeroStream(c.Bytes) : ZeroBomb(c.Bytes);
        // Proves the data first: a stream broken too early would be refused for its damage and say
        // nothing about the limit.
        if (c.Whole)
            ASSERT_EQ(InflatesTo(bomb, c.Bytes + 1), c.Bytes);
        else
            ASSERT_GT(InflatesTo(bomb, limits.MaxParamAreaSize + (1ull << 20)), limits.MaxParamAreaSize);
        const uint16_t expected = c.Whole ? 0 : DUVUZO_UNCOMPRESS;
        // The frame is put together by hand because ReplyFrame takes uncompressed parameters and
        // would need the gigabytes in memory.
        TReplyHeader header;
        header.ReplySignature = MD5DigestOfString(DefaultEngineSignature);
        header.TotalReplySize = static_cast<uint32_t>(FrameTotalSize(bomb.size()));
        header.ReplyCompression = 9;
        header.ResultSize = static_cast<uint32_t>(bomb.size());
        std::string frame(header.TotalReplySize, '\0');
        WriteFrameHeader(header, reinterpret_cast<uint8_t *>(frame.data()));
        // Replaces as many bytes as it inserts, so the frame keeps its announced size and any
        // bytes behind the bomb stay zero.
        frame.replace(FrameHeaderSize, bomb.size(), bomb);
        // The child reports through its exit status: 0 only if the error is the expected one and
        // the peak grew by less than the budget. The printed line must also match, which shows the
        // figures when it fails. The socket is closed before Join, since the script waits for
        // that.
        EXPECT_EXIT(
            {
                TScriptedServer server({[&](TScriptedPeer &peer) {
                    peer.ReadRequest();
                    peer.Write(frame);
                    peer.WaitForClose(20000);
                }});
                uint16_t error = 0;
                const uint64_t before = ResidentMiB("VmRSS:");
                {
                    TDataEngine engine;
                    TFakeSession session(engine, limits);
                    session.Connect(server.Port());
                    session.Channel.SetTimeOut(20);
                    TRemoteRequestGuard guard(session.Channel);
                    PackRequest(session.Channel, REQUEST_GETSERVERNAME);
                    error = ErrorOf([&] { session.Channel.SendReceive(); });
                    session.Channel.CloseSocket();
                }
                server.Join();
                const uint64_t peak = ResidentMiB("VmHWM:");
                std::fprintf(stderr, "error %u, %llu MiB before, peak %llu MiB\n", error,
                             static_cast<unsigned long long>(before), static_cast<unsigned long long>(peak));
                std::_Exit(error == expected && peak - before < budgetMiB ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "error " + std::to_string(expected));
    }
}

} // namespace
} // namespace engine::testing
