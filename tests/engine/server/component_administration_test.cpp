// The engine component's server methods and events against the real server
// its engine runs: one test per family.
#include <gtest/gtest.h>

#include <mutex>

#include "engine/components/engine_component.h"
#include "engine/components/server_administration.h"
#include "engine/storage/errors/engine_error.h"
#include "platform/rtl/string_list.h"
#include "server_fixture.h"
#include "session_client.h"

namespace engine::testing {
namespace {

// Fixture that runs a real server inside the engine behind FEngine and lets a test compare what
// the component reports with the server's own configuration. gtest builds a new fixture for each
// test, so the folder and the log start out new each time.
class ComponentAdministration : public ::testing::Test {
protected:
    void SetUp() override {
        TDUVUZOEngine &engine = *FEngine;
        // The engine is stopped while its server settings change and is started again at the end
        // of SetUp, once all of them are in place.
        engine.SetActive(false);
        InstallDataServer(*engine.Handle());
        engine.SetServerName("COMPSRV");
        engine.SetServerMainAddress("127.0.0.1");
        // Port 0 lets the system pick a free port, so a test must ask the running server for the
        // real number, as Sessions does with MainPort().
        engine.SetServerMainPort(0);
        engine.SetServerAdminAddress("127.0.0.1");
        engine.SetServerAdminPort(0);
        engine.SetServerConfigFileName(FFolder.File("components"));
        // The log the host keeps, as a server program does.
        engine.OnServerLogEvent = [this](TDUVUZOEngine &, const TLogRecord &Record) {
            // All three handlers take FLogSection, so a record arriving on one thread can't
            // disturb a count or a read on another.
            std::lock_guard guard(FLogSection);
            FLog.push_back(Record);
        };
        engine.OnServerLogCount = [this](TDUVUZOEngine &, int32_t &Count) {
            std::lock_guard guard(FLogSection);
            Count = static_cast<int32_t>(FLog.size());
        };
        engine.OnServerLogRecord = [this](TDUVUZOEngine &, int32_t Number, TLogRecord &Record) {
            std::lock_guard guard(FLogSection);
            // Record numbers start at 1: number 2 reads FLog[1]. A number outside the log leaves
            // Record as the caller passed it, and the Log test relies on this for count + 1.
            if (Number >= 1 && static_cast<size_t>(Number) <= FLog.size())
                Record = FLog[static_cast<size_t>(Number) - 1];
        };
        // The handlers are already set when the server starts, so its start records reach FLog;
        // the Log test expects them there.
        engine.SetEngineType(etServer);
        engine.SetActive(true);
        // The whole configuration is read first and written back with one field changed, which
        // keeps the other settings as they were.
        TRemoteConfig config;
        engine.GetServerConfig(config);
        config.TempDirectory = FFolder.File("tmp");
        engine.ModifyServerConfig(config);
    }
    void TearDown() override {
        // The handlers capture this fixture, and FLog and its mutex are destroyed before FEngine
        // because they are declared after it. The server is therefore stopped first and the
        // handlers are then cleared, while the members they use still exist.
        FEngine->SetActive(false);
        FEngine->SetEngineType(etClient);
        FEngine->Handle()->SetServerFactory(nullptr);
        FEngine->OnServerLogEvent = nullptr;
        FEngine->OnServerLogCount = nullptr;
        FEngine->OnServerLogRecord = nullptr;
    }
    // Usable only while the engine runs as a server, between SetUp and TearDown.
    TDataServer &Server() const { return *dynamic_cast<TDataServer *>(FEngine->Handle()->Server()); }
    // Returns the code of the engine error that Operation raises, or 0 when it raises nothing.
    // Exceptions of another type pass through and fail the test.
    static uint16_t CodeOf(const std::function<void()> &Operation) {
        try {
            Operation();
        } catch (const EDUVUZOEngineError &e) {
            return e.ErrorCode();
        }
        return 0;
    }

    testsupport::TempFolder FFolder;
    TEngineReference FEngine;
    std::mutex FLogSection;
    std::vector<TLogRecord> FLog;
};

TEST_F(ComponentAdministration, Users) {
    TDUVUZOEngine &e = *FEngine;
    e.AddServerUser("ana", "pw", "clerk", false, 4);
    e.ModifyServerUserPassword("ana", "pw2");
    // Asking the server's configuration directly shows that the new password reached the server
    // and not just the component.
    EXPECT_TRUE(Server().Configuration().LoginUser("ana", "pw2"));
    std::string password, description;
    // Starts as true so that the false expected below has to come from the call.
    bool administrator = true;
    uint16_t maxConnections = 0;
    e.GetServerUser("ana", password, description, administrator, maxConnections);
    EXPECT_EQ(std::tie(password, description, administrator, maxConnections),
              std::make_tuple(std::string("pw2"), std::string("clerk"), false, uint16_t(4)));
    rtl::TStringList names;
    e.GetServerUserNames(names);
    // Admin is listed although the test adds only ana: a new configuration starts with that
    // account.
    EXPECT_EQ(StringsOf(names), (std::vector<std::string>{"Admin", "ana"}));
    e.DeleteServerUser("ana");
    EXPECT_EQ(CodeOf([&] { e.DeleteServerUser("ana"); }), DUVUZO_REMOTENOUSER);
}

TEST_F(ComponentAdministration, DatabasesAndRights) {
    TDUVUZOEngine &e = *FEngine;
    e.AddServerDatabase("sales", "the sales", FFolder.File("sales"));
    e.AddServerDatabaseUser("sales", "ana", {drRead, drUpdate});
    // The component takes a set of rights while the configuration keeps a bit mask, so the
    // expected value joins one bit for each right.
    EXPECT_EQ(Server().Configuration().GetDatabaseRights("ana", "sales"), Right(drRead) | Right(drUpdate));
    // Modifying replaces the rights instead of adding to them: drUpdate is gone afterwards.
    e.ModifyServerDatabaseUser("sales", "ana", {drRead});
    TDatabaseRights rights;
    e.GetServerDatabaseUser("sales", "ana", rights);
    EXPECT_EQ(rights, TDatabaseRights{drRead});
    rtl::TStringList names;
    e.GetServerDatabaseUserNames("sales", names);
    EXPECT_EQ(StringsOf(names), std::vector<std::string>{"ana"});
    e.DeleteServerDatabaseUser("sales", "ana");
    // "Memory" is refused as a database name, with an error of its own.
    EXPECT_EQ(CodeOf([&] { e.AddServerDatabase("Memory", "", ""); }), DUVUZO_REMOTEINVDB);
    e.ModifyServerDatabase("sales", "all sales", FFolder.File("sales"));
    std::string description, path;
    e.GetServerDatabase("sales", description, path);
    EXPECT_EQ(description, "all sales");
    e.DeleteServerDatabase("sales");
    // The list still holds "ana" from the call above, so a count of 0 also shows that the call
    // empties the list it is given.
    e.GetServerDatabaseNames(names);
    EXPECT_EQ(names.Count(), 0);
}

TEST_F(ComponentAdministration, Procedures) {
    TDUVUZOEngine &e = *FEngine;
    e.AddServerProcedure("close", "closes the month");
    e.ModifyServerProcedure("close", "closes the year");
    e.AddServerProcedureUser("close", "ana", {prExecute});
    EXPECT_TRUE(Server().Configuration().CheckForProcedure("ana", "close"));
    // An empty set takes away the rights but keeps the user's entry, which is why the first delete
    // below succeeds and only the second one raises the error.
    e.ModifyServerProcedureUser("close", "ana", {});
    // Filled beforehand, so that an empty result proves that the call wrote to it.
    TProcedureRights rights{prExecute};
    e.GetServerProcedureUser("close", "ana", rights);
    EXPECT_EQ(rights, TProcedureRights{});
    std::string description;
    e.GetServerProcedure("close", description);
    EXPECT_EQ(description, "closes the year");
    e.DeleteServerProcedureUser("close", "ana");
    EXPECT_EQ(CodeOf([&] { e.DeleteServerProcedureUser("close", "ana"); }), RemoteNoProcedureUserError);
    e.DeleteServerProcedure("close");
    rtl::TStringList names;
    e.GetServerProcedureNames(names);
    EXPECT_EQ(names.Count(), 0);
}

TEST_F(ComponentAdministration, Events) {
    TDUVUZOEngine &e = *FEngine;
    TServerEvent event;
    event.Description = "backup";
    event.RunType = rtMonthly;
    event.DayOfMonth = mdLastDayOfWeek;
    event.DayOfWeek = wdSaturday;
    event.Months[0] = true;
    e.AddServerEvent("backup", event);
    // The configuration holds the engine's numbering, from 1.
    TConfigEvent stored;
    ASSERT_TRUE(Server().Configuration().GetEvent("backup", stored));
    EXPECT_EQ(stored.DayOfMonth, 36);
    // Saturday is stored as 7, so the stored week runs from Sunday as 1.
    EXPECT_EQ(stored.DayOfWeek, 7);
    event.DayOfWeek = wdMonday;
    e.ModifyServerEvent("backup", event);
    TServerEvent back;
    e.GetServerEvent("backup", back);
    // Reading goes through the reverse conversion, so the component's own day values come back and
    // not the stored numbers.
    EXPECT_EQ(back.DayOfWeek, wdMonday);
    EXPECT_EQ(back.DayOfMonth, mdLastDayOfWeek);
    EXPECT_EQ(back.Months, event.Months);
    rtl::TStringList names;
    e.GetServerEventNames(names);
    EXPECT_EQ(StringsOf(names), std::vector<std::string>{"backup"});
    e.DeleteServerEvent("backup");
    EXPECT_EQ(CodeOf([&] { e.GetServerEvent("backup", back); }), RemoteNoEventError);
}

TEST_F(ComponentAdministration, Settings) {
    TDUVUZOEngine &e = *FEngine;
    TRemoteConfig config;
    e.GetServerConfig(config);
    config.ConnectTimeout = 10;
    config.DenyLogins = true;
    config.AuthorizedAddresses = {"127.0.0.*"};
    e.ModifyServerConfig(config);
    TRemoteConfig back;
    e.GetServerConfig(back);
    // The 10 set above is not kept but comes back as 60, so a caller has to read the settings
    // again to learn which values are in force.
    EXPECT_EQ(back.ConnectTimeout, 60);
    EXPECT_TRUE(back.DenyLogins);
    EXPECT_EQ(back.AuthorizedAddresses, std::vector<std::string>{"127.0.0.*"});
    EXPECT_TRUE(Server().Configuration().DenyLogins());
}

TEST_F(ComponentAdministration, Log) {
    TDUVUZOEngine &e = *FEngine;
    int32_t count = e.GetServerLogCount();
    ASSERT_GE(count, 2);
    // The listeners' start records come first.
    EXPECT_EQ(e.GetServerLogRecord(1).EventType, leServerStart);
    EXPECT_EQ(e.GetServerLogRecord(count + 1).Text, "");
}

TEST_F(ComponentAdministration, Sessions) {
    TDUVUZOEngine &e = *FEngine;
    // The account has to exist before the client opens, since the session it gets is logged in as
    // ana.
    e.AddServerUser("ana", "pw", "", false, 5);
    EXPECT_GE(e.GetServerUpTime(), 0);
    TSessionClient client(Server().MainPort());
    client.Open();
    EXPECT_EQ(e.GetServerSessionCount(), 1);
    EXPECT_EQ(e.GetServerConnectedSessionCount(), 1);
    TRemoteSessionInfo info;
    ASSERT_TRUE(e.GetServerSessionInfo(1, info));
    EXPECT_EQ(info.UserName, "ana");
    EXPECT_TRUE(e.DisconnectServerSession(info.SessionID));
    // Disconnecting may take effect after the call returns, hence the wait. The session itself
    // stays listed until RemoveServerSession takes it out.
    ASSERT_TRUE(TServerFixture::WaitFor([&] { return e.GetServerConnectedSessionCount() == 0; }));
    EXPECT_TRUE(e.RemoveServerSession(info.SessionID));
    EXPECT_EQ(e.GetServerSessionCount(), 0);
    e.StopMainServer();
    // A stopped server reports -1, which keeps it apart from one that has just started and reports
    // 0.
    EXPECT_EQ(e.GetServerUpTime(), -1);
}

} // namespace
} // namespace engine::testing
