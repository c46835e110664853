// A value join groups the target's records by their integer column and
// takes an outer row's group as its matches without testing the equality on
// each record again. Between integer columns of other widths and
// signedness (values past the narrower type's range, negatives, NULLs) it
// must give exactly the rows, or the error, of the same join read through
// the target's filter.
#include <gtest/gtest.h>

#include <algorithm>

#include "sql_fixture.h"
#include "statement_fixture.h"

namespace engine::testing {
namespace {

using ValueJoinTypes = StatementTest;

TEST_F(ValueJoinTypes, GroupsGiveTheRowsOfTheFilter) {
    struct Case {
        const char *Outer, *Target;
        std::vector<const char *> OuterValues, TargetValues;
    };
    const std::vector<Case> cases = {
        {"LARGEINT",
         "SMALLINT",
         {"-1", "2", "70000", "4464", "-32768", "32767", "NULL", "-65534", "4294967298"},
         {"-1", "2", "4464", "-32768", "32767", "NULL", "2", "0"}},
        {"INTEGER", "WORD", {"-1", "65535", "2", "65538", "NULL", "0"}, {"65535", "2", "0", "NULL", "2", "32768"}},
        {"SMALLINT", "LARGEINT", {"-1", "2", "NULL", "32767"}, {"-1", "4294967295", "2", "NULL", "32767", "-65537"}},
        {"WORD", "INTEGER", {"65535", "0", "2", "NULL"}, {"-1", "65535", "2", "0", "NULL", "-65536"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.Outer) + " = " + c.Target);
        const std::string o = "o" + std::string(c.Outer), t = "t" + std::string(c.Target);
        Select("CREATE TABLE " + o + " (k INTEGER, v " + c.Outer + ", PRIMARY KEY (k))");
        Select("CREATE TABLE " + t + " (k INTEGER, u " + c.Target + ", PRIMARY KEY (k))");
        for (size_t i = 0; i < c.OuterValues.size(); ++i)
            Select("INSERT INTO " + o + " (k, v) VALUES (" + std::to_string(i + 1) + ", " + c.OuterValues[i] + ")");
        for (size_t i = 0; i < c.TargetValues.size(); ++i)
            Select("INSERT INTO " + t + " (k, u) VALUES (" + std::to_string(i + 1) + ", " + c.TargetValues[i] + ")");
        struct Outcome {
            std::vector<TextRow> Rows;
            RaisedError Error;
        };
        std::vector<Outcome> outcomes;
        for (const bool inMemory : {true, false}) {
            PrepareText("SELECT o.k, t.k FROM " + o + " o, " + t + " t WHERE o.v = t.u NOJOINOPTIMIZE");
            TJoin &join = *FRun->DataQuery().FSourceTables.front()->Joins().front();
            if (!inMemory)
                join.FValues.FMaxBytes = 0;
            Outcome outcome;
            outcome.Error = ErrorOf([&] {
                TDataCursor *result = Execute();
                ASSERT_NE(result, nullptr);
                outcome.Rows = RowsOf(*result);
                EXPECT_EQ(join.FValueJoin, inMemory);
            });
            std::sort(outcome.Rows.begin(), outcome.Rows.end());
            outcomes.push_back(outcome);
        }
        EXPECT_FALSE(outcomes[0].Rows.empty());
        EXPECT_EQ(outcomes[0].Rows, outcomes[1].Rows);
        EXPECT_EQ(outcomes[0].Error.Raised, outcomes[1].Error.Raised);
        EXPECT_EQ(outcomes[0].Error.Message, outcomes[1].Error.Message);
    }
}

} // namespace
} // namespace engine::testing
