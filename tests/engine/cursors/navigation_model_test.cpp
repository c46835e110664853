// Random tables with deleted slots walked in the order of every index and in
// physical order: next, prior, MoveBy, record numbers, counts and bookmarks
// agree with the rows sorted in memory, across leaves of small and large
// pages.
#include <gtest/gtest.h>

#include <random>

#include "navigation_fixture.h"

namespace engine::testing {
namespace {

struct ModelCase {
    uint32_t Seed;
    int32_t PageSize;
    int Rows;
};

class NavigationModel : public NavigationTest, public ::testing::WithParamInterface<ModelCase> {
protected:
    // Rows with distinct codes, groups and names that repeat, names in
    // either case; then a fifth of them deleted.
    void Fill() {
        const ModelCase &param = GetParam();
        MakeNavTable("modelo", param.PageSize);
        TableBuilder builder(OpenRows("modelo"));
        std::mt19937 random(param.Seed);
        std::vector<int32_t> codes(size_t(param.Rows));
        for (int i = 0; i < param.Rows; ++i)
            codes[size_t(i)] = i * 7 - 500;
        std::shuffle(codes.begin(), codes.end(), random);
        for (int32_t code : codes) {
            const int n = int(random() % 40);
            const std::string name = std::string(1, random() % 2 ? 'n' : 'N') + char('a' + n % 26) + std::to_string(n);
            Add(builder, {.Code = code, .Group = int32_t(random() % 6), .Name = name});
        }
        RemoveAFifth(builder, random);
    }
};

// Where MoveBy from entry From (0-based) by Steps ends in a view of Size,
// and whether it ran off an edge.
std::pair<int, bool> Moved(int From, int Steps, int Size) {
    const int to = From + Steps;
    if (to < 0)
        return {0, true};
    if (to >= Size)
        return {Size - 1, true};
    return {to, false};
}

TEST_P(NavigationModel, EveryOrderAgreesWithTheSortedRows) {
    Fill();
    TDataCursor &cursor = OpenRows("modelo");
    std::mt19937 random(GetParam().Seed + 1);
    for (int32_t index : {ByCode, ByGroup, ByCodeDescending, ByNameNoCase, int32_t(NoIndexPos)}) {
        SCOPED_TRACE("index " + std::to_string(index));
        const bool physical = index == NoIndexPos;
        UseIndex(cursor, index);
        const std::vector<int32_t> order = Order(index);
        const int size = int(order.size());
        ASSERT_EQ(cursor.GetRecordCount(), size);
        std::vector<uint8_t> record(size_t(cursor.RecordSize()));
        auto numberOf = [&](int I) { return physical ? 0 : I + 1; };

        // Forward, every record once with its number and bookmark.
        std::vector<std::vector<uint8_t>> bookmarks;
        for (int i = 0; i < size; ++i) {
            ASSERT_EQ(cursor.GetNextRecord(record.data()), 0) << i;
            ASSERT_EQ(TDataCursor::GetRecordNo(record.data()), order[size_t(i)]) << i;
            ASSERT_EQ(cursor.GetRecordNumber(), numberOf(i));
            bookmarks.emplace_back(size_t(cursor.GetBookmarkSize()));
            cursor.GetBookmark(bookmarks.back());
        }
        EXPECT_EQ(cursor.GetNextRecord(record.data()), DUVUZO_EOF);
        EXPECT_TRUE(cursor.IsEOF());
        EXPECT_EQ(record, std::vector<uint8_t>(record.size(), 0));
        // Back from the end.
        cursor.SetToEnd();
        for (int i = size - 1; i >= 0; --i) {
            ASSERT_EQ(cursor.GetPriorRecord(nullptr), 0) << i;
            ASSERT_EQ(cursor.GetPhysicalRecordNumber(), order[size_t(i)]) << i;
        }
        EXPECT_EQ(cursor.GetPriorRecord(nullptr), DUVUZO_BOF);
        EXPECT_TRUE(cursor.IsBOF());

        // Record numbers, the edges included.
        for (int value : {0, 1, size / 2, size, size + 1, int(random() % size) + 1}) {
            const bool inside = value >= 1 && value <= size;
            EXPECT_EQ(cursor.SetToRecordNumber(value), inside) << value;
            if (!inside) {
                EXPECT_TRUE(value < 1 ? cursor.IsBOF() : cursor.IsEOF()) << value;
                continue;
            }
            EXPECT_EQ(cursor.GetPhysicalRecordNumber(), order[size_t(value - 1)]) << value;
            EXPECT_EQ(cursor.GetRecordNumber(), numberOf(value - 1));
        }

        // Moves of every length from random places, across leaves. In
        // physical order the walks above took the deleted slots out of the
        // view: a move counts live records.
        for (int trial = 0; trial < 40; ++trial) {
            const int from = int(random() % size);
            const int steps = int(random() % 90) - 45;
            if (steps == 0)
                continue;
            ASSERT_TRUE(cursor.SetToBookmark(bookmarks[size_t(from)], false));
            ASSERT_EQ(cursor.GetPhysicalRecordNumber(), order[size_t(from)]);
            cursor.MoveBy(steps);
            cursor.ReadUnlockTable();
            const auto [to, edge] = Moved(from, steps, size);
            EXPECT_EQ(cursor.GetPhysicalRecordNumber(), order[size_t(to)]) << from << " by " << steps;
            EXPECT_EQ(cursor.GetRecordNumber(), numberOf(to));
            EXPECT_EQ(cursor.IsEOF(), edge && steps > 0);
            EXPECT_EQ(cursor.IsBOF(), edge && steps < 0);
        }

        // Bookmarks order as the rows do and lead back to their records.
        for (int trial = 0; trial < 20; ++trial) {
            const int a = int(random() % size), b = int(random() % size);
            EXPECT_EQ(cursor.CompareBookmarks(bookmarks[size_t(a)], bookmarks[size_t(b)]), (a > b) - (a < b));
            ASSERT_TRUE(cursor.SetToBookmark(bookmarks[size_t(a)], false));
            EXPECT_EQ(cursor.GetPhysicalRecordNumber(), order[size_t(a)]);
            EXPECT_EQ(cursor.GetNextRecord(nullptr), a + 1 < size ? 0 : DUVUZO_EOF);
            if (a + 1 < size) {
                EXPECT_EQ(cursor.GetPhysicalRecordNumber(), order[size_t(a + 1)]);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, NavigationModel,
                         ::testing::Values(ModelCase{11, 1024, 700}, ModelCase{23, 1024, 350},
                                           ModelCase{37, 4096, 900}),
                         [](const auto &Info) {
                             return "Seed" + std::to_string(Info.param.Seed) + "Page" +
                                    std::to_string(Info.param.PageSize);
                         });

} // namespace
} // namespace engine::testing
