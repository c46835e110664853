#include <openssl/sha.h>

#include <map>

#include "../storage/faulty_file.h"
#include "session_fixture.h"

namespace engine {
namespace {

using namespace engine::testing;

class Transactions : public SessionTest {
protected:
    TDataDirectory &MemoryDatabase() { return *FSession->OpenDataDirectory("Memory", "", false); }
    std::string NameIn(TDataDirectory &Database, const std::string &File) { return Database.Directory() + File; }

    // The SHA-256 of every file of the tables, by file name.
    std::map<std::string, std::string> Digests(TDataDirectory &Database, const std::vector<std::string> &Files) {
        std::map<std::string, std::string> digests;
        for (const std::string &file : Files) {
            std::vector<uint8_t> bytes = Contents(NameIn(Database, file), Database.InMemory());
            unsigned char digest[SHA256_DIGEST_LENGTH];
            SHA256(bytes.data(), bytes.size(), digest);
            digests[file] = std::string(reinterpret_cast<const char *>(digest), sizeof digest);
        }
        return digests;
    }

    // Tables "a" (with BLOBs) and "b", three records each, written out.
    void MakeTables(TDataDirectory &Database) {
        MakeTableIn(Database, "a", true);
        MakeTableIn(Database, "b");
        for (const char *name : {"a", "b"}) {
            TDataTable *table = OpenShared(Database, name);
            for (int32_t code : {10, 20, 30})
                Append(*table, code, "item");
            table->FlushBuffers(false, false, false, false, false);
            CloseShared(Database, table);
        }
    }
    const std::vector<std::string> Files{"a.dat", "a.idx", "a.blb", "b.dat", "b.idx"};
};

TEST_F(Transactions, ARollbackLeavesEveryFileAsItWas) {
    for (bool inMemory : {false, true}) {
        SCOPED_TRACE(inMemory ? "in memory" : "in a folder");
        TDataDirectory &database = inMemory ? MemoryDatabase() : Database();
        MakeTables(database);
        const auto before = Digests(database, Files);

        database.StartTransaction();
        TDataTable *a = OpenShared(database, "a");
        TDataTable *b = OpenShared(database, "b");
        EXPECT_TRUE(a->InTransaction()) << "a table opened meanwhile joins the transaction";
        SetCode(*a, 1, 11);
        AddKeyAndBlob(*a, 11, 1, "nota fiscal");
        Append(*b, 40, "novo");
        a->FlushBuffers(false, true, true, true, false);
        b->FlushBuffers(false, true, true, true, false);
        EXPECT_EQ(Digests(database, Files), before) << "others read the files as they were";

        database.RollbackTransaction();
        EXPECT_FALSE(database.InTransaction());
        EXPECT_FALSE(a->InTransaction());
        EXPECT_EQ(Digests(database, Files), before);
        EXPECT_EQ(CodeOf(*a, 1), 10) << "the cache is read anew";
        EXPECT_EQ(b->RecordCount(), 3);
        CloseShared(database, a);
        CloseShared(database, b);
        EXPECT_FALSE(database.HasOpenTables());
    }
}

TEST_F(Transactions, AnInterimCommitWritesWhatCameBeforeIt) {
    MakeTables(Database());
    TDataDirectory &database = Database();
    TDataTable *a = OpenShared(database, "a");
    database.StartTransaction();
    SetCode(*a, 1, 11);
    a->LockRecord(2);
    a->UnlockRecord(2);
    ASSERT_TRUE(a->CheckForTransactionRecordLock(2));
    a->FlushBuffers(false, false, false, false, false);
    database.CommitTransaction(false, false);
    EXPECT_TRUE(database.InTransaction());
    EXPECT_TRUE(a->InTransaction());
    EXPECT_FALSE(a->CheckForTransactionRecordLock(2)) << "what it kept locked is written, its lock goes";
    EXPECT_TRUE(HeldRanges(FFolder.File("a.dat")).empty());
    const auto committed = Digests(database, Files);

    SetCode(*a, 2, 22);
    a->FlushBuffers(false, false, false, false, false);
    database.RollbackTransaction();
    EXPECT_EQ(Digests(database, Files), committed);
    EXPECT_EQ(CodeOf(*a, 1), 11);
    EXPECT_EQ(CodeOf(*a, 2), 20);

    // Starting twice is once; ending what never started is nothing.
    database.CommitTransaction(true, true);
    database.RollbackTransaction();
    database.StartTransaction();
    database.StartTransaction(false, {"b"});
    EXPECT_FALSE(database.RestrictedTransaction());
    database.CommitTransaction(true, true);
    EXPECT_FALSE(database.InTransaction());
    CloseShared(database, a);
}

// A transaction that changes records all over a table much larger than its
// cache sets their blocks aside as their frames leave the cache: it reads
// its own changes, the files stay as they were for others, a rollback
// leaves them whole and a commit writes every change.
TEST_F(Transactions, ChangesSetAsideFromASmallCacheCommitOrRollBackWhole) {
    Engine().SetMaxDataBufferSize(4096);
    constexpr int32_t Records = 3000;
    TDataDirectory &database = Database();
    MakeTableIn(database, "b");
    TDataTable *made = OpenShared(database, "b");
    for (int32_t code = 0; code < Records; ++code)
        Append(*made, code, "item");
    made->FlushBuffers(false, false, false, false, false);
    CloseShared(database, made);
    const std::vector<std::string> files{"b.dat", "b.idx"};
    const auto before = Digests(database, files);
    // Record n holds code n - 1; the transaction changes every third one.
    const auto changed = [](int32_t Number) { return Number % 3 == 1; };
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        database.StartTransaction();
        TDataTable *b = OpenShared(database, "b");
        for (int32_t n = 1; n <= Records; ++n) {
            if (!changed(n))
                continue;
            b->StartUndo();
            SetCode(*b, n, 100000 + n);
            b->CommitUndo();
        }
        EXPECT_GT(b->DataFile().SetAsideCount(), size_t{Records / 6});
        for (int32_t n = 1; n <= Records; ++n)
            ASSERT_EQ(CodeOf(*b, n), changed(n) ? 100000 + n : n - 1) << n;
        EXPECT_EQ(Digests(database, files), before) << "others read the files as they were";
        if (commit)
            database.CommitTransaction(true, true);
        else
            database.RollbackTransaction();
        EXPECT_EQ(b->DataFile().SetAsideCount(), 0u);
        CloseShared(database, b);
        if (!commit) {
            EXPECT_EQ(Digests(database, files), before);
        }
        TDataTable *again = OpenShared(database, "b");
        for (int32_t n = 1; n <= Records; ++n)
            ASSERT_EQ(CodeOf(*again, n), commit && changed(n) ? 100000 + n : n - 1) << n;
        CloseShared(database, again);
    }
}

// A restricted transaction opens what it lists, once each, takes the
// tables' transaction bytes in table-id order and lets go of them at its end.
TEST_F(Transactions, ARestrictedTransactionHoldsItsTablesInIdOrder) {
    // "zeta" comes first by its id, last by its name.
    TDataDirectory &database = Database();
    TDataDirectoryLocks &locks = *database.DataDirectoryLocks();
    MakeTableIn(database, "zeta");
    const int32_t z = locks.AddDataTable("zeta").TableID();
    MakeTables(database);
    const int32_t a = locks.AddDataTable("a").TableID();
    ASSERT_EQ(a, z + 1);
    TDataTable *b = OpenShared(database, "b");

    database.StartTransaction(false, {"a", " ZETA.dat", "A"});
    ASSERT_TRUE(database.RestrictedTransaction());
    const std::vector<TDataTable *> &tables = database.TransactionDataTableList();
    ASSERT_EQ(tables.size(), 2u) << "a table listed twice is taken once";
    EXPECT_EQ(tables[0]->GetTableName(), "ZETA");
    EXPECT_EQ(tables[1]->GetTableName(), "a");
    EXPECT_FALSE(b->InTransaction());
    const int64_t t = Engine().TransLockByte();
    // Two neighbouring transaction bytes, which the kernel shows as one range.
    EXPECT_EQ(HeldRanges(FFolder.File("duvuzo.lck")), (std::vector<std::pair<int64_t, int64_t>>{{t - a, t - z}}));
    EXPECT_EQ(database.DataTableList().size(), 3u);

    database.CommitTransaction(true, true);
    EXPECT_TRUE(HeldRanges(FFolder.File("duvuzo.lck")).empty());
    ASSERT_EQ(database.DataTableList().size(), 1u) << "the tables opened for it go with it";
    EXPECT_EQ(database.DataTableList()[0].get(), b);
    EXPECT_TRUE(database.TransactionDataTableList().empty());

    // A listed table that cannot be opened leaves nothing behind.
    EXPECT_EQ(ErrorOf([&] { database.StartTransaction(false, {"a", "nenhuma"}); }), DUVUZO_OSENOENT);
    EXPECT_FALSE(database.InTransaction());
    EXPECT_EQ(database.DataTableList().size(), 1u);
    EXPECT_TRUE(HeldRanges(FFolder.File("duvuzo.lck")).empty());
    CloseShared(database, b);
}

// Another process's transaction keeps this one from starting, full or
// restricted, until that process ends, killed or not.
TEST_F(Transactions, ATransactionOfAnotherProcessHoldsThisOneOff) {
    MakeTables(Database());
    ChildProcess holder(FComponent, [&](ChildProcess &Child) {
        TDataDirectory &database = Database(StartDataSession(Engine()));
        database.StartTransaction();
        Child.Signal(database.InTransaction() ? 't' : 'x');
        Child.WaitForParent();
        return 0;
    });
    ASSERT_EQ(holder.WaitForChild(), 't');
    TDataDirectory &database = Database();
    TDataTable *a = OpenShared(database, "a");
    for (const std::vector<std::string> &list : {std::vector<std::string>{}, std::vector<std::string>{"b"}}) {
        EXPECT_EQ(ErrorOf([&] { database.StartTransaction(false, list); }), DUVUZO_TRANSLOCK) << list.size();
        EXPECT_FALSE(database.InTransaction());
        EXPECT_FALSE(a->InTransaction());
    }
    EXPECT_EQ(database.DataTableList().size(), 1u);
    holder.Kill();
    holder.Join();
    database.StartTransaction();
    EXPECT_TRUE(a->InTransaction());
    database.RollbackTransaction();
    CloseShared(database, a);
}

// Without a journal, a commit over two tables whose second write fails
// cannot be undone: the failure is raised, the first table stays written
// and the rest stays in the transaction for a rollback.
TEST_F(Transactions, ACommitFailingPartOfTheWayIsReported) {
    std::shared_ptr<FaultyMemoryFile> faulty = InstallFaultyFile(Engine(), "a.dat");
    TDataDirectory &database = MemoryDatabase();
    MakeTables(database);
    const auto before = Digests(database, Files);
    database.StartTransaction();
    TDataTable *a = OpenShared(database, "a");
    TDataTable *b = OpenShared(database, "b");
    SetCode(*a, 1, 11);
    SetCode(*b, 1, 11);
    faulty->FailWrites(FaultyMemoryFile::Fault::NoSpace);
    try {
        database.CommitTransaction(true, true);
        ADD_FAILURE() << "the failed write went unnoticed";
    } catch (const EDUVUZOEngineError &e) {
        EXPECT_EQ(e.ErrorCode(), DUVUZO_WRITEERR);
        EXPECT_EQ(e.Record().Context.TableName, "a");
    }
    EXPECT_TRUE(database.InTransaction());
    EXPECT_TRUE(a->InTransaction());
    EXPECT_FALSE(b->InTransaction()) << "committed before a";

    faulty->FailWrites(FaultyMemoryFile::Fault::None);
    database.RollbackTransaction();
    EXPECT_EQ(CodeOf(*a, 1), 10);
    EXPECT_EQ(CodeOf(*b, 1), 11);
    std::map<std::string, std::string> after = Digests(database, Files);
    EXPECT_EQ(after["a.dat"], before.at("a.dat"));
    EXPECT_NE(after["b.dat"], before.at("b.dat"));
    database.StartTransaction() /* nothing of the failed one is still held */;
    database.RollbackTransaction();
    CloseShared(database, a);
    CloseShared(database, b);
}

} // namespace
} // namespace engine
