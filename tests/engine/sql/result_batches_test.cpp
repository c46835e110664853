// A canned result takes its rows in batches: each batch adds every index's
// keys in that index's order along its leaves. Whatever the order the rows
// come in (a DISTINCT result's hash index takes its keys in no order), each
// execution's result must hold exactly its own rows, every index whole and
// valid, also after a run that a fault stopped in the middle of a batch or
// that its caller aborted.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/cursors/index_verifier.h"
#include "engine/storage/errors/engine_error.h"
#include "statement_fixture.h"

namespace engine::testing {
namespace {

// Joined rows enough for several batches: each a row meets every b row of
// its group.
constexpr int32_t RowsOfA = 300, RowsOfB = 200, Groups = 10;

class ResultBatches : public StatementTest {
protected:
    void SetUp() override {
        StatementTest::SetUp();
        JoinTable a{"a", {{"g", dtInteger}}, {}}, b{"b", {{"g", dtInteger}}, {}};
        for (int32_t k = 1; k <= RowsOfA; ++k)
            a.Rows.push_back({(k * 7) % Groups});
        for (int32_t k = 1; k <= RowsOfB; ++k)
            b.Rows.push_back({k % Groups});
        MakeTable(a);
        MakeTable(b);
    }

    // The pairs of keys of a in [Low, High] and b of the same group.
    static std::vector<TextRow> Expected(int32_t Low, int32_t High) {
        std::vector<TextRow> rows;
        for (int32_t a = std::max(Low, 1); a <= std::min(High, RowsOfA); ++a)
            for (int32_t b = 1; b <= RowsOfB; ++b)
                if ((a * 7) % Groups == b % Groups)
                    rows.push_back({std::to_string(a), std::to_string(b)});
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    static std::vector<TextRow> Sorted(std::vector<TextRow> Rows) {
        std::sort(Rows.begin(), Rows.end());
        return Rows;
    }

    // Every index of the result valid, with a key for each of its records.
    static void ExpectIndexesWhole(TDataCursor &Result) {
        const uint8_t saved = Result.IndexPos();
        for (int32_t pos = PrimaryIndexPos; pos <= Result.DataTable()->IndexCount(); ++pos) {
            Result.SelectIndex(static_cast<uint8_t>(pos));
            TIndexVerifyReport report;
            ASSERT_EQ(TIndexVerifier(Result.PageStore(), Result.KeyLayout()).Verify(report), trFound);
            EXPECT_TRUE(report.Valid) << report.Text;
            EXPECT_EQ(report.KeyCount, Result.DataTable()->RecordCount()) << "index " << pos;
        }
        Result.SelectIndex(saved);
    }
};

TEST_F(ResultBatches, EachExecutionHoldsItsOwnRowsWithEveryIndexWhole) {
    struct Case {
        const char *Name, *Text;
        // The column the result's order leads with.
        size_t OrderColumn;
    };
    // The primary key of the first leads with a.k, in the order the rows
    // come; the second's hash index takes them in no order. The third is
    // read back by b.k, scattered over rows that fill several times the
    // result's cache: a row read may find its frame gone.
    for (const Case &entry :
         {Case{"keyed", "SELECT a.k, b.k FROM a JOIN b ON b.g = a.g WHERE a.k BETWEEN ? AND ?", 0},
          Case{"distinct", "SELECT DISTINCT a.k, b.k FROM a JOIN b ON b.g = a.g WHERE a.k BETWEEN ? AND ?", 0},
          Case{"ordered", "SELECT a.k, b.k FROM a JOIN b ON b.g = a.g WHERE a.k BETWEEN ? AND ? ORDER BY b.k", 1}}) {
        SCOPED_TRACE(entry.Name);
        PrepareText(entry.Text);
        // Wide, narrow, empty and wide again: nothing of a run before stays.
        for (const auto &[low, high] :
             {std::pair{1, RowsOfA}, std::pair{40, 45}, std::pair{500, 600}, std::pair{3, RowsOfA - 2}}) {
            SCOPED_TRACE(std::to_string(low) + ".." + std::to_string(high));
            TDataCursor *result = Execute({IntParam(low), IntParam(high)});
            ASSERT_NE(result, nullptr);
            const std::vector<TextRow> rows = RowsOf(*result);
            EXPECT_EQ(Sorted(rows), Expected(low, high));
            const size_t by = entry.OrderColumn;
            EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(), [by](const TextRow &A, const TextRow &B) {
                return std::stoi(A[by]) < std::stoi(B[by]);
            }));
            ExpectIndexesWhole(*result);
        }
    }
}

TEST_F(ResultBatches, ARunStoppedInTheMiddleLeavesTheNextWhole) {
    PrepareText("SELECT DISTINCT a.k, b.k FROM a JOIN b ON b.g = a.g WHERE a.k BETWEEN ? AND ?");
    TDataCursor *result = Execute({IntParam(1), IntParam(RowsOfA)});
    ASSERT_NE(result, nullptr);
    const int32_t total = result->DataTable()->RecordCount();
    ASSERT_EQ(total, static_cast<int32_t>(Expected(1, RowsOfA).size()));
    // A write fault at steps past the first batches' and within the last.
    for (const int32_t at : {total / 2, total * 3, total * 3 + 3}) {
        SCOPED_TRACE("fault at change step " + std::to_string(at));
        int32_t calls = 0;
        result->SetRecordChangeHook([&](TRecordChangeStep) {
            if (++calls == at)
                RaiseEngineError(DUVUZO_WRITEERR);
        });
        EXPECT_EQ(ErrorOf([&] { Execute({IntParam(1), IntParam(RowsOfA)}); }).Code, DUVUZO_WRITEERR);
        EXPECT_GE(calls, at);
        result->SetRecordChangeHook(nullptr);
        TDataCursor *again = Execute({IntParam(2), IntParam(RowsOfA - 1)});
        ASSERT_EQ(again, result);
        EXPECT_EQ(Sorted(RowsOf(*again)), Expected(2, RowsOfA - 1));
        ExpectIndexesWhole(*again);
    }
}

TEST_F(ResultBatches, AnAbortedRunKeepsTheRowsMadeBeforeTheAbort) {
    // a drives, walked in the order of its key.
    PrepareText("SELECT a.k, b.k FROM a JOIN b ON b.g = a.g WHERE a.k BETWEEN ? AND ? NOJOINOPTIMIZE");
    FRun->SetAbortProgressCallback(0, [&](TCallbackClientData, uint16_t Done, bool &Abort) { Abort = Done >= 50; });
    TDataCursor *result = Execute({IntParam(1), IntParam(RowsOfA)});
    ASSERT_NE(result, nullptr);
    EXPECT_FALSE(FCompleted);
    const std::vector<TextRow> rows = Sorted(RowsOf(*result));
    ASSERT_FALSE(rows.empty());
    // The rows of every driver row before the one read as the caller
    // aborted (half of them were read by then), and some of that one's:
    // none lost in a batch that was not written.
    int32_t last = 0;
    for (const TextRow &row : rows)
        last = std::max(last, std::stoi(row[0]));
    EXPECT_EQ(last, RowsOfA / 2);
    std::vector<TextRow> before, atLast;
    for (const TextRow &row : rows)
        (std::stoi(row[0]) < last ? before : atLast).push_back(row);
    EXPECT_EQ(before, Expected(1, last - 1));
    const std::vector<TextRow> upTo = Expected(1, last);
    EXPECT_TRUE(std::includes(upTo.begin(), upTo.end(), atLast.begin(), atLast.end()));
    ExpectIndexesWhole(*result);
}

// A canned result is its statement's own, but its caller may change it
// through the result's cursor while reading it: the steps after a change go
// on from the row the cursor stands on as a fresh walk of the changed result
// would, at any place in a leaf.
TEST_F(ResultBatches, StepsAfterAChangeThroughTheResultFollowTheChangedResult) {
    using Pair = std::pair<int32_t, int32_t>;
    PrepareText("SELECT a.k, b.k FROM a JOIN b ON b.g = a.g WHERE a.k BETWEEN ? AND ?");
    const auto pairOf = [](TDataCursor &Result, const uint8_t *Record) {
        Pair pair;
        bool blank = false;
        Result.GetField(1, Record, &pair.first, blank);
        Result.GetField(2, Record, &pair.second, blank);
        return pair;
    };
    const auto walk = [&](TDataCursor &Result) {
        std::vector<Pair> pairs;
        std::vector<uint8_t> record(static_cast<size_t>(Result.RecordSize()));
        Result.SetToBegin();
        while (Result.GetNextRecord(record.data()) == 0)
            pairs.push_back(pairOf(Result, record.data()));
        return pairs;
    };
    enum class Change { Delete, KeyUp, KeyDown, Other };
    for (const Change change : {Change::Delete, Change::KeyUp, Change::KeyDown, Change::Other}) {
        for (const int32_t at : {1, 2, 150, 700, 1000}) {
            SCOPED_TRACE("change " + std::to_string(static_cast<int>(change)) + " at row " + std::to_string(at));
            TDataCursor *result = Execute({IntParam(1), IntParam(100)});
            ASSERT_NE(result, nullptr);
            const std::vector<Pair> before = walk(*result);
            ASSERT_GT(before.size(), size_t(at) + 1);
            std::vector<uint8_t> record(static_cast<size_t>(result->RecordSize()));
            result->SetToBegin();
            for (int32_t n = 0; n <= at; ++n)
                ASSERT_EQ(result->GetNextRecord(record.data()), 0);
            ASSERT_EQ(pairOf(*result, record.data()), before[size_t(at)]);
            // The row changed; the pair the cursor stands on after it.
            Pair stood = before[size_t(at)];
            switch (change) {
            case Change::Delete:
                result->DeleteRecord(record.data(), false);
                break;
            case Change::KeyUp:
            case Change::KeyDown:
            case Change::Other: {
                int32_t value = change == Change::Other ? 9000 + at : stood.first + (change == Change::KeyUp ? 2 : -2);
                result->PutField(change == Change::Other ? 2 : 1, record.data(), &value);
                result->ModifyRecord(record.data(), true, true, false);
                (change == Change::Other ? stood.second : stood.first) = value;
                break;
            }
            }
            std::vector<Pair> rest;
            while (result->GetNextRecord(record.data()) == 0)
                rest.push_back(pairOf(*result, record.data()));
            const std::vector<Pair> after = walk(*result);
            std::vector<Pair> expected;
            if (change == Change::Delete) {
                expected.assign(before.begin() + at + 1, before.end());
                EXPECT_EQ(after.size(), before.size() - 1);
            } else {
                const auto place = std::find(after.begin(), after.end(), stood);
                ASSERT_NE(place, after.end());
                expected.assign(place + 1, after.end());
            }
            EXPECT_EQ(rest, expected);
        }
    }
}

} // namespace
} // namespace engine::testing
