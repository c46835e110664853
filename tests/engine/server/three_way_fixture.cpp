/*
 * Drives one piece of work through a local session and two kinds of remote session, then compares
 * what each left behind. Building a TWayRun pins the clock, registers the database and its user on
 * the server, seeds the folder and only then opens the way's session. Database directories are
 * opened when first asked for and forgotten when their session closes. ExpectSameEveryWay closes
 * the session before it hashes the folder, and holds the local run's text and hashes as the
 * reference for the remote ones.
 */
#include "three_way_fixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <utility>

#include "engine/cursors/data_cursor.h"
#include "engine/remote/procedure_params.h"
#include "engine/sessions/commit_journal.h"
#include "engine/sql/query_statement.h"
#include "engine/storage/md5.h"

namespace engine::testing {

namespace {

// 2026-03-02 10:00 UTC: the stamps that tables and backups carry.
constexpr int64_t FixedInstant = 1772445600000;

} // namespace

// The statement lives only for this call, so its count of affected rows is read before it goes.
int32_t RunStatement(TDataDirectory &Database, const std::string &Text) {
    TQueryStatement statement(Database);
    statement.PrepareStatement(Text);
    TDataCursor *result = nullptr;
    std::string plan;
    statement.ExecuteStatement(result, 0, TProcedureParams{}, false, plan);
    return statement.RowsAffected();
}

void PrepareClientEngine(TDataEngine &Engine) {
    Engine.PopulateLocales();
    Engine.Initialize("duvuzo.lck");
}

void SeedFolder(const std::string &Folder, const std::vector<std::string> &Statements) {
    // With no statements the folder is left untouched: no engine or session is made for it.
    if (Statements.empty())
        return;
    TDataEngine engine;
    PrepareClientEngine(engine);
    TDataSession &session = *StartDataSession(engine);
    TDataDirectory *database = session.OpenDataDirectory(WayDatabase, Folder, false);
    for (const std::string &text : Statements)
        RunStatement(*database, text);
    engine.CloseDataSession(&session);
}

const char *WayName(TWay Way) {
    switch (Way) {
    case TWay::Local:
        return "local";
    case TWay::Remote:
        return "remote";
    case TWay::RemoteEncryptedCompressed:
        return "remote, enciphered and compressed";
    }
    // Reached only by a value outside the enumeration. With no default case above, a compiler can
    // still warn when a new way is not named.
    return "?";
}

TWayRun::TWayRun(TWay Way, const std::vector<std::string> &Seed) : FWay(Way), FClock(FixedInstant) {
    // Set before seeding, so that the seed and the work both run at the same instant in every run.
    rtl::SetCurrentClock(&FClock);
    TConfiguration &configuration = FServer.Server->Configuration();
    bool directoryError = false;
    configuration.AddDatabase(WayDatabase, "", FServer.Folder.Path(), directoryError);
    configuration.AddDatabaseUser(WayDatabase, "ana", AllDatabaseRights);
    SeedFolder(FServer.Folder.Path(), Seed);
    PrepareClientEngine(FClientEngine);
    FSession = StartWaySession();
}

TDataSession *TWayRun::StartWaySession() {
    TDataSession *session = StartDataSession(FClientEngine);
    // A local session needs no connection or login; everything below is for the remote ways.
    if (FWay == TWay::Local)
        return session;
    session->SetIsRemote(true);
    TRemoteSession &remote = session->RemoteSession();
    remote.SetPort(FServer.Port());
    remote.SetUserName("ana");
    remote.SetPassword("pw");
    remote.SetTimeOut(20);
    // Chosen before Connect, so the settings are in place when the connection is made.
    if (FWay == TWay::RemoteEncryptedCompressed) {
        remote.SetIsEncrypted(true);
        remote.SetCompression(6);
    }
    remote.Connect();
    remote.Login();
    return session;
}

TDataDirectory &TWayRun::OtherDatabase() {
    // Session and directory are tested separately. CloseSession clears both, so a later call
    // starts a fresh session.
    if (FOtherSession == nullptr)
        FOtherSession = StartWaySession();
    if (FOtherDatabase == nullptr)
        FOtherDatabase =
            FOtherSession->OpenDataDirectory(WayDatabase, FWay == TWay::Local ? Folder() : std::string(), false);
    return *FOtherDatabase;
}

// The body runs while the server and client engine members still exist, which closing needs. The
// clock is unset because it points at FClock, which dies with this object.
TWayRun::~TWayRun() {
    CloseSession();
    rtl::SetCurrentClock(nullptr);
}

void TWayRun::CloseSession() {
    if (FOtherSession != nullptr)
        FClientEngine.CloseDataSession(std::exchange(FOtherSession, nullptr));
    // The directory came from the session just closed, so its pointer must not outlive it.
    FOtherDatabase = nullptr;
    // A second call stops here, as when the destructor follows an explicit close. Database() must
    // not be called after closing, since it would go through a null FSession.
    if (FSession == nullptr)
        return;
    FClientEngine.CloseDataSession(FSession);
    FSession = nullptr;
    FDatabase = nullptr;
    // A remote session that goes without logging out stays on the server,
    // dead, with what it opened; the server lets it go here.
    TDataServer &server = *FServer.Server;
    // The server may notice a departed client a little later, so its count is polled. A timeout
    // records a failure but does not stop the cleanup.
    EXPECT_TRUE(TServerFixture::WaitFor([&] { return server.GetServerConnectedSessionCount() == 0; }));
    TServerSessionInfo info;
    while (server.GetServerSessionInfo(1, info))
        server.RemoveServerSession(info.SessionID);
}

std::string TWayRun::FileName(const std::string &Name) const {
    return FWay == TWay::Local ? Folder() + Name : Name;
}

TDataDirectory &TWayRun::Database() {
    if (FDatabase == nullptr)
        FDatabase = FSession->OpenDataDirectory(WayDatabase, FWay == TWay::Local ? Folder() : std::string(), false);
    return *FDatabase;
}

int32_t TWayRun::ExecuteSQL(const std::string &Text) {
    return RunStatement(Database(), Text);
}

std::string TWayRun::FolderHashes() const {
    // Qualified because the member of the same name hides the free function.
    return testing::FolderHashes(Folder(), FServer.Engine.LockFileName());
}

std::string FolderHashes(const std::string &Folder, const std::string &LockFileName) {
    std::vector<std::string> lines;
    for (const auto &entry : std::filesystem::directory_iterator(Folder)) {
        std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || name == LockFileName || name.starts_with("srv"))
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (name.ends_with("-journal")) {
            // A kept journal's bytes carry a number drawn per commit and
            // stale bytes past the journal: what must agree is whether it
            // holds a commit.
            TTableJournal journal;
            const auto *data = reinterpret_cast<const uint8_t *>(bytes.data());
            const TJournalState state = InspectJournal(std::span(data, bytes.size()), journal);
            // Only NoCommit counts as idle; every other state is reported as holding a commit.
            lines.push_back(name + (state == TJournalState::NoCommit ? " idle" : " holds a commit"));
            continue;
        }
        lines.push_back(name + " " + MD5DigestToHexString(MD5DigestOfString(bytes)));
    }
    // Directory iteration has no specified order, so unsorted lines could differ between folders
    // with equal files.
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    return text;
}

// AllWays begins with Local, so the reference is set before any comparison. The folder's path is
// masked in the text: a folder "/x/" turns "/x/t.txt" into "<folder>/t.txt".
void ExpectSameEveryWay(const std::vector<std::string> &Seed, const std::function<std::string(TWayRun &Run)> &Work) {
    std::string firstText;
    std::string firstHashes;
    for (TWay way : AllWays) {
        SCOPED_TRACE(WayName(way));
        std::string text;
        std::string hashes;
        {
            // Scoped to this block, so one way's server and session are gone before the next way
            // starts.
            TWayRun run(way, Seed);
            try {
                text = Work(run);
            } catch (const std::exception &error) {
                ADD_FAILURE() << WayName(way) << " raised: " << error.what();
                // Ends the whole comparison, not just this way; the run's destructor still closes
                // its sessions.
                return;
            }
            // Each run has a folder of its own.
            for (size_t at; (at = text.find(run.Folder())) != std::string::npos;)
                text.replace(at, run.Folder().size(), "<folder>/");
            // Must precede the hashing, so that the files are read after the sessions have let go
            // of them.
            run.CloseSession();
            hashes = run.FolderHashes();
        }
        if (way == TWay::Local) {
            firstText = text;
            firstHashes = hashes;
            continue;
        }
        EXPECT_EQ(text, firstText);
        EXPECT_EQ(hashes, firstHashes);
    }
}

} // namespace engine::testing
