#include <gtest/gtest.h>

#include "join_fixture.h"

namespace engine::testing {
namespace {

// n outer rows (20 and 200) joined to a target of 200 and of 2,000 rows,
// through its primary key and through a secondary key: the target reads a
// key descent and its matches per outer row, whatever its size, and no
// record bitmap of the target is built again per outer row. Through the
// unique primary key it reads the match alone, never the record after it.
// (The sizes keep
// the sanitizer build's table building to seconds; the ratios are those
// that show growth.)
class JoinScaling : public JoinTest {
protected:
    void MakeTarget(const std::string &Name, int32_t Rows) {
        JoinTable target{Name, {{"s", dtInteger, 0, true}, {"u", dtInteger}}, {}};
        for (int32_t i = 1; i <= Rows; ++i)
            target.Rows.push_back({i, i});
        MakeTable(target);
    }
    void MakeOuter(const std::string &Name, int32_t Rows) {
        JoinTable outer{Name, {{"v", dtInteger}}, {}};
        for (int32_t i = 1; i <= Rows; ++i)
            outer.Rows.push_back({i * 7 % 197 + 1});
        MakeTable(outer);
    }
    struct Reads {
        int64_t Records = 0;
        int64_t BitmapResets = 0;
        size_t Rows = 0;
    };
    Reads Run(const std::string &Sql) {
        TDataQuery &query = Prepare(Sql, true);
        Reads reads;
        reads.Rows = Candidates(query).size();
        const TSourceTable &target = *query.FSourceTables[1];
        reads.Records = target.FRecordsRead;
        for (const auto &join : query.FSourceTables[0]->Joins())
            reads.BitmapResets += join->FBitmapResets;
        return reads;
    }
};

TEST_F(JoinScaling, IndexedJoinsReadWhatTheyMatch) {
    MakeTarget("small", 200);
    MakeTarget("large", 2000);
    for (int32_t n : {20, 200}) {
        const std::string outer = "outer" + std::to_string(n);
        MakeOuter(outer, n);
        // The records read per outer row at most: the unique key's match
        // alone; the secondary key's match and one read past it.
        for (const auto &[key, perRow] : {std::pair{"k", 1}, std::pair{"s", 2}}) {
            for (const char *target : {"small", "large"}) {
                const std::string sql = "SELECT * FROM " + outer + " o, " + target + " t WHERE o.v = t." +
                                        std::string(key) + " NOJOINOPTIMIZE";
                SCOPED_TRACE(sql);
                const Reads reads = Run(sql);
                EXPECT_EQ(reads.Rows, size_t(n));
                EXPECT_LE(reads.Records, perRow * int64_t(n));
                EXPECT_EQ(reads.BitmapResets, 0);
                EXPECT_NE(PlanText().find(std::string("o.v = t.") + key + "\n\nis OPTIMIZED"), std::string::npos)
                    << PlanText();
            }
        }
    }
}

// Without an index both are rated UN-OPTIMIZED. An equality still reads
// only each outer row's matches (the target's records were read once, into
// memory); any other comparison rebuilds the target's filter per outer row.
TEST_F(JoinScaling, UnindexedJoinsAreRatedUnoptimized) {
    MakeTarget("plain", 50);
    MakeOuter("few", 5);
    struct Case {
        const char *Condition;
        int64_t MostRecords;
        int64_t BitmapResets;
    };
    for (const Case &c : {Case{"o.v = t.u", 5, 0}, Case{"o.v > t.u", 5 * 50, 4}}) {
        SCOPED_TRACE(c.Condition);
        const Reads reads = Run(std::string("SELECT * FROM few o, plain t WHERE ") + c.Condition + " NOJOINOPTIMIZE");
        EXPECT_LE(reads.Records, c.MostRecords);
        EXPECT_EQ(reads.BitmapResets, c.BitmapResets);
        EXPECT_NE(PlanText().find(std::string(c.Condition) + "\n\nis UN-OPTIMIZED"), std::string::npos) << PlanText();
    }
}

} // namespace
} // namespace engine::testing
