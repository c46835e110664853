// The text of a query plan: the sections an execution writes when its caller
// asks for a plan, each from plain inputs. Every call hands whole entries to
// the sink (a query's AddPlanLine, which wraps them at 80 columns); an empty
// entry is a blank line.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/expressions/expression_token.h"
#include "engine/sql/query_kinds.h"

namespace engine {

using TPlanSink = std::function<void(std::string_view Entry)>;

inline constexpr int PlanWidth = 80;

// A title, a rule of "-" as long as it, and a blank.
void WritePlanTitle(const TPlanSink &Sink, std::string_view Title);

// Which header and footer a query writes: the statement's own, a sub-query's
// or a set operation's member's.
enum class TPlanRole : std::uint8_t { Statement, SubQuery, Merged };

// Trailing characters below code 33 are left out of the statement text.
void WritePlanHeader(const TPlanSink &Sink, TPlanRole Role, TMergeType MergeType, std::string_view StatementText);
// Milliseconds of the execution (0 when the clock did not move), written as
// seconds.
void WritePlanFooter(const TPlanSink &Sink, TPlanRole Role, std::int64_t RowsAffected, std::int64_t Milliseconds);
// Seconds as the footer writes them: the general float text with "."
// whatever the process's settings, "0" under one millisecond.
std::string PlanSecondsText(std::int64_t Milliseconds);
// A monotonic millisecond clock for execution times: it never wraps or goes
// back. It reads the steady clock's last tick (OsCoarseSteadyNow), a
// fraction of a reading's cost at every execution of a short statement.
std::int64_t PlanMilliseconds();
// The same clock's reading At, a time point taken from it.
std::int64_t PlanMilliseconds(std::chrono::steady_clock::time_point At);

struct TPlanTable {
    std::string TableName;
    std::string AliasName;
    bool Exclusive = false;
    std::int64_t RecordCount = 0;
};
void WriteTablesInvolved(const TPlanSink &Sink, const std::vector<TPlanTable> &Tables);

// How rows come out in order: physical order, an existing index, a
// temporary index, or the grouping's index.
struct TPlanOrder {
    enum Kind : std::uint8_t { None, Physical, PrimaryIndex, SecondaryIndex, TemporaryIndex, Grouping };
    Kind How = None;
    std::string TableName;
    std::string IndexName;
    bool CaseInsensitive = false;
    // Key columns of a temporary index, with their direction.
    std::vector<std::pair<std::string, bool>> Columns;
};

struct TPlanResultShape {
    bool Live = false;
    enum Kind : std::uint8_t { Rows, OneGroupedRow, GroupedRows, DistinctRows };
    Kind Shape = Rows;
    std::vector<std::string> GroupColumns;
    std::string HavingText; // empty without HAVING
    TPlanOrder Order;
    bool Merged = false;
};
void WriteResultSetGeneration(const TPlanSink &Sink, const TPlanResultShape &Shape);

// The title of the WHERE section with the notes its conditions need.
void WriteWhereTitle(const TPlanSink &Sink, bool HasTextSearch, bool HasNot);

// One placed condition and its verdict.
struct TPlanCondition {
    enum Kind : std::uint8_t { Filter, OuterJoinTarget, Scan };
    Kind How = Filter;
    std::string Text;
    TOptimizeLevel Level = olNone;
    bool Rewritten = false;
    std::int64_t Count = 0;
    std::int64_t Cost = 0;
    std::string TableName;
    std::string AliasName;
};
void WriteCondition(const TPlanSink &Sink, const TPlanCondition &Condition);

struct TPlanJoin {
    std::string SourceTable;
    std::string SourceAlias;
    std::string TargetTable;
    std::string TargetAlias;
    TJoinType JoinType = jtNone;
    std::string ConditionText; // empty without a condition
    std::string ScanText;      // the target's join scan condition, if any
};
// One entry: the driver table, then each join after two line breaks.
std::string DescribeJoins(std::string_view DriverTable, std::string_view DriverAlias,
                          const std::vector<TPlanJoin> &Joins);
void WriteJoinOrdering(const TPlanSink &Sink, std::string_view Description, bool NoJoinOptimize);
// Changed: the new description; otherwise the line saying why nothing
// changed.
void WriteJoinOrderingOutcome(const TPlanSink &Sink, bool Changed, std::string_view NewDescription,
                              bool NoJoinOptimize);

void WriteSubQueryExecution(const TPlanSink &Sink, std::string_view Text, TOptimizeLevel Level, bool Rewritten,
                            std::int64_t Cost);
void WriteScanExpression(const TPlanSink &Sink, std::string_view Text);
void WriteJoinExecution(const TPlanSink &Sink, bool JoinOptimizeCosts);

} // namespace engine
