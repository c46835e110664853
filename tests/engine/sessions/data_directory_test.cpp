/*
 * Covers how a database directory shares, keeps, renames, creates, deletes and lists its tables,
 * in a folder and in memory. Opens of one table lead to one shared object with use counts, and its
 * last close frees it unless the database keeps tables open. Most checks pair the state of that
 * object with the files on disk, since either can be right while the other is wrong. FakeMember
 * stands in for the cursors and statements that a database tells of new client data and frees when
 * it closes.
 */
#include <sys/stat.h>

#include <algorithm>

#include "engine/storage/file_operations.h"
#include "engine/storage/os/os_layer.h"
#include "session_fixture.h"

namespace engine {
namespace {

using namespace engine::testing;

class Directory : public SessionTest {
protected:
    void Close(TDataDirectory &Database, TDataTable *Table, bool ResultSet = false) {
        CloseShared(Database, Table, ResultSet);
    }
    // The folder without its closing slash, the form in which errors and ProperDataDirectoryName
    // give it.
    std::string Folder() const { return FFolder.Path().substr(0, FFolder.Path().size() - 1); }
};

// Plays a cursor or a statement registered on a database.
class FakeMember : public TDataDirectoryMember {
public:
    // Registers itself with the owner, as a cursor or a statement. Freed refers to a flag of the
    // test, which can still be read once the member is gone, and so has to outlive it.
    FakeMember(TDataDirectory &Owner, bool IsCursor, bool &Freed) : FOwner(Owner), FIsCursor(IsCursor), FFreed(Freed) {
        if (FIsCursor)
            FOwner.AddDataCursor(this);
        else
            FOwner.AddQueryStatement(this);
    }
    // Takes itself off the list it joined. When the database frees its members on closing, this
    // call comes back into it midway, so the owner must still be there.
    ~FakeMember() override {
        FFreed = true;
        if (FIsCursor)
            FOwner.RemoveDataCursor(this);
        else
            FOwner.RemoveQueryStatement(this);
    }
    void CheckCallbacks(TCallbackClientData NewClientData) override { ClientData = NewClientData; }
    TCallbackClientData ClientData = 0;

private:
    TDataDirectory &FOwner;
    bool FIsCursor;
    bool &FFreed;
};

TEST_F(Directory, NamesAreCutAndErrorsNameTheFolder) {
    TDataDirectory *database = FSession->OpenDataDirectory(std::string(70, 'n'), FFolder.Path(), false);
    EXPECT_EQ(database->Name(), std::string(60, 'n'));
    EXPECT_EQ(database->ProperDataDirectoryName(), Folder());
    EXPECT_FALSE(database->IsRemote());
    EXPECT_NE(database->DataDirectoryLocks(), nullptr);
    EXPECT_EQ(FSession->OpenDataDirectory("memory", "", false)->ProperDataDirectoryName(), "memory");
}

TEST_F(Directory, SharedTablesAreOpenedOnceAndFreedAtTheirLastClose) {
    MakeTable("produto");
    MakeTable("cliente");
    TDataDirectory &database = Database();
    TDataTable *first = OpenShared(database, "produto");
    TDataTable *second = OpenShared(database, "PRODUTO");
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->UseCount(), 2);
    EXPECT_EQ(first->ClientUseCount(), 2);
    // The last argument marks the open as a result set's. It yields the same object but leaves the
    // count of clients at 2.
    TDataTable *result = OpenShared(database, "produto", false, true);
    EXPECT_EQ(result, first);
    EXPECT_EQ(first->ClientUseCount(), 2) << "a result set's open is not a client's";

    // Caught by hand and not through ErrorOf, because the table and folder named in the error are
    // checked as well as its code.
    try {
        OpenShared(database, "produto", true);
        ADD_FAILURE() << "an exclusive open of a table in use";
    } catch (const EDUVUZOEngineError &e) {
        EXPECT_EQ(e.ErrorCode(), DUVUZO_OSEACCES);
        EXPECT_EQ(e.Record().Context.TableName, "produto");
        EXPECT_EQ(e.Record().Context.DatabaseName, Folder());
    }
    TDataTable *other = OpenShared(database, "cliente");
    ASSERT_EQ(database.DataTableList().size(), 2u);
    EXPECT_EQ(database.DataTableList()[0].get(), other) << "kept in name order";

    // The result set's close leaves the two clients, the next leaves one and the third frees the
    // object. From then on first points to nothing and may not be used, so the check goes by name.
    Close(database, first, true);
    Close(database, first);
    EXPECT_EQ(first->ClientUseCount(), 1);
    Close(database, first);
    EXPECT_EQ(database.FindDataTable("produto"), nullptr);
    Close(database, other);
    EXPECT_FALSE(database.HasOpenTables());

    // Not an object of this database: refused, naming it.
    auto stray = Open(database, "produto");
    stray->SetErrorTableName("estranha");
    try {
        Close(database, stray.get());
        ADD_FAILURE() << "closed an object of no database";
    } catch (const EDUVUZOEngineError &e) {
        EXPECT_EQ(e.ErrorCode(), DUVUZO_OSENOENT);
        EXPECT_EQ(e.Record().Context.TableName, "estranha");
    }
    stray.reset();

    // An exclusive open keeps every other open out.
    TDataTable *exclusive = OpenShared(database, "produto", true);
    EXPECT_EQ(ErrorOf([&] { OpenShared(database, "produto"); }), DUVUZO_OSEACCES);
    Close(database, exclusive);
    EXPECT_FALSE(database.HasOpenTables());
}

// An exclusive table keeps its changes in the cache until it closes; the
// database does not keep such a table open, so its last close must write them.
TEST_F(Directory, AKeptDatabaseWritesAnExclusiveTableWhenItsLastUserCloses) {
    MakeTable("produto");
    TDataDirectory &database = Database();
    database.SetKeepTablesOpen(true);
    TDataTable *table = OpenShared(database, "produto", true);
    int32_t number = Append(*table, 10, "parafuso");
    table->FlushBuffers(true, true, true, true, false);
    // The flush above put code 10 in the files; this change is left in the cache. Reading 99 after
    // the reopen shows that the close wrote it, while 10 would mean it was lost.
    SetCode(*table, number, 99);
    CloseShared(database, table);
    EXPECT_EQ(database.FindDataTable("produto"), nullptr) << "an exclusive table is not kept";

    table = OpenShared(database, "produto");
    EXPECT_EQ(CodeOf(*table, number), 99);
    CloseShared(database, table);
}

TEST_F(Directory, KeptTablesStayOpenYetAreRenamedAndDeleted) {
    MakeTable("produto", true);
    TDataDirectory &database = Database();
    database.SetKeepTablesOpen(true);
    TDataTable *table = OpenShared(database, "produto");
    // Refused because a client still has the table open. After the close the object is merely
    // kept, and the same rename goes through.
    EXPECT_EQ(ErrorOf([&] { database.RenameDataTable("produto", database, "artigo", false); }), DUVUZO_OSEACCES);
    EXPECT_EQ(ErrorOf([&] { database.DeleteDataTable("produto"); }), DUVUZO_OSEACCES);
    Close(database, table);
    ASSERT_EQ(database.FindDataTable("produto"), table) << "kept after its last close";
    EXPECT_TRUE(table->IsOpen());

    database.RenameDataTable("produto", database, "artigo", false);
    EXPECT_EQ(database.FindDataTable("produto"), nullptr);
    // The kept object moves to the new name but is closed, as its old files are gone. The next
    // OpenShared opens it again.
    EXPECT_EQ(database.FindDataTable("artigo"), table);
    EXPECT_FALSE(table->IsOpen());
    for (const char *file : {"artigo.dat", "artigo.idx", "artigo.blb"})
        EXPECT_TRUE(OsFileExists(FFolder.File(file))) << file;
    EXPECT_FALSE(OsFileExists(FFolder.File("produto.dat")));

    table = OpenShared(database, "artigo");
    Close(database, table);
    database.DeleteDataTable("artigo");
    EXPECT_FALSE(database.HasOpenTables());
    EXPECT_FALSE(OsFileExists(FFolder.File("artigo.dat")));
    EXPECT_FALSE(OsFileExists(FFolder.File("artigo.blb")));

    // Without a shared object the files go all the same.
    MakeTable("avulsa");
    // The extension in the new name is dropped: the files are called solta, not solta.dat with
    // another ending. The last argument is true here, and solta.dbk is looked for.
    database.RenameDataTable("avulsa", database, "solta.dat", true);
    EXPECT_TRUE(OsFileExists(FFolder.File("solta.dbk")));
    EXPECT_EQ(ErrorOf([&] { database.DeleteDataTable("outra"); }), DUVUZO_OSENOENT);
}

TEST_F(Directory, CreatedTablesAreOpenExclusiveUntilClosed) {
    std::vector<TFieldDefinition> fields = StockFields(true);
    std::vector<TIndexDefinition> indexes = StockIndexes(fields);
    TDataDirectory &database = Database();
    TDataTable *table = database.CreateDataTable("novo", false, StockLayout(fields, indexes));
    EXPECT_TRUE(table->Exclusive());
    EXPECT_EQ(database.FindDataTable("novo"), table);
    for (const char *file : {"novo.dat", "novo.idx", "novo.blb"})
        EXPECT_TRUE(OsFileExists(FFolder.File(file))) << file;
    EXPECT_EQ(ErrorOf([&] { database.CreateDataTable("novo", false, StockLayout(fields, indexes)); }), DUVUZO_OSEACCES);
    Close(database, table);
    EXPECT_FALSE(database.HasOpenTables());

    // A create that fails leaves no object behind.
    ASSERT_EQ(mkdir(FFolder.File("torto.dat").c_str(), 0700), 0);
    EXPECT_NE(ErrorOf([&] { database.CreateDataTable("torto", false, StockLayout(fields, indexes)); }), 0);
    EXPECT_FALSE(database.HasOpenTables());
}

TEST_F(Directory, AReadOnlyFolderRefusesEveryChange) {
    MakeTable("produto");
    // The lock file is read anew by a process that has it open nowhere.
    Engine().CloseDataSession(FSession);
    // The old session is gone with its databases, so the fixture must point to the new one before
    // Database() is called.
    FSession = StartDataSession(Engine());
    WriteFile(FFolder.File("duvuzo.lck"), {1, 0, 0, 0, 12, 0, 0, 0, 7, 'p', 'r', 'o', 'd', 'u', 't', 'o'});
    chmod(FFolder.File("duvuzo.lck").c_str(), 0444);
    TDataDirectory &database = Database();
    ASSERT_TRUE(database.ReadOnly());
    std::vector<TFieldDefinition> fields = StockFields();
    std::vector<TIndexDefinition> indexes = StockIndexes(fields);
    EXPECT_EQ(ErrorOf([&] { database.CreateDataTable("novo", false, StockLayout(fields, indexes)); }), DUVUZO_OSEACCES);
    EXPECT_EQ(ErrorOf([&] { database.RenameDataTable("produto", database, "outro", false); }), DUVUZO_OSEACCES);
    EXPECT_EQ(ErrorOf([&] { database.DeleteDataTable("produto"); }), DUVUZO_OSEACCES);
    EXPECT_TRUE(OsFileExists(FFolder.File("produto.dat")));
    TDataTable *table = OpenShared(database, "produto");
    EXPECT_TRUE(table->ReadOnly());
    // Starting a transaction is no error in a read-only folder, it just has no effect.
    database.StartTransaction();
    EXPECT_FALSE(database.InTransaction()) << "nothing to guard";
    Close(database, table);
}

TEST_F(Directory, TableExistenceLooksAtSharedObjectsThenTheFolder) {
    MakeTable("produto");
    Engine().SetDataTempExtension(".tdt");
    WriteFile(FFolder.File("rascunho.tdt"), {});
    TDataDirectory &database = Database();
    struct Case {
        const char *Name;
        bool OpenOnly;
        bool Temporary;
        bool Exists;
    };
    // Case and a .dat ending make no difference. Asking for open tables says no to "produto",
    // which nobody has opened yet. "rascunho" exists as a .tdt file alone, so it is found when a
    // temporary table is asked for and not otherwise, even if the caller writes .dat.
    for (Case c : {Case{"produto", false, false, true}, Case{"PRODUTO.DAT", false, false, true},
                   Case{"produto", true, false, false}, Case{"rascunho", false, false, false},
                   Case{"rascunho.dat", false, true, true}, Case{"nenhum", false, false, false}})
        EXPECT_EQ(database.DataTableExists(c.Name, c.OpenOnly, c.Temporary), c.Exists)
            << c.Name << (c.OpenOnly ? " open only" : "") << (c.Temporary ? " temporary" : "");
    TDataTable *table = OpenShared(database, "produto");
    // Gone from the folder, still there for those who share it.
    ASSERT_EQ(unlink(FFolder.File("produto.dat").c_str()), 0);
    EXPECT_TRUE(database.DataTableExists("produto", true, false));
    Close(database, table);
    EXPECT_FALSE(database.DataTableExists("produto", false, false));

    TDataDirectory *memory = FSession->OpenDataDirectory("Memory", "", false);
    MakeTableIn(*memory, "lembrete");
    EXPECT_TRUE(memory->DataTableExists("lembrete", false, false));
    EXPECT_FALSE(database.DataTableExists("lembrete", false, false)) << "not a file of the folder";
}

// The name is taken when it is handed out: another asker, in this process
// or another, never gets it too.
TEST_F(Directory, TemporaryNamesAreTakenWhenHandedOut) {
    // Names are up to five leading digits of the thread's id and a counter. For a thread 140213
    // the prefix is 14021 and the first name 140210.dat.
    const std::string prefix = std::to_string(OsGetThreadID()).substr(0, 5);
    TDataDirectory &database = Database();
    EXPECT_EQ(database.GetTempDataTableName(), prefix + "0.dat");
    EXPECT_TRUE(OsFileExists(FFolder.File(prefix + "0.dat")));
    EXPECT_EQ(database.GetTempDataTableName(), prefix + "1.dat");
    // A file that already has the next name is passed over, neither handed out nor emptied, so the
    // counter goes on to 3.
    WriteFile(FFolder.File(prefix + "2.dat"), {'x'});
    EXPECT_EQ(database.GetTempDataTableName(), prefix + "3.dat");
    EXPECT_EQ(FileBytes(FFolder.File(prefix + "2.dat")), std::vector<uint8_t>{'x'}) << "left alone";

    TDataDirectory *memory = FSession->OpenDataDirectory("Memory", "", false);
    EXPECT_EQ(memory->GetTempDataTableName(), prefix + "0.dat");
    EXPECT_EQ(memory->GetTempDataTableName(), prefix + "1.dat");
}

TEST_F(Directory, ListsTheTablesOfItsFolder) {
    MakeTable("produto");
    MakeTable("cliente");
    WriteFile(FFolder.File("notas.txt"), {'x'});
    // The entry shows that the list is replaced and not added to. The text file and the lock file
    // are no tables and stay out.
    std::vector<std::string> names{"stale"};
    Database().ListTableNames(names);
    // A folder is read in no fixed order, so the names are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"cliente", "produto"}));

    TDataDirectory *memory = FSession->OpenDataDirectory("Memory", "", false);
    for (const char *name : {"lembrete", "loja/caixa"})
        MakeTableIn(*memory, name);
    memory->ListTableNames(names);
    EXPECT_NE(std::find(names.begin(), names.end(), "lembrete"), names.end());
    memory->ListTableNames(names, true);
    EXPECT_EQ(names, std::vector<std::string>{"caixa"}) << "the tables of its sub-folders";
}

TEST_F(Directory, MembersGetNewClientDataAndGoWithTheDatabase) {
    TDataDirectory *database = &Database();
    bool cursorFreed = false, statementFreed = false, earlyFreed = false;
    // The database owns both members, which is why the test has no delete for them; closing the
    // database frees them. The third is deleted at once and must be off the list, or it would be
    // freed twice.
    auto *cursor = new FakeMember(*database, true, cursorFreed);
    auto *statement = new FakeMember(*database, false, statementFreed);
    delete new FakeMember(*database, true, earlyFreed);
    EXPECT_EQ(database->DataCursorCount(), 1u) << "a member freed first takes itself off";

    std::vector<TCallbackClientData> steps;
    // Registered with client data 3. The session's CheckCallbacks then hands 9 to the database and
    // its members, so the step has to arrive with 9.
    database->SetSteppedProgressCallback(
        3, [&](TCallbackClientData Data, std::string &, uint16_t) { steps.push_back(Data); });
    FSession->CheckCallbacks(9);
    EXPECT_EQ(cursor->ClientData, 9u);
    EXPECT_EQ(statement->ClientData, 9u);
    database->DoSteppedProgress(FFolder.File("produto.dat"), 50);
    EXPECT_EQ(steps, std::vector<TCallbackClientData>{9});

    // The members may not be touched after this, so the flags tell of their end.
    FSession->CloseDataDirectory(database);
    EXPECT_TRUE(cursorFreed);
    EXPECT_TRUE(statementFreed);
}

TEST_F(Directory, ProgressStepsNameTheTableAndTheKindOfFile) {
    TDataDirectory &database = Database();
    std::vector<std::string> steps;
    database.SetSteppedProgressCallback(0, [&](TCallbackClientData, std::string &Step, uint16_t Percent) {
        steps.push_back(Step + " " + std::to_string(Percent));
    });
    // Five files give three steps: the ending picks the label, in either case, and a file with
    // .tmp or no ending is passed over in silence.
    for (const char *file : {"produto.dat", "produto.IDX", "produto.blb", "produto.tmp", "produto"})
        database.DoSteppedProgress(FFolder.File(file), 40);
    EXPECT_EQ(steps, (std::vector<std::string>{"produto (data) 40", "produto (indexes) 40", "produto (BLOBs) 40"}));
}

} // namespace
} // namespace engine
