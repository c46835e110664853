// The edges of navigation: empty and one-record views, record numbers past
// either end, ranges and filters set on the cursor (a filter bitmap, the
// sorted filter keys), records another cursor deletes between two reads,
// the physical read-ahead's crossing of short gaps and the index read-ahead
// over scattered records.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <optional>
#include <random>

#include "navigation_fixture.h"

namespace engine::testing {
namespace {

class NavigationEdges : public NavigationTest {
protected:
    // Codes 10, 20, ... 200 in ByCode; record numbers by code.
    TDataCursor &Twenty() {
        MakeNavTable("vinte");
        TableBuilder builder(OpenRows("vinte"));
        for (int32_t code = 200; code >= 10; code -= 10)
            FNumbers[code] = Add(builder, {.Code = code, .Group = code % 3, .Name = "n"}).Number;
        return OpenRows("vinte");
    }
    // The codes GetNextRecord returns from BOF, and those GetPriorRecord
    // returns from EOF (in the same order).
    std::pair<std::vector<int32_t>, std::vector<int32_t>> Walks(TDataCursor &Cursor) {
        std::vector<uint8_t> record(size_t(Cursor.RecordSize()));
        auto code = [&] {
            int32_t value = 0;
            bool blank = false;
            Cursor.GetField(RowCode, record.data(), &value, blank);
            return value;
        };
        std::vector<int32_t> forward, backward;
        Cursor.SetToBegin();
        while (Cursor.GetNextRecord(record.data()) == 0 && forward.size() < 100)
            forward.push_back(code());
        Cursor.SetToEnd();
        while (Cursor.GetPriorRecord(record.data()) == 0 && backward.size() < 100)
            backward.insert(backward.begin(), code());
        return {forward, backward};
    }
    std::map<int32_t, int32_t> FNumbers;
};

TEST_F(NavigationEdges, AnEmptyViewHasNoCurrentRecord) {
    MakeNavTable("vazia");
    TDataCursor &cursor = OpenRows("vazia");
    for (int32_t index : {ByCode, int32_t(NoIndexPos)}) {
        UseIndex(cursor, index);
        EXPECT_TRUE(cursor.IsBOF() && cursor.IsEOF());
        std::vector<uint8_t> record(size_t(cursor.RecordSize()), 0xAA);
        EXPECT_EQ(cursor.GetNextRecord(record.data()), DUVUZO_EOF);
        EXPECT_EQ(record, std::vector<uint8_t>(record.size(), 0));
        EXPECT_EQ(cursor.GetPriorRecord(nullptr), DUVUZO_BOF);
        EXPECT_EQ(cursor.GetRecordCount(), 0);
        EXPECT_FALSE(cursor.SetToRecordNumber(1));
        EXPECT_EQ(cursor.CloneCurrentRecord(record.data()), DUVUZO_NOCURRREC);
    }
}

TEST_F(NavigationEdges, OneRecordStaysCurrentAtEitherEnd) {
    MakeNavTable("um");
    TableBuilder builder(OpenRows("um"));
    const int32_t number = Add(builder, {.Code = 7, .Name = "x"}).Number;
    TDataCursor &cursor = OpenRows("um");
    for (int32_t index : {ByCode, ByGroup, int32_t(NoIndexPos)}) {
        UseIndex(cursor, index);
        EXPECT_EQ(cursor.GetNextRecord(nullptr), 0);
        EXPECT_EQ(cursor.GetPhysicalRecordNumber(), number);
        EXPECT_EQ(cursor.GetNextRecord(nullptr), DUVUZO_EOF);
        EXPECT_TRUE(cursor.IsEOF());
        EXPECT_FALSE(cursor.IsBOF());
        EXPECT_EQ(cursor.GetPhysicalRecordNumber(), number);
        EXPECT_EQ(cursor.GetPriorRecord(nullptr), 0);
        EXPECT_EQ(cursor.GetPriorRecord(nullptr), DUVUZO_BOF);
        EXPECT_EQ(cursor.GetPhysicalRecordNumber(), number);
    }
}

// The cursor's view as a range and a filter make it; RecordNumber counts
// within the range, and within the whole index under filters.
TEST_F(NavigationEdges, RangesAndFiltersShapeTheView) {
    struct Case {
        const char *Name;
        std::optional<std::pair<int32_t, int32_t>> Range;
        std::optional<std::vector<int32_t>> Filter;
        bool AsKeys;
        std::vector<int32_t> Visible;
        int32_t FirstNumber;
    };
    const std::vector<Case> cases = {
        {"range between keys", std::pair{35, 95}, {}, false, {40, 50, 60, 70, 80, 90}, 1},
        {"range on keys", std::pair{40, 90}, {}, false, {40, 50, 60, 70, 80, 90}, 1},
        {"range of one", std::pair{200, 200}, {}, false, {200}, 1},
        {"begin above end", std::pair{95, 35}, {}, false, {}, 0},
        {"range above all", std::pair{201, 900}, {}, false, {}, 0},
        {"range below all", std::pair{-5, 5}, {}, false, {}, 0},
        {"range in a gap", std::pair{41, 49}, {}, false, {}, 0},
        {"filter", {}, std::vector<int32_t>{20, 50, 190}, false, {20, 50, 190}, 2},
        {"filter keys", {}, std::vector<int32_t>{30, 70, 150}, true, {30, 70, 150}, 3},
        // Keys next to each other in the index, and some far apart.
        {"filter keys side by side", {}, std::vector<int32_t>{100, 110, 120}, true, {100, 110, 120}, 10},
        {"filter keys far apart", {}, std::vector<int32_t>{10, 20, 200}, true, {10, 20, 200}, 1},
        {"range and filter", std::pair{35, 95}, std::vector<int32_t>{20, 50, 60, 190}, false, {50, 60}, 5},
        {"filter of none", {}, std::vector<int32_t>{}, false, {}, 0},
    };
    TDataCursor &cursor = Twenty();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        UseIndex(cursor, ByCode);
        cursor.SetRangeInEffect(c.Range.has_value());
        if (c.Range)
            cursor.SetRangeKeys(CodeKey(c.Range->first), CodeKey(c.Range->second));
        cursor.RefreshRangeAndFilters();
        if (c.Filter) {
            cursor.SetFiltersInEffect(true);
            cursor.RefreshRangeBounds();
            TRecordsBitmap &bits = cursor.FilterBitmap();
            bits.SetNumOfBits(cursor.DataTable()->PhysicalRecordsUsed());
            bits.ClearBits();
            for (int32_t code : *c.Filter)
                bits.SetBit(FNumbers[code]);
            cursor.SetFilterRecordCount(int32_t(c.Visible.size()));
            if (c.AsKeys) {
                std::vector<std::vector<uint8_t>> keys;
                for (int32_t code : *c.Filter)
                    keys.push_back(CodeKey(code));
                cursor.SetFilterKeys(keys);
            }
        }
        cursor.ReadUnlockTable();
        EXPECT_EQ(cursor.GetRecordCount(), int32_t(c.Visible.size()));
        const auto [forward, backward] = Walks(cursor);
        EXPECT_EQ(forward, c.Visible);
        EXPECT_EQ(backward, c.Visible);
        cursor.SetToBegin();
        cursor.GetNextRecord(nullptr);
        EXPECT_EQ(cursor.GetRecordNumber(), c.FirstNumber);
        if (!c.Visible.empty()) {
            // A soft search between two visible keys ends on the later one;
            // past the last, on the last with EOF.
            cursor.SetToBegin();
            EXPECT_TRUE(cursor.SearchIndex(CodeKey(c.Visible.front()).data(), false, false));
            EXPECT_EQ(cursor.GetPhysicalRecordNumber(), FNumbers[c.Visible.front()]);
            EXPECT_FALSE(cursor.SearchIndex(CodeKey(c.Visible.front() + 1).data(), true, false));
            const int32_t after = c.Visible.size() > 1 ? c.Visible[1] : c.Visible.front();
            EXPECT_EQ(cursor.GetPhysicalRecordNumber(), FNumbers[after]);
            EXPECT_FALSE(cursor.SearchIndex(CodeKey(1000).data(), true, false));
            EXPECT_EQ(cursor.GetPhysicalRecordNumber(), FNumbers[c.Visible.back()]);
            EXPECT_TRUE(cursor.IsEOF());
            cursor.ReadUnlockTable();
        }
        cursor.SetFiltersInEffect(false);
        cursor.FreeFilterKeys();
        cursor.SetRangeInEffect(false);
    }
}

// Another cursor deletes the current record and the next one between two
// reads: the next read is the record after them, the prior one the record
// before.
TEST_F(NavigationEdges, RecordsDeletedBetweenReadsAreSkipped) {
    for (int32_t index : {ByCode, ByCodeDescending, int32_t(NoIndexPos)}) {
        SCOPED_TRACE(index);
        FCursors.clear();
        TDataCursor &cursor = Twenty();
        TableBuilder other(OpenRows("vinte"));
        UseIndex(cursor, index);
        std::vector<int32_t> numbers;
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(cursor.GetNextRecord(nullptr), 0);
            numbers.push_back(cursor.GetPhysicalRecordNumber());
        }
        ASSERT_EQ(cursor.GetPriorRecord(nullptr), 0);
        ASSERT_EQ(cursor.GetPriorRecord(nullptr), 0);
        other.Delete(numbers[1]);
        other.Delete(numbers[2]);
        EXPECT_EQ(cursor.GetNextRecord(nullptr), 0);
        EXPECT_EQ(cursor.GetPhysicalRecordNumber(), numbers[3]);
        EXPECT_EQ(cursor.GetRecordCount(), 18);

        ASSERT_EQ(cursor.GetPriorRecord(nullptr), 0);
        ASSERT_EQ(cursor.GetPhysicalRecordNumber(), numbers[0]);
        ASSERT_EQ(cursor.GetNextRecord(nullptr), 0);
        other.Delete(numbers[3]);
        EXPECT_EQ(cursor.GetPriorRecord(nullptr), 0);
        EXPECT_EQ(cursor.GetPhysicalRecordNumber(), numbers[0]);
    }
}

// A cursor left before the first record stays there when a record comes in
// front of the one it stood on.
TEST_F(NavigationEdges, ACursorAtBeginSeesARecordAddedInFront) {
    TDataCursor &cursor = Twenty();
    TableBuilder other(OpenRows("vinte"));
    for (int32_t index : {ByCode, ByCodeDescending}) {
        UseIndex(cursor, index);
        const int32_t code = index == ByCode ? 5 - index : 1000 + index;
        const int32_t number = Add(other, {.Code = code, .Name = "novo"}).Number;
        EXPECT_EQ(cursor.GetNextRecord(nullptr), 0);
        EXPECT_EQ(cursor.GetPhysicalRecordNumber(), number) << index;
    }
}

TEST_F(NavigationEdges, PhysicalReadAheadCrossesShortGaps) {
    struct Case {
        std::vector<int> Bits;
        int32_t Current;
        int32_t Count;
        uint8_t Direction;
        int32_t Expected;
    };
    const std::vector<Case> cases = {
        {{1, 1, 0, 0, 1}, 1, 8, 1, 3},    {{1, 0, 0, 1, 1}, 5, 8, 2, 3},
        {{1, 1, 1, 1, 1, 1}, 1, 4, 1, 4}, {{1, 0, 0, 0, 0, 1}, 1, 4, 1, 1}, // a gap of 4 is longer than 4 div 4 + 2
        {{1, 0, 0, 0, 1}, 1, 4, 1, 2},                                      // one of 3 is crossed
        {{1, 1, 0, 0}, 1, 8, 1, 2},                                         // no set bit after the gap
        {{1, 1, 1}, 3, 8, 1, 1},                                            // nothing after the last
    };
    TDataCursor &cursor = Twenty();
    UseIndex(cursor, NoIndexPos);
    for (const Case &c : cases) {
        TRecordsBitmap &bits = cursor.FilterBitmap();
        bits.SetNumOfBits(int32_t(c.Bits.size()));
        bits.ClearBits();
        for (size_t i = 0; i < c.Bits.size(); ++i)
            if (c.Bits[i])
                bits.SetBit(int32_t(i + 1));
        cursor.SeekPhysicalRecord(c.Current);
        ASSERT_EQ(cursor.GetPhysicalRecordNumber(), c.Current);
        EXPECT_EQ(cursor.GetPhysicalReadAheadCount(c.Count, c.Direction), c.Expected)
            << c.Current << " " << int(c.Direction);
    }
}

TEST_F(NavigationEdges, IndexReadAheadFollowsConsecutiveRecords) {
    MakeNavTable("seq");
    TableBuilder builder(OpenRows("seq"));
    // Records 1..6 with codes in their order, then record 7 below them all.
    for (int32_t code : {10, 20, 30, 40, 50, 60, 5})
        Add(builder, {.Code = code, .Name = "s"});
    TDataCursor &cursor = OpenRows("seq");
    UseIndex(cursor, ByCode);
    cursor.GetNextRecord(nullptr);
    cursor.GetNextRecord(nullptr); // code 10, record 1
    EXPECT_EQ(cursor.GetIndexReadAheadCount(4, 1), 4);
    EXPECT_EQ(cursor.GetIndexReadAheadCount(10, 1), 6);
    EXPECT_EQ(cursor.GetIndexReadAheadCount(10, 2), 1);
    const int64_t before = cursor.TotalReadAheads();
    EXPECT_EQ(cursor.GetReadAheadCount(10, 1), 6);
    EXPECT_EQ(cursor.TotalReadAheads(), before + 1);
}

// Stepping in an index's order over records that lie apart, a miss reads
// the records of the leaf's next entries with it: the scan after it mostly
// hits the cache, where every record would otherwise be a read of its own.
// A search reads only the record it finds.
TEST_F(NavigationEdges, StepsOverScatteredRecordsReadTheNextEntriesRecordsAhead) {
    // A cache that holds every frame: what is measured is the read-ahead,
    // not the cache's size.
    Engine().SetMaxDataBufferSize(1 << 20);
    MakeNavTable("espalhado", 4096);
    TDataCursor &cursor = OpenRows("espalhado");
    ASSERT_EQ(Database().DataTableList().size(), 1u);
    TDataFile &data = Database().DataTableList().front()->DataFile();
    // Records spread over many cache frames, stored in an order unlike the
    // index's.
    const int32_t frames = 12;
    std::vector<int32_t> codes(size_t(frames * data.FrameBlocks()));
    std::iota(codes.begin(), codes.end(), 1);
    std::shuffle(codes.begin(), codes.end(), std::mt19937(7));
    std::map<int32_t, int32_t> numberOf;
    {
        TableBuilder builder(cursor);
        for (int32_t code : codes)
            numberOf[code] = Add(builder, {.Code = code, .Name = "e"}).Number;
    }
    auto coldCache = [&] {
        Database().DataTableList().front()->FlushBuffers(false, false, false, false, false);
        data.FreeBuffers();
    };
    // A Find reads its own record's frame and nothing more.
    UseIndex(cursor, ByCode);
    coldCache();
    const int32_t reads = data.Reads();
    ASSERT_TRUE(cursor.Find(true, CodeKey(100).data(), 1, false, 0, nullptr));
    EXPECT_EQ(cursor.GetPhysicalRecordNumber(), numberOf[100]);
    EXPECT_EQ(data.Reads(), reads + 1);

    // Stepping in the index's order: a fetch that misses brings in the
    // records of the next entries with it, so the steps meet far fewer
    // misses than there are frames to read.
    UseIndex(cursor, ByCode);
    coldCache();
    const int32_t misses = data.CacheMisses();
    const int32_t before = data.Reads();
    std::vector<int32_t> seen;
    while (cursor.GetNextRecord(nullptr) == 0)
        seen.push_back(cursor.GetPhysicalRecordNumber());
    std::vector<int32_t> expected;
    for (const auto &[code, number] : numberOf)
        expected.push_back(number);
    EXPECT_EQ(seen, expected);
    EXPECT_GE(data.Reads() - before, frames);
    EXPECT_LE(data.CacheMisses() - misses, frames / 3);
}

// A step copies its record straight out of the cache where the record's
// frame is held: another cursor's change that no write has reached yet (its
// frame dirty inside a transaction) is what the step returns, each record
// copied carries its own slot's number, and after the rollback the steps
// return the stored record again.
TEST_F(NavigationEdges, StepsReturnAnotherCursorsUnwrittenChangeFromTheCache) {
    Engine().SetMaxDataBufferSize(1 << 20);
    MakeNavTable("pendente", 4096);
    TDataCursor &reader = OpenRows("pendente");
    std::map<int32_t, int32_t> numberOf;
    {
        TableBuilder builder(reader);
        for (int32_t code = 40; code >= 1; --code)
            numberOf[code] = Add(builder, {.Code = code, .Group = 1, .Name = "p"}).Number;
    }
    TDataCursor &writer = OpenRows("pendente");
    std::vector<uint8_t> record(size_t(reader.RecordSize()));
    auto value = [&](uint16_t Field) {
        int32_t v = 0;
        bool blank = false;
        reader.GetField(Field, record.data(), &v, blank);
        return v;
    };
    // Every code's group as the steps in ByCode order return it.
    auto groups = [&] {
        std::map<int32_t, int32_t> seen;
        UseIndex(reader, ByCode);
        while (reader.GetNextRecord(record.data()) == 0) {
            const int32_t code = value(RowCode);
            EXPECT_EQ(TDataCursor::GetRecordNo(record.data()), numberOf[code]) << code;
            seen[code] = value(RowGroup);
        }
        return seen;
    };
    ASSERT_EQ(groups().size(), numberOf.size());

    Database().StartTransaction();
    UseIndex(writer, ByCode);
    ASSERT_TRUE(writer.Find(true, CodeKey(17).data(), 1, false, 0, record.data()));
    writer.GetCurrentRecord(record.data(), true);
    const int32_t changed = 2;
    writer.PutField(RowGroup, record.data(), &changed);
    writer.ModifyRecord(record.data(), true, false, false);
    std::map<int32_t, int32_t> seen = groups();
    EXPECT_EQ(seen[17], 2);
    EXPECT_EQ(seen[16], 1);
    EXPECT_EQ(seen[18], 1);

    Database().RollbackTransaction();
    seen = groups();
    EXPECT_EQ(seen.size(), numberOf.size());
    EXPECT_EQ(seen[17], 1);
}

} // namespace
} // namespace engine::testing
