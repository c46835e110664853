/*
 * Drives one table at a time through its life on disk and checks the files beside the object's own
 * view: create, open, close, encrypt, rename, empty, delete, and back up or restore the index.
 * Most tests make a closed table first, then open it by name and compare record counts, codes or
 * raw file bytes. A table must be flushed or closed before its bytes are read or it is opened
 * anew, since appended records may still be in its buffers. Opens are counted, so the order of
 * opens, closes and transactions decides whether a close really closes.
 */
#include <sys/stat.h>
#include <unistd.h>

#include "engine/storage/os/os_layer.h"
#include "session_fixture.h"

namespace engine {
namespace {

using namespace engine::testing;

class DataTable : public SessionTest {
protected:
    bool Exists(const std::string &Name) { return OsFileExists(FFolder.File(Name)); }
};

TEST_F(DataTable, CreatesOpensAndClosesItsFiles) {
    TDataTable table(Database());
    table.SetTableName("produto.dat");
    std::vector<TFieldDefinition> fields = StockFields(true);
    std::vector<TIndexDefinition> indexes = StockIndexes(fields);
    TTableLayout layout = StockLayout(fields, indexes);
    layout.Description = "Produtos";
    // A negative start is not kept: the created table reports 0 as its last value.
    layout.LastAutoIncID = -1;
    table.CreateTable(layout, false);
    EXPECT_TRUE(table.IsOpen());
    // Creating leaves the table open with one user, so the single close below is enough to shut
    // it.
    EXPECT_EQ(table.UseCount(), 1);
    EXPECT_EQ(table.GetLastAutoIncID(), 0);
    Append(table, 7, "parafuso");
    table.FlushBuffers(false, false, false, false, false);
    table.CloseTable(false, false);
    EXPECT_FALSE(table.IsOpen());
    // One extension, however the name was given.
    for (const char *name : {"produto.dat", "produto.idx", "produto.blb"})
        EXPECT_TRUE(Exists(name)) << name;
    EXPECT_FALSE(Exists("produto.dat.dat"));

    auto reopened = Open(Database(), "Produto");
    EXPECT_EQ(reopened->Description(), "Produtos");
    EXPECT_EQ(reopened->RecordCount(), 1);
    EXPECT_EQ(reopened->BlobFieldCount(), 1);
    EXPECT_EQ(CodeOf(*reopened, 1), 7);
    EXPECT_NE(reopened->DataTableLocks(), nullptr);
    EXPECT_FALSE(reopened->MissingIndex());
}

TEST_F(DataTable, AFailedCreateLeavesNoFileBehind) {
    TDataTable table(Database());
    table.SetTableName("ruim");
    std::vector<TFieldDefinition> fields = StockFields(true);
    std::vector<TIndexDefinition> indexes = StockIndexes(fields);
    // Sized to exactly two so that indexes[1] exists and is the last definition, whatever the
    // stock list holds.
    indexes.resize(2);
    indexes[1].KeyFieldCount = 1;
    indexes[1].KeyFields[0] = 1; // a secondary index without a name
    TTableLayout layout = StockLayout(fields, indexes);
    EXPECT_NE(ErrorOf([&] { table.CreateTable(layout, false); }), 0);
    EXPECT_FALSE(table.IsOpen());
    // The failed create must also give back its use, or a later close would count one user too
    // many.
    EXPECT_EQ(table.UseCount(), 0);
    for (const char *name : {"ruim.dat", "ruim.idx", "ruim.blb"})
        EXPECT_FALSE(Exists(name)) << name;
}

TEST_F(DataTable, AMissingIndexFileIsMadeAnew) {
    MakeTable("cliente");
    ASSERT_EQ(unlink(FFolder.File("cliente.idx").c_str()), 0);
    auto table = Open(Database(), "cliente");
    EXPECT_TRUE(table->MissingIndex());
    EXPECT_TRUE(Exists("cliente.idx"));
    // The index definitions went with the deleted file, so the new one starts with none; they are
    // not rebuilt from the data file.
    EXPECT_EQ(table->IndexCount(), 0);
}

// An index file cut short by a crash still holds the table's index
// definitions: it is set aside, never emptied in place.
TEST_F(DataTable, AnUnreadableIndexFileIsSetAsideNotEmptied) {
    MakeTable("cliente");
    std::vector<uint8_t> stored = FileBytes(FFolder.File("cliente.idx"));
    // Needs a stored index of at least 100 bytes, as the end iterator is computed without a check.
    std::vector<uint8_t> cut(stored.begin(), stored.begin() + 100);
    WriteFile(FFolder.File("cliente.idx"), cut);

    // While another process has it open, nothing is touched.
    ChildProcess holder(FComponent, [&](ChildProcess &Child) {
        TOsFileHandle handle = OsOpenFile(FFolder.File("cliente.idx"), true, false, false, false);
        Child.Signal(handle >= 0 ? 'o' : 'x');
        Child.WaitForParent();
        return 0;
    });
    // Waiting for the signal makes sure the child holds its handle before the parent tries to open
    // the table.
    ASSERT_EQ(holder.WaitForChild(), 'o');
    TDataTable table(Database());
    table.SetTableName("cliente");
    EXPECT_EQ(ErrorOf([&] { table.OpenTable(false, true); }), DUVUZO_READERR);
    EXPECT_FALSE(table.IsOpen());
    EXPECT_EQ(FileBytes(FFolder.File("cliente.idx")), cut);
    holder.Tell('q');
    // The child's handle is gone only once it has ended, so the join must come before the second
    // attempt to open.
    EXPECT_EQ(holder.Join(), 0);

    table.OpenTable(false, true);
    EXPECT_TRUE(table.MissingIndex());
    EXPECT_EQ(FileBytes(FFolder.File("cliente.ibk")), cut);
    EXPECT_NE(FileBytes(FFolder.File("cliente.idx")), cut);
    table.CloseTable(false, false);

    // An older backup in the way: the unreadable file stays where it is.
    WriteFile(FFolder.File("cliente.idx"), cut);
    EXPECT_EQ(ErrorOf([&] { table.OpenTable(false, true); }), DUVUZO_READERR);
    EXPECT_EQ(FileBytes(FFolder.File("cliente.idx")), cut);
}

TEST_F(DataTable, ClosingFollowsUsersTransactionsAndKeepOpen) {
    MakeTable("compra");
    TDataTable table(Database());
    table.SetTableName("compra");
    table.OpenTable(false, true);
    // Two opens make two users: the first close leaves one, and the second leaves none but meets
    // the transaction.
    table.OpenTable(false, true);
    table.CloseTable(false, false);
    EXPECT_TRUE(table.IsOpen()) << "another user";
    table.StartTransaction();
    table.CloseTable(false, false);
    EXPECT_TRUE(table.IsOpen()) << "in a transaction";
    table.RollbackTransaction();

    Database().SetKeepTablesOpen(true);
    table.OpenTable(false, true);
    table.CloseTable(false, false);
    EXPECT_TRUE(table.IsOpen()) << "kept open";
    // The second argument marks a system close, which overrides the keep-open setting that held
    // the table a line earlier.
    table.CloseTable(false, true);
    EXPECT_FALSE(table.IsOpen()) << "a system close of a shared table";
}

TEST_F(DataTable, ClosingAnExclusiveTableWritesOrDiscardsItsChanges) {
    for (bool temporary : {false, true}) {
        std::string name = temporary ? "rascunho" : "caixa";
        MakeTable(name);
        TDataTable table(Database());
        table.SetTableName(name);
        table.SetExclusive(true);
        table.OpenTable(false, true);
        EXPECT_EQ(table.DataTableLocks(), nullptr);
        Append(table, 5, "troco");
        // Set after the append, so the flag alone decides what the close does with the unflushed
        // record: written for "caixa" (count 1), dropped for "rascunho" (count 0).
        table.SetTemporary(temporary);
        table.CloseTable(true, false);
        // Both flags are cleared so that the reopening is a plain shared one and counts what
        // reached the file.
        table.SetTemporary(false);
        table.SetExclusive(false);
        table.OpenTable(false, true);
        EXPECT_EQ(table.RecordCount(), temporary ? 0 : 1) << name;
        table.CloseTable(false, false);
    }
}

TEST_F(DataTable, EncryptedTablesOpenWithTheirPasswordOnly) {
    MakeTable("salario", true, "sigilo");
    std::vector<uint8_t> stored = FileBytes(FFolder.File("salario.dat"));
    // Passwords belong to a session, so a new one, given none yet, must be refused until its
    // callback supplies one.
    TDataSession *other = StartDataSession(Engine());
    TDataTable table(Database(other));
    table.SetTableName("salario");
    EXPECT_EQ(ErrorOf([&] { table.OpenTable(false, true); }), DUVUZO_NOTSUFFTABLERIGHTS);

    int asked = 0;
    other->SetPasswordCallback(0, [&](TCallbackClientData) {
        // The callback returns true both times, but the first password is wrong, so the open asks
        // again and asked ends at 2.
        if (++asked == 1)
            other->AddPassword("errada");
        else
            other->AddPassword("sigilo");
        return true;
    });
    table.OpenTable(false, true);
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(table.Encrypted());
    EXPECT_EQ(table.Password(), "sigilo");
    Append(table, 42, "segredo");
    // Without this flush the record might still be only in memory and the search of the file would
    // prove nothing.
    table.FlushBuffers(false, false, false, false, false);
    std::vector<uint8_t> bytes = FileBytes(FFolder.File("salario.dat"));
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), std::begin("segredo"), std::end("segredo") - 1), bytes.end())
        << "records are stored enciphered";
    // The session forgets the password; the open table keeps its key.
    other->DeleteAllPasswords();
    EXPECT_EQ(CodeOf(table, 1), 42);
}

TEST_F(DataTable, RenamesDeletesAndEmptiesItsFiles) {
    MakeTable("velho", true);
    TDataTable table(Database());
    table.SetTableName("velho");
    table.RenameTable(Database(), "novo.dat", false);
    for (const char *name : {"novo.dat", "novo.idx", "novo.blb"})
        EXPECT_TRUE(Exists(name)) << name;
    EXPECT_FALSE(Exists("velho.dat"));

    // Three bytes are smaller than any real table file, so a size above 3 shows that the stale
    // backup was overwritten.
    WriteFile(FFolder.File("novo.dbk"), {1, 2, 3});
    table.SetTableName("novo");
    // With the last argument true the files move to backup names: .dat to .dbk, .idx to .ibk and
    // .blb to .bbk.
    table.RenameTable(Database(), "novo", true);
    EXPECT_GT(FileBytes(FFolder.File("novo.dbk")).size(), 3u) << "an older backup is replaced";
    EXPECT_TRUE(Exists("novo.ibk"));
    EXPECT_TRUE(Exists("novo.bbk"));

    MakeTable("lista", true);
    table.SetTableName("lista");
    table.OpenTable(false, true);
    Append(table, 1, "um");
    Append(table, 2, "dois");
    table.FlushBuffers(false, false, false, false, false);
    table.EmptyTable();
    EXPECT_EQ(table.RecordCount(), 0);
    table.FlushBuffers(false, true, true, true, false);
    table.CloseTable(false, false);
    // Reopening shows that the emptying reached the files and not just the open table's state.
    table.OpenTable(false, true);
    EXPECT_EQ(table.RecordCount(), 0);
    table.CloseTable(false, false);
    table.DeleteTable();
    for (const char *name : {"lista.dat", "lista.idx", "lista.blb"})
        EXPECT_FALSE(Exists(name)) << name;
}

TEST_F(DataTable, TheIndexIsBackedUpAndRestored) {
    MakeTable("item");
    TempFolder elsewhere;
    auto table = Open(Database(), "item");
    std::vector<uint8_t> before = FileBytes(FFolder.File("item.idx"));
    table->InternalBackupIndex(elsewhere.Path());
    EXPECT_EQ(FileBytes(elsewhere.File("item.ibk")), before);
    // Restored elsewhere, the backup moves to the table's folder.
    table->InternalRestoreIndex(elsewhere.Path(), true, false);
    EXPECT_FALSE(OsFileExists(elsewhere.File("item.ibk")));
    EXPECT_EQ(FileBytes(FFolder.File("item.ibk")), before);
    // The last argument decides the backup's fate: false above left item.ibk in the table's
    // folder, true here removes it after the restore.
    table->InternalRestoreIndex(FFolder.Path(), true, true);
    EXPECT_FALSE(Exists("item.ibk"));
}

} // namespace
} // namespace engine
