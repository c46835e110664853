/*
 * Tests a data cursor against real table files: which locks it takes in each mode, what a flush
 * writes, how fields are looked up, and what it reports of a table it has not opened. A test
 * creates its table through the fixture, then works with a cursor of its own, closed until
 * OpenCursor. The answers are checked against other sources too: the lock ranges held on the data
 * file, the file's bytes and a second process. Lock calls come in pairs, and a record lock
 * outlives the table's read lock, so the order of the calls matters.
 */
#include <sys/stat.h>

#include "cursor_fixture.h"

namespace engine {
namespace {

using namespace engine::testing;

class CursorLocks : public CursorTest {
protected:
    // Looks at estoque.dat alone, so a test that relies on it must name its table estoque.
    std::vector<std::pair<int64_t, int64_t>> DataLocks() { return HeldRanges(PathOf("estoque.dat")); }
};

TEST_F(CursorLocks, LockingRecordZeroLocksTheCurrentRecord) {
    StockTable("estoque", {10, 20, 30});
    std::unique_ptr<TDataCursor> cursor = NewCursor("estoque");
    cursor->OpenCursor();
    // The number is planted in the current record buffer, so LockRecord(0) has to resolve 0 to 2
    // without the cursor having been moved there.
    TDataCursor::PutRecordNo(cursor->GetCurrentRecordBuffer(), 2);
    EXPECT_FALSE(cursor->RecordIsLocked());
    cursor->LockRecord(0);
    // The test took no read lock itself: this gives back one the cursor took on its own. The
    // record's lock must outlast it.
    cursor->ReadUnlockTable();
    // Record 2 locked and record 1 not shows that 0 was taken as the buffer's number, not as the
    // first record.
    EXPECT_TRUE(cursor->DataTable()->RecordIsLocked(2));
    EXPECT_FALSE(cursor->DataTable()->RecordIsLocked(1));
    EXPECT_TRUE(cursor->RecordIsLocked());
    EXPECT_FALSE(DataLocks().empty());
    cursor->UnlockRecord(2);
    EXPECT_FALSE(cursor->RecordIsLocked());
    EXPECT_TRUE(DataLocks().empty());
}

// Exclusive and read-only cursors take no locks: this process's lock list of
// the data file stays as it was.
TEST_F(CursorLocks, AnExclusiveCursorTakesNoLocks) {
    StockTable("estoque", {10, 20});
    {
        // A control: if DataLocks could not see a table lock, the comparisons further down would
        // prove nothing. The block destroys this shared cursor before the exclusive one opens the
        // same table.
        std::unique_ptr<TDataCursor> shared = NewCursor("estoque");
        shared->OpenCursor();
        shared->LockTable();
        EXPECT_TRUE(shared->TableIsLocked());
        EXPECT_FALSE(DataLocks().empty()) << "the probe sees a table lock";
        shared->UnlockTable();
    }
    std::unique_ptr<TDataCursor> cursor = NewCursor("estoque", true);
    cursor->OpenCursor();
    // Compared with a snapshot and not with an empty list, so that whatever the exclusive open
    // itself holds does not count against the cursor.
    const auto before = DataLocks();
    cursor->LockTable();
    cursor->LockRecord(1);
    cursor->ReadLockTable();
    cursor->WriteLockTable();
    EXPECT_EQ(DataLocks(), before);
    EXPECT_FALSE(cursor->TableIsLocked());
    EXPECT_FALSE(cursor->DataTable()->RecordIsLocked(1));
    // These unlocks have nothing to release and must pass without an error. The last comparison of
    // the test covers them as well.
    cursor->UnlockTable();
    cursor->UnlockRecord(1);
    cursor->WriteUnlockTable();
    cursor->ReadUnlockTable();
    // Semaphores are taken whatever the cursor's mode.
    EXPECT_TRUE(cursor->LockSemaphore(3));
    EXPECT_NE(DataLocks(), before);
    EXPECT_TRUE(cursor->UnlockSemaphore(3));
    EXPECT_EQ(DataLocks(), before);
}

TEST_F(CursorLocks, LocksHeldByAnotherProcessAreRefused) {
    StockTable("estoque", {10, 20, 30});
    // The child works in a session of its own and signals 'l' only once it holds both record 2 and
    // semaphore 5. If the semaphore is refused it returns 1 and no 'l' is sent. It then waits,
    // keeping both locks, until the parent tells it to go on.
    ChildProcess holder(FComponent, [&](ChildProcess &Child) {
        std::unique_ptr<TDataCursor> own = NewCursor("estoque", false, &Database(StartDataSession(Engine())));
        own->OpenCursor();
        own->LockRecord(2);
        own->ReadUnlockTable();
        if (!own->LockSemaphore(5))
            return 1;
        Child.Signal('l');
        Child.WaitForParent();
        return 0;
    });
    // Asserted, since without the signal the locks may not be held and the refusals below would
    // mean nothing.
    ASSERT_EQ(holder.WaitForChild(), 'l');
    std::unique_ptr<TDataCursor> cursor = NewCursor("estoque");
    cursor->OpenCursor();
    // The session's retries (2, 5 ms apart) pass before the refusal.
    EXPECT_EQ(ErrorOf([&] { cursor->LockRecord(2); }), DUVUZO_RECLOCKFAILED);
    EXPECT_FALSE(cursor->DataTable()->RecordIsLocked(2));
    // A refused semaphore is reported by a false result, where a refused record lock throws.
    EXPECT_FALSE(cursor->LockSemaphore(5));
    // Record 3 can be locked while record 2 is held elsewhere, so the refusal concerns one record
    // and not the table. Only this LockRecord succeeded, and a single ReadUnlockTable answers it.
    cursor->LockRecord(3);
    cursor->UnlockRecord(3);
    cursor->ReadUnlockTable();
    holder.Tell('g');
    // The child never unlocks by name: its locks go when its cursor and process end. Join must
    // therefore come before the second try at record 2.
    EXPECT_EQ(holder.Join(), 0);
    cursor->LockRecord(2);
    EXPECT_TRUE(cursor->DataTable()->RecordIsLocked(2));
    EXPECT_TRUE(cursor->LockSemaphore(5));
}

// An exclusive cursor keeps its changes in its buffers: a flush only moves
// the named headers' stamps on, and the cursor keeps in step with them.
TEST_F(CursorLocks, AnExclusiveFlushWritesNothing) {
    StockTable("estoque", {10, 20});
    std::unique_ptr<TDataCursor> cursor = NewCursor("estoque", true);
    cursor->OpenCursor();
    TDataTable &table = *cursor->DataTable();
    SetCode(table, 1, 11);
    // Taken after the change to 11, which at this point is only in the cursor's buffers.
    const std::vector<uint8_t> onDisk = FileBytes(PathOf("estoque.dat"));
    const int32_t writes = table.DataWrites() + table.IndexWrites();
    const int32_t dataStamp = table.LastDataUpdateStamp();
    const int32_t indexStamp = table.LastIndexUpdateStamp();

    // With the third and fourth flags set both stamps move on by one; with the fourth cleared,
    // further down, the index stamp stays where it is.
    cursor->FlushBuffers(false, false, true, true, false);
    EXPECT_EQ(table.DataWrites() + table.IndexWrites(), writes);
    // The data stamp is stored in the file's first four bytes, so a header written here would show
    // up as a difference too.
    EXPECT_EQ(FileBytes(PathOf("estoque.dat")), onDisk);
    EXPECT_EQ(table.LastDataUpdateStamp(), dataStamp + 1);
    EXPECT_EQ(table.LastIndexUpdateStamp(), indexStamp + 1);
    EXPECT_EQ(cursor->LastDataUpdateStamp(), dataStamp + 1);
    EXPECT_EQ(cursor->LastIndexUpdateStamp(), indexStamp + 1);
    cursor->FlushBuffers(false, false, true, false, false);
    EXPECT_EQ(table.LastIndexUpdateStamp(), indexStamp + 1) << "only the headers named";

    // The first flag is what sends an exclusive cursor's buffers to the file.
    cursor->FlushBuffers(true, false, false, false, false);
    EXPECT_GT(table.DataWrites(), writes);
    EXPECT_NE(FileBytes(PathOf("estoque.dat")), onDisk);
    // The exclusive cursor is closed before the table is opened anew, so the 11 is read from the
    // file and not from its buffers.
    cursor->CloseCursor(false);
    EXPECT_EQ(CodeOf(*Open(Database(), "estoque"), 1), 11);
}

TEST_F(CursorLocks, ASharedFlushWritesAndKeepsTheCursorInStep) {
    StockTable("estoque", {10});
    std::unique_ptr<TDataCursor> cursor = NewCursor("estoque");
    cursor->OpenCursor();
    // The write lock is held across both the change and the flush, so no other user of the shared
    // table comes between them.
    cursor->WriteLockTable();
    SetCode(*cursor->DataTable(), 1, 12);
    // With every flag false a shared cursor still writes, unlike the exclusive one above.
    cursor->FlushBuffers(false, false, false, false, false);
    cursor->WriteUnlockTable();
    EXPECT_EQ(cursor->LastDataUpdateStamp(), cursor->DataTable()->LastDataUpdateStamp());
    // The cursor must not take its own write for a change made by someone else, which would be so
    // if its stamps lagged behind the table's.
    EXPECT_FALSE(cursor->PerformChangeDetection());
    EXPECT_EQ(Le32(FileBytes(PathOf("estoque.dat")), 0), cursor->LastDataUpdateStamp());
}

TEST_F(CursorLocks, TableSizeIsThatOfTheOpenFiles) {
    // The memo field gives the table a third file, so the sum covers data, index and blobs.
    StockTable("estoque", {10, 20}, true);
    std::unique_ptr<TDataCursor> cursor = NewCursor("estoque");
    EXPECT_EQ(cursor->TableSize(), 0);
    cursor->OpenCursor();
    const int64_t files =
        static_cast<int64_t>(FileBytes(PathOf("estoque.dat")).size() + FileBytes(PathOf("estoque.idx")).size() +
                             FileBytes(PathOf("estoque.blb")).size());
    EXPECT_EQ(cursor->TableSize(), files);
    cursor->CloseCursor(false);
    EXPECT_EQ(cursor->TableSize(), 0);
}

TEST_F(CursorLocks, FieldDefinitionsAreFoundByPositionNumberAndName) {
    TableDescription description = StockDescription();
    // A name with bytes above 0x7F tests case folding outside ASCII: E7 and E3 must match C7 and
    // C3. Accents still count, so the plain spelling "Descricao" is not found.
    description.Fields[1].FieldName = "Descri\xE7\xE3o";
    Create("estoque", description);
    std::unique_ptr<TDataCursor> cursor = NewCursor("estoque");
    cursor->OpenCursor();
    EXPECT_EQ(cursor->GetFieldDefinitionByPos(2)->FieldName, "Descri\xE7\xE3o");
    EXPECT_EQ(cursor->GetFieldDefinitionByName("DESCRI\xC7\xC3O")->FieldNum, 2);
    EXPECT_TRUE(cursor->FieldExists("code"));
    EXPECT_FALSE(cursor->FieldExists("Descricao"));
    EXPECT_EQ(cursor->GetFieldDefinitionByNumber(1)->FieldName, "Code");
    EXPECT_EQ(cursor->GetPhysicalFieldDefinitionByName("CODE")->FieldNum, 1);
    EXPECT_EQ(cursor->GetPhysicalFieldNumber("descri\xE7\xE3o"), 2);
    EXPECT_EQ(cursor->GetPhysicalFieldDefinitionForFieldName("Code")->FieldName, "Code");

    struct Missing {
        const char *Name;
        std::function<void()> Look;
        // The text the error must carry as its field name: the position or number in digits, or
        // the name as it was asked for.
        std::string Field;
    };
    // The table has two fields numbered from 1, so 0 and 3 are the nearest positions outside
    // either end.
    const Missing cases[] = {
        {"position 0", [&] { cursor->GetFieldDefinitionByPos(0); }, "0"},
        {"past the last position", [&] { cursor->GetFieldDefinitionByPos(3); }, "3"},
        {"an unknown number", [&] { cursor->GetFieldDefinitionByNumber(9); }, "9"},
        {"an unknown name", [&] { cursor->GetFieldDefinitionByName("Pre\xE7o"); }, "Pre\xE7o"},
        {"a table position 0", [&] { cursor->GetPhysicalFieldDefinitionByPos(0); }, "0"},
        {"an unknown table name", [&] { cursor->GetPhysicalFieldDefinitionByName("Preco"); }, "Preco"},
    };
    for (const Missing &c : cases) {
        try {
            c.Look();
            // Reached only when the lookup did not throw.
            ADD_FAILURE() << c.Name;
        } catch (const EDUVUZOEngineError &e) {
            EXPECT_EQ(e.ErrorCode(), DUVUZO_OUTOFRANGE) << c.Name;
            EXPECT_EQ(e.ErrorFieldName(), c.Field) << c.Name;
            EXPECT_EQ(e.ErrorTableName(), "estoque") << c.Name;
        }
    }
}

// The header's values read the same from a closed table's file as from the
// open table.
TEST_F(CursorLocks, AClosedTableReportsItsHeaderAsWhenOpen) {
    TableDescription description = StockDescription(true);
    description.Description = "Estoque da loja";
    // These values differ from the defaults of TableDescription (0, 1024 and 512), so a getter
    // that fell back on a default would be caught.
    description.LastAutoIncID = 41;
    description.IndexPageSize = 2048;
    description.BlobBlockSize = 1024;
    Create("estoque", description);
    std::unique_ptr<TDataCursor> cursor = NewCursor("estoque");
    struct Values {
        double LastUpdated;
        std::string Description, Version;
        int32_t AutoInc, PageSize, BlockSize, Locale;
        uint16_t Major, Minor;
        bool Encrypted;
        // Compares member by member, LastUpdated as an exact double, so the closed and open paths
        // must convert the stored time identically.
        bool operator==(const Values &) const = default;
    };
    auto read = [&] {
        return Values{cursor->LastUpdated(),   cursor->Description(),      cursor->VersionNum(),
                      cursor->LastAutoIncID(), cursor->IndexPageSize(),    cursor->BlobBlockSize(),
                      cursor->LocaleID(),      cursor->UserMajorVersion(), cursor->UserMinorVersion(),
                      cursor->Encrypted()};
    };
    const Values closed = read();
    cursor->OpenCursor();
    const Values open = read();
    EXPECT_TRUE(closed == open);
    EXPECT_EQ(closed.Description, "Estoque da loja");
    EXPECT_EQ(closed.Version, "4.00");
    EXPECT_EQ(closed.AutoInc, 41);
    EXPECT_EQ(closed.PageSize, 2048);
    EXPECT_EQ(closed.BlockSize, 1024);
    // Versions 1 and 2 are the fixed arguments that CreateWith passes to CreateTable.
    EXPECT_EQ(closed.Major, 1);
    EXPECT_EQ(closed.Minor, 2);
    EXPECT_GT(closed.LastUpdated, 45000.0) << "a date-time of this century, not the stored form";
    EXPECT_EQ(cursor->Password(), "");
}

TEST_F(CursorLocks, AClosedEncryptedTableNeedsItsPassword) {
    TableDescription description = StockDescription();
    description.Encrypted = true;
    description.Password = "segredo";
    Create("cofre", description);
    // Whatever the create left in the session, the password must be unknown when the closed table
    // is first read.
    FSession->DeletePassword("segredo");
    std::unique_ptr<TDataCursor> cursor = NewCursor("cofre");
    // Without the password this getter answers with an empty string, while GetDataHeader below
    // throws.
    EXPECT_EQ(cursor->Password(), "");
    TDataHeader header;
    std::string password;
    EXPECT_EQ(ErrorOf([&] { cursor->GetDataHeader(header, password); }), DUVUZO_NOTSUFFTABLERIGHTS);
    int asked = 0;
    // The first call supplies a wrong password and the second the right one. The header read must
    // therefore ask again after a failure and stop at the first password that fits, which makes
    // asked 2.
    FSession->SetPasswordCallback(0, [&](TCallbackClientData) {
        FSession->AddPassword(++asked == 2 ? "segredo" : "errada");
        return true;
    });
    cursor->GetDataHeader(header, password);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(password, "segredo");
    EXPECT_TRUE(header.Encrypted);
    // The cursor is still closed; the password is found because the callback added it to the
    // session.
    EXPECT_EQ(cursor->Password(), "segredo");
}

TEST_F(CursorLocks, AFileOfAnotherFormatIsRefused) {
    StockTable("estoque", {1});
    std::vector<uint8_t> header = FileBytes(PathOf("estoque.dat"));
    struct FormatCase {
        uint8_t Version;
        bool ForeignSignature;
        uint16_t Error;
    };
    // The older formats' headers are read (table_maintenance_test.cpp).
    const FormatCase cases[] = {{7, false, DUVUZO_BADSIGNATURE}, {6, true, DUVUZO_BADSIGNATURE}};
    for (const FormatCase &c : cases) {
        // Each case starts from the intact bytes, so the damage of one does not carry over to the
        // next.
        std::vector<uint8_t> bytes = header;
        // Byte 8 is the format version and byte 9 belongs to the signature. The first case changes
        // the version alone; the second also flips the signature byte.
        bytes[8] = c.Version;
        if (c.ForeignSignature)
            bytes[9] ^= 0xFF;
        WriteFile(PathOf("estoque.dat"), bytes);
        std::unique_ptr<TDataCursor> cursor = NewCursor("estoque");
        // The cursor is never opened, so the refusal comes from reading the header of a closed
        // table.
        EXPECT_EQ(ErrorOf([&] { cursor->Description(); }), c.Error) << int(c.Version);
    }
}

} // namespace
} // namespace engine
