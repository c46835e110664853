// Structure changes: which path each change takes and what it leaves, the
// values and records that cannot be carried over, and stops that leave the
// table as it was.
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../storage/error_of.h"
#include "blob_fixture.h"
#include "engine/storage/file_operations.h"
#include "record_changes_fixture.h"

namespace engine::testing {
namespace {

namespace fs = std::filesystem;

// A table's structure as a structure change takes it.
struct Structure {
    std::vector<TFieldDefinition> Fields;
    // Counts secondary indexes only: the primary at position 0 and the full-text index at its own
    // fixed position are left out.
    uint8_t IndexCount = 0;
    TIndexDefinitions Indexes{};
    std::string Description;
    int32_t IndexPageSize = 0;
    int32_t BlobBlockSize = 0;
    int32_t LocaleID = 0;
    std::vector<std::string> StopWords;
    // Tells an absent list from an empty one: when false, Alter passes no list at all, whatever
    // StopWords holds.
    bool UseStopWords = false;
};

// What a change did: the steps of each path, the data-lost reports.
struct Outcome {
    int Definitions = 0;
    // The hook fires once per record in the reindex and copy steps, so with three records a full
    // pass gives 3. Definitions and Created count whole steps.
    int Reindexed = 0;
    int Created = 0;
    int Copied = 0;
    std::vector<std::pair<int, std::string>> Lost;
};

// The tests share one path: Current reads the structure, the test edits that copy, Alter applies
// it, and Records, Files or a second Current show what came of it. Alter and Current open the
// table exclusively, so no cursor may be left open between these calls.
class AlterTable : public RecordChangeTest {
protected:
    bool Exists(const std::string &Name) { return fs::exists(PathOf(Name)); }

    Structure Current() {
        std::unique_ptr<TDataCursor> cursor = NewCursor("itens", true);
        cursor->OpenCursor();
        Structure s;
        for (uint16_t pos = 1; pos <= cursor->GetPhysicalFieldCount(); ++pos)
            s.Fields.push_back(*cursor->GetPhysicalFieldDefinitionByPos(pos));
        s.IndexCount = cursor->DataTable()->IndexCount();
        for (int32_t pos = 0; pos <= s.IndexCount; ++pos)
            s.Indexes[size_t(pos)] = cursor->GetIndexDefinition(uint8_t(pos));
        // Copied apart, because its position lies outside the range 0 to IndexCount walked above.
        // Left out, the structure would ask for a table without its text index.
        s.Indexes[FullTextIndexPos] = cursor->GetIndexDefinition(FullTextIndexPos);
        s.Description = cursor->Description();
        s.IndexPageSize = cursor->IndexPageSize();
        s.BlobBlockSize = cursor->BlobBlockSize();
        s.LocaleID = cursor->LocaleID();
        cursor->CloseCursor(false);
        return s;
    }

    // Runs the change; Answer decides each data-lost report (nullptr: no
    // callback installed).
    Outcome Alter(Structure s, bool SuppressBackups = false,
                  std::function<void(int Cause, bool &Continue, bool &StopAsking)> Answer = {}) {
        Outcome outcome;
        std::unique_ptr<TDataCursor> cursor = NewCursor("itens", true);
        // The callbacks write to outcome by reference. It is declared before the cursor, so it
        // outlives the cursor that holds them.
        cursor->SetMaintenanceHook([&](TMaintenanceStep Step) {
            switch (Step) {
            case TMaintenanceStep::UpdateDefinitions:
                ++outcome.Definitions;
                break;
            case TMaintenanceStep::ReindexRecords:
                ++outcome.Reindexed;
                break;
            case TMaintenanceStep::CreateTable:
                ++outcome.Created;
                break;
            case TMaintenanceStep::CopyRecords:
                ++outcome.Copied;
                break;
            default:
                break;
            }
        });
        if (Answer)
            cursor->SetDataLostCallback(
                0, [&](TCallbackClientData, uint8_t Cause, std::string &Context, bool &Continue, bool &StopAsking) {
                    // Recorded before the answer is given, so the offer at which a test stops the
                    // change is listed too.
                    outcome.Lost.emplace_back(Cause, Context);
                    Answer(Cause, Continue, StopAsking);
                });
        TLocaleStringList words;
        for (const std::string &word : s.StopWords)
            words.Add(word);
        cursor->AlterTable(s.LocaleID, 0, 0, false, "", s.Description, s.IndexPageSize, s.BlobBlockSize, -1,
                           s.UseStopWords ? &words : nullptr, TCharSet{}, TCharSet{}, SuppressBackups, false, true,
                           s.Fields, s.IndexCount, s.Indexes);
        return outcome;
    }

    // The data, index and blob files byte by byte, for tests that require a stopped change to have
    // altered none of them.
    std::vector<std::vector<uint8_t>> Files() {
        std::vector<std::vector<uint8_t>> files;
        for (const char *name : {"itens.dat", "itens.idx", "itens.blb"})
            files.push_back(FileBytes(PathOf(name)));
        return files;
    }

    // Code, name and memo of the live records by record ID, read through
    // the fields named so.
    std::map<int32_t, std::string> Records() {
        TDataCursor &cursor = OpenItems(true);
        std::map<int32_t, std::string> records;
        // Walks the physical slots and not an index, so the result does not depend on the indexes
        // a change has just rebuilt. Slots of deleted records are still in this range and have to
        // be passed over.
        for (int32_t number = 1; number <= cursor.PhysicalRecordsUsed(); ++number) {
            std::vector<uint8_t> slot = SlotCopy(cursor, number);
            if (slot[RecordStatusOffset] == rsDeleted)
                continue;
            std::string text;
            for (uint16_t pos = 1; pos <= cursor.FieldCount(); ++pos) {
                const TFieldDefinition &field = *cursor.GetFieldDefinition(pos);
                text += field.FieldName + "=";
                bool blank = false;
                if (field.DataType == dtBlob) {
                    text += ReadMemo(cursor, number, pos);
                } else if (field.DataType == dtString) {
                    // One byte more than the field and filled with zeros, so a value that takes up
                    // the whole field still ends in a terminator.
                    std::vector<char> value(size_t(field.DataSize) + 1, 0);
                    cursor.GetField(pos, slot.data(), value.data(), blank);
                    text += blank ? "NULL" : std::string(value.data());
                } else {
                    // Fields that are neither memo nor string are read as 32-bit integers, which
                    // holds for the tables used here. A test that adds a wider type needs a branch
                    // for it.
                    int32_t value = 0;
                    cursor.GetField(pos, slot.data(), &value, blank);
                    text += blank ? "NULL" : std::to_string(value);
                }
                text += ";";
            }
            records[TDataCursor::GetRecordID(slot.data())] = text;
        }
        // Has to come before the cursors are released below, since it still uses the open one.
        ExpectValid(cursor);
        // Frees the table for the next exclusive open; the cursor reference is not to be used
        // after this.
        FCursors.clear();
        return records;
    }

    void ThreeItems() {
        MakeItems({{1, "um", 10, std::string("primeira")}, {2, "dois", 20, {}}, {3, "tres", 30, std::string("3")}});
        FCursors.clear();
    }
};

// The Name field gone, and the index over it.
void WithoutName(Structure &s) {
    // Name is the second field, at offset 1. Its index stands at position 1, so the one at
    // position 2 moves down and the count drops to 1; the old entry at 2 then lies beyond the
    // count. The remaining fields keep their FieldNum values.
    s.Fields.erase(s.Fields.begin() + 1);
    s.Indexes[1] = s.Indexes[2];
    s.IndexCount = 1;
}

TIndexDefinition IndexOn(const std::string &Name, uint16_t Field, bool Unique) {
    TIndexDefinition definition;
    definition.IndexName = Name;
    definition.KeyUnique = Unique;
    definition.KeyFields[0] = Field;
    return definition;
}

// There are three rungs. A change of description or of a field's name only rewrites the
// definitions (1, 0, 0), a change of indexes or stop words also reindexes the records (1, 3, 0),
// and a change of page size or field layout builds a new table and copies them (0, 0, 3).
TEST_F(AlterTable, TheLadderDoesTheLeastWorkTheChangeNeeds) {
    struct Case {
        const char *Change;
        std::function<void(Structure &)> Apply;
        int Definitions;
        int Reindexed;
        int Copied;
        const char *FirstRecord;
    };
    const Case cases[] = {
        {"the description", [](Structure &s) { s.Description = "Itens da loja"; }, 1, 0, 0,
         "Code=1;Name=um;Notes=primeira;Shelf=10;"},
        {"a field's name only", [](Structure &s) { s.Fields[1].FieldName = "Nome"; }, 1, 0, 0,
         "Code=1;Nome=um;Notes=primeira;Shelf=10;"},
        {"a new secondary index",
         [](Structure &s) {
             // Positions 1 and 2 are taken, so the new index goes to 3. IndexCount has to rise
             // with it, or the definition would lie beyond the count.
             s.Indexes[3] = IndexOn("ByCodeDown", ItemCode, true);
             s.Indexes[3].KeyDescendingFields[0] = true;
             s.IndexCount = 3;
         },
         1, 3, 0, "Code=1;Name=um;Notes=primeira;Shelf=10;"},
        {"an index less", [](Structure &s) { s.IndexCount = 1; }, 1, 3, 0, "Code=1;Name=um;Notes=primeira;Shelf=10;"},
        {"the stop words",
         [](Structure &s) {
             // Without this flag Alter would pass no list and the word would never reach the
             // table.
             s.UseStopWords = true;
             s.StopWords = {"UM"};
         },
         1, 3, 0, "Code=1;Name=um;Notes=primeira;Shelf=10;"},
        {"the index page size", [](Structure &s) { s.IndexPageSize = 2048; }, 0, 0, 3,
         "Code=1;Name=um;Notes=primeira;Shelf=10;"},
        {"a longer name field", [](Structure &s) { s.Fields[1].Length = 30; }, 0, 0, 3,
         "Code=1;Name=um;Notes=primeira;Shelf=10;"},
        {"a new field",
         [](Structure &s) {
             TFieldDefinition extra = s.Fields[0];
             extra.FieldName = "Extra";
             // A copy of Code needs a number of its own. No field of the table has 99, and the new
             // column comes out NULL instead of repeating the codes.
             extra.FieldNum = 99;
             s.Fields.push_back(extra);
         },
         0, 0, 3, "Code=1;Name=um;Notes=primeira;Shelf=10;Extra=NULL;"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Change);
        ThreeItems();
        // Starting from the table's own structure makes the edit below the only difference the
        // change can see.
        Structure s = Current();
        c.Apply(s);
        const Outcome outcome = Alter(s);
        EXPECT_EQ(outcome.Definitions, c.Definitions);
        EXPECT_EQ(outcome.Reindexed, c.Reindexed);
        EXPECT_EQ(outcome.Copied, c.Copied);
        // A new table is made only on the rung that copies; the other two work on the existing
        // one.
        EXPECT_EQ(outcome.Created, c.Copied > 0 ? 1 : 0);
        EXPECT_TRUE(outcome.Lost.empty());
        const std::map<int32_t, std::string> records = Records();
        ASSERT_EQ(records.size(), 3u);
        EXPECT_EQ(records.at(1), c.FirstRecord);
        const Structure after = Current();
        EXPECT_EQ(after.Description, s.Description);
        EXPECT_EQ(after.IndexCount, s.IndexCount);
        EXPECT_EQ(after.IndexPageSize, s.IndexPageSize);
        EXPECT_EQ(after.Fields.size(), s.Fields.size());
        EXPECT_EQ(after.Fields[1].FieldName, s.Fields[1].FieldName);
        EXPECT_EQ(after.Fields[1].Length, s.Fields[1].Length);
        for (int32_t pos = 1; pos <= s.IndexCount; ++pos)
            EXPECT_EQ(after.Indexes[size_t(pos)].IndexName, s.Indexes[size_t(pos)].IndexName);
        // A backup is kept of what a rung replaces: the index file for a reindex or a rebuild, the
        // data file for a rebuild alone, and neither when only the definitions change.
        EXPECT_EQ(Exists("itens.ibk"), c.Reindexed > 0 || c.Copied > 0);
        EXPECT_EQ(Exists("itens.dbk"), c.Copied > 0);
        // Clears the backups, so the next case's existence checks are not met by leftovers.
        // Removing a file that is not there is no error.
        for (const char *file : {"itens.dbk", "itens.ibk", "itens.bbk"})
            fs::remove(PathOf(file));
    }
}

// What is lost depends on the cause. A key violation or a failed minimum drops the whole record, a
// failed conversion keeps it with NULL in that field, and a removed field takes only its own
// values along.
TEST_F(AlterTable, ValuesAndRecordsThatCannotBeCarriedOverAreOffered) {
    struct Case {
        const char *Change;
        std::function<void(Structure &)> Apply;
        // Stop asking after this many answers (0: never).
        int StopAfter;
        std::vector<std::pair<int, std::string>> Lost;
        std::vector<std::string> Left;
    };
    const Case cases[] = {
        {"a unique index over equal names",
         [](Structure &s) {
             // Records 1 and 2 share a name: the first keeps its key and record 2 is dropped, so
             // there is one report.
             s.Indexes[3] = IndexOn("ByNameUnique", ItemName, true);
             s.IndexCount = 3;
         },
         0,
         {{dlKeyViolation, "ByNameUnique"}},
         {"Code=1;Name=igual;Notes=primeira;Shelf=10;", "Code=3;Name=outro;Notes=3;Shelf=30;"}},
        {"a name turned into an integer",
         [](Structure &s) {
             // None of the three names reads as a number, so there is a report for each record and
             // all three stay.
             s.Fields[1].DataType = dtInteger;
             s.Fields[1].Length = 0;
         },
         0,
         {{dlFieldConversion, "Name"}, {dlFieldConversion, "Name"}, {dlFieldConversion, "Name"}},
         {"Code=1;Name=NULL;Notes=primeira;Shelf=10;", "Code=2;Name=NULL;Notes=;Shelf=20;",
          "Code=3;Name=NULL;Notes=3;Shelf=30;"}},
        {"a minimum the first shelf is below",
         [](Structure &s) { s.Fields[ItemShelf - 1].Minimum = "15"; },
         0,
         {{dlValidityCheckFail, "Shelf"}},
         {"Code=2;Name=igual;Notes=;Shelf=20;", "Code=3;Name=outro;Notes=3;Shelf=30;"}},
        {"a field removed, asked until the user stops asking",
         WithoutName,
         2,
         {{dlFieldDeletion, "Name"}, {dlFieldDeletion, "Name"}},
         {"Code=1;Notes=primeira;Shelf=10;", "Code=2;Notes=;Shelf=20;", "Code=3;Notes=3;Shelf=30;"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Change);
        MakeItems(
            {{1, "igual", 10, std::string("primeira")}, {2, "igual", 20, {}}, {3, "outro", 30, std::string("3")}});
        FCursors.clear();
        Structure s = Current();
        c.Apply(s);
        int answers = 0;
        const Outcome outcome = Alter(s, true, [&](int, bool &Continue, bool &StopAsking) {
            Continue = true;
            // The count is raised before the comparison, so 0 never matches and the asking goes
            // on. With 2, the second answer ends it, and the third record is still carried over
            // without a report.
            StopAsking = ++answers == c.StopAfter;
        });
        EXPECT_EQ(outcome.Lost, c.Lost);
        std::vector<std::string> left;
        // The map is ordered by record ID, so the texts line up with the expected list.
        for (const auto &[id, text] : Records())
            left.push_back(text);
        EXPECT_EQ(left, c.Left);
    }
}

// A stop at the k-th offer leaves all three files as they were, for a
// rebuild and for a reindex (whose violators are removed only after the
// pass).
TEST_F(AlterTable, AStopLeavesTheFilesAsTheyWere) {
    struct Case {
        const char *Change;
        std::function<void(Structure &)> Apply;
        int StopAt;
    };
    const Case cases[] = {
        {"a reindex stopped at its second violation",
         [](Structure &s) {
             s.Indexes[3] = IndexOn("ByNameUnique", ItemName, true);
             s.IndexCount = 3;
         },
         2},
        {"a rebuild stopped at its third record", WithoutName, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Change);
        // Three equal names give two violations, so the reindex stops after one has already been
        // accepted. The rebuild makes an offer for each record, so its third of four falls midway
        // through the copy.
        MakeItems({{1, "igual", 10, std::string("primeira")},
                   {2, "igual", 20, {}},
                   {3, "igual", 30, std::string("3")},
                   {4, "outro", 40, {}}});
        FCursors.clear();
        // Read after the cursors are released and before the change, as the state that a stop has
        // to leave.
        const auto before = Files();
        const std::vector<std::string> listing = Listing();
        Structure s = Current();
        c.Apply(s);
        int offers = 0;
        // With StopAt at 3 the answers are true, true, false.
        Alter(s, false, [&](int, bool &Continue, bool &) { Continue = ++offers < c.StopAt; });
        // No further offer may follow the one that was declined.
        EXPECT_EQ(offers, c.StopAt);
        EXPECT_TRUE(Files() == before);
        // The files may match while a half-built table or a backup lies beside them; the listing
        // catches that.
        EXPECT_EQ(Listing(), listing);
        EXPECT_EQ(Records().size(), 4u);
    }
}

// Without a data-lost handler what cannot be carried over is dropped, and
// the backup keeps it.
TEST_F(AlterTable, WithoutAHandlerTheBackupKeepsWhatWasDropped) {
    ThreeItems();
    const std::vector<uint8_t> data = FileBytes(PathOf("itens.dat"));
    Structure s = Current();
    WithoutName(s);
    // No answer function is passed, so no callback is installed, and backups stay on by default.
    Alter(s);
    EXPECT_EQ(Records().at(2), "Code=2;Notes=;Shelf=20;");
    // The backup equals the old data file byte for byte, so it still has the removed names.
    EXPECT_EQ(FileBytes(PathOf("itens.dbk")), data);
}

// The shelves become auto-increment values: the copied 30 outranks a
// smaller last value asked for.
TEST_F(AlterTable, TheLastAutoIncrementValueNeverFallsBelowWhatWasCopied) {
    ThreeItems();
    Structure s = Current();
    s.Fields[ItemShelf - 1].SubType = sdtAutoInc;
    // Uses a cursor of its own because Alter always passes -1 for the last value, and because the
    // result is read from that same cursor.
    std::unique_ptr<TDataCursor> cursor = NewCursor("itens", true);
    cursor->AlterTable(s.LocaleID, 0, 0, false, "", s.Description, s.IndexPageSize, s.BlobBlockSize, 7, nullptr,
                       TCharSet{}, TCharSet{}, true, false, false, s.Fields, s.IndexCount, s.Indexes);
    // The copied shelves are 10, 20 and 30, so the 7 asked for gives way to 30. Keeping 7 would
    // let later numbers run into values already in use.
    EXPECT_EQ(cursor->LastAutoIncID(), 30);
    EXPECT_FALSE(Exists("itens.dbk"));
    EXPECT_EQ(Records().at(3), "Code=3;Name=tres;Notes=3;Shelf=30;");
}

// A table with the automatic primary index keeps it through a change of
// its definitions and of its indexes.
TEST_F(AlterTable, TheAutomaticPrimaryIndexStays) {
    ThreeItems();
    {
        TDataCursor &cursor = OpenItems(true);
        // Taking away the declared primary index is what brings in the automatic one; the
        // assertion below makes sure of it before the changes start.
        cursor.DeleteIndexByPos(PrimaryIndexPos, true, false);
        ASSERT_TRUE(cursor.GetAutoPrimaryIndex());
        FCursors.clear();
    }
    Structure s = Current();
    s.Description = "Sem chave";
    EXPECT_EQ(Alter(s).Definitions, 1);
    // Read again after the first change, so that the new description is part of it and only the
    // index count differs in the second.
    s = Current();
    s.IndexCount = 1;
    EXPECT_EQ(Alter(s).Reindexed, 3);
    EXPECT_EQ(Records().size(), 3u);
    TDataCursor &cursor = OpenItems(true);
    EXPECT_TRUE(cursor.GetAutoPrimaryIndex());
    EXPECT_EQ(cursor.Description(), "Sem chave");
}

// Backups are not suppressed in the call, so their absence at the end comes from the table being
// in memory.
TEST_F(AlterTable, AnInMemoryTableIsRebuiltWithoutBackups) {
    TDataDirectory *memory = FSession->OpenDataDirectory("Memory", "", false);
    MakeItems({{1, "um", 10, std::string("primeira")}, {2, "dois", 20, {}}}, memory);
    FCursors.clear();
    {
        std::unique_ptr<TDataCursor> cursor = NewCursor("itens", true, memory);
        cursor->OpenCursor();
        std::vector<TFieldDefinition> fields;
        for (uint16_t pos = 1; pos <= cursor->GetPhysicalFieldCount(); ++pos)
            fields.push_back(*cursor->GetPhysicalFieldDefinitionByPos(pos));
        TIndexDefinitions indexes{};
        for (int32_t pos = 0; pos <= 2; ++pos)
            indexes[size_t(pos)] = cursor->GetIndexDefinition(uint8_t(pos));
        indexes[FullTextIndexPos] = cursor->GetIndexDefinition(FullTextIndexPos);
        cursor->CloseCursor(false);
        // The page size of 2048 asks for a full rebuild, as in the ladder of changes, and not just
        // new definitions.
        cursor->AlterTable(0, 0, 0, false, "", "", 2048, 64, -1, nullptr, TCharSet{}, TCharSet{}, false, false, false,
                           fields, 2, indexes);
        std::string index = "ByName";
        // Returns the number of records, 2. The records are then stored by name, so "um" moves
        // from the first place to the second, memo included.
        EXPECT_EQ(cursor->OptimizeTable(index, false, false), 2);
        cursor->OpenCursor();
        EXPECT_EQ(cursor->IndexPageSize(), 2048);
        EXPECT_EQ(ReadMemo(*cursor, 2, ItemNotes), "primeira") << "ordered by name: dois, um";
        ExpectValid(*cursor);
    }
    // Asked of the engine and not of the file system, where the files of an in-memory table would
    // not be found anyway.
    for (const char *backup : {"itens.dbk", "itens.ibk", "itens.bbk"})
        EXPECT_FALSE(FileExists(Engine(), backup, true, false)) << backup;
    // The cursor on this directory has gone out of scope with the block above, so nothing still
    // uses the directory when it closes.
    FSession->CloseDataDirectory(memory);
}

} // namespace
} // namespace engine::testing
