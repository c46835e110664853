/*
 * Tests the life of a remote session against scripted servers: connect, login, settings,
 * reconnect, ping, logout, and the local mode that uses no server. Each script handles one
 * connection and runs alongside the test, and a list of scripts stands for successive connections.
 * Results are passed back through captured variables, which are atomic where the test polls them
 * during the run and are otherwise read after Join or after a reply that orders the accesses.
 * Clients often sit in an inner block, since many scripts end only when the client closes the
 * connection.
 */
#include "engine/remote/remote_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <sstream>
#include <thread>

#include "engine/storage/errors/engine_error.h"
#include "engine/storage/os/os_layer.h"
#include "fake_session.h"
#include "platform/rtl/exceptions.h"
#include "scripted_server.h"
#include "session_client.h"
#include "test_data.h"

namespace engine::testing {
namespace {

using namespace std::chrono_literals;

// Waits up to 20 s for Condition; false when it never held.
bool Eventually(const std::function<bool()> &Condition) {
    // Polls every 10 ms. Condition is tried before the deadline is looked at, so it runs at least
    // once. It runs on the calling thread, so values that another thread writes must be atomic or
    // locked.
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!Condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Runs Action on this thread; a hang ends the test program instead of
// leaving the suite waiting.
void WithinTwentySeconds(const std::function<void()> &Action) {
    std::promise<void> done;
    std::thread watchdog([finished = done.get_future()]() mutable {
        // A call stuck on a lock cannot be interrupted from outside, so the failure is recorded
        // first and then the whole program is ended.
        if (finished.wait_for(20s) != std::future_status::ready) {
            ADD_FAILURE() << "the call never returned";
            std::abort();
        }
    });
    Action();
    // Wakes the watchdog at once, so the join does not sit out the 20 seconds.
    done.set_value();
    watchdog.join();
}

// The callback is asked when a credential is missing and again after a refusal, but not after the
// third one. "three refusals" thus has three login requests and only two callback calls: "bad" is
// sent first, then "pw" twice.
TEST(RemoteSession, LoginAsksForMissingCredentialsAndGivesUpAfterThreeRefusals) {
    struct Case {
        const char *Name;
        const char *User, *Password;
        bool Callback;                 // supplies "ana" and "pw"
        uint16_t ConnectRefusal;       // 0: the connect is accepted
        // Its length is also the exact number of login requests expected.
        std::vector<uint16_t> Answers; // the server's answer to each login request
        // 0 when Open is to succeed. Connected and LoggedIn are both expected to follow from it:
        // true for 0, false otherwise.
        uint16_t Error;
        int CallbackCalls;
        // Null in the rows where no login request is sent at all.
        const char *LastPassword; // of the last login request
    };
    const Case cases[] = {
        {"credentials set", "ana", "pw", true, 0, {0}, 0, 0, "pw"},
        {"password missing", "ana", "", true, 0, {0}, 0, 1, "pw"},
        {"nothing and no callback", "", "", false, 0, {}, DUVUZO_REMOTEINVLOGIN, 0, nullptr},
        {"refused, then no callback", "ana", "bad", false, 0, {11287}, DUVUZO_REMOTEINVLOGIN, 0, "bad"},
        {"refused twice, then right", "ana", "bad", true, 0, {11287, 11287, 0}, 0, 2, "pw"},
        {"three refusals", "ana", "bad", true, 0, {11287, 11287, 11287}, DUVUZO_REMOTEINVLOGIN, 2, "pw"},
        {"logins denied", "ana", "pw", true, 0, {DUVUZO_REMOTENOLOGIN}, DUVUZO_REMOTENOLOGIN, 0, "pw"},
        {"connect refused", "ana", "pw", true, DUVUZO_REMOTEVERSION, {}, DUVUZO_REMOTEVERSION, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::pair<std::string, std::string>> logins;
        TScriptedServer server({[&](TScriptedPeer &peer) {
            if (c.ConnectRefusal != 0) {
                // The request is read by hand here because AcceptConnect would accept it.
                peer.ReadRequest();
                peer.Reply(c.ConnectRefusal);
            } else {
                peer.AcceptConnect();
                for (uint16_t answer : c.Answers) {
                    logins.push_back(peer.ReadLogin());
                    peer.Reply(answer);
                }
            }
            // Nothing more: the client closes, now or when the test ends.
            EXPECT_TRUE(peer.ReadFrame().empty());
        }});
        {
            TSessionClient client(server.Port());
            client.Session.SetUserName(c.User);
            client.Session.SetPassword(c.Password);
            int calls = 0;
            if (c.Callback)
                client.Session.SetLoginCallback(
                    5, [&](TCallbackClientData ClientData, std::string &User, std::string &Password) {
                        // The value given when the callback was registered has to come back with
                        // each call.
                        EXPECT_EQ(ClientData, 5u);
                        ++calls;
                        User = "ana";
                        Password = "pw";
                        return true;
                    });
            EXPECT_EQ(ErrorOf([&] { client.Open(); }), c.Error);
            EXPECT_EQ(calls, c.CallbackCalls);
            EXPECT_EQ(client.Session.Connected(), c.Error == 0);
            EXPECT_EQ(client.Session.LoggedIn(), c.Error == 0);
        }
        server.Join();
        // Must stop the test on a mismatch: back() below is undefined for an empty list.
        ASSERT_EQ(logins.size(), c.Answers.size());
        if (c.LastPassword != nullptr) {
            EXPECT_EQ(logins.back(), (std::pair<std::string, std::string>("ana", c.LastPassword)));
        }
    }
}

// Covers what the connect request carries and how the announced version steers the client
// afterwards. RemoveAllRemoteMemoryTables sends a request at 4.22 and 4.23 but none at 4.00 and
// 4.19.
TEST(RemoteSession, ConnectSendsWhoTheClientIsAndReadsTheServersVersion) {
    struct Case {
        int64_t Version; // in hundredths
        bool MemoryTablesRequest;
        // The build the client reports. The script passes only a version in each row, so the step
        // from 0 at 4.22 to 3 at 4.23 depends on the version alone.
        int32_t Build;
        const char *Text;
    };
    const Case cases[] = {
        {400, false, 0, "4.00 Build 0"},
        {419, false, 0, "4.19 Build 0"},
        {422, true, 0, "4.22 Build 0"},
        {423, true, 3, "4.23 Build 3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Text);
        TScriptedRequest connect;
        TScriptedServer server({[&](TScriptedPeer &peer) {
            connect = peer.AcceptConnect({.Version = EngineVersion(c.Version)});
            peer.ReadLogin();
            peer.Reply(0);
            if (c.MemoryTablesRequest) {
                TScriptedRequest request = peer.ReadRequest();
                EXPECT_EQ(request.Header.RequestCode, REQUEST_DELALLMEMTABLES);
                EXPECT_EQ(request.Params, (TParams{OsGetComputerName()}));
                peer.Reply(0);
            }
            EXPECT_TRUE(peer.ReadFrame().empty());
        }});
        // Taken on this thread because Open runs here too, and the connect request carries its
        // caller's thread id.
        uint32_t connectingThread = OsGetThreadID();
        {
            TSessionClient client(server.Port());
            client.Open();
            // For the two older versions this must send nothing: the script's next read then
            // expects the end of the connection.
            client.Session.RemoveAllRemoteMemoryTables();
            EXPECT_EQ(client.Session.RemoteID(), 7);
            EXPECT_EQ(client.Session.RemoteEngineBuildNumber(), c.Build);
            EXPECT_EQ(client.Session.GetRemoteEngineVersion(), c.Text);
        }
        server.Join();
        // The first parameter is the client's own version, 4.29 as the raw value 42900 in eight
        // bytes, whatever version the server announced. Computer name and process id are joined
        // into one string.
        EXPECT_EQ(connect.Params,
                  (TParams{Bytes<int64_t>(42900), std::string(1, '\0'),
                           OsGetComputerName() + std::to_string(OsGetProcessID()), Bytes(connectingThread)}));
    }
}

// Two decimals are the minimum, not a fixed width: 4 becomes 4.00, while the raw value 42501 keeps
// all four as 4.2501.
TEST(RemoteSession, VersionTextShowsAtLeastTwoDecimals) {
    EXPECT_EQ(RemoteEngineVersionText(EngineVersion(429), 3), "4.29 Build 3");
    EXPECT_EQ(RemoteEngineVersionText(EngineVersion(400), 0), "4.00 Build 0");
    EXPECT_EQ(RemoteEngineVersionText(EngineVersion(410), 12), "4.10 Build 12");
    EXPECT_EQ(RemoteEngineVersionText(rtl::Currency::FromRaw(42501), 1), "4.2501 Build 1");
}

// The login blocks of golden_session.txt, written with openssl by
// tests/data/remote/make_golden_session.py.
TEST(RemoteSession, TheCredentialsBlockIsEncryptedAndWipedAfterLogin) {
    std::istringstream lines(testsupport::ReadTestData("remote/golden_session.txt"));
    // Counted so that a data file without matching rows cannot let the test pass unnoticed.
    int rows = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string kind, user, password, plain, cipher;
        fields >> kind >> user >> password >> plain >> cipher;
        // Checked before any other column is used, so rows of other kinds may have fewer or
        // different columns.
        if (kind != "credentials")
            continue;
        ++rows;
        SCOPED_TRACE(FromHex(user));
        TScriptedRequest login;
        TScriptedServer server({[&](TScriptedPeer &peer) {
            peer.AcceptConnect();
            login = peer.ReadRequest();
            peer.Reply(0);
            // Keeps the connection up while the test inspects the client, which is still logged in
            // at that point.
            peer.WaitForClose(20000);
        }});
        TSessionClient client(server.Port());
        client.Session.SetUserName(FromHex(user));
        client.Session.SetPassword(FromHex(password));
        client.Open();
        // Needs no Join: the script stores the request before it sends the reply that lets Open
        // return.
        EXPECT_EQ(login.Header.RequestCode, REQUEST_LOGIN);
        EXPECT_EQ(login.Params,
                  (TParams{Bytes<uint32_t>(static_cast<uint32_t>(FromHex(cipher).size())), FromHex(cipher)}));
        // Takes in the whole send buffer, not just the last frame, so that neither the cipher
        // block nor its plain text can linger in an unused part.
        std::string sendBuffer(reinterpret_cast<const char *>(client.Session.Channel().GetSendBuffer()),
                               client.Session.Channel().SendBufferSize());
        EXPECT_EQ(sendBuffer.find(FromHex(cipher)), std::string::npos);
        EXPECT_EQ(sendBuffer.find(FromHex(plain)), std::string::npos);
    }
    EXPECT_EQ(rows, 2);
}

// Only three requests may arrive: the explicit SetSessionParams and the two changes that alter a
// value after login. Each carries the full set of parameters, not just the changed one.
TEST(RemoteSession, SettingsGoToTheServerOnlyWhenTheyChange) {
    TParams defaults{std::string(1, '\0'), std::string(1, '\0'), std::string(1, '\x0f'),
                     Bytes<uint16_t>(100), std::string(1, '\0'), Bytes<uint16_t>(20)};
    // Index 2 is LockRetries and index 5 is Progress. The last request still includes the earlier
    // LockRetries change because the values accumulate.
    TParams changed = defaults;
    changed[2] = std::string(1, '\x10');
    changed[5] = Bytes<uint16_t>(4);
    std::vector<TParams> seen;
    TScriptedServer server({[&](TScriptedPeer &peer) {
        peer.AcceptConnect();
        // From the login on every frame is enciphered, both ways.
        peer.EncryptWith();
        peer.ReadLogin();
        peer.Reply(0);
        for (int i = 0; i < 3; ++i) {
            TScriptedRequest request = peer.ReadRequest();
            EXPECT_EQ(request.Header.RequestCode, REQUEST_SESSIONPARAMS);
            seen.push_back(request.Params);
            peer.Reply(0);
        }
        EXPECT_TRUE(peer.ReadFrame().empty());
    }});
    {
        TSessionClient client(server.Port());
        client.Session.SetIsEncrypted(true);
        TRemoteSessionParams &params = client.Owner.Params;
        // Not logged in yet: nothing travels.
        client.Session.ChangeSetting(params.LockWait, uint16_t(250));
        // Back to the default of 100, so the first request seen by the server equals defaults.
        client.Session.ChangeSetting(params.LockWait, uint16_t(100));
        client.Open();
        // Sends the set although nothing has changed, which makes it the first of the three
        // requests.
        client.Session.SetSessionParams();
        // 15 is the current value, and so is the false below, so neither call sends anything; 16
        // does, as does the first of the two calls with 4.
        client.Session.ChangeSetting(params.LockRetries, uint8_t(15));
        client.Session.ChangeSetting(params.ForceBufferFlush, false);
        client.Session.ChangeSetting(params.LockRetries, uint8_t(16));
        client.Session.ChangeSetting(params.Progress, uint16_t(4));
        client.Session.ChangeSetting(params.Progress, uint16_t(4));
        // A connection property cannot change while connected.
        client.Session.SetIsEncrypted(false);
        EXPECT_TRUE(client.Session.IsEncrypted());
    }
    server.Join();
    TParams retries = defaults;
    retries[2] = std::string(1, '\x10');
    EXPECT_EQ(seen, (std::vector<TParams>{defaults, retries, changed}));
}

// The two scripts are two successive connections. The first takes a request and drops it
// unanswered; the client then opens the second, asks to resume session 7 and repeats the same
// frame. The caller just sees its call succeed.
TEST(RemoteSession, ALostConnectionResumesTheServerSessionAndResendsThePendingFrame) {
    std::string pending;
    TScriptedRequest connect, reconnect;
    TScriptedServer server({[&](TScriptedPeer &peer) {
                                connect = peer.AcceptConnect();
                                peer.ReadLogin();
                                peer.Reply(0);
                                // Kept as raw bytes rather than parsed, to be compared with the
                                // frame that is sent again.
                                pending = peer.ReadFrame();
                                // The connection drops before the reply.
                            },
                            [&](TScriptedPeer &peer) {
                                reconnect = peer.ReadRequest();
                                peer.Reply(0);
                                EXPECT_EQ(peer.ReadFrame(), pending) << "the pending request, byte for byte";
                                peer.Reply(0, {Bytes<int32_t>(41), std::string(1, '\1')});
                                EXPECT_TRUE(peer.ReadFrame().empty());
                            }});
    // Declared outside the block because destroying the client still adds the final disconnect to
    // it.
    std::vector<TTraceEventType> traces;
    {
        TSessionClient client(server.Port());
        client.Open();
        client.Session.SetTracing(true);
        client.Session.SetTraceCallback(0, [&](TCallbackClientData, const TDataTraceRecord &Record) {
            // Requests and replies are kept out of the list, but their user and address are
            // checked like those of the other events.
            if (Record.EventType != TTraceEventType::teRequest && Record.EventType != TTraceEventType::teReply)
                traces.push_back(Record.EventType);
            EXPECT_EQ(Record.RemoteUser, "ana");
            EXPECT_EQ(Record.RemoteAddress, "127.0.0.1");
        });
        // Another thread than the one that connected meets the lost connection.
        TRemoteDataDirectoryInfo info;
        // A thread of its own gives the call a different thread id from Open's, so the checks
        // below can tell the stored id from the current one. Joining it at once makes info ready
        // to read.
        std::thread([&] { info = client.Session.OpenRemoteDataDirectory("sales", true, true); }).join();
        EXPECT_EQ(info.RemoteID, 41);
        EXPECT_TRUE(info.ReadOnly);
        EXPECT_TRUE(client.Session.Connected());
    }
    server.Join();
    // Stops the test before the indexing below could run past the end.
    ASSERT_EQ(reconnect.Params.size(), 5u);
    EXPECT_EQ(reconnect.Header.RequestCode, REQUEST_RECONNECT);
    EXPECT_EQ(reconnect.Params[0], Bytes<int64_t>(42900));
    EXPECT_EQ(reconnect.Params[1], Bytes<int32_t>(7)) << "the server session's id";
    EXPECT_EQ(reconnect.Params[2], std::string(1, '\0'));
    // The session id at index 1 moves the later parameters up by one, so the connect request's 2
    // and 3 are 3 and 4 here.
    EXPECT_EQ(reconnect.Params[3], connect.Params[2]);
    EXPECT_EQ(reconnect.Params[4], connect.Params[3]) << "the thread id the connect request carried";
    EXPECT_EQ(traces, (std::vector<TTraceEventType>{TTraceEventType::teDisconnect, TTraceEventType::teReconnect,
                                                    TTraceEventType::teDisconnect}));
}

// Two requests follow a lost connection, to show what is remembered between them. A plain refusal
// by the callback is asked for again, two calls in all; with StopAsking set the second request
// fails without asking, so the count stays at 1.
TEST(RemoteSession, ReconnectingCanBeDeclinedOrRefused) {
    struct Case {
        const char *Name;
        bool Callback, Continue, StopAsking;
        uint16_t Refusal; // the server's answer to the reconnect request
        uint16_t Error;   // 0: a silent abort
        int Asked;        // after two requests
    };
    const Case cases[] = {
        {"declined", true, false, false, 0, 0, 2},
        {"declined for good", true, false, true, 0, 0, 1},
        {"refused by the server", false, true, false, DUVUZO_REMOTECONNECT, DUVUZO_REMOTECONNECT, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // The script ends after the login, which drops the connection before the first request.
        std::vector<TScriptedServer::TScript> scripts{[](TScriptedPeer &peer) { peer.AcceptSession(); }};
        // A refusing server is asked once for each of the two requests.
        for (int i = 0; c.Refusal != 0 && i < 2; ++i)
            scripts.push_back([&](TScriptedPeer &peer) {
                EXPECT_EQ(peer.ReadRequest().Header.RequestCode, REQUEST_RECONNECT);
                peer.Reply(c.Refusal);
                EXPECT_TRUE(peer.ReadFrame().empty());
            });
        TScriptedServer server(scripts);
        TSessionClient client(server.Port());
        int asked = 0;
        if (c.Callback)
            client.Session.SetReconnectCallback(0, [&](TCallbackClientData, bool &Continue, bool &StopAsking) {
                ++asked;
                // The flag comes in as true, so a callback that leaves it alone lets the reconnect
                // go ahead.
                EXPECT_TRUE(Continue);
                Continue = c.Continue;
                StopAsking = c.StopAsking;
            });
        client.Open();
        for (int i = 0; i < 2; ++i) {
            if (c.Error != 0)
                EXPECT_EQ(ErrorOf([&] { client.Session.AddPassword("secret"); }), c.Error);
            else
                EXPECT_THROW(client.Session.AddPassword("secret"), rtl::EAbort);
        }
        EXPECT_EQ(asked, c.Asked);
        EXPECT_FALSE(client.Session.Connected());
        // A lost connection does not end the login, so a later request may still try to resume the
        // session.
        EXPECT_TRUE(client.Session.LoggedIn());
        server.Join();
    }
}

// Lets two pings through, then holds back the reply to an ordinary request for 2.5 seconds. The
// line must stay quiet meanwhile, and the next request to arrive must be a ping.
TEST(RemoteSession, PingsEverySecondButNeverInTheMiddleOfARequest) {
    // This and done are atomic because the test polls them while the script writes them. The two
    // plain variables after them are read only after Join.
    std::atomic<int> pings{0};
    std::atomic<bool> done{false};
    bool quietDuringRequest = false;
    uint16_t afterRequest = 0;
    TScriptedServer server({[&](TScriptedPeer &peer) {
        peer.AcceptSession();
        for (TScriptedRequest request = peer.ReadRequest();; request = peer.ReadRequest()) {
            if (request.Header.RequestCode == REQUEST_PING) {
                EXPECT_TRUE(request.Params.empty());
                ++pings;
                // A ping gets no reply; the client must not wait for one.
                continue;
            }
            EXPECT_EQ(request.Header.RequestCode, REQUEST_ADDPASSWORD);
            // A slow request: more than two ping intervals go by meanwhile.
            quietDuringRequest = peer.Quiet(2500);
            peer.Reply(0);
            break;
        }
        afterRequest = peer.ReadRequest().Header.RequestCode;
        done = true;
        peer.WaitForClose(20000);
    }});
    {
        TSessionClient client(server.Port());
        client.Session.SetPingInterval(1);
        client.Session.SetPing(true);
        client.Open();
        // Two pings, not one, to show that the timer fires repeatedly.
        ASSERT_TRUE(Eventually([&] { return pings >= 2; }));
        // A ping comes due while the request runs: the request's own
        // progress is still reported.
        std::vector<uint16_t> received;
        client.Session.SetReceiveCallback(
            0, [&](TCallbackClientData, uint32_t, uint16_t PercentDone) { received.push_back(PercentDone); });
        client.Session.AddPassword("secret");
        EXPECT_EQ(received, (std::vector<uint16_t>{0, 100}));
        // Keeps the client alive until the script has read the request after the slow one; leaving
        // the block earlier would close the connection under it.
        ASSERT_TRUE(Eventually([&] { return done.load(); }));
    }
    server.Join();
    EXPECT_TRUE(quietDuringRequest);
    EXPECT_EQ(afterRequest, REQUEST_PING);
}

// No call of the test itself touches the server after Disconnect, so the second connection can
// only come from the ping. The reconnect request must precede the ping that caused it.
TEST(RemoteSession, APingAfterALostConnectionReconnects) {
    std::vector<uint16_t> codes;
    std::atomic<bool> pinged{false};
    TScriptedServer server({[](TScriptedPeer &peer) { peer.AcceptSession(); },
                            [&](TScriptedPeer &peer) {
                                codes.push_back(peer.ReadRequest().Header.RequestCode);
                                // Answers the reconnect, which the client waits for; the ping
                                // after it is left unanswered.
                                peer.Reply(0);
                                codes.push_back(peer.ReadRequest().Header.RequestCode);
                                pinged = true;
                                peer.WaitForClose(20000);
                            }});
    // Written on whichever thread runs the callback and read only after the client is gone.
    std::thread::id reconnectThread;
    {
        TSessionClient client(server.Port());
        // Leaves both flags as they came in, so the reconnect proceeds; its one purpose is to note
        // the thread.
        client.Session.SetReconnectCallback(
            0, [&](TCallbackClientData, bool &, bool &) { reconnectThread = std::this_thread::get_id(); });
        client.Open();
        // Closes the connection but keeps the login, which gives the ping a session to resume.
        client.Session.Disconnect();
        EXPECT_TRUE(client.Session.LoggedIn());
        client.Session.SetPingInterval(1);
        client.Session.SetPing(true);
        ASSERT_TRUE(Eventually([&] { return pinged.load(); }));
        EXPECT_TRUE(client.Session.Connected());
    }
    server.Join();
    EXPECT_EQ(codes, (std::vector<uint16_t>{REQUEST_RECONNECT, REQUEST_PING}));
    EXPECT_NE(reconnectThread, std::this_thread::get_id()) << "the ping thread reconnected";
}

// Watches the process's thread count. Pinging takes two threads, and each change of the interval
// must end with those two, not with an additional pair.
TEST(RemoteSession, ANewPingIntervalLeavesOnePingThread) {
    TScriptedServer server({[](TScriptedPeer &peer) {
        peer.AcceptSession();
        peer.WaitForClose(20000);
    }});
    TSessionClient client(server.Port());
    // Long intervals throughout, so that in a normal run no ping comes due and disturbs the count.
    client.Session.SetPingInterval(30);
    client.Open();
    // A thread that has been joined may linger in the list for a moment.
    size_t idle = ThreadCount();
    // The idle count was taken after Open with ping off, so it already includes the server's
    // thread.
    client.Session.SetPing(true);
    EXPECT_TRUE(Eventually([&] { return ThreadCount() == idle + 2; })) << "the ping thread and the timer's";
    // Each value differs from the one in force before it, so the interval really changes in each
    // round. A thread left over from an earlier round would keep the count above idle + 2.
    for (uint16_t interval : {20, 40, 30}) {
        client.Session.SetPingInterval(interval);
        EXPECT_TRUE(Eventually([&] { return ThreadCount() == idle + 2; })) << interval;
    }
    client.Session.SetPing(false);
    EXPECT_TRUE(Eventually([&] { return ThreadCount() == idle; }));
}

// Guards against a deadlock: the caller holds the request lock and stops the ping, while the ping
// is waiting for that same lock.
TEST(RemoteSession, StopPingReturnsWhileTheCallerHoldsTheRequestLock) {
    TScriptedServer server({[](TScriptedPeer &peer) {
        peer.AcceptSession();
        peer.WaitForClose(20000);
    }});
    TSessionClient client(server.Port());
    client.Session.SetPingInterval(1);
    client.Session.SetPing(true);
    client.Open();
    // As a callback in the middle of a request would: the ping that comes
    // due meanwhile waits for the lock.
    TRemoteChannel &channel = client.Session.Channel();
    channel.StartRemoteRequest();
    // Makes sure the stop below meets a ping under way and not just a waiting timer.
    ASSERT_TRUE(Eventually([&] { return client.Session.Pinging(); }));
    // The lock is still held here, so a stop that waited for the ping to be sent would never
    // return. The watchdog turns that into a failure.
    WithinTwentySeconds([&] { client.Session.SetPing(false); });
    channel.EndRemoteRequest();
    EXPECT_FALSE(client.Session.Pinging());
}

TEST(RemoteSession, DestroyingAPingingSessionStopsItsThreadsFirst) {
    std::atomic<int> pings{0};
    TScriptedServer server({[&](TScriptedPeer &peer) {
        peer.AcceptSession();
        // Runs until the connection ends. Nothing but pings is sent after the login, so counting
        // frames counts pings.
        while (!peer.ReadFrame().empty())
            ++pings;
    }});
    // The server's thread, which ends once the client has gone, counts here.
    size_t before = ThreadCount();
    {
        // Held by pointer so that the test can choose the moment of destruction, right after a
        // ping has been seen.
        auto client = std::make_unique<TSessionClient>(server.Port());
        client->Session.SetPingInterval(1);
        client->Session.SetPing(true);
        client->Open();
        ASSERT_TRUE(Eventually([&] { return pings >= 1; }));
        // No logout: the session goes while its timer runs.
        client.reset();
    }
    server.Join();
    // The earlier count includes the server's thread, which has ended by now, hence one less. A
    // ping or timer thread that outlived the session would make the number too high.
    EXPECT_TRUE(Eventually([&] { return ThreadCount() == before - 1; }));
}

// After a logout both flags are false, unlike after Disconnect, which keeps the login. The request
// still has to reach the server before the client closes.
TEST(RemoteSession, LogoutSendsItsRequestAndReadsNothing) {
    TScriptedRequest logout;
    bool closed = false;
    TScriptedServer server({[&](TScriptedPeer &peer) {
        peer.AcceptSession();
        logout = peer.ReadRequest();
        // No reply: the server closes the connection.
        closed = peer.WaitForClose(20000);
    }});
    TSessionClient client(server.Port());
    // Switched on so that Logout has ping threads to stop as well.
    client.Session.SetPing(true);
    client.Open();
    // The script sends no reply, so a Logout that waited for one could not finish normally.
    client.Session.Logout();
    EXPECT_FALSE(client.Session.LoggedIn());
    EXPECT_FALSE(client.Session.Connected());
    EXPECT_FALSE(client.Session.Pinging());
    server.Join();
    EXPECT_EQ(logout.Header.RequestCode, REQUEST_LOGOUT);
    EXPECT_TRUE(logout.Params.empty());
    EXPECT_TRUE(closed);
}

TEST(RemoteSession, LogoutIsQuietWhenTheServerIsGone) {
    // On the heap, so that it can be destroyed while the client still exists.
    auto server = std::make_unique<TScriptedServer>(
        std::vector<TScriptedServer::TScript>{[](TScriptedPeer &peer) { peer.AcceptSession(); }});
    TSessionClient client(server->Port());
    client.Open();
    client.Session.Disconnect();
    EXPECT_TRUE(client.Session.LoggedIn()) << "kept for a reconnect";
    server.reset();
    // Without a connection and without a server to reconnect to, the logout request cannot be
    // delivered; the session must close all the same and keep quiet about it.
    EXPECT_NO_THROW(client.Session.Logout());
    EXPECT_FALSE(client.Session.Connected());
}

// The same calls that travel in a remote session must succeed here without a connection: lists
// come back empty, the count as 0 and the name as an empty string.
TEST(RemoteSession, ALocalSessionOpensNoSocket) {
    // Has no scripts to play. It provides a real port, so that an attempt to connect would be
    // noticed at the end.
    TScriptedServer server({});
    TSessionClient client(server.Port());
    client.Session.SetIsRemote(false);
    client.Open();
    client.Session.SetSessionParams();
    client.Session.AddPassword("secret");
    // Filled beforehand so that a list the call clears can be told from one it leaves alone; the
    // result values below are prepared the same way.
    std::vector<std::string> names{"stale"};
    client.Session.GetRemoteUserNames(names);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(client.Session.GetRemoteLogCount(), 0);
    EXPECT_EQ(client.Session.GetRemoteServerName(), "");
    TProcedureParams results;
    results.Values = {1, 2, 3};
    client.Session.CallRemoteProcedure("Totals", TProcedureParams{}, results);
    EXPECT_TRUE(results.Values.empty());
    client.Session.Logout();
    EXPECT_FALSE(client.Session.Connected());
    // Checked last, so that it covers all calls above, Logout included.
    EXPECT_FALSE(server.PendingConnection());
}

} // namespace
} // namespace engine::testing
