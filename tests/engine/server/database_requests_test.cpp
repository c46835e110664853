// The dispatcher's guards and the requests on whole databases, spoken by the
// raw client as clients of several versions speak them.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "engine/remote/request_codes.h"
#include "engine/server/server_thread.h"
#include "engine/sessions/data_directory.h"
#include "engine/sessions/data_session.h"
#include "engine/storage/errors/engine_error.h"
#include "platform/rtl/date_time.h"
#include "server_fixture.h"
#include "three_way_fixture.h"

namespace engine::testing {
namespace {

// Reads a reply parameter as a double in the machine's own byte order. A size other than 8 fails
// the test without stopping it, so the copy is capped at the bytes present: a 3-byte parameter
// overwrites three bytes of the zero and nothing is read past the string.
double F64(const std::string &Bytes) {
    double value = 0;
    EXPECT_EQ(Bytes.size(), 8u);
    std::memcpy(&value, Bytes.data(), std::min<size_t>(8, Bytes.size()));
    return value;
}

// The parameters of a list: its count, then the names.
TParams WithList(TParams Params, const std::vector<std::string> &Names) {
    // The count is a 32-bit parameter of its own, so {"t", "u"} adds three parameters: 2, "t" and
    // "u". An empty list still adds its count of 0, which is not the same request as one without a
    // list.
    Params.push_back(Bytes(static_cast<uint32_t>(Names.size())));
    Params.insert(Params.end(), Names.begin(), Names.end());
    return Params;
}

// The names of a list that starts at parameter At.
std::vector<std::string> ListAt(const TRawReply &Reply, size_t At) {
    std::vector<std::string> names;
    // A reply too short to hold the count yields an empty list, so the caller's comparison fails
    // instead of an index running out of range.
    if (Reply.Params.size() <= At)
        return names;
    uint32_t count = U32(Reply.Params[At]);
    // The second bound guards against a count larger than the parameters that follow it. With At =
    // 3 and a count of 2, parameters 4 and 5 are read.
    for (uint32_t i = 0; i < count && At + 1 + i < Reply.Params.size(); ++i)
        names.push_back(Reply.Params[At + 1 + i]);
    return names;
}

// A server with the databases "work" (seeded with the tables "t" and "u"),
// "locked" (ana may not read it) and "bare" (no entry for ana), the
// procedures "proc1" (ana may run it) and "proc2", and the administrator
// "boss".
class DatabaseRequests : public ::testing::Test {
protected:
    // Databases are added before any rights refer to them. A failed assertion in here makes gtest
    // skip the test body, so no test runs against a half-configured server.
    void SetUp() override {
        TConfiguration &configuration = f.Server->Configuration();
        bool directoryError = false;
        for (const char *name : {"work", "locked", "bare"})
            ASSERT_TRUE(configuration.AddDatabase(name, "", f.Folder.File(name), directoryError));
        // The tests of opening and of the database user request compare the server's answer with
        // exactly this set of rights, so a change here has to be made there too.
        SetRights(Right(drRead) | Right(drBackup) | Right(drRestore));
        // An entry that lacks drRead, in contrast to "bare", which has no entry for ana at all.
        // The two cases reach a refusal by different ways.
        configuration.AddDatabaseUser("locked", "ana", Right(drInsert));
        configuration.AddProcedure("proc1", "");
        configuration.AddProcedure("proc2", "");
        // Rights are bit masks, so the enumerator is shifted into its bit instead of being passed
        // as a number.
        configuration.AddProcedureUser("proc1", "ana", 1u << prExecute);
        // The password matches the one Client() logs in with, so Client(429, "boss") works without
        // a further argument.
        configuration.AddUser("boss", "pw", "", true, 10);
        SeedFolder(WorkFolder(), {"CREATE TABLE t (k INTEGER, n VARCHAR(20), PRIMARY KEY (k))",
                                  "CREATE TABLE u (k INTEGER, PRIMARY KEY (k))", "INSERT INTO t VALUES (1, 'one')"});
    }

    void SetRights(uint32_t Rights) { SetDatabaseRights(*f.Server, "work", "ana", Rights); }

    // Ends in a slash because callers append file names directly.
    std::string WorkFolder() const { return f.Folder.File("work") + "/"; }

    // Gives a client that is connected and logged in. Version and process are set before
    // Connect(), so the whole conversation runs under them. A refused login is recorded with
    // EXPECT_EQ because gtest's ASSERT macros cannot be used in a function that returns a value;
    // the client is returned even then.
    std::unique_ptr<TRawClient> Client(int64_t VersionHundredths = 429, const std::string &User = "ana",
                                       const std::string &Process = "RAWPC4242") {
        auto client = std::make_unique<TRawClient>(f.Port());
        client->Version = EngineVersion(VersionHundredths);
        client->Process = Process;
        client->Connect();
        EXPECT_EQ(client->Login(User, "pw"), 0);
        return client;
    }

    static TParams OpenParams(const TRawClient &Client, const std::string &Name) {
        // From KeepTablesOpenVersion on, the open request carries one more byte after the name.
        // Tests that have to look at a refusal build the request from these parameters; the others
        // call Open() and get just the handle.
        if (Client.Version >= KeepTablesOpenVersion)
            return {Name, Bytes<uint8_t>(0)};
        return {Name};
    }

    uint32_t Open(TRawClient &Client, const std::string &Name = "work") { return OpenDatabase(Client, Name); }

    // The server's object of the only database the client's session holds.
    TDataDirectory *ServerDatabase(uint32_t SessionID) {
        // SessionID has to name a session that exists, because the result of the lookup is used at
        // once.
        std::shared_ptr<TServerSession> session = f.Server->FindServerSession(SessionID);
        const auto &list = session->DataSession()->DataDirectoryList();
        // Null for no database as well as for several, so a caller's ASSERT_NE proves there is
        // exactly one. The session's list owns the object; the pointer must not be used after the
        // session closes the database.
        return list.size() == 1 ? list[0].get() : nullptr;
    }

    // gtest builds a new fixture object for each test, so sessions, rights and files never carry
    // over from one test to the next.
    TServerFixture f;
};

TEST_F(DatabaseRequests, CodesTheMainServerDoesNotServeGet11308AndTheConnectionStays) {
    auto client = Client();
    // 770 and 780 are requests of the protocol, the others the administration
    // server's or no request at all.
    for (uint16_t code : {REQUEST_GETFILTEROPTIMIZELEVEL, REQUEST_CALLBACKRESPONSE, REQUEST_GETUSERNAMES,
                          REQUEST_MODIFYCONFIG, REQUEST_STARTSERVER, REQUEST_GETSESSIONS, REQUEST_GETLOGRECORD,
                          uint16_t(5), uint16_t(460), uint16_t(65535)}) {
        SCOPED_TRACE(code);
        TRawReply reply = client->Request(code, {Bytes<uint32_t>(1)});
        EXPECT_EQ(reply.Code, DUVUZO_REMOTEINVREQUEST);
        // An ordinary request on the same connection after each refusal shows that the server
        // neither closed it nor lost its place in the stream.
        TRawReply name = client->Request(REQUEST_GETSERVERNAME);
        ASSERT_EQ(name.Code, 0);
        EXPECT_EQ(name.Params, TParams{"TESTSRV"});
    }
}

TEST_F(DatabaseRequests, RequestsBeforeLoginGet11308AndTheConnectionStaysOpen) {
    TRawClient client(f.Port());
    // Opens the session but does not log in, which is the state under test.
    client.Connect();
    for (uint16_t code :
         {REQUEST_GETTABLENAMES, REQUEST_OPENDATADIR, REQUEST_STARTTRANS, REQUEST_GETDBNAMES, REQUEST_GETSERVERNAME,
          REQUEST_GETUTCDATETIME, REQUEST_SESSIONPARAMS, REQUEST_PROCEDURE, REQUEST_GETFILTEROPTIMIZELEVEL}) {
        SCOPED_TRACE(code);
        // The same single parameter goes with every code, whatever that request normally takes:
        // the refusal must not depend on the parameters.
        EXPECT_EQ(client.Request(code, {"work"}).Code, DUVUZO_REMOTEINVREQUEST);
    }
    // The login uses the connection that has just been refused nine times, so it also proves that
    // the session survived.
    EXPECT_EQ(client.Login("ana", "pw"), 0);
    EXPECT_EQ(client.Request(REQUEST_GETSERVERNAME).Code, 0);
    // A second login on the same session is refused, the first stands.
    EXPECT_EQ(client.Login("ana", "pw"), DUVUZO_REMOTEINVREQUEST);
    EXPECT_EQ(client.Request(REQUEST_GETSERVERNAME).Code, 0);
}

TEST_F(DatabaseRequests, ALoginWithoutASessionGets11308) {
    // Connect() is left out on purpose. It is the only difference from the logins that succeed
    // elsewhere, so the refusal comes from the missing session and not from the name or password.
    TRawClient client(f.Port());
    EXPECT_EQ(client.Login("ana", "pw"), DUVUZO_REMOTEINVREQUEST);
}

TEST_F(DatabaseRequests, OpeningChecksTheNameAndStoresTheUsersRights) {
    // An unknown, an unreadable and an empty name all get the same code, so the answer does not
    // tell a client that "locked" exists. "Memory" in any case opens with all rights, although
    // nothing configures it.
    struct Case {
        int64_t Version;
        std::string Name;
        uint16_t Code;
        // Compared only when Code is 0.
        int32_t Rights;
    } cases[] = {
        {416, "work", 0, int32_t(Right(drRead) | Right(drBackup) | Right(drRestore))},
        {417, "WORK", 0, int32_t(Right(drRead) | Right(drBackup) | Right(drRestore))},
        {429, "nothing", DUVUZO_REMOTENODB, 0},
        {429, "locked", DUVUZO_REMOTENODB, 0},
        {429, "", DUVUZO_REMOTENODB, 0},
        {429, "Memory", 0, int32_t(AllDatabaseRights)},
        {405, "mEmOrY", 0, int32_t(AllDatabaseRights)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name + " " + std::to_string(c.Version));
        auto client = Client(c.Version);
        uint32_t id = 0;
        TRawReply reply = client->Request(REQUEST_OPENDATADIR, OpenParams(*client, c.Name));
        ASSERT_EQ(reply.Code, c.Code);
        if (c.Code != 0) {
            // The refusal carries the name just as the client spelled it, in the second parameter.
            ASSERT_GE(reply.Params.size(), 2u);
            EXPECT_EQ(reply.Params[1], c.Name);
            continue;
        }
        ASSERT_EQ(reply.Params.size(), 2u);
        EXPECT_NE(U32(reply.Params[0]), 0u);
        EXPECT_EQ(reply.Params[1], Bytes<uint8_t>(0));
        // Session positions count from 1. Connected() passes over sessions of earlier cases whose
        // clients are gone, and the last match wins.
        for (int i = 1; i <= f.Server->GetServerSessionCount(); ++i) {
            TServerSessionInfo info;
            // The order of the conditions matters: info.SessionID is meaningful only once
            // GetServerSessionInfo() has succeeded.
            if (f.Server->GetServerSessionInfo(i, info) && f.Server->FindServerSession(info.SessionID)->Connected())
                id = info.SessionID;
        }
        TDataDirectory *database = ServerDatabase(id);
        ASSERT_NE(database, nullptr);
        EXPECT_EQ(database->ServerRights(), c.Rights);
    }
}

TEST_F(DatabaseRequests, EachClientProcessGetsItsOwnMemoryDatabase) {
    // Same user and version, different process names: only the process can be what separates the
    // two databases.
    auto first = Client(429, "ana", "PCA-1");
    auto second = Client(429, "ana", "PCB-2");
    uint32_t a = Open(*first, "Memory");
    uint32_t b = Open(*second, "MEMORY");
    std::vector<std::string> folders;
    // The server is new for this test and both clients are still alive, so every session in the
    // list must hold exactly one in-memory database. That is why a failure asserts here instead of
    // being skipped.
    for (int i = 1; i <= f.Server->GetServerSessionCount(); ++i) {
        TServerSessionInfo info;
        ASSERT_TRUE(f.Server->GetServerSessionInfo(i, info));
        TDataDirectory *database = ServerDatabase(info.SessionID);
        ASSERT_NE(database, nullptr);
        EXPECT_TRUE(database->InMemory());
        folders.push_back(database->Directory());
    }
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_NE(folders[0], folders[1]);
    // Each handle names its own session's database only.
    EXPECT_EQ(first->Request(REQUEST_GETTABLENAMES, {Bytes(a)}).Code, 0);
    EXPECT_EQ(second->Request(REQUEST_GETTABLENAMES, {Bytes(b)}).Code, 0);
}

TEST_F(DatabaseRequests, AProcessNameThatCouldReachOthersMemoryTablesGetsNoMemoryDatabase) {
    // An empty name, the wildcards * and ?, a parent path, both kinds of path separator and a
    // drive colon.
    for (std::string process : {"", "PC*", "PC?", "../PC", "PC/1", "PC\\1", "C:PC"}) {
        SCOPED_TRACE(process);
        auto client = Client(429, "ana", process);
        TRawReply reply = client->Request(REQUEST_OPENDATADIR, OpenParams(*client, "Memory"));
        EXPECT_EQ(reply.Code, DUVUZO_REMOTENODB);
        // Configured databases open as ever.
        EXPECT_EQ(client->Request(REQUEST_OPENDATADIR, OpenParams(*client, "work")).Code, 0);
    }
}

TEST_F(DatabaseRequests, HandlesThatNameNoLiveDatabaseOfTheSessionGet11308) {
    auto client = Client();
    auto other = Client(429, "ana", "OTHERPC");
    uint32_t live = Open(*client);
    // Opened and then closed, so its handle was once valid. "work" stays open beside it as the
    // control.
    uint32_t closed = Open(*client, "Memory");
    ASSERT_EQ(client->Request(REQUEST_CLOSEDATADIR, {Bytes(closed)}).Code, 0);
    // This is the first database of its session, just as live is of the other, so both stand for
    // the same kind, generation and slot. Only the sessions' keys make the numbers differ; under
    // one fixed key, as in the next test, they would be equal and this case would not be a
    // refusal.
    uint32_t foreign = Open(*other);
    struct Case {
        const char *What;
        // Flipping bit 16 of a live handle changes the lowest bit of its generation and leaves
        // kind and slot alone: generation 1 becomes 0. The XOR with the key does not disturb this,
        // so the case depends on the generation being compared.
        uint32_t Handle;
    } cases[] = {{"zero", 0},        {"forged", 0x12345678}, {"forged from a live one", live ^ 0x10000},
                 {"closed", closed}, {"foreign", foreign},   {"all ones", 0xFFFFFFFF}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        // The trailing 32-bit zero serves as the empty table list of REQUEST_STARTTRANS, so that
        // request is refused for its handle and not for a missing list.
        for (uint16_t code : {REQUEST_GETTABLENAMES, REQUEST_STARTTRANS, REQUEST_TABLEEXISTS, REQUEST_CLOSEDATADIR})
            EXPECT_EQ(client->Request(code, {Bytes(c.Handle), Bytes<uint32_t>(0)}).Code, DUVUZO_REMOTEINVREQUEST)
                << code;
    }
    // A handle shorter or longer than 4 bytes is no handle either.
    EXPECT_EQ(client->Request(REQUEST_GETTABLENAMES, {Bytes<uint16_t>(1)}).Code, DUVUZO_UNCOMPRESS);
    // Both real handles must still work after the loop, which shows that none of the refused close
    // requests closed a database.
    TRawReply names = client->Request(REQUEST_GETTABLENAMES, {Bytes(live)});
    ASSERT_EQ(names.Code, 0);
    std::vector<std::string> tables = ListAt(names, 0);
    // Sorted because the test does not depend on the order in which the server lists tables.
    std::sort(tables.begin(), tables.end());
    EXPECT_EQ(tables, (std::vector<std::string>{"t", "u"}));
    EXPECT_EQ(other->Request(REQUEST_GETTABLENAMES, {Bytes(foreign)}).Code, 0);
}

TEST_F(DatabaseRequests, AFixedHandleKeyGivesTheHandlesAFuzzersInputsName) {
    // A handle is kind << 28 | generation << 16 | slot, XORed with the key. For the first database
    // that is 0x10010000 ^ 0x51A7E000 = 0x41A6E000.
    constexpr uint32_t key = 0x51A7E000;
    // Set before either client connects, so both sessions use it.
    f.Server->SetHandleKey(key);
    auto first = Client(429, "ana", "PCA-1");
    auto second = Client(429, "ana", "PCB-2");
    // The first database of a session: kind 1, generation 1, slot 0.
    EXPECT_EQ(Open(*first, "Memory"), (1u << 28 | 1u << 16) ^ key);
    EXPECT_EQ(Open(*second, "work"), (1u << 28 | 1u << 16) ^ key);
    // The second database of the same session takes slot 1, which gives 0x41A6E001. The generation
    // is still 1 because it is this slot's first use.
    EXPECT_EQ(Open(*first, "work"), (1u << 28 | 1u << 16 | 1u) ^ key);
}

TEST_F(DatabaseRequests, TableExistsLooksAtTheFolder) {
    auto client = Client();
    uint32_t work = Open(*client);
    // The first element spells out std::pair so that the list's type can be deduced; the others
    // follow it. "T" finds the table "t", so the lookup ignores case.
    for (auto [name, exists] : {std::pair{"t", 1}, {"T", 1}, {"u", 1}, {"nope", 0}}) {
        TRawReply reply = client->Request(REQUEST_TABLEEXISTS, {Bytes(work), name});
        ASSERT_EQ(reply.Code, 0);
        EXPECT_EQ(reply.Params, TParams{Bytes<uint8_t>(exists)}) << name;
    }
}

TEST_F(DatabaseRequests, OldClientsStartATransactionOverTheWholeDatabase) {
    // Two ways lead to a transaction over the whole database: version 405 sends no list at all,
    // and version 406 may send one with a count of 0. Only a list with names restricts the
    // transaction.
    struct Case {
        int64_t Version;
        std::vector<std::string> Tables;
        bool Restricted;
    } cases[] = {{405, {}, false}, {406, {}, false}, {406, {"t"}, true}, {429, {"t", "u"}, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Version);
        auto client = Client(c.Version);
        uint32_t id = 0;
        uint32_t work = Open(*client);
        for (int i = 1; i <= f.Server->GetServerSessionCount(); ++i) {
            TServerSessionInfo info;
            if (f.Server->GetServerSessionInfo(i, info) && f.Server->FindServerSession(info.SessionID)->Connected())
                id = info.SessionID;
        }
        TParams params{Bytes(work)};
        // Version 405 must not send even the count, since its form of the request ends with the
        // handle.
        if (c.Version >= 406)
            params = WithList(params, c.Tables);
        ASSERT_EQ(client->Request(REQUEST_STARTTRANS, params).Code, 0);
        TDataDirectory *database = ServerDatabase(id);
        ASSERT_NE(database, nullptr);
        EXPECT_TRUE(database->InTransaction());
        EXPECT_EQ(database->RestrictedTransaction(), c.Restricted);
        // For a transaction over the whole database the list is empty; it does not name every
        // table.
        EXPECT_EQ(database->TransactionDataTableList().size(), c.Tables.size());
        ASSERT_EQ(client->Request(REQUEST_ROLLBACKTRANS, {Bytes(work)}).Code, 0);
        // The pointer is still good here, because a rollback ends the transaction but leaves the
        // database open.
        EXPECT_FALSE(database->InTransaction());
        // Sent without reading a reply. The wait below then lets the server finish with the
        // session, so the next case starts with none and its search can find only its own.
        client->Send(client->Frame(REQUEST_LOGOUT, {}));
        ASSERT_TRUE(TServerFixture::WaitFor([&] { return f.Server->GetServerSessionCount() == 0; }));
    }
}

TEST_F(DatabaseRequests, ACommitReleasesTheLocksEvenWhenAskedToKeepThem) {
    auto first = Client();
    auto second = Client(429, "ana", "SECONDPC");
    uint32_t a = Open(*first);
    uint32_t b = Open(*second);
    // An empty list locks the whole database, so a lock left behind would stand in the way of any
    // transaction of the second client.
    ASSERT_EQ(first->Request(REQUEST_STARTTRANS, WithList({Bytes(a)}, {})).Code, 0);
    // The last flag, set to 1, is the request to keep the locks.
    TRawReply commit = first->Request(REQUEST_COMMITTRANS, {Bytes(a), Bytes<uint8_t>(0), Bytes<uint8_t>(1)});
    ASSERT_EQ(commit.Code, 0);
    EXPECT_TRUE(commit.Params.empty());
    // The proof of the release: this start could not succeed while the first client, still
    // connected, held its locks.
    EXPECT_EQ(second->Request(REQUEST_STARTTRANS, WithList({Bytes(b)}, {})).Code, 0);
    EXPECT_EQ(second->Request(REQUEST_COMMITTRANS, {Bytes(b), Bytes<uint8_t>(1), Bytes<uint8_t>(0)}).Code, 0);
}

TEST_F(DatabaseRequests, EachMissingRightGets11288WithTheUserAndDatabaseNames) {
    struct Case {
        uint16_t Code;
        TDatabaseRight Needed;
    } cases[] = {{REQUEST_BACKUP, drBackup}, {REQUEST_BACKUPINFO, drRestore}, {REQUEST_RESTORE, drRestore}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Code);
        // Every right but the one under test. drRead stays in because the database could not be
        // opened without it, and the refusal would then come from the wrong request.
        SetRights(Right(drRead) | (AllDatabaseRights & ~Right(c.Needed)));
        auto client = Client();
        uint32_t work = Open(*client);
        TParams params{Bytes(work), "b1.bak"};
        // A backup has a description and one more byte between the file name and the table list; a
        // restore has the list right after the name.
        if (c.Code == REQUEST_BACKUP)
            params = WithList({Bytes(work), "b1.bak", "desc", Bytes<uint8_t>(0)}, {"t"});
        if (c.Code == REQUEST_RESTORE)
            params = WithList(params, {"t"});
        // Backup and restore end with two one-byte flags, which the information request does not
        // have.
        if (c.Code != REQUEST_BACKUPINFO) {
            params.push_back(Bytes<uint8_t>(0));
            params.push_back(Bytes<uint8_t>(0));
        }
        TRawReply reply = client->Request(c.Code, params);
        ASSERT_EQ(reply.Code, DUVUZO_REMOTENOTAUTH);
        ASSERT_GE(reply.Params.size(), 2u);
        EXPECT_EQ(reply.Params[0], "ana");
        EXPECT_EQ(reply.Params[1], "work");
        EXPECT_FALSE(std::filesystem::exists(WorkFolder() + "b1.bak"));
        // With the right the same request gets past the check.
        SetRights(AllDatabaseRights);
        // A new client is needed because the rights are stored when a database is opened; the
        // first client's database keeps the old ones. The handle is replaced as well, since it
        // belongs to one session.
        auto allowed = Client();
        params[0] = Bytes(Open(*allowed));
        // Any other code will do: restore and information name a backup that does not exist, so
        // they may fail, but no longer for lack of a right.
        EXPECT_NE(allowed->Request(c.Code, params).Code, DUVUZO_REMOTENOTAUTH);
        // Removes what the allowed backup wrote, so the next case's check that no file exists
        // starts from a clean folder.
        std::filesystem::remove(WorkFolder() + "b1.bak");
    }
}

TEST_F(DatabaseRequests, BackupFileNamesStayInTheDatabaseFolder) {
    // With all rights granted, a refusal below can come only from the file name.
    SetRights(AllDatabaseRights);
    auto client = Client();
    uint32_t work = Open(*client);
    // Lies beside the database folder but inside the fixture's folder, so the listing below would
    // show it if it were written.
    std::string outside = f.Folder.File("outside.bak");
    // Absolute and parent paths, subfolders with either separator, a drive prefix, the names of
    // table files and of the lock file in either case, and an empty name.
    const std::string names[] = {outside,      "/tmp/x.bak", "../x.bak",   "..",         "sub/x.bak",
                                 "sub\\x.bak", "c:x.bak",    "t.dat",      "T.DAT",      "t.idx",
                                 "t.blb",      "x.dup",      "duvuzo.lck", "DUVUZO.LCK", ""};
    // Lists the paths under the whole fixture folder, sorted because directory iteration has no
    // fixed order. Paths are compared, not contents, so it notices files that appear or vanish.
    auto before = [&] {
        std::vector<std::string> files;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(f.Folder.Path()))
            files.push_back(entry.path().string());
        std::sort(files.begin(), files.end());
        return files;
    };
    std::vector<std::string> files = before();
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        TParams backup = WithList({Bytes(work), name, "desc", Bytes<uint8_t>(0)}, {"t"});
        backup.push_back(Bytes<uint8_t>(0));
        backup.push_back(Bytes<uint8_t>(0));
        EXPECT_EQ(client->Request(REQUEST_BACKUP, backup).Code, DUVUZO_REMOTENOTAUTH);
        EXPECT_EQ(client->Request(REQUEST_BACKUPINFO, {Bytes(work), name}).Code, DUVUZO_REMOTENOTAUTH);
        TParams restore = WithList({Bytes(work), name}, {"t"});
        restore.push_back(Bytes<uint8_t>(0));
        restore.push_back(Bytes<uint8_t>(0));
        EXPECT_EQ(client->Request(REQUEST_RESTORE, restore).Code, DUVUZO_REMOTENOTAUTH);
    }
    EXPECT_EQ(before(), files);
}

TEST_F(DatabaseRequests, BackupSendsProgressAndLogLinesBeforeItsReply) {
    SetRights(AllDatabaseRights);
    auto client = Client();
    uint32_t work = Open(*client);
    TParams backup = WithList({Bytes(work), "b1.bak", "first", Bytes<uint8_t>(6)}, {"t", "u"});
    // The two closing flags ask for the progress and log messages; further down the same request
    // is made with both at 0.
    backup.push_back(Bytes<uint8_t>(1));
    backup.push_back(Bytes<uint8_t>(1));
    // Send() and Read() are used separately because several messages come back for this one
    // request.
    client->Send(client->Frame(REQUEST_BACKUP, backup));
    std::vector<uint16_t> kinds;
    std::optional<TRawReply> reply;
    // Reads until the first message that is not a callback; that one is the reply. The assertion
    // inside also ends the loop if the connection closes.
    for (;;) {
        reply = client->Read();
        ASSERT_TRUE(reply);
        if (reply->Code != DUVUZO_REMOTECALLBACK)
            break;
        ASSERT_FALSE(reply->Params.empty());
        uint16_t kind = 0;
        // A callback's first parameter begins with its 16-bit kind. Progress carries two
        // parameters after it, a log line one.
        std::memcpy(&kind, reply->Params[0].data(), 2);
        kinds.push_back(kind);
        EXPECT_EQ(reply->Params.size(), kind == CallbackSteppedProgress ? 3u : 2u);
    }
    EXPECT_EQ(reply->Code, 0);
    EXPECT_EQ(reply->Params, TParams{Bytes<uint8_t>(1)});
    EXPECT_NE(std::count(kinds.begin(), kinds.end(), CallbackSteppedProgress), 0);
    EXPECT_NE(std::count(kinds.begin(), kinds.end(), CallbackLog), 0);
    EXPECT_TRUE(std::filesystem::exists(WorkFolder() + "b1.bak"));
    // Without the flags the same work sends nothing in between.
    TParams quiet = WithList({Bytes(work), "b2.bak", "second", Bytes<uint8_t>(0)}, {"t"});
    quiet.push_back(Bytes<uint8_t>(0));
    quiet.push_back(Bytes<uint8_t>(0));
    EXPECT_EQ(client->Request(REQUEST_BACKUP, quiet).Code, 0);
    TRawReply info = client->Request(REQUEST_BACKUPINFO, {Bytes(work), "b1.bak"});
    ASSERT_EQ(info.Code, 0);
    ASSERT_GE(info.Params.size(), 3u);
    EXPECT_EQ(info.Params[0], Bytes<uint8_t>(1));
    EXPECT_EQ(info.Params[1], "first");
    // Times are counted in days, so 1.0 / 24 allows one hour between the backup and this check.
    EXPECT_LT(std::fabs(F64(info.Params[2]) - rtl::Now()), 1.0 / 24);
    // The list follows the success byte, the description and the time: 1, "first", time, 2, "t",
    // "u". The names are compared unsorted, so they must come in the order the backup was given.
    EXPECT_EQ(ListAt(info, 3), (std::vector<std::string>{"t", "u"}));
    // A missing backup is the engine's answer, not a refusal.
    TRawReply missing = client->Request(REQUEST_BACKUPINFO, {Bytes(work), "none.bak"});
    EXPECT_NE(missing.Code, DUVUZO_REMOTENOTAUTH);
}

TEST_F(DatabaseRequests, TheDatabaseUserRequestAnswersOnlyForTheSessionsOwnUser) {
    // Gives "bare" an entry for somebody else, so the refusal for ana shows that her own entry is
    // looked up, not merely whether the database has users.
    f.Server->Configuration().AddDatabaseUser("bare", "someone", Right(drRead));
    // "boss" exists on the server, yet asking for him gets the same code as a user without an
    // entry. Names of databases and users match in any case.
    struct Case {
        std::string Database;
        std::string User;
        uint16_t Code;
    } cases[] = {{"work", "ana", 0},
                 {"WORK", "ANA", 0},
                 {"work", "boss", DUVUZO_REMOTENODBUSER},
                 {"nothing", "ana", DUVUZO_REMOTENODB},
                 {"bare", "ana", DUVUZO_REMOTENODBUSER}};
    auto client = Client();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Database + "/" + c.User);
        TRawReply reply = client->Request(REQUEST_GETDBUSER, {c.Database, c.User});
        ASSERT_EQ(reply.Code, c.Code);
        if (c.Code == 0) {
            EXPECT_EQ(reply.Params, TParams{Bytes(Right(drRead) | Right(drBackup) | Right(drRestore))});
        }
    }
}

TEST_F(DatabaseRequests, DatabaseAndProcedureListsShowWhatTheUserMayUse) {
    auto ana = Client();
    TRawReply databases = ana->Request(REQUEST_GETDBNAMES);
    ASSERT_EQ(databases.Code, 0);
    // "locked" is left out although ana has an entry there, because that entry does not let her
    // read.
    EXPECT_EQ(ListAt(databases, 0), (std::vector<std::string>{"work"}));
    TRawReply procedures = ana->Request(REQUEST_GETPROCNAMES);
    ASSERT_EQ(procedures.Code, 0);
    EXPECT_EQ(ListAt(procedures, 0), (std::vector<std::string>{"proc1"}));
    auto boss = Client(429, "boss");
    // The administrator sees everything without an entry of his own. The databases were added as
    // work, locked, bare, so this expectation also fixes the alphabetical order.
    EXPECT_EQ(ListAt(boss->Request(REQUEST_GETDBNAMES), 0), (std::vector<std::string>{"bare", "locked", "work"}));
    EXPECT_EQ(ListAt(boss->Request(REQUEST_GETPROCNAMES), 0), (std::vector<std::string>{"proc1", "proc2"}));
}

TEST_F(DatabaseRequests, TheServersNameDescriptionAndClocks) {
    auto client = Client();
    EXPECT_EQ(client->Request(REQUEST_GETSERVERNAME).Params, TParams{"TESTSRV"});
    EXPECT_EQ(client->Request(REQUEST_GETSERVERDESC).Params, TParams{""});
    TRawReply local = client->Request(REQUEST_GETDATETIME);
    TRawReply utc = client->Request(REQUEST_GETUTCDATETIME);
    ASSERT_EQ(local.Params.size(), 1u);
    ASSERT_EQ(utc.Params.size(), 1u);
    // In days again: 1.0 / 1440 is one minute. Server and test share one machine's clock, so the
    // margin only has to cover the time the requests take.
    EXPECT_LT(std::fabs(F64(local.Params[0]) - rtl::Now()), 1.0 / 1440);
    EXPECT_LT(std::fabs(F64(utc.Params[0]) - rtl::CurrentClock().NowUTC()), 1.0 / 1440);
}

} // namespace
} // namespace engine::testing
