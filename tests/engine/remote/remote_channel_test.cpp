/*
 * Runs the client's remote channel over a real socket against scripted peers and checks what both
 * ends see. A test gives the server a script for each connection it expects, connects a client
 * through a fake session, then packs, sends and receives under a request guard. The script checks
 * what arrives and chooses the reply, while the session records disconnects, reconnects,
 * time-outs, transfer reports and traces. Between them the tests cover encryption, callbacks,
 * nested requests, resending, frame limits and stalled peers. The order is fixed: a guard comes
 * before packing, and the result is checked with CheckForException or GetResultCode before values
 * are unpacked where an error could be waiting.
 */
#include "engine/remote/remote_channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "engine/remote/request_codes.h"
#include "engine/storage/errors/engine_error.h"
#include "fake_session.h"
#include "platform/rtl/exceptions.h"
#include "scripted_server.h"

namespace engine::testing {
namespace {

using namespace std::chrono_literals;

const TMD5Digest SessionKey = MD5DigestOfString("quirkmonday");

// A session's remote half connected to a scripted server, with a time-out
// long enough for a slow sanitizer build unless a test shortens it.
struct Client {
    // Connects during construction, so the scripted server must exist first. The tests declare the
    // server above the client, which also means the client is destroyed before the server it talks
    // to.
    explicit Client(TScriptedServer &Server, const TRemoteLimits &Limits = {}) : Session(Engine, Limits) {
        Session.Connect(Server.Port());
        Session.Channel.SetTimeOut(20);
        Session.Channel.SetRemoteEngineVersion(EngineVersion(429));
    }
    TRemoteChannel &Channel() { return Session.Channel; }
    // Must stay above Session: members are built in declaration order, and Session's constructor
    // takes Engine. Tests also change Engine after construction, as the signature test does.
    TDataEngine Engine;
    TFakeSession Session;
};

// Builds the error frame without sending it, so the caller passes it to Write. Peer.ClientVersion
// has to be set before the call, because it decides how many values go into the frame.
std::string RequestError(TScriptedPeer &Peer) {
    // Eight names, then line and column for a client of 4.09 or later.
    TParams names{"", "", "customer", "", "ByName", "", "", ""};
    // A 408 client gets eight values and a 409 client ten. Sending the two positions to the older
    // client would give it values it does not expect.
    if (Peer.ClientVersion >= ErrorPositionVersion) {
        names.push_back(Bytes<uint32_t>(3));
        names.push_back(Bytes<uint32_t>(14));
    }
    return Peer.ReplyFrame(DUVUZO_KEYVIOL, names);
}

// The channel has encryption and compression switched on from the start, yet the connect exchange
// must still travel in clear; the request after it must use both.
TEST(RemoteChannel, EncryptedCompressedRoundTripAfterAClearConnect) {
    std::string big(3000, 'r');
    TDataEngine serverCrypto;
    void *crypto = nullptr;
    uint32_t cryptoSize = 0;
    uint8_t key[16];
    // The server derives its crypto state from the same digest that the client receives as its
    // session key, here as 16 raw bytes. Without matching keys the second request could not be
    // read.
    MD5DigestToBytes(SessionKey, key);
    serverCrypto.CryptoInit(key, sizeof key, crypto, cryptoSize);

    TScriptedServer server({[&](TScriptedPeer &peer) {
        TScriptedRequest connect = peer.ReadRequest(); // in clear
        EXPECT_EQ(connect.Header.RequestCode, REQUEST_CONNECTPARAMS);
        EXPECT_EQ(connect.Params, (TParams{Bytes<int64_t>(42900)}));
        peer.Reply(0, {Bytes<int32_t>(17)});

        // Set only after the connect exchange: the peer reads and replies in clear while this is
        // null. Setting it earlier would make it treat the clear connect request as encrypted.
        peer.CryptoData = crypto;
        TScriptedRequest request = peer.ReadRequest();
        EXPECT_EQ(request.Header.RequestCode, REQUEST_GETTABLENAMES);
        EXPECT_EQ(request.Params, (TParams{big, "customer"}));
        // The level is taken from what the client sent, so this shows that the channel's
        // compression setting reached the server.
        EXPECT_EQ(peer.ClientCompression, 6);
        peer.Reply(0, {Bytes<uint32_t>(1), big});
    }});
    Client client(server);
    TRemoteChannel &channel = client.Channel();
    channel.SetCompression(6);
    channel.SetIsEncrypted(true);
    channel.SetEncryptionKey(SessionKey);
    {
        TRemoteRequestGuard guard(channel);
        // Holds encryption back while the connection is being set up, although it is already
        // enabled on the channel. The flag has to be cleared again before the next request, which
        // the peer expects encrypted.
        channel.SetInitializingConnection(true);
        PackRequest(channel, REQUEST_CONNECTPARAMS, {Bytes<int64_t>(42900)});
        channel.Send();
        channel.Receive();
        channel.SetInitializingConnection(false);
        EXPECT_EQ(channel.UnpackValue<int32_t>(), 17);
    }
    {
        TRemoteRequestGuard guard(channel);
        PackRequest(channel, REQUEST_GETTABLENAMES, {big, "customer"});
        // Sends and receives in one call, unlike the connect above, which runs the two halves
        // separately under the initializing flag.
        channel.SendReceive();
        channel.CheckForException();
        EXPECT_EQ(channel.UnpackValue<uint32_t>(), 1u);
        // The argument need not equal the string's length: 4000 is passed for a string of 3000
        // characters.
        EXPECT_EQ(channel.UnpackString(4000), big);
        EXPECT_EQ(channel.RemainingReplySize(), 0u);
    }
    // The script uses the crypto state through peer.CryptoData, so the server has to finish before
    // that state is freed.
    server.Join();
    TDataEngine::CryptoFree(crypto);
}

// A client whose own signature differs from the server's still accepts the first case's signature,
// but a reply signed with the other one counts as a lost connection.
TEST(RemoteChannel, AcceptsTheDefaultSignatureButNoThirdOne) {
    struct Case {
        const char *ServerSignature;
        uint16_t Error;
    };
    const Case cases[] = {{"WLMCOU_XWT", 0}, {"THIRD_SIGNATURE", DUVUZO_REMOTECOMMLOST}};
    for (const Case &c : cases) {
        TScriptedServer server({[](TScriptedPeer &peer) {
                                   peer.ReadRequest();
                                   peer.Reply(0);
                                   // Keeps the connection open until the client closes it. If the
                                   // script simply ended, the closed socket could cause the same
                                   // lost-connection error and hide what the signature check did.
                                   peer.WaitForClose(20000);
                               }},
                               c.ServerSignature);
        Client client(server);
        // Set after the client has connected but before the request is packed, so the exchange
        // below runs with a signature that matches neither case.
        client.Engine.SetSignature("ANOTHER_SIGNATURE");
        TRemoteRequestGuard guard(client.Channel());
        PackRequest(client.Channel(), REQUEST_PING);
        EXPECT_EQ(ErrorOf([&] {
                      client.Channel().Send();
                      client.Channel().Receive();
                  }),
                  c.Error)
            << c.ServerSignature;
        // A refused signature costs the connection exactly one disconnect; an accepted one leaves
        // it open.
        EXPECT_EQ(client.Session.Disconnects, c.Error != 0 ? 1 : 0);
        // Ends the peer's WaitForClose, which in the accepted case would otherwise still be
        // waiting on an open connection.
        client.Channel().CloseSocket();
    }
}

// An error reply does not throw from SendReceive; CheckForException turns it into an exception
// carrying the names and the position. The version decides whether a position is present, and
// without one both numbers read 0.
TEST(RemoteChannel, RaisesTheServersErrorWithNamesLineAndColumn) {
    struct Case {
        int64_t Version;
        uint32_t Line, Column;
    };
    const Case cases[] = {{408, 0, 0}, {409, 3, 14}};
    for (const Case &c : cases) {
        TScriptedServer server({[&](TScriptedPeer &peer) {
            // There is no connect request in this exchange, so the peer is given the client's
            // version by hand before it builds the error frame.
            peer.ClientVersion = EngineVersion(c.Version);
            peer.ReadRequest();
            peer.Write(RequestError(peer));
        }});
        Client client(server);
        // Replaces the 429 set by the Client constructor. Both ends must use the same version, or
        // the client would look for a line and column that the frame lacks, or miss those it has.
        client.Channel().SetRemoteEngineVersion(EngineVersion(c.Version));
        TRemoteRequestGuard guard(client.Channel());
        PackRequest(client.Channel(), REQUEST_APPENDRECORD);
        client.Channel().SendReceive();
        try {
            client.Channel().CheckForException();
            // Without this, a CheckForException that returned quietly would skip every check in
            // the handler and the test would pass.
            ADD_FAILURE() << "no error raised";
        } catch (const EDUVUZOEngineError &e) {
            EXPECT_EQ(e.ErrorCode(), DUVUZO_KEYVIOL);
            EXPECT_EQ(e.ErrorTableName(), "customer");
            EXPECT_EQ(e.ErrorIndexName(), "ByName");
            // The remote name is not in the frame's values; here it is the address the client is
            // connected to.
            EXPECT_EQ(e.ErrorRemoteName(), "127.0.0.1");
            EXPECT_EQ(e.ErrorLine(), c.Line) << c.Version;
            EXPECT_EQ(e.ErrorColumn(), c.Column) << c.Version;
            EXPECT_NE(e.Message().find("Duplicate key found in the index 'ByName' of the table 'customer'"),
                      std::string::npos);
        }
    }
}

// The reply holds a single four-byte value. Reading it leaves 0 bytes, and asking for one more
// must raise an error instead of returning stale buffer contents.
TEST(RemoteChannel, ReadingPastTheReplyIs15002) {
    TScriptedServer server({[](TScriptedPeer &peer) {
        peer.ReadRequest();
        peer.Reply(0, {Bytes<uint32_t>(7)});
    }});
    Client client(server);
    TRemoteRequestGuard guard(client.Channel());
    PackRequest(client.Channel(), REQUEST_TABLEEXISTS, {Bytes<int32_t>(1), "customer"});
    client.Channel().SendReceive();
    client.Channel().CheckForException();
    EXPECT_EQ(client.Channel().UnpackValue<uint32_t>(), 7u);
    EXPECT_EQ(client.Channel().RemainingReplySize(), 0u);
    uint8_t byte = 0;
    EXPECT_EQ(ErrorOf([&] { client.Channel().Unpack(&byte, 1); }), DUVUZO_UNCOMPRESS);
}

// While OPENCURSOR waits for its reply, the server asks for a password. The callback sends a
// complete ADDPASSWORD request on the same channel, and only then does its return value go out as
// the callback response, followed by the reply to OPENCURSOR.
TEST(RemoteChannel, PasswordCallbackMayAddAPasswordBeforeItIsAnswered) {
    TScriptedServer server({[](TScriptedPeer &peer) {
        EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_OPENCURSOR);
        peer.Callback(CallbackPassword);
        TScriptedRequest password = peer.ReadRequest();
        EXPECT_EQ(password.Header.RequestCode, REQUEST_ADDPASSWORD);
        EXPECT_EQ(password.Params, (TParams{"s3cret"}));
        peer.Reply(0);
        TScriptedRequest answer = peer.ReadRequest();
        EXPECT_EQ(answer.Header.RequestCode, REQUEST_CALLBACKRESPONSE);
        // The callback's true arrives as the single byte 1.
        EXPECT_EQ(answer.Params, (TParams{Bytes<uint8_t>(1)}));
        peer.Reply(0, {Bytes<uint32_t>(99)});
    }});
    Client client(server);
    TRemoteChannel &channel = client.Channel();
    client.Session.OnPassword = [&] {
        // Runs a request inside a request. The inner guard must end before the callback returns,
        // so that the channel is back on the outer request when the answer is sent and the reply
        // read.
        TRemoteRequestGuard nested(channel);
        PackRequest(channel, REQUEST_ADDPASSWORD, {"s3cret"});
        channel.SendReceive();
        channel.CheckForException();
        return true;
    };
    TRemoteRequestGuard guard(channel);
    PackRequest(channel, REQUEST_OPENCURSOR, {Bytes<int32_t>(5)});
    channel.SendReceive();
    channel.CheckForException();
    EXPECT_EQ(channel.UnpackValue<uint32_t>(), 99u);
    // The nested request packed its own code into the channel, so this proves that the outer
    // request's code was restored.
    EXPECT_EQ(channel.GetRequestCode(), REQUEST_OPENCURSOR);
}

// Progress callbacks are handled inside SendReceive: the handler gets the text, the percentage and
// the server's abort flag, and the flag it leaves behind is sent back as one byte. Here it arrives
// as 0 and returns as 1.
TEST(RemoteChannel, ProcedureProgressIsAnsweredWithTheAbortByte) {
    TScriptedServer server({[](TScriptedPeer &peer) {
        peer.ReadRequest();
        peer.Callback(CallbackProcedureProgress, {"Copying", Bytes<uint16_t>(40), Bytes<uint8_t>(0)});
        EXPECT_EQ(peer.ReadRequest().Params, (TParams{Bytes<uint8_t>(1)}));
        peer.Reply(0);
    }});
    Client client(server);
    std::string status;
    uint16_t percent = 0;
    client.Session.OnProcedureProgress = [&](std::string &Status, uint16_t PercentDone, bool &Abort) {
        status = Status;
        percent = PercentDone;
        EXPECT_FALSE(Abort);
        Abort = true;
    };
    TRemoteRequestGuard guard(client.Channel());
    PackRequest(client.Channel(), REQUEST_PROCEDURE);
    client.Channel().SendReceive();
    client.Channel().CheckForException();
    EXPECT_EQ(status, "Copying");
    EXPECT_EQ(percent, 40);
}

// With the overload that takes a type, these callbacks come back to the caller as results of their
// own. The peer sends three frames for one request and waits for no answer between them.
TEST(RemoteChannel, OtherCallbacksReturnToTheCaller) {
    TScriptedServer server({[](TScriptedPeer &peer) {
        peer.ReadRequest();
        peer.Callback(CallbackSteppedProgress, {"Backing up customer", Bytes<uint16_t>(50)});
        peer.Callback(CallbackLog, {"customer copied"});
        peer.Reply(0);
    }});
    Client client(server);
    TRemoteChannel &channel = client.Channel();
    TRemoteRequestGuard guard(channel);
    PackRequest(channel, REQUEST_BACKUP);
    uint16_t type = 99;
    channel.SendReceive(type);
    EXPECT_EQ(channel.GetResultCode(), DUVUZO_REMOTECALLBACK);
    EXPECT_EQ(type, CallbackSteppedProgress);
    EXPECT_EQ(channel.UnpackString(), "Backing up customer");
    EXPECT_EQ(channel.UnpackValue<uint16_t>(), 50);
    // Only receives: the request is already running, and sending again would put a second request
    // on the connection.
    channel.Receive(type);
    EXPECT_EQ(type, CallbackLog);
    EXPECT_EQ(channel.UnpackString(), "customer copied");
    channel.Receive(type);
    EXPECT_EQ(channel.GetResultCode(), 0);
}

TEST(RemoteChannel, FramesThatArriveTogetherAreReadOneByOne) {
    // A reply is read with whatever came behind it: the next frames must
    // come out whole and in order, however the first read cut them.
    const std::string big(200000, 'b');
    struct Case {
        const char *Name;
        std::vector<std::string> Logs; // log callbacks before the reply
        std::string ReplyValue;
    };
    // The sizes decide where frames fall across reads: small frames together, one reply of 200000
    // bytes, and two logs of 40000 that are 80000 bytes together before the reply.
    const Case cases[] = {
        {"one callback and a small reply", {"customer copied"}, "done"},
        {"a reply larger than the first read", {"customer copied"}, big},
        {"callbacks that pass the first read together", {std::string(40000, 'x'), std::string(40000, 'y')}, "done"},
    };
    for (const Case &c : cases) {
        TScriptedServer server({[&](TScriptedPeer &peer) {
            peer.ReadRequest();
            std::string frames;
            for (const std::string &line : c.Logs)
                frames += peer.ReplyFrame(DUVUZO_REMOTECALLBACK, {Bytes(CallbackLog), line});
            // One write for all frames makes it likely that they reach the client in the same
            // read; separate writes could arrive one at a time and test less.
            peer.Write(frames + peer.ReplyFrame(0, {c.ReplyValue}));
            // The next request is answered on the same connection, in step.
            peer.ReadRequest();
            // A byte lost or left over from the first exchange would shift the framing, so this
            // second reply would not read as "next".
            peer.Reply(0, {"next"});
        }});
        Client client(server);
        TRemoteChannel &channel = client.Channel();
        {
            TRemoteRequestGuard guard(channel);
            PackRequest(channel, REQUEST_BACKUP);
            uint16_t type = 0;
            channel.SendReceive(type);
            // Each pass checks the current callback and then fetches the following frame. With two
            // logs, SendReceive brings the first, pass one the second, and pass two the reply, so
            // the final result is already loaded after the loop.
            for (const std::string &line : c.Logs) {
                ASSERT_EQ(channel.GetResultCode(), DUVUZO_REMOTECALLBACK) << c.Name;
                EXPECT_EQ(type, CallbackLog) << c.Name;
                EXPECT_EQ(channel.UnpackString(uint32_t(line.size())), line) << c.Name;
                channel.Receive(type);
            }
            ASSERT_EQ(channel.GetResultCode(), 0) << c.Name;
            EXPECT_EQ(channel.UnpackString(uint32_t(c.ReplyValue.size())), c.ReplyValue) << c.Name;
        }
        TRemoteRequestGuard guard(channel);
        PackRequest(channel, REQUEST_PING);
        channel.SendReceive();
        EXPECT_EQ(channel.UnpackString(), "next") << c.Name;
        EXPECT_EQ(client.Session.Disconnects, 0) << c.Name;
        server.Join();
    }
}

// The connection is lost after two smaller requests have passed through the channel. What has to
// be sent again is the outer OPENCURSOR with its original values, not the callback response that
// was sent last.
TEST(RemoteChannel, ADropAfterACallbackResendsTheRunningRequest) {
    // At 200000 characters the request outgrows one frame piece, which makes the send buffer grow
    // and lets the size checks below mean something.
    const TParams original{std::string(200000, 'o'), "customer"};
    TScriptedServer server({[&](TScriptedPeer &peer) {
                                EXPECT_EQ(peer.ReadRequest().Params, original);
                                peer.Callback(CallbackPassword);
                                EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_ADDPASSWORD);
                                peer.Reply(0);
                                EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_CALLBACKRESPONSE);
                                // The connection drops before the reply.
                            },
                            [&](TScriptedPeer &peer) {
                                EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_RECONNECT);
                                peer.Reply(0);
                                TScriptedRequest resent = peer.ReadRequest();
                                EXPECT_EQ(resent.Header.RequestCode, REQUEST_OPENCURSOR);
                                EXPECT_EQ(resent.Params, original);
                                peer.Reply(0, {Bytes<uint32_t>(5)});
                            }});
    Client client(server);
    TRemoteChannel &channel = client.Channel();
    uint32_t sendBufferAfterNested = 0;
    client.Session.OnPassword = [&] {
        {
            TRemoteRequestGuard nested(channel);
            PackRequest(channel, REQUEST_ADDPASSWORD, {"s3cret"});
            channel.SendReceive();
            channel.CheckForException();
        }
        // Read after the nested guard has ended and while the outer one is still active, the
        // moment at which a careless cleanup would already have shrunk the buffer.
        sendBufferAfterNested = channel.SendBufferSize();
        return true;
    };
    // Repeats the handshake on the new connection before the interrupted request is sent again. It
    // needs its own guard so that RECONNECT does not overwrite that request, and the initializing
    // flag for the length of the exchange.
    client.Session.OnReconnected = [&] {
        TRemoteRequestGuard nested(channel);
        channel.SetInitializingConnection(true);
        PackRequest(channel, REQUEST_RECONNECT, {Bytes<int64_t>(42900)});
        channel.Send();
        channel.Receive();
        channel.SetInitializingConnection(false);
        channel.CheckForException();
    };
    {
        TRemoteRequestGuard guard(channel);
        PackRequest(channel, REQUEST_OPENCURSOR, original);
        channel.SendReceive();
        channel.CheckForException();
        EXPECT_EQ(channel.UnpackValue<uint32_t>(), 5u);
        EXPECT_EQ(client.Session.Reconnects, 1);
        // The nested request ended without shrinking the running one's buffer.
        EXPECT_GT(sendBufferAfterNested, FramePieceSize);
    }
    // Once the outermost guard has ended, the large buffer is given back and the size returns to
    // one piece.
    EXPECT_EQ(channel.SendBufferSize(), FramePieceSize);
}

// A request whose reply is lost after the server read it whole: a read is
// sent again on the new connection, a change is not (the server may have
// run it) and the caller gets 11276 once the session is back.
TEST(RemoteChannel, OnlyReadsAreSentAgainWhenTheReplyIsLost) {
    struct Case {
        uint16_t Code;
        bool SentAgain;
    };
    for (const Case &c :
         {Case{REQUEST_GETNEXTRECORD, true}, Case{REQUEST_SETTOBOOKMARK, true}, Case{REQUEST_APPENDRECORD, false},
          Case{REQUEST_DELETERECORDBLOCK, false}, Case{REQUEST_ALTERTABLE, false}, Case{REQUEST_LOADFROMSTREAM, false},
          Case{REQUEST_EXECUTESTMT, false}, Case{REQUEST_SAVERESULT, false}, Case{REQUEST_PROCEDURE, false}}) {
        SCOPED_TRACE(c.Code);
        // Counts deliveries over both connections: 2 means the request was sent again, 1 that it
        // was not.
        int seen = 0;
        TScriptedServer server({[&](TScriptedPeer &peer) {
                                    EXPECT_EQ(peer.ReadRequest().Header.RequestCode, c.Code);
                                    ++seen;
                                    // The connection drops before the reply.
                                },
                                [&](TScriptedPeer &peer) {
                                    EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_RECONNECT);
                                    peer.Reply(0);
                                    if (!c.SentAgain) {
                                        // After the reconnect nothing more may arrive. A resent
                                        // change would break the silence here, where the error
                                        // code alone would not show it.
                                        EXPECT_TRUE(peer.Quiet(200));
                                        return;
                                    }
                                    EXPECT_EQ(peer.ReadRequest().Header.RequestCode, c.Code);
                                    ++seen;
                                    peer.Reply(0, {Bytes<uint32_t>(5)});
                                }});
        Client client(server);
        TRemoteChannel &channel = client.Channel();
        client.Session.OnReconnected = [&] {
            TRemoteRequestGuard nested(channel);
            channel.SetInitializingConnection(true);
            PackRequest(channel, REQUEST_RECONNECT, {Bytes<int64_t>(42900)});
            channel.Send();
            channel.Receive();
            channel.SetInitializingConnection(false);
            channel.CheckForException();
        };
        {
            TRemoteRequestGuard guard(channel);
            PackRequest(channel, c.Code, {Bytes<int32_t>(3)});
            uint16_t error = 0;
            try {
                channel.SendReceive();
                channel.CheckForException();
                EXPECT_EQ(channel.UnpackValue<uint32_t>(), 5u);
            } catch (const EDUVUZOEngineError &e) {
                error = e.ErrorCode();
            }
            // A resent read ends normally with the value 5. A change raises the error even though
            // the reconnect itself succeeded.
            EXPECT_EQ(error, c.SentAgain ? 0 : DUVUZO_REMOTECOMMLOST);
        }
        // The scripts increment the counter while the client runs, so it is read only after the
        // server has finished.
        server.Join();
        EXPECT_EQ(seen, c.SentAgain ? 2 : 1);
        // The session is restored once in both cases, also when the request is not repeated.
        EXPECT_EQ(client.Session.Reconnects, 1);
    }
}

// The first 20 bytes of a reply: the default signature digest and Total.
std::string FrameStart(uint32_t Total) {
    uint8_t digest[16];
    MD5DigestToBytes(MD5DigestOfString(DefaultEngineSignature), digest);
    return std::string(reinterpret_cast<const char *>(digest), 16) + Bytes(Total);
}

// The channel must reject these sizes from the announcement alone. The peer sends 100 more bytes
// and keeps the connection open, so the error for 31 or 33 cannot come from a frame that ended too
// soon.
TEST(RemoteChannel, RefusesAnnouncedTotalsBeforeAllocating) {
    const uint32_t totals[] = {0, 31, 33, 0xFFFFFFF8};
    for (uint32_t total : totals) {
        TScriptedServer server({[&](TScriptedPeer &peer) {
            peer.ReadRequest();
            peer.Write(FrameStart(total) + std::string(100, 'x'));
            peer.WaitForClose(20000);
        }});
        Client client(server);
        TRemoteRequestGuard guard(client.Channel());
        PackRequest(client.Channel(), REQUEST_PING);
        client.Channel().Send();
        EXPECT_EQ(ErrorOf([&] { client.Channel().Receive(); }), DUVUZO_REMOTECOMMLOST) << total;
        // An unchanged buffer shows that the refusal came before any growth, which matters most
        // for the size close to 4 GB.
        EXPECT_EQ(client.Channel().ReceiveBufferSize(), FramePieceSize) << total;
        EXPECT_EQ(client.Session.Disconnects, 1) << total;
    }
}

TEST(RemoteChannel, TheReceiveBufferGrowsOnlyAsBytesArrive) {
    // 209715200 bytes are announced, but only 100000 follow before the script ends and the
    // connection drops.
    const uint32_t announced = 200u << 20;
    TScriptedServer server({[&](TScriptedPeer &peer) {
        peer.ReadRequest();
        peer.Write(FrameStart(announced) + std::string(100000, 'x'));
    }});
    Client client(server);
    uint32_t atStart = 0;
    client.Session.OnReceive = [&](uint32_t, uint16_t) {
        // Zero marks "not recorded yet", so only the first report stores the size, before the
        // incoming data can have enlarged the buffer.
        if (atStart == 0)
            atStart = client.Channel().ReceiveBufferSize();
    };
    TRemoteRequestGuard guard(client.Channel());
    PackRequest(client.Channel(), REQUEST_PING);
    client.Channel().Send();
    EXPECT_EQ(ErrorOf([&] { client.Channel().Receive(); }), DUVUZO_REMOTECOMMLOST);
    EXPECT_EQ(atStart, FramePieceSize);
    // Growth has to follow the roughly 100000 bytes received; a buffer sized from the announcement
    // would be far beyond three pieces.
    EXPECT_LE(client.Channel().ReceiveBufferSize(), 3 * FramePieceSize);
}

TEST(RemoteChannel, BrokenRepliesRaiseWithoutHoldingMore) {
    // Both limits are 1 MiB, well below the 8 MiB that one of the replies inflates to.
    TRemoteLimits limits{1u << 20, 1u << 20};
    struct Case {
        const char *Name;
        std::function<std::string(TScriptedPeer &)> Reply;
        uint16_t Error;
        int Disconnects;
    };
    // The two unpacking errors keep the connection, while the cut frame costs it: there the
    // remaining bytes never come and the peer closes.
    const Case cases[] = {
        {"area announced beyond the frame", AreaBeyondTheFrame, DUVUZO_UNCOMPRESS, 0},
        {"a few kilobytes that inflate past the limit",
         [](TScriptedPeer &peer) {
             // Has to be set before the frame is built, since that is what makes the 8 MiB of
             // zeros shrink.
             peer.ClientCompression = 9;
             std::string frame = peer.ReplyFrame(0, {std::string(8u << 20, '\0')});
             // Checks the premise of the case: the frame itself is small, so only the inflated
             // size can break the limit.
             EXPECT_LT(frame.size(), 16u << 10);
             return frame;
         },
         DUVUZO_UNCOMPRESS, 0},
        {"a frame cut short",
         [](TScriptedPeer &peer) { return peer.ReplyFrame(0, {std::string(40, 'c')}).substr(0, 40); }, //
         DUVUZO_REMOTECOMMLOST, 1},
    };
    for (const Case &c : cases) {
        TScriptedServer server({[&](TScriptedPeer &peer) {
            peer.ReadRequest();
            peer.Write(c.Reply(peer));
        }});
        Client client(server, limits);
        TRemoteRequestGuard guard(client.Channel());
        PackRequest(client.Channel(), REQUEST_PING);
        client.Channel().Send();
        EXPECT_EQ(ErrorOf([&] { client.Channel().Receive(); }), c.Error) << c.Name;
        // The ceiling is the limit plus one piece, here 1 MiB plus FramePieceSize, however large
        // the inflated reply would have been.
        EXPECT_LE(client.Channel().ReceiveBufferSize(), limits.MaxParamAreaSize + FramePieceSize) << c.Name;
        EXPECT_EQ(client.Session.Disconnects, c.Disconnects) << c.Name;
    }
}

// When a wait expires the session is asked whether to stay. Staying goes on with the same frame,
// declining raises EAbort, and having no callback is reported as a lost connection; the last two
// also disconnect.
TEST(RemoteChannel, SilentOrStalledPeersAskTheTimeOutCallback) {
    struct Case {
        const char *Name;
        bool StallMidFrame;                  // else: no reply at all
        std::function<void(bool &)> Timeout; // unset: no time-out callback
        uint16_t Error;                      // 0 with Aborts false: the reply arrives
        bool Aborts;
    };
    const Case cases[] = {
        {"mid-frame, the callback stays", true, [](bool &Stay) { Stay = true; }, 0, false},
        {"mid-frame, no callback", true, nullptr, DUVUZO_REMOTECOMMLOST, false},
        {"mid-frame, the callback declines", true, [](bool &) {}, 0, true},
        {"no reply, the callback declines", false, [](bool &) {}, 0, true},
    };
    for (const Case &c : cases) {
        // Declared before the server so that the future outlives the script that waits on it.
        std::promise<void> clientDone;
        auto done = clientDone.get_future();
        // True only for the case that stays; in the others the peer sends nothing further.
        bool resumes = c.Error == 0 && !c.Aborts;
        TScriptedServer server({[&](TScriptedPeer &peer) {
            peer.ReadRequest();
            std::string reply = peer.ReplyFrame(0, {Bytes<uint32_t>(8)});
            if (c.StallMidFrame)
                peer.Write(reply.substr(0, 30));
            if (resumes) {
                // Past two time-outs of the client.
                std::this_thread::sleep_for(2500ms);
                // Sends exactly the bytes after the first 30, so the client must have kept its
                // partial frame through the time-outs at about one and two seconds.
                peer.Write(reply.substr(30));
            }
            // Holds the connection open until the client is done. Closing earlier would look like
            // a drop and hide the time-out; the 20 seconds only bound the wait.
            done.wait_for(20s);
        }});
        Client client(server);
        client.Channel().SetTimeOut(1);
        client.Session.OnTimeout = c.Timeout;
        TRemoteRequestGuard guard(client.Channel());
        PackRequest(client.Channel(), REQUEST_GETDATETIME);
        client.Channel().Send();
        bool aborted = false;
        uint16_t error = 0;
        try {
            client.Channel().Receive();
            EXPECT_EQ(client.Channel().UnpackValue<uint32_t>(), 8u) << c.Name;
        } catch (const rtl::EAbort &) {
            aborted = true;
        } catch (const EDUVUZOEngineError &e) {
            error = e.ErrorCode();
        }
        clientDone.set_value();
        // The session counts the question even when no callback is set, so this holds for that
        // case too.
        EXPECT_GE(client.Session.TimeoutsAsked, 1) << c.Name;
        EXPECT_EQ(error, c.Error) << c.Name;
        EXPECT_EQ(aborted, c.Aborts) << c.Name;
        // The condition covers the whole of "error or abort": either gives 1 disconnect, and the
        // resumed reply gives 0.
        EXPECT_EQ(client.Session.Disconnects, c.Error != 0 || c.Aborts ? 1 : 0) << c.Name;
    }
}

// The script never reads, so the socket buffers fill up and Send blocks partway through the 32
// MiB. The one-second time-out then ends it, as no callback is set to keep waiting.
TEST(RemoteChannel, APeerThatStopsReadingFailsTheSend) {
    std::promise<void> clientDone;
    auto done = clientDone.get_future();
    TScriptedServer server({[&](TScriptedPeer &) { done.wait_for(60s); }});
    Client client(server);
    client.Channel().SetTimeOut(1);
    TRemoteRequestGuard guard(client.Channel());
    PackRequest(client.Channel(), REQUEST_PUTBLOB, {std::string(32u << 20, 'b')});
    EXPECT_EQ(ErrorOf([&] { client.Channel().Send(); }), DUVUZO_REMOTECOMMLOST);
    EXPECT_EQ(client.Session.Disconnects, 1);
    // Releases the script only after the checks; otherwise its early end could break the
    // connection and cause the same error.
    clientDone.set_value();
}

// Advance returns a percentage only when the next step is reached, and it does not report 100.
// With step 5 of 1000, 49 is 4 percent and silent, 50 gives 5, and 990 gives a single 99 for the
// steps jumped over. Step 33 reports 33, 66 and 99; step 100 reports nothing; step 0 behaves like
// 1.
TEST(RemoteChannel, ProgressStepsAreReportedOnceEach) {
    struct Case {
        uint32_t Total;
        uint16_t Step;
        std::vector<uint32_t> Done;
        std::vector<int> Reported; // -1: nothing
    };
    const Case cases[] = {
        {1000, 5, {10, 49, 50, 60, 99, 100, 990, 1000}, {-1, -1, 5, -1, -1, 10, 99, -1}},
        {1000, 33, {330, 600, 660, 999}, {33, -1, 66, 99}},
        {1000, 100, {500, 999, 1000}, {-1, -1, -1}},
        {1000, 0, {10, 15, 20}, {1, -1, 2}},
    };
    for (const Case &c : cases) {
        TTransferProgress progress(c.Total, c.Step);
        for (size_t i = 0; i < c.Done.size(); ++i) {
            auto percent = progress.Advance(c.Done[i]);
            EXPECT_EQ(percent ? *percent : -1, c.Reported[i]) << "step " << c.Step << " at " << c.Done[i];
        }
    }
}

TEST(RemoteChannel, TransfersReportStartStepsAndEnd) {
    TScriptedServer server({[](TScriptedPeer &peer) {
        peer.ReadRequest();
        peer.Reply(0, {std::string(300000, 'p')});
    }});
    Client client(server);
    TRemoteRequestGuard guard(client.Channel());
    // Large in both directions, so that sending and receiving each pass through several steps.
    PackRequest(client.Channel(), REQUEST_SAVETOSTREAM, {std::string(300000, 'q')});
    client.Channel().SendReceive();
    for (const auto *reports : {&client.Session.Sent, &client.Session.Received}) {
        ASSERT_GE(reports->size(), 2u);
        EXPECT_EQ(reports->front(), (std::pair<uint32_t, uint16_t>{0, 0}));
        EXPECT_EQ(reports->back().second, 100);
        // At least, not exactly: the byte count also includes the framing around the value.
        EXPECT_GE(reports->back().first, 300000u);
        // Steps of at least 5 percent between the start and the end.
        for (size_t i = 1; i < reports->size(); ++i) {
            EXPECT_GT((*reports)[i].first, (*reports)[i - 1].first);
            // The closing report is exempt from the spacing, as 100 may come less than 5 points
            // after the last step, for example after 97.
            if (i + 1 < reports->size()) {
                EXPECT_GE((*reports)[i].second, (*reports)[i - 1].second + 5);
            }
        }
    }
}

// Tracing is a side channel: the callback throws for the request and for the reply, yet both must
// complete and the value must still be readable.
TEST(RemoteChannel, AThrowingTraceCallbackLeavesTheRequestWhole) {
    TScriptedServer server({[](TScriptedPeer &peer) {
        peer.ReadRequest();
        peer.Reply(0, {Bytes<uint8_t>(1)});
    }});
    Client client(server);
    client.Session.TracingOn = true;
    client.Session.TraceThrows = true;
    TRemoteRequestGuard guard(client.Channel());
    PackRequest(client.Channel(), REQUEST_TABLEEXISTS, {Bytes<int32_t>(1), "customer"});
    client.Channel().SendReceive();
    client.Channel().CheckForException();
    EXPECT_TRUE(client.Channel().UnpackBoolean());

    const auto &traces = client.Session.Traces;
    // Stops the test on a wrong count, because the lines below index both entries.
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_EQ(traces[0].EventType, TTraceEventType::teRequest);
    EXPECT_EQ(traces[0].RemoteRequestID, REQUEST_TABLEEXISTS);
    EXPECT_EQ(traces[0].RemoteRequestName, "REQUEST_TABLEEXISTS");
    EXPECT_EQ(traces[0].RemoteRequestSize, static_cast<int32_t>(client.Channel().LastRequestHeader().TotalRequestSize));
    EXPECT_EQ(traces[1].EventType, TTraceEventType::teReply);
    EXPECT_EQ(traces[1].RemoteReplyResultID, 0);
    EXPECT_EQ(traces[1].RemoteReplyResultName, "DUVUZO_NONE");
    // The reply carries one byte of data but is traced as 32, so the traced size covers the
    // framing as well.
    EXPECT_EQ(traces[1].RemoteReplySize, 27 + 5);
}

} // namespace
} // namespace engine::testing
