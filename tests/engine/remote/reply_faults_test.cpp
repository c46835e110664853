// A hostile server: replies nobody asked for, replies after the client gave
// up, and replies that arrive whole but cannot be opened. Every call gets its
// own answer or a clear error, and a request runs on the server once unless
// its connection was lost.
#include <gtest/gtest.h>

#include <cstring>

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

TEST(ReplyFaults, ADuplicatedReplyIsNeverTakenForTheNextOne) {
    TScriptedServer server({[](TScriptedPeer &peer) {
                                peer.AcceptSession();
                                EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_GETSERVERNAME);
                                std::string reply = peer.ReplyFrame(0, ServerName);
                                peer.Write(reply + reply);
                                EXPECT_TRUE(peer.WaitForClose(20000));
                            },
                            [](TScriptedPeer &peer) {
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
                                TParams identity{Bytes<int32_t>(7), Bytes(EngineVersion(429).Raw()), Bytes<int32_t>(3)};
                                TParams early = identity;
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
                                try {
                                    peer.Reply(0, ServerName);
                                } catch (const std::exception &) {
                                    // The client has gone, as it should.
                                }
                            },
                            [](TScriptedPeer &peer) {
                                EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_RECONNECT);
                                peer.Reply(0);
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
    client.Session.SetTimeOut(20);
    EXPECT_EQ(client.Session.GetRemoteServerDescription(), "server-description");
    server.Join();
}

TEST(ReplyFaults, ARefusedReplyIsRaisedOnceAndTheRequestNotSentAgain) {
    const TRemoteLimits limits{1u << 20, 1u << 20};
    struct Case {
        const char *Name;
        std::function<std::string(TScriptedPeer &)> Reply;
    };
    const Case cases[] = {
        {"area announced beyond the frame",
         [](TScriptedPeer &peer) {
             std::string frame = peer.ReplyFrame(0, {Bytes<uint32_t>(1)});
             uint32_t size = 1000;
             std::memcpy(frame.data() + 23, &size, 4);
             return frame;
         }},
        {"bad zlib data",
         [](TScriptedPeer &peer) {
             peer.ClientCompression = 6;
             std::string frame = peer.ReplyFrame(0, {std::string(4000, 'z')});
             frame[FrameHeaderSize + 2] ^= 0x55;
             frame[FrameHeaderSize + 3] ^= 0x55;
             return frame;
         }},
        {"another cipher key",
         [](TScriptedPeer &peer) {
             peer.EncryptWith("another key");
             return peer.ReplyFrame(0, {std::string(100, 'k')});
         }},
        {"a bomb",
         [](TScriptedPeer &peer) {
             peer.ClientCompression = 9;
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
            EXPECT_EQ(ErrorOf([&] {
                          channel.SendReceive();
                          channel.CheckForException();
                      }),
                      DUVUZO_UNCOMPRESS);
        }
        EXPECT_EQ(session.Reconnects, 0);
        channel.CloseSocket();
        server.Join();
        EXPECT_EQ(requests, 1);
    }
}

TEST(ReplyFaults, AnErrorReplyRaisesTheServersCodeWhateverItsBodyHolds) {
    struct Case {
        const char *Name;
        TParams Body;
        const char *TableName;
        uint32_t Line;
    };
    const std::string tooLong(300, 'n');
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
        channel.SendReceive();
        try {
            channel.CheckForException();
            ADD_FAILURE() << "no error raised";
        } catch (const EDUVUZOEngineError &e) {
            EXPECT_EQ(e.ErrorCode(), DUVUZO_KEYVIOL);
            EXPECT_EQ(e.ErrorTableName(), c.TableName);
            EXPECT_EQ(e.ErrorLine(), c.Line);
            EXPECT_EQ(e.ErrorRemoteName(), "127.0.0.1");
        }
        server.Join();
    }
}

} // namespace
} // namespace engine::testing
