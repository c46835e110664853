// The administration listener against a remote session's administration
// operations and the raw client: its sessions, every request with its
// errors and names, the version gates, and the sessions it administers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "config_oracle.h"
#include "engine/remote/request_codes.h"
#include "engine/server/server_thread.h"
#include "engine/sessions/data_session.h"
#include "engine/storage/errors/engine_error.h"
#include "server_fixture.h"
#include "session_client.h"

namespace engine::testing {
namespace {

// The server with its administration listener and the administrator
// "boss"; Admin is that administrator's remote session.
struct TAdminFixture {
    // "boss" is added before the listener starts, so the account is there for the very first
    // administration connection. The last two arguments make it an administrator with a maximum of
    // 10 connections.
    TAdminFixture() {
        f.Server->Configuration().AddUser("boss", "secret", "", true, 10);
        f.Server->StartAdminServer();
    }
    // A remote administrator session, logged in.
    std::unique_ptr<TSessionClient> NewAdmin(std::string_view User = "boss", std::string_view Password = "secret") {
        // The client's constructor has already filled in "ana" and "pw", so the user and password
        // are replaced here. All of this has to happen before Open, which connects and logs in
        // with whatever is set. Encryption is switched on because the administration port refuses
        // clear connections.
        auto client = std::make_unique<TSessionClient>(f.Server->AdminPort());
        client->Session.SetIsEncrypted(true);
        client->Session.SetUserName(User);
        client->Session.SetPassword(Password);
        client->Open();
        return client;
    }
    // Compares the whole text, not a part of it, and keeps the order of the log. Tests can
    // therefore count the matches and also compare the order in which users appear in them.
    std::vector<TDataLogRecord> RecordsWith(std::string_view Text) {
        std::vector<TDataLogRecord> found;
        for (const TDataLogRecord &record : f.Records())
            if (record.Text == Text)
                found.push_back(record);
        return found;
    }

    TServerFixture f;
};

// An encrypted raw client of the administration port, connected.
std::unique_ptr<TRawClient> RawAdmin(TAdminFixture &A, int64_t VersionHundredths = 429) {
    // Stops after the connect request and leaves the login to the caller, so a test can try any
    // credentials. VersionHundredths is the engine version times 100: 408 makes the client speak
    // as 4.08. Both fields are set before Connect so that the connection opens with them.
    auto client = std::make_unique<TRawClient>(A.f.Server->AdminPort());
    client->Encrypted = true;
    client->Version = EngineVersion(VersionHundredths);
    client->Connect();
    return client;
}

// What a failed administration operation raised.
struct TFailure {
    // The order of the fields matters, as the error table fills them by position: {11301, "", "",
    // "P1"} is a code with a procedure name only. The empty defaults let a row stop after its last
    // name, and they also demand that the names it leaves out come back empty.
    uint16_t Code = 0;
    std::string User{};
    std::string Database{};
    std::string Procedure{};
    std::string Event{};
};

// Turns a raised engine error into a value that can be compared. An operation that raises nothing
// gives code 0 and no names, so a refusal that fails to come shows up as a wrong code. Exceptions
// of other types pass through and fail the test.
TFailure FailureOf(const std::function<void()> &Operation) {
    try {
        Operation();
    } catch (const EDUVUZOEngineError &e) {
        return {e.ErrorCode(), e.ErrorUserName(), e.ErrorDatabaseName(), e.ErrorProcedureName(), e.ErrorEventName()};
    }
    return {};
}

// Nearly every field gets a value of its own, so that two fields swapped on the way to the server
// or back would show in a comparison. DayOfMonth is 33, which no month has; the read-back test
// expects even that to return unchanged.
TRemoteEvent DailyEvent() {
    TRemoteEvent event;
    event.Description = "nightly";
    event.RunType = rtDaily;
    event.StartDate = 46000;
    event.EndDate = 46100;
    event.StartTime = 0.25;
    event.EndTime = 0.5;
    event.Interval = 15;
    event.Days = {true, false, true, false, true, false, true};
    event.DayOfMonth = 33;
    event.DayOfWeek = 2;
    event.Months[11] = true;
    return event;
}

// The state the error rows run against: database "db1" with ana's rights,
// procedure "p1" with ana's, event "e1", and a plain file where a folder
// cannot be made.
std::string Prepare(TAdminFixture &A) {
    // Works on the server's configuration directly instead of through a remote session, so the
    // rows that follow do not depend on the requests they test. Returns the path of a folder that
    // cannot be created.
    TConfiguration &configuration = A.f.Server->Configuration();
    bool directoryError = false;
    configuration.AddDatabase("db1", "first", A.f.Folder.File("db1"), directoryError);
    configuration.AddDatabaseUser("db1", "ana", Right(drRead));
    configuration.AddProcedure("p1", "proc");
    configuration.AddProcedureUser("p1", "ana", 1);
    TConfigEvent event;
    // Assigns only the TRemoteEvent part of the object. What TConfigEvent adds to it, such as
    // LastRun, is left as its construction set it.
    static_cast<TRemoteEvent &>(event) = DailyEvent();
    configuration.AddEvent("e1", event);
    std::string file = A.f.Folder.File("plain");
    // The temporary stream is closed at the end of this statement, so the file exists before its
    // path is used. A folder below a plain file cannot be made whatever rights the process has,
    // which a folder with restricted permissions would not guarantee.
    std::ofstream(file) << "x";
    return file + "/below";
}

// Runs a table of refused operations over one administrator session and compares the code and all
// four names of each error. Afterwards it checks that the configuration is still the one Prepare
// made.
TEST(AdminRequests, EveryErrorComesWithItsCodeAndNames) {
    TAdminFixture a;
    std::string badPath = Prepare(a);
    auto admin = a.NewAdmin();
    TRemoteSession &s = admin->Session;
    // These variables only receive results. The operations in the table capture them by reference
    // and run later in the loop, so they are declared outside the table and outlive it.
    std::string text;
    std::string text2;
    bool flag = false;
    uint16_t count = 0;
    uint32_t rights = 0;
    std::vector<std::string> list;
    TRemoteEvent event = DailyEvent();
    // Expected names are spelled as the request sent them, not as the configuration stores them.
    // Adding "ANA" collides with the stored "ana" because names are compared without regard to
    // case, yet the error names "ANA". When both the container and the user could be at fault, the
    // container is reported: "zed" in "nodb" gives 11294 with "nodb" and no user.
    struct Case {
        const char *Name;
        std::function<void()> Operation;
        TFailure Expected;
    } cases[] = {
        {"get missing user", [&] { s.GetRemoteUser("nobody", text, text2, flag, count); }, {11291, "nobody"}},
        {"add empty user", [&] { s.AddRemoteUser("", "x", "", false, 1); }, {11290}},
        {"add existing user", [&] { s.AddRemoteUser("ANA", "x", "", false, 1); }, {11292, "ANA"}},
        {"modify missing user", [&] { s.ModifyRemoteUser("nobody", "x", "", false, 1); }, {11291, "nobody"}},
        {"delete missing user", [&] { s.DeleteRemoteUser("nobody"); }, {11291, "nobody"}},
        {"add Memory", [&] { s.AddRemoteDatabase("mEmOrY", "", ""); }, {11293, "", "mEmOrY"}},
        {"add Remote_Query", [&] { s.AddRemoteDatabase("REMOTE_QUERY", "", ""); }, {11293, "", "REMOTE_QUERY"}},
        {"add empty database", [&] { s.AddRemoteDatabase("", "", ""); }, {11293}},
        {"add database, folder impossible", [&] { s.AddRemoteDatabase("db2", "", badPath); }, {11293, "", "db2"}},
        {"add existing database", [&] { s.AddRemoteDatabase("DB1", "", ""); }, {11295, "", "DB1"}},
        {"modify missing database", [&] { s.ModifyRemoteDatabase("nodb", "", ""); }, {11294, "", "nodb"}},
        {"modify database, folder impossible", [&] { s.ModifyRemoteDatabase("db1", "", badPath); }, {11293, "", "db1"}},
        {"delete missing database", [&] { s.DeleteRemoteDatabase("nodb"); }, {11294, "", "nodb"}},
        {"get missing database", [&] { s.GetRemoteDatabase("nodb", text, text2); }, {11294, "", "nodb"}},
        {"users of missing database", [&] { s.GetRemoteDatabaseUserNames("nodb", list); }, {11294, "", "nodb"}},
        {"add empty database user", [&] { s.AddRemoteDatabaseUser("db1", "", 1); }, {11296, "", "db1"}},
        {"add user to missing database", [&] { s.AddRemoteDatabaseUser("nodb", "ana", 1); }, {11294, "", "nodb"}},
        {"add existing database user", [&] { s.AddRemoteDatabaseUser("db1", "ana", 1); }, {11298, "ana", "db1"}},
        {"modify missing database user", [&] { s.ModifyRemoteDatabaseUser("db1", "zed", 1); }, {11297, "zed", "db1"}},
        {"modify user of missing database", [&] { s.ModifyRemoteDatabaseUser("nodb", "zed", 1); }, {11294, "", "nodb"}},
        {"delete missing database user", [&] { s.DeleteRemoteDatabaseUser("db1", "zed"); }, {11297, "zed", "db1"}},
        {"get missing database user", [&] { s.GetRemoteDatabaseUser("db1", "zed", rights); }, {11297, "zed", "db1"}},
        {"add empty procedure", [&] { s.AddRemoteProcedure("", ""); }, {11299}},
        {"add existing procedure", [&] { s.AddRemoteProcedure("P1", ""); }, {11301, "", "", "P1"}},
        {"modify missing procedure", [&] { s.ModifyRemoteProcedure("nop", ""); }, {11300, "", "", "nop"}},
        {"delete missing procedure", [&] { s.DeleteRemoteProcedure("nop"); }, {11300, "", "", "nop"}},
        {"get missing procedure", [&] { s.GetRemoteProcedure("nop", text); }, {11300, "", "", "nop"}},
        {"users of missing procedure", [&] { s.GetRemoteProcedureUserNames("nop", list); }, {11300, "", "", "nop"}},
        {"add empty procedure user", [&] { s.AddRemoteProcedureUser("p1", "", 1); }, {11302, "", "", "p1"}},
        {"add user to missing procedure", [&] { s.AddRemoteProcedureUser("nop", "ana", 1); }, {11300, "", "", "nop"}},
        {"add existing procedure user", [&] { s.AddRemoteProcedureUser("p1", "ana", 1); }, {11304, "ana", "", "p1"}},
        {"modify missing procedure user",
         [&] { s.ModifyRemoteProcedureUser("p1", "zed", 1); },
         {11303, "zed", "", "p1"}},
        {"delete missing procedure user", [&] { s.DeleteRemoteProcedureUser("p1", "zed"); }, {11303, "zed", "", "p1"}},
        {"get missing procedure user",
         [&] { s.GetRemoteProcedureUser("p1", "zed", rights); },
         {11303, "zed", "", "p1"}},
        {"add empty event", [&] { s.AddRemoteEvent("", event); }, {11305}},
        {"add existing event", [&] { s.AddRemoteEvent("E1", event); }, {11307, "", "", "", "E1"}},
        {"modify missing event", [&] { s.ModifyRemoteEvent("noe", event); }, {11306, "", "", "", "noe"}},
        {"delete missing event", [&] { s.DeleteRemoteEvent("noe"); }, {11306, "", "", "", "noe"}},
        {"get missing event", [&] { s.GetRemoteEvent("noe", event); }, {11306, "", "", "", "noe"}},
        // The main server's own password request is not served here.
        {"user's own password", [&] { s.ModifyRemoteUserPassword("boss", "x"); }, {11308}},
    };
    // The rows share one session, so each also shows that the refusal before it left the
    // connection usable. A new row must not succeed in changing anything, or the checks after the
    // loop would fail.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // The comparisons below are EXPECTs, so one wrong row does not hide the results of the
        // others.
        TFailure got = FailureOf(c.Operation);
        EXPECT_EQ(got.Code, c.Expected.Code);
        EXPECT_EQ(got.User, c.Expected.User);
        EXPECT_EQ(got.Database, c.Expected.Database);
        EXPECT_EQ(got.Procedure, c.Expected.Procedure);
        EXPECT_EQ(got.Event, c.Expected.Event);
    }
    // Every refusal left the configuration as it was, and the connection
    // serves on.
    EXPECT_EQ(a.f.Server->Configuration().GetUserList(), (std::vector<std::string>{"Admin", "ana", "boss"}));
    // "db2" must not appear: its folder could not be made, and so the database must not have been
    // added either.
    EXPECT_EQ(a.f.Server->Configuration().GetAllDatabaseList(), std::vector<std::string>{"db1"});
    std::string description;
    std::string path;
    // One row tried to move "db1" to the impossible folder. Reading the first path back shows that
    // the refused change did not replace it.
    s.GetRemoteDatabase("db1", description, path);
    EXPECT_EQ(path, a.f.Folder.File("db1"));
}

// Goes through users, databases, procedures and events in turn, each time adding, changing,
// reading back and deleting. Results are read partly through the remote session and partly from
// the configuration itself, so that a mistake made alike in writing and reading over the wire can
// still be seen.
TEST(AdminRequests, ChangesLandInTheConfigurationAndReadBack) {
    TAdminFixture a;
    Prepare(a);
    auto admin = a.NewAdmin();
    TRemoteSession &s = admin->Session;
    TConfiguration &configuration = a.f.Server->Configuration();

    s.AddRemoteUser("carl", "pw1", "clerk", false, 7);
    // Changes every value the add had set, so the read below cannot pass on leftovers: "pw1" to
    // "pw2", "clerk" to "chief", false to true and 7 to 9. The read asks for "CARL" to show that
    // lookups ignore case.
    s.ModifyRemoteUser("carl", "pw2", "chief", true, 9);
    std::string password;
    std::string description;
    bool administrator = false;
    uint16_t maxConnections = 0;
    s.GetRemoteUser("CARL", password, description, administrator, maxConnections);
    EXPECT_EQ(std::tie(password, description, administrator, maxConnections),
              std::make_tuple(std::string("pw2"), std::string("chief"), true, uint16_t(9)));
    std::vector<std::string> names;
    s.GetRemoteUserNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Admin", "ana", "boss", "carl"}));
    s.DeleteRemoteUser("carl");
    // Uses the password that was valid until the deletion, so only the missing user can make the
    // login fail.
    EXPECT_FALSE(configuration.LoginUser("carl", "pw2"));

    // Neither "made" nor "below" exists yet, so the server has to create the parent folder as
    // well.
    std::string folder = a.f.Folder.File("made/below");
    s.AddRemoteDatabase("sales", "the sales", folder);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    s.ModifyRemoteDatabase("sales", "all sales", folder);
    std::string path;
    s.GetRemoteDatabase("sales", description, path);
    EXPECT_EQ(std::tie(description, path), std::tie("all sales", folder));
    // "a*" is a pattern and not a user's name. "bob" is not among the configured users either,
    // which shows that a database accepts rights for a name without an account.
    s.AddRemoteDatabaseUser("sales", "a*", Right(drRead) | Right(drInsert));
    s.AddRemoteDatabaseUser("sales", "bob", Right(drRead));
    // A change replaces the rights and does not add to them: after this "bob" has drDelete alone,
    // without the drRead he was given before.
    s.ModifyRemoteDatabaseUser("sales", "bob", Right(drDelete));
    uint32_t rights = 0;
    s.GetRemoteDatabaseUser("sales", "BOB", rights);
    EXPECT_EQ(rights, Right(drDelete));
    // "ana" has no entry of her own in "sales". Her two rights come from the pattern "a*", which
    // the configuration applies when it is asked for her rights.
    EXPECT_EQ(configuration.GetDatabaseRights("ana", "sales"), Right(drRead) | Right(drInsert));
    s.GetRemoteDatabaseUserNames("sales", names);
    EXPECT_EQ(names, (std::vector<std::string>{"a*", "bob"}));
    s.DeleteRemoteDatabaseUser("sales", "bob");
    s.GetRemoteDatabaseNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"db1", "sales"}));
    s.DeleteRemoteDatabase("db1");
    EXPECT_EQ(configuration.GetAllDatabaseList(), std::vector<std::string>{"sales"});

    s.AddRemoteProcedure("Close", "closes the month");
    // The lookup ignores case, but the change does not rename: the list further down still shows
    // "Close" as it was first added.
    s.ModifyRemoteProcedure("close", "closes the year");
    s.GetRemoteProcedure("CLOSE", description);
    EXPECT_EQ(description, "closes the year");
    s.AddRemoteProcedureUser("close", "ana", 1);
    // Rights of 0 are not a deletion. "ana" may no longer run the procedure, but her entry stays
    // and is still listed until it is deleted explicitly below.
    s.ModifyRemoteProcedureUser("close", "ana", 0);
    s.GetRemoteProcedureUser("close", "ana", rights);
    EXPECT_EQ(rights, 0u);
    EXPECT_FALSE(configuration.CheckForProcedure("ana", "close"));
    s.GetRemoteProcedureUserNames("close", names);
    EXPECT_EQ(names, std::vector<std::string>{"ana"});
    s.DeleteRemoteProcedureUser("close", "ana");
    s.GetRemoteProcedureNames(names);
    // Names come back sorted and not in the order they were added: "p1" was there before "Close".
    EXPECT_EQ(names, (std::vector<std::string>{"Close", "p1"}));
    s.DeleteRemoteProcedure("p1");

    // An event keeps the last run the server noted across a change.
    TRemoteEvent event = DailyEvent();
    s.AddRemoteEvent("backup", event);
    TConfigEvent stored;
    ASSERT_TRUE(configuration.GetEvent("backup", stored));
    EXPECT_EQ(stored.LastRun, 0);
    event.Description = "weekly";
    event.RunType = rtWeekly;
    // Only the description and the run type differ from what was added. The comparisons below take
    // the whole event, so they also show that the untouched fields survive a change.
    s.ModifyRemoteEvent("backup", event);
    TRemoteEvent back;
    s.GetRemoteEvent("BACKUP", back);
    EXPECT_EQ(back.Description, "weekly");
    EXPECT_EQ(back.RunType, rtWeekly);
    EXPECT_EQ(back.Days, event.Days);
    EXPECT_EQ(back.Months, event.Months);
    EXPECT_EQ(std::tie(back.StartDate, back.EndDate, back.StartTime, back.EndTime, back.Interval, back.DayOfMonth,
                       back.DayOfWeek),
              std::tie(event.StartDate, event.EndDate, event.StartTime, event.EndTime, event.Interval, event.DayOfMonth,
                       event.DayOfWeek));
    s.GetRemoteEventNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"backup", "e1"}));
    s.DeleteRemoteEvent("e1");
    EXPECT_EQ(configuration.GetEventList(), std::vector<std::string>{"backup"});

    // Every change was written at once.
    EXPECT_FALSE(configuration.IsDirty());
}

// Reads the server's own properties over the administration connection, then stops and starts the
// main server from that same connection.
TEST(AdminRequests, TheServerItselfAnswers) {
    TAdminFixture a;
    auto admin = a.NewAdmin();
    TRemoteSession &s = admin->Session;
    EXPECT_EQ(s.GetRemoteServerName(), "TESTSRV");
    EXPECT_EQ(s.GetRemoteServerDescription(), "");
    EXPECT_EQ(s.GetRemoteMainAddress(), "127.0.0.1");
    EXPECT_EQ(s.GetRemoteAdminAddress(), "127.0.0.1");
    EXPECT_EQ(s.GetRemoteMainPort(), a.f.Server->MainPort());
    EXPECT_EQ(s.GetRemoteAdminPort(), a.f.Server->AdminPort());
    EXPECT_EQ(s.GetRemoteMainThreadCacheSize(), 2);
    EXPECT_EQ(s.GetRemoteAdminThreadCacheSize(), 0);
    EXPECT_GE(s.GetRemoteUpTime(), 0);
    EXPECT_EQ(s.GetRemoteMemoryUsage(), 0.0);
    // Dates count in days, so 1.0 / 1440 is one minute. That leaves room for the time that passes
    // between the server's reading of the clock and the test's.
    EXPECT_NEAR(s.GetRemoteDateTime(), rtl::Now(), 1.0 / 1440);
    EXPECT_NEAR(s.GetRemoteUTCDateTime(), a.f.Server->GetUTCDateTime(), 1.0 / 1440);
    // The log as the host keeps it: the fixture keeps none, so a count of
    // 0 and a zero-filled record.
    EXPECT_EQ(s.GetRemoteLogCount(), 0);
    // Record 1 lies beyond a count of 0. The answer is an empty record and not an error, so a
    // caller has to go by the count.
    TDataLogRecord record = s.GetRemoteLogRecord(1);
    EXPECT_EQ(record.Text, "");
    EXPECT_EQ(record.DateTime, 0);

    // A stop makes the up time -1 and the connected count 0; a start
    // brings both back.
    s.StopRemoteServer();
    // This request still gets its answer after the stop, because stopping the server closes only
    // the main side. The administration listener and its connections go on, otherwise nobody could
    // start the server again remotely.
    EXPECT_EQ(s.GetRemoteUpTime(), -1);
    EXPECT_EQ(s.GetRemoteConnectedSessionCount(), 0);
    s.StartRemoteServer();
    EXPECT_GE(s.GetRemoteUpTime(), 0);
}

TEST(AdminRequests, SettingsRaiseAShortTimeoutAndRetimeTheSweep) {
    TAdminFixture a;
    auto admin = a.NewAdmin();
    TRemoteSession &s = admin->Session;
    // A timeout below 60 is stored as 60, so 30, 0 and 59 all read back as 60. 60 itself and 300
    // are kept; 59 and 60 mark the two sides of the limit.
    struct Case {
        uint16_t Timeout;
        uint16_t Stored;
    } cases[] = {{30, 60}, {0, 60}, {59, 60}, {60, 60}, {300, 300}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Timeout);
        TRemoteConfig config;
        // The settings are sent back as a whole, so the current ones are read first and only some
        // are changed. TempDirectory, which is not touched here, is compared below to show that it
        // passes through unharmed.
        s.GetRemoteConfig(config);
        config.ConnectTimeout = c.Timeout;
        config.MaxConnections = 17;
        config.DeadSessionInterval = 0;
        // Neither pattern matches the loopback address. If one did, the client that connects at
        // the end of this test would be turned away.
        config.BlockedAddresses = {"10.*", "9.9.9.9"};
        s.ModifyRemoteConfig(config);
        TRemoteConfig back;
        s.GetRemoteConfig(back);
        EXPECT_EQ(back.ConnectTimeout, c.Stored);
        EXPECT_EQ(back.MaxConnections, 17);
        // The stored interval stays as given, though the sweep runs every
        // second.
        EXPECT_EQ(back.DeadSessionInterval, 0);
        EXPECT_EQ(back.BlockedAddresses, (std::vector<std::string>{"10.*", "9.9.9.9"}));
        EXPECT_EQ(back.TempDirectory, config.TempDirectory);
    }
    // With an interval of 0 the sweep still runs: a dead session beyond the
    // maximum goes without anyone asking.
    TRemoteConfig config;
    s.GetRemoteConfig(config);
    // No dead session may remain, so the first sweep that finds one has to remove it. The interval
    // is still the 0 stored by the last row above.
    config.MaxDeadSessions = 0;
    s.ModifyRemoteConfig(config);
    {
        TSessionClient client(a.f.Port());
        client.Open();
        // Only the connection is dropped; there is no logout, which would end the session by
        // itself. What stays behind is the dead session that the sweep must remove.
        client.Session.Disconnect();
    }
    EXPECT_TRUE(TServerFixture::WaitFor([&] { return a.f.Server->GetServerSessionCount() == 0; }));
}

// The connection rules of the administration port ---------------------------------------------------

TEST(AdminRequests, APingGetsNoReplyAndRequestsBeforeConnectOrLoginGet11308) {
    TAdminFixture a;
    {
        // This client never sends a connect request. Its ping goes out without waiting for a
        // reply; if the server did answer it, the next Request would read that answer in place of
        // its own.
        TRawClient early(a.f.Server->AdminPort());
        early.Send(early.Frame(REQUEST_PING, {}));
        EXPECT_EQ(early.Request(REQUEST_GETSERVERNAME).Code, DUVUZO_REMOTEINVREQUEST);
        // The block is junk, but the server must not get as far as judging it: before a connect
        // the login is an invalid request, not an invalid login.
        EXPECT_EQ(early.Request(REQUEST_LOGIN, {Bytes<uint32_t>(8), std::string(8, 'x')}).Code,
                  DUVUZO_REMOTEINVREQUEST);
    }
    TRawClient raw(a.f.Server->AdminPort());
    raw.Encrypted = true;
    raw.Connect();
    raw.Send(raw.Frame(REQUEST_PING, {}));
    // The connection is accepted by now, but nobody is logged in. Even the session parameters and
    // the logout are refused in this state; the same session parameters request is answered with 0
    // after the login below.
    for (uint16_t code : {REQUEST_GETSERVERNAME, REQUEST_GETUSERNAMES, REQUEST_SESSIONPARAMS, REQUEST_LOGOUT})
        EXPECT_EQ(raw.Request(code).Code, DUVUZO_REMOTEINVREQUEST) << code;
    EXPECT_EQ(raw.Login("boss", "secret"), 0);
    // The ping before came back with nothing: the next reply is this one.
    TRawReply name = raw.Request(REQUEST_GETSERVERNAME);
    EXPECT_EQ(name.Code, 0);
    EXPECT_EQ(name.Params, TParams{"TESTSRV"});
    // Request 40 is answered without reading anything; a main-server code
    // and an unknown one are refused.
    EXPECT_EQ(raw.Request(REQUEST_SESSIONPARAMS, {"junk"}).Code, 0);
    EXPECT_EQ(raw.Request(REQUEST_OPENDATADIR, {"db"}).Code, DUVUZO_REMOTEINVREQUEST);
    EXPECT_EQ(raw.Request(RequestModifyUserPassword, {"boss", "x"}).Code, DUVUZO_REMOTEINVREQUEST);
    EXPECT_EQ(raw.Request(4321).Code, DUVUZO_REMOTEINVREQUEST);
}

TEST(AdminRequests, OnlyEncryptedConnectionsAreServed) {
    TAdminFixture a;
    // The server's general setting does not ask for encryption. The refusal of the clear
    // connection below must therefore come from the administration port's own rule.
    ASSERT_FALSE(a.f.Server->EncryptedOnly());
    struct Case {
        bool Encrypted;
        int64_t Version;
        uint16_t Code;
        const char *Text;
    } cases[] = {{false, 429, DUVUZO_REMOTEENCRYPTREQ, "Admin connection rejected, encrypted connection required"},
                 {true, 500, DUVUZO_REMOTEVERSION, "Connection rejected, incorrect client version"},
                 {true, 429, 0, "Admin connection accepted"}};
    // Each row has a connection of its own, as a refused one is closed by the server and could not
    // serve the next row.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Text);
        TRawClient raw(a.f.Server->AdminPort());
        raw.Encrypted = c.Encrypted;
        raw.Version = EngineVersion(c.Version);
        // The connect request is put together by hand, since Connect throws when it is refused and
        // the reply could not be examined. The parameters are the version, the encryption flag,
        // the process name and the thread number.
        TRawReply reply = raw.Request(REQUEST_CONNECTPARAMS,
                                      {Bytes(raw.Version.Raw()), Bytes<uint8_t>(c.Encrypted ? 1 : 0), "PC", Bytes(1u)});
        EXPECT_EQ(reply.Code, c.Code);
        // An accepted connection is answered with three parameters, a refusal with none.
        EXPECT_EQ(reply.Params.size(), c.Code == 0 ? 3u : 0u);
        if (c.Code != 0) {
            EXPECT_TRUE(raw.ClosedWithoutReply());
        }
        // The text is different in every row, so a count of exactly 1 shows that this row's
        // connection wrote the record, and wrote it once.
        EXPECT_EQ(a.RecordsWith(c.Text).size(), 1u);
    }
    // The main port takes the clear connection the administration port
    // refused.
    TSessionClient clear(a.f.Port());
    clear.Open();
    // Administration sessions are not server sessions.
    EXPECT_EQ(a.f.Server->GetServerSessionCount(), 1);

    // A blocked address, on connect and on reconnect.
    a.f.SetSettings([](TServerConfig &Config) { Config.BlockedAddresses = {"127.*"}; });
    TRawClient blocked(a.f.Server->AdminPort());
    blocked.Encrypted = true;
    EXPECT_THROW(blocked.Connect(), std::runtime_error);
    EXPECT_EQ(a.RecordsWith("Admin connection rejected, address is blocked").size(), 1u);
}

TEST(AdminRequests, OnlyAdministratorsLogIn) {
    TAdminFixture a;
    a.f.SetSettings([](TServerConfig &Config) { Config.DenyLogins = true; });
    // The order of the rows is part of the test. Whether a failed login is logged depends on the
    // failures and successes before it, so moving a row changes the list of records expected
    // below.
    struct Case {
        const char *User;
        const char *Password;
        uint16_t Code;
    } cases[] = {
        {"ana", "wrong", DUVUZO_REMOTEINVLOGIN}, // the password is checked before the flag
        {"ana", "pw", DUVUZO_REMOTENOTADMIN},     {"nobody", "pw", DUVUZO_REMOTEINVLOGIN},
        {"boss", "wrong", DUVUZO_REMOTEINVLOGIN}, {"boss", "secret", 0}, // DenyLogins does not hold administrators out
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.User + std::string("/") + c.Password);
        // Every attempt uses a fresh connection, so no login state is carried from one row to the
        // next.
        auto raw = RawAdmin(a);
        EXPECT_EQ(raw->Login(c.User, c.Password), c.Code);
    }
    // Failed records name the user that was tried. The right password of
    // ana ends the burst of wrong ones her first opened; boss's wrong one
    // falls in the burst nobody's opened.
    std::vector<std::string> tried;
    for (const TDataLogRecord &record : a.RecordsWith("Invalid admin login")) {
        EXPECT_EQ(record.EventType, leInvalidLogin);
        tried.push_back(record.ClientUser);
    }
    // Traced through the rows: "ana" with the wrong password writes the first record, "ana"
    // refused as no administrator the second, and "nobody" the third. The wrong password of "boss"
    // comes within the burst that "nobody" opened and adds none.
    EXPECT_EQ(tried, (std::vector<std::string>{"ana", "ana", "nobody"}));
    ASSERT_EQ(a.RecordsWith("Admin login").size(), 1u);
    EXPECT_EQ(a.RecordsWith("Admin login")[0].ClientUser, "boss");
    EXPECT_TRUE(a.RecordsWith("Admin login")[0].ClientEncrypted);
}

// 127.0.0.2 reaches the server from its own machine too, but not as a
// local user does: the default password of Admin is refused from it.
TEST(AdminRequests, TheDefaultAdminPasswordServesOnlyTheServersOwnMachine) {
    TAdminFixture a;
    auto fromOwnMachine = RawAdmin(a);
    EXPECT_EQ(fromOwnMachine->Login("Admin", "KZWorby"), 0);

    // The second argument is the address the client connects from.
    TRawClient other(a.f.Server->AdminPort(), "127.0.0.2");
    other.Encrypted = true;
    other.Connect();
    std::string block = TRawClient::LoginBlock("Admin", "KZWorby", "quirkmonday");
    // Sends the login as a plain request, because Login returns only the code and this test also
    // needs the parameters of the reply. They are the length of the block and the block itself.
    TRawReply refused = other.Request(REQUEST_LOGIN, {Bytes(static_cast<uint32_t>(block.size())), block});
    EXPECT_EQ(refused.Code, DUVUZO_REMOTEADDRESSBLOCK);
    // An ASSERT and not an EXPECT, because the next line reads the sixth parameter and must not
    // run when there are fewer.
    ASSERT_GE(refused.Params.size(), 6u);
    EXPECT_NE(refused.Params[5].find("default password"), std::string::npos) << "the reply says why";
    EXPECT_EQ(other.Request(REQUEST_GETUSERNAMES).Code, DUVUZO_REMOTEINVREQUEST) << "not logged in";
    std::vector<TDataLogRecord> records = a.RecordsWith("Admin login rejected, default password from another machine");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].ClientAddress, "127.0.0.2");

    // Once its password is changed, Admin logs in from anywhere allowed.
    a.f.Server->Configuration().ModifyUserPassword("Admin", "changed");
    // Logs in on the very connection that was refused above: the refusal left it open, only not
    // logged in.
    EXPECT_EQ(other.Login("Admin", "changed"), 0);
}

TEST(AdminRequests, AnOlderClientGetsTheOlderForms) {
    TAdminFixture a;
    auto raw = RawAdmin(a, 408);
    ASSERT_EQ(raw->Login("boss", "secret"), 0);
    TRawReply added = raw->Request(REQUEST_ADDUSER, {"old", "pw", "from 4.08", Bytes<uint8_t>(0)}); // no maximum sent
    EXPECT_EQ(added.Code, 0);
    TConfigUser user;
    ASSERT_TRUE(a.f.Server->Configuration().GetUser("old", user));
    // The older request has no field for the maximum, so the server fills in 100.
    EXPECT_EQ(user.MaxConnections, 100);
    TRawReply got = raw->Request(REQUEST_GETUSER, {"old"});
    EXPECT_EQ(got.Code, 0);
    // Three parameters and not four: the maximum of 100 that the server stored is left out, since
    // a client of this version does not expect it.
    EXPECT_EQ(got.Params, (TParams{"pw", "from 4.08", Bytes<uint8_t>(0)}));
    // A 4.09 client sends and gets the maximum.
    auto current = RawAdmin(a, 409);
    ASSERT_EQ(current->Login("boss", "secret"), 0);
    EXPECT_EQ(current->Request(REQUEST_ADDUSER, {"new", "pw", "", Bytes<uint8_t>(0), Bytes<uint16_t>(3)}).Code, 0);
    EXPECT_EQ(current->Request(REQUEST_GETUSER, {"new"}).Params,
              (TParams{"pw", "", Bytes<uint8_t>(0), Bytes<uint16_t>(3)}));
    // "memory" is refused before its description and path are read: none
    // are sent.
    TRawReply memory = current->Request(REQUEST_ADDDB, {"memory"});
    EXPECT_EQ(memory.Code, DUVUZO_REMOTEINVDB);
    // So is an empty event name.
    EXPECT_EQ(current->Request(REQUEST_ADDEVENT, {""}).Code, RemoteInvalidEventError);
    // And an empty database user before the rights.
    current->Request(REQUEST_ADDDB, {"d", "", ""});
    EXPECT_EQ(current->Request(REQUEST_ADDDBUSER, {"d", ""}).Code, DUVUZO_REMOTEINVDBUSER);
}

// Sessions under administration ------------------------------------------------------------------

TEST(AdminRequests, SessionInformationDisconnectAndRemove) {
    // Follows one server session through its life as the administrator sees it: absent, connected,
    // dead and removed.
    TAdminFixture a;
    auto admin = a.NewAdmin();
    TRemoteSession &s = admin->Session;
    TRemoteSessionInfo info;
    // The administrator's own session is not counted among the server sessions, so there is no
    // number 1 yet although "boss" is logged in.
    EXPECT_FALSE(s.GetRemoteSessionInfo(1, info));
    // Number 0 answers found false and nothing else.
    auto raw = RawAdmin(a);
    ASSERT_EQ(raw->Login("boss", "secret"), 0);
    EXPECT_EQ(raw->Request(REQUEST_GETSESSIONINFO, {Bytes<int32_t>(0)}).Params, TParams{Bytes<uint8_t>(0)});
    // An unknown identifier answers false to both.
    EXPECT_FALSE(s.DisconnectRemoteSession(12345));
    EXPECT_FALSE(s.RemoveRemoteSession(12345));

    TSessionClient client(a.f.Port());
    client.Open();
    EXPECT_EQ(s.GetRemoteSessionCount(), 1);
    EXPECT_EQ(s.GetRemoteConnectedSessionCount(), 1);
    ASSERT_TRUE(s.GetRemoteSessionInfo(1, info));
    // The list numbers sessions from 1, but disconnecting and removing go by this identifier. It
    // is the same one the client holds as its remote ID.
    EXPECT_EQ(info.SessionID, client.Session.RemoteID());
    EXPECT_EQ(info.UserName, "ana");
    EXPECT_EQ(info.UserAddress, "127.0.0.1");
    EXPECT_FALSE(info.Encrypted);
    TRemoteSessionInfo beyond;
    // A number past the end answers false and raises nothing, so a caller can walk the list until
    // the first false.
    EXPECT_FALSE(s.GetRemoteSessionInfo(2, beyond));

    // Disconnecting makes the session dead; doing it again leaves the
    // connected count as it is.
    EXPECT_TRUE(s.DisconnectRemoteSession(info.SessionID));
    // Waits for the count to fall instead of reading it once, so the test does not depend on the
    // connection having ended by the time the call returns.
    ASSERT_TRUE(TServerFixture::WaitFor([&] { return s.GetRemoteConnectedSessionCount() == 0; }));
    EXPECT_TRUE(s.DisconnectRemoteSession(info.SessionID));
    EXPECT_EQ(s.GetRemoteConnectedSessionCount(), 0);
    EXPECT_EQ(s.GetRemoteSessionCount(), 1);
    // The dead session still has number 1, but the address has moved: UserAddress is empty and
    // LastUserAddress holds where the client was connected from.
    ASSERT_TRUE(s.GetRemoteSessionInfo(1, info));
    EXPECT_EQ(info.UserAddress, "");
    EXPECT_EQ(info.LastUserAddress, "127.0.0.1");

    EXPECT_TRUE(s.RemoveRemoteSession(info.SessionID));
    EXPECT_EQ(s.GetRemoteSessionCount(), 0);
    EXPECT_FALSE(s.RemoveRemoteSession(info.SessionID));
}

TEST(AdminRequests, RemovingASessionThatWaitsForACallbackAnswer) {
    TAdminFixture a;
    auto admin = a.NewAdmin();
    // Starts as true and turns false once the progress call in the handler has returned. So
    // !answered below means that the server's thread is no longer waiting.
    std::atomic<bool> answered{true};
    a.f.Server->SetRequestHandler(REQUEST_PROCEDURE, [&](TServerThread &Thread) {
        std::string status = "working";
        bool abort = false;
        // Waits for the client's answer, which never comes: the session is
        // removed meanwhile and its connection closed.
        Thread.ServerSession()->DataSession()->DoProcedureProgress(status, 10, abort);
        answered = false;
        // By now the session's connection has been closed. The handler still builds its reply, and
        // the client's check below shows that nothing of it arrives.
        Thread.BeginPack(0);
        Thread.EndPack();
    });
    TRawClient raw(a.f.Port());
    uint32_t id = raw.Connect();
    ASSERT_EQ(raw.Login("ana", "pw"), 0);
    TRawReply callback = raw.Request(REQUEST_PROCEDURE);
    // The reply read here is the server's callback and not the end of the request. The client
    // leaves it unanswered, which holds the server's thread in the progress call while the session
    // is removed from another connection.
    ASSERT_EQ(callback.Code, DUVUZO_REMOTECALLBACK);
    EXPECT_TRUE(admin->Session.RemoveRemoteSession(static_cast<int32_t>(id)));
    EXPECT_TRUE(raw.ClosedWithoutReply());
    // Both conditions are needed: the handler must have come out of its wait, and its connection
    // must be gone. The one connection left is the administrator's.
    ASSERT_TRUE(TServerFixture::WaitFor([&] { return !answered && a.f.Server->ConnectionCount() == 1; }));
    EXPECT_EQ(admin->Session.GetRemoteSessionCount(), 0);
    // Removal in the middle of a request must still give back what the session held: the user's
    // connection count and its data session.
    EXPECT_EQ(a.f.Server->Configuration().CurConnections("ana"), 0);
    EXPECT_EQ(a.f.Engine.DataSessionCount(), 0u);
    // The client's reconnect finds no session.
    TRawClient again(a.f.Port());
    // Gives the identifier, process and thread of the first client, as a genuine reconnect would.
    // That leaves the removed session as the reason for the refusal.
    TRawReply reconnect = again.Request(REQUEST_RECONNECT, {Bytes(again.Version.Raw()), Bytes(id), Bytes<uint8_t>(0),
                                                            raw.Process, Bytes(raw.ClientThread)});
    EXPECT_EQ(reconnect.Code, DUVUZO_REMOTECONNECT);
}

TEST(AdminRequests, AnAdministratorSessionSurvivesItsConnectionAndIsNeverSwept) {
    TAdminFixture a;
    // With no dead sessions allowed, a short expiry and the short interval set below, a dead
    // server session would soon be swept. This makes the administrator session's survival mean
    // something.
    a.f.SetSettings([](TServerConfig &Config) {
        Config.MaxDeadSessions = 0;
        Config.DeadSessionExpires = 1;
    });
    a.f.Server->SetDeadSessionInterval(1);
    auto admin = a.NewAdmin();
    EXPECT_EQ(a.f.Server->GetAdminSessionCount(), 1);
    EXPECT_EQ(a.f.Server->Configuration().CurConnections("boss"), 1);
    // The connection breaks; the session stays, never swept.
    admin->Session.Disconnect();
    ASSERT_TRUE(TServerFixture::WaitFor([&] { return a.f.Server->ConnectionCount() == 0; }));
    // The session is still there, but the user's connection count goes with the connection. It
    // rises to 1 again when the client reconnects below.
    EXPECT_EQ(a.f.Server->Configuration().CurConnections("boss"), 0);
    // A fixed sleep, because there is no event to wait for when something must not happen. It is
    // long enough for a sweep with an interval of one second to run twice.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(a.f.Server->GetAdminSessionCount(), 1);
    // The client's next request reconnects to it.
    EXPECT_EQ(admin->Session.GetRemoteServerName(), "TESTSRV");
    EXPECT_EQ(a.RecordsWith("Admin re-connection accepted").size(), 1u);
    EXPECT_EQ(a.f.Server->Configuration().CurConnections("boss"), 1);
    // A logout removes it and closes the connection.
    admin->Session.Logout();
    ASSERT_TRUE(TServerFixture::WaitFor([&] { return a.f.Server->ConnectionCount() == 0; }));
    EXPECT_EQ(a.f.Server->GetAdminSessionCount(), 0);
    EXPECT_EQ(a.f.Server->Configuration().CurConnections("boss"), 0);
    // Two records for one session: the first from the broken connection, the second from the close
    // after the logout.
    EXPECT_EQ(a.RecordsWith("Admin connection closed").size(), 2u);
    // A reconnect to the removed session is refused.
    auto raw = std::make_unique<TRawClient>(a.f.Server->AdminPort());
    raw->Encrypted = true;
    TRawReply reply = raw->Request(
        REQUEST_RECONNECT, {Bytes(EngineVersion(429).Raw()), Bytes(uint32_t(99)), Bytes<uint8_t>(1), "PC", Bytes(1u)});
    EXPECT_EQ(reply.Code, DUVUZO_REMOTECONNECT);
    EXPECT_EQ(a.RecordsWith("Admin re-connection rejected, session not found").size(), 1u);
}

TEST(AdminRequests, StopAndStartWhileClientsWork) {
    TAdminFixture a;
    auto admin = a.NewAdmin();
    // Held through pointers because Session is built on the Engine and Owner beside it. Each
    // client thus stays at its own address while the vector grows.
    std::vector<std::unique_ptr<TSessionClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<TSessionClient>(a.f.Port()));
        clients.back()->Open();
    }
    admin->Session.StopRemoteServer();
    // The stop ends the connections but not the sessions: all three stay behind as dead ones,
    // ready to be taken up again.
    EXPECT_EQ(a.f.Server->GetServerSessionCount(), 3);
    // The one connection left is the administrator's. Waiting for this keeps the restart from
    // overlapping with connections that are still closing.
    ASSERT_TRUE(TServerFixture::WaitFor([&] { return a.f.Server->ConnectionCount() == 1; }));
    admin->Session.StartRemoteServer();
    // Each client's next request takes its dead session up again.
    for (auto &client : clients) {
        std::vector<std::string> names;
        // The names are not looked at. Any request would do, since sending one is what makes the
        // client reconnect.
        client->Session.GetRemoteDatabaseNames(names);
    }
    EXPECT_EQ(a.f.Server->GetServerSessionCount(), 3);
    // Three sessions in all and three connected means that every client took its old session up
    // again; new sessions would have raised the total above.
    EXPECT_EQ(a.f.Server->GetServerConnectedSessionCount(), 3);
}

TEST(AdminRequests, TwoAdministratorsChangeTheConfigurationAtOnce) {
    TAdminFixture a;
    constexpr int PerAdministrator = 25;
    std::atomic<int> failures{0};
    // Runs on two threads, each with a session of its own. The prefix keeps their names apart, so
    // an error can only come from the simultaneous work and not from duplicates. Exceptions are
    // caught and counted here, as one that left a thread's function would end the whole process.
    auto work = [&](const std::string &Prefix) {
        try {
            auto admin = a.NewAdmin();
            for (int i = 0; i < PerAdministrator; ++i) {
                std::string name = Prefix + std::to_string(i);
                admin->Session.AddRemoteUser(name, "pw", "", false, 5);
                admin->Session.AddRemoteDatabase(name, "", "");
                admin->Session.AddRemoteDatabaseUser(name, name, Right(drRead));
            }
        } catch (const std::exception &) {
            ++failures;
        }
    };
    std::thread first(work, "x");
    std::thread second(work, "y");
    first.join();
    second.join();
    EXPECT_EQ(failures, 0);
    // "Admin", "ana" and "boss" are there already and each thread adds 25, which makes 53. A
    // smaller number would mean that one administrator's change had overwritten the other's.
    EXPECT_EQ(a.f.Server->Configuration().GetUserList().size(), 3u + 2 * PerAdministrator);
    EXPECT_FALSE(a.f.Server->Configuration().IsDirty());
    // The file opens with the independent codec and holds every name; a
    // fresh configuration reads them all.
    std::string payload = OpenConfigFile(ReadFileBytes(a.f.Server->Configuration().FileName()));
    for (const std::string &name : a.f.Server->Configuration().GetUserList())
        EXPECT_NE(payload.find(name), std::string::npos) << name;
    TDataEngine engine;
    // Reads the file with an engine and a configuration of its own, so the result can come only
    // from what was written and not from the server's memory.
    TConfiguration reread(engine);
    reread.SetFileName(a.f.Server->Configuration().FileName());
    reread.ReadFromFile();
    EXPECT_EQ(reread.GetUserList(), a.f.Server->Configuration().GetUserList());
    // No databases existed before, so there are exactly 2 * 25 = 50. The rights of "y7" below
    // stand as a sample for the third kind of change.
    EXPECT_EQ(reread.GetAllDatabaseList().size(), 2u * PerAdministrator);
    EXPECT_EQ(reread.GetDatabaseRights("y7", "y7"), Right(drRead));
}

TEST(AdminRequests, TriedAsANewUserWould) {
    // Plays a whole working day through: the administrator sets up a user and a database, the user
    // works with them, and the administrator then reads in the log what she did.
    TAdminFixture a;
    // The host keeps the log the administrator reads.
    a.f.Engine.ServerCallbacks().SetServerLogCountCallback(
        0, [&](TCallbackClientData, int32_t &Count) { Count = static_cast<int32_t>(a.f.Records().size()); });
    a.f.Engine.ServerCallbacks().SetServerLogRecordCallback(
        0, [&](TCallbackClientData, int32_t Number, uint8_t *Image) {
            // Takes the records afresh on each call, as the log keeps growing. Numbers start at 1,
            // so number 1 is element 0; a number out of range leaves Image as it was passed in.
            std::vector<TDataLogRecord> records = a.f.Records();
            if (Number >= 1 && static_cast<size_t>(Number) <= records.size())
                EncodeLogRecord(records[static_cast<size_t>(Number) - 1], Image);
        });
    auto admin = a.NewAdmin();
    TRemoteSession &s = admin->Session;
    // The fixture already has an "ana" with another password. Deleting her first lets the add
    // below go through, where it would otherwise be refused as a duplicate.
    s.DeleteRemoteUser("ana");
    s.AddRemoteUser("ana", "anapw", "new clerk", false, 2);
    std::string folder = a.f.Folder.File("shop");
    s.AddRemoteDatabase("shop", "the shop", folder);
    s.AddRemoteDatabaseUser("shop", "ana", Right(drRead) | Right(drInsert));

    TSessionClient ana(a.f.Port());
    // Replaces the password that the client's constructor set, which no longer fits the new
    // account.
    ana.Session.SetPassword("anapw");
    ana.Open();
    std::vector<std::string> names;
    ana.Session.GetRemoteDatabaseNames(names);
    EXPECT_EQ(names, std::vector<std::string>{"shop"});
    TRemoteDataDirectoryInfo opened = ana.Session.OpenRemoteDataDirectory("shop", false, true);
    EXPECT_NE(opened.RemoteID, 0);
    ana.Session.Logout();
    // The session goes at the logout; the connection's thread logs its close
    // after that, and leaves only the administrator's connection open.
    ASSERT_TRUE(TServerFixture::WaitFor([&] { return a.f.Server->ConnectionCount() == 1; }));
    EXPECT_EQ(a.f.Server->GetServerSessionCount(), 0);

    std::vector<std::string> seen;
    int32_t count = s.GetRemoteLogCount();
    // Holds because nothing is logged between the two readings: the user's connection has already
    // closed, and the administrator only reads.
    EXPECT_EQ(count, static_cast<int32_t>(a.f.Records().size()));
    for (int32_t number = 1; number <= count; ++number) {
        TDataLogRecord record = s.GetRemoteLogRecord(number);
        if (record.ClientUser == "ana")
            seen.push_back(record.Text);
    }
    // The log also holds the administrator's records, so only those under the name "ana" are
    // compared. They start at the login, as nothing before it is recorded under her name.
    EXPECT_EQ(seen, (std::vector<std::string>{"Login", "Logout", "Connection closed"}));
}

} // namespace
} // namespace engine::testing
