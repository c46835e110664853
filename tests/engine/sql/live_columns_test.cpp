// The computed columns of a live result are worked out by its cursor for
// each record it reads; a canned result's by the statement's evaluator. A
// sum, difference or product of two number columns takes a shortcut in the
// cursor: whatever the columns' types and NULLs, both give the same values.
#include <gtest/gtest.h>

#include <algorithm>

#include "statement_fixture.h"

namespace engine::testing {
namespace {

using LiveColumns = StatementTest;

TEST_F(LiveColumns, ComputedColumnsOfALiveResultAreThoseOfACannedOne) {
    Select("CREATE TABLE m (k INTEGER, s SMALLINT, i INTEGER, l LARGEINT, f FLOAT, g FLOAT, PRIMARY KEY (k))");
    const char *rows[] = {
        "1, 3, 7, 9007199254740993, 0.1, 2.5",
        "2, -4, -2147483647, -5, 1e290, -0.3",
        "3, NULL, 5, 6, 1.5, NULL",
        "4, 32767, NULL, 12, NULL, 4",
        "5, 0, 0, NULL, -0.0, 1e-300",
        "6, -32768, 2147483647, -9007199254740993, 3.25, 1e200",
        "7, 11, 13, 17, 0.7, 0.2",
    };
    for (const char *row : rows)
        Select(std::string("INSERT INTO m (k, s, i, l, f, g) VALUES (") + row + ")");
    const char *sql = "SELECT k, i * f, f + s, l - f, f * g, s - g, g * l, i + s, f * 2, f FROM m WHERE k > ?";
    std::vector<std::vector<TextRow>> results;
    for (const bool live : {true, false}) {
        TQueryStatement &statement = PrepareText(sql, live);
        TDataCursor *result = Execute({IntParam(0)});
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(statement.IsLiveResult(), live);
        std::vector<TextRow> text = RowsOf(*result);
        std::sort(text.begin(), text.end());
        results.push_back(text);
    }
    ASSERT_EQ(results[0].size(), std::size(rows));
    EXPECT_EQ(results[0], results[1]);

    // A product beyond a float's range is an error either way.
    Select("INSERT INTO m (k, s, i, l, f, g) VALUES (8, 1, 2147483647, 1, 1e300, 1e300)");
    for (const bool live : {true, false}) {
        SCOPED_TRACE(live ? "live" : "canned");
        PrepareText("SELECT k, f * g FROM m WHERE k > ?", live);
        EXPECT_ANY_THROW({
            TDataCursor *result = Execute({IntParam(7)});
            if (result != nullptr)
                RowsOf(*result);
        });
    }
}

} // namespace
} // namespace engine::testing
