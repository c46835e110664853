// Remote sessions against the real server: connect, login, reconnect,
// logout, the session requests, dead sessions and their sweep.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "engine/remote/request_codes.h"
#include "engine/server/server_thread.h"
#include "engine/sessions/data_session.h"
#include "engine/storage/file_operations.h"
#include "engine/storage/memory_file.h"
#include "server_fixture.h"
#include "session_client.h"

namespace engine::testing {
namespace {

// Matches a whole text, not a part of one: "Login" does not match "Login denied". The expected
// text must therefore be the complete record.
bool Contains(const std::vector<std::string> &Texts, std::string_view Text) {
    return std::find(Texts.begin(), Texts.end(), Text) != Texts.end();
}

// One session from connect to logout, checked from three sides that must agree: the client's view,
// the server's counts and the log. The session count and the connected count differ only for a
// session whose connection has dropped, so here they move together.
TEST(ServerSessions, ARemoteSessionConnectsLogsInAndOut) {
    TServerFixture f;
    TSessionClient client(f.Port());
    client.Open();
    EXPECT_EQ(f.Server->GetServerSessionCount(), 1);
    EXPECT_EQ(f.Server->GetServerConnectedSessionCount(), 1);
    EXPECT_EQ(client.Session.RemoteEngineVersion(), EngineVersion(429));
    EXPECT_EQ(client.Session.RemoteEngineBuildNumber(), 1);
    // Both this id and the log's ClientSession are cast to 32 unsigned bits, so the filter below
    // compares like with like whatever the sign of the original values.
    uint32_t id = static_cast<uint32_t>(client.Session.RemoteID());
    EXPECT_NE(id, 0u);
    EXPECT_EQ(f.Server->Configuration().CurConnections("ana"), 1);
    client.Session.Logout();
    // The server ends the connection on its own thread, after the client has returned from Logout.
    // Without this wait the zero counts and the last log record could be checked too early.
    ASSERT_TRUE(TServerFixture::WaitFor([&] { return f.Server->ConnectionCount() == 0; }));
    EXPECT_EQ(f.Server->GetServerSessionCount(), 0);
    EXPECT_EQ(f.Server->GetServerConnectedSessionCount(), 0);
    EXPECT_EQ(f.Server->Configuration().CurConnections("ana"), 0);
    std::vector<std::string> texts;
    // The log also holds records that belong to no session, such as the listener's start, so only
    // this id's records are compared, in the order they were written.
    for (const TDataLogRecord &record : f.Records())
        if (static_cast<uint32_t>(record.ClientSession) == id)
            texts.push_back(record.Text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Connection accepted", "Login", "Logout", "Connection closed"}));
}

// The cases sit on both sides of the accepted range: 399 and 500 are refused, 400 to 429 pass. The
// accepted reply carries two parameters for 400 and 408 and three for 423 and 429, so an older
// client must not be sent the third one.
TEST(ServerSessions, ConnectChecksVersionAndAddress) {
    struct Case {
        int64_t VersionHundredths;
        uint16_t Code;
        size_t ReplyParams;
    } cases[] = {{500, DUVUZO_REMOTEVERSION, 0},
                 {399, DUVUZO_REMOTEVERSION, 0},
                 {400, 0, 2},
                 {408, 0, 2},
                 {423, 0, 3},
                 {429, 0, 3}};
    TServerFixture f;
    // Each case needs a connection of its own, because a refused version also closes the
    // connection it came on.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.VersionHundredths);
        TRawClient raw(f.Port());
        raw.Version = EngineVersion(c.VersionHundredths);
        // The connect request is put together by hand here because the test needs the reply's code
        // and its parameter count.
        TRawReply reply =
            raw.Request(REQUEST_CONNECTPARAMS, {Bytes(raw.Version.Raw()), Bytes<uint8_t>(0), "PC", Bytes(1u)});
        EXPECT_EQ(reply.Code, c.Code);
        EXPECT_EQ(reply.Params.size(), c.ReplyParams);
        if (c.Code != 0) {
            EXPECT_TRUE(raw.ClosedWithoutReply());
        }
    }
    // The pattern covers the loopback address of every client here, so it can only be set after
    // the version cases. Version 429 passed above, which leaves the address as the reason for this
    // refusal.
    f.SetSettings([](TServerConfig &Config) { Config.BlockedAddresses = {"127.*"}; });
    TRawClient blocked(f.Port());
    TRawReply reply =
        blocked.Request(REQUEST_CONNECTPARAMS, {Bytes(EngineVersion(429).Raw()), Bytes<uint8_t>(0), "PC", Bytes(1u)});
    // The refusal is a reply to the connect request: the client learns the code first, and the
    // connection closes after it.
    EXPECT_EQ(reply.Code, DUVUZO_REMOTEADDRESSBLOCK);
    EXPECT_TRUE(blocked.ClosedWithoutReply());
    EXPECT_TRUE(Contains(f.Texts(), "Connection rejected, address is blocked"));
    EXPECT_TRUE(Contains(f.Texts(), "Connection rejected, incorrect client version"));
    // The accepted clients of the loop connected but never logged in, so their sessions must go
    // once the server notices that the connections have ended.
    ASSERT_TRUE(TServerFixture::WaitFor([&] { return f.Server->GetServerSessionCount() == 0; }));
}

// Three kinds of refusal with different codes: a block that gives no valid login, a user who is at
// his connection limit, and a server that denies logins altogether.
TEST(ServerSessions, LoginRefusals) {
    TServerFixture f;
    // The final 1 is the connection limit that the second login of this user runs into below.
    f.Server->Configuration().AddUser("solo", "pw", "", false, 1);
    // Cut to 7 bytes below, this valid block is no longer a multiple of 8. The 520 byte case is 65
    // times 8, so there only the size is out of range. All seven cases get the same code, so the
    // reply does not tell an unknown user from a wrong password.
    std::string good = TRawClient::LoginBlock("ana", "pw", "quirkmonday");
    std::string runsPast = good;
    struct Case {
        const char *Name;
        std::string Block;
        uint16_t Code;
    } cases[] = {
        {"wrong password", TRawClient::LoginBlock("ana", "PW", "quirkmonday"), DUVUZO_REMOTEINVLOGIN},
        {"unknown user", TRawClient::LoginBlock("zed", "pw", "quirkmonday"), DUVUZO_REMOTEINVLOGIN},
        {"wrong key", TRawClient::LoginBlock("ana", "pw", "other"), DUVUZO_REMOTEINVLOGIN},
        {"empty block", "", DUVUZO_REMOTEINVLOGIN},
        {"not whole blocks", good.substr(0, 7), DUVUZO_REMOTEINVLOGIN},
        {"over 512 bytes", std::string(520, 'x'), DUVUZO_REMOTEINVLOGIN},
        {"lengths past the block", TRawClient::LoginBlock(std::string(200, 'a'), "", "quirkmonday").substr(0, 8),
         DUVUZO_REMOTEINVLOGIN},
    };
    // One connection serves all the cases, which shows that a failed login leaves no state behind
    // that would spoil the next attempt.
    TRawClient raw(f.Port());
    raw.Connect();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TRawReply reply = raw.Request(REQUEST_LOGIN, {Bytes(static_cast<uint32_t>(c.Block.size())), c.Block});
        EXPECT_EQ(reply.Code, c.Code);
    }
    // A refused login leaves the connection open; the next one succeeds once.
    EXPECT_EQ(raw.Login("ana", "pw"), 0);
    // A login on a session that is already logged in is an invalid request even with the right
    // password, and it must not count the user a second time.
    EXPECT_EQ(raw.Login("ana", "pw"), DUVUZO_REMOTEINVREQUEST);
    EXPECT_EQ(f.Server->Configuration().CurConnections("ana"), 1);

    // This client has to stay in scope while the second one tries, since its open connection is
    // what uses up the user's only place.
    TRawClient first(f.Port());
    first.Connect();
    EXPECT_EQ(first.Login("solo", "pw"), 0);
    TRawClient second(f.Port());
    second.Connect();
    EXPECT_EQ(second.Login("solo", "pw"), DUVUZO_REMOTEMAXCONNECT);
    // Set last because it refuses everybody. The name and password sent next are correct, so the
    // setting alone decides the code.
    f.SetSettings([](TServerConfig &Config) { Config.DenyLogins = true; });
    TRawClient denied(f.Port());
    denied.Connect();
    EXPECT_EQ(denied.Login("ana", "pw"), DUVUZO_REMOTENOLOGIN);
    EXPECT_TRUE(Contains(f.Texts(), "Login denied"));
    EXPECT_TRUE(Contains(f.Texts(), "Invalid login"));
}

// Walks one connection through its three states: not connected, connected, logged in. A request
// that comes in the wrong state is refused but does not close the connection, so the same client
// can go on to the next state.
TEST(ServerSessions, RequestsBeforeConnectOrLoginAreRefused) {
    TServerFixture f;
    TRawClient raw(f.Port());
    std::string block = TRawClient::LoginBlock("ana", "pw", "quirkmonday");
    EXPECT_EQ(raw.Request(REQUEST_LOGIN, {Bytes(uint32_t(8)), block}).Code, DUVUZO_REMOTEINVREQUEST);
    EXPECT_EQ(raw.Request(REQUEST_ADDPASSWORD, {"x"}).Code, DUVUZO_REMOTEINVREQUEST);
    raw.Connect();
    // Connecting twice is refused too; a client that returns to an existing session uses the
    // reconnect request instead.
    EXPECT_EQ(
        raw.Request(REQUEST_CONNECTPARAMS, {Bytes(EngineVersion(429).Raw()), Bytes<uint8_t>(0), "PC", Bytes(1u)}).Code,
        DUVUZO_REMOTEINVREQUEST);
    TRawReply refused = raw.Request(REQUEST_SESSIONPARAMS, {});
    EXPECT_EQ(refused.Code, DUVUZO_REMOTEINVREQUEST);
    // Eight empty names, then the line and column of a 4.09 or later client.
    EXPECT_EQ(refused.Params, (TParams{"", "", "", "", "", "", "", "", Bytes(0u), Bytes(0u)}));
    EXPECT_EQ(raw.Login("ana", "pw"), 0);
    // Being logged in does not make an unknown code valid, and the refusal leaves the session
    // usable for the request that follows.
    EXPECT_EQ(raw.Request(5000).Code, DUVUZO_REMOTEINVREQUEST);
    EXPECT_EQ(raw.Request(REQUEST_ADDPASSWORD, {"x"}).Code, 0);
}

TEST(ServerSessions, SessionRequestsChangeTheEngineSession) {
    TServerFixture f;
    TRawClient raw(f.Port());
    uint32_t id = raw.Connect();
    ASSERT_EQ(raw.Login("ana", "pw"), 0);
    // Holding the shared pointer keeps the session, and with it the reference taken below, valid
    // to the end of the test.
    std::shared_ptr<TServerSession> session = f.Server->FindServerSession(id);
    ASSERT_TRUE(session);
    TDataSession &data = *session->DataSession();
    EXPECT_EQ(data.UserName(), "ana");
    // The engine session is named after the user and the id: user ana with id 17 gives "ana_17".
    EXPECT_EQ(data.Name(), "ana_" + std::to_string(id));
    EXPECT_EQ(data.Address(), "127.0.0.1");
    // The parameters go by position and width, in the order of the checks below: flush, change
    // detection, 7 retries, a wait of 250 in two bytes, protocol 1 for lpOptimistic, and progress
    // 10 in two bytes.
    EXPECT_EQ(raw.Request(REQUEST_SESSIONPARAMS, {Bytes<uint8_t>(1), Bytes<uint8_t>(1), Bytes<uint8_t>(7),
                                                  Bytes<uint16_t>(250), Bytes<uint8_t>(1), Bytes<uint16_t>(10)})
                  .Code,
              0);
    EXPECT_TRUE(data.ForceBufferFlush());
    EXPECT_TRUE(data.StrictChangeDetection());
    EXPECT_EQ(data.LockRetries(), 7);
    EXPECT_EQ(data.LockWait(), 250);
    EXPECT_EQ(data.LockProtocol(), lpOptimistic);
    EXPECT_EQ(data.Progress(), 10);
    EXPECT_EQ(raw.Request(REQUEST_ADDPASSWORD, {"one"}).Code, 0);
    EXPECT_EQ(raw.Request(REQUEST_ADDPASSWORD, {"two"}).Code, 0);
    EXPECT_EQ(raw.Request(REQUEST_DELPASSWORD, {"one"}).Code, 0);
    EXPECT_FALSE(data.CheckForPassword("one"));
    EXPECT_TRUE(data.CheckForPassword("two"));
    // A password longer than a string can be is refused whole.
    TRawReply tooLong = raw.Request(REQUEST_ADDPASSWORD, {std::string(256, 'p')});
    EXPECT_EQ(tooLong.Code, DUVUZO_UNCOMPRESS);
    // Only "two" is left, so the refused password was not stored in a shortened form either.
    EXPECT_EQ(data.PasswordCount(), 1u);
    EXPECT_EQ(raw.Request(REQUEST_DELALLPASSWORDS).Code, 0);
    EXPECT_EQ(data.PasswordCount(), 0u);
    // Only the user's own password changes.
    EXPECT_EQ(raw.Request(RequestModifyUserPassword, {"Admin", "x"}).Code, DUVUZO_REMOTENOUSER);
    // The name is compared without regard to case, so "ANA" is the logged in user ana. The two
    // logins that follow ask the configuration directly whether the right account changed.
    EXPECT_EQ(raw.Request(RequestModifyUserPassword, {"ANA", "new"}).Code, 0);
    EXPECT_TRUE(f.Server->Configuration().LoginUser("ana", "new"));
    EXPECT_TRUE(f.Server->Configuration().LoginUser("Admin", "KZWorby"));
}

// The computer name is matched as the start of the file name. "PC1" takes both PC1123 files and
// the PC1456 one, while PC2 does not match and XPC1 has the text only further in.
TEST(ServerSessions, InMemoryTablesOfOneComputerAreRemoved) {
    TServerFixture f;
    const char *names[] = {"PC1123/t.dat", "PC1123/t.idx", "PC1456/u.blb", "PC2/v.dat", "XPC1/w.dat"};
    for (const char *name : names) {
        std::shared_ptr<TBaseFile> file;
        // The file is closed at once but stays in the engine's list, which is how an in-memory
        // table outlives its user and why a request to remove it exists.
        int32_t handle = CreateFile(f.Engine, name, true, file, false, false);
        CloseFile(f.Engine, file.get(), true, handle);
    }
    auto listed = [&] {
        std::vector<std::string> all;
        // The server's threads change this list as well, so it is read under its lock.
        std::lock_guard guard(f.Engine.MemoryFileListSection());
        for (const auto &file : f.Engine.MemoryFileList())
            all.push_back(file->FileName());
        std::sort(all.begin(), all.end());
        return all;
    };
    TRawClient raw(f.Port());
    raw.Connect();
    ASSERT_EQ(raw.Login("ana", "pw"), 0);
    // An empty name, a wildcard or a path separator would reach beyond one computer's tables. The
    // count is checked after each name, so a failure points to the one that removed something.
    for (const char *hostile : {"", "*", "P?1", "PC1\\x", "PC1/x", "*\\*"}) {
        EXPECT_EQ(raw.Request(REQUEST_DELALLMEMTABLES, {hostile}).Code, DUVUZO_REMOTEINVREQUEST) << hostile;
        EXPECT_EQ(listed().size(), 5u) << hostile;
    }
    EXPECT_EQ(raw.Request(REQUEST_DELALLMEMTABLES, {"PC1"}).Code, 0);
    EXPECT_EQ(listed(), (std::vector<std::string>{"PC2/v.dat", "XPC1/w.dat"}));
}

TEST(ServerSessions, ADroppedClientReconnectsToItsSessionWithItsPasswords) {
    TServerFixture f;
    TSessionClient client(f.Port());
    client.Open();
    client.Session.AddPassword("tablepw");
    uint32_t id = static_cast<uint32_t>(client.Session.RemoteID());
    // Drops the connection without a logout. The session stays on the server as a dead one, but
    // the user's connection count is given back at once.
    client.Session.Disconnect();
    ASSERT_TRUE(TServerFixture::WaitFor([&] { return f.Server->GetServerConnectedSessionCount() == 0; }));
    EXPECT_EQ(f.Server->GetServerSessionCount(), 1);
    EXPECT_EQ(f.Server->Configuration().CurConnections("ana"), 0);
    TServerSessionInfo info;
    // Sessions are numbered from 1. An empty UserAddress marks a session without a connection,
    // while LastAddress keeps where it was last used from.
    ASSERT_TRUE(f.Server->GetServerSessionInfo(1, info));
    EXPECT_EQ(info.UserAddress, "");
    EXPECT_EQ(info.LastAddress, "127.0.0.1");
    // The next request reconnects first.
    client.Session.AddPassword("second");
    EXPECT_EQ(f.Server->GetServerConnectedSessionCount(), 1);
    EXPECT_EQ(f.Server->Configuration().CurConnections("ana"), 1);
    std::shared_ptr<TServerSession> session = f.Server->FindServerSession(id);
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->DataSession()->CheckForPassword("tablepw"));
    EXPECT_TRUE(session->DataSession()->CheckForPassword("second"));
    EXPECT_TRUE(Contains(f.Texts(), "Re-connection accepted"));
    // Releases the test's own share, so that nothing here keeps the session alive after the logout
    // removes it.
    session.reset();
    client.Session.Logout();
    ASSERT_TRUE(TServerFixture::WaitFor([&] { return f.Server->GetServerSessionCount() == 0; }));
    EXPECT_EQ(f.Server->Configuration().CurConnections("ana"), 0);
}

TEST(ServerSessions, ReconnectTakesOverALiveConnectionOfTheSameClientOnly) {
    TServerFixture f;
    TRawClient first(f.Port());
    uint32_t id = first.Connect();
    ASSERT_EQ(first.Login("ana", "pw"), 0);
    // Takes id by reference, so the change to id further down also changes what this sends.
    auto reconnect = [&](TRawClient &Raw, uint32_t Thread) {
        return Raw.Request(REQUEST_RECONNECT,
                           {Bytes(EngineVersion(429).Raw()), Bytes(id), Bytes<uint8_t>(0), Raw.Process, Bytes(Thread)});
    };
    // The stranger knows the session's id but gives thread 78 where the owner has 77. It must be
    // turned away while the first connection is still alive.
    TRawClient stranger(f.Port());
    EXPECT_EQ(reconnect(stranger, 78).Code, DUVUZO_REMOTECONNECT);
    EXPECT_TRUE(stranger.ClosedWithoutReply());
    TRawClient second(f.Port());
    EXPECT_EQ(reconnect(second, 77).Code, 0);
    // The server closes the old connection in favour of the new one. The session is moved, not
    // copied, so every count stays at 1.
    EXPECT_TRUE(first.ClosedWithoutReply());
    EXPECT_EQ(second.Request(REQUEST_ADDPASSWORD, {"x"}).Code, 0);
    EXPECT_EQ(f.Server->GetServerSessionCount(), 1);
    EXPECT_EQ(f.Server->GetServerConnectedSessionCount(), 1);
    EXPECT_EQ(f.Server->Configuration().CurConnections("ana"), 1);
    TRawClient unknown(f.Port());
    // Flipping bits always gives a different id, and the server holds only the one session, so
    // this id belongs to none.
    id ^= 0x5a5a5a5a;
    EXPECT_EQ(reconnect(unknown, 77).Code, DUVUZO_REMOTECONNECT);
}

// A session without a login is removed with its connection instead of being kept as a dead one,
// unlike those that DeadSessions leaves behind.
TEST(ServerSessions, AClientThatNeverLoggedInLeavesNoSession) {
    TServerFixture f;
    {
        TRawClient raw(f.Port());
        raw.Connect();
        EXPECT_EQ(f.Server->GetServerSessionCount(), 1);
    }
    ASSERT_TRUE(TServerFixture::WaitFor([&] { return f.Server->GetServerSessionCount() == 0; }));
    EXPECT_EQ(f.Server->GetServerConnectedSessionCount(), 0);
}

// Logs in Count raw clients and drops their connections.
std::vector<uint32_t> DeadSessions(TServerFixture &F, int Count) {
    std::vector<uint32_t> ids;
    for (int i = 0; i < Count; ++i) {
        // The client goes out of scope at the end of each pass, which drops its connection without
        // a logout. The ids are returned in the order of connecting.
        TRawClient raw(F.Port());
        ids.push_back(raw.Connect());
        EXPECT_EQ(raw.Login("ana", "pw"), 0);
    }
    // A sweep run before the server has noticed every drop would find fewer dead sessions than the
    // caller expects.
    EXPECT_TRUE(TServerFixture::WaitFor([&] { return F.Server->GetServerConnectedSessionCount() == 0; }));
    return ids;
}

// Counts over the whole log since the fixture began, so the result adds up over several sweeps.
size_t Removals(TServerFixture &F) {
    std::vector<std::string> texts = F.Texts();
    return static_cast<size_t>(std::count(texts.begin(), texts.end(), "Dead session removed"));
}

// Of three dead sessions a maximum of 1 removes two and keeps ids[0]. A maximum of 0 then removes
// that one as well, which brings the running count of removals from 2 to 3.
TEST(ServerSessions, TheSweepKeepsTheEarliestDeadSessionsUpToTheMaximum) {
    TServerFixture f;
    std::vector<uint32_t> ids = DeadSessions(f, 3);
    f.SetSettings([](TServerConfig &Config) { Config.MaxDeadSessions = 1; });
    f.Server->RemoveDeadSessions();
    EXPECT_EQ(Removals(f), 2u);
    EXPECT_EQ(f.Server->GetServerSessionCount(), 1);
    EXPECT_TRUE(f.Server->FindServerSession(ids[0]));
    f.SetSettings([](TServerConfig &Config) { Config.MaxDeadSessions = 0; });
    f.Server->RemoveDeadSessions();
    EXPECT_EQ(Removals(f), 3u);
    EXPECT_EQ(f.Server->GetServerSessionCount(), 0);
}

TEST(ServerSessions, DeadSessionsExpireByAge) {
    TServerFixture f;
    // Zero turns expiry by age off, so the first sweep must leave both sessions.
    f.SetSettings([](TServerConfig &Config) { Config.DeadSessionExpires = 0; });
    DeadSessions(f, 2);
    f.Server->RemoveDeadSessions();
    EXPECT_EQ(f.Server->GetServerSessionCount(), 2);
    f.SetSettings([](TServerConfig &Config) { Config.DeadSessionExpires = 1; });
    // A little over two seconds is past an expiry of one second even when ages are counted in
    // whole seconds. The new setting also applies to sessions that were already dead when it
    // changed.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    f.Server->RemoveDeadSessions();
    EXPECT_EQ(f.Server->GetServerSessionCount(), 0);
    EXPECT_EQ(Removals(f), 2u);
}

TEST(ServerSessions, AStopMakesSessionsDeadAndTheirClientsReconnectAfterTheRestart) {
    TServerFixture f;
    TSessionClient client(f.Port());
    client.Open();
    uint16_t port = f.Port();
    // Stopping drops the connections but not the sessions. The client is not told to reconnect:
    // its next request does so by itself, which works because the restart takes the same port.
    f.Server->StopMainServer();
    EXPECT_EQ(f.Server->GetUpTime(), -1);
    TServerSessionInfo info;
    ASSERT_TRUE(f.Server->GetServerSessionInfo(1, info));
    EXPECT_EQ(info.UserAddress, "");
    f.Server->StartMainServer();
    EXPECT_EQ(f.Port(), port);
    EXPECT_GE(f.Server->GetUpTime(), 0);
    client.Session.AddPassword("again");
    EXPECT_EQ(f.Server->GetServerConnectedSessionCount(), 1);
    EXPECT_EQ(f.Server->GetServerSessionCount(), 1);
    std::vector<std::string> texts = f.Texts();
    EXPECT_TRUE(Contains(texts, "Stopping server on address 127.0.0.1 and port " + std::to_string(port)));
    EXPECT_TRUE(Contains(texts, "Starting server on address 127.0.0.1 and port " + std::to_string(port)));
}

TEST(ServerSessions, ASessionRemovedInsideItsRequestLivesUntilTheRequestEnds) {
    TServerFixture f;
    f.Server->SetRequestHandler(REQUEST_PROCEDURE, [&](TServerThread &Thread) {
        // The pointer is taken before the removal and used after it. That is valid only because
        // the server's thread keeps its hold on the session until the request is over.
        TDataSession *data = Thread.ServerSession()->DataSession();
        // An administrator removes the session meanwhile.
        EXPECT_TRUE(f.Server->RemoveServerSession(Thread.ServerSession()->ID()));
        EXPECT_EQ(f.Server->GetServerSessionCount(), 0);
        data->AddPassword("still here");
        EXPECT_TRUE(data->CheckForPassword("still here"));
        Thread.BeginPack(0);
        Thread.EndPack();
    });
    TRawClient raw(f.Port());
    raw.Connect();
    ASSERT_EQ(raw.Login("ana", "pw"), 0);
    // Sent without waiting for an answer, because the reply the handler packs never arrives: the
    // connection closes instead.
    raw.Send(raw.Frame(REQUEST_PROCEDURE, {}));
    EXPECT_TRUE(raw.ClosedWithoutReply());
    ASSERT_TRUE(TServerFixture::WaitFor([&] { return f.Server->ConnectionCount() == 0; }));
    EXPECT_EQ(f.Server->Configuration().CurConnections("ana"), 0);
    // The last hold on the session goes with its connection, so the engine's own session is freed
    // only now.
    EXPECT_EQ(f.Engine.DataSessionCount(), 0u);
}

TEST(ServerSessions, StartingTheAdminListenerAgainStopsItFirst) {
    TServerFixture f;
    f.Server->StartAdminServer();
    // This connection belongs to the first listener. The refusal it gets shows that the listener
    // answers, and its closing later shows that the second start ended it.
    TRawClient admin(f.Server->AdminPort());
    EXPECT_EQ(admin.Request(1090).Code, DUVUZO_REMOTEINVREQUEST);
    f.Server->StartAdminServer();
    EXPECT_TRUE(admin.ClosedWithoutReply());
    std::vector<std::string> texts = f.Texts();
    auto stop = std::find_if(texts.begin(), texts.end(),
                             [](const std::string &Text) { return Text.starts_with("Stopping admin server"); });
    ASSERT_NE(stop, texts.end());
    // The search begins at the stop record, because the first start has left an earlier record
    // with the same beginning.
    EXPECT_NE(std::find_if(stop, texts.end(),
                           [](const std::string &Text) { return Text.starts_with("Starting admin server"); }),
              texts.end());
    TRawClient again(f.Server->AdminPort());
    EXPECT_EQ(again.Request(1090).Code, DUVUZO_REMOTEINVREQUEST);
}

TEST(ServerSessions, FiftyClientsAtOnceLeaveTheCountsAtZero) {
    TServerFixture f;
    constexpr int Clients = 50;
    std::atomic<int> failures{0};
    // Sized beforehand so that each thread writes only its own element and no lock is needed.
    std::vector<uint32_t> ids(Clients);
    std::vector<std::thread> threads;
    for (int i = 0; i < Clients; ++i)
        threads.emplace_back([&, i] {
            // An exception that leaves a thread's function ends the whole program, so each one is
            // caught here and reported as a failure.
            try {
                TSessionClient client(f.Port());
                client.Open();
                ids[i] = static_cast<uint32_t>(client.Session.RemoteID());
                client.Session.AddPassword("p");
                // The drop makes the next call reconnect first, so every client runs through
                // connect, login, reconnect and logout while the others do the same.
                client.Session.Disconnect();
                client.Session.DeletePassword("p");
                client.Session.Logout();
            } catch (const std::exception &e) {
                ++failures;
                ADD_FAILURE() << e.what();
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    ASSERT_TRUE(TServerFixture::WaitFor([&] { return f.Server->ConnectionCount() == 0; }));
    EXPECT_EQ(f.Server->GetServerSessionCount(), 0);
    EXPECT_EQ(f.Server->GetServerConnectedSessionCount(), 0);
    EXPECT_EQ(f.Server->Configuration().CurConnections("ana"), 0);
    std::vector<TDataLogRecord> records = f.Records();
    for (uint32_t id : ids) {
        std::vector<std::string> texts;
        // Each session closes two connections, and the first close may be logged before or after
        // the reconnect. Those records are left out so that the rest have one fixed order.
        for (const TDataLogRecord &record : records)
            if (static_cast<uint32_t>(record.ClientSession) == id && record.Text != "Connection closed")
                texts.push_back(record.Text);
        EXPECT_EQ(texts, (std::vector<std::string>{"Connection accepted", "Login", "Re-connection accepted", "Logout"}))
            << id;
    }
}

TEST(ServerSessions, TheEngineMakesAndStartsItsServer) {
    // Declared before the engine and so destroyed after it, which keeps the folder of the
    // configuration file in place as long as the engine lives.
    testsupport::TempFolder folder;
    TDataEngine engine;
    engine.SetIsServer(true);
    InstallDataServer(engine);
    TServerSettings settings;
    settings.ServerMainAddress = "127.0.0.1";
    settings.ServerAdminAddress = "127.0.0.1";
    settings.ServerConfigFileName = folder.File("engine");
    engine.Initialize("duvuzo.lck", settings);
    engine.StartMainServer();
    engine.StartAdminServer();
    // The engine hands out its server as a more general type. The assertion stops the test before
    // a failed cast could be used.
    auto *server = dynamic_cast<TDataServer *>(engine.Server());
    ASSERT_NE(server, nullptr);
    // The name given in the settings has no extension; ".scf" is added to it.
    EXPECT_EQ(server->Configuration().FileName(), folder.File("engine.scf"));
    TSessionClient client(server->MainPort());
    client.Session.SetUserName("Admin");
    client.Session.SetPassword("KZWorby");
    client.Open();
    EXPECT_EQ(server->GetServerSessionCount(), 1);
    // The administration port answers, refusing a request before connect.
    TRawClient admin(server->AdminPort());
    EXPECT_EQ(admin.Request(1090).Code, DUVUZO_REMOTEINVREQUEST);
    // Resetting takes the server away from the engine, so the pointer obtained above must not be
    // used from here on.
    engine.Reset();
    EXPECT_EQ(engine.Server(), nullptr);
}

} // namespace
} // namespace engine::testing
