// Cursor work that must come out alike on a local session, a remote one
// and a remote one enciphered and compressed: records with BLOBs of every
// size, finds, ranges, both kinds of filter and record blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <sstream>

#include "engine/cursors/data_cursor.h"
#include "engine/cursors/field_params.h"
#include "engine/cursors/filter.h"
#include "engine/remote/remote_channel.h"
#include "engine/remote/remote_session.h"
#include "engine/storage/tables/blob_buffer.h"
#include "three_way_fixture.h"

namespace engine::testing {
namespace {

// The inserts leave b out, so the seeded rows have no BLOB until a test writes one. The index on n
// is the one the tests activate by name for ranges and partial finds.
const std::vector<std::string> Seed = {
    "CREATE TABLE p (k INTEGER, n VARCHAR(20), b BLOB, PRIMARY KEY (k))",
    "CREATE INDEX byname ON p (n)",
    "INSERT INTO p (k, n) VALUES (1, 'one')",
    "INSERT INTO p (k, n) VALUES (2, 'two')",
    "INSERT INTO p (k, n) VALUES (3, 'three')",
};

// Field numbers count from 1 in the order of the CREATE TABLE above, so a change of the columns
// there has to be made here too.
constexpr uint16_t FieldK = 1, FieldN = 2, FieldB = 3;

// The same size and salt give the same bytes in each run, so the texts can be compared. With salt
// 7 the first bytes are 0, 17 and 33, from 7, 138 and 269 shifted right by three.
std::vector<uint8_t> Contents(size_t Size, uint8_t Salt) {
    std::vector<uint8_t> bytes(Size);
    for (size_t i = 0; i < Size; ++i)
        bytes[i] = static_cast<uint8_t>((i * 131 + Salt) >> 3);
    return bytes;
}

// k, n and the BLOB's size and byte sum of the record.
std::string Describe(TDataCursor &Cursor, uint8_t *Record) {
    // One blank flag serves all three fields. The read of the name overwrites what was said of k,
    // so a null is shown for the name, as a dash, and not for k.
    int32_t k = 0;
    char name[32] = {};
    bool blank = false;
    Cursor.GetField(FieldK, Record, &k, blank);
    Cursor.GetField(FieldN, Record, name, blank);
    std::ostringstream out;
    out << k << ":" << (blank ? "-" : name);
    // No buffer is given, as this call just asks whether the BLOB is null. A null one adds nothing
    // to the text, while an empty one adds its zero sizes.
    Cursor.GetField(FieldB, Record, nullptr, blank);
    if (!blank) {
        int32_t size = 0;
        Cursor.OpenBlob(FieldB, Record, bmReadOnly, false, false, size);
        // The extra byte keeps the vector from being empty when the BLOB is, since data() of an
        // empty vector may be null.
        std::vector<uint8_t> bytes(size_t(size) + 1);
        int32_t actual = 0;
        Cursor.GetBlob(FieldB, Record, 0, bytes.data(), size, actual, false);
        // Both the size told at opening and the count read are written, so a short read shows. The
        // sum covers the bytes read and leaves out the spare one; the uint64_t start value makes
        // it a 64-bit sum.
        out << " blob " << size << "/" << actual << "/"
            << std::accumulate(bytes.begin(), bytes.begin() + actual, uint64_t{0});
        // What was opened for the description is let go again, so a walk over many records does
        // not gather open BLOBs.
        Cursor.FreeBlob(FieldB, Record, false, false);
    }
    return out.str();
}

// Walks the cursor in its present order, range and filter, so the text shows their effect as well
// as the values. It moves the cursor to the end, and callers that need a position must set it
// again. A status other than 0 ends the walk, whatever its reason.
std::string Visible(TDataCursor &Cursor) {
    std::vector<uint8_t> record(size_t(Cursor.RecordSize()));
    std::string text;
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(record.data()) == 0)
        text += Describe(Cursor, record.data()) + "; ";
    return text + "\n";
}

// A range on the active index's first field, a name, from Low to High.
void RangeOnNames(TDataCursor &Cursor, const char *Low, const char *High) {
    // The index active at the call must begin with n, which callers see to by choosing "byname".
    // Both records are initialised in full, but one key field counts for each bound, so n is the
    // field that has to be filled.
    std::vector<uint8_t> low(size_t(Cursor.RecordSize())), high(size_t(Cursor.RecordSize()));
    Cursor.InitRecord(low.data());
    Cursor.InitRecord(high.data());
    Cursor.PutField(FieldN, low.data(), Low);
    Cursor.PutField(FieldN, high.data(), High);
    Cursor.SetRange(false, low.data(), 1, high.data(), 1);
}

// A null Blob leaves the BLOB field as InitRecord made it. An empty one is opened and cut to
// length 0 with nothing put, so the two cases take different paths.
void Append(TDataCursor &Cursor, int32_t K, const char *Name, const std::vector<uint8_t> *Blob) {
    std::vector<uint8_t> record(size_t(Cursor.RecordSize()));
    Cursor.InitRecord(record.data());
    Cursor.PutField(FieldK, record.data(), &K);
    Cursor.PutField(FieldN, record.data(), Name);
    if (Blob != nullptr) {
        int32_t size = 0;
        Cursor.OpenBlob(FieldB, record.data(), bmReadWrite, false, false, size);
        Cursor.TruncateBlob(FieldB, record.data(), 0, false);
        if (!Blob->empty())
            Cursor.PutBlob(FieldB, record.data(), 0, Blob->data(), int32_t(Blob->size()), false);
    }
    // The append comes last, after the BLOB has been put into the same record buffer, so that the
    // record and its BLOB go in together.
    Cursor.AppendRecord(record.data(), true, true, false, false, false);
}

TEST(CursorThreeWays, RecordsWithBlobsFindsRangesFiltersAndBlocks) {
    // The steps write their results into a text, and the texts of the ways are compared. That
    // shows likeness and not correctness, so steps that later ones build on are checked with
    // EXPECT as well.
    ExpectSameEveryWay(Seed, [](TWayRun &Run) -> std::string {
        std::ostringstream out;
        auto cursor = std::make_unique<TDataCursor>(Run.Database());
        cursor->SetTableName("p");
        cursor->OpenCursor();
        out << "open " << cursor->GetRecordCount() << " readonly " << cursor->DataTable()->ReadOnly() << "\n";
        const std::vector<uint8_t> empty, medium = Contents(65000, 7), large = Contents(1000000, 11);
        Append(*cursor, 10, "ten", &empty);
        Append(*cursor, 11, "eleven", &medium);
        Append(*cursor, 12, "twelve", &large);
        out << "appended " << Visible(*cursor);
        // Find exact, soft and partial on the two indexes.
        std::vector<uint8_t> record(size_t(cursor->RecordSize()));
        // The search values and the result have separate buffers, so a find does not overwrite the
        // fields set for the next one.
        std::vector<uint8_t> found(size_t(cursor->RecordSize()));
        cursor->InitRecord(record.data());
        int32_t k = 11;
        cursor->PutField(FieldK, record.data(), &k);
        // The operands of << are evaluated from left to right, so Find has filled the buffer
        // before Describe reads it. The lines below depend on this too.
        out << "exact " << cursor->Find(false, record.data(), 1, false, 0, found.data()) << " "
            << Describe(*cursor, found.data()) << "\n";
        // No record has k = 4; the keys on either side are 3 and 10, so an exact find would have
        // nothing to match.
        k = 4;
        cursor->PutField(FieldK, record.data(), &k);
        out << "soft " << cursor->Find(false, record.data(), 1, true, 0, found.data()) << " "
            << Describe(*cursor, found.data()) << "\n";
        cursor->SetIndexName("byname");
        // Two names begin with "tw", "twelve" and "two", and the partial length 2 says how much of
        // the name is compared.
        cursor->PutField(FieldN, record.data(), "tw");
        out << "partial " << cursor->Find(false, record.data(), 1, false, 2, found.data()) << " "
            << Describe(*cursor, found.data()) << "\n";
        // Without a buffer there is no record to describe, so the record number shows where the
        // find left the cursor.
        out << "without record " << cursor->Find(false, record.data(), 1, false, 2, nullptr) << " at "
            << cursor->GetRecordNumber() << "\n";
        const uint16_t fields[] = {FieldN};
        // The stored name is in lower case, so this spelling matches just when case is ignored.
        cursor->PutField(FieldN, record.data(), "ELEVEN");
        out << "locate " << cursor->Locate(1, fields, record.data(), true, 0, found.data()) << " "
            << Describe(*cursor, found.data()) << "\n";
        // A range on the names from "o" to "tk".
        RangeOnNames(*cursor, "o", "tk");
        // Of the six names "one", "ten" and "three" lie within the bounds. "eleven" sorts before
        // "o", and "twelve" and "two" sort after "tk".
        out << "range " << cursor->GetRecordCount() << " " << Visible(*cursor);
        cursor->ResetRange();
        cursor->SetIndexName("");
        // Modify one record and its BLOB; delete another.
        k = 11;
        cursor->PutField(FieldK, record.data(), &k);
        EXPECT_TRUE(cursor->Find(false, record.data(), 1, false, 0, found.data()));
        // The current record is read into the buffer before it is edited, so the fields left alone
        // go back with their stored values.
        EXPECT_EQ(cursor->GetCurrentRecord(found.data(), true), 0);
        cursor->PutField(FieldN, found.data(), "ELEVEN");
        int32_t size = 0;
        cursor->OpenBlob(FieldB, found.data(), bmReadWrite, false, false, size);
        // The BLOB of 65000 bytes is cut to its first 100, so its size and byte sum both change in
        // the text that follows.
        cursor->TruncateBlob(FieldB, found.data(), 100, false);
        cursor->ModifyRecord(found.data(), true, true, false);
        k = 2;
        cursor->PutField(FieldK, record.data(), &k);
        EXPECT_TRUE(cursor->Find(false, record.data(), 1, false, 0, found.data()));
        cursor->DeleteRecord(found.data(), true);
        out << "changed " << Visible(*cursor);
        // An expression filter and a callback filter.
        TFilter *filter = nullptr;
        cursor->AddFilter(0, "k > 3", nullptr, false, {}, false, false, false, false, filter);
        // Adding a filter does not put it to work; it is activated as a step of its own. With
        // record 2 deleted, k > 3 leaves 10, 11 and 12.
        cursor->ActivateFilter(filter);
        out << "expression " << cursor->GetRecordCount() << " " << Visible(*cursor);
        // Dropped before the next one is added, so that each filter is seen by itself.
        cursor->DropFilter(filter);
        TFilter *callback = nullptr;
        cursor->AddFilter(
            0, nullptr, nullptr, false,
            [&](TCallbackClientData, int32_t, const uint8_t *Record, int32_t) {
                // The value is taken from the record handed in, not from the cursor's current one.
                // The odd keys are 1, 3 and 11; a negative odd key would give -1 and fail the
                // test, but there is none here.
                int32_t value = 0;
                bool blank = false;
                cursor->GetField(FieldK, Record, &value, blank);
                return value % 2 == 1;
            },
            false, false, false, false, callback);
        cursor->ActivateFilter(callback);
        out << "callback " << Visible(*cursor);
        cursor->DropFilter(callback);

        // Blocks: the first three records, then the rest.
        const size_t recordSize = size_t(cursor->RecordSize()), bookmarkSize = size_t(cursor->GetBookmarkSize());
        // The buffers have room for three records and three bookmarks, so the count passed with
        // them must not be more than three.
        std::vector<uint8_t> records(recordSize * 3), bookmarks(bookmarkSize * 3);
        int32_t count = 3;
        uint16_t status = cursor->ReadFirstRecordBlock(count, records, bookmarks);
        out << "first block " << status << " " << count;
        for (int32_t i = 0; i < count; ++i)
            out << " " << Describe(*cursor, records.data() + size_t(i) * recordSize);
        // The count goes in as the number wanted and comes out as the number read, so it is set
        // again for each call. Five records are left by now: the first block takes 1, 3 and 10,
        // and two remain for the second.
        count = 3;
        status = cursor->ReadNextRecordBlock(count, records, bookmarks);
        out << "\nnext block " << status << " " << count << "\n";
        cursor->CloseCursor(false);
        return out.str();
    });
}

// An index added or deleted on an exclusive cursor drops its range: the
// client's copy of the cursor says so as the server's cursor does.
TEST(CursorThreeWays, IndexesAddedAndDeletedDropTheRange) {
    ExpectSameEveryWay(Seed, [](TWayRun &Run) -> std::string {
        std::ostringstream out;
        auto cursor = std::make_unique<TDataCursor>(Run.Database());
        cursor->SetTableName("p");
        // Exclusive use is asked for before the cursor is opened, as the index changes below need
        // it.
        cursor->SetExclusive(true);
        cursor->OpenCursor();
        // The names from "o" to "tk" on "byname".
        const auto ranged = [&] {
            // Sets index and range anew before each change, because the change before has dropped
            // the range and there would be nothing left to lose.
            cursor->SetIndexName("byname");
            RangeOnNames(*cursor, "o", "tk");
        };
        const auto state = [&](const char *What) {
            // The name, the range flag, the count and the records are written together, so a
            // client whose flags disagree with what the server delivers is found out.
            out << What << ": index '" << cursor->IndexName() << "' range " << cursor->RangeInEffect() << " count "
                << cursor->GetRecordCount() << " " << Visible(*cursor);
        };
        ranged();
        TIndexDefinition byK;
        byK.IndexName = "bykdown";
        byK.KeyFieldCount = 1;
        // Entry 0 is the first key field of the index. Descending order is set for the index as a
        // whole and for this field.
        byK.KeyFields[0] = FieldK;
        byK.KeyDescending = true;
        byK.KeyDescendingFields[0] = true;
        cursor->AddSecondaryIndex(byK, false, false, false);
        state("added");
        ranged();
        // The index deleted here is not the active one, which is "byname", and the range is still
        // expected to go.
        cursor->DeleteIndex("bykdown");
        state("deleted");
        ranged();
        // Has to be the last of the changes, since "byname" goes too and the range could not be
        // set up again.
        cursor->DeleteAllIndexes();
        state("all deleted");
        cursor->CloseCursor(true);
        return out.str();
    });
}

TEST(CursorThreeWays, RecordBlocksAddUpdateRefreshAndDelete) {
    ExpectSameEveryWay(Seed, [](TWayRun &Run) -> std::string {
        std::ostringstream out;
        auto cursor = std::make_unique<TDataCursor>(Run.Database());
        cursor->SetTableName("p");
        cursor->OpenCursor();
        const size_t recordSize = size_t(cursor->RecordSize()), bookmarkSize = size_t(cursor->GetBookmarkSize());
        const std::vector<uint8_t> blob = Contents(70000, 3);
        auto values = [&](int32_t K, const char *Name, bool WithBlob) {
            std::vector<uint8_t> block;
            // The name is copied into a zeroed buffer of the field's full size, because the
            // field's definition sets how many bytes are taken. The names used here are well below
            // the 20 characters of the column.
            std::vector<char> name(cursor->GetFieldDefinition(FieldN)->DataSize, '\0');
            std::memcpy(name.data(), Name, std::strlen(Name));
            // The values are appended in the order of the table's fields, k, n and then the BLOB.
            AppendFieldParam(block, *cursor->GetFieldDefinition(FieldK), &K);
            AppendFieldParam(block, *cursor->GetFieldDefinition(FieldN), name.data());
            AppendBlobParam(block, WithBlob ? std::span<const uint8_t>(blob) : std::span<const uint8_t>());
            return block;
        };
        // One record and one bookmark make this a block of one, to match the single set of values
        // passed with it.
        std::vector<uint8_t> record(recordSize), bookmark(bookmarkSize);
        cursor->InitRecord(record.data());
        int32_t count = 0;
        cursor->AddRecordBlock(count, values(30, "thirty", true), record, bookmark);
        out << "added " << count << " " << Describe(*cursor, record.data()) << "\n";
        // The record and bookmark left by the add are passed on, and they say which record is to
        // be changed.
        cursor->UpdateRecordBlock(count, values(31, "thirty-one", false), record, bookmark);
        out << "updated " << count << " " << Describe(*cursor, record.data()) << "\n";
        std::vector<uint8_t> records(recordSize * 2), bookmarks(bookmarkSize * 2);
        int32_t read = 2;
        cursor->ReadFirstRecordBlock(read, records, bookmarks);
        // The two records just read are refreshed in the same buffers, with the number that was
        // read as the count.
        cursor->RefreshRecordBlock(read, records, bookmarks);
        out << "refreshed " << Describe(*cursor, records.data()) << "; "
            << Describe(*cursor, records.data() + recordSize) << "\n";
        int32_t deleted = 0;
        // The number to delete and the number deleted are separate arguments. The block holds the
        // records 1 and 2, so 3 and 31 remain.
        cursor->DeleteRecordBlock(read, deleted, records, bookmarks);
        out << "deleted " << deleted << " " << Visible(*cursor);
        return out.str();
    });
}

// A written change lets go of the values it wrote, on the client as on the
// server: the change after it carries only its own value.
TEST(CursorThreeWays, ChangesAfterABlobModifyCarryOnlyTheirOwnValues) {
    ExpectSameEveryWay(Seed, [](TWayRun &Run) -> std::string {
        auto cursor = std::make_unique<TDataCursor>(Run.Database());
        cursor->SetTableName("p");
        cursor->OpenCursor();
        const std::vector<uint8_t> first = Contents(3000, 5), second = Contents(500, 9);
        // The search record keeps k = 2 for both finds, while the other buffer is the one that
        // gets edited.
        std::vector<uint8_t> search(size_t(cursor->RecordSize())), found(search.size());
        cursor->InitRecord(search.data());
        int32_t k = 2;
        cursor->PutField(FieldK, search.data(), &k);
        EXPECT_TRUE(cursor->Find(false, search.data(), 1, false, 0, found.data()));
        EXPECT_EQ(cursor->GetCurrentRecord(found.data(), true), 0);
        int32_t size = 0;
        cursor->OpenBlob(FieldB, found.data(), bmReadWrite, false, false, size);
        // Record 2 has no BLOB yet, so nothing needs cutting first and these 3000 bytes are its
        // whole content.
        cursor->PutBlob(FieldB, found.data(), 0, first.data(), int32_t(first.size()), false);
        cursor->ModifyRecord(found.data(), true, true, false);
        // The number of BLOB buffers still open goes into the text, so one left over on a single
        // way makes the texts differ.
        std::string text = "open after modify " + std::to_string(cursor->BlobBuffers().Count()) + "\n";
        // A record with a BLOB of another length is added between the two changes of record 2.
        // Values carried over from the first would show up here as a wrong size or sum.
        Append(*cursor, 20, "twenty", &second);
        EXPECT_TRUE(cursor->Find(false, search.data(), 1, false, 0, found.data()));
        EXPECT_EQ(cursor->GetCurrentRecord(found.data(), true), 0);
        // This change touches the name alone, so record 2 must keep its 3000 bytes and record 20
        // its 500.
        cursor->PutField(FieldN, found.data(), "TWO");
        cursor->ModifyRecord(found.data(), true, true, false);
        text += Visible(*cursor);
        cursor->CloseCursor(false);
        return text;
    });
}

TEST(CursorThreeWays, AConnectionDroppedInTheMiddleResumesWithItsCursorsInPlace) {
    ExpectSameEveryWay(Seed, [](TWayRun &Run) -> std::string {
        std::ostringstream out;
        auto byKey = std::make_unique<TDataCursor>(Run.Database());
        byKey->SetTableName("p");
        byKey->OpenCursor();
        auto byName = std::make_unique<TDataCursor>(Run.Database());
        byName->SetTableName("p");
        byName->OpenCursor();
        byName->SetIndexName("byname");
        // One buffer serves both cursors, since they are open on the same table and their records
        // have the same size.
        std::vector<uint8_t> record(size_t(byKey->RecordSize()));
        byKey->SetToBegin();
        byKey->GetNextRecord(record.data());
        out << "before " << Describe(*byKey, record.data()) << "\n";
        byName->SetToBegin();
        // The two cursors stand on different orders: by key the next record is 2, by name "one" is
        // followed by "three". A place lost or mixed up in the break would therefore show in the
        // lines after it.
        byName->GetNextRecord(record.data());
        out << "before " << Describe(*byName, record.data()) << "\n";
        // The connection breaks under the session; its next request
        // reconnects to the same server session.
        if (Run.Session().IsRemote())
            Run.Session().RemoteSession().Channel().CloseSocket();
        // Nothing is reopened or positioned here; the cursor objects from before the break are
        // simply used again.
        byKey->GetNextRecord(record.data());
        out << "after " << Describe(*byKey, record.data()) << "\n";
        byName->GetNextRecord(record.data());
        out << "after " << Describe(*byName, record.data()) << "\n";
        // Added through one cursor and listed through the other, so the resumed session must serve
        // both. By name the new record comes between "three" and "two".
        Append(*byKey, 20, "twenty", nullptr);
        out << "appended " << Visible(*byName);
        return out.str();
    });
}

} // namespace
} // namespace engine::testing
