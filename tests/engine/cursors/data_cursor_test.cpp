/*
 * Takes a table cursor from its naming to its freeing and checks what it shows at each stage: the
 * name it keeps, the table it shares with other cursors of its database, the stamps by which it
 * notices another process's writes, and the computed columns a result set adds. The name is set
 * while the cursor is closed; opening then brings the table, the field definitions and the record
 * buffer, and closing takes them away. The table holds one set of stamps and the cursor another,
 * and a difference between them means a change not yet taken in. Other processes are played by
 * child processes with sessions of their own.
 */
#include <sys/stat.h>

#include <cstring>
#include <optional>

#include "blob_fixture.h"
#include "cursor_fixture.h"
#include "engine/cursors/read_unlock_scope.h"
#include "engine/expressions/expression_parser.h"
#include "engine/expressions/expression_tree.h"
#include "engine/expressions/type_verifier.h"

namespace engine {
namespace {

using namespace engine::testing;

class Cursor : public CursorTest {};

TEST_F(Cursor, NamesLoseTheDataExtension) {
    struct NameCase {
        std::string Given;
        std::string Stored;
    };
    // The last name has 64 characters as given and 60 once the extension is off, and it is
    // accepted, so the length limit applies to the stripped name.
    const NameCase cases[] = {{"clientes.dat", "clientes"},
                              {"Clientes.DAT", "Clientes"},
                              {"notas.txt", "notas.txt"},
                              {std::string(60, 'x') + ".dat", std::string(60, 'x')}};
    for (const NameCase &c : cases) {
        std::unique_ptr<TDataCursor> cursor = NewCursor(c.Given);
        EXPECT_EQ(cursor->TableName(), c.Stored) << c.Given;
        // The name kept for error messages is set apart from the table's name, yet must come out
        // in the same stripped form.
        cursor->SetErrorTableName(c.Given);
        EXPECT_EQ(cursor->ErrorTableName(), c.Stored) << c.Given;
        EXPECT_EQ(cursor->ProperTableName(), c.Stored) << c.Given;
    }
}

// A name longer than the cursor keeps is refused rather than cut, which
// could name another table.
TEST_F(Cursor, OverlongNamesAreRefused) {
    const std::string seventy(70, 'x');
    std::unique_ptr<TDataCursor> cursor = NewCursor("clientes");
    // The limit is met from both sides: 60 characters pass in the test above, 61 are refused here.
    // Taking ".dat" off the second name still leaves 70.
    for (const std::string &name : {seventy, seventy + ".dat", std::string(61, 'y')}) {
        try {
            cursor->SetTableName(name);
            ADD_FAILURE() << name << " was taken";
        } catch (const EDUVUZOEngineError &e) {
            EXPECT_EQ(e.ErrorCode(), DUVUZO_OSENOENT) << name;
            // The error carries the whole stripped name, not one cut to the limit: names of 70 and
            // 74 characters both report 70, and the one of 61 reports 61.
            EXPECT_EQ(e.ErrorTableName().size(), name.size() > 61 ? 70u : 61u);
        }
        EXPECT_EQ(cursor->TableName(), "clientes");
    }
}

// Names reach the cursor from remote clients too: one that would lead out of
// the database's folder never becomes a path.
TEST_F(Cursor, NamesThatLeaveTheFolderAreRefused) {
    StockTable("segredo", {1});
    std::unique_ptr<TDataCursor> cursor = NewCursor("clientes");
    // Both kinds of slash are refused whatever the platform, and "a..b" shows that two dots in a
    // row are enough without a separator. The error code is the one a missing table gives.
    for (const char *name : {"../segredo", "..\\segredo", "sub/segredo", "sub\\segredo", "a..b", "/tmp/segredo"}) {
        try {
            cursor->SetTableName(name);
            ADD_FAILURE() << name << " was taken";
        } catch (const EDUVUZOEngineError &e) {
            EXPECT_EQ(e.ErrorCode(), DUVUZO_OSENOENT) << name;
            EXPECT_EQ(e.ErrorTableName(), name);
        }
        EXPECT_EQ(cursor->TableName(), "clientes");
    }
}

TEST_F(Cursor, AnOpenCursorKeepsItsName) {
    StockTable("clientes", {1});
    std::unique_ptr<TDataCursor> cursor = NewCursor("clientes");
    cursor->OpenCursor();
    EXPECT_EQ(ErrorOf([&] { cursor->SetTableName("pedidos"); }), DUVUZO_TABLEOPEN);
    // The open check comes before the comparison with the current name.
    EXPECT_EQ(ErrorOf([&] { cursor->SetTableName("clientes"); }), DUVUZO_TABLEOPEN);
    EXPECT_EQ(cursor->TableName(), "clientes");
    cursor->CloseCursor(false);
    // No table of this name was stocked, so setting a name must not look for the file; a missing
    // table shows up when the cursor is opened.
    cursor->SetTableName("pedidos");
    EXPECT_EQ(cursor->TableName(), "pedidos");
}

TEST_F(Cursor, CursorsOfOneDatabaseShareTheirTable) {
    StockTable("clientes", {10, 20, 30});
    TDataDirectory &database = Database();
    std::unique_ptr<TDataCursor> first = NewCursor("clientes", false, &database);
    // The other spelling must still find the table already open in the database, or the two
    // cursors would each work on a table object of their own.
    std::unique_ptr<TDataCursor> second = NewCursor("CLIENTES", false, &database);
    first->OpenCursor();
    second->OpenCursor();
    ASSERT_NE(first->DataTable(), nullptr);
    EXPECT_EQ(first->DataTable(), second->DataTable());
    EXPECT_EQ(database.DataTableList().size(), 1u);
    // The use count is what keeps the table alive: the first close takes it from 2 to 1 and leaves
    // the table in the database's list, the second empties the list.
    EXPECT_EQ(first->DataTable()->UseCount(), 2);

    first->CloseCursor(false);
    EXPECT_EQ(first->DataTable(), nullptr);
    ASSERT_EQ(database.DataTableList().size(), 1u);
    TRecord *record = nullptr;
    ASSERT_TRUE(second->GetRecord(2, false, 0, true, record));
    // The flag starts at the opposite of the expected answer, so a GetField that left it alone
    // would fail the check below.
    bool blank = true;
    int32_t code = 0;
    second->GetField(1, record->Buffer(), &code, blank);
    // GetRecord lent this record to the caller through the pointer, and PutRecord gives it back
    // before the cursor is closed.
    second->PutRecord(record);
    EXPECT_EQ(code, 20);
    EXPECT_FALSE(blank);
    EXPECT_EQ(second->PhysicalRecordsUsed(), 3);

    second->CloseCursor(false);
    EXPECT_TRUE(database.DataTableList().empty());
}

TEST_F(Cursor, OpeningSetsTheCursorUpOnItsTable) {
    StockTable("clientes", {10, 20}, true);
    std::unique_ptr<TDataCursor> cursor = NewCursor("clientes");
    cursor->OpenCursor();
    EXPECT_TRUE(cursor->IsOpen());
    EXPECT_FALSE(cursor->ReadOnly());
    // Code, Name and the memo that StockTable adds when its last argument is true.
    EXPECT_EQ(cursor->FieldCount(), 3);
    EXPECT_EQ(cursor->RecordSize(), cursor->DataTable()->RecordSize());
    EXPECT_EQ(cursor->IndexPos(), PrimaryIndexPos);
    EXPECT_TRUE(cursor->IsBOF());
    ASSERT_NE(cursor->CurrentRecord(), nullptr);
    EXPECT_EQ(cursor->CurrentRecord()->Size(), cursor->RecordSize());
    // Each field knows where it comes from.
    const TFieldDefinition *name = cursor->GetFieldDefinitionByPos(2);
    EXPECT_EQ(name->FieldOrigin, "clientes.Name");
    EXPECT_EQ(name->OriginFieldNum, 2);
    EXPECT_EQ(name->FieldDatabaseOrigin, FFolder.Path());

    cursor->CloseCursor(false);
    // Closing undoes what opening set up, down to the record buffer, so a pointer from
    // CurrentRecord must not be kept across a close.
    EXPECT_EQ(cursor->FieldCount(), 0);
    EXPECT_EQ(cursor->RecordSize(), 0);
    EXPECT_EQ(cursor->CurrentRecord(), nullptr);

    // A source table of a query is read in physical order.
    cursor->SetSourceTable(true);
    // The same cursor object is opened a second time. The source-table mark was set while it was
    // closed, and the open acts on it.
    cursor->OpenCursor();
    EXPECT_TRUE(cursor->IsPhysicalNavigation());
}

TEST_F(Cursor, AFailedOpenLeavesTheCursorClosed) {
    std::unique_ptr<TDataCursor> cursor = NewCursor("nenhuma");
    // NewCursor accepted the name without complaint; the error comes from the open.
    EXPECT_EQ(ErrorOf([&] { cursor->OpenCursor(); }), DUVUZO_OSENOENT);
    EXPECT_FALSE(cursor->IsOpen());
    EXPECT_EQ(cursor->DataTable(), nullptr);
    // The table object made for the attempt must not stay in the database's list, where a later
    // open by the same name would find it.
    EXPECT_TRUE(Database().DataTableList().empty());
}

// The engine takes a table file whose write permissions are all off as
// marked read-only, whoever runs it (root included).
TEST_F(Cursor, ATableMarkedReadOnlyOpensReadOnlyWithoutChangeDetection) {
    StockTable("arquivo", {1, 2});
    for (const char *file : {"arquivo.dat", "arquivo.idx"})
        ASSERT_EQ(chmod(PathOf(file).c_str(), 0444), 0);
    std::unique_ptr<TDataCursor> cursor = NewCursor("arquivo");
    cursor->OpenCursor();
    EXPECT_TRUE(cursor->ReadOnly());
    EXPECT_TRUE(cursor->MarkedReadOnly());
    EXPECT_EQ(ErrorOf([&] { cursor->CheckNotReadOnly(); }), DUVUZO_OSEACCES);

    // Another process writes to the table after making it writable again.
    ChildProcess writer(FComponent, [&](ChildProcess &) {
        for (const char *file : {"arquivo.dat", "arquivo.idx"})
            chmod(PathOf(file).c_str(), 0644);
        // The child starts its own session and database instead of using the parent's, so its
        // write reaches the parent through the files alone.
        auto table = Open(Database(StartDataSession(Engine())), "arquivo");
        Append(*table, 3, "novo");
        table->FlushBuffers(false, false, false, false, false);
        return 0;
    });
    ASSERT_EQ(writer.Join(), 0);
    // The table object does see the new stamp. The check after it makes sure that the cursor's
    // stamp now differs, so the false that follows comes from the read-only mark and not from
    // equal stamps.
    ASSERT_TRUE(cursor->DataTable()->PerformChangeDetection());
    EXPECT_NE(cursor->DataTable()->LastDataUpdateStamp(), cursor->LastDataUpdateStamp());
    EXPECT_FALSE(cursor->PerformChangeDetection());
}

TEST_F(Cursor, ChangesOfAnotherProcessMoveTheStamps) {
    StockTable("estoque", {10, 20});
    std::unique_ptr<TDataCursor> cursor = NewCursor("estoque");
    cursor->OpenCursor();
    EXPECT_FALSE(cursor->PerformChangeDetection());
    // The stamp seen through the file's mapping stays until a write.
    EXPECT_FALSE(cursor->DataTable()->StampMayHaveMoved());

    ChildProcess writer(FComponent, [&](ChildProcess &) {
        auto table = Open(Database(StartDataSession(Engine())), "estoque");
        // The write lock stays on until the buffers are flushed, so a reader that gets its lock
        // afterwards finds the record and the new stamp together in the file.
        table->WriteLockTable();
        Append(*table, 30, "novo");
        table->FlushBuffers(false, false, false, false, false);
        table->WriteUnlockTable();
        return 0;
    });
    ASSERT_EQ(writer.Join(), 0);
    // This answer needs no lock: it compares what the mapping shows with what the table last read,
    // and is a hint that a proper look is due.
    EXPECT_TRUE(cursor->DataTable()->StampMayHaveMoved());
    // The table sees the change once it takes its read lock.
    EXPECT_TRUE(cursor->ReadLockTableNoRefresh());
    EXPECT_TRUE(cursor->PerformChangeDetection());
    // The table already counts the third record while the cursor still reports a change; the two
    // are brought level in a separate step.
    EXPECT_EQ(cursor->DataTable()->RecordCount(), 3);
    cursor->ReadUnlockTable();
    // Takes the table's stamps over as the cursor's own. Without this step PerformChangeDetection
    // would go on reporting the same change.
    cursor->SynchLastUpdateStamps();
    EXPECT_FALSE(cursor->PerformChangeDetection());
    EXPECT_FALSE(cursor->DataTable()->StampMayHaveMoved());

    // A lock with refresh brings the cursor in step by itself.
    ChildProcess again(FComponent, [&](ChildProcess &) {
        auto table = Open(Database(StartDataSession(Engine())), "estoque");
        table->WriteLockTable();
        Append(*table, 40, "outro");
        table->FlushBuffers(false, false, false, false, false);
        table->WriteUnlockTable();
        return 0;
    });
    ASSERT_EQ(again.Join(), 0);
    cursor->Refresh();
    // Refresh did the whole of the earlier sequence: lock, detection, and the cursor's stamps,
    // which is why no change is left to report.
    EXPECT_EQ(cursor->DataTable()->RecordCount(), 4);
    EXPECT_FALSE(cursor->PerformChangeDetection());
}

// A refresh made under a read lock the caller holds (a statement's read
// holds, each inside its own scope) sees another process's change as
// Refresh does and leaves the holds as they were; without such a hold it is
// Refresh, which lets go of holds taken outside any scope.
TEST_F(Cursor, ARefreshUnderAHeldLockSeesAnotherProcessesChange) {
    StockTable("estoque", {10, 20});
    std::unique_ptr<TDataCursor> cursor = NewCursor("estoque");
    cursor->OpenCursor();
    TDataTable &table = *cursor->DataTable();
    enum class Hold { InScope, OutsideScopes, None };
    int32_t rows = 2;
    for (const Hold hold : {Hold::InScope, Hold::OutsideScopes, Hold::None}) {
        SCOPED_TRACE(int(hold));
        ChildProcess writer(FComponent, [&](ChildProcess &) {
            auto other = Open(Database(StartDataSession(Engine())), "estoque");
            other->WriteLockTable();
            // The codes are 102, 103 and 104, because rows goes up by one after each child has
            // ended; none of them repeats a stocked code.
            Append(*other, 100 + rows, "novo");
            other->FlushBuffers(false, false, false, false, false);
            other->WriteUnlockTable();
            return 0;
        });
        ASSERT_EQ(writer.Join(), 0);
        ++rows;
        std::optional<TReadUnlockScope> scope;
        // The scope has to exist before the hold is taken, because it is the hold's place inside
        // the scope that protects it from the refresh.
        if (hold == Hold::InScope)
            scope.emplace(*cursor);
        if (hold != Hold::None)
            cursor->ReadLockTableNoRefresh();
        const int32_t held = table.ReadHolds();
        cursor->RefreshHeld();
        EXPECT_FALSE(cursor->PerformChangeDetection());
        EXPECT_EQ(cursor->GetRecordCount(), rows);
        // Only the hold inside a scope survives, with its count unchanged. The hold taken outside
        // scopes is dropped to 0, and with no hold the count was 0 already.
        EXPECT_EQ(table.ReadHolds(), hold == Hold::InScope ? held : 0);
        scope.reset();
        // The next round's child needs the write lock, so this round must end with no read hold
        // left over, whichever case it was.
        table.ReleaseReadHolds(0);
    }
}

TEST_F(Cursor, AnExclusiveCursorNeverDetectsChanges) {
    StockTable("estoque", {10});
    std::unique_ptr<TDataCursor> cursor = NewCursor("estoque", true);
    cursor->OpenCursor();
    // Flushing brings the cursor's stamps level with the table's, which gives the next steps a
    // known start.
    cursor->FlushBuffers(false, false, true, false, false);
    EXPECT_EQ(cursor->DataTable()->LastDataUpdateStamp(), cursor->LastDataUpdateStamp());
    // Moves the table's stamp behind the cursor's back. The inequality checked next proves that an
    // ordinary cursor would have something to detect here.
    cursor->DataTable()->UpdateHeaderStamps(true, true, false);
    EXPECT_NE(cursor->DataTable()->LastDataUpdateStamp(), cursor->LastDataUpdateStamp());
    EXPECT_FALSE(cursor->PerformChangeDetection());
    // The same call answers true for the shared cursor in the stamp test above; a cursor that has
    // the table to itself gets false.
    EXPECT_FALSE(cursor->ReadLockTableNoRefresh());
}

// A result set's computed columns: each holds its value after the table's
// record, and the tree that computes it stays in memory beside the cursor's
// copy of the definition.
class ResultSetCursor : public CursorTest {
protected:
    // Parses and types Text over the cursor's fields.
    TExpTree Prepare(TDataCursor &Cursor, const std::string &Text) {
        TExpressionParser parser;
        parser.SetExpression(Text);
        parser.NextToken();
        TExpTree tree(parser.ParseExpression1({}));
        TExpressionVerifier verifier;
        // Resolves a name in the expression against the cursor's fields and fills in the node's
        // type and size, which the verifier needs to type the operations around it. The existence
        // check comes first so that an unknown name is answered with false instead of being looked
        // up.
        verifier.SetFieldCallback(0, [&](std::uintptr_t, TExpToken *Node) {
            if (!Cursor.FieldExists(Node->FFieldName))
                return false;
            const TFieldDefinition &field = *Cursor.GetFieldDefinitionByName(Node->FFieldName);
            // The node keeps the number the field has at this moment. The mappings below leave the
            // table's own columns first and in order, so that number still fits once computed
            // columns are added.
            Node->FFieldNumber = field.FieldNum;
            Node->FDataType = field.DataType;
            Node->FSubType = field.SubType;
            Node->SetDataSize(field.DataSize);
            return true;
        });
        verifier.VerifyExpression(tree.get(), false, false);
        return tree;
    }

    // The definition holds a bare pointer to the tree, so the caller's TExpTree must outlive each
    // use of the mapping. No offset is set here: SetFieldMapping finds the place of a computed
    // column.
    static TFieldDefinition Computed(const std::string &Name, uint8_t DataType, uint16_t Length, TExpToken *Tree) {
        TFieldDefinition field = Field(Name, DataType, Length);
        field.ExpressionField = true;
        field.ExpressionTokens = Tree;
        return field;
    }
};

TEST_F(ResultSetCursor, ExpressionFieldsGrowTheRecordAndAreComputed) {
    StockTable("resultado", {21});
    std::unique_ptr<TDataCursor> cursor = NewCursor("resultado", true);
    cursor->SetResultSet(true);
    cursor->OpenCursor();
    const int32_t stored = cursor->DataTable()->RecordSize();
    TExpTree twice = Prepare(*cursor, "Code * 2");
    TExpTree shout = Prepare(*cursor, "UPPER(Name)");

    std::vector<TFieldDefinition> mapping = {*cursor->GetFieldDefinitionByPos(1), *cursor->GetFieldDefinitionByPos(2),
                                             Computed("Twice", dtInteger, 0, twice.get()),
                                             Computed("Shout", dtString, 20, shout.get())};
    // Computed leaves the number to the caller, and it has to match the position in the mapping,
    // counted from 1.
    mapping[2].FieldNum = 3;
    mapping[3].FieldNum = 4;
    cursor->SetFieldMapping(mapping);
    // Each value has a presence byte before it: 4 + 1 for the integer, and 20 letters with their
    // closing zero, 21 + 1, for the string. The record grows by 27 bytes.
    EXPECT_EQ(cursor->RecordSize(), stored + (4 + 1) + (21 + 1));
    EXPECT_TRUE(cursor->HasExpressionFields());
    EXPECT_EQ(cursor->FieldCount(), 4);
    const TFieldDefinition &twiceField = *cursor->GetFieldDefinitionByPos(3);
    EXPECT_EQ(twiceField.Offset, stored);
    EXPECT_EQ(twiceField.ExpressionTokens, twice.get());
    EXPECT_EQ(cursor->GetFieldDefinitionByPos(4)->Offset, stored + 5);
    EXPECT_EQ(cursor->CurrentRecord()->Size(), cursor->RecordSize());
    // A second mapping starts again from the table's record.
    cursor->SetFieldMapping(mapping);
    // Had the second mapping been built on the first, the record would have grown by 54 bytes
    // instead of 27.
    EXPECT_EQ(cursor->RecordSize(), stored + (4 + 1) + (21 + 1));

    std::vector<uint8_t> record(static_cast<size_t>(cursor->RecordSize()));
    const int32_t code = 21;
    cursor->PutField(1, record.data(), &code);
    cursor->PutField(2, record.data(), "parafuso");
    int32_t doubled = 0;
    bool blank = true;
    // The value is worked out from the record passed in, at the moment it is read: Code was just
    // set to 21, so 42 comes back without a separate step to calculate the columns.
    cursor->GetField(3, record.data(), &doubled, blank);
    EXPECT_FALSE(blank);
    EXPECT_EQ(doubled, 42);
    char text[21] = {};
    cursor->GetField(4, record.data(), text, blank);
    EXPECT_STREQ(text, "PARAFUSO");

    // A computed field is not written as a value, and a NULL operand makes
    // it NULL.
    const int32_t other = 5;
    cursor->PutField(3, record.data(), &other);
    cursor->GetField(3, record.data(), &doubled, blank);
    EXPECT_EQ(doubled, 42);
    // A null pointer as the value writes NULL to Code, the operand of the third column.
    cursor->PutField(1, record.data(), nullptr);
    cursor->GetField(3, record.data(), &doubled, blank);
    EXPECT_TRUE(blank);

    // A definition that carries a tree, written back to the table, keeps
    // the tree out of the stored bytes.
    TFieldDefinition name = *cursor->GetPhysicalFieldDefinitionByPos(2);
    name.ExpressionTokens = shout.get();
    name.Description = "Nome";
    cursor->UpdatePhysicalFieldDefinitionByPos(2, name);
    cursor->FlushBuffers(true, false, true, false, false);
    const std::vector<uint8_t> file = FileBytes(PathOf("resultado.dat"));
    // The definitions follow the header one after another, so the one for field 2 begins one
    // definition's size past it.
    const size_t definition = DataHeaderSize + FieldDefinitionSize;
    // Four is the length of "Nome". This check comes first because the zero bytes tested next
    // would prove nothing if the definition had not been written at all.
    ASSERT_EQ(file[definition + 63], 4) << "the description was written";
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + definition + 481, file.begin() + definition + 485),
              std::vector<uint8_t>(4, 0));
}

// A computed column over a memo reads the memo's text: stored in the file,
// or open and changed in the record buffer.
TEST_F(ResultSetCursor, ExpressionsOverAMemoReadItsText) {
    StockTable("resultado", {1, 2}, true);
    std::unique_ptr<TDataCursor> cursor = NewCursor("resultado");
    cursor->SetResultSet(true);
    cursor->OpenCursor();
    // Longer than a block and than a small expression value.
    const std::string text = std::string(1500, '-') + "azul";
    ASSERT_EQ(WriteMemo(*cursor, 1, text), 0);
    TExpTree length = Prepare(*cursor, "LENGTH(Notes)");
    TExpTree found = Prepare(*cursor, "POS('azul' IN Notes)");
    std::vector<TFieldDefinition> mapping;
    // The memo column itself has to be in the mapping, since the two expressions read their text
    // through it.
    for (uint16_t pos = 1; pos <= 3; ++pos)
        mapping.push_back(*cursor->GetFieldDefinitionByPos(pos));
    mapping.push_back(Computed("Length", dtInteger, 0, length.get()));
    mapping.push_back(Computed("Found", dtInteger, 0, found.get()));
    mapping[3].FieldNum = 4;
    mapping[4].FieldNum = 5;
    cursor->SetFieldMapping(mapping);

    // Gives -1 for a NULL. No check below expects -1, so a column that is wrongly NULL cannot
    // pass.
    auto computed = [&](const std::vector<uint8_t> &Record, uint16_t Field) {
        int32_t value = -1;
        bool blank = false;
        cursor->GetField(Field, Record.data(), &value, blank);
        return blank ? -1 : value;
    };
    std::vector<uint8_t> stored = SlotCopy(*cursor, 1);
    cursor->CalculateExpressionFields(stored.data());
    // 1500 dashes and the 4 letters of "azul" make 1504; POS counts from 1, so the word begins at
    // 1501.
    EXPECT_EQ(computed(stored, 4), 1504);
    EXPECT_EQ(computed(stored, 5), 1501);
    EXPECT_EQ(cursor->BlobBuffers().Count(), 0u) << "the value read is freed";
    // A second copy of the same slot, calculated again, must match byte for byte. A buffer handle
    // left in the memo field in place of the block number would show here.
    EXPECT_EQ(stored, [&] {
        std::vector<uint8_t> again = SlotCopy(*cursor, 1);
        cursor->CalculateExpressionFields(again.data());
        return again;
    }()) << "and the record keeps its block number";

    // A NULL memo is an empty text; one being written is read as it is now.
    std::vector<uint8_t> empty = SlotCopy(*cursor, 2);
    cursor->CalculateExpressionFields(empty.data());
    // Unlike the NULL integer in the test above, which makes its product NULL, a NULL memo gives
    // the length 0.
    EXPECT_EQ(computed(empty, 4), 0);
    int32_t size = 0;
    cursor->OpenBlob(NotesField, empty.data(), bmReadWrite, false, false, size);
    cursor->PutBlob(NotesField, empty.data(), 0, "cor azul", 8, false);
    // No new calculation is asked for after PutBlob: reading the column takes the text from the
    // open buffer. "cor azul" has 8 letters, with the word at position 5.
    EXPECT_EQ(computed(empty, 4), 8);
    EXPECT_EQ(computed(empty, 5), 5);
    // Reading the memo for the expressions must leave the open handle with its one use, or closing
    // it later would not free the buffer.
    EXPECT_EQ(cursor->CheckBlobHandle(NotesField, empty.data(), false).UseCount(), 1);
}

TEST_F(ResultSetCursor, AMappedFieldMustLieInsideTheRecord) {
    StockTable("resultado", {1});
    std::unique_ptr<TDataCursor> cursor = NewCursor("resultado", true);
    cursor->SetResultSet(true);
    cursor->OpenCursor();
    const int32_t stored = cursor->DataTable()->RecordSize();
    const std::vector<TFieldDefinition> original = {*cursor->GetFieldDefinitionByPos(1),
                                                    *cursor->GetFieldDefinitionByPos(2)};
    struct OffsetCase {
        int32_t Offset;
        uint16_t Error;
    };
    // Name takes 22 bytes: its presence byte and 21 of value.
    const OffsetCase cases[] = {
        {0, DUVUZO_INVALIDFLDTYPE}, {24, DUVUZO_INVALIDFLDTYPE},          {25, 0},
        {stored - 22, 0},           {stored - 21, DUVUZO_INVALIDFLDTYPE}, {10000, DUVUZO_INVALIDFLDTYPE}};
    // The accepted offsets run from 25 to stored - 22, where the 22 bytes end exactly at the end
    // of the record. From stored - 21 the last byte would fall outside.
    for (const OffsetCase &c : cases) {
        std::vector<TFieldDefinition> mapping = original;
        mapping[1].Offset = static_cast<uint16_t>(c.Offset);
        EXPECT_EQ(ErrorOf([&] { cursor->SetFieldMapping(mapping); }), c.Error) << c.Offset;
        // A refused mapping changes nothing: the field keeps the offset it had before the call.
        EXPECT_EQ(cursor->GetFieldDefinitionByPos(2)->Offset, c.Error == 0 ? c.Offset : original[1].Offset);
        // The accepted cases do move the field, so the first mapping is put back; otherwise a
        // later refusal would be compared with the wrong offset.
        cursor->SetFieldMapping(original);
    }

    // The same holds for a definition installed at a position.
    TFieldDefinition moved = original[1];
    moved.Offset = static_cast<uint16_t>(stored - 21);
    EXPECT_EQ(ErrorOf([&] { cursor->UpdateFieldDefinitionByPos(2, moved); }), DUVUZO_INVALIDFLDTYPE);
    EXPECT_EQ(cursor->GetFieldDefinitionByPos(2)->Offset, original[1].Offset);
    // One byte less of value makes the field 21 bytes long with its presence byte, so it now fits
    // at the offset refused a moment ago.
    moved.DataSize = 20;
    cursor->UpdateFieldDefinitionByPos(2, moved);
    EXPECT_EQ(cursor->GetFieldDefinitionByPos(2)->Offset, stored - 21);
    // The mapping has two fields, so position 3 names none of them; the error is about the
    // position and not the offset.
    EXPECT_EQ(ErrorOf([&] { cursor->UpdateFieldDefinitionByPos(3, moved); }), DUVUZO_OUTOFRANGE);
}

// A result set's columns name the table field they come from once its
// default mapping is made.
// A sum, difference or product of two number columns is worked out once per
// layout: each new mapping of the same cursor computes its own trees at its
// own places, not those of the mapping before.
TEST_F(ResultSetCursor, EachMappingComputesItsOwnColumns) {
    TableDescription description;
    description.Fields =
        Numbered({Field("Code", dtInteger), Field("Stock", dtInteger), Field("Cost", dtFloat), Field("Tax", dtFloat)});
    description.Indexes[0].KeyFields[0] = 1;
    Create("precos", description);
    std::unique_ptr<TDataCursor> cursor = NewCursor("precos", true);
    cursor->SetResultSet(true);
    cursor->OpenCursor();
    // The first three trees are single operations that mix integer and float operands in different
    // ways. The fourth has an operation inside another, so it does not have two plain columns as
    // its operands.
    TExpTree product = Prepare(*cursor, "Stock * Cost");
    TExpTree sum = Prepare(*cursor, "Cost + Tax");
    TExpTree difference = Prepare(*cursor, "Tax - Stock");
    TExpTree walked = Prepare(*cursor, "Stock * Cost + Tax");
    // These are copies, not pointers into the cursor, because each SetFieldMapping replaces the
    // definitions the cursor holds.
    const std::vector<TFieldDefinition> stored = {
        *cursor->GetFieldDefinitionByPos(1), *cursor->GetFieldDefinitionByPos(2), *cursor->GetFieldDefinitionByPos(3),
        *cursor->GetFieldDefinitionByPos(4)};
    // The trees of one layout and the values they must give, in column order. The product stands
    // in column 5, then in 6, then in 5 again across the layouts, so a calculation kept from an
    // earlier mapping would read or fill the wrong place.
    struct Layout {
        std::vector<TExpToken *> Trees;
        std::vector<double> Expected;
    };
    // Stock 4, Cost 2.5, Tax 0.75.
    const Layout layouts[] = {
        {{product.get()}, {10}},
        {{sum.get()}, {3.25}},
        {{difference.get(), product.get()}, {-3.25, 10}},
        {{walked.get()}, {10.75}},
        {{product.get(), sum.get()}, {10, 3.25}},
    };
    for (const Layout &layout : layouts) {
        std::vector<TFieldDefinition> mapping = stored;
        for (TExpToken *tree : layout.Trees) {
            // The size is read before the push for the name and after it for the number: the first
            // computed column is called Value4 and numbered 5.
            mapping.push_back(Computed("Value" + std::to_string(mapping.size()), dtFloat, 0, tree));
            mapping.back().FieldNum = static_cast<uint16_t>(mapping.size());
        }
        cursor->SetFieldMapping(mapping);
        // The record's size depends on the layout, so a buffer from the previous round could be
        // too short.
        std::vector<uint8_t> record(static_cast<size_t>(cursor->RecordSize()));
        const int32_t code = 1, stock = 4;
        const double cost = 2.5, tax = 0.75;
        cursor->PutField(1, record.data(), &code);
        cursor->PutField(2, record.data(), &stock);
        cursor->PutField(3, record.data(), &cost);
        cursor->PutField(4, record.data(), &tax);
        for (size_t i = 0; i < layout.Expected.size(); ++i) {
            double value = 0;
            bool blank = true;
            cursor->GetField(static_cast<int32_t>(stored.size() + i + 1), record.data(), &value, blank);
            EXPECT_FALSE(blank);
            // Exact comparison is right here because the operands and results, such as 4 * 2.5 =
            // 10 and 0.75 - 4 = -3.25, have exact binary forms.
            EXPECT_EQ(value, layout.Expected[i]) << "layout of " << layout.Trees.size() << " column(s), column " << i;
        }
    }
}

TEST_F(ResultSetCursor, TheDefaultMappingGivesEachFieldItsOrigin) {
    StockTable("resultado", {1});
    std::unique_ptr<TDataCursor> cursor = NewCursor("resultado", true);
    cursor->SetResultSet(true);
    cursor->OpenCursor();
    // The reference is taken before the default mapping and read again after it, so the checks
    // rely on the definition staying at its address while its contents change.
    const TFieldDefinition &name = *cursor->GetFieldDefinitionByPos(2);
    EXPECT_EQ(name.OriginFieldNum, 2);
    // An ordinary cursor has its origin filled in by the open itself; for a result set it stays
    // empty until SetDefaultFieldMapping.
    EXPECT_EQ(name.FieldOrigin, "");
    EXPECT_EQ(cursor->GetPhysicalFieldDefinitionForFieldName("name")->FieldName, "Name");
    cursor->SetDefaultFieldMapping();
    EXPECT_EQ(name.FieldOrigin, "resultado.Name");
    EXPECT_EQ(name.FieldDatabaseOrigin, FFolder.Path());
    EXPECT_EQ(cursor->RecordSize(), cursor->DataTable()->RecordSize());
    EXPECT_FALSE(cursor->HasExpressionFields());
}

// A cursor of a database on a server made without a remote call (as the
// SQL engine makes a result set's) has a remote half and waits for the
// server's handle; it sends nothing on its own.
TEST_F(Cursor, ARemoteCursorMadeWithoutARequestWaitsForItsHandle) {
    TDataSession &session = *StartDataSession(Engine());
    session.SetIsRemote(true);
    TDataDirectory remote(session, "vendas", "", {.RemoteID = 7});
    {
        // The inner block ends the cursor before the directory it belongs to, and the count of 0
        // afterwards shows that it took itself off the directory's list.
        TDataCursor cursor(remote, true);
        cursor.SetResultSet(true);
        EXPECT_NE(cursor.Remote(), nullptr);
        // Zero stands for a handle the server has not given yet.
        EXPECT_EQ(cursor.RemoteID(), 0);
        EXPECT_EQ(remote.DataCursorCount(), 1u);
    }
    EXPECT_EQ(remote.DataCursorCount(), 0u);
}

TEST_F(Cursor, CallbacksGetTheirClientDataUntilTheCursorCloses) {
    StockTable("clientes", {1});
    std::unique_ptr<TDataCursor> cursor = NewCursor("clientes");
    cursor->OpenCursor();
    std::vector<std::string> calls;
    // The first argument is a number handed back to the callback on each call. The tests use 1, 2
    // and 3 so that the recorded texts tell which callback ran and with whose data.
    cursor->SetProgressCallback(1, [&](TCallbackClientData Data, uint16_t Percent) {
        calls.push_back(std::to_string(Data) + " " + std::to_string(Percent));
    });
    cursor->SetLogCallback(2, [&](TCallbackClientData Data, std::string &Message) {
        calls.push_back(std::to_string(Data) + " " + Message);
    });
    cursor->SetDataLostCallback(
        3, [&](TCallbackClientData Data, uint8_t Cause, std::string &Context, bool &Continue, bool &StopAsking) {
            calls.push_back(std::to_string(Data) + " " + std::to_string(Cause) + " " + Context);
            // The answers go back through references: DoDataLost must carry them to the caller's
            // own variables, which start with the opposite values.
            Continue = false;
            StopAsking = true;
        });
    cursor->DoProgress(40);
    cursor->DoLog("linha");
    std::string context = "ByName";
    bool go = true, stop = false;
    cursor->DoDataLost(dlKeyViolation, context, go, stop);
    EXPECT_FALSE(go);
    EXPECT_TRUE(stop);
    // A server thread takes the session over: the database hands the new
    // client data to its cursors.
    Database().CheckCallbacks(9);
    cursor->DoProgress(50);
    cursor->DoSteppedProgress("passo", 60);
    // Progress now carries 9 instead of 1. The stepped progress leaves no entry, because no
    // callback was set for it.
    EXPECT_EQ(calls, (std::vector<std::string>{"1 40", "2 linha", "3 1 ByName", "9 50"}));

    cursor->CloseCursor(false);
    // Closing dropped the callbacks, so this call adds nothing and the list stays at four entries.
    cursor->DoProgress(70);
    EXPECT_EQ(calls.size(), 4u);
}

TEST_F(Cursor, ADatabaseFreesTheCursorsItStillHolds) {
    StockTable("clientes", {1});
    TDataSession &session = *StartDataSession(Engine());
    TDataDirectory *database = session.OpenDataDirectory("outro", FFolder.Path(), false);
    // Made with new and never deleted here: the database owns the cursor from now on and frees it
    // when it is closed. After that neither pointer may be used.
    auto *cursor = new TDataCursor(*database);
    cursor->SetTableName("clientes");
    cursor->OpenCursor();
    EXPECT_EQ(database->DataCursorCount(), 1u);
    // Closing the database closes and frees the open cursor with it.
    session.CloseDataDirectory(database);
    EXPECT_EQ(session.DataDirectoryList().size(), 0u);
}

} // namespace
} // namespace engine
