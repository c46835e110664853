/*
 * Exercises the session and database components on local folders and in memory, with the engine
 * running in the same process. The tests go through the component methods and then look beneath
 * them, at the engine's own session or database handle, the files in the folder or the rows of a
 * small stock table. Refused operations are compared by their exact message, so a changed wording
 * or a changed order of checks shows up here. The default session belongs to the engine reference,
 * and databases attach to it unless they name another session.
 */
#include <gtest/gtest.h>

#include "error_text.h"

#include <filesystem>

#include "component_fixture.h"
#include "engine/components/database_component.h"
#include "engine/components/engine_component.h"
#include "engine/components/session_component.h"
#include "engine/components/transaction_guard.h"
#include "engine/storage/errors/engine_error.h"
#include "platform/db/database_error.h"
#include "platform/rtl/string_list.h"
#include "temp_folder.h"

namespace engine {
namespace {

using namespace engine::testing;

// Each test has its own engine reference and temporary folder. Components a test creates as locals
// are destroyed before these members, so the engine and the folder outlast them.
class LocalComponents : public ::testing::Test {
protected:
    TDUVUZOSession &Session() { return *FEngine->DefaultSession(); }
    // A named database of the default session on the test's folder.
    std::unique_ptr<TDUVUZODatabase> Database(const std::string &Name = "dados") {
        // The database is returned closed and owned by the caller, because its name and folder can
        // be changed only while it is closed.
        auto database = std::make_unique<TDUVUZODatabase>(nullptr);
        database->SetDatabaseName(Name);
        database->SetDirectory(FFolder.Path());
        return database;
    }

    TEngineReference FEngine;
    testsupport::TempFolder FFolder;
};

TEST_F(LocalComponents, SessionSettersFollowTheirRules) {
    TDUVUZOSession session(nullptr);
    session.SetSessionName("s");
    EXPECT_EQ(session.EngineVersion(), "4.29 Build 1");
    EXPECT_EQ(session.RemoteTimeout(), 300);
    EXPECT_EQ(session.RemoteAddress(), "127.0.0.1");
    EXPECT_EQ(session.RemotePort(), 12005);
    EXPECT_EQ(session.RemoteEncryptionPassword(), "quirkmonday");
    EXPECT_EQ(session.LockRetryCount(), 15);
    EXPECT_EQ(session.LockWaitTime(), 100);
    EXPECT_EQ(session.ProgressSteps(), 20);
    EXPECT_TRUE(session.KeepConnections());
    // Values out of range are handled in two ways. A timeout of 10 is raised to the minimum of 60
    // and a ping interval of 5 to 30, while a progress step count of 101 is ignored and the 20
    // already set remains.
    session.SetRemoteTimeout(10);
    EXPECT_EQ(session.RemoteTimeout(), 60);
    session.SetRemotePingInterval(5);
    EXPECT_EQ(session.RemotePingInterval(), 30);
    session.SetProgressSteps(101);
    EXPECT_EQ(session.ProgressSteps(), 20);

    // The host is set before opening because an active session refuses a change. The same name is
    // used again further down to show that an unchanged value passes.
    session.SetRemoteHost("db.local");
    session.Open();
    // Live settings reach the engine session at once.
    session.SetLockRetryCount(3);
    session.SetLockWaitTime(7);
    session.SetLockProtocol(lpOptimistic);
    session.SetProgressSteps(50);
    session.SetPrivateDir(FFolder.Path());
    session.SetForceBufferFlush(true);
    session.SetStrictChangeDetection(true);
    // The values are read from the engine session and not from the component, which proves that
    // setters used after Open pass their values on.
    TDataSession &handle = *session.Handle();
    EXPECT_EQ(handle.LockRetries(), 3);
    EXPECT_EQ(handle.LockWait(), 7);
    EXPECT_EQ(handle.LockProtocol(), lpOptimistic);
    EXPECT_EQ(handle.Progress(), 50);
    EXPECT_EQ(handle.GetPrivateDirectory(), FFolder.Path());
    EXPECT_TRUE(handle.ForceBufferFlush());
    EXPECT_TRUE(handle.StrictChangeDetection());
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // The engine session is named after the component's session name and an underscore.
    EXPECT_EQ(handle.Name().rfind("s_", 0), 0u);

    const std::string active = "Cannot perform this operation on an active session";
    // Each entry sets something different from the current value, since a setter given the value
    // it already has returns without an error.
    std::function<void()> refused[] = {
        [&] { session.SetRemoteHost("other"); },   [&] { session.SetSessionType(stRemote); },
        [&] { session.SetRemotePort(1); },         [&] { session.SetRemoteUser("u"); },
        [&] { session.SetRemotePassword("p"); },   [&] { session.SetRemoteEncryption(true); },
        [&] { session.SetSessionName("t"); },      [&] { session.SetRemoteAddress("10.0.0.1"); },
        [&] { session.SetRemoteService("svc"); },  [&] { session.SetRemoteEncryptionPassword("k"); },
        [&] { session.SetAutoSessionName(true); },
    };
    for (auto &change : refused)
        EXPECT_EQ(ErrorOf(change), active);
    EXPECT_EQ(ErrorOf([&] { session.SetRemoteHost("db.local"); }), "") << "the same value raises nothing";
    session.Close();
    // The limit is 255 characters, and 256 is the first length refused. The session is closed
    // first, as otherwise the active session error would be raised instead.
    EXPECT_EQ(ErrorOf([&] { session.SetRemoteUser(std::string(256, 'u')); }),
              "The remote user name is longer than 255 characters");
    EXPECT_EQ(ErrorOf([&] { session.SetPrivateDir(std::string(300, 'd')); }),
              "The private directory is longer than 255 characters");
}

TEST_F(LocalComponents, StartingNeedsANameAndAFailureLeavesNoEngineSession) {
    TDUVUZOSession session(nullptr);
    // The name is checked before anything is started, so the session stays inactive.
    EXPECT_EQ(ErrorOf([&] { session.Open(); }), "Session name is missing");
    EXPECT_FALSE(session.Active());
    session.SetSessionName("remote");
    session.SetSessionType(stRemote);
    session.SetRemotePort(1); // nothing listens there
    // The default session is opened first so that the count taken next already includes it. Any
    // difference afterwards can then come only from the session that fails.
    Session().Open();
    size_t before = FEngine->Handle()->DataSessionCount();
    EXPECT_EQ(ErrorOf([&] { session.Open(); }), "engine 11280");
    EXPECT_FALSE(session.Active());
    // By the time the connection fails the engine session may already exist. The failed Open has
    // to take it away again, or each retry would add one to the engine.
    EXPECT_EQ(FEngine->Handle()->DataSessionCount(), before);
}

TEST_F(LocalComponents, AutomaticNamesAndTheirNumbers) {
    // The module passed to the constructors owns the components, so the test creates them with new
    // and does not delete them.
    db::TDataModule module(nullptr);
    module.SetName("dm");
    auto *session = new TDUVUZOSession(&module);
    session->SetName("Session1");
    auto *database = new TDUVUZODatabase(&module);
    // The database was created in the module before this call, so it has to be told of the new
    // name. It ends up with the same session name without being set itself.
    session->SetAutoSessionName(true);
    EXPECT_EQ(session->SessionName(), "Session1_1");
    EXPECT_EQ(database->SessionName(), "Session1_1");
    // While automatic naming is on, the name belongs to the component and cannot be set by hand.
    EXPECT_EQ(ErrorOf([&] { session->SetSessionName("x"); }),
              "Cannot perform this operation on the active auto-session");
    // The refusal comes from the constructor: a module that holds an auto-session accepts no
    // second session.
    EXPECT_EQ(ErrorOf([&] { new TDUVUZOSession(&module); }), "This auto-session already exists");
    // Switching automatic naming off keeps the name already made but releases the number behind
    // it.
    session->SetAutoSessionName(false);
    EXPECT_EQ(session->SessionName(), "Session1_1");
    EXPECT_EQ(FEngine->AllocSessionNumber(), 0) << "the number was given back";
}

TEST_F(LocalComponents, PasswordsNeedAnActiveSessionAndOpenEncryptedTables) {
    EXPECT_EQ(ErrorOf([&] { Session().AddPassword("pw"); }), "Cannot perform this operation on an inactive session");
    auto database = Database();
    database->Open();
    CreateStockTable(*database->Handle(), "secret", "pw");
    AppendStock(*database->Handle(), "secret", 1, "one");
    // With no passwords left in the session, the count below has nothing to open the encrypted
    // table with and must fail.
    Session().RemoveAllPasswords();
    EXPECT_EQ(ErrorOf([&] { CountRows(*database->Handle(), "secret"); }), "engine 10498");

    // The engine asks the session; the session asks OnPassword.
    int asked = 0;
    // The handler supplies the password and sets Continue, which lets the engine try the table
    // again. One question is enough because the password then stays with the session.
    Session().OnPassword = [&](TDUVUZOSession &s, bool &Continue) {
        ++asked;
        s.AddPassword("pw");
        Continue = true;
    };
    EXPECT_EQ(CountRows(*database->Handle(), "secret"), 1);
    EXPECT_EQ(asked, 1);
    // The handler refers to a local variable of this test and would also answer the next question.
    // It has to be gone before the refusal without a password is checked again.
    Session().OnPassword = nullptr;
    Session().RemovePassword("pw");
    EXPECT_EQ(ErrorOf([&] { CountRows(*database->Handle(), "secret"); }), "engine 10498");
    Session().AddPassword("pw");
    EXPECT_EQ(CountRows(*database->Handle(), "secret"), 1);
    EXPECT_EQ(ErrorOf([&] { Session().AddPassword(std::string(256, 'p')); }),
              "A password is longer than 255 characters");
}

TEST_F(LocalComponents, OpenDatabaseCountsUsersAndStoppingFreesTemporaryOnes) {
    // With connections not kept, a temporary database is freed as soon as its last user closes it.
    Session().SetKeepConnections(false);
    TDUVUZODatabase *first = Session().OpenDatabase(FFolder.Path());
    EXPECT_TRUE(first->Temporary());
    // The folder path ends in a delimiter, which the directory setter strips, so it is put back
    // for the comparison.
    EXPECT_EQ(first->Directory() + "/", FFolder.Path());
    // Opening the same folder again finds the existing component and raises its use count to 2.
    // Two calls of CloseDatabase are therefore needed below.
    EXPECT_EQ(Session().OpenDatabase(FFolder.Path()), first);
    EXPECT_EQ(first->RefCount(), 2);
    CreateStockTable(*first->Handle(), "stock");
    rtl::TStringList tables;
    Session().GetTableNames(FFolder.Path(), tables);
    EXPECT_EQ(tables.Text(), "stock\r\n");
    EXPECT_EQ(first->RefCount(), 2) << "listing gives back its own use";
    // The first close takes the count from 2 to 1 and the database stays. After the second close
    // the pointer must not be used.
    Session().CloseDatabase(first);
    EXPECT_EQ(Session().DatabaseCount(), 1);
    Session().CloseDatabase(first);
    EXPECT_EQ(Session().DatabaseCount(), 0) << "the last user freed the temporary database";

    // Stopping frees the temporary databases and closes the named ones.
    Session().SetKeepConnections(true);
    auto named = Database();
    named->Open();
    // The name "Memory" opens a database held in memory instead of a folder on disk.
    TDUVUZODatabase *temporary = Session().OpenDatabase("Memory");
    EXPECT_TRUE(temporary->Connected());
    EXPECT_TRUE(temporary->Handle()->InMemory());
    Session().CloseDatabase(temporary);
    // The count of two is the named database plus the temporary one, which now has no user but
    // stays open.
    EXPECT_EQ(Session().DatabaseCount(), 2) << "a kept connection stays";
    rtl::TStringList names;
    Session().GetDatabaseNames(names);
    // Temporary databases are left out of the list of names, although they count in DatabaseCount.
    EXPECT_EQ(names.Text(), "dados\r\n");
    // Closing the session destroys the temporary database, so that pointer is dead from here on.
    // The named one belongs to the test and is merely closed, which leaves a count of 1.
    Session().Close();
    EXPECT_EQ(Session().DatabaseCount(), 1);
    EXPECT_FALSE(named->Connected());
    Session().Open();
    Session().DropConnections();
}

TEST_F(LocalComponents, ADatabaseWhoseSessionGoesMovesToTheDefaultSession) {
    // Held by pointer so that the session can be destroyed while the database attached to it lives
    // on.
    auto session = std::make_unique<TDUVUZOSession>(nullptr);
    session->SetSessionName("short lived");
    TDUVUZODatabase database(nullptr);
    database.SetSessionName("short lived");
    database.SetDatabaseName("dados");
    database.SetDirectory(FFolder.Path());
    database.Open();
    EXPECT_EQ(database.Session(), session.get());
    // The session closes its databases and hands them over as it goes. Without that, the database
    // would keep a pointer to a destroyed session.
    session.reset();
    EXPECT_FALSE(database.Connected());
    EXPECT_EQ(database.SessionName(), "");
    EXPECT_EQ(database.Session(), &Session());
    // Opening the database also activates the session it was moved to.
    database.Open();
    EXPECT_TRUE(Session().Active());
}

TEST_F(LocalComponents, DatabaseSettersFollowTheirRules) {
    TDUVUZODatabase database(nullptr);
    // The setter trims the spaces, turns backslashes into slashes and drops the trailing
    // delimiter.
    database.SetDirectory("  C:\\dados/  ");
    EXPECT_EQ(database.Directory(), "C:/dados");
    database.SetDirectory("/");
    EXPECT_EQ(database.Directory(), "/") << "a lone delimiter stays";
    database.SetRemoteDatabase("\\tz71-x\\");
    EXPECT_EQ(database.RemoteDatabase(), "tz71-x");
    // For a database on a server the delimiters go the other way. Those at both ends are removed
    // and the inner ones become backslashes, so /a/b/ turns into a\b.
    database.SetRemoteDatabase("/a/b/");
    EXPECT_EQ(database.RemoteDatabase(), "a\\b");
    // Names with path delimiters or a dot are refused. OpenDatabase accepts a folder path in place
    // of a name, so a name must not look like one.
    EXPECT_EQ(ErrorOf([&] { database.SetDatabaseName("C:\\dados"); }), "Database name 'C:\\dados' is not valid");
    EXPECT_EQ(ErrorOf([&] { database.SetDatabaseName("a.b"); }), "Database name 'a.b' is not valid");
    // The refused names were not stored, so the database still has none.
    EXPECT_EQ(ErrorOf([&] { database.Open(); }), "Database name is missing");
    database.SetDatabaseName("dados");
    database.SetDirectory(FFolder.Path());
    database.Open();
    const std::string open = "Cannot perform this operation on an open database";
    EXPECT_EQ(ErrorOf([&] { database.SetDirectory("/tmp"); }), open);
    EXPECT_EQ(ErrorOf([&] { database.SetDatabaseName("other"); }), open);
    EXPECT_EQ(ErrorOf([&] { database.SetRemoteDatabase("other"); }), open);
    EXPECT_EQ(ErrorOf([&] { database.SetSessionName("other"); }), open);
    // This setter refuses every call on an open database, unlike SetDirectory, which lets an
    // unchanged value through on the next line.
    EXPECT_EQ(ErrorOf([&] { database.SetKeepTablesOpen(false); }), open) << "even the same value";
    EXPECT_EQ(ErrorOf([&] { database.SetDirectory(FFolder.Path()); }), "");
    // The text is also too long, but the open state is checked first and decides the message. The
    // length error appears once the database is closed.
    EXPECT_EQ(ErrorOf([&] { database.SetDirectory(std::string(300, 'd')); }), open);
    database.Close();
    EXPECT_EQ(ErrorOf([&] { database.SetDirectory("/" + std::string(300, 'd')); }),
              "The database folder is longer than 255 characters");
    EXPECT_EQ(ErrorOf([&] { database.SetSessionName("nobody"); }), "Session name 'nobody' is not valid");
}

TEST_F(LocalComponents, ValidateNameReplacesAForgottenTemporaryDatabase) {
    Session().Open();
    // The temporary database has one user here, and that use is what makes the name unavailable to
    // another component.
    TDUVUZODatabase *temporary = Session().OpenDatabase("Memory");
    auto named = std::make_unique<TDUVUZODatabase>(nullptr);
    // Database names are compared without regard to case, so "memory" clashes with "Memory".
    EXPECT_EQ(ErrorOf([&] { named->SetDatabaseName("memory"); }), "Database name 'memory' already exists");
    Session().CloseDatabase(temporary); // kept open, but no user holds it
    EXPECT_EQ(Session().DatabaseCount(), 2);
    // Taking the name frees the temporary database, since nobody uses it any more. The count falls
    // from 2 to 1 and the old pointer is no longer valid.
    named->SetDatabaseName("memory");
    EXPECT_EQ(Session().DatabaseCount(), 1) << "the temporary database gave way";
    auto clash = std::make_unique<TDUVUZODatabase>(nullptr);
    // A named database does not give way as an unused temporary one does, even though this one was
    // never opened.
    EXPECT_EQ(ErrorOf([&] { clash->SetDatabaseName("MEMORY"); }), "Database name 'MEMORY' already exists");
}

TEST_F(LocalComponents, TransactionErrorsAndRollbackLeaveFilesAsTheyWere) {
    auto database = Database();
    // The closed state is reported before the question of a transaction comes up.
    EXPECT_EQ(ErrorOf([&] { database->StartTransaction(); }), "Cannot perform this operation on a closed database");
    EXPECT_EQ(ErrorOf([&] { database->Backup("x", "", 0); }), "Cannot perform this operation on a closed database");
    database->Open();
    EXPECT_EQ(ErrorOf([&] { database->Commit(false); }), "Database 'dados' has no active transaction");
    EXPECT_EQ(ErrorOf([&] { database->Rollback(); }), "Database 'dados' has no active transaction");
    CreateStockTable(*database->Handle(), "stock");
    AppendStock(*database->Handle(), "stock", 1, "one");
    // The snapshot is taken after the first row is in place, so the rollback has to bring back
    // these exact files and not just an equal number of rows.
    auto before = FolderFiles(FFolder.Path());
    database->StartTransaction();
    EXPECT_TRUE(database->InTransaction());
    EXPECT_EQ(ErrorOf([&] { database->StartTransaction(); }), "Database 'dados' already has an active transaction");
    AppendStock(*database->Handle(), "stock", 2, "two");
    database->Rollback();
    EXPECT_EQ(FolderFiles(FFolder.Path()), before);
    EXPECT_EQ(CountRows(*database->Handle(), "stock"), 1);

    // A transaction restricted to a list of tables; a commit keeps the rows.
    CreateStockTable(*database->Handle(), "other");
    // The second row was rolled back earlier, so after this commit the table holds rows 1 and 3,
    // which makes two.
    database->StartTransaction({"stock"});
    AppendStock(*database->Handle(), "stock", 3, "three");
    database->Commit(true);
    EXPECT_EQ(CountRows(*database->Handle(), "stock"), 2);
}

TEST_F(LocalComponents, RollbackInMemoryLeavesTheFilesAsTheyWere) {
    TDUVUZODatabase database(nullptr);
    database.SetDatabaseName("Memory");
    database.Open();
    ASSERT_TRUE(database.Handle()->InMemory());
    CreateStockTable(*database.Handle(), "stock");
    AppendStock(*database.Handle(), "stock", 1, "one");
    auto before = MemoryFiles(*FEngine->Handle(), "stock");
    {
        // The guard starts the transaction and, as Commit is not called, rolls it back at the
        // closing brace. The checks must therefore come after the block.
        TTransactionGuard guard(database);
        AppendStock(*database.Handle(), "stock", 2, "two");
    }
    EXPECT_FALSE(database.InTransaction());
    EXPECT_EQ(MemoryFiles(*FEngine->Handle(), "stock"), before);
    EXPECT_EQ(CountRows(*database.Handle(), "stock"), 1);
}

TEST_F(LocalComponents, BackupAndRestoreReportProgressAndLogLines) {
    auto database = Database();
    database->Open();
    CreateStockTable(*database->Handle(), "stock");
    for (int i = 1; i <= 50; ++i)
        AppendStock(*database->Handle(), "stock", i, "item " + std::to_string(i));
    std::vector<std::string> log;
    std::vector<uint16_t> percents;
    // These handlers write into local vectors, and progress comes as a percentage that may not
    // pass 100.
    database->OnBackupLog = [&](TDUVUZODatabase &, const std::string &line) { log.push_back(line); };
    database->OnBackupProgress = [&](TDUVUZODatabase &, const std::string &, uint16_t p) { percents.push_back(p); };
    std::string backup = FFolder.File("first.bkp");
    // The description is longer than the 255 characters a backup keeps. It is shortened and not
    // refused, unlike the names and folders that raise an error at that length.
    ASSERT_TRUE(database->Backup(backup, std::string(300, 'd'), 6, {"stock"}));
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.front().rfind("Backup of database dados started at", 0), 0u) << log.front();
    EXPECT_FALSE(percents.empty());
    EXPECT_LE(*std::max_element(percents.begin(), percents.end()), 100);

    std::string description;
    rtl::TDateTime when = 0;
    std::vector<std::string> tables;
    ASSERT_TRUE(database->BackupInfo(backup, description, when, tables));
    EXPECT_EQ(description, std::string(255, 'd')) << "a description is cut";
    EXPECT_EQ(tables, std::vector<std::string>{"stock"});

    // Restored into an empty folder through a second database component.
    testsupport::TempFolder empty;
    // A separate folder gives this component its own engine database, so the 50 rows counted at
    // the end can have come only from the backup.
    TDUVUZODatabase second(nullptr);
    second.SetDatabaseName("copy");
    second.SetDirectory(empty.Path());
    second.Open();
    std::vector<std::string> restoreLog;
    second.OnRestoreLog = [&](TDUVUZODatabase &, const std::string &line) { restoreLog.push_back(line); };
    ASSERT_TRUE(second.Restore(backup, {"stock"}));
    EXPECT_FALSE(restoreLog.empty());
    EXPECT_EQ(CountRows(*second.Handle(), "stock"), 50);
}

TEST_F(LocalComponents, ABackupThatFailsLeavesNoCallbackBehind) {
    // Both components open the same folder and so share one engine database. The keeper holds it
    // open after the failing component is gone.
    auto keeper = Database("keeper");
    keeper->Open();
    CreateStockTable(*keeper->Handle(), "stock");
    auto failing = std::make_unique<TDUVUZODatabase>(nullptr);
    failing->SetDatabaseName("failing");
    failing->SetDirectory(FFolder.Path());
    failing->Open();
    ASSERT_EQ(failing->Handle(), keeper->Handle()) << "one engine database serves both";
    // The exception leaves the handler in the middle of the backup and passes through the engine
    // to the caller. The component must take its callback off the shared engine database on this
    // path as well as on the normal one.
    failing->OnBackupLog = [](TDUVUZODatabase &, const std::string &) { throw std::runtime_error("disk full"); };
    EXPECT_THROW(failing->Backup(FFolder.File("b.bkp"), "", 0, {"stock"}), std::runtime_error);
    failing.reset();
    // The engine database runs a backup of its own: the freed component is
    // never called (the sanitizer build stops on a call into freed memory).
    EXPECT_TRUE(keeper->Handle()->Backup(FFolder.File("c.bkp"), "", 0, {"stock"}, false, true));
}

TEST_F(LocalComponents, TheTransactionGuard) {
    auto database = Database();
    database->Open();
    CreateStockTable(*database->Handle(), "stock");
    auto before = FolderFiles(FFolder.Path());
    // The exception destroys the guard while the stack unwinds, and that rolls back the appended
    // row before the handler is entered.
    try {
        TTransactionGuard guard(*database);
        AppendStock(*database->Handle(), "stock", 1, "one");
        throw std::runtime_error("the script failed");
    } catch (const std::runtime_error &) {
    }
    EXPECT_FALSE(database->InTransaction());
    EXPECT_EQ(FolderFiles(FFolder.Path()), before);
    {
        TTransactionGuard guard(*database);
        AppendStock(*database->Handle(), "stock", 1, "one");
        // Commit ends the transaction and makes the guard inactive, so its destructor has nothing
        // left to roll back.
        guard.Commit();
        EXPECT_FALSE(guard.Active());
    }
    EXPECT_EQ(CountRows(*database->Handle(), "stock"), 1);
    // A guard whose database was rolled back meanwhile ends quietly.
    {
        // The transaction ends behind the guard's back. Its destructor has to notice this, because
        // a second rollback would raise the error for a missing transaction from within a
        // destructor.
        TTransactionGuard guard(*database);
        database->Rollback();
    }
    // The second guard fails in its constructor, so its destructor does not run and the
    // transaction of the first is untouched. The first is declared after the database and so rolls
    // back before the database is destroyed.
    TTransactionGuard first(*database);
    EXPECT_EQ(ErrorOf([&] { TTransactionGuard second(*database); }),
              "Database 'dados' already has an active transaction");
}

} // namespace
} // namespace engine
