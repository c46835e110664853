// The table's read lock while filters nest the cursors' operations: a scan
// keeps its hold through every operation its records start (a memo
// condition of another filter, a second cursor of the table read, a
// record cloned), no read byte is left once each operation returns, and a
// writer in another process gets through at the scan's pacing points.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <thread>

#include "blob_fixture.h"
#include "engine/cursors/field_params.h"
#include "engine/cursors/filter.h"
#include "engine/sessions/data_session.h"
#include "engine/sessions/directory_locks.h"

namespace engine::testing {
namespace {

constexpr int32_t Rows = 40;

class ReadHoldsTest : public BlobTest {
protected:
    void SetUp() override {
        BlobTest::SetUp();
        FillNotes();
    }

    // "notas" made again with its rows; the cursors open on it close.
    void FillNotes() {
        FCursors.clear();
        FSession->SetStrictChangeDetection(false);
        MakeNotes({});
        TDataCursor &writer = OpenNotes(true);
        std::vector<uint8_t> record(static_cast<size_t>(writer.RecordSize()));
        for (int32_t code = 1; code <= Rows; ++code) {
            const std::string memo = "memo " + std::to_string(code);
            writer.InitRecord(record.data());
            writer.PutField(1, record.data(), &code);
            int32_t size = 0;
            writer.OpenBlob(NotesField, record.data(), bmReadWrite, false, false, size);
            writer.PutBlob(NotesField, record.data(), 0, memo.data(), static_cast<int32_t>(memo.size()), false);
            writer.AppendRecord(record.data(), false, true, false, false, false);
        }
        FCursors.clear();
        FSession->SetStrictChangeDetection(true);
    }

    // Whether any byte of the table's read range in the lock file is
    // locked, asked through a descriptor of the test's own.
    bool ReadRangeHeld(TDataCursor &Cursor) {
        const TDataTableLocks &locks = *Cursor.DataTable()->DataTableLocks();
        const int fd = ::open(PathOf("duvuzo.lck").c_str(), O_RDONLY);
        EXPECT_GE(fd, 0);
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        probe.l_start = Engine().ReadLockByte() - int64_t(locks.TableID()) * Engine().ReadLockRange();
        probe.l_len = Engine().ReadLockRange();
        EXPECT_EQ(::fcntl(fd, F_OFD_GETLK, &probe), 0);
        ::close(fd);
        return probe.l_type != F_UNLCK;
    }
};

// What a record of the scan starts on the second cursor.
struct NestedCase {
    const char *Name;
    std::function<void(TDataCursor &Second, int32_t RecordNum)> Run;
};

void PrintTo(const NestedCase &Case, std::ostream *Out) {
    *Out << Case.Name;
}

void MemoFilter(TDataCursor &Second, int32_t RecordNum) {
    TFilter *filter = nullptr;
    const std::string text = "Notes = 'memo " + std::to_string(RecordNum) + "'";
    Second.AddFilter(0, text.c_str(), nullptr, false, {}, false, true, false, false, filter);
    Second.ActivateFilter(filter);
    EXPECT_EQ(Second.GetRecordCount(), 1);
    Second.DropFilter(filter);
}

void ReadWithMemo(TDataCursor &Second, int32_t /*RecordNum*/) {
    std::vector<uint8_t> record(static_cast<size_t>(Second.RecordSize()));
    Second.SetToBegin();
    ASSERT_EQ(Second.GetNextRecord(record.data()), 0);
    int32_t size = 0;
    Second.OpenBlob(NotesField, record.data(), bmReadOnly, false, false, size);
    EXPECT_EQ(size, 6);
    Second.FreeBlob(NotesField, record.data(), false, false);
}

void Clone(TDataCursor &Second, int32_t /*RecordNum*/) {
    std::vector<uint8_t> record(static_cast<size_t>(Second.RecordSize()));
    Second.SetToBegin();
    ASSERT_EQ(Second.GetNextRecord(record.data()), 0);
    ASSERT_EQ(Second.CloneCurrentRecord(record.data()), 0);
    int32_t size = 0;
    Second.OpenBlob(NotesField, record.data(), bmReadOnly, false, false, size);
    EXPECT_EQ(size, 6);
    Second.FreeBlob(NotesField, record.data(), false, false);
}

class NestedHolds : public ReadHoldsTest, public ::testing::WithParamInterface<NestedCase> {};

TEST_P(NestedHolds, AScanKeepsItsHoldThroughWhatItsRecordsStart) {
    TDataCursor &scanned = OpenNotes();
    TDataCursor &second = OpenNotes();
    // A pacing point before every record, in the scan and in the scans
    // nested in it: each lets the lock go and takes it back with all its
    // holds, however soon after the one before.
    Engine().SetMaxReadLockCount(Rows);
    scanned.SetScanPauseGap({});
    second.SetScanPauseGap({});
    int32_t seen = 0;
    int32_t kept = 0;
    TFilter *filter = nullptr;
    scanned.AddFilter(
        0, nullptr, nullptr, false,
        [&](TCallbackClientData, int32_t, const uint8_t *, int32_t RecordNum) {
            ++seen;
            const bool before = ReadRangeHeld(scanned);
            GetParam().Run(second, RecordNum);
            kept += before && ReadRangeHeld(scanned) ? 1 : 0;
            return RecordNum % 2 == 0;
        },
        false, true, false, false, filter);
    scanned.ActivateFilter(filter);
    Engine().SetMaxReadLockCount(100);
    // An active callback filter is evaluated again at each change check
    // under strict detection: every pass counts.
    EXPECT_GE(seen, Rows);
    EXPECT_EQ(kept, seen);
    EXPECT_FALSE(ReadRangeHeld(scanned));
    EXPECT_EQ(scanned.GetRecordCount(), Rows / 2);
    EXPECT_FALSE(ReadRangeHeld(scanned));
    GetParam().Run(second, 3);
    EXPECT_FALSE(ReadRangeHeld(scanned));
}

INSTANTIATE_TEST_SUITE_P(Cases, NestedHolds,
                         ::testing::Values(NestedCase{"MemoConditionFilter", MemoFilter},
                                           NestedCase{"SecondCursorWithMemo", ReadWithMemo},
                                           NestedCase{"CloneOfARecord", Clone}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// Under strict detection an active callback filter refreshes its cursor at
// every change check. The checks that the cursor's own filters start while
// they evaluate a record (a memo condition's BLOB, a callback reading the
// record's BLOB through the same cursor) must not refresh it from within:
// the callback never runs inside itself, a change costs as many callback
// runs as with a condition that reads no BLOB, and the view is that of the
// two conditions after every change made through the cursor.
TEST_F(ReadHoldsTest, FiltersReadingTheCursorsBlobsDoNotRefreshItFromWithin) {
    struct Outcome {
        std::vector<int32_t> Codes;
        int32_t Calls = 0;
        int32_t Deepest = 0;
    };
    auto run = [&](const char *Condition) {
        Outcome outcome;
        TDataCursor &cursor = OpenNotes();
        int32_t depth = 0;
        TFilter *condition = nullptr;
        TFilter *callback = nullptr;
        cursor.AddFilter(0, Condition, nullptr, false, {}, false, true, false, false, condition);
        cursor.AddFilter(
            0, nullptr, nullptr, false,
            [&](TCallbackClientData, int32_t Size, const uint8_t *Record, int32_t) {
                ++outcome.Calls;
                outcome.Deepest = std::max(outcome.Deepest, ++depth);
                std::vector<uint8_t> copy(Record, Record + Size);
                int32_t size = 0;
                cursor.OpenBlob(NotesField, copy.data(), bmReadOnly, false, false, size);
                cursor.FreeBlob(NotesField, copy.data(), false, false);
                --depth;
                // Codes 10 and up have two-digit memos.
                return size == 7;
            },
            false, true, false, false, callback);
        cursor.ActivateFilter(nullptr);
        std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
        auto setMemo = [&](const std::string &Memo) {
            int32_t size = 0;
            cursor.OpenBlob(NotesField, record.data(), bmReadWrite, false, false, size);
            cursor.TruncateBlob(NotesField, record.data(), 0, false);
            cursor.PutBlob(NotesField, record.data(), 0, Memo.data(), static_cast<int32_t>(Memo.size()), false);
        };
        // Kept in the view, taken out of it, appended into it, deleted from it.
        const std::array<std::pair<int32_t, std::string>, 2> changes{{{12, "memo 1z"}, {15, "memo 5"}}};
        for (const auto &[number, memo] : changes) {
            cursor.SetCurrentRecord(number);
            EXPECT_EQ(cursor.GetCurrentRecord(record.data(), false), 0);
            EXPECT_EQ(cursor.GetCurrentRecord(record.data(), true), 0);
            setMemo(memo);
            cursor.ModifyRecord(record.data(), true, true, false);
        }
        cursor.InitRecord(record.data());
        const int32_t code = 41;
        cursor.PutField(1, record.data(), &code);
        setMemo("memo 1q");
        cursor.AppendRecord(record.data(), true, true, false, false, false);
        cursor.SetCurrentRecord(11);
        EXPECT_EQ(cursor.GetCurrentRecord(record.data(), false), 0);
        cursor.DeleteRecord(record.data(), true);
        EXPECT_EQ(cursor.GetRecordCount(), 9);
        cursor.SetToBegin();
        while (cursor.GetNextRecord(record.data()) == 0) {
            int32_t value = 0;
            bool blank = false;
            cursor.GetField(1, record.data(), &value, blank);
            outcome.Codes.push_back(value);
        }
        EXPECT_FALSE(ReadRangeHeld(cursor));
        return outcome;
    };
    const Outcome memo = run("Notes LIKE 'memo 1%'");
    EXPECT_EQ(memo.Codes, (std::vector<int32_t>{10, 12, 13, 14, 16, 17, 18, 19, 41}));
    EXPECT_EQ(memo.Deepest, 1);
    // Rows chosen without reading a BLOB: the records whose memo begins
    // "memo 1" before the changes, and the one appended.
    FillNotes();
    const Outcome plain = run("Code = 1 OR (Code >= 10 AND Code <= 19) OR Code = 41");
    EXPECT_EQ(plain.Codes, memo.Codes);
    EXPECT_EQ(memo.Calls, plain.Calls);
}

// Loose change detection: an operation that took no hold leaves an outer
// hold where it is.
TEST_F(ReadHoldsTest, ALooseOperationInsideAHoldReleasesNothing) {
    FSession->SetStrictChangeDetection(false);
    TDataCursor &scanned = OpenNotes();
    TDataCursor &second = OpenNotes();
    Engine().SetMaxReadLockCount(1);
    int32_t kept = 0;
    TFilter *filter = nullptr;
    scanned.AddFilter(
        0, nullptr, nullptr, false,
        [&](TCallbackClientData, int32_t, const uint8_t *, int32_t RecordNum) {
            second.ReadLockTable();
            MemoFilter(second, RecordNum);
            ReadWithMemo(second, RecordNum);
            kept += ReadRangeHeld(scanned) ? 1 : 0;
            second.ReadUnlockTable();
            return true;
        },
        false, true, false, false, filter);
    scanned.ActivateFilter(filter);
    Engine().SetMaxReadLockCount(100);
    EXPECT_EQ(kept, Rows);
    EXPECT_FALSE(ReadRangeHeld(scanned));
}

// A writer in another process appends while a long scan runs: it gets
// through at the scan's pacing points, the scan holds its read lock again
// after each of them (under strict detection no read takes it), and the
// scan ends with no hold.
TEST_F(ReadHoldsTest, AForkedWriterCompletesItsAppendsDuringALongScan) {
    const std::string done = PathOf("appended");
    ChildProcess writer(FComponent, [&](ChildProcess &Child) {
        // Each append waits for a pacing point of the scan.
        Engine().SetWriteLockRetries(20000);
        TDataDirectory &db = Database(StartDataSession(Engine()));
        std::unique_ptr<TDataCursor> cursor = NewCursor("notas", false, &db);
        cursor->OpenCursor();
        if (Child.WaitForParent() != 'g')
            return 2;
        std::vector<uint8_t> record(static_cast<size_t>(cursor->RecordSize()));
        for (int32_t code = 1000; code < 1005; ++code) {
            cursor->InitRecord(record.data());
            cursor->PutField(1, record.data(), &code);
            cursor->AppendRecord(record.data(), false, true, false, false, false);
        }
        std::FILE *marker = std::fopen(done.c_str(), "w");
        std::fclose(marker);
        return 0;
    });
    TDataCursor &scanned = OpenNotes();
    // A pacing point before every record but the first; taking the lock
    // again waits for an append to finish.
    Engine().SetMaxReadLockCount(Rows);
    Engine().SetReadLockRetries(20000);
    int32_t seen = 0;
    int32_t held = 0;
    int32_t doneAt = 0;
    bool told = false;
    TFilter *filter = nullptr;
    scanned.AddFilter(
        0, nullptr, nullptr, false,
        [&](TCallbackClientData, int32_t, const uint8_t *, int32_t) {
            ++seen;
            held += ReadRangeHeld(scanned) ? 1 : 0;
            // Strict detection with a callback filter builds the view
            // again at later checks: the writer starts once.
            if (!told) {
                writer.Tell('g');
                told = true;
            }
            // The writer can only get through between records.
            for (int i = 0; i < 100 && doneAt == 0; ++i) {
                if (std::filesystem::exists(done))
                    doneAt = seen;
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return true;
        },
        false, true, false, false, filter);
    scanned.ActivateFilter(filter);
    Engine().SetMaxReadLockCount(100);
    EXPECT_EQ(writer.Join(), 0);
    // Done within the first pass over the records, after its start.
    EXPECT_GT(doneAt, 1);
    EXPECT_LE(doneAt, Rows);
    EXPECT_EQ(held, seen);
    EXPECT_FALSE(ReadRangeHeld(scanned));
    scanned.DropFilter(nullptr);
    EXPECT_EQ(scanned.GetRecordCount(), Rows + 5);
    EXPECT_FALSE(ReadRangeHeld(scanned));
}

} // namespace
} // namespace engine::testing

namespace engine::testing {
namespace {

// Every block call, reads and changes alike, runs its single-record
// operations inside its own hold and leaves no read byte held when it
// returns.
TEST_F(ReadHoldsTest, RecordBlocksLeaveNoReadHeld) {
    TDataCursor &cursor = OpenNotes();
    const size_t recordSize = size_t(cursor.RecordSize()), bookmarkSize = size_t(cursor.GetBookmarkSize());
    std::vector<uint8_t> records(5 * recordSize), bookmarks(5 * bookmarkSize);
    std::vector<uint8_t> record(recordSize), bookmark(bookmarkSize);
    const std::string memo = "memo de bloco";
    auto params = [&](int32_t Code) {
        std::vector<uint8_t> block;
        AppendFieldParam(block, *cursor.GetFieldDefinition(1), &Code);
        const std::vector<uint8_t> name(cursor.GetFieldDefinition(2)->DataSize, 0);
        AppendFieldParam(block, *cursor.GetFieldDefinition(2), name.data());
        AppendBlobParam(block, std::span(reinterpret_cast<const uint8_t *>(memo.data()), memo.size()));
        return block;
    };
    int32_t count = 0;
    // A capacity of five, which the read turns into the records delivered.
    auto five = [&]() -> int32_t & { return count = 5; };
    struct Case {
        const char *Name;
        std::function<void()> Run;
    };
    const std::vector<Case> cases = {
        {"first", [&] { cursor.ReadFirstRecordBlock(five(), records, bookmarks); }},
        {"next", [&] { cursor.ReadNextRecordBlock(five(), records, bookmarks); }},
        {"prior", [&] { cursor.ReadPriorRecordBlock(five(), records, bookmarks); }},
        {"last", [&] { cursor.ReadLastRecordBlock(five(), records, bookmarks); }},
        {"absolute", [&] { cursor.ReadAbsoluteRecordBlock(10, five(), records, bookmarks); }},
        {"bookmark",
         [&] {
             const std::vector<uint8_t> first(bookmarks.begin(), bookmarks.begin() + ptrdiff_t(bookmarkSize));
             cursor.ReadBookmarkRecordBlock(0, first, true, five(), records, bookmarks);
         }},
        {"refresh", [&] { cursor.RefreshRecordBlock(5, records, bookmarks); }},
        {"add",
         [&] {
             cursor.InitRecord(record.data());
             cursor.AddRecordBlock(count, params(100), record, bookmark);
             EXPECT_EQ(count, 1);
         }},
        {"update",
         [&] {
             cursor.UpdateRecordBlock(count, params(101), record, bookmark);
             EXPECT_EQ(count, 1);
         }},
        {"delete",
         [&] {
             cursor.DeleteRecordBlock(1, count, record, bookmark);
             EXPECT_EQ(count, 1);
         }},
    };
    for (const Case &c : cases) {
        c.Run();
        EXPECT_FALSE(ReadRangeHeld(cursor)) << c.Name;
    }
    EXPECT_EQ(cursor.DataTable()->RecordCount(), Rows);
}

} // namespace
} // namespace engine::testing
