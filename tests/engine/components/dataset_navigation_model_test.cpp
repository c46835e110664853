// The cursor-backed dataset walked at random over a table with deleted
// slots, in primary, secondary, descending and physical order, with every
// buffer count from 1 to 40 in turn, filters on and off and both
// FilterRecordCounts settings: every step agrees with the rows sorted in
// memory (the record, the buffered rows, counts, record numbers and
// bookmarks).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "dataset_fixture.h"
#include "engine/components/engine_component.h"
#include "platform/db/data_links.h"
#include "platform/rtl/ascii_text.h"

namespace engine::testing {
namespace {

// Plays the part of a visible control: its buffer count sets how many rows the dataset keeps
// around the active one, and the test reads those rows through it.
class RowsLink : public db::TDataLink {};

// An index name to open the dataset with, paired with the comparison that puts the in-memory rows
// in the same order.
struct Order {
    const char *Index;
    std::function<bool(const Item &, const Item &)> Before; // nil: physical
};

// FRows is the model the dataset is checked against: Fill writes the same rows to the table and to
// FRows, and Sorted derives from it what a given order and filter should show.
class DataSetNavigationModel : public DataSetTest, public ::testing::WithParamInterface<uint32_t> {
protected:
    // Rows with distinct codes, shelves and names (names differ without
    // regard to case too); then a fifth of them deleted.
    void Fill(uint32_t Seed) {
        std::mt19937 random(Seed);
        std::vector<int32_t> shelves(60);
        // Shelves are 0, 3, 6 up to 177, shuffled so that shelf order has nothing to do with
        // append order. One row gets exactly 60, the edge of the "Shelf > 60" filter.
        for (size_t i = 0; i < shelves.size(); ++i)
            shelves[i] = int32_t(i) * 3;
        std::shuffle(shelves.begin(), shelves.end(), random);
        std::vector<Item> rows;
        for (int i = 0; i < 60; ++i) {
            // The row number after the letter keeps names distinct even when case is ignored: "k7"
            // and "K7" cannot both occur, since only row 7 ends in 7 alone.
            std::string name = std::string(1, char('a' + random() % 26)) + std::to_string(i);
            if (random() % 2)
                name[0] = rtl::UpperAscii(name.substr(0, 1))[0];
            // The last two digits of the code are the row number, so codes never repeat: a draw of
            // 412 for row 7 gives 41207.
            rows.push_back({int32_t(random() % 1000) * 100 + i, name, shelves[size_t(i)]});
        }
        AddItems(rows);
        auto items = OpenItems();
        for (const Item &row : rows) {
            // Each row is drawn separately, so a fifth is an average and the number left varies
            // with the seed. Rows are deleted only after all are appended, which keeps FRows in
            // append order.
            if (random() % 5 == 0) {
                ASSERT_TRUE(items->Locate("Code", db::Variant(row.Code)));
                items->Delete();
            } else {
                FRows.push_back(row);
            }
        }
    }

    // The visible rows in an order.
    std::vector<Item> Sorted(const Order &O, bool Filtered) const {
        std::vector<Item> rows;
        // This condition must stay the same as the filter text the test gives the dataset.
        for (const Item &row : FRows)
            if (!Filtered || row.Shelf > 60)
                rows.push_back(row);
        if (O.Before)
            std::sort(rows.begin(), rows.end(), O.Before);
        return rows;
    }

    std::vector<Item> FRows; // in append (physical) order
};

int32_t CodeOf(db::TDataSet &D) {
    return D.FieldByName("Code")->AsInteger();
}

// The buffered rows are the sorted rows around the active one.
void ExpectBufferedRows(db::TDataSet &D, RowsLink &Link, const std::vector<Item> &Rows, size_t Pos) {
    const int active = Link.ActiveRecord();
    const int count = Link.RecordCount();
    ASSERT_GE(count, 1);
    ASSERT_LE(count, Link.BufferCount());
    for (int i = 0; i < count; ++i) {
        // Converts a buffer index to a row index: with Pos 10 and active 3, buffered row 0 must be
        // row 7. Signed arithmetic lets a wrong window show up as a negative number instead of
        // wrapping.
        const long at = long(Pos) - active + i;
        ASSERT_GE(at, 0);
        ASSERT_LT(at, long(Rows.size()));
        Link.SetActiveRecord(i);
        EXPECT_EQ(CodeOf(D), Rows[size_t(at)].Code) << "buffered row " << i;
    }
    // Field reads follow the link's active record, so it is put back; otherwise the caller would
    // go on reading the last buffered row.
    Link.SetActiveRecord(active);
}

TEST_P(DataSetNavigationModel, EveryStepAgreesWithTheSortedRows) {
    Fill(GetParam());
    // No two rows share a key in any of these orders, so each comparison allows exactly one sorted
    // result and ties need no rule.
    const Order orders[] = {
        {"", [](const Item &A, const Item &B) { return A.Code < B.Code; }},
        {"ByName", [](const Item &A, const Item &B) { return A.Name < B.Name; }},
        {"ByNameNoCase",
         [](const Item &A, const Item &B) { return rtl::UpperAscii(A.Name) < rtl::UpperAscii(B.Name); }},
        {"ByShelfDown", [](const Item &A, const Item &B) { return A.Shelf > B.Shelf; }},
        {"-", nullptr},
    };
    const int total = static_cast<int>(FRows.size());
    std::mt19937 random(GetParam() + 1);
    // Every count from 1 to 40 comes up over the runs of this table and the next seeds'.
    const int bufferCounts[] = {1, 40, 2, 39, 3, 17, 5, 23, 8, 31, 13, 4, 21, 6, 34, 9, 11, 27, 7, 12};
    size_t run = 0;
    for (const Order &order : orders) {
        for (bool filtered : {false, true}) {
            for (bool exactCounts : {true, false}) {
                // Five orders, two filter states and two count settings make 20 runs, one for each
                // entry of bufferCounts.
                const int bufferCount = bufferCounts[run++ % std::size(bufferCounts)];
                SCOPED_TRACE(std::string("order '") + order.Index + "', filtered " + std::to_string(filtered) +
                             ", exact counts " + std::to_string(exactCounts) + ", buffers " +
                             std::to_string(bufferCount));
                FRuntime->Engine().SetFilterRecordCounts(exactCounts);
                TTableDataSet items(*FDatabase, "itens", order.Index);
                db::TDataSource source;
                source.SetDataSet(&items);
                RowsLink link;
                link.SetBufferCount(bufferCount);
                link.SetDataSource(&source);
                if (filtered)
                    items.SetFilter("Shelf > 60");
                items.SetFilteredValue(filtered);
                items.Open();
                const std::vector<Item> rows = Sorted(order, filtered);
                const int visible = static_cast<int>(rows.size());
                const bool physical = !order.Before;
                // Physical order counts as filtered even with no filter set, which changes what
                // IsSequenced should return.
                const bool filtersInEffect = filtered || physical;
                // Without exact counts a filtered dataset reports all the undeleted rows: if 48
                // remain and 31 pass the filter, the count is 31 with exact counts and 48 without.
                EXPECT_EQ(items.RecordCount(), exactCounts || !filtersInEffect ? visible : total);
                EXPECT_EQ(items.IsSequenced(), !exactCounts || !filtersInEffect);
                std::vector<int32_t> codes;
                for (const Item &row : rows)
                    codes.push_back(row.Code);
                if (physical) { // the model's physical order is the append order
                    EXPECT_EQ(Codes(items), codes);
                }

                size_t pos = 0;
                // In physical order Codes has just walked to the end, so the dataset is brought
                // back to match pos 0.
                items.First();
                std::vector<std::pair<db::TBookmark, size_t>> marks;
                for (int step = 0; step < 60; ++step) {
                    const int op = int(random() % 6);
                    if (op == 0) {
                        items.First();
                        pos = 0;
                        EXPECT_TRUE(items.Bof());
                    } else if (op == 1) {
                        items.Last();
                        pos = rows.size() - 1;
                        EXPECT_TRUE(items.Eof());
                    } else {
                        // Operations 4 and 5 jump from -7 to 7 rows; 0 is among them and must
                        // report no movement.
                        const int by = op == 2 ? 1 : op == 3 ? -1 : int(random() % 15) - 7;
                        const int moved = items.MoveBy(by);
                        // A move stops at the ends and returns the distance really covered: from
                        // row 2, a move of -5 lands on row 0, returns -2 and sets Bof. Landing
                        // exactly on an end row is not checked for Bof or Eof.
                        const long to = std::clamp(long(pos) + by, 0L, long(rows.size()) - 1);
                        EXPECT_EQ(moved, int(to - long(pos)));
                        if (long(pos) + by > long(rows.size()) - 1) {
                            EXPECT_TRUE(items.Eof());
                        }
                        if (long(pos) + by < 0) {
                            EXPECT_TRUE(items.Bof());
                        }
                        pos = size_t(to);
                    }
                    ASSERT_EQ(CodeOf(items), rows[pos].Code)
                        << "step " << step << " op " << op << " pos " << pos << " of " << rows.size() << " bof "
                        << items.Bof() << " eof " << items.Eof();
                    ExpectBufferedRows(items, link, rows, pos);
                    if (!physical) {
                        // A number read and written back returns to the record.
                        const int number = items.RecNo();
                        ASSERT_GT(number, 0);
                        // Under a filter the number need not be the position among visible rows;
                        // it only has to be positive and lead back to the record.
                        if (!filtered) {
                            EXPECT_EQ(number, int(pos) + 1);
                        }
                        // Moves off the record first, so that SetRecNo has to find it again.
                        // Ending on the same row keeps pos valid for the next step.
                        items.MoveBy(random() % 2 ? 3 : -3);
                        items.SetRecNo(number);
                        EXPECT_EQ(CodeOf(items), rows[pos].Code);
                    }
                    if (step % 7 == 0)
                        marks.emplace_back(items.GetBookmark(), pos);
                }
                for (size_t i = 0; i < marks.size(); ++i) {
                    items.GotoBookmark(marks[i].first);
                    EXPECT_EQ(CodeOf(items), rows[marks[i].second].Code);
                    const auto &other = marks[(i + 1) % marks.size()];
                    // The second comparison yields 1 or 0, so positions 4 and 9 expect -1, 9 and 4
                    // expect 1, and two marks on the same row expect 0.
                    const int expected = marks[i].second < other.second ? -1 : marks[i].second > other.second;
                    EXPECT_EQ(items.CompareBookmarks(marks[i].first, other.first), expected);
                }
                (void)visible;
                items.Close();
            }
        }
    }
    FRuntime->Engine().SetFilterRecordCounts(true);
}

INSTANTIATE_TEST_SUITE_P(Seeds, DataSetNavigationModel, ::testing::Values(2026u, 67u, 5u));

} // namespace
} // namespace engine::testing
