// Block reads: the edge cases of a block against the view's ends, and a
// model in which blocks of every size read from random places over filters,
// a range, physical and index order hold exactly the records and bookmarks
// that walking record by record gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "../storage/error_of.h"
#include "engine/storage/errors/engine_error.h"
#include "navigation_fixture.h"

namespace engine::testing {
namespace {

// A block of Capacity records and bookmarks of a cursor, as a client holds it.
struct Block {
    // Both buffers start as 0xEE, so a slot the read never touched can be told from one it
    // zero-filled. Count starts as the capacity: it goes into a read as the number wanted and
    // comes back as the number delivered.
    Block(TDataCursor &Cursor, int32_t Capacity)
        : RecordSize(size_t(Cursor.RecordSize())), BookmarkSize(size_t(Cursor.GetBookmarkSize())),
          Records(RecordSize * size_t(Capacity), 0xEE), Bookmarks(BookmarkSize * size_t(Capacity), 0xEE),
          Count(Capacity) {}
    // Slots count from 0 and the span looks into Records without copying: with 40-byte records,
    // slot 2 is bytes 80 to 119. It holds only until the next read overwrites the buffer.
    std::span<uint8_t> Record(int32_t Slot) {
        return std::span<uint8_t>(Records).subspan(Slot * RecordSize, RecordSize);
    }
    std::span<uint8_t> Bookmark(int32_t Slot) {
        return std::span<uint8_t>(Bookmarks).subspan(Slot * BookmarkSize, BookmarkSize);
    }
    // These two must stay declared before the vectors. Members are initialised in declaration
    // order, and the vectors' lengths are computed from these sizes.
    size_t RecordSize, BookmarkSize;
    std::vector<uint8_t> Records, Bookmarks;
    // Passed by reference to each read, which overwrites it. Set it again before using the block
    // for another read, or that read asks only for as many as the last one delivered.
    int32_t Count;
};

// Takes the code from the bytes given, using the cursor only to decode field 1, so it works on any
// slot of a block wherever the cursor stands. The blank flag is dropped.
int32_t CodeInRecord(TDataCursor &Cursor, std::span<const uint8_t> Record) {
    int32_t code = 0;
    bool blank = true;
    Cursor.GetField(1, Record.data(), &code, blank);
    return code;
}

// The codes of the records delivered, after checking that the slots past
// them are zero-filled and each bookmark leads back to its record.
std::vector<int32_t> Delivered(TDataCursor &Cursor, Block &B, int32_t Capacity) {
    std::vector<int32_t> codes;
    for (int32_t slot = 0; slot < B.Count; ++slot)
        codes.push_back(CodeInRecord(Cursor, B.Record(slot)));
    // With a capacity of 10 and 3 delivered, slots 3 to 9 must be all zeros. The 0xEE fill makes
    // this fail if the read leaves them alone.
    for (int32_t slot = B.Count; slot < Capacity; ++slot) {
        EXPECT_TRUE(std::ranges::all_of(B.Record(slot), [](uint8_t Byte) { return Byte == 0; })) << slot;
        EXPECT_TRUE(std::ranges::all_of(B.Bookmark(slot), [](uint8_t Byte) { return Byte == 0; })) << slot;
    }
    return codes;
}

class RecordBlocks : public NavigationTest {
protected:
    // A table of Codes appended in their order, so that physical order and
    // the order of codes agree; a cursor on it.
    TDataCursor &CodesTable(const std::string &Name, const std::vector<int32_t> &Codes) {
        // Codes must differ when a test relies on one record per code; this helper does not check
        // it.
        MakeNavTable(Name);
        {
            // The inner scope ends the builder before the table is opened again for the caller.
            TableBuilder builder(OpenRows(Name));
            for (int32_t code : Codes)
                Add(builder, {.Code = code, .Group = 0, .Name = "x"});
        }
        return OpenRows(Name);
    }
};

// Part of the view's ends: counts short of the capacity, the order of a
// backward block, offsets and bookmarks past either end. Codes 1 to 8 lie in
// the same order physically and in the primary index.
TEST_F(RecordBlocks, BlocksAgainstTheEndsOfTheView) {
    // Code n is also record number n here, so the expected lists in the cases can be read as
    // positions, and the same lists serve both orders.
    TDataCursor &cursor = CodesTable("estoque", {1, 2, 3, 4, 5, 6, 7, 8});
    // Moves the cursor to the record to take its bookmark, so a caller has to place the cursor
    // again afterwards.
    auto bookmarkOf = [&](int32_t Code) {
        cursor.SetToRecordNumber(Code);
        std::vector<uint8_t> bookmark(size_t(cursor.GetBookmarkSize()));
        cursor.GetBookmark(bookmark);
        return bookmark;
    };
    using TRead = std::function<uint16_t(TDataCursor &, int32_t &, Block &)>;
    // The number is captured by value because the returned function runs long after this call has
    // ended.
    auto at = [](int32_t Number) { return [=](TDataCursor &C) { C.SetToRecordNumber(Number); }; };
    // N and the block arrive separately, but N is the block's own Count. The buffers are passed
    // whole, so their size is always the full capacity.
    auto first = [](TDataCursor &C, int32_t &N, Block &B) { return C.ReadFirstRecordBlock(N, B.Records, B.Bookmarks); };
    auto next = [](TDataCursor &C, int32_t &N, Block &B) { return C.ReadNextRecordBlock(N, B.Records, B.Bookmarks); };
    auto prior = [](TDataCursor &C, int32_t &N, Block &B) { return C.ReadPriorRecordBlock(N, B.Records, B.Bookmarks); };
    auto last = [](TDataCursor &C, int32_t &N, Block &B) { return C.ReadLastRecordBlock(N, B.Records, B.Bookmarks); };
    auto absolute = [](int32_t Offset) {
        return [=](TDataCursor &C, int32_t &N, Block &B) {
            return C.ReadAbsoluteRecordBlock(Offset, N, B.Records, B.Bookmarks);
        };
    };
    // The code and offset are copied, as they die when this call returns. The bookmark helper is
    // held by reference, which works because it lives in the test body as long as the cases do.
    auto fromBookmark = [&](int32_t Code, int32_t Offset) {
        return [=, &bookmarkOf](TDataCursor &C, int32_t &N, Block &B) {
            // Taken when the case runs and not when the table of cases is built, since the loop
            // below changes the index and a bookmark has to belong to the order in use.
            const std::vector<uint8_t> bookmark = bookmarkOf(Code);
            // Moves away from the bookmarked record, so a correct result can only come from the
            // bookmark and not from where the helper left the cursor.
            C.SetToBegin();
            return C.ReadBookmarkRecordBlock(Offset, bookmark, false, N, B.Records, B.Bookmarks);
        };
    };
    // Result is 0 when the block was filled, or the end that was run into. Codes are in view order
    // for backward blocks too: prior 2 from record 6 gives 4, 5 and not 5, 4.
    struct Case {
        const char *Name;
        std::function<void(TDataCursor &)> Setup;
        TRead Read;
        int32_t Capacity;
        uint16_t Result;
        std::vector<int32_t> Codes;
    };
    // A bookmark block starts at the bookmark's position plus the offset: from 4, offset 3 starts
    // at 7 and delivers 7 and 8 before the end. Offset -5 falls before the view and starts at 1,
    // while offset 6 falls past it and delivers nothing. An exact fit, 8 of 8, reports no end;
    // asking for 9 does.
    const std::vector<Case> cases = {
        {"next 10 with 3 to follow", at(5), next, 10, DUVUZO_EOF, {6, 7, 8}},
        {"prior 10 with 3 before, ascending", at(4), prior, 10, DUVUZO_BOF, {1, 2, 3}},
        {"prior 2 from the middle", at(6), prior, 2, 0, {4, 5}},
        {"first 3", at(6), first, 3, 0, {1, 2, 3}},
        {"first exactly the view", at(6), first, 8, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"first one more than the view", at(6), first, 9, DUVUZO_EOF, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"last 3", at(2), last, 3, 0, {6, 7, 8}},
        {"last 10, ascending", at(2), last, 10, DUVUZO_BOF, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"next of none", at(2), next, 0, 0, {}},
        {"prior from before the first", [](TDataCursor &C) { C.SetToBegin(); }, prior, 4, DUVUZO_BOF, {}},
        {"next from after the last", [](TDataCursor &C) { C.SetToEnd(); }, next, 4, DUVUZO_EOF, {}},
        {"absolute from record 3", at(8), absolute(3), 2, 0, {3, 4}},
        {"absolute running out", at(1), absolute(7), 5, DUVUZO_EOF, {7, 8}},
        {"absolute past the view", at(1), absolute(9), 2, DUVUZO_EOF, {}},
        {"absolute from 1", at(5), absolute(1), 2, 0, {1, 2}},
        {"absolute from 0", at(5), absolute(0), 2, 0, {1, 2}},
        {"bookmark, offset 0: its own record first", at(1), fromBookmark(4, 0), 3, 0, {4, 5, 6}},
        {"bookmark, offset 1: the records after it", at(1), fromBookmark(4, 1), 3, 0, {5, 6, 7}},
        {"bookmark, offset 3", at(1), fromBookmark(4, 3), 10, DUVUZO_EOF, {7, 8}},
        {"bookmark, moved before the first", at(1), fromBookmark(4, -5), 2, 0, {1, 2}},
        {"bookmark, moved past the last", at(1), fromBookmark(4, 6), 2, DUVUZO_EOF, {}},
    };
    for (int32_t index : {int32_t(PrimaryIndexPos), int32_t(NoIndexPos)}) {
        cursor.SetIndexPos(index);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (index == NoIndexPos ? " (physical)" : " (index)"));
            // Places the cursor anew for every case, because the previous case and the bookmark
            // check below both leave it elsewhere.
            c.Setup(cursor);
            Block block(cursor, c.Capacity);
            EXPECT_EQ(c.Read(cursor, block.Count, block), c.Result);
            // The capacity comes from the case, since the block's Count now holds the number
            // delivered.
            EXPECT_EQ(Delivered(cursor, block, c.Capacity), c.Codes);
            // Goes to each bookmark and reads the record there, which proves that a bookmark in a
            // slot belongs to the record in the same slot.
            for (int32_t slot = 0; slot < block.Count; ++slot) {
                ASSERT_TRUE(cursor.SetToBookmark(block.Bookmark(slot), false));
                std::vector<uint8_t> record(size_t(cursor.RecordSize()));
                ASSERT_EQ(cursor.GetCurrentRecord(record.data(), false), 0);
                EXPECT_EQ(CodeInRecord(cursor, record), c.Codes[size_t(slot)]);
            }
        }
    }
}

// With no records, a forward read reports the end and a backward one the beginning, each with a
// count of 0. The count is set back to 5 between them, or the second read would ask for none.
TEST_F(RecordBlocks, AnEmptyTableAndABookmarkOfNoRecord) {
    TDataCursor &cursor = CodesTable("vazia", {});
    Block block(cursor, 5);
    EXPECT_EQ(cursor.ReadFirstRecordBlock(block.Count, block.Records, block.Bookmarks), DUVUZO_EOF);
    EXPECT_EQ(block.Count, 0);
    block.Count = 5;
    EXPECT_EQ(cursor.ReadLastRecordBlock(block.Count, block.Records, block.Bookmarks), DUVUZO_BOF);
    EXPECT_EQ(block.Count, 0);

    TDataCursor &few = CodesTable("poucos", {10, 20, 30});
    Block found(few, 2);
    const std::vector<int32_t> none = {};
    // The bookmark of a code between two records.
    std::vector<uint8_t> missing(size_t(few.GetBookmarkSize()), 0);
    // Starts from the real bookmark of the record with code 10 and overwrites only the key at its
    // front with code 15. The rest stays well formed, but the key now lies between 10 and 20 and
    // matches no record.
    few.SetToRecordNumber(1);
    few.GetBookmark(missing);
    const std::vector<uint8_t> key = CodeKey(15);
    std::copy(key.begin(), key.end(), missing.begin());
    few.SetToEnd();
    EXPECT_EQ(few.ReadBookmarkRecordBlock(0, missing, false, found.Count, found.Records, found.Bookmarks), DUVUZO_EOF);
    EXPECT_EQ(Delivered(few, found, 2), none);
}

// The cursor after a block: on the last record delivered, so that the next
// block goes on from there; a bookmark read with ResetPosition leaves it on
// the bookmark's record.
TEST_F(RecordBlocks, WhereTheCursorStandsAfterABlock) {
    TDataCursor &cursor = CodesTable("estoque", {1, 2, 3, 4, 5, 6});
    Block block(cursor, 4);
    // The block has room for 4 but asks for 2, which leaves the cursor on code 2 with records
    // still to follow.
    block.Count = 2;
    std::vector<uint8_t> record(size_t(cursor.RecordSize()));
    EXPECT_EQ(cursor.ReadFirstRecordBlock(block.Count, block.Records, block.Bookmarks), 0);
    ASSERT_EQ(cursor.GetCurrentRecord(record.data(), false), 0);
    EXPECT_EQ(CodeInRecord(cursor, record), 2);
    // A copy, because the reads below write into the very buffer this bookmark came from.
    const std::vector<uint8_t> second(block.Bookmark(1).begin(), block.Bookmark(1).end());

    // The order of the two rounds matters: the one with reset comes last and leaves the cursor on
    // code 2, which is where the next block below starts from.
    for (bool reset : {false, true}) {
        block.Count = 3;
        // Offset 1 from code 2 begins at 3, so both rounds deliver 3, 4, 5 and differ only in
        // where the cursor ends up: on 5, the last delivered, or back on 2.
        EXPECT_EQ(cursor.ReadBookmarkRecordBlock(1, second, reset, block.Count, block.Records, block.Bookmarks), 0);
        EXPECT_EQ(Delivered(cursor, block, 3), (std::vector<int32_t>{3, 4, 5}));
        ASSERT_EQ(cursor.GetCurrentRecord(record.data(), false), 0);
        EXPECT_EQ(CodeInRecord(cursor, record), reset ? 2 : 5) << reset;
    }
    block.Count = 4;
    EXPECT_EQ(cursor.ReadNextRecordBlock(block.Count, block.Records, block.Bookmarks), 0);
    EXPECT_EQ(Delivered(cursor, block, 4), (std::vector<int32_t>{3, 4, 5, 6}));
    block.Count = 4;
    // The next block ended on code 6, so the four before it are 2 to 5; the record stood on is not
    // delivered again.
    EXPECT_EQ(cursor.ReadPriorRecordBlock(block.Count, block.Records, block.Bookmarks), 0);
    EXPECT_EQ(Delivered(cursor, block, 4), (std::vector<int32_t>{2, 3, 4, 5}));
}

// Buffers that cannot hold the records asked for are refused before
// anything is written into them.
TEST_F(RecordBlocks, BuffersTooSmallAreRefused) {
    TDataCursor &cursor = CodesTable("estoque", {1, 2, 3});
    Block block(cursor, 2);
    const std::vector<uint8_t> untouched = block.Records;
    // Three records against room for two: both buffers are too short.
    int32_t count = 3;
    EXPECT_EQ(ErrorOf([&] { cursor.ReadFirstRecordBlock(count, block.Records, block.Bookmarks); }), DUVUZO_RECTOOBIG);
    count = 2;
    // Here the records fit and only the bookmark buffer is short, so the two sizes have to be
    // checked separately.
    EXPECT_EQ(ErrorOf([&] {
                  cursor.ReadFirstRecordBlock(count, block.Records, std::span<uint8_t>(block.Bookmarks).first(4));
              }),
              DUVUZO_RECTOOBIG);
    // A negative count gives the same error and must not turn into a huge size.
    count = -1;
    EXPECT_EQ(ErrorOf([&] { cursor.ReadNextRecordBlock(count, block.Records, block.Bookmarks); }), DUVUZO_RECTOOBIG);
    EXPECT_EQ(block.Records, untouched);
}

// The model ----------------------------------------------------------------------------------

struct ModelCase {
    // Seeds the table's contents; the steps of the model use a second generator seeded from it
    // plus 7, so a failing run can be repeated.
    uint32_t Seed;
    int Rows;
};

class RecordBlockModel : public RecordBlocks, public ::testing::WithParamInterface<ModelCase> {};

// A view's walk: each visible record's bytes and bookmark, in order.
struct Walk {
    std::vector<std::vector<uint8_t>> Records, Bookmarks;
    int Size() const { return int(Records.size()); }
    // Finds the cursor's record by its physical number, so equal groups or names cannot be
    // confused. Returns -1 when that record is not in the walk, for instance because a filter
    // hides it.
    int IndexOf(TDataCursor &Cursor) const {
        for (int i = 0; i < Size(); ++i)
            if (TDataCursor::GetRecordNo(Records[size_t(i)].data()) == Cursor.GetPhysicalRecordNumber())
                return i;
        return -1;
    }
};

Walk WalkOf(TDataCursor &Cursor) {
    Walk walk;
    // Starting before the first record makes the first step deliver it; the loop ends on the first
    // nonzero result, which leaves the cursor after the last.
    Cursor.SetToBegin();
    std::vector<uint8_t> record(size_t(Cursor.RecordSize()));
    while (Cursor.GetNextRecord(record.data()) == 0) {
        walk.Records.push_back(record);
        walk.Bookmarks.emplace_back(size_t(Cursor.GetBookmarkSize()));
        Cursor.GetBookmark(walk.Bookmarks.back());
    }
    // Backward the same records.
    std::vector<std::vector<uint8_t>> back;
    // Starts from the end the loop above ran into, so the last record comes first; inserting at
    // the front restores forward order for the comparison.
    while (Cursor.GetPriorRecord(record.data()) == 0)
        back.insert(back.begin(), record);
    EXPECT_EQ(back, walk.Records);
    return walk;
}

TEST_P(RecordBlockModel, BlocksEqualTheWalk) {
    const ModelCase &param = GetParam();
    MakeNavTable("modelo", 1024);
    {
        TableBuilder builder(OpenRows("modelo"));
        std::mt19937 random(param.Seed);
        // Codes run in steps of 3 from -100, so 400 rows reach 1097. They are shuffled before
        // being added, so physical order and code order differ, and the few groups and names give
        // many equal keys.
        std::vector<int32_t> codes(size_t(param.Rows));
        for (int i = 0; i < param.Rows; ++i)
            codes[size_t(i)] = i * 3 - 100;
        std::shuffle(codes.begin(), codes.end(), random);
        for (int32_t code : codes)
            Add(builder, {.Code = code, .Group = int32_t(random() % 5), .Name = "n" + std::to_string(random() % 30)});
        RemoveAFifth(builder, random);
    }
    TDataCursor &cursor = OpenRows("modelo");
    std::mt19937 random(param.Seed + 7);
    struct View {
        const char *Name;
        int32_t Index;
        const char *Filter;
        bool Range;
    };
    const std::vector<View> views = {
        {"code", ByCode, nullptr, false},
        {"group", ByGroup, nullptr, false},
        {"code descending", ByCodeDescending, nullptr, false},
        {"name without case", ByNameNoCase, nullptr, false},
        {"physical", NoIndexPos, nullptr, false},
        {"code, filtered", ByCode, "Grp <> 2", false},
        {"group, filtered", ByGroup, "Code > 200 OR Code < 50", false},
        {"physical, filtered", NoIndexPos, "Grp <> 2", false},
        {"code, a range", ByCode, nullptr, true},
        {"code, a range and a filter", ByCode, "Grp = 1 OR Grp = 3", true},
    };
    std::vector<uint8_t> bound(size_t(cursor.RecordSize()));
    for (const View &view : views) {
        SCOPED_TRACE(view.Name);
        // One cursor serves every view, so the filter and range of the view before are cleared
        // first.
        cursor.DropFilter(nullptr);
        cursor.SetIndexPos(view.Index);
        cursor.ResetRange();
        if (view.Filter != nullptr) {
            TFilter *filter = nullptr;
            cursor.AddFilter(0, view.Filter, nullptr, false, {}, false, false, false, false, filter);
            cursor.ActivateFilter(filter);
        }
        // Both bounds are copies of one initialised record that differ only in the code. Of the
        // codes generated, -40 to 398 lie between them, 147 rows before the removals.
        if (view.Range) {
            cursor.InitRecord(bound.data());
            std::vector<uint8_t> high = bound;
            const int32_t low = -40, top = 400;
            cursor.PutField(RowCode, bound.data(), &low);
            cursor.PutField(RowCode, high.data(), &top);
            cursor.SetRange(false, bound.data(), 1, high.data(), 1);
        }
        // Taken after the index, filter and range are set, since it is the reference for every
        // block of this view.
        const Walk walk = WalkOf(cursor);
        const int size = walk.Size();
        // Guards the model against proving nothing on a nearly empty view, and keeps the modulo by
        // size below from dividing by zero.
        ASSERT_GT(size, 20);
        // The model's position: -1 before the first record, Size after the
        // last, else the record stood on.
        int pos = -1;
        cursor.SetToBegin();
        std::string before = "start";
        // Steps build on each other: the position one block leaves is where the next begins, so an
        // error in it shows at the following step.
        for (int step = 0; step < 80; ++step) {
            SCOPED_TRACE("after " + before);
            // The cursor stands where the model says.
            if (pos >= 0 && pos < size) {
                ASSERT_EQ(walk.IndexOf(cursor), pos);
            } else {
                ASSERT_EQ(pos < 0 ? cursor.IsBOF() : cursor.IsEOF(), true);
            }
            // From 1 to 50, so blocks both fit and run out, depending on the position.
            const int32_t capacity = int32_t(random() % 50) + 1;
            const int kind = int(random() % 6);
            Block block(cursor, capacity);
            uint16_t result = 0;
            // Where the records delivered begin in the walk and how many
            // there are to take, and whether the block runs backward.
            int start = 0, available = 0;
            bool backward = false;
            std::string what;
            switch (kind) {
            case 0:
                what = "first";
                result = cursor.ReadFirstRecordBlock(block.Count, block.Records, block.Bookmarks);
                start = 0;
                break;
            case 1:
                what = "next";
                result = cursor.ReadNextRecordBlock(block.Count, block.Records, block.Bookmarks);
                // From before the first (-1) this gives 0; from after the last it stays at size,
                // leaving nothing available.
                start = std::min(pos + 1, size);
                break;
            case 2:
                what = "prior";
                backward = true;
                // The record stood on is excluded: at position 10, records 0 to 9 are available.
                // After the last, position size makes the whole walk available.
                start = std::max(pos, 0);
                result = cursor.ReadPriorRecordBlock(block.Count, block.Records, block.Bookmarks);
                break;
            case 3:
                what = "last";
                backward = true;
                start = size;
                result = cursor.ReadLastRecordBlock(block.Count, block.Records, block.Bookmarks);
                break;
            case 4: {
                // Ranges from -2 to size + 7, so both ends are overshot.
                const int32_t offset = int32_t(random() % uint32_t(size + 10)) - 2;
                what = "absolute " + std::to_string(offset);
                // Where the single-record call puts the cursor.
                if (offset > 1) {
                    cursor.SetToRecordNumber(offset);
                    start = cursor.IsEOF() ? size : cursor.IsBOF() ? 0 : walk.IndexOf(cursor);
                    if (view.Filter == nullptr && view.Index != NoIndexPos) {
                        EXPECT_EQ(start, std::min(offset - 1, size)) << what;
                    }
                }
                result = cursor.ReadAbsoluteRecordBlock(offset, block.Count, block.Records, block.Bookmarks);
                break;
            }
            default: {
                const int from = int(random() % uint32_t(size));
                const int32_t offset = int32_t(random() % 60) - 20;
                const bool reset = random() % 2 == 0;
                what = "bookmark of " + std::to_string(from) + " offset " + std::to_string(offset);
                // Together with the next line this limits from + offset to 0 through size: from 4,
                // offset 0 gives 4, the bookmark's own record, while from 3, offset -5 gives 0.
                const int target = from + offset - 1;
                start = target < 0 ? 0 : std::min(target + 1, size);
                result = cursor.ReadBookmarkRecordBlock(offset, walk.Bookmarks[size_t(from)], reset, block.Count,
                                                        block.Records, block.Bookmarks);
                // Checked here on its own because the cursor returns to the bookmark's record and
                // not to the end of the block. The continue goes on to the next step, past the
                // shared checks and position update below.
                if (reset) {
                    const int taken = std::min(capacity, size - start);
                    ASSERT_EQ(block.Count, taken) << what;
                    for (int i = 0; i < taken; ++i)
                        ASSERT_EQ(std::vector<uint8_t>(block.Record(i).begin(), block.Record(i).end()),
                                  walk.Records[size_t(start + i)])
                            << what << " slot " << i;
                    ASSERT_EQ(walk.IndexOf(cursor), from) << what;
                    pos = from;
                    before = what;
                    continue;
                }
                break;
            }
            }
            SCOPED_TRACE(what + " of " + std::to_string(capacity) + " from " + std::to_string(pos));
            available = backward ? start : size - start;
            const int taken = std::min(capacity, available);
            ASSERT_EQ(block.Count, taken);
            // An end is reported only when more was asked than was there; a block that takes
            // exactly the available records returns 0.
            ASSERT_EQ(result, capacity > available ? (backward ? DUVUZO_BOF : DUVUZO_EOF) : 0);
            // Backward blocks are delivered in walk order: with start 10 and 4 taken, slots 0 to 3
            // hold records 6 to 9.
            const int first = backward ? start - taken : start;
            for (int i = 0; i < taken; ++i) {
                ASSERT_EQ(std::vector<uint8_t>(block.Record(i).begin(), block.Record(i).end()),
                          walk.Records[size_t(first + i)])
                    << "slot " << i;
                ASSERT_EQ(std::vector<uint8_t>(block.Bookmark(i).begin(), block.Bookmark(i).end()),
                          walk.Bookmarks[size_t(first + i)])
                    << "slot " << i;
            }
            before = what + " of " + std::to_string(capacity);
            // Running out moves the cursor off the view on that side. Otherwise it stays on the
            // record farthest in the direction read: a backward block of 4 from 10 leaves it on 6,
            // a forward one of 4 from 10 on 14.
            if (capacity > available)
                pos = backward ? -1 : size;
            else
                pos = backward ? first : first + taken - 1;
        }
    }
    cursor.DropFilter(nullptr);
}

// The suffix is built from the seed, and gtest needs test names to be unique, so each case needs a
// seed of its own.
INSTANTIATE_TEST_SUITE_P(Tables, RecordBlockModel, ::testing::Values(ModelCase{5, 400}, ModelCase{19, 900}),
                         [](const auto &Info) { return "Seed" + std::to_string(Info.param.Seed); });

} // namespace
} // namespace engine::testing
