// The engine object's administration of the server it runs, in process: the
// same calls and errors as the administration requests, with the server's
// name as the remote name; nothing on a client engine; and callbacks that
// may be installed while clients work.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "engine/remote/procedure_params.h"
#include "engine/storage/errors/engine_error.h"
#include "server_fixture.h"
#include "session_client.h"

namespace engine::testing {
namespace {

// An engine that made and started its own server, "ENGSRV".
struct TEngineServerFixture {
    // Makes the engine a server and installs the data server before Initialize, then picks up the
    // server that the engine holds. The user is added before the main server starts, so "ana" is
    // there for the first client.
    TEngineServerFixture() {
        Engine.SetIsServer(true);
        InstallDataServer(Engine);
        TServerSettings settings;
        settings.ServerName = "ENGSRV";
        settings.ServerMainAddress = "127.0.0.1";
        settings.ServerAdminAddress = "127.0.0.1";
        settings.ServerConfigFileName = Folder.File("engine");
        Engine.Initialize("duvuzo.lck", settings);
        Server = dynamic_cast<TDataServer *>(Engine.Server());
        TRemoteConfig config;
        // The configuration is read, changed and written back as a whole, so that the other
        // settings keep their values.
        Engine.GetServerConfig(config);
        config.TempDirectory = Folder.File("tmp");
        Engine.ModifyServerConfig(config);
        Engine.AddServerUser("ana", "pw", "", false, 100);
        Engine.StartMainServer();
    }
    // The body of a destructor runs before the members go, so the engine is reset while its folder
    // still exists.
    ~TEngineServerFixture() { Engine.Reset(); }

    // Declared before the engine: members are destroyed in reverse order, so the folder outlives
    // the engine that keeps its files there.
    testsupport::TempFolder Folder;
    TDataEngine Engine;
    // Owned by the engine. It is null if the engine's server is not a TDataServer, which the first
    // test checks before going on.
    TDataServer *Server = nullptr;
};

// The items an engine error carries. The order of the fields matters, since the expected values
// are written as lists: {11303, "ENGSRV", "zed", "", "p1"} needs the empty database to bring "p1"
// to Procedure. Items left out at the end are empty, and the test then demands that they are.
struct TRaised {
    uint16_t Code = 0;
    std::string Remote{};
    std::string User{};
    std::string Database{};
    std::string Procedure{};
    std::string Event{};
};

// Runs the operation and returns the items of the engine error it throws, or a Code of 0 if it
// throws nothing. Other exceptions pass through and fail the test.
TRaised RaisedBy(const std::function<void()> &Operation) {
    try {
        Operation();
    } catch (const EDUVUZOEngineError &e) {
        return {e.ErrorCode(),         e.ErrorRemoteName(),    e.ErrorUserName(),
                e.ErrorDatabaseName(), e.ErrorProcedureName(), e.ErrorEventName()};
    }
    return {};
}

TEST(EngineAdministration, EachErrorComesWithTheServersNameAndItsItems) {
    TEngineServerFixture f;
    TDataEngine &e = f.Engine;
    ASSERT_NE(f.Server, nullptr);
    // One database, procedure and event exist before the cases run, so that the "existing" cases
    // have something to collide with and the missing-user cases get past the look-up of their
    // parent.
    e.AddServerDatabase("db1", "", "");
    e.AddServerProcedure("p1", "");
    e.AddServerEvent("e1", TRemoteEvent{});
    // The engine takes an empty user name where the requests refuse it.
    e.AddServerDatabaseUser("db1", "", 1);
    e.AddServerProcedureUser("p1", "", 1);
    uint32_t rights = 0;
    std::string text;
    std::vector<std::string> list;
    TRemoteEvent event;
    // The last case adds "E1" where "e1" exists: event names are compared without regard to case,
    // and the error carries the name as the caller wrote it.
    struct Case {
        const char *Name;
        std::function<void()> Operation;
        TRaised Expected;
    } cases[] = {
        {"empty user", [&] { e.AddServerUser("", "", "", false, 1); }, {11290, "ENGSRV"}},
        {"existing user", [&] { e.AddServerUser("ana", "", "", false, 1); }, {11292, "ENGSRV", "ana"}},
        {"missing user's password", [&] { e.ModifyServerUserPassword("zed", "x"); }, {11291, "ENGSRV", "zed"}},
        {"Remote_Query", [&] { e.AddServerDatabase("Remote_Query", "", ""); }, {11293, "ENGSRV", "", "Remote_Query"}},
        {"existing database", [&] { e.AddServerDatabase("db1", "", ""); }, {11295, "ENGSRV", "", "db1"}},
        {"missing database", [&] { e.GetServerDatabase("nodb", text, text); }, {11294, "ENGSRV", "", "nodb"}},
        {"users of missing database",
         [&] { e.GetServerDatabaseUserNames("nodb", list); },
         {11294, "ENGSRV", "", "nodb"}},
        {"missing database user",
         [&] { e.GetServerDatabaseUser("db1", "zed", rights); },
         {11297, "ENGSRV", "zed", "db1"}},
        {"existing database user", [&] { e.AddServerDatabaseUser("db1", "", 2); }, {11298, "ENGSRV", "", "db1"}},
        {"empty procedure", [&] { e.AddServerProcedure("", ""); }, {11299, "ENGSRV"}},
        {"missing procedure", [&] { e.DeleteServerProcedure("nop"); }, {11300, "ENGSRV", "", "", "nop"}},
        {"missing procedure user",
         [&] { e.DeleteServerProcedureUser("p1", "zed"); },
         {11303, "ENGSRV", "zed", "", "p1"}},
        {"empty event", [&] { e.AddServerEvent("", event); }, {11305, "ENGSRV"}},
        {"missing event", [&] { e.GetServerEvent("noe", event); }, {11306, "ENGSRV", "", "", "", "noe"}},
        {"existing event", [&] { e.AddServerEvent("E1", event); }, {11307, "ENGSRV", "", "", "", "E1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        TRaised got = RaisedBy(c.Operation);
        EXPECT_EQ(got.Code, c.Expected.Code);
        EXPECT_EQ(got.Remote, c.Expected.Remote);
        EXPECT_EQ(got.User, c.Expected.User);
        EXPECT_EQ(got.Database, c.Expected.Database);
        EXPECT_EQ(got.Procedure, c.Expected.Procedure);
        EXPECT_EQ(got.Event, c.Expected.Event);
    }
    // The second attempt to add the empty user was refused, so the list holds that name once.
    e.GetServerDatabaseUserNames("db1", list);
    EXPECT_EQ(list, std::vector<std::string>{""});

    // A time-out of 0 is stored as 60.
    TRemoteConfig config;
    e.GetServerConfig(config);
    config.ConnectTimeout = 0;
    e.ModifyServerConfig(config);
    e.GetServerConfig(config);
    EXPECT_EQ(config.ConnectTimeout, 60);

    // Without a log-record callback the record is 416 zero bytes.
    uint8_t record[ServerLogRecordSize];
    // Filled with another value first, so that zeros can only come from the call.
    std::fill(std::begin(record), std::end(record), uint8_t{0xAB});
    e.GetServerLogRecord(1, record);
    EXPECT_TRUE(std::all_of(std::begin(record), std::end(record), [](uint8_t Byte) { return Byte == 0; }));
    EXPECT_EQ(e.GetServerLogCount(), 0);
}

TEST(EngineAdministration, AClientEngineDoesNothing) {
    TDataEngine e;
    // The entry shows that the call empties the list even where there is no server to ask; the
    // description further down, in contrast, keeps its text.
    std::vector<std::string> list{"left"};
    e.GetServerUserNames(list);
    EXPECT_TRUE(list.empty());
    // On a server engine the same arguments raise error 11290.
    EXPECT_NO_THROW(e.AddServerUser("", "", "", false, 1));
    EXPECT_NO_THROW(e.DeleteServerDatabase("nodb"));
    std::string description = "kept";
    std::string path;
    e.GetServerDatabase("nodb", description, path);
    EXPECT_EQ(description, "kept");
    TRemoteSessionInfo info;
    EXPECT_FALSE(e.GetServerSessionInfo(1, info));
    EXPECT_FALSE(e.RemoveServerSession(1));
    EXPECT_EQ(e.GetServerUpTime(), 0);
    EXPECT_EQ(e.GetServerSessionCount(), 0);
}

// Covers a procedure that returns, one that throws and an engine that is no server. In the last
// case the callback is installed but must not be called, and the session's flag must stay clear.
TEST(EngineAdministration, AServerProcedureIsInsideTheEngineOnlyWhileItRuns) {
    struct Case {
        bool Server;
        bool Raises;
        bool Called;
    } cases[] = {{true, false, true}, {true, true, true}, {false, false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.Server) + std::to_string(c.Raises));
        TDataEngine engine;
        engine.SetIsServer(c.Server);
        TFakeOwner session;
        bool called = false;
        bool insideDuringCall = false;
        engine.SetServerProcedureCallback(7, [&](TCallbackClientData ClientData, TDataSession *, const std::string &,
                                                 const TProcedureParams &, TProcedureParams &) {
            // Set only if the client data given at installation comes back, so a wrong value
            // counts as no call.
            called = ClientData == 7;
            // Copied here because the flag is clear again by the time ServerProcedure has ended.
            insideDuringCall = session.Inside;
            if (c.Raises)
                throw std::runtime_error("the procedure failed");
        });
        TProcedureParams params;
        TProcedureParams results;
        if (c.Raises)
            EXPECT_THROW(engine.ServerProcedure(&session, "close", params, results), std::runtime_error);
        else
            engine.ServerProcedure(&session, "close", params, results);
        EXPECT_EQ(called, c.Called);
        EXPECT_EQ(insideDuringCall, c.Called);
        // Holds after the throwing case too: the flag must be cleared while the exception passes
        // through to the caller.
        EXPECT_FALSE(session.Inside);
    }
}

// Twenty threads log in and out three times each while one more thread keeps replacing the
// callbacks, so that installation and calls overlap.
TEST(EngineAdministration, CallbacksInstalledWhileClientsWork) {
    TEngineServerFixture f;
    constexpr int Clients = 20;
    std::atomic<bool> done{false};
    std::atomic<int> logins{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < Clients; ++i)
        clients.emplace_back([&] {
            // An exception that leaves a thread's function ends the whole process, so it is
            // counted here and checked after the joins.
            try {
                for (int round = 0; round < 3; ++round) {
                    TSessionClient client(f.Server->MainPort());
                    client.Open();
                    client.Session.Logout();
                }
            } catch (const std::exception &) {
                ++failures;
            }
        });
    // The host swaps its handlers meanwhile; each one sees whole arguments.
    std::thread host([&] {
        TServerCallbacks &callbacks = f.Engine.ServerCallbacks();
        for (int i = 0; !done; ++i) {
            std::string tag = "handler " + std::to_string(i);
            // The tag is captured by value, since the local string goes at the end of each turn
            // while the handler stays installed. Reading it in the handler touches the handler's
            // own state, which must still be whole during a call.
            callbacks.SetServerLoginCallback(static_cast<TCallbackClientData>(i),
                                             [&, tag](TCallbackClientData, const std::string &User, TServerUserData) {
                                                 if (User == "ana" && !tag.empty())
                                                     ++logins;
                                             });
            callbacks.SetServerLogEventCallback(0, [tag](TCallbackClientData, const uint8_t *) {});
            callbacks.SetServerConnectCallback(0, nullptr);
            std::this_thread::yield();
        }
    });
    for (std::thread &client : clients)
        client.join();
    // Set only after the clients have finished, so the swapping spans all their work, and before
    // the join, as the host's loop ends on nothing else.
    done = true;
    host.join();
    EXPECT_EQ(failures, 0);
    // Not compared with the 60 logins made, because some may come before the first handler is
    // installed.
    EXPECT_GT(logins, 0);
    // The server may drop a session a little after its client has logged out, hence the wait.
    ASSERT_TRUE(TServerFixture::WaitFor([&] { return f.Server->GetServerSessionCount() == 0; }));
}

} // namespace
} // namespace engine::testing
