// One suite, three ways: the same work runs on a local session over the
// database folder, on a remote session through the server, and on a remote
// session whose traffic is enciphered and compressed at level 6. Every run
// starts from a fresh server and a folder seeded alike; the work's text and
// the hashes of the folder's files afterwards must agree between the ways.
//
// A test adds a case by calling ExpectSameEveryWay with a seed (SQL run on a
// local session before the way's session opens) and its work, which writes
// what it observed into the text it returns.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/sessions/data_directory.h"
#include "engine/sessions/data_session.h"
#include "platform/rtl/clock.h"
#include "server_fixture.h"

namespace engine::testing {

enum class TWay { Local, Remote, RemoteEncryptedCompressed };
inline constexpr TWay AllWays[] = {TWay::Local, TWay::Remote, TWay::RemoteEncryptedCompressed};
const char *WayName(TWay Way);

// Locales and limits of an engine that is not the process's registered one.
void PrepareClientEngine(TDataEngine &Engine);
// Prepares and runs one SQL statement on Database; its rows affected.
int32_t RunStatement(TDataDirectory &Database, const std::string &Text);
// Runs the statements in order on a local session of an engine of its own
// over Folder, then closes the session.
void SeedFolder(const std::string &Folder, const std::vector<std::string> &Statements);

// "name md5" per line for every file of Folder but the lock file and the
// server's own files, sorted by name; a table's journal shows only whether
// it holds a commit.
std::string FolderHashes(const std::string &Folder, const std::string &LockFileName);

// The database every run works on, and the user with every right on it.
inline constexpr const char *WayDatabase = "work";

class TWayRun {
public:
    // Seed: statements run in order on a local session over the folder.
    TWayRun(TWay Way, const std::vector<std::string> &Seed);
    ~TWayRun();
    TWayRun(const TWayRun &) = delete;
    TWayRun &operator=(const TWayRun &) = delete;

    TWay Way() const { return FWay; }
    // The way's session (remote ones logged in as "ana").
    TDataSession &Session() { return *FSession; }
    // The database "work" of the way's session, opened on first use.
    TDataDirectory &Database();
    // Runs one SQL statement on the way's database; its rows affected.
    int32_t ExecuteSQL(const std::string &Text);
    // The database "work" of another session of the same way, opened on
    // first use and closed with the way's session.
    TDataDirectory &OtherDatabase();
    // A file of the database folder as the way's session names it: the full
    // name locally, the name alone for the server, which keeps it there.
    std::string FileName(const std::string &Name) const;
    // Closes the way's session and waits until the server has let go of it.
    void CloseSession();
    // The database folder, with its trailing "/".
    const std::string &Folder() const { return FServer.Folder.Path(); }
    // "name md5" per line for every file of the folder but the lock file,
    // sorted by name: what must agree between the ways.
    std::string FolderHashes() const;
    // The server (it runs for the local way too, unused).
    TServerFixture &Server() { return FServer; }

private:
    // A session of the way: local, or logged in to the server as "ana".
    TDataSession *StartWaySession();

    TWay FWay;
    rtl::FixedClock FClock;
    TServerFixture FServer;
    TDataEngine FClientEngine;
    TDataSession *FSession = nullptr;
    TDataDirectory *FDatabase = nullptr;
    TDataSession *FOtherSession = nullptr;
    TDataDirectory *FOtherDatabase = nullptr;
};

// Runs Work once per way on a fresh run seeded with Seed; expects the same
// text from every way and the same folder hashes afterwards.
void ExpectSameEveryWay(const std::vector<std::string> &Seed, const std::function<std::string(TWayRun &Run)> &Work);

} // namespace engine::testing
