// Block changes: the add and update blocks with BLOB values of every size,
// a parameter block that does not fit the fields, and records another
// process deleted or changed, or whose key another record holds: each
// record's outcome comes back in its buffer, and the block goes on.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>

#include "engine/cursors/field_params.h"
#include "engine/storage/errors/engine_error.h"
#include "record_changes_fixture.h"

namespace engine {
namespace {

using namespace engine::testing;

class RecordBlockChanges : public RecordChangeTest {
protected:
    // The parameter block of Values, the memo's entry naming Notes.
    static std::vector<uint8_t> Params(TDataCursor &Cursor, const Item &Values, std::span<const uint8_t> Notes) {
        std::vector<uint8_t> block;
        for (uint16_t number = 1; number <= Cursor.FieldCount(); ++number) {
            const TFieldDefinition &field = *Cursor.GetFieldDefinition(number);
            std::vector<uint8_t> value(field.DataSize, 0);
            switch (number) {
            case ItemNotes:
                AppendBlobParam(block, Notes);
                continue;
            case ItemCode:
                std::memcpy(value.data(), &Values.Code, sizeof Values.Code);
                break;
            case ItemShelf:
                std::memcpy(value.data(), &Values.Shelf, sizeof Values.Shelf);
                break;
            default:
                std::memcpy(value.data(), Values.Name.data(), Values.Name.size());
            }
            AppendFieldParam(block, field, value.data());
        }
        return block;
    }

    // The memo of a record buffer, read through a handle of its own.
    static std::vector<uint8_t> MemoIn(TDataCursor &Cursor, std::vector<uint8_t> Record) {
        int32_t size = 0;
        Cursor.OpenBlob(ItemNotes, Record.data(), bmReadOnly, false, false, size);
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        int32_t actual = 0;
        Cursor.GetBlob(ItemNotes, Record.data(), 0, bytes.data(), size, actual, false);
        Cursor.FreeBlob(ItemNotes, Record.data(), false, false);
        bytes.resize(size_t(actual));
        return bytes;
    }

    // The record a bookmark leads to, as the cursor reads it.
    static std::vector<uint8_t> RecordAt(TDataCursor &Cursor, std::span<const uint8_t> Bookmark) {
        std::vector<uint8_t> record(size_t(Cursor.RecordSize()));
        EXPECT_TRUE(Cursor.SetToBookmark(Bookmark, false));
        EXPECT_EQ(Cursor.GetCurrentRecord(record.data(), false), 0);
        return record;
    }

    static std::vector<uint8_t> Bytes(size_t Size, uint8_t Seed) {
        std::vector<uint8_t> bytes(Size);
        for (size_t i = 0; i < Size; ++i)
            bytes[i] = uint8_t('a' + (i * 7 + Seed) % 26);
        return bytes;
    }
};

// Status and code a block change left in a record buffer; a record handled
// keeps its number where the code would stand (0 here).
std::pair<uint8_t, int32_t> Outcome(std::span<const uint8_t> Record) {
    const uint8_t status = TDataCursor::GetRecordStatus(Record.data());
    return {status, status == BlockRecordHandled ? 0 : TDataCursor::GetRecordNo(Record.data())};
}

// BLOB values of no bytes, of a block's room and around it, and of 1 MB
// are stored whole by an add block and replaced whole by an update block;
// the record and bookmark handed back are the stored ones in each order,
// and no value is left open.
TEST_F(RecordBlockChanges, BlobValuesOfEverySizeLandWhole) {
    MakeItems();
    TDataCursor &cursor = OpenItems();
    const size_t room = size_t(cursor.BlobBlockBufferSize());
    const std::vector<size_t> sizes = {0, 1, room - 1, room, room + 1, 3 * room + 7, size_t(1) << 20};
    for (size_t i = 0; i < sizes.size(); ++i) {
        const size_t size = sizes[i];
        SCOPED_TRACE("BLOB of " + std::to_string(size));
        // Bookmarks of the primary index, of one whose key ends in the
        // record ID, and of physical order.
        cursor.SetIndexPos(std::array<int32_t, 3>{0, 1, NoIndexPos}[i % 3]);
        const std::vector<uint8_t> notes = Bytes(size, uint8_t(i));
        const Item item{.Code = int32_t(100 + i), .Name = "bloco", .Shelf = int32_t(i)};
        std::vector<uint8_t> record(size_t(cursor.RecordSize()));
        std::vector<uint8_t> bookmark(size_t(cursor.GetBookmarkSize()));
        cursor.InitRecord(record.data());
        int32_t added = -1;
        cursor.AddRecordBlock(added, Params(cursor, item, notes), record, bookmark);
        ASSERT_EQ(added, 1);
        EXPECT_EQ(TDataCursor::GetRecordStatus(record.data()), BlockRecordHandled);
        EXPECT_EQ(cursor.BlobBuffers().Count(), 0u);
        EXPECT_EQ(RecordAt(cursor, bookmark), record);
        EXPECT_EQ(CodeIn(cursor, record), item.Code);
        EXPECT_EQ(MemoIn(cursor, record), notes);

        // Replaced by a value of another size, from the record handed back.
        const std::vector<uint8_t> other = Bytes(sizes[sizes.size() - 1 - i], uint8_t(i + 3));
        int32_t updated = -1;
        cursor.UpdateRecordBlock(updated,
                                 Params(cursor, {.Code = item.Code, .Name = "outro", .Shelf = item.Shelf}, other),
                                 record, bookmark);
        ASSERT_EQ(updated, 1);
        EXPECT_EQ(TDataCursor::GetRecordStatus(record.data()), BlockRecordHandled);
        EXPECT_EQ(cursor.BlobBuffers().Count(), 0u);
        EXPECT_FALSE(cursor.RecordIsLocked());
        EXPECT_EQ(RecordAt(cursor, bookmark), record);
        EXPECT_EQ(MemoIn(cursor, record), other);
    }
    EXPECT_EQ(cursor.DataTable()->RecordCount(), int32_t(sizes.size()));
    ExpectValid(cursor);
}

// An add block that fails leaves no record, edit or BLOB value behind and
// reports the failure's code.
TEST_F(RecordBlockChanges, AFailedAddIsReportedAndLeavesNothing) {
    MakeItems({{.Code = 1, .Name = "um", .Shelf = 10}});
    TDataCursor &cursor = OpenItems();
    const std::vector<uint8_t> notes = Bytes(300, 1);
    struct Case {
        const char *Name;
        std::function<std::vector<uint8_t>(TDataCursor &)> Block;
        int32_t Code;
    };
    const std::vector<Case> cases = {
        {"a shelf another record holds",
         [&](TDataCursor &C) { return Params(C, {.Code = 2, .Name = "dois", .Shelf = 10}, notes); }, DUVUZO_KEYVIOL},
        {"a block that ends before the last field",
         [&](TDataCursor &C) {
             std::vector<uint8_t> block = Params(C, {.Code = 2, .Name = "dois", .Shelf = 20}, notes);
             block.pop_back();
             return block;
         },
         DUVUZO_OUTOFRANGE},
        {"a BLOB entry of a negative size",
         [&](TDataCursor &C) {
             std::vector<uint8_t> block = Params(C, {.Code = 2, .Name = "dois", .Shelf = 20}, notes);
             const int32_t negative = -5;
             const size_t entry = 1 + 4 + C.GetFieldDefinition(ItemName)->DataSize + 1;
             std::memcpy(block.data() + entry + 1, &negative, sizeof negative);
             return block;
         },
         DUVUZO_INVALIDBLOBLEN},
    };
    const std::string before = Dump(cursor);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint8_t> record(size_t(cursor.RecordSize()));
        std::vector<uint8_t> bookmark(size_t(cursor.GetBookmarkSize()));
        cursor.InitRecord(record.data());
        int32_t added = -1;
        cursor.AddRecordBlock(added, c.Block(cursor), record, bookmark);
        EXPECT_EQ(added, 0);
        EXPECT_EQ(Outcome(record), std::make_pair(BlockRecordFailed, c.Code));
        EXPECT_EQ(cursor.BlobBuffers().Count(), 0u);
        EXPECT_EQ(Dump(cursor), before);
    }
}

// Another process deletes record 2 and changes record 3 after this one read
// the block; record 1's new shelf is record 4's. Every record of a block
// gets its own outcome, and the ones after a failure are still handled.
TEST_F(RecordBlockChanges, FailuresOfOneRecordAreReportedNotRaised) {
    enum Kind { Refresh, Update, Delete };
    struct Case {
        const char *Name;
        Kind Change;
        std::vector<std::pair<uint8_t, int32_t>> Outcomes;
        int32_t RecordsLeft;
    };
    const std::vector<Case> cases = {
        {"refresh",
         Refresh,
         {{BlockRecordHandled, 0},
          {BlockRecordGone, DUVUZO_KEYORRECDELETED},
          {BlockRecordHandled, 0},
          {BlockRecordHandled, 0}},
         3},
        {"update",
         Update,
         {{BlockRecordFailed, DUVUZO_KEYVIOL},
          {BlockRecordGone, DUVUZO_KEYORRECDELETED},
          {BlockRecordFailed, DUVUZO_KEYORRECDELETED},
          {BlockRecordHandled, 0}},
         3},
        {"delete",
         Delete,
         {{BlockRecordGone, 0},
          {BlockRecordGone, DUVUZO_KEYORRECDELETED},
          {BlockRecordFailed, DUVUZO_KEYORRECDELETED},
          {BlockRecordGone, 0}},
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        MakeItems({{.Code = 1, .Name = "um", .Shelf = 10},
                   {.Code = 2, .Name = "dois", .Shelf = 20},
                   {.Code = 3, .Name = "tres", .Shelf = 30},
                   {.Code = 4, .Name = "quatro", .Shelf = 40}});
        FCursors.clear();
        TDataCursor &cursor = OpenItems();
        const size_t recordSize = size_t(cursor.RecordSize()), bookmarkSize = size_t(cursor.GetBookmarkSize());
        std::vector<uint8_t> records(4 * recordSize), bookmarks(4 * bookmarkSize);
        int32_t count = 4;
        ASSERT_EQ(cursor.ReadFirstRecordBlock(count, records, bookmarks), 0);
        ASSERT_EQ(count, 4);

        ChildProcess other(FComponent, [this](ChildProcess &) {
            TDataSession &session = *StartDataSession(Engine());
            TDataCursor &theirs = OpenItems(false, &Database(&session));
            std::vector<uint8_t> buffer = Current(theirs, 2);
            theirs.DeleteRecord(buffer.data(), false);
            buffer = Edit(theirs, 3);
            Fill(theirs, buffer, {.Code = 3, .Name = "deles", .Shelf = 30});
            theirs.ModifyRecord(buffer.data(), true, false, false);
            FCursors.clear();
            return 0;
        });
        ASSERT_EQ(other.Join(), 0);

        auto record = [&](int32_t Slot) {
            return std::span<uint8_t>(records).subspan(size_t(Slot) * recordSize, recordSize);
        };
        auto bookmark = [&](int32_t Slot) {
            return std::span<uint8_t>(bookmarks).subspan(size_t(Slot) * bookmarkSize, bookmarkSize);
        };
        switch (c.Change) {
        case Refresh:
            cursor.RefreshRecordBlock(4, records, bookmarks);
            break;
        case Update:
            for (int32_t slot = 0; slot < 4; ++slot) {
                const int32_t code = slot + 1;
                const Item values{.Code = code, .Name = "novo", .Shelf = code == 1 ? 40 : code * 100};
                int32_t updated = -1;
                cursor.UpdateRecordBlock(updated, Params(cursor, values, {}), record(slot), bookmark(slot));
                EXPECT_EQ(updated, Outcome(record(slot)).first == BlockRecordHandled ? 1 : 0) << slot;
            }
            // No failed record keeps the lock of its edit.
            for (int32_t number = 1; number <= 4; ++number)
                EXPECT_FALSE(cursor.DataTable()->CheckForRecordLock(number)) << number;
            break;
        case Delete: {
            int32_t deleted = -1;
            cursor.DeleteRecordBlock(4, deleted, records, bookmarks);
            EXPECT_EQ(deleted, 2);
            break;
        }
        }
        for (int32_t slot = 0; slot < 4; ++slot)
            EXPECT_EQ(Outcome(record(slot)), c.Outcomes[size_t(slot)]) << slot;
        EXPECT_EQ(cursor.DataTable()->RecordCount(), c.RecordsLeft);
        if (c.Change == Refresh) {
            // The changed record as it now stands, the deleted one's slot
            // zero-filled past its outcome.
            EXPECT_EQ(RecordAt(cursor, bookmark(2)), std::vector<uint8_t>(record(2).begin(), record(2).end()));
            const std::span<uint8_t> gone = record(1).subspan(5);
            EXPECT_TRUE(std::ranges::all_of(gone, [](uint8_t Byte) { return Byte == 0; }));
        }
        ExpectValid(cursor);
        FCursors.clear();
    }
}

} // namespace
} // namespace engine
