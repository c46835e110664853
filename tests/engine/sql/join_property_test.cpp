/*
 * Checks joins of two random tables against the same engine's answer to a comma join with the
 * condition in WHERE. Each seed makes its own pair of tables, runs the comma form for the expected
 * rows, adds the outer misses for a LEFT join, and then reads the joined form in both directions.
 * Both sides come from one engine, so its treatment of NULL keys applies to both alike.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "join_fixture.h"

namespace engine::testing {
namespace {

using JoinProperty = JoinTest;

// Five equally likely outcomes, 0 to 3 or NULL, so that keys often repeat and match between
// tables.
JoinValue SmallValue(std::mt19937 &Random) {
    const int pick = int(Random() % 5);
    if (pick == 4)
        return {};
    return int32_t(pick);
}

// Gives 0 to 8 rows, so an empty table on either side of the join is among the cases.
JoinTable RandomTable(const std::string &Name, std::mt19937 &Random) {
    JoinTable table{Name, {{"c", dtInteger, 0, Random() % 2 == 0}, {"d", dtInteger, 0, Random() % 2 == 0}}, {}};
    const int rows = int(Random() % 9);
    for (int i = 0; i < rows; ++i)
        table.Rows.push_back({SmallValue(Random), SmallValue(Random)});
    return table;
}

// For every generated join of two small random tables (NULL keys, some
// columns indexed), the filter-driven nested loop yields the rows that
// evaluating the condition on each pair of the cross product yields, read
// forwards and backwards.
TEST_F(JoinProperty, FilteredLoopsMatchTheCrossProduct) {
    const char *operators[] = {"=", "=", "<>", "<", ">=", "="};
    const char *columns[] = {"c", "d"};
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        const std::string a = "pa" + std::to_string(seed), b = "pb" + std::to_string(seed);
        MakeTable(RandomTable(a, random));
        MakeTable(RandomTable(b, random));
        std::string condition =
            std::string("a.") + columns[random() % 2] + " " + operators[random() % 6] + " b." + columns[random() % 2];
        if (random() % 3 == 0)
            condition += std::string(" AND a.") + columns[random() % 2] + " = b." + columns[random() % 2];
        const bool left = random() % 2 == 0;
        const std::string joined =
            "SELECT * FROM " + a + " a " + (left ? "LEFT" : "INNER") + " JOIN " + b + " b ON " + condition;
        // The added OR term is false for every row and changes no result, but it makes the WHERE a
        // disjunction instead of a plain list of ANDed terms.
        const std::string plain = "SELECT * FROM " + a + " a, " + b + " b WHERE (" + condition + ") OR 1 = 0";
        SCOPED_TRACE("seed " + std::to_string(seed) + ": " + joined);
        std::vector<KeyRow> expected = Rows(plain);
        if (left) {
            std::set<std::string> matched;
            for (const KeyRow &row : expected)
                matched.insert(row[0]);
            // Keys run from 1 to the record count without gaps, so a left key absent from matched
            // is a miss: with three rows and matches for 1 and 3, {"2", "-"} is added.
            for (size_t key = 1; key <= size_t(Query().FSourceTables[0]->GetDataCursor()->TotalRecordCount()); ++key)
                if (!matched.contains(std::to_string(key)))
                    expected.push_back({std::to_string(key), "-"});
            std::sort(expected.begin(), expected.end());
        }
        EXPECT_EQ(Rows(joined), expected);
        EXPECT_EQ(Candidates(Prepare(joined), true), expected) << "read backwards";
    }
}

} // namespace
} // namespace engine::testing
