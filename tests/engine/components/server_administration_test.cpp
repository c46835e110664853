// Server administration from the components: the engine component's forms
// against a fake server object (rights, event day numbering, the log
// record, the inactive and client engines), and the session component's
// forms against the scripted loopback server with the bytes checked.
#include "engine/components/server_administration.h"

#include <gtest/gtest.h>

#include <map>

#include "engine/components/engine_component.h"
#include "engine/components/session_component.h"
#include "engine/remote/request_codes.h"
#include "error_text.h"
#include "platform/rtl/string_list.h"
#include "scripted_server.h"

namespace engine::testing {
namespace {

// A server object whose administration keeps what it is given and answers
// what the test set.
class FakeServer : public TEngineServer, public TServerAdministration {
public:
    // The start and stop calls are appended in the order they arrive, and one test reads them back
    // by index. Recording a further call here shifts those indexes.
    void StartAdminServer() override { Calls.push_back("StartAdmin"); }
    void StartMainServer() override { Calls.push_back("StartMain"); }
    // One object plays both roles, so the values a test sets on the fake are the ones the
    // administration forms hand back.
    TServerAdministration *Administration() override { return this; }

    void StopMainServer() override { Calls.push_back("StopMain"); }
    void StopAdminServer() override { Calls.push_back("StopAdmin"); }
    void GetServerUserNames(std::vector<std::string> &List) override { List = {"ana", "joao"}; }
    void GetServerUser(const std::string &, std::string &, std::string &, bool &, uint16_t &) override {}
    void AddServerUser(const std::string &UserName, const std::string &, const std::string &, bool, uint16_t) override {
        Calls.push_back("AddUser " + UserName);
    }
    void ModifyServerUser(const std::string &, const std::string &, const std::string &, bool, uint16_t) override {}
    void ModifyServerUserPassword(const std::string &, const std::string &) override {}
    void DeleteServerUser(const std::string &) override {}
    void GetServerDatabaseNames(std::vector<std::string> &) override {}
    void GetServerDatabase(const std::string &, std::string &, std::string &) override {}
    void AddServerDatabase(const std::string &, const std::string &, const std::string &) override {}
    void ModifyServerDatabase(const std::string &, const std::string &, const std::string &) override {}
    void DeleteServerDatabase(const std::string &) override {}
    void GetServerDatabaseUserNames(const std::string &, std::vector<std::string> &) override {}
    // The names are ignored and one word of rights serves everything. The database and procedure
    // forms share it, so adding a user of either kind overwrites what the other stored.
    void GetServerDatabaseUser(const std::string &, const std::string &, uint32_t &UserRights) override {
        UserRights = StoredRights;
    }
    void AddServerDatabaseUser(const std::string &, const std::string &, uint32_t RightsToAssign) override {
        StoredRights = RightsToAssign;
    }
    void ModifyServerDatabaseUser(const std::string &, const std::string &, uint32_t) override {}
    void DeleteServerDatabaseUser(const std::string &, const std::string &) override {}
    void GetServerProcedureNames(std::vector<std::string> &) override {}
    void GetServerProcedure(const std::string &, std::string &) override {}
    void AddServerProcedure(const std::string &, const std::string &) override {}
    void ModifyServerProcedure(const std::string &, const std::string &) override {}
    void DeleteServerProcedure(const std::string &) override {}
    void GetServerProcedureUserNames(const std::string &, std::vector<std::string> &) override {}
    void GetServerProcedureUser(const std::string &, const std::string &, uint32_t &UserRights) override {
        UserRights = StoredRights;
    }
    void AddServerProcedureUser(const std::string &, const std::string &, uint32_t RightsToAssign) override {
        StoredRights = RightsToAssign;
    }
    void ModifyServerProcedureUser(const std::string &, const std::string &, uint32_t) override {}
    void DeleteServerProcedureUser(const std::string &, const std::string &) override {}
    void GetServerEventNames(std::vector<std::string> &) override {}
    // One event is kept whatever name is given. A test can therefore add an event through the
    // engine, alter StoredEvent by hand and read the altered event back.
    void GetServerEvent(const std::string &, TRemoteEvent &Event) override { Event = StoredEvent; }
    void AddServerEvent(const std::string &, const TRemoteEvent &Event) override { StoredEvent = Event; }
    void ModifyServerEvent(const std::string &, const TRemoteEvent &) override {}
    void DeleteServerEvent(const std::string &) override {}
    // This appends where GetServerUserNames assigns, so entries the caller already had stay in
    // front of the new one. The config check further down depends on that.
    void GetServerConfig(TRemoteConfig &Config) override { Config.AuthorizedAddresses.push_back("10.0.0.1"); }
    void ModifyServerConfig(const TRemoteConfig &) override {}
    int32_t GetServerLogCount() override { return 12; }
    // The record number goes into the text so that a test can tell which record was asked for. The
    // record leaves as encoded bytes, which makes the engine form decode it before a caller sees
    // any field.
    void GetServerLogRecord(int32_t Number, uint8_t *LogRecord) override {
        TDataLogRecord record;
        record.DateTime = 46000.5;
        record.Category = lcWarning;
        record.EventType = leLogin;
        record.Text = "entrada número " + std::to_string(Number);
        record.ClientAddress = "10.0.0.9";
        record.ClientUser = "joão";
        record.ClientSession = 77;
        EncodeLogRecord(record, LogRecord);
    }
    rtl::TDateTime GetServerUTCDateTime() override { return 46000.25; }
    // Two to the 40th does not fit in 32 bits, so a narrower type anywhere on the way to the
    // caller would change the value.
    int64_t GetServerUpTime() override { return int64_t{1} << 40; }
    double GetServerMemoryUsage() override { return 0; }
    int32_t GetServerSessionCount() override { return 2; }
    int32_t GetServerConnectedSessionCount() override { return 1; }
    // The name is filled in even when the answer is false. That lets a test see whether the engine
    // form drops the results of a session that was not found.
    bool GetServerSessionInfo(int32_t SessionNum, TRemoteSessionInfo &Info) override {
        Info.UserName = "filled anyway";
        return SessionNum == 1;
    }
    bool DisconnectServerSession(int32_t) override { return true; }
    bool RemoveServerSession(int32_t) override { return false; }

    std::vector<std::string> Calls;
    // Holds the raw bits as the server sees them, before any conversion to a set of rights.
    uint32_t StoredRights = 0;
    TRemoteEvent StoredEvent;
};

// Tests that need a server call StartServer, which installs a factory for the fake and activates
// the engine. The others use the engine as an inactive or client engine. TearDown puts it back to
// an inactive client without a factory, so no test leaves its server settings in force.
class ServerAdministration : public ::testing::Test {
protected:
    // The engine is stopped before its type and factory change, the same order StartServer
    // follows. The factory has to go because its lambda captures this fixture, which is destroyed
    // after the test.
    void TearDown() override {
        FEngine->SetActive(false);
        FEngine->SetEngineType(etClient);
        FEngine->Handle()->SetServerFactory(nullptr);
    }
    // The engine started as a server whose server object is the fake.
    FakeServer &StartServer() {
        FEngine->SetActive(false);
        // Ownership of the fake passes to the caller of the factory, and FServer keeps a plain
        // pointer to it. The factory must have run by the time SetActive(true) returns, since
        // FServer is dereferenced straight after.
        FEngine->Handle()->SetServerFactory([this](const TServerSettings &) {
            auto server = std::make_unique<FakeServer>();
            FServer = server.get();
            return server;
        });
        FEngine->SetEngineType(etServer);
        FEngine->SetActive(true);
        return *FServer;
    }
    TEngineReference FEngine;
    // Not owned. It is null until the factory has run and is good only while the engine keeps its
    // server object.
    FakeServer *FServer = nullptr;
};

TEST_F(ServerAdministration, RightsTravelAsBitsAndComeBackAsSets) {
    // Each right has one bit, counted from drRead at bit 0. Reading and updating give 1 + 4 = 5,
    // drRestore at bit 10 gives 1024, and all eleven rights together give 0x7FF.
    const struct {
        TDatabaseRights Rights;
        uint32_t Bits;
    } cases[] = {
        {{}, 0},
        {{drRead, drUpdate}, 5},
        {{drRestore}, 1024},
        {{drRead, drInsert, drUpdate, drDelete, drCreate, drAlter, drDrop, drRename, drMaintain, drBackup, drRestore},
         0x7FF},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(DatabaseRightsToBits(c.Rights), c.Bits);
        EXPECT_EQ(DatabaseRightsFromBits(c.Bits), c.Rights);
        // The mask sets the 21 bits above the eleven known ones. The second case becomes
        // 0xFFFFF805 and must still read as drRead and drUpdate.
        EXPECT_EQ(DatabaseRightsFromBits(c.Bits | 0xFFFFF800u), c.Rights) << "higher bits are ignored";
    }
    EXPECT_EQ(ProcedureRightsToBits({prExecute}), 1u);
    // Three is prExecute plus a bit that stands for no procedure right, and that bit is dropped.
    // With the unknown bit alone, as in 2, the set comes back empty.
    EXPECT_EQ(ProcedureRightsFromBits(3), TProcedureRights{prExecute});
    EXPECT_EQ(ProcedureRightsFromBits(2), TProcedureRights{});
}

TEST_F(ServerAdministration, TheEngineFormsNeedAnActiveEngineAndDoNothingOnAClient) {
    FEngine->SetActive(false);
    rtl::TStringList names;
    // The entry is there so that the later count of 0 proves the list was emptied and not merely
    // left alone.
    names.Add("antes");
    EXPECT_EQ(ErrorOf([&] { FEngine->GetServerUserNames(names); }),
              "Cannot perform this operation when the engine is not active");
    EXPECT_EQ(ErrorOf([&] { FEngine->StopMainServer(); }),
              "Cannot perform this operation when the engine is not active");
    // Activated without StartServer, the engine is a client and has no server object to ask. Its
    // forms then return quietly, where the inactive engine raised.
    FEngine->SetActive(true);
    FEngine->GetServerUserNames(names);
    EXPECT_EQ(names.Count(), 0);
    // The set starts with a right in it so that an untouched result can be told from a cleared
    // one. On a client a list is emptied, but a set of rights keeps its value.
    TDatabaseRights rights{drDrop};
    FEngine->GetServerDatabaseUser("dados", "joao", rights);
    EXPECT_EQ(rights, TDatabaseRights{drDrop}) << "other results stay as they were";
    EXPECT_EQ(FEngine->GetServerLogCount(), 0);
    EXPECT_NO_THROW(FEngine->StopAdminServer());
}

TEST_F(ServerAdministration, TheEngineFormsReachTheServerObject) {
    FakeServer &server = StartServer();
    // Activating a server engine starts the administration server first and the main server
    // second. These take positions 0 and 1 in Calls, which is why StopMain is looked for at
    // position 2 below.
    EXPECT_EQ(server.Calls, (std::vector<std::string>{"StartAdmin", "StartMain"}));
    FEngine->StopMainServer();
    FEngine->StopAdminServer();
    FEngine->AddServerUser("joao", "segredo", "João", false, 3);
    EXPECT_EQ(server.Calls.back(), "AddUser joao");
    EXPECT_EQ(server.Calls.at(2), "StopMain");

    rtl::TStringList names;
    FEngine->GetServerUserNames(names);
    ASSERT_EQ(names.Count(), 2);
    EXPECT_EQ(names.Strings(1), "joao");

    FEngine->AddServerDatabaseUser("dados", "joao", {drRead, drUpdate});
    EXPECT_EQ(server.StoredRights, 5u);
    // Bit 20 lies above the eleven database rights. The server may hold it, but the set read back
    // contains just the two rights behind the value 5.
    server.StoredRights = 5u | (1u << 20);
    TDatabaseRights rights;
    FEngine->GetServerDatabaseUser("dados", "joao", rights);
    EXPECT_EQ(rights, (TDatabaseRights{drRead, drUpdate}));
    FEngine->AddServerProcedureUser("fechar", "joao", {prExecute});
    EXPECT_EQ(server.StoredRights, 1u);

    // Days go out numbered from 1 and come back numbered from 0.
    TServerEvent event;
    event.Description = "Cópia noturna";
    event.RunType = rtWeekly;
    // The enumerations count from 0 and the server from 1, so wdSunday goes out as 0 + 1 = 1.
    // mdLastDayOfWeek has the ordinal 35 and goes out as 36.
    event.DayOfWeek = wdSunday;
    event.DayOfMonth = mdLastDayOfWeek;
    event.Days = {true, false, true, false, false, false, true};
    FEngine->AddServerEvent("noturna", event);
    EXPECT_EQ(server.StoredEvent.DayOfWeek, 1);
    EXPECT_EQ(server.StoredEvent.DayOfMonth, 36);
    EXPECT_EQ(server.StoredEvent.RunType, rtWeekly);
    // The renumbering touches single day values only. The weekday flags pass through as they are.
    EXPECT_EQ(server.StoredEvent.Days, event.Days);
    // The stored event is changed as if the server had done it. Day 7 reads as ordinal 6,
    // wdSaturday, and day 32 as ordinal 31, mdFirstDayOfWeek, the value after md31st.
    server.StoredEvent.DayOfWeek = 7;
    server.StoredEvent.DayOfMonth = 32;
    server.StoredEvent.LastRun = 46001;
    TServerEvent read;
    FEngine->GetServerEvent("noturna", read);
    EXPECT_EQ(read.DayOfWeek, wdSaturday);
    EXPECT_EQ(read.DayOfMonth, mdFirstDayOfWeek);
    EXPECT_EQ(read.Description, "Cópia noturna");
    EXPECT_EQ(read.LastRun, 46001);

    // A day the server left unset reads as the first rather than past the last.
    server.StoredEvent.DayOfWeek = 0;
    // Taking one from 0 would give a value outside the enumeration, so both fields are held at
    // their first member.
    server.StoredEvent.DayOfMonth = 0;
    FEngine->GetServerEvent("noturna", read);
    EXPECT_EQ(read.DayOfWeek, wdSunday);
    EXPECT_EQ(read.DayOfMonth, md1st);

    // The fake encodes the record and the engine form decodes it, so these checks cover the whole
    // trip, accented letters included. The time can be compared exactly because a half has an
    // exact binary form.
    const TLogRecord log = FEngine->GetServerLogRecord(4);
    EXPECT_EQ(log.Text, "entrada número 4");
    EXPECT_EQ(log.Category, lcWarning);
    EXPECT_EQ(log.EventType, leLogin);
    EXPECT_EQ(log.ClientUser, "joão");
    EXPECT_EQ(log.ClientSession, 77);
    EXPECT_EQ(log.DateTime, 46000.5);
    EXPECT_EQ(FEngine->GetServerLogCount(), 12);
    EXPECT_EQ(FEngine->GetServerUpTime(), int64_t{1} << 40);

    // The engine form hands the address lists over as they are.
    TRemoteConfig config;
    // The caller's entry is still in front of the one the fake appends, which shows that the form
    // neither clears the list nor reorders it.
    config.AuthorizedAddresses = {"192.168.*"};
    FEngine->GetServerConfig(config);
    EXPECT_EQ(config.AuthorizedAddresses, (std::vector<std::string>{"192.168.*", "10.0.0.1"}));

    // A session that does not exist leaves the texts as they were.
    TRemoteSessionInfo info;
    info.UserName = "antes";
    // The fake writes a name for session 2 and returns false. Finding "antes" still in place means
    // the form copies the answer out only when the server reports success.
    EXPECT_FALSE(FEngine->GetServerSessionInfo(2, info));
    EXPECT_EQ(info.UserName, "antes");
    EXPECT_TRUE(FEngine->GetServerSessionInfo(1, info));
    EXPECT_EQ(info.UserName, "filled anyway");
}

// The session forms: one request each, bytes as the server reads them.
TEST_F(ServerAdministration, TheSessionFormsSendTheirRequests) {
    // The script fills this while the client runs, so the test reads it after server.Join() and
    // not before.
    std::vector<TScriptedRequest> requests;
    TScriptedServer server({[&](TScriptedPeer &peer) {
        peer.AcceptSession();
        // Opening the session sends its parameters first. The script takes that request separately
        // so that requests[0] is the first administration form.
        TScriptedRequest settings = peer.ReadRequest();
        EXPECT_EQ(settings.Header.RequestCode, REQUEST_SESSIONPARAMS);
        peer.Reply(0);
        // Keeps the next request that is not a ping, then answers it with result code 0. The
        // script runs strictly in order, so the client calls below must come in the same sequence
        // as these answers.
        auto answer = [&](const TParams &Reply) {
            requests.push_back(peer.ReadRequestSkippingPings());
            peer.Reply(0, Reply);
        };
        answer({});                                  // 960
        // Bit 12 is above the last database right at bit 10, so the client must ignore it and
        // report the two rights behind 5.
        answer({Bytes<uint32_t>(5 | 1u << 12)});     // 990
        // A list of names is answered as a count followed by the names themselves.
        answer({Bytes<uint32_t>(2), "ana", "joao"}); // 850
        // The days are octal escapes: '\40' is 32, the first day of the week in a month, and '\7'
        // is Saturday. They stand at positions 8 and 9 here, and one place later in the add
        // request checked at the end.
        TParams event = {"Cópia",
                         std::string(1, '\3'),
                         Bytes(45000.0),
                         Bytes(46000.0),
                         Bytes(0.25),
                         Bytes(0.75),
                         Bytes<uint16_t>(1),
                         std::string(7, '\1'),
                         std::string(1, '\40'),
                         std::string(1, '\7'),
                         std::string(12, '\0'),
                         Bytes(45321.5)};
        answer(event);      // 1040
        answer({});         // 1010
        peer.Refuse(11292); // 860, a duplicate user
        requests.push_back(peer.ReadRequestSkippingPings());
    }});
    TDUVUZOSession session(nullptr);
    rtl::TStringList names;
    // The session has not been opened, so this fails on the client and the script expects no
    // request for it.
    EXPECT_EQ(ErrorOf([&] { session.GetRemoteUserNames(names); }),
              "Cannot perform this operation on an inactive session");
    session.SetSessionName("admin");
    session.SetSessionType(stRemote);
    session.SetRemotePort(server.Port());
    session.SetRemoteUser("admin");
    session.SetRemotePassword("pw");
    session.Open();

    session.AddRemoteDatabaseUser("dados", "joao", {drRead, drUpdate});
    TDatabaseRights rights;
    session.GetRemoteDatabaseUser("dados", "joao", rights);
    EXPECT_EQ(rights, (TDatabaseRights{drRead, drUpdate}));
    // The old entry shows that the names from the server replace the list. Were they added to it,
    // the count would be 3.
    names.Add("velho");
    session.GetRemoteUserNames(names);
    ASSERT_EQ(names.Count(), 2);
    EXPECT_EQ(names.Strings(0), "ana");
    TServerEvent event;
    session.GetRemoteEvent("noturna", event);
    EXPECT_EQ(event.DayOfMonth, mdFirstDayOfWeek);
    EXPECT_EQ(event.DayOfWeek, wdSaturday);
    EXPECT_EQ(event.RunType, rtWeekly);
    EXPECT_EQ(event.LastRun, 45321.5);
    // Both days are changed from what the server sent, so the request that follows cannot match by
    // repeating the earlier answer.
    event.DayOfWeek = wdSunday;
    event.DayOfMonth = md31st;
    session.AddRemoteEvent("noturna", event);
    // The refusal code of the server reaches the caller as an engine error with the same number.
    EXPECT_EQ(ErrorOf([&] { session.AddRemoteUser("ana", "x", "", false, 1); }), "engine 11292");
    session.Close();
    server.Join();

    // This check is fatal because the lines below index requests up to 5.
    ASSERT_GE(requests.size(), 6u);
    EXPECT_EQ(requests[0].Header.RequestCode, 960);
    EXPECT_EQ(requests[0].Params, (TParams{"dados", "joao", Bytes<uint32_t>(5)}));
    EXPECT_EQ(requests[1].Header.RequestCode, 990);
    EXPECT_EQ(requests[2].Header.RequestCode, 850);
    EXPECT_EQ(requests[3].Header.RequestCode, 1040);
    EXPECT_EQ(requests[4].Header.RequestCode, 1010);
    ASSERT_EQ(requests[4].Params.size(), 12u);
    // Octal 37 is 31. The day of the month is numbered from 1 on the wire too, so md31st with
    // ordinal 30 is sent as 31.
    EXPECT_EQ(requests[4].Params[9], std::string(1, '\37')) << "md31st is day 31";
    EXPECT_EQ(requests[4].Params[10], std::string(1, '\1')) << "wdSunday is day 1";
    EXPECT_EQ(requests[5].Header.RequestCode, 860);
}

} // namespace
} // namespace engine::testing
