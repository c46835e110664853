/*
 * Exercises table creation through a cursor: a description goes in by CreateWith or CreateTable,
 * and the result is checked on the cursor, in the caller's description and in the folder's files.
 * The fixture supplies cursors, stock descriptions and stock tables, and a creating cursor has to
 * be exclusive, writable and closed beforehand. Success cases look at what was stored or left
 * open, while refusal and failure cases check the error code and then that nothing was added,
 * changed or left behind. The last case renumbers the fields of a table it has just created.
 */
#include <functional>

#include "../storage/faulty_file.h"
#include "cursor_fixture.h"

namespace engine {
namespace {

using namespace engine::testing;

// Adds to the cursor fixture a way to read back a table's contents, so a test can show that
// records survived a refused create.
class CreateTable : public CursorTest {
protected:
    // The codes of a table's records, read through a cursor of its own.
    std::vector<int32_t> Codes(const std::string &Name) {
        // The cursor is not asked to be exclusive, and it lives only for this call, so the table
        // is not held open for the steps that follow.
        std::unique_ptr<TDataCursor> cursor = NewCursor(Name);
        cursor->OpenCursor();
        std::vector<int32_t> codes;
        // Physical records are numbered from 1, so the last one is included. Codes come back in
        // physical order, not in the order of an index.
        for (int32_t n = 1; n <= cursor->PhysicalRecordsUsed(); ++n)
            codes.push_back(CodeOf(*cursor->DataTable(), n));
        return codes;
    }
};

TEST_F(CreateTable, ATableIsCreatedFromItsDescription) {
    // Several values are deliberately untidy: sizes of 1020 and 60 and a name with blanks around
    // it. The create has to accept them and adjust them.
    TableDescription description = StockDescription(true);
    description.IndexPageSize = 1020;
    description.BlobBlockSize = 60;
    description.Description = "Estoque";
    description.Fields[1].FieldName = "  Name ";
    description.Indexes[1].IndexName = "ByName";
    description.Indexes[1].KeyFields[0] = 2;
    // Counts secondary indexes only. Slot 0 holds the primary index, so the first secondary one
    // sits in slot 1.
    description.IndexCount = 1;
    std::unique_ptr<TDataCursor> cursor = NewCursor("estoque.dat", true);
    CreateWith(*cursor, description);
    EXPECT_FALSE(cursor->IsOpen());
    // The journal of its first write-back stays, idle, for the next commit.
    EXPECT_EQ(Listing(), (std::vector<std::string>{"duvuzo.lck", "estoque.blb", "estoque.dat", "estoque.dat-journal",
                                                   "estoque.idx"}));
    // The caller's definitions come back normalised.
    EXPECT_EQ(description.Fields[1].FieldName, "Name");
    // The offset is worked out by the create and written into the caller's own description, as is
    // the key size below.
    EXPECT_EQ(description.Fields[1].Offset, 30);
    EXPECT_EQ(description.Indexes[1].KeySize, 22 + 4);

    // Opening again shows what the table itself stored, apart from what the create wrote into the
    // description: 1020 has become 1024 and 60 has become 64.
    cursor->OpenCursor();
    EXPECT_EQ(cursor->IndexPageSize(), 1024);
    EXPECT_EQ(cursor->BlobBlockSize(), 64);
    EXPECT_EQ(cursor->Description(), "Estoque");
    EXPECT_EQ(cursor->GetFieldDefinitionByPos(2)->FieldName, "Name");
    EXPECT_EQ(cursor->GetIndexDefinition(1).IndexName, "ByName");
    EXPECT_EQ(cursor->GetIndexDefinition(1).KeySize, 26);
    EXPECT_EQ(cursor->GetIndexDefinition(31).IndexName, "Sys Text");
    // Neither the primary index in slot 0 nor the text index in slot 31 is part of this count.
    EXPECT_EQ(cursor->DataTable()->IndexCount(), 1);
}

TEST_F(CreateTable, ATableWithoutPrimaryKeyGetsOneOnTheRecordID) {
    TableDescription description = StockDescription();
    // An emptied slot 0 means no primary index was given, which is accepted and not an error.
    description.Indexes[0] = {};
    std::unique_ptr<TDataCursor> cursor = NewCursor("avulsos", true);
    CreateWith(*cursor, description, false, true);
    ASSERT_TRUE(cursor->IsOpen());
    const TIndexDefinition &primary = cursor->GetIndexDefinition(0);
    // RecordIDKeyField stands in a key where a field number would, so the generated key refers to
    // the record's ID and to no declared field.
    EXPECT_EQ(primary.KeyFields[0], RecordIDKeyField);
    EXPECT_EQ(primary.KeySize, 5);
    EXPECT_TRUE(cursor->DataTable()->AutoPrimaryIndex());
}

// Left open, the cursor is on the table just made, exclusively, with the
// full-text parameters the create started from.
TEST_F(CreateTable, LeftOpenTheCursorHoldsTheNewTable) {
    TableDescription description = StockDescription();
    std::unique_ptr<TDataCursor> cursor = NewCursor("novo", true);
    CreateWith(*cursor, description, false, true);
    ASSERT_TRUE(cursor->IsOpen());
    EXPECT_EQ(cursor->FieldCount(), 2);
    // One use means this cursor alone holds the table.
    EXPECT_EQ(cursor->DataTable()->UseCount(), 1);
    EXPECT_TRUE(cursor->DataTable()->Exclusive());
    EXPECT_TRUE(cursor->TextParamsDirty());
    TLocaleStringList defaults;
    TCharSet space, include;
    TDataEngine::GetDefaultTextIndexParams(defaults, space, include);
    EXPECT_EQ(cursor->TextStopWords().Count(), defaults.Count());
    EXPECT_EQ(cursor->TextSpaceChars(), space);
    EXPECT_EQ(cursor->TextIncludeChars(), include);
    cursor->CloseCursor(false);
    // Closing the only user also takes the table out of the database's list of open tables.
    EXPECT_TRUE(Database().DataTableList().empty());
}

TEST_F(CreateTable, GivenFullTextParametersReplaceTheDefaults) {
    TLocaleStringList words;
    words.Add("de");
    words.Add("para");
    TCharSet space;
    space.Include(' ');
    // Left empty on purpose: the include set expected back is the engine's default, while the
    // given stop words and space characters are kept as passed.
    TCharSet none;
    TableDescription description = StockDescription();
    std::unique_ptr<TDataCursor> cursor = NewCursor("novo", true);
    // Called directly because CreateWith is given no full-text parameters.
    cursor->CreateTable(0, 0, 0, false, "", "", 1024, 512, 0, &words, space, none, false, description.Fields, 0,
                        description.Indexes, true);
    EXPECT_EQ(cursor->TextStopWords().Count(), 2);
    EXPECT_EQ(cursor->TextSpaceChars(), space);
    EXPECT_EQ(cursor->TextIncludeChars(), TDataEngine::GetDefaultTextIndexIncludeChars());
}

TEST_F(CreateTable, OnlyAClosedExclusiveWritableCursorCreates) {
    StockTable("existe", {1});
    // Each case starts from an exclusive cursor and spoils one condition, so the error can be
    // traced to that condition.
    struct ModeCase {
        const char *Name;
        std::function<void(TDataCursor &)> Set;
        uint16_t Error;
    };
    const ModeCase cases[] = {
        {"shared", [](TDataCursor &Cursor) { Cursor.SetExclusive(false); }, DUVUZO_NEEDEXCLACCESS},
        {"read-only", [](TDataCursor &Cursor) { Cursor.SetReadOnly(true); }, DUVUZO_OSEACCES},
        {"open", [](TDataCursor &Cursor) { Cursor.OpenCursor(); }, DUVUZO_TABLEOPEN},
    };
    for (const ModeCase &c : cases) {
        std::unique_ptr<TDataCursor> cursor = NewCursor("existe", true);
        c.Set(*cursor);
        TableDescription description = StockDescription();
        // Overwriting is allowed here, so the existing table cannot itself be the reason for the
        // refusal.
        EXPECT_EQ(ErrorOf([&] { CreateWith(*cursor, description, true); }), c.Error) << c.Name;
    }
    EXPECT_EQ(Codes("existe"), std::vector<int32_t>{1});
}

// Every rule is checked before a file is made: a refused create leaves the
// folder as it was, the table it would have replaced included.
TEST_F(CreateTable, ARefusedCreateLeavesTheFolderUnchanged) {
    StockTable("existe", {7, 8});
    struct Refusal {
        const char *Name;
        std::string Table;
        bool Overwrite;
        std::function<void(TableDescription &)> Change;
        uint16_t Error;
    };
    const Refusal cases[] = {
        {"a duplicate field name", "novo", false, [](TableDescription &d) { d.Fields[1].FieldName = "code"; },
         DUVUZO_INVALIDFIELDNAME},
        {"31 secondary indexes", "novo", false,
         [](TableDescription &d) {
             // A table's text index is found in slot 31, which leaves slots 1 to 30 for secondary
             // indexes. With 31 of them the last would need that slot too.
             d.IndexCount = 31;
             for (int i = 1; i <= 31; ++i) {
                 d.Indexes[static_cast<size_t>(i)].IndexName = "By" + std::to_string(i);
                 d.Indexes[static_cast<size_t>(i)].KeyFields[0] = 2;
             }
         },
         DUVUZO_INDEXLIMIT},
        {"a key too large for the page", "novo", false,
         [](TableDescription &d) {
             d.Fields[1].Length = 336;
             d.Indexes[0].KeyFields[0] = 2;
         },
         DUVUZO_INVALIDKEY},
        {"a page size of 16392", "novo", false, [](TableDescription &d) { d.IndexPageSize = 16392; },
         DUVUZO_INDEXLIMIT},
        {"an existing table", "existe", false, [](TableDescription &) {}, DUVUZO_TABLEEXISTS},
        {"an existing table given with its extension", "EXISTE.dat", false, [](TableDescription &) {},
         DUVUZO_TABLEEXISTS},
        {"a record too long to replace a table", "existe", true,
         [](TableDescription &d) {
             // Fields 3 to 130 are 128 strings of 512, which adds 65536 characters to the record
             // before the stock fields are counted.
             for (uint16_t i = 3; i < 131; ++i) {
                 d.Fields.push_back(Field("T" + std::to_string(i), dtString, 512));
                 d.Fields.back().FieldNum = i;
             }
         },
         DUVUZO_RECTOOBIG},
        {"a BLOB field indexed to replace a table", "existe", true,
         [](TableDescription &d) {
             d.Fields.push_back(Field("Notes", dtBlob, 0, sdtMemo));
             d.Fields.back().FieldNum = 3;
             // Key fields hold field numbers, so 3 selects the BLOB field just added and makes it
             // the primary key.
             d.Indexes[0].KeyFields[0] = 3;
         },
         DUVUZO_SEARCHCOLREQD},
    };
    // One snapshot serves all cases, since each must leave the folder as it found it. The listing
    // shows names only, so the bytes of the data file are kept as well.
    const std::vector<std::string> before = Listing();
    const std::vector<uint8_t> data = FileBytes(PathOf("existe.dat"));
    for (const Refusal &c : cases) {
        TableDescription description = StockDescription();
        c.Change(description);
        std::unique_ptr<TDataCursor> cursor = NewCursor(c.Table, true);
        EXPECT_EQ(ErrorOf([&] { CreateWith(*cursor, description, c.Overwrite); }), c.Error) << c.Name;
        EXPECT_FALSE(cursor->IsOpen()) << c.Name;
        EXPECT_EQ(Listing(), before) << c.Name;
        EXPECT_EQ(FileBytes(PathOf("existe.dat")), data) << c.Name;
    }
    EXPECT_EQ(Codes("existe"), (std::vector<int32_t>{7, 8}));
}

TEST_F(CreateTable, OverwriteReplacesATableNoOneUses) {
    StockTable("existe", {7, 8}, true);
    // Built from scratch, without a primary index. It has two fields, as the stock table does, so
    // the field count alone would not prove the replacement; the empty table and the name Id do.
    TableDescription description;
    description.Fields = {Field("Id", dtLargeInt), Field("Code", dtInteger)};
    description.Fields[0].FieldNum = 1;
    description.Fields[1].FieldNum = 2;
    std::unique_ptr<TDataCursor> cursor = NewCursor("existe", true);
    CreateWith(*cursor, description, true, true);
    EXPECT_EQ(cursor->FieldCount(), 2);
    EXPECT_EQ(cursor->PhysicalRecordsUsed(), 0);
    EXPECT_EQ(cursor->GetFieldDefinitionByPos(1)->FieldName, "Id");
}

// A table another cursor has open is not replaced, and nothing of it is
// deleted on the way out.
TEST_F(CreateTable, OverwriteLeavesATableInUseAlone) {
    StockTable("existe", {7, 8});
    // A shared reader is enough to block the create, which needs the table to itself.
    std::unique_ptr<TDataCursor> reader = NewCursor("existe");
    reader->OpenCursor();
    const std::vector<std::string> before = Listing();
    std::unique_ptr<TDataCursor> cursor = NewCursor("existe", true);
    TableDescription description = StockDescription();
    EXPECT_EQ(ErrorOf([&] { CreateWith(*cursor, description, true); }), DUVUZO_OSEACCES);
    EXPECT_FALSE(cursor->IsOpen());
    EXPECT_EQ(Listing(), before);
    // The reader opened before the attempt must still reach record 2 through its own open table,
    // not just find the files in place.
    EXPECT_EQ(CodeOf(*reader->DataTable(), 2), 8);
    reader->CloseCursor(false);
    EXPECT_EQ(Codes("existe"), (std::vector<int32_t>{7, 8}));
}

// A create whose writes fail leaves no file of the table: the next try is a
// new create, not a table that exists.
TEST_F(CreateTable, AFailedCreateCanBeTriedAgain) {
    TDataDirectory &memory = *FSession->OpenDataDirectory("Memory", "", false);
    // Installed before the create, so the index file the create writes to is the failing one. The
    // test keeps a shared pointer to it to switch the fault off later.
    std::shared_ptr<FaultyMemoryFile> index = InstallFaultyFile(Engine(), "tentativa.idx");
    index->FailWrites(FaultyMemoryFile::Fault::NoSpace);
    std::unique_ptr<TDataCursor> cursor = NewCursor("tentativa", true, &memory);
    TableDescription description = StockDescription();
    EXPECT_EQ(ErrorOf([&] { CreateWith(*cursor, description); }), DUVUZO_WRITEERR);
    EXPECT_FALSE(cursor->IsOpen());
    // Only the index file fails, so whatever the create had already made of the table must be gone
    // too.
    EXPECT_FALSE(memory.DataTableExists("tentativa", false, false));

    index->FailWrites(FaultyMemoryFile::Fault::None);
    // The same cursor and the same description are used again, so a failed attempt must leave both
    // fit for another create.
    CreateWith(*cursor, description, false, true);
    EXPECT_TRUE(cursor->IsOpen());
    EXPECT_EQ(cursor->FieldCount(), 2);
}

TEST_F(CreateTable, FieldsAreRenumberedToTheirPositions) {
    TableDescription description = StockDescription();
    description.Fields.push_back(Field("Price", dtFloat));
    // Numbers and positions differ on purpose: positions 1, 2 and 3 carry numbers 7, 3 and 9. The
    // keys below use the numbers.
    description.Fields[0].FieldNum = 7;
    description.Fields[1].FieldNum = 3;
    description.Fields[2].FieldNum = 9;
    description.Indexes[0].KeyFields[0] = 7;
    description.IndexCount = 1;
    description.Indexes[1].IndexName = "ByPrice";
    description.Indexes[1].KeyFields[0] = 9;
    description.Indexes[1].KeyFields[1] = RecordIDKeyField;
    description.Indexes[1].KeyFields[2] = 3;
    std::unique_ptr<TDataCursor> cursor = NewCursor("precos", true);
    CreateWith(*cursor, description, false, true);
    // The create keeps the numbers it is given; only RenumberFields changes them.
    EXPECT_EQ(cursor->GetFieldDefinitionByPos(1)->FieldNum, 7);

    cursor->RenumberFields();
    for (uint16_t pos = 1; pos <= 3; ++pos) {
        EXPECT_EQ(cursor->GetPhysicalFieldDefinitionByPos(pos)->FieldNum, pos);
        EXPECT_EQ(cursor->GetFieldDefinitionByPos(pos)->FieldNum, pos);
    }
    EXPECT_EQ(cursor->GetIndexDefinition(0).KeyFields[0], 1);
    // Keys follow their fields: 9 becomes 3 and 3 becomes 2, while the record ID marker stays. As
    // 3 is both an old and a new number, each entry must be translated once from the old numbers;
    // a second pass would turn 9 into 3 and then into 2.
    const TIndexDefinition &byPrice = cursor->GetIndexDefinition(1);
    EXPECT_EQ(byPrice.KeyFields[0], 3);
    EXPECT_EQ(byPrice.KeyFields[1], RecordIDKeyField);
    EXPECT_EQ(byPrice.KeyFields[2], 2);
}

} // namespace
} // namespace engine
