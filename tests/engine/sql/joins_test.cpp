#include <gtest/gtest.h>

#include "join_fixture.h"

namespace engine::testing {
namespace {

// a: k 1..4, x (indexed) 1, 2, 2, NULL; y 10, 20, 30, 40.
// b: k 1..5, x (indexed) 2, 2, 3, NULL, 1; y 1, 2, 3, 4, 5.
// c: k 1..3, x (not indexed) 1, 5, NULL.
class Joins : public JoinTest {
protected:
    void SetUp() override {
        JoinTest::SetUp();
        const JoinColumn x{"x", dtInteger, 0, true}, y{"y", dtInteger};
        MakeTable({"a", {x, y}, {{1, 10}, {2, 20}, {2, 30}, {{}, 40}}});
        MakeTable({"b", {x, y}, {{2, 1}, {2, 2}, {3, 3}, {{}, 4}, {1, 5}}});
        MakeTable({"c", {{"x", dtInteger}}, {{1}, {5}, {{}}}});
    }
};

struct RowsCase {
    const char *Sql;
    std::vector<KeyRow> Expected;
};

TEST_F(Joins, StatementsYieldTheirCandidateRows) {
    const std::vector<RowsCase> cases = {
        // A WHERE equality joins; NULL keys join NULL keys under the
        // engine's rules.
        {"SELECT * FROM a, b WHERE a.x = b.x",
         {{"1", "5"}, {"2", "1"}, {"2", "2"}, {"3", "1"}, {"3", "2"}, {"4", "4"}}},
        {"SELECT * FROM a JOIN b ON b.x = a.x WHERE b.y > 1", {{"1", "5"}, {"2", "2"}, {"3", "2"}, {"4", "4"}}},
        // An INNER JOIN's one-table ON part filters like WHERE; a LEFT
        // OUTER JOIN's keeps the driver row.
        {"SELECT * FROM a INNER JOIN b ON a.x = b.x AND b.y = 1", {{"2", "1"}, {"3", "1"}}},
        {"SELECT * FROM a LEFT OUTER JOIN b ON a.x = b.x AND b.y = 1",
         {{"1", "-"}, {"2", "1"}, {"3", "1"}, {"4", "-"}}},
        {"SELECT * FROM a LEFT JOIN c ON c.x = a.x", {{"1", "1"}, {"2", "-"}, {"3", "-"}, {"4", "3"}}},
        // RIGHT OUTER keeps every row of its target.
        {"SELECT * FROM c RIGHT OUTER JOIN a ON c.x = a.x", {{"-", "2"}, {"-", "3"}, {"1", "1"}, {"3", "4"}}},
        // Three chained joins.
        {"SELECT * FROM a JOIN b ON b.x = a.x JOIN c ON c.x = b.y",
         {{"1", "5", "2"}, {"2", "1", "1"}, {"3", "1", "1"}}},
        {"SELECT * FROM a JOIN b ON b.x = a.x LEFT JOIN c ON c.x = a.k",
         {{"1", "5", "1"}, {"2", "1", "-"}, {"2", "2", "-"}, {"3", "1", "-"}, {"3", "2", "-"}, {"4", "4", "-"}}},
        {"SELECT * FROM a, b, c WHERE a.x = b.x AND c.x = b.k", {{"1", "5", "2"}, {"2", "1", "1"}, {"3", "1", "1"}}},
        // Conditions over several tables inside one side are scan conditions.
        {"SELECT * FROM a, b WHERE a.x = b.x + 1", {{"4", "4"}, {"2", "5"}, {"3", "5"}}},
        {"SELECT * FROM a, c WHERE a.x = 1 OR c.x = 5",
         {{"1", "1"}, {"1", "2"}, {"1", "3"}, {"2", "2"}, {"3", "2"}, {"4", "2"}}},
        {"SELECT * FROM a, c WHERE a.x = 2 AND c.x = 1", {{"2", "1"}, {"3", "1"}}},
        {"SELECT * FROM a, b WHERE a.k = 1 AND NOT (a.y = b.y * 10)", {{"1", "2"}, {"1", "3"}, {"1", "4"}, {"1", "5"}}},
        // A condition without a column sits on the driver.
        {"SELECT * FROM a, c WHERE 1 = 0", {}},
    };
    for (const RowsCase &c : cases) {
        SCOPED_TRACE(c.Sql);
        std::vector<KeyRow> expected = c.Expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Rows(c.Sql), expected);
    }
}

} // namespace
} // namespace engine::testing
