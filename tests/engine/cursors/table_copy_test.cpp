// Optimizing a table in the order of an index and copying it elsewhere:
// what the new table holds, and what becomes of the old files.
#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "../storage/error_of.h"
#include "blob_fixture.h"
#include "engine/remote/remote_admin.h"
#include "engine/storage/text/text_routines.h"
#include "record_changes_fixture.h"

namespace engine::testing {
namespace {

namespace fs = std::filesystem;

// One live record as it must come through a rewrite.
struct Kept {
    // The slot number takes no part in operator==, because a rewrite may move a record to another
    // slot.
    int32_t Number = 0;
    int32_t Code = 0;
    std::string Name;
    int32_t Shelf = 0;
    std::string Memo;
    TMD5Digest Hash{};
    bool operator==(const Kept &Other) const {
        return std::tie(Code, Name, Shelf, Memo, Hash) ==
               std::tie(Other.Code, Other.Name, Other.Shelf, Other.Memo, Other.Hash);
    }
};

class TableCopy : public RecordChangeTest {
protected:
    // Name is a file name in the test's folder, extension included.
    bool Exists(const std::string &Name) { return fs::exists(PathOf(Name)); }

    // The live records by record ID, read slot by slot.
    std::map<int32_t, Kept> LiveRecords(TDataCursor &Cursor, uint16_t Code = ItemCode, uint16_t Name = ItemName,
                                        uint16_t Notes = ItemNotes, uint16_t Shelf = ItemShelf) {
        // Keyed by record ID, so two tables can be compared whatever the slot order. The field
        // numbers are parameters because a copy may number its fields differently; a Name of 0
        // stands for a table without that field and leaves kept.Name empty.
        std::map<int32_t, Kept> records;
        // Slot numbers start at 1 and run over deleted slots as well, so the status byte decides
        // which slots count as live.
        for (int32_t number = 1; number <= Cursor.PhysicalRecordsUsed(); ++number) {
            std::vector<uint8_t> slot = SlotCopy(Cursor, number);
            if (slot[RecordStatusOffset] == rsDeleted)
                continue;
            Kept kept;
            kept.Number = number;
            bool blank = false;
            Cursor.GetField(Code, slot.data(), &kept.Code, blank);
            if (Name != 0) {
                char name[32] = {};
                Cursor.GetField(Name, slot.data(), name, blank);
                kept.Name = name;
            }
            Cursor.GetField(Shelf, slot.data(), &kept.Shelf, blank);
            kept.Memo = ReadMemo(Cursor, number, Notes);
            // The stored hash is compared along with the values, so a rewrite that kept the fields
            // but changed the hash would also show.
            kept.Hash = TDataCursor::GetRecordHash(slot.data());
            records[TDataCursor::GetRecordID(slot.data())] = kept;
        }
        return records;
    }

    // 1,000 items with memos on every third, 200 of them deleted.
    void ThousandItemsLessTwoHundred() {
        MakeItems();
        TDataCursor &cursor = OpenItems(true);
        // A constant seed gives the same shuffle on each run with the same standard library.
        std::mt19937 random(7);
        // The shelves are a permutation of 1 to 1000. No two records share one, so an order by
        // shelf is fully determined and differs from the order of insertion.
        std::vector<int32_t> shelves(1000);
        for (int32_t i = 0; i < 1000; ++i)
            shelves[size_t(i)] = i + 1;
        std::shuffle(shelves.begin(), shelves.end(), random);
        // The names repeat after 37 items, so that index gets many duplicate keys. Memos go to i =
        // 0, 3, ... 999, which is 334 records.
        for (int32_t i = 0; i < 1000; ++i)
            AppendItem(cursor, {i + 1, "item " + std::to_string(i % 37), shelves[size_t(i)],
                                i % 3 == 0 ? std::optional<std::string>("nota " + std::to_string(i)) : std::nullopt});
        // Deletes 5, 10, ... 1000, which leaves 800 live records with gaps all through the file.
        // The last record is among the deleted ones, which matters for the check of the last
        // record ID.
        for (int32_t number = 5; number <= 1000; number += 5) {
            std::vector<uint8_t> record = Current(cursor, number);
            cursor.DeleteRecord(record.data(), false);
        }
        // No code reaches 4321, so a rewrite that worked the counter out from the records instead
        // of carrying it over would be noticed.
        cursor.SetLastAutoIncID(4321);
        // The kept cursors are dropped before the table is opened exclusively again.
        FCursors.clear();
    }
};

TEST_F(TableCopy, OptimizingKeepsEveryLiveRecordInTheIndexOrder) {
    // Both passes build the table afresh, first with backups and then without.
    for (const bool suppress : {false, true}) {
        SCOPED_TRACE(suppress ? "backups suppressed" : "backups kept");
        ThousandItemsLessTwoHundred();
        std::map<int32_t, Kept> before;
        {
            TDataCursor &cursor = OpenItems(true);
            before = LiveRecords(cursor);
            ASSERT_EQ(before.size(), 800u);
            FCursors.clear();
        }
        std::unique_ptr<TDataCursor> cursor = NewCursor("itens", true);
        std::string index = "ByShelf";
        // The return value is the number of records copied: 1000 appended less 200 deleted.
        EXPECT_EQ(cursor->OptimizeTable(index, suppress, false), 800);
        EXPECT_FALSE(cursor->IsOpen());
        for (const char *backup : {"itens.dbk", "itens.ibk", "itens.bbk"})
            EXPECT_EQ(Exists(backup), !suppress) << backup;

        TDataCursor &after = OpenItems(true);
        // The slots of the 200 deleted records are gone, as used slots and live records are now
        // equal in number.
        EXPECT_EQ(after.PhysicalRecordsUsed(), 800);
        TIndexHeader indexHeader;
        after.GetIndexHeader(indexHeader);
        // The two secondary indexes; the primary index is not part of this count.
        EXPECT_EQ(indexHeader.IndexCount, 2);
        TBlobHeader blobHeader;
        after.GetBlobHeader(blobHeader);
        // The next free block directly follows the last one in use, so the new BLOB file ends
        // where its header says.
        EXPECT_EQ(blobHeader.NextEndingBlock, after.PhysicalBlocksUsed() + 1);
        EXPECT_EQ(after.LastAutoIncID(), 4321);
        // Record 1000 was deleted, yet its ID stays the last one given out, so the IDs of deleted
        // records are not handed out again.
        EXPECT_EQ(after.LastRecordID(), 1000);
        std::map<int32_t, Kept> records = LiveRecords(after);
        EXPECT_EQ(records, before);
        // Sorting the pairs by slot number gives the physical order; the shelves must then ascend
        // along it.
        std::vector<std::pair<int32_t, int32_t>> byNumber;
        for (const auto &[id, kept] : records)
            byNumber.emplace_back(kept.Number, kept.Shelf);
        std::sort(byNumber.begin(), byNumber.end());
        EXPECT_TRUE(std::is_sorted(byNumber.begin(), byNumber.end(), [](const auto &A, const auto &B) {
            return A.second < B.second;
        })) << "physical order follows the shelves";
        ExpectValid(after);
        FCursors.clear();
        // Without this the backups of the first pass would still be there when the second pass
        // checks that none exist.
        for (const char *file : {"itens.dbk", "itens.ibk", "itens.bbk"})
            fs::remove(PathOf(file));
    }
}

TEST_F(TableCopy, OptimizingNeedsAClosedExclusiveWritableCursor) {
    MakeItems({{1, "a", 1, {}}});
    std::string index;
    struct Case {
        bool Open;
        bool Exclusive;
        bool ReadOnly;
        uint16_t Error;
    };
    // Each row breaks one condition and meets the other two, so the error can be traced to it: an
    // open cursor, a shared one, and a read-only one.
    for (const Case &c : {Case{true, true, false, DUVUZO_TABLEOPEN}, Case{false, false, false, DUVUZO_NEEDEXCLACCESS},
                          Case{false, true, true, DUVUZO_OSEACCES}}) {
        std::unique_ptr<TDataCursor> cursor = NewCursor("itens", c.Exclusive);
        // Set before OpenCursor, so that the row which opens the table does so with its final
        // settings.
        cursor->SetReadOnly(c.ReadOnly);
        if (c.Open)
            cursor->OpenCursor();
        EXPECT_EQ(ErrorOf([&] { cursor->OptimizeTable(index, false, false); }), c.Error);
    }
}

TEST_F(TableCopy, AFailedOptimizeLeavesTheTableAndNoTemporaryTable) {
    MakeItems({{1, "a", 1, std::string("m")}, {2, "b", 2, {}}});
    // Comparing the folder's listing before and after shows a left-over temporary file as well as
    // a lost table file.
    const std::vector<std::string> before = Listing();
    std::unique_ptr<TDataCursor> cursor = NewCursor("itens", true);
    int records = 0;
    cursor->SetMaintenanceHook([&](TMaintenanceStep Step) {
        // Fails at the second CopyRecords step, when the new table has already been started and
        // there is something to clean up.
        if (Step == TMaintenanceStep::CopyRecords && ++records == 2)
            throw EDUVUZOEngineError(DUVUZO_WRITEERR);
    });
    std::string index;
    EXPECT_EQ(ErrorOf([&] { cursor->OptimizeTable(index, true, false); }), DUVUZO_WRITEERR);
    EXPECT_EQ(Listing(), before);
    std::string unknown = "Nenhum";
    // The hook is removed so that the unknown index name is the sole cause of the second failure.
    cursor->SetMaintenanceHook({});
    EXPECT_EQ(ErrorOf([&] { cursor->OptimizeTable(unknown, true, false); }), DUVUZO_INVALIDINDEXNAME);
    EXPECT_EQ(Listing(), before);
}

TEST_F(TableCopy, ProgressComesInStepsAndEndsAtOneHundred) {
    MakeItems();
    {
        TDataCursor &cursor = OpenItems(true);
        for (int32_t i = 1; i <= 95; ++i)
            AppendItem(cursor, {i, "x", i, {}});
        FCursors.clear();
    }
    // With a setting of 10, the 95 records may lead to at most eleven reports, as 0, 10, ... 100
    // would be, and not to one per record.
    FSession->SetProgress(10);
    std::unique_ptr<TDataCursor> cursor = NewCursor("itens", true);
    std::vector<uint16_t> reported;
    cursor->SetProgressCallback(0, [&](TCallbackClientData, uint16_t Percent) { reported.push_back(Percent); });
    // An empty index name is passed here, so the table is optimized without naming an index.
    std::string index;
    cursor->OptimizeTable(index, true, true);
    ASSERT_FALSE(reported.empty());
    EXPECT_LE(reported.size(), 11u);
    EXPECT_EQ(reported.back(), 100);
    // is_sorted lets equal neighbours pass, so a percentage may be repeated but must not fall.
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
}

// The source shows Name hidden between Code and Notes: the copy holds the
// other three fields with their values, and the indexes over them.
TEST_F(TableCopy, ACopyTakesTheVisibleFieldsWhereverTheyStand) {
    MakeItems({{1, "um", 30, std::string("primeira")}, {2, "dois", 10, {}}, {3, "tres", 20, std::string("3")}});
    TDataCursor &source = OpenItems();
    // The whole mapping is handed over, with one definition changed. Field numbers start at 1 and
    // the vector at 0, hence ItemName - 1 below.
    std::vector<TFieldDefinition> fields;
    for (uint16_t number = 1; number <= source.FieldCount(); ++number)
        fields.push_back(*source.GetFieldDefinition(number));
    fields[ItemName - 1].Hidden = true;
    source.SetFieldMapping(fields);
    std::string database;
    std::string name = "copia";
    // The third argument asks for the indexes to be copied too; the next test passes false there.
    source.CopyTable(database, name, true, false);

    TDataCursor &copy = OpenKept("copia");
    ASSERT_EQ(copy.FieldCount(), 3);
    EXPECT_EQ(copy.GetFieldDefinition(1)->FieldName, "Code");
    EXPECT_EQ(copy.GetFieldDefinition(2)->FieldName, "Notes");
    EXPECT_EQ(copy.GetFieldDefinition(3)->FieldName, "Shelf");
    // In the copy Code is field 1, Notes 2 and Shelf 3. The 0 says that there is no name to read.
    std::map<int32_t, Kept> records = LiveRecords(copy, 1, 0, 2, 3);
    // Checked first because operator[] would add an empty entry for a missing ID and hide the
    // loss.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].Code, 1);
    EXPECT_EQ(records[1].Shelf, 30);
    EXPECT_EQ(records[1].Memo, "primeira");
    EXPECT_EQ(records[3].Memo, "3");
    EXPECT_EQ(records[2].Shelf, 10);
    ASSERT_EQ(copy.DataTable()->IndexCount(), 1) << "the index over the hidden name is left out";
    EXPECT_EQ(copy.GetIndexDefinition(1).IndexName, "ByShelf");
    // Shelf was field 4 in the source and is field 3 in the copy, so the key field must be
    // renumbered with it. Left at 4, it would point past the last field.
    EXPECT_EQ(copy.GetIndexDefinition(1).KeyFields[0], 3);
    EXPECT_EQ(copy.GetIndexDefinition(0).KeyFields[0], 1);
    copy.SetIndexName("ByShelf");
    // Walking the index checks its keys and not just its definition. Codes 1, 2 and 3 have shelves
    // 30, 10 and 20, so ascending shelves give 2, 3, 1.
    std::vector<int32_t> codes;
    std::vector<uint8_t> buffer(size_t(copy.RecordSize()));
    copy.SetToBegin();
    // GetNextRecord returns 0 as long as it has delivered a record.
    while (copy.GetNextRecord(buffer.data()) == 0) {
        int32_t code = 0;
        bool blank = false;
        copy.GetField(1, buffer.data(), &code, blank);
        codes.push_back(code);
    }
    EXPECT_EQ(codes, std::vector<int32_t>({2, 3, 1}));
    ExpectValid(copy);
}

TEST_F(TableCopy, ACopyWithoutIndexesHasOnlyTheAutomaticPrimaryIndex) {
    MakeItems({{1, "um", 30, {}}, {2, "dois", 10, {}}});
    TDataCursor &source = OpenItems();
    std::string database;
    std::string name = "copia";
    source.CopyTable(database, name, false, false);
    TDataCursor &copy = OpenKept("copia");
    // Leaving out the indexes drops the primary index on Code as well: the copy has no secondary
    // index, and its primary is the automatic one.
    EXPECT_EQ(copy.DataTable()->IndexCount(), 0);
    EXPECT_TRUE(copy.GetAutoPrimaryIndex());
    EXPECT_EQ(copy.TotalRecordCount(), 2);
}

TEST_F(TableCopy, ACopyGoesIntoMemoryOrAnotherFolder) {
    MakeItems({{1, "um", 30, std::string("nota")}, {2, "dois", 10, {}}});
    TDataCursor &source = OpenItems();
    const std::map<int32_t, Kept> before = LiveRecords(source);
    TempFolder other;
    // The first two are spellings of the in-memory database, with and without backslashes and in
    // different case; the third is a folder on disk.
    for (const std::string &target : {std::string("\\Memory\\"), std::string("memory"), other.Path()}) {
        SCOPED_TRACE(target);
        // A fresh string for each call, as CopyTable gets a variable and not the loop's constant.
        std::string database = target;
        std::string name = "copia";
        source.CopyTable(database, name, true, false);
        // The copy is opened through a directory of its own: by name for memory, by path for the
        // folder.
        TDataDirectory *directory = IsMemoryDirectory(target) ? FSession->OpenDataDirectory("Memory", "", false)
                                                              : FSession->OpenDataDirectory("", other.Path(), false);
        {
            // The cursor refers to the directory, so this block ends its life before
            // CloseDataDirectory.
            TDataCursor copy(*directory);
            copy.SetTableName("copia");
            copy.OpenCursor();
            std::map<int32_t, Kept> records = LiveRecords(copy);
            // at() throws on an ID the source does not have, so a record that was numbered anew
            // fails here.
            for (auto &[id, kept] : records)
                kept.Number = before.at(id).Number;
            EXPECT_EQ(records, before);
            copy.CloseCursor(false);
        }
        FSession->CloseDataDirectory(directory);
    }
}

// The replaced table's BLOB file goes when the new table has none, and a
// failed copy leaves the old table as it was.
TEST_F(TableCopy, ACopyOverAnExistingTableReplacesItWhole) {
    MakeItems({{1, "antigo", 1, std::string("velha")}});
    // The cursors go first, since the files are about to be renamed underneath them.
    FCursors.clear();
    // Renaming all three files turns the items table into an existing target that has a BLOB file.
    fs::rename(PathOf("itens.dat"), PathOf("destino.dat"));
    fs::rename(PathOf("itens.idx"), PathOf("destino.idx"));
    fs::rename(PathOf("itens.blb"), PathOf("destino.blb"));
    Create("estoque", StockDescription());
    TDataCursor &source = OpenKept("estoque", true);
    // Three records with field 1 set; InitRecord prepares the rest of the buffer.
    for (const int32_t code : {7, 8, 9}) {
        std::vector<uint8_t> record(size_t(source.RecordSize()));
        source.InitRecord(record.data());
        source.PutField(1, record.data(), &code);
        source.AppendRecord(record.data(), false, true, false, false, false);
    }
    // The whole data file is kept, so the check after the failed copy is byte for byte and not
    // just for existence.
    const std::vector<uint8_t> oldData = FileBytes(PathOf("destino.dat"));
    // Fails at the first CopyRecords step, before the copy is complete and may take the target's
    // place.
    source.SetMaintenanceHook([](TMaintenanceStep Step) {
        if (Step == TMaintenanceStep::CopyRecords)
            throw EDUVUZOEngineError(DUVUZO_WRITEERR);
    });
    std::string database;
    std::string name = "destino";
    EXPECT_EQ(ErrorOf([&] { source.CopyTable(database, name, true, false); }), DUVUZO_WRITEERR);
    EXPECT_EQ(FileBytes(PathOf("destino.dat")), oldData);
    EXPECT_TRUE(Exists("destino.blb"));

    source.SetMaintenanceHook({});
    source.CopyTable(database, name, true, false);
    EXPECT_FALSE(Exists("destino.blb"));
    // A replaced table leaves no backup files behind, unlike an optimized one whose backups are
    // not suppressed.
    EXPECT_FALSE(Exists("destino.dbk") || Exists("destino.ibk") || Exists("destino.bbk"));
    TDataCursor &copy = OpenKept("destino");
    EXPECT_EQ(copy.FieldCount(), 2);
    EXPECT_EQ(copy.TotalRecordCount(), 3);
}

// Inside a server the target is a database name: its folder, the user's
// rights on it and the create right come from the session's callbacks.
TEST_F(TableCopy, AServerCopyResolvesTheDatabaseThroughTheCallbacks) {
    MakeItems({{1, "um", 1, {}}});
    TDataCursor &source = OpenItems();
    TempFolder other;
    // Switched on after the source is open, so the callbacks below are asked about the target
    // alone.
    Engine().SetIsServer(true);
    // Collects the callbacks' calls in order, with their arguments as text.
    std::vector<std::string> asked;
    FSession->SetGetPathCallback(0, [&](TCallbackClientData, const std::string &Name, std::string &Path) {
        asked.push_back("path " + Name);
        Path = other.Path();
        return true;
    });
    FSession->SetGetRightsCallback(0, [&](TCallbackClientData, std::string &Name, int32_t &Rights) {
        asked.push_back("rights " + Name);
        // Grants the create right and nothing else. The check callback then logs the directory's
        // ServerRights, which shows that this value reached it.
        Rights = drCreate;
        return true;
    });
    // Captured by reference, so setting it to true later changes the answer without installing the
    // callback again.
    bool grant = false;
    FSession->SetCheckRightsCallback(0, [&](TCallbackClientData, TDataDirectory *Directory, uint8_t Right) {
        asked.push_back("check " + std::to_string(Right) + " " + std::to_string(Directory->ServerRights()));
        return grant;
    });
    // The callbacks see the name without its backslashes, as "Vendas".
    std::string database = "\\Vendas\\";
    std::string name = "copia";
    EXPECT_EQ(ErrorOf([&] { source.CopyTable(database, name, true, false); }), DUVUZO_NOTSUFFTABLERIGHTS);
    EXPECT_FALSE(fs::exists(other.File("copia.dat")));
    grant = true;
    // Set again so that the second call gets the same input whatever the failed one left in the
    // variable.
    database = "\\Vendas\\";
    source.CopyTable(database, name, true, false);
    Engine().SetIsServer(false);
    EXPECT_TRUE(fs::exists(other.File("copia.dat")));
    // The first number is the right asked for, the second the rights the directory carries.
    const std::string check = "check " + std::to_string(drCreate) + " " + std::to_string(drCreate);
    // The same three calls appear twice: the second copy asks for path, rights and permission
    // again and does not reuse the refused answer.
    EXPECT_EQ(asked,
              std::vector<std::string>({"path Vendas", "rights Vendas", check, "path Vendas", "rights Vendas", check}));
}

} // namespace
} // namespace engine::testing
