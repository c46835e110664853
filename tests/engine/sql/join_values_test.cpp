// Joins on an equality with an integer column that no index leads read the
// target's records once per execution into memory, grouped by that value.
// Each execution must read them again through the target's filters of its
// own parameters, and a change to the target during the run must reach the
// outer rows read after it, as the target's filter would see it.
#include <gtest/gtest.h>

#include <algorithm>

#include "statement_fixture.h"

namespace engine::testing {
namespace {

class JoinValues : public StatementTest {
protected:
    void SetUp() override {
        StatementTest::SetUp();
        MakeTable({"o", {{"v", dtInteger}}, {{1}, {2}, {}, {2}, {3}, {4}}});
        MakeTable({"t",
                   {{"u", dtInteger}, {"w", dtInteger}},
                   {{2, 0}, {1, 5}, {2, 3}, {{}, 1}, {4, 4}, {2, 5}, {{}, 0}, {7, 2}}});
    }

    // The pairs of keys whose v equals u (NULL equal to NULL) and whose w is
    // at least Least, sorted.
    static std::vector<TextRow> Expected(const std::vector<JoinValue> &V,
                                         const std::vector<std::pair<JoinValue, int32_t>> &UW, int32_t Least) {
        std::vector<TextRow> rows;
        for (size_t o = 0; o < V.size(); ++o)
            for (size_t t = 0; t < UW.size(); ++t)
                if (V[o] == UW[t].first && UW[t].second >= Least)
                    rows.push_back({std::to_string(o + 1), std::to_string(t + 1)});
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    static std::vector<TextRow> Sorted(std::vector<TextRow> Rows) {
        std::sort(Rows.begin(), Rows.end());
        return Rows;
    }

    const std::vector<JoinValue> FV = {1, 2, {}, 2, 3, 4};
    const std::vector<std::pair<JoinValue, int32_t>> FUW = {{2, 0}, {1, 5}, {2, 3},  {{}, 1},
                                                            {4, 4}, {2, 5}, {{}, 0}, {7, 2}};
};

// One prepared statement executed with a parameter that narrows the target
// differently each time, in both join directions: every execution answers
// for its own parameter, none for the one before.
TEST_F(JoinValues, EachExecutionReadsTheTargetWithItsOwnParameters) {
    for (const char *sql : {"SELECT o.k, t.k FROM o, t WHERE o.v = t.u AND t.w >= ? NOJOINOPTIMIZE",
                            "SELECT o.k, t.k FROM t, o WHERE t.u = o.v AND t.w >= ?"}) {
        SCOPED_TRACE(sql);
        PrepareText(sql);
        for (int32_t least : {0, 3, 6, 1, 5, 0}) {
            SCOPED_TRACE(least);
            TDataCursor *result = Execute({IntParam(least)}, true);
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(Sorted(RowsOf(*result)), Expected(FV, FUW, least));
        }
    }
    EXPECT_NE(FPlanText.find("is UN-OPTIMIZED"), std::string::npos) << FPlanText;
}

// A row added to the target while the run's caller is called back (the
// read locks let go, as at a pacing point) joins the outer rows read after
// it; the target's records are read again, not kept from before. Under a
// memory bound that the target outgrows with that row, the rest of the run
// reads it through its filter; under one it never fits, the whole run does.
TEST_F(JoinValues, AChangeDuringTheRunReachesTheLaterOuterRows) {
    struct Case {
        const char *Name;
        // The bound in records of the target (0: the engine's own).
        double Records;
        bool FilterAtTheEnd;
    };
    for (const Case &c : {Case{"in memory", 0, false}, Case{"outgrown", 8.5, true}, Case{"too large", 0.5, true}}) {
        SCOPED_TRACE(c.Name);
        PrepareText("SELECT o.k, t.k FROM o, t WHERE o.v = t.u NOJOINOPTIMIZE");
        TJoin &join = *FRun->DataQuery().FSourceTables.front()->Joins().front();
        if (c.Records > 0) {
            const double perRecord =
                double(join.FTargetTable->GetDataCursor()->RecordSize() + TJoinValues::RowOverhead);
            join.FValues.FMaxBytes = size_t(c.Records * perRecord);
        }
        TQueryStatement insert(Database());
        insert.PrepareStatement("INSERT INTO t (k, u, w) VALUES (9, 4, 9)");
        bool inserted = false;
        FRun->SetAbortProgressCallback(0, [&](TCallbackClientData, uint16_t Done, bool &) {
            if (inserted || Done < 50)
                return;
            TDataCursor *none = nullptr;
            std::string plan;
            insert.ExecuteStatement(none, 0, {}, false, plan);
            inserted = true;
        });
        TDataCursor *result = Execute();
        ASSERT_NE(result, nullptr);
        ASSERT_TRUE(inserted);
        std::vector<std::pair<JoinValue, int32_t>> after = FUW;
        after.push_back({4, 9});
        // The last outer row (v = 4) comes after the change and meets the
        // new row.
        EXPECT_EQ(Sorted(RowsOf(*result)), Expected(FV, after, 0));
        EXPECT_EQ(join.FValueJoin, !c.FilterAtTheEnd);
        EXPECT_EQ(join.FBitmapResets > 0, c.FilterAtTheEnd);
        TQueryStatement remove(Database());
        remove.PrepareStatement("DELETE FROM t WHERE k = 9");
        TDataCursor *none = nullptr;
        std::string plan;
        remove.ExecuteStatement(none, 0, {}, false, plan);
    }
}

} // namespace
} // namespace engine::testing
