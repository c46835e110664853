// Bookmarks taken with their length, a copy of the current record for an
// insert, and a cursor put on another cursor's record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "blob_fixture.h"
#include "navigation_fixture.h"

namespace engine::testing {
namespace {

// Checks where a cursor lands when it is moved by a byte-buffer bookmark or by another cursor,
// mostly on a small table whose record numbers are kept in code order. Positions are set by
// logical record number in the chosen index and checked by physical record number, which does not
// depend on the order. The index decides a bookmark's length as well as its order, so buffers are
// sized from GetBookmarkSize after UseIndex. The last test uses a table with a memo instead, and
// follows a cloned record buffer until its blob is released.
class Bookmarks : public NavigationTest {
protected:
    // Codes 10..60 in "marcas"; record numbers in code order.
    TDataCursor &Six() {
        MakeNavTable("marcas");
        TableBuilder builder(OpenRows("marcas"));
        // Integer division gives the groups 0, 1, 1, 2, 2, 3: codes 20 and 30 share a group, and
        // so do 40 and 50.
        for (int32_t code = 10; code <= 60; code += 10)
            FNumbers.push_back(Add(builder, {.Code = code, .Group = code / 20, .Name = "m"}).Number);
        return OpenRows("marcas");
    }
    // FNumbers[i] is the number of the record with code 10 * (i + 1), so FNumbers[3] belongs to
    // code 40.
    std::vector<int32_t> FNumbers;
};

// A bookmark of the wrong length names no record: false, the cursor where
// it was; with NearSet the nearest record to what it holds. It is never
// read past its end (the sanitizers watch the exact-size buffers).
TEST_F(Bookmarks, AWrongLengthIsABookmarkThatNoLongerExists) {
    TDataCursor &cursor = Six();
    UseIndex(cursor, NoIndexPos);
    cursor.SetToRecordNumber(3);
    std::vector<uint8_t> physical(size_t(cursor.GetBookmarkSize()));
    // In physical order a bookmark has 4 bytes and by group it has 9, so a bookmark kept across a
    // change of index has the wrong length.
    ASSERT_EQ(physical.size(), 4u);
    cursor.GetBookmark(physical);
    UseIndex(cursor, ByGroup);
    ASSERT_EQ(cursor.GetBookmarkSize(), 9);
    cursor.SetToRecordNumber(5);
    std::vector<uint8_t> keyed(size_t(cursor.GetBookmarkSize()));
    cursor.GetBookmark(keyed);
    struct Case {
        const char *Name;
        int32_t Index;
        std::vector<uint8_t> Bookmark;
    };
    // Index is the order in force when the bookmark is presented. The lengths given against those
    // expected are 4 for 9, 9 for 4, 0 for 9, 8 for 9 and 5 for 4.
    const std::vector<Case> cases = {
        {"physical after an index was chosen", ByGroup, physical},
        {"a key in physical order", int32_t(NoIndexPos), keyed},
        {"empty", ByGroup, {}},
        {"one byte short", ByGroup, std::vector<uint8_t>(keyed.begin(), keyed.end() - 1)},
        {"one byte long", int32_t(NoIndexPos),
         [&] {
             // The first four bytes still hold a real record number, so only the fifth byte makes
             // this bookmark invalid.
             std::vector<uint8_t> longer = physical;
             longer.push_back(0);
             return longer;
         }()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        UseIndex(cursor, c.Index);
        // Starts from logical record 2, not from 3 or 5 where the bookmarks were taken, and notes
        // the physical number to compare after the refusal.
        cursor.SetToRecordNumber(2);
        const int32_t before = cursor.GetPhysicalRecordNumber();
        EXPECT_FALSE(cursor.SetToBookmark(c.Bookmark, false));
        EXPECT_EQ(cursor.GetPhysicalRecordNumber(), before);
        EXPECT_TRUE(cursor.SetToBookmark(c.Bookmark, true));
        // Either flag alone passes; only both at once fail the check.
        EXPECT_FALSE(cursor.IsBOF() && cursor.IsEOF());
        std::vector<uint8_t> right(size_t(cursor.GetBookmarkSize()));
        cursor.GetBookmark(right);
        // A bookmark of the wrong length sorts before one of the right length, even when it is the
        // longer of the two, and swapping the arguments flips the sign.
        EXPECT_EQ(cursor.CompareBookmarks(c.Bookmark, right), -1);
        EXPECT_EQ(cursor.CompareBookmarks(right, c.Bookmark), 1);
    }
    // A buffer too short for the bookmark gets what fits.
    UseIndex(cursor, ByGroup);
    // Three bytes stand against a 9-byte bookmark. After the clear neither the 0xEE filling nor
    // any bookmark byte may remain.
    std::vector<uint8_t> shorter(3, 0xEE);
    cursor.GetBookmark(shorter);
    cursor.ClearBookmark(shorter);
    EXPECT_EQ(shorter, std::vector<uint8_t>(3, 0));
}

TEST_F(Bookmarks, ABookmarkOfADeletedRecordLeadsToTheNextOne) {
    TDataCursor &cursor = Six();
    TableBuilder other(OpenRows("marcas"));
    for (int32_t index : {ByCode, ByGroup, int32_t(NoIndexPos)}) {
        SCOPED_TRACE(index);
        UseIndex(cursor, index);
        ASSERT_TRUE(cursor.SetToRecordNumber(2));
        const int32_t second = cursor.GetPhysicalRecordNumber();
        std::vector<uint8_t> bookmark(size_t(cursor.GetBookmarkSize()));
        cursor.GetBookmark(bookmark);
        // The row is copied by value before the removal, so it can be added again whatever happens
        // to FRows. The dereference relies on the number being listed there.
        const TableRow row =
            *std::find_if(FRows.begin(), FRows.end(), [&](const TableRow &R) { return R.Number == second; });
        Remove(other, second);
        EXPECT_FALSE(cursor.SetToBookmark(bookmark, false));
        // The exact search fails, yet the cursor may not report the deleted record as its
        // position.
        EXPECT_NE(cursor.GetPhysicalRecordNumber(), second);
        EXPECT_TRUE(cursor.SetToBookmark(bookmark, true));
        EXPECT_GT(cursor.GetPhysicalRecordNumber(), 0);
        // Restores six records for the next order. The record may come back under another number,
        // which is why each pass reads its second record anew.
        Add(other, row);
    }
}

TEST_F(Bookmarks, PhysicalBookmarksOrderAsRecordNumbers) {
    TDataCursor &cursor = Six();
    UseIndex(cursor, NoIndexPos);
    auto bookmark = [](int32_t Number) {
        std::vector<uint8_t> bytes(4);
        std::memcpy(bytes.data(), &Number, 4);
        return bytes;
    };
    EXPECT_EQ(cursor.CompareBookmarks(bookmark(2), bookmark(10)), -1);
    EXPECT_EQ(cursor.CompareBookmarks(bookmark(10), bookmark(2)), 1);
    EXPECT_EQ(cursor.CompareBookmarks(bookmark(256), bookmark(256)), 0);
    // As raw bytes or as an unsigned number, -1 is all 0xFF and would sort after 1; the expected
    // result needs a signed comparison.
    EXPECT_EQ(cursor.CompareBookmarks(bookmark(-1), bookmark(1)), -1);
}

// The server's side of a client's request: a cursor out of step takes the
// client's BOF and EOF and goes to its bookmark; one in step stays.
TEST_F(Bookmarks, TheServerFollowsItsClientsBookmark) {
    TDataCursor &cursor = Six();
    UseIndex(cursor, ByCode);
    ASSERT_TRUE(cursor.SetToRecordNumber(4));
    std::vector<uint8_t> client(size_t(cursor.GetBookmarkSize()));
    cursor.GetBookmark(client);
    cursor.SetToRecordNumber(1);
    // Being out of step is what lets the next call move the cursor from record 1 to the client's
    // code 40. That call also marks it in step again, so the later one leaves it alone.
    cursor.SetServerSynched(false);
    cursor.VerifyBookmarkPosition(client, false, false);
    EXPECT_EQ(cursor.GetPhysicalRecordNumber(), FNumbers[3]);
    EXPECT_TRUE(cursor.ServerSynched());
    // In step at EOF: the flag is the cursor's own.
    cursor.SetIsEOF(true);
    cursor.VerifyBookmarkPosition(client, false, false);
    EXPECT_TRUE(cursor.IsEOF());
    EXPECT_EQ(cursor.GetPhysicalRecordNumber(), FNumbers[3]);
}

TEST_F(Bookmarks, SetToDataCursorRefusesASourceItCannotRead) {
    TDataCursor &cursor = Six();
    UseIndex(cursor, ByGroup);
    std::unique_ptr<TDataCursor> closed = NewCursor("marcas");
    EXPECT_EQ(ErrorOf([&] { cursor.SetToDataCursor(*closed); }), DUVUZO_RECNOTFOUND);

    Create("outra", StockDescription());
    TDataCursor &elsewhere = OpenRows("outra");
    EXPECT_EQ(ErrorOf([&] { cursor.SetToDataCursor(elsewhere); }), DUVUZO_RECNOTFOUND);

    TDataCursor &source = OpenRows("marcas");
    UseIndex(source, ByCodeDescending);
    ASSERT_TRUE(source.SetToRecordNumber(2)); // code 50
    // The source counts codes downwards and the target is ordered by group, so logical positions
    // do not correspond; the physical number shows that both stand on code 50.
    cursor.SetToDataCursor(source);
    EXPECT_EQ(cursor.GetPhysicalRecordNumber(), FNumbers[4]);
    EXPECT_FALSE(cursor.IsBOF() || cursor.IsEOF());

    // The source's record went in the meantime.
    TableBuilder other(OpenRows("marcas"));
    // The source is not moved after the deletion, so it still stands on the record that went.
    other.Delete(FNumbers[4]);
    EXPECT_EQ(ErrorOf([&] { cursor.SetToDataCursor(source); }), DUVUZO_RECNOTFOUND);
}

class Cloning : public BlobTest {};

TEST_F(Cloning, ACloneKeepsValuesButNotTheAutoIncrement) {
    TableDescription description;
    description.Fields = Numbered(
        {Field("Id", dtInteger, 0, sdtAutoInc), Field("Name", dtString, 20), Field("Notes", dtBlob, 0, sdtMemo)});
    description.Indexes[0].KeyFields[0] = 1;
    Create("notas", description, true);
    TDataCursor &cursor = OpenNotes();
    // The 0xAB filling shows whether a refused clone wrote anything: with the table still empty
    // there is no current record, and the buffer must stay as it was.
    std::vector<uint8_t> copy(size_t(cursor.RecordSize()), 0xAB);
    EXPECT_EQ(cursor.CloneCurrentRecord(copy.data()), DUVUZO_NOCURRREC);
    EXPECT_EQ(copy, std::vector<uint8_t>(copy.size(), 0xAB));

    TDataCursor &writer = OpenNotes();
    TableBuilder builder(writer);
    // Ends as the number of the second insert, so the memo goes to the record with Id 2.
    int32_t number = 0;
    for (int32_t id : {1, 2})
        number = builder.Insert([&](TDataCursor &Cursor, uint8_t *Record) {
            Cursor.PutField(1, Record, &id);
            Cursor.PutField(2, Record, "dois");
        });
    const std::string text = Noise(1500, 3);
    ASSERT_EQ(WriteMemo(writer, number, text), 0);

    // Stepping back from the end lands on the last record, the one with the memo.
    cursor.SetToEnd();
    ASSERT_EQ(cursor.GetPriorRecord(nullptr), 0);
    ASSERT_EQ(cursor.CloneCurrentRecord(copy.data()), 0);
    bool blank = false;
    cursor.GetField(1, copy.data(), nullptr, blank);
    EXPECT_TRUE(blank);
    char name[21] = {};
    cursor.GetField(2, copy.data(), name, blank);
    EXPECT_STREQ(name, "dois");
    int32_t size = 0;
    // The size is asked for first, so that the string can be allocated before the blob is read
    // into it.
    cursor.GetBlobSize(3, copy.data(), size, false);
    std::string cloned(size_t(size), '\0');
    int32_t actual = 0;
    cursor.GetBlob(3, copy.data(), 0, cloned.data(), size, actual, false);
    EXPECT_EQ(cloned, text);
    // Only the copy's value is open; the current record's was let go.
    EXPECT_EQ(cursor.BlobBuffers().Count(), 1u);
    EXPECT_FALSE(cursor.ValidBlobHandle(3, cursor.GetCurrentRecordBuffer(), false));
    // The copy holds an open blob value of its own, which has to be released through the copy's
    // buffer.
    cursor.FreeBlob(3, copy.data(), false, false);
}

} // namespace
} // namespace engine::testing
