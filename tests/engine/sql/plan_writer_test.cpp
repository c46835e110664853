// Each section of a query plan against a reviewed golden text in
// tests/data/sql/plan/. Entries are written one per line; a line break
// inside an entry shows as "<CRLF>" at the end of its line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/sql/query_plan.h"
#include "platform/rtl/format_settings.h"
#include "sql_fixture.h"
#include "test_data.h"

namespace engine::testing {
namespace {

// The tests hand made-up roles, shapes, conditions and joins straight to the plan writers; the SQL
// texts in them are only arguments and are never executed here. Each writer sends its entries
// through a sink into the query's plan, and the statement's plan then gives them back in the order
// written. A golden test therefore makes its calls in the order its text lists them and compares
// once, at the end. Plan generation must be on for entries to be kept. The seconds test at the end
// needs no fixture.
class PlanWriter : public SqlTest {
protected:
    void SetUp() override {
        SqlTest::SetUp();
        Statement().SetGeneratePlan(true);
    }
    // The returned function holds this fixture's pointer, so it must not outlive the test. A new
    // one for each call is fine, since they all append to the same plan.
    TPlanSink Sink() {
        return [this](std::string_view Entry) { Query().AddPlanLine(Entry); };
    }
    std::string Shown() {
        std::string text;
        for (const std::string &entry : Statement().Plan()) {
            std::string shown = entry;
            // The search goes on from the replaced position, which is enough because the
            // replacement holds no "\r\n" itself: "a\r\nb" is found at 1, becomes "a<CRLF>\nb",
            // and the next search finds nothing.
            for (std::size_t at = shown.find("\r\n"); at != std::string::npos; at = shown.find("\r\n", at))
                shown.replace(at, 2, "<CRLF>\n");
            text += shown + "\n";
        }
        return text;
    }
    // Compares everything written since the test began. With the environment variable set, even to
    // an empty value, the golden file is overwritten and the test returns without comparing, so
    // such a run proves nothing. Binary mode keeps the line breaks as built.
    void ExpectGolden(const std::string &Name) {
        const std::string relative = "sql/plan/" + Name + ".txt";
        if (std::getenv("QUORVEL_REGENERATE_REFERENCE") != nullptr) {
            std::ofstream(testsupport::TestDataPath(relative), std::ios::binary) << Shown();
            return;
        }
        EXPECT_EQ(Shown(), testsupport::ReadTestData(relative)) << Name;
    }
};

TEST_F(PlanWriter, HeadersAndFooters) {
    // Ends in a line break, a blank and a tab, and the sub-query's text below ends in two blanks,
    // so the golden text also fixes how trailing white space is shown.
    const std::string statement = "SELECT c.Name, SUM(o.Total) FROM customer c JOIN orders o ON c.Code = "
                                  "o.Customer WHERE o.Total > 10 GROUP BY c.Name\r\n \t";
    WritePlanHeader(Sink(), TPlanRole::Statement, mtNone, statement);
    WritePlanHeader(Sink(), TPlanRole::SubQuery, mtNone, "SELECT Customer FROM orders  ");
    WritePlanFooter(Sink(), TPlanRole::SubQuery, 0, 0);
    WritePlanHeader(Sink(), TPlanRole::Merged, mtUnionAll, "SELECT Name FROM customer");
    WritePlanFooter(Sink(), TPlanRole::Merged, 0, 0);
    WritePlanFooter(Sink(), TPlanRole::Statement, 12, 1234);
    ExpectGolden("headers_and_footers");
}

// A statement without result writes only its header and footer.
TEST_F(PlanWriter, CreateTableWritesHeaderAndFooterOnly) {
    WritePlanHeader(Sink(), TPlanRole::Statement, mtNone, "CREATE TABLE t (a INTEGER)");
    WritePlanFooter(Sink(), TPlanRole::Statement, 0, 0);
    ExpectGolden("create_table");
}

TEST_F(PlanWriter, TablesAndResultSets) {
    // 5000000000 does not fit in 32 bits, so a narrower count would show up as another number.
    WriteTablesInvolved(Sink(), {{"customer", "c", false, 3}, {"orders", "o", true, 5000000000}});
    // Each shape starts from the defaults and sets only what its case needs; this one leaves Shape
    // alone and varies the order.
    TPlanResultShape live;
    live.Live = true;
    live.Order = {TPlanOrder::SecondaryIndex, "customer", "ByName", false, {}};
    WriteResultSetGeneration(Sink(), live);
    TPlanResultShape grouped;
    grouped.Shape = TPlanResultShape::GroupedRows;
    grouped.GroupColumns = {"Name", "City"};
    grouped.HavingText = "COUNT(*) > 1";
    grouped.Order.How = TPlanOrder::Grouping;
    grouped.Merged = true;
    WriteResultSetGeneration(Sink(), grouped);
    TPlanResultShape distinct;
    distinct.Shape = TPlanResultShape::DistinctRows;
    // A temporary index names no table or index and lists its own columns instead. This case and
    // the next one differ in the flag before that list.
    distinct.Order = {TPlanOrder::TemporaryIndex, "", "", true, {{"Name", false}, {"Total", true}}};
    WriteResultSetGeneration(Sink(), distinct);
    TPlanResultShape single;
    single.Shape = TPlanResultShape::OneGroupedRow;
    single.Order = {TPlanOrder::TemporaryIndex, "", "", false, {{"Code", false}}};
    WriteResultSetGeneration(Sink(), single);
    TPlanResultShape physical;
    physical.Order = {TPlanOrder::Physical, "orders", "", false, {}};
    WriteResultSetGeneration(Sink(), physical);
    TPlanResultShape primary;
    primary.Live = true;
    primary.Order = {TPlanOrder::PrimaryIndex, "customer", "", false, {}};
    WriteResultSetGeneration(Sink(), primary);
    ExpectGolden("tables_and_results");
}

TEST_F(PlanWriter, WhereConditionsAndTheirVerdicts) {
    WriteWhereTitle(Sink(), true, true);
    WriteCondition(Sink(), {TPlanCondition::Filter, "o.Total > 10", olFull, false, 120, 4096, "orders", "o"});
    // The braced type makes the shift 64 bits wide; shifting a plain int by 40 would be undefined.
    WriteCondition(Sink(), {TPlanCondition::Filter, "NOT (c.Name LIKE 'A%')", olPartial, true, 3, int64_t{1} << 40,
                            "customer", "c"});
    WriteCondition(Sink(), {TPlanCondition::OuterJoinTarget, "o.Total IS NULL", olNone, false, 0, 0, "orders", "o"});
    // A long condition wraps at spaces, never inside its quoted text.
    WriteCondition(Sink(), {TPlanCondition::Scan,
                            "c.Name = 'a quoted text that holds blanks, commas and - hyphens' AND c.City <> "
                            "'another long quoted text' OR c.Code BETWEEN 1 AND 1000",
                            olNone, false, 0, 0, "customer", "c"});
    WriteWhereTitle(Sink(), false, false);
    ExpectGolden("where");
}

TEST_F(PlanWriter, JoinOrderingAndExecution) {
    // The five joins cover both condition texts filled, either one alone, and neither, the last
    // for two join types.
    std::string before = DescribeJoins("customer", "c",
                                       {{"customer", "c", "orders", "o", jtInner, "c.Code = o.Customer", ""},
                                        {"orders", "o", "items", "i", jtLeftOuter, "o.Code = i.Order", "i.Qty > 0"},
                                        {"items", "i", "notes", "n", jtLeftOuter, "", "n.Kind = 1"},
                                        {"customer", "c", "cities", "y", jtNone, "", ""},
                                        {"customer", "c", "other", "x", jtInner, "", ""}});
    WriteJoinOrdering(Sink(), before, false);
    // The same customer and orders join seen from the other side: this text is first the outcome
    // of a reordering, then the starting order of the next call.
    std::string after =
        DescribeJoins("orders", "o", {{"orders", "o", "customer", "c", jtInner, "o.Customer = c.Code", ""}});
    WriteJoinOrderingOutcome(Sink(), true, after, false);
    WriteJoinOrdering(Sink(), after, true);
    WriteJoinOrderingOutcome(Sink(), false, "", true);
    WriteJoinOrderingOutcome(Sink(), false, "", false);
    WriteJoinExecution(Sink(), true);
    WriteJoinExecution(Sink(), false);
    ExpectGolden("joins");
}

TEST_F(PlanWriter, SubQueriesAndScans) {
    WriteSubQueryExecution(Sink(), "c.Code IN (SELECT Customer FROM orders)", olFull, false, 2048);
    WriteSubQueryExecution(Sink(), "c.Code NOT IN (SELECT Customer FROM orders)", olPartial, true, 99);
    WriteScanExpression(Sink(), "UPPER(c.Name) = 'X'");
    ExpectGolden("subqueries_and_scans");
}

TEST_F(PlanWriter, NothingIsWrittenUnlessAPlanIsWanted) {
    // The writer receives only a sink and cannot see this setting, so an entry it sends has to be
    // dropped behind AddPlanLine.
    Statement().SetGeneratePlan(false);
    WritePlanHeader(Sink(), TPlanRole::Statement, mtNone, "SELECT 1");
    EXPECT_TRUE(Statement().Plan().empty());
}

TEST(PlanSeconds, WrittenWithAPointWhateverTheSettings) {
    // The settings are shared by the whole process, so a copy is put back below. With a comma set,
    // a conversion that followed the settings would give "1,234" for 1234.
    rtl::TFormatSettings saved = rtl::FormatSettings();
    rtl::FormatSettings().DecimalSeparator = ',';
    struct Case {
        std::int64_t Milliseconds;
        const char *Text;
    } cases[] = {{0, "0"}, {-5, "0"}, {1, "0.001"}, {500, "0.5"}, {1000, "1"}, {1234, "1.234"}, {86400000, "86400"}};
    // EXPECT rather than ASSERT, because a failed ASSERT would return before the settings are
    // restored and leave the comma to later tests.
    for (const Case &c : cases)
        EXPECT_EQ(PlanSecondsText(c.Milliseconds), c.Text) << c.Milliseconds;
    rtl::FormatSettings() = saved;
    std::int64_t start = PlanMilliseconds();
    // Equality is allowed, as both readings may fall within the same millisecond.
    EXPECT_GE(PlanMilliseconds(), start);
}

} // namespace
} // namespace engine::testing
