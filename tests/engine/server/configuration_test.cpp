// The server's configuration: its defaults, its rules of access, and its
// file against an independent codec (zlib and OpenSSL's Blowfish) in every
// layout a server reads.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include "config_oracle.h"
#include "engine/server/configuration.h"
#include "temp_folder.h"

namespace engine::testing {
namespace {

constexpr std::string_view CorruptText =
    "Configuration file corrupted or invalid, server starting using default settings";

// A configuration on a file in its own temporary folder, with its log texts collected. Config is
// built by Make() during construction and uses the folder, the engine and the log, so it must stay
// declared after them.
struct ConfigFixture {
    testsupport::TempFolder Folder;
    TDataEngine Engine;
    std::vector<std::string> Log;
    std::unique_ptr<TConfiguration> Config = Make();

    std::string FileName() const { return Folder.File("srv.scf"); }
    std::unique_ptr<TConfiguration> Make() {
        auto config = std::make_unique<TConfiguration>(Engine);
        // The handler holds a pointer to this fixture, so the fixture must stay where it was built
        // for as long as Config lives.
        config->SetLogHandler([this](TLogCategory, TLogEventType, const std::string &Text) { Log.push_back(Text); });
        config->SetFileName(FileName());
        return config;
    }
    // Replaces the configuration with a new one that knows only what the file holds, so checks
    // after it test what was really saved. Log is kept, and earlier records stay in it.
    void Reopen() {
        Config = Make();
        Config->ReadFromFile();
    }
};

// The payload of a typical configuration as an engine of Version writes it.
std::string TypicalPayload(int64_t Version) {
    // Below 4.00 the texts are scrambled, the rights take one byte each and the payload ends after
    // the databases.
    bool legacy = Version < 40000;
    TPayload p;
    // Each list is a 32-bit count followed by its entries. This first one is read back as
    // AuthorizedAddresses.
    p.U32(2).Text("10.*", legacy).Text("127.0.0.1", legacy);
    p.U32(1).Text("10.0.0.9", legacy);
    // The 120 is read back as ConnectTimeout. The path has a backslash on purpose, to show that
    // the reader turns it into "/".
    p.U8(0).U16(500).U16(120).U16(15).U16(600).U16(5).Text("tmp\\srv", legacy);
    p.U32(1).Text("bob", legacy).Text("Bob Builder", legacy).Text("secret", legacy).Text("a user", legacy).U8(0);
    // The user's connection limit exists from 4.09 on; for older files the reader fills in 100.
    if (Version >= 40900)
        p.U16(3);
    p.U32(1).Text("Sales", legacy);
    if (Version >= 42200)
        p.Text("the sales", legacy);
    p.Text("data\\sales", legacy).U32(2);
    // Two entries apply to bob: "*" with the lowest right only, and his own with many more.
    // ReadsEveryLayout uses them to check which one wins.
    p.Text("*", legacy);
    legacy ? p.U8(1) : p.U32(1);
    p.Text("bob", legacy);
    legacy ? p.U8(0xFF) : p.U32(0x7FF);
    if (legacy)
        return p.Bytes();
    // The comparison is strict: a 4.04 file has no procedures section and goes straight on to the
    // events, while 4.09 has one.
    if (Version > 40400) {
        p.U32(1).Text("Tally");
        if (Version >= 42300)
            p.Text("counts");
        p.U32(1).Text("bob").U32(1);
    }
    p.U32(1).Text("Nightly").Text("backup").U8(2).F64(46000).F64(47000).F64(0.5).F64(0.75);
    // The interval and the two flag copies, then the weekday flags.
    p.U16(10).U8(9).U8(9);
    // The two copies before these flags hold 9, which neither flag would give. A reader that took
    // Sunday and Monday from the copies would therefore show up, since the flags here alternate
    // from 1 for Sunday.
    for (uint8_t day : {1, 0, 1, 0, 1, 0, 1})
        p.U8(day);
    p.U8(32).U8(2);
    for (int month = 0; month < 12; ++month)
        p.U8(month % 2);
    p.F64(46100.25);
    return p.Bytes();
}

// A first start without a file is a normal case: it leaves no log record, no file and nothing to
// save.
TEST(ServerConfiguration, MissingFileGivesTheDefaultsAndWritesNothing) {
    ConfigFixture f;
    f.Config->ReadFromFile();
    EXPECT_FALSE(std::filesystem::exists(f.FileName()));
    EXPECT_FALSE(f.Config->IsDirty());
    EXPECT_TRUE(f.Config->LoginUser("Admin", "KZWorby"));
    // Passwords are compared with their letter case, while the user name in the next check is not.
    EXPECT_FALSE(f.Config->LoginUser("Admin", "kzworby"));
    EXPECT_TRUE(f.Config->CheckForAdministrator("admin"));
    TServerConfig settings = f.Config->GetServer();
    EXPECT_EQ(settings.AuthorizedAddresses, std::vector<std::string>{"*"});
    EXPECT_EQ(settings.ConnectTimeout, 300);
    EXPECT_EQ(settings.DeadSessionInterval, 30);
    EXPECT_EQ(settings.DeadSessionExpires, 43200);
    EXPECT_EQ(settings.MaxDeadSessions, 64);
    EXPECT_EQ(settings.MaxConnections, 65535);
    EXPECT_TRUE(f.Log.empty());
}

TEST(ServerConfiguration, ReadsEveryLayout) {
    // The versions cover each change of layout: 39900 is the old form, 40400 has events but no
    // procedures, 40900 adds procedures and the user limit, 42200 the database description, 42300
    // the procedure description, and 42900 is the one written today.
    for (int64_t version : {39900, 40400, 40900, 42200, 42300, 42900}) {
        SCOPED_TRACE(version);
        ConfigFixture f;
        WriteFileBytes(f.FileName(), SealConfigFile(version, TypicalPayload(version)));
        f.Config->ReadFromFile();
        EXPECT_TRUE(f.Log.empty());
        EXPECT_TRUE(f.Config->LoginUser("bob", "secret"));
        // The users in the file replace the defaults and are not added to them, so the default
        // Admin account is gone.
        EXPECT_FALSE(f.Config->LoginUser("Admin", "KZWorby"));
        TConfigUser bob;
        ASSERT_TRUE(f.Config->GetUser("BOB", bob));
        EXPECT_EQ(bob.FullName, "Bob Builder");
        EXPECT_EQ(bob.MaxConnections, version >= 40900 ? 3 : 100);
        std::string description, path;
        ASSERT_TRUE(f.Config->GetDatabase("sales", description, path));
        EXPECT_EQ(description, version >= 42200 ? "the sales" : "");
        EXPECT_EQ(path, "data/sales");
        // "*" sorts before "bob": its read right is what bob gets.
        EXPECT_EQ(f.Config->GetDatabaseRights("bob", "Sales"), 1u);
        TServerConfig settings = f.Config->GetServer();
        EXPECT_EQ(settings.AuthorizedAddresses, (std::vector<std::string>{"10.*", "127.0.0.1"}));
        EXPECT_EQ(settings.ConnectTimeout, 120);
        EXPECT_EQ(settings.TempDirectory, "tmp/srv");
        EXPECT_EQ(f.Config->CheckForProcedure("bob", "Tally"), version > 40400);
        EXPECT_EQ(f.Config->GetClientLimits(), TClientLimits{}) << "no file before this one's limits had them";
        TConfigEvent event;
        ASSERT_EQ(f.Config->GetEvent("Nightly", event), version >= 40000);
        if (version >= 40000) {
            EXPECT_EQ(event.Interval, 10);
            EXPECT_EQ(event.Days, (std::array<bool, 7>{true, false, true, false, true, false, true}));
            EXPECT_EQ(event.DayOfMonth, 32);
            EXPECT_DOUBLE_EQ(event.LastRun, 46100.25);
        }
    }
}

TEST(ServerConfiguration, WritesTheCurrentLayoutThatAnIndependentReaderOpens) {
    ConfigFixture f;
    WriteFileBytes(f.FileName(), SealConfigFile(40400, TypicalPayload(40400)));
    f.Config->ReadFromFile();
    // Setting the password bob already has makes the configuration save itself without changing
    // its contents, so differences in the file come from the new layout alone.
    ASSERT_TRUE(f.Config->ModifyUserPassword("bob", "secret"));
    std::string written = ReadFileBytes(f.FileName());
    int64_t version = 0;
    std::memcpy(&version, written.data(), 8);
    EXPECT_EQ(version, 42900);
    // The 4.04 file gains an empty procedures section and every later field.
    std::string expected = TypicalPayload(42900);
    // The section is built exactly as TypicalPayload builds it, so that find() can locate it. If
    // the two ever differ, replace() gets npos and throws, and the test fails instead of passing
    // unnoticed.
    TPayload procedures;
    procedures.U32(1).Text("Tally").Text("counts").U32(1).Text("bob").U32(1);
    TPayload empty;
    empty.U32(0);
    expected.replace(expected.find(procedures.Bytes()), procedures.Bytes().size(), empty.Bytes());
    // The database description and the user's limit were not in the old file.
    TPayload describedDatabase;
    // The database name is part of the pattern, so the replacement hits this description and no
    // other text.
    describedDatabase.Text("Sales").Text("the sales");
    TPayload plainDatabase;
    plainDatabase.Text("Sales").Text("");
    expected.replace(expected.find(describedDatabase.Bytes()), describedDatabase.Bytes().size(), plainDatabase.Bytes());
    TPayload limit;
    // The text in front makes the match unique, as a 3 in two bytes alone could also turn up
    // elsewhere in the payload.
    limit.Text("a user").U8(0).U16(3);
    TPayload defaultLimit;
    defaultLimit.Text("a user").U8(0).U16(100);
    expected.replace(expected.find(limit.Bytes()), limit.Bytes().size(), defaultLimit.Bytes());
    // The interval's flag copies are written from the Sunday and Monday flags.
    std::string copies("\x0a\x00\x09\x09", 4);
    // The first two bytes are the interval, 10 with its low byte first, and stay as they are. The
    // copies 9 and 9 become 1 and 0, for Sunday set and Monday not. The length is given because
    // the text contains zero bytes.
    expected.replace(expected.find(copies), copies.size(), std::string("\x0a\x00\x01\x00", 4));
    // Paths keep the "/" they were read with.
    for (auto [from, to] : {std::pair{"tmp\\srv", "tmp/srv"}, std::pair{"data\\sales", "data/sales"}})
        expected.replace(expected.find(from), std::strlen(from), to);
    // The payloads are compared and not the sealed files, so the check doesn't depend on how the
    // server compresses.
    EXPECT_EQ(OpenConfigFile(written), expected);
    // The old contents became the backup copy.
    EXPECT_EQ(ReadFileBytes(f.Folder.File("srv.scb")), SealConfigFile(40400, TypicalPayload(40400)));
}

// The client limits follow the events, only those that differ from their
// defaults; a reader passes over names it does not know.
TEST(ServerConfiguration, ClientLimitsFollowTheEventsOnlyWhenChanged) {
    ConfigFixture f;
    WriteFileBytes(f.FileName(), SealConfigFile(42900, TypicalPayload(42900)));
    f.Config->ReadFromFile();
    // Saves the file once with default limits. The server's own output is the base for the
    // comparisons below, since it differs from TypicalPayload in the paths and the flag copies.
    f.Config->ModifyClientLimits({});
    const std::string withoutLimits = OpenConfigFile(ReadFileBytes(f.FileName()));
    f.Config->ModifyClientLimits({.DeadHolderExpires = 5});
    TPayload limits;
    // The section is a count and then, for each limit, its name, the size of its value and the
    // value: here one limit of 2 bytes holding 5.
    limits.U32(1).Text("DeadHolderExpires").U32(2).U16(5);
    EXPECT_EQ(OpenConfigFile(ReadFileBytes(f.FileName())), withoutLimits + limits.Bytes());
    f.Reopen();
    EXPECT_EQ(f.Config->GetClientLimits(), (TClientLimits{.DeadHolderExpires = 5}));
    EXPECT_TRUE(f.Config->LoginUser("bob", "secret"));
    f.Config->ModifyClientLimits({});
    // Back at the defaults the whole section disappears, count included, and the payload matches
    // the base byte for byte.
    EXPECT_EQ(OpenConfigFile(ReadFileBytes(f.FileName())), withoutLimits);

    TPayload newer;
    // The reader can pass over "Unknown" because its size, 3, is given. If it skipped a wrong
    // number of bytes, the 7 of the entry after it would not be found.
    newer.U32(2).Text("Unknown").U32(3).Raw("abc", 3).Text("MaxAddressConnections").U32(2).U16(7);
    WriteFileBytes(f.FileName(), SealConfigFile(42900, TypicalPayload(42900) + newer.Bytes()));
    f.Reopen();
    EXPECT_TRUE(f.Log.empty());
    EXPECT_EQ(f.Config->GetClientLimits(), (TClientLimits{.MaxAddressConnections = 7}));
}

TEST(ServerConfiguration, DamagedFilesGiveTheDefaultsAndTheLogRecord) {
    std::string good = TypicalPayload(42900);
    TPayload longText;
    // All 256 characters are present, so it is the length above 255 that is refused and not a
    // missing byte.
    longText.U32(1).U32(256).Raw(std::string(256, 'a').data(), 256);
    TPayload negativeCount;
    // As a signed 32-bit number this is -1. It stands where the first count is read.
    negativeCount.U32(0xFFFFFFFF);
    TPayload hugeCount;
    // A count of 268,435,456 entries with nothing behind it, which must be turned down and not
    // believed.
    hugeCount.U32(0x10000000);
    struct Case {
        const char *Name;
        std::string File;
    } cases[] = {
        {"empty", ""},
        {"version only", SealConfigFile(42900, "").substr(0, 8)},
        {"garbage", std::string("\x94\xa7\0\0\0\0\0\0", 8) + std::string(100, 'x')},
        {"wrong password", SealConfigFile(42900, good, "another")},
        {"text above 255", SealConfigFile(42900, longText.Bytes())},
        {"negative count", SealConfigFile(42900, negativeCount.Bytes())},
        {"count past the payload", SealConfigFile(42900, hugeCount.Bytes())},
        {"cut short", SealConfigFile(42900, good.substr(0, good.size() / 2))},
        {"bytes past the payload", SealConfigFile(42900, good + "x")},
        {"client limit of another size",
         SealConfigFile(42900, good + TPayload().U32(1).Text("DeadHolderExpires").U32(4).U32(9).Bytes())},
        {"legacy cut short", SealConfigFile(39900, TypicalPayload(39900).substr(0, 60))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        ConfigFixture f;
        WriteFileBytes(f.FileName(), c.File);
        f.Config->ReadFromFile();
        // The log must hold this one record and nothing else, whatever the damage was.
        EXPECT_EQ(f.Log, std::vector<std::string>{std::string(CorruptText)});
        EXPECT_TRUE(f.Config->LoginUser("Admin", "KZWorby"));
        // The address is in neither list of the typical payload and passes only under the default
        // "*". So lists read before the damage was met, as in the file cut short, must not remain
        // in use.
        EXPECT_TRUE(f.Config->CheckIPAddress("192.0.2.1"));
        // Falling back to the defaults doesn't count as a change, so reading alone gives no cause
        // to write over the damaged file.
        EXPECT_FALSE(f.Config->IsDirty());
    }
}

TEST(ServerConfiguration, AnUnreadableFileSurvivesTwoChanges) {
    ConfigFixture f;
    // The file is intact but sealed with another password, so its owner could still open it; that
    // is why it must not be lost.
    std::string original = SealConfigFile(42900, TypicalPayload(42900), "another");
    WriteFileBytes(f.FileName(), original);
    WriteFileBytes(f.Folder.File("srv.scb"), "old backup");
    f.Config->ReadFromFile();
    ASSERT_TRUE(f.Config->AddUser("ann", "pw", "", false, 2));
    // One save could still leave the original as the backup copy, and a second would then replace
    // it. Two changes show that it is kept under a name which later saves don't touch.
    ASSERT_TRUE(f.Config->AddUser("joe", "pw", "", false, 2));
    EXPECT_EQ(ReadFileBytes(f.FileName() + ".unreadable"), original);
    // rfind with position 0 matches only at the start of the text, so this checks the beginning of
    // the record and leaves out the name that follows.
    EXPECT_EQ(f.Log.back().rfind("Unreadable configuration file set aside as ", 0), 0u);
    f.Reopen();
    EXPECT_TRUE(f.Config->LoginUser("joe", "pw"));
    EXPECT_TRUE(f.Config->LoginUser("Admin", "KZWorby"));
}

TEST(ServerConfiguration, AWriterKilledMidWriteLeavesAReadableFile) {
    ConfigFixture f;
    f.Config->ReadFromFile();
    // The parent saves this user before any child exists, so each later read has a known entry to
    // look for.
    ASSERT_TRUE(f.Config->AddUser("seed", "pw", "", false, 1));
    // The different delays let the kill arrive at different stages of the child's writing.
    for (int delayMs : {1, 5, 20, 50}) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            TDataEngine engine;
            TConfiguration config(engine);
            config.SetFileName(f.FileName());
            config.ReadFromFile();
            // The loop has no end, so the child leaves it only when killed. It never gets back
            // into gtest or to the destructor of its copy of the fixture.
            for (int i = 0;; ++i) {
                config.AddUser("user" + std::to_string(i), std::string(200, 'p'), std::string(200, 'd'), false, 1);
                // After every eighth user the last eight are deleted: at i = 7 these are user0 to
                // user7. This keeps the file from growing while the writes go on.
                if (i % 8 == 7)
                    for (int j = i - 7; j <= i; ++j)
                        config.DeleteUser("user" + std::to_string(j));
            }
        }
        ::usleep(delayMs * 1000);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Reopen keeps the old records, so the log is cleared to show only what this read reports.
        // The child has been waited for by now and no longer writes.
        f.Log.clear();
        f.Reopen();
        EXPECT_TRUE(f.Log.empty()) << delayMs;
        EXPECT_TRUE(f.Config->LoginUser("seed", "pw")) << delayMs;
    }
}

TEST(ServerConfiguration, AddressesAreCheckedAgainstBothLists) {
    ConfigFixture f;
    f.Config->ReadFromFile();
    TServerConfig settings = f.Config->GetServer();
    // The blocked address also matches this pattern, so its case shows that the blocked list wins
    // over the authorized one. An empty address matches nothing and is refused.
    settings.AuthorizedAddresses = {"192.168.*"};
    settings.BlockedAddresses = {"192.168.0.9"};
    f.Config->ModifyServer(settings);
    struct Case {
        const char *Address;
        bool Allowed;
    } cases[] = {{"192.168.0.1", true}, {"192.168.0.9", false}, {"10.0.0.1", false}, {"", false}};
    for (const Case &c : cases)
        EXPECT_EQ(f.Config->CheckIPAddress(c.Address), c.Allowed) << c.Address;
}

TEST(ServerConfiguration, ConnectionCountsStayWithinEachUsersMaximum) {
    ConfigFixture f;
    f.Config->ReadFromFile();
    ASSERT_TRUE(f.Config->AddUser("ann", "pw", "", false, 2));
    // The call doesn't just test the limit, it also takes a connection when one is left. With a
    // maximum of 2, the first two calls succeed and the third fails without raising the count.
    EXPECT_TRUE(f.Config->CheckUserMaxConnections("ann"));
    // The name in capitals counts towards the same user, so letter case is no way to more
    // connections.
    EXPECT_TRUE(f.Config->CheckUserMaxConnections("ANN"));
    EXPECT_FALSE(f.Config->CheckUserMaxConnections("ann"));
    EXPECT_EQ(f.Config->CurConnections("ann"), 2);
    f.Config->DisconnectUser("ann");
    EXPECT_TRUE(f.Config->CheckUserMaxConnections("ann"));
    EXPECT_FALSE(f.Config->CheckUserMaxConnections("nobody"));
    // Three disconnects meet a count of 2, which goes to 1, then 0, and stays at 0 instead of
    // going below.
    for (int i = 0; i < 3; ++i)
        f.Config->DisconnectUser("ann");
    EXPECT_EQ(f.Config->CurConnections("ann"), 0);
}

TEST(ServerConfiguration, APasswordInOtherLetterCaseKeepsTheKey) {
    ConfigFixture f;
    f.Config->ReadFromFile();
    ASSERT_TRUE(f.Config->AddUser("ann", "pw", "", false, 2));
    f.Config->SetPassword("QUIRKMONDAY");
    // The new user makes the configuration write its file after the password was set. The file
    // must still open with the lower-case password, although the MD5 of the two spellings differs.
    ASSERT_TRUE(f.Config->AddUser("joe", "pw", "", false, 2));
    EXPECT_NO_THROW(OpenConfigFile(ReadFileBytes(f.FileName()), "quirkmonday"));
}

TEST(ServerConfiguration, DatabasesNeedTheirFolderAndReadRight) {
    ConfigFixture f;
    f.Config->ReadFromFile();
    bool directoryError = false;
    std::string folder = f.Folder.File("db/one");
    // Neither "db" nor "one" exists yet, so adding the database creates the parent folder as well.
    ASSERT_TRUE(f.Config->AddDatabase("One", "", folder, directoryError));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // The name is already taken, as letter case doesn't count. directoryError stays false, which
    // lets a caller tell this refusal from a folder that could not be made.
    EXPECT_FALSE(f.Config->AddDatabase("one", "", folder, directoryError));
    EXPECT_FALSE(directoryError);
    WriteFileBytes(f.Folder.File("plain"), "x");
    // "plain" is a file, so no folder can be created below it.
    EXPECT_FALSE(f.Config->AddDatabase("Two", "", f.Folder.File("plain/sub"), directoryError));
    EXPECT_TRUE(directoryError);
    ASSERT_TRUE(f.Config->AddUser("ann", "pw", "", false, 2));
    std::string directory;
    EXPECT_FALSE(f.Config->CheckForDatabase("ann", "One", directory));
    // The entry is a pattern that covers ann. The rights are a bit mask, in which drRead gives the
    // position of the bit.
    ASSERT_TRUE(f.Config->AddDatabaseUser("One", "a*", 1u << drRead));
    EXPECT_TRUE(f.Config->CheckForDatabase("ann", "One", directory));
    EXPECT_EQ(directory, folder);
    // An administrator gets in without an entry of its own, but the database still has to exist,
    // as the next check shows.
    EXPECT_TRUE(f.Config->CheckForDatabase("Admin", "One", directory));
    EXPECT_FALSE(f.Config->CheckForDatabase("Admin", "Three", directory));
}

} // namespace
} // namespace engine::testing
