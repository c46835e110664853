// Database work that must come out alike on a local session, a remote one
// and a remote one enciphered and compressed.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "three_way_fixture.h"

namespace engine::testing {
namespace {

// Runs the same database work over each way of reaching the engine and compares the text that the
// runs return. A test's lambda works on a run seeded with these statements and writes what it sees
// into a stream, so that text has to be equal on every way. Folder hashes are checked inside the
// lambda instead and stay out of the compared text. The last test makes its runs itself, because
// it needs the server behind them.
const std::vector<std::string> Seed = {
    "CREATE TABLE t (k INTEGER, n VARCHAR(20), PRIMARY KEY (k))",
    "CREATE TABLE u (k INTEGER, m MEMO, PRIMARY KEY (k))",
    "INSERT INTO t VALUES (1, 'one')",
    "INSERT INTO t VALUES (2, 'two')",
    "INSERT INTO u VALUES (7, 'a memo of some length')",
};

// Takes a copy and sorts it, so that the order in which names are listed does not matter. Each
// name ends in a semicolon: {"u", "t"} gives "t;u;" and an empty list gives "".
std::string Sorted(std::vector<std::string> Names) {
    std::sort(Names.begin(), Names.end());
    std::string text;
    for (const std::string &name : Names)
        text += name + ";";
    return text;
}

TEST(DatabaseThreeWays, TablesAndTransactionsLeaveTheFilesAsTheyWere) {
    ExpectSameEveryWay(Seed, [](TWayRun &Run) {
        std::ostringstream out;
        TDataDirectory &database = Run.Database();
        std::vector<std::string> names;
        database.ListTableNames(names);
        out << "tables " << Sorted(names) << "\n";
        out << "t " << database.DataTableExists("t", false, false) << " nope "
            << database.DataTableExists("nope", false, false) << "\n";
        // Taken before both transactions, so the one comparison at the end covers the rollback and
        // the commit alike.
        std::string before = Run.FolderHashes();
        database.StartTransaction(false, {"t"});
        out << "restricted " << database.InTransaction() << "\n";
        database.RollbackTransaction();
        database.StartTransaction();
        out << "whole " << database.InTransaction() << "\n";
        database.CommitTransaction(true, false);
        out << "after " << database.InTransaction() << "\n";
        EXPECT_EQ(Run.FolderHashes(), before);
        return out.str();
    });
}

TEST(DatabaseThreeWays, BackupAndRestoreWithTheirProgressAndLog) {
    ExpectSameEveryWay(Seed, [](TWayRun &Run) {
        std::ostringstream out;
        TDataDirectory &database = Run.Database();
        // The callbacks write to the same stream as the results, so the order of steps and log
        // lines is compared too.
        database.SetSteppedProgressCallback(0, [&](TCallbackClientData, std::string &Step, uint16_t Percent) {
            out << Step << " " << Percent << "\n";
        });
        database.SetLogCallback(0, [&](TCallbackClientData, std::string &Line) { out << "log " << Line << "\n"; });
        out << "backup " << database.Backup(Run.FileName("all.bak"), "both tables", 6, {"t", "u"}, true, true) << "\n";
        std::string description;
        rtl::TDateTime stamp = 0;
        std::vector<std::string> tables;
        // Since C++17 the operands of << are evaluated from left to right, so BackupInfo has
        // filled the three variables before they are written.
        out << "info " << database.BackupInfo(Run.FileName("all.bak"), description, stamp, tables) << " " << description
            << " " << stamp << " " << Sorted(tables) << "\n";
        out << "restore " << database.Restore(Run.FileName("all.bak"), {"t"}, true, true) << "\n";
        // Both callbacks hold a reference to the local stream, so they are taken out before it
        // goes.
        database.SetSteppedProgressCallback(0, nullptr);
        database.SetLogCallback(0, nullptr);
        EXPECT_NE(Run.FolderHashes().find("all.bak"), std::string::npos);
        return out.str();
    });
}

TEST(DatabaseThreeWays, ADroppedConnectionResumesWithItsDatabasesInPlace) {
    // A local session has no connection to drop.
    for (TWay way : {TWay::Remote, TWay::RemoteEncryptedCompressed}) {
        SCOPED_TRACE(WayName(way));
        TWayRun run(way, Seed);
        TDataDirectory &database = run.Database();
        database.StartTransaction(false, {"t"});
        TDataServer &server = *run.Server().Server;
        TServerSessionInfo info;
        // The ID is kept to find this very session again after the drop.
        ASSERT_TRUE(server.GetServerSessionInfo(1, info));
        ASSERT_TRUE(server.DisconnectServerSession(info.SessionID));
        ASSERT_TRUE(TServerFixture::WaitFor([&] { return server.GetServerConnectedSessionCount() == 0; }));
        // The next request reconnects the same session: its database handle
        // and its transaction are where they were.
        std::vector<std::string> names;
        database.ListTableNames(names);
        EXPECT_EQ(Sorted(names), "t;u;");
        // Still one session: the reconnection took up the old one and added no second.
        EXPECT_EQ(server.GetServerSessionCount(), 1);
        std::shared_ptr<TServerSession> session = server.FindServerSession(info.SessionID);
        ASSERT_NE(session, nullptr);
        ASSERT_EQ(session->DataSession()->DataDirectoryList().size(), 1u);
        EXPECT_TRUE(session->DataSession()->DataDirectoryList()[0]->InTransaction());
        database.RollbackTransaction();
        EXPECT_FALSE(session->DataSession()->DataDirectoryList()[0]->InTransaction());
    }
}

} // namespace
} // namespace engine::testing
