/*
 * Renders a query plan as text, section by section, passing each finished entry to a sink callback
 * instead of building one document. The free functions share no state, so the caller alone decides
 * which sections appear and in what order. Sections close with an empty entry, so the next one
 * needs no knowledge of what came before; only the statement's own footer ends on its rule.
 * TDataQuery::AddPlanLine is the receiving end, which wraps an entry and appends it to the
 * statement's plan.
 */
#include "engine/sql/query_plan.h"

#include <chrono>

#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/sql_messages.h"
#include "engine/storage/os/os_layer.h"
#include "platform/rtl/number_format.h"
#include "platform/rtl/word_wrap.h"

namespace engine {

namespace {

using namespace sqltext;

// The parts need to live only until the call returns, so temporaries such as std::to_string(...)
// can be passed in the same expression.
std::string Cat(std::initializer_list<std::string_view> Parts) {
    std::string text;
    for (std::string_view part : Parts)
        text += part;
    return text;
}

void Blank(const TPlanSink &Sink) {
    Sink("");
}

// Title, rule and blank, or rule, title and rule for headers.
void Ruled(const TPlanSink &Sink, char Rule, std::string_view Title) {
    std::string rule(PlanWidth, Rule);
    Sink(rule);
    Sink(Title);
    Sink(rule);
    Blank(Sink);
}

// Covers the orders that come from the table itself or an existing index. The other kinds write
// nothing; WriteResultSetGeneration words TemporaryIndex and Grouping itself for canned results.
void WriteOrderLine(const TPlanSink &Sink, const TPlanOrder &Order) {
    switch (Order.How) {
    case TPlanOrder::Physical:
        Sink(Cat({PlanPhysicalOrder, Order.TableName}));
        break;
    case TPlanOrder::SecondaryIndex:
        Sink(Cat({PlanSecondaryOrder, Order.IndexName, PlanForTheTable, Order.TableName}));
        break;
    case TPlanOrder::PrimaryIndex:
        Sink(Cat({PlanPrimaryOrder, Order.TableName}));
        break;
    default:
        // Returning here also skips the closing blank, so no stray empty entry appears.
        return;
    }
    Blank(Sink);
}

} // namespace

void WritePlanTitle(const TPlanSink &Sink, std::string_view Title) {
    Sink(Title);
    // The length is in bytes, so the rule matches the title's printed width only for single-byte
    // text.
    Sink(std::string(Title.size(), '-'));
    Blank(Sink);
}

void WritePlanHeader(const TPlanSink &Sink, TPlanRole Role, TMergeType MergeType, std::string_view StatementText) {
    std::size_t length = StatementText.size();
    // The cast matters where char is signed: bytes from 128 up would be negative and trimmed as if
    // they were blanks. "SELECT 1;\r\n" goes from length 11 to 9, and a text of blanks alone
    // becomes an empty entry.
    while (length > 0 && static_cast<unsigned char>(StatementText[length - 1]) < 33)
        --length;
    switch (Role) {
    case TPlanRole::Statement:
        Ruled(Sink, '=', Cat({PlanStatementTitle, PlanVersion, ")"}));
        break;
    case TPlanRole::SubQuery:
        Ruled(Sink, '-', PlanSubQueryTitle);
        break;
    case TPlanRole::Merged:
        Ruled(Sink, '-', MergeTypeToStr(MergeType) + std::string(PlanMergeTitleEnd));
        break;
    }
    Sink(StatementText.substr(0, length));
    Blank(Sink);
}

std::string PlanSecondsText(std::int64_t Milliseconds) {
    if (Milliseconds <= 0)
        return "0";
    // Dividing by 1000.0 keeps the fraction, so 1500 is written as 1.5.
    return rtl::FloatToStr(static_cast<double>(Milliseconds) / 1000.0, rtl::TFormatSettings::Invariant());
}

std::int64_t PlanMilliseconds() {
    return PlanMilliseconds(OsCoarseSteadyNow());
}

std::int64_t PlanMilliseconds(std::chrono::steady_clock::time_point At) {
    // The cast drops the part below a millisecond, so a difference of two readings can be off by
    // almost one: 10.9 and 11.1 ms read as 10 and 11 and give 1. Readings mean something only
    // relative to each other.
    return std::chrono::duration_cast<std::chrono::milliseconds>(At.time_since_epoch()).count();
}

void WritePlanFooter(const TPlanSink &Sink, TPlanRole Role, std::int64_t RowsAffected, std::int64_t Milliseconds) {
    // Sub-queries and merged members get a closing rule only; their row count and time are
    // ignored.
    if (Role != TPlanRole::Statement) {
        Sink(std::string(PlanWidth, '-'));
        Blank(Sink);
        return;
    }
    std::string rule(PlanWidth, '=');
    Sink(rule);
    Sink(Cat({PlanFooterStart, std::to_string(RowsAffected), PlanRowsAffectedIn, PlanSecondsText(Milliseconds),
              PlanSeconds}));
    Sink(rule);
}

void WriteTablesInvolved(const TPlanSink &Sink, const std::vector<TPlanTable> &Tables) {
    WritePlanTitle(Sink, PlanTablesInvolved);
    for (const TPlanTable &table : Tables)
        Sink(Cat({table.TableName, " (", table.AliasName, table.Exclusive ? PlanOpenedExclusive : PlanOpenedShared,
                  std::to_string(table.RecordCount), PlanRows}));
    Blank(Sink);
}

void WriteResultSetGeneration(const TPlanSink &Sink, const TPlanResultShape &Shape) {
    WritePlanTitle(Sink, PlanResultGeneration);
    // A live result is described by its rows and order alone; the shape, grouping, HAVING and
    // merge fields are not looked at.
    if (Shape.Live) {
        Sink(PlanLive);
        Blank(Sink);
        Sink(PlanRowsShape);
        Blank(Sink);
        WriteOrderLine(Sink, Shape.Order);
        return;
    }
    Sink(PlanCanned);
    Blank(Sink);
    switch (Shape.Shape) {
    case TPlanResultShape::OneGroupedRow:
        Sink(PlanOneGroupedRow);
        Blank(Sink);
        break;
    case TPlanResultShape::GroupedRows:
        Sink(PlanGroupedRows);
        Blank(Sink);
        Sink(PlanGroupedBy);
        Blank(Sink);
        for (const std::string &column : Shape.GroupColumns)
            Sink(column);
        Blank(Sink);
        if (!Shape.HavingText.empty()) {
            Sink(PlanTheExpression);
            Blank(Sink);
            Sink(Shape.HavingText);
            Blank(Sink);
            Sink(PlanHavingApplied);
            Blank(Sink);
        }
        break;
    case TPlanResultShape::DistinctRows:
        Sink(PlanDistinctRows);
        Blank(Sink);
        Sink(PlanDistinctRemoved);
        Blank(Sink);
        break;
    case TPlanResultShape::Rows:
        Sink(PlanRowsShape);
        Blank(Sink);
        break;
    }
    // Two orders have wording of their own here; the rest go to WriteOrderLine, where None adds
    // nothing.
    switch (Shape.Order.How) {
    case TPlanOrder::TemporaryIndex:
        Sink(Shape.Order.CaseInsensitive ? PlanCaseInsensitiveOrder : PlanCaseSensitiveOrder);
        Blank(Sink);
        // The flag is true for descending, so {"Name", true} gives the column name followed by
        // PlanDescending.
        for (const auto &[column, descending] : Shape.Order.Columns)
            Sink(column + std::string(descending ? PlanDescending : PlanAscending));
        Blank(Sink);
        break;
    case TPlanOrder::Grouping:
        Sink(PlanGroupingOrder);
        Blank(Sink);
        break;
    default:
        WriteOrderLine(Sink, Shape.Order);
        break;
    }
    if (Shape.Merged) {
        Sink(PlanMerged);
        Blank(Sink);
    }
}

// Opens the section only; the conditions follow through WriteCondition. Both notes may appear,
// text search first.
void WriteWhereTitle(const TPlanSink &Sink, bool HasTextSearch, bool HasNot) {
    WritePlanTitle(Sink, PlanWhereExecution);
    if (HasTextSearch) {
        Sink(PlanTextSearchNote);
        Blank(Sink);
    }
    if (HasNot) {
        Sink(PlanNotNote);
        Blank(Sink);
    }
}

void WriteCondition(const TPlanSink &Sink, const TPlanCondition &Condition) {
    Sink(PlanTheExpression);
    Blank(Sink);
    Sink(Condition.Text);
    Blank(Sink);
    const std::string level = OptimizeLevelToStr(Condition.Level);
    // Count, Cost and Rewritten reach the text only for a filter; the other two verdicts ignore
    // them.
    switch (Condition.How) {
    case TPlanCondition::Filter:
        Sink(Cat({Condition.Rewritten ? PlanRewrittenIs : PlanIs, level, PlanCovers, std::to_string(Condition.Count),
                  PlanRowsOrKeysCosts, std::to_string(Condition.Cost), PlanBytesAppliedToThe, Condition.TableName,
                  PlanTableOpen, Condition.AliasName, PlanBeforeJoins}));
        break;
    case TPlanCondition::OuterJoinTarget:
        Sink(Cat({PlanOuterTarget, Condition.TableName, PlanTableOpen, Condition.AliasName, PlanBeingOuterTarget}));
        break;
    case TPlanCondition::Scan:
        Sink(Cat({PlanIs, level, PlanScanApplied, Condition.TableName, PlanTableOpen, Condition.AliasName,
                  PlanAsGenerated}));
        break;
    }
    Blank(Sink);
}

std::string DescribeJoins(std::string_view DriverTable, std::string_view DriverAlias,
                          const std::vector<TPlanJoin> &Joins) {
    std::string text = Cat({PlanDriverTable, DriverTable, PlanTableOpen, DriverAlias, ")"});
    for (const TPlanJoin &join : Joins) {
        text += "\r\n\r\n";
        // The target alias's parenthesis is still open after this. Each path below must append
        // text that closes it, including the paths that leave the loop early.
        text += Cat({PlanThe, join.SourceTable, PlanTableOpen, join.SourceAlias, PlanIsJoinedToThe, join.TargetTable,
                     PlanTableOpen, join.TargetAlias});
        const bool hasCondition = !join.ConditionText.empty();
        const bool hasScan = !join.ScanText.empty();
        // Tested first, so a join of this type never shows its condition or scan text.
        if (join.JoinType == jtNone) {
            text += Cat({PlanWithA, JoinTypeToStr(jtNone)});
            continue;
        }
        if (!hasCondition && !hasScan) {
            // Nothing more to say of it; its parenthesis still closes.
            text += ")";
            continue;
        }
        text += Cat({PlanWithThe, JoinTypeToStr(join.JoinType), PlanExpressionColon, "\r\n\r\n"});
        // At least one text is present by now, so when they are not both there, the other branch
        // picks the one that exists.
        if (hasCondition && hasScan)
            text += Cat({join.ConditionText, " ", PlanAnd, " ", join.ScanText});
        else
            text += hasCondition ? join.ConditionText : join.ScanText;
    }
    return text;
}

void WriteJoinOrdering(const TPlanSink &Sink, std::string_view Description, bool NoJoinOptimize) {
    WritePlanTitle(Sink, PlanJoinOrdering);
    Sink(Description);
    Blank(Sink);
    // With join optimization switched off, neither the announcement nor the hint on how to switch
    // it off applies.
    if (!NoJoinOptimize) {
        Sink(PlanWillReorder);
        Sink(PlanNoJoinOptimizeHint);
        Blank(Sink);
    }
}

void WriteJoinOrderingOutcome(const TPlanSink &Sink, bool Changed, std::string_view NewDescription,
                              bool NoJoinOptimize) {
    // A change wins over NoJoinOptimize. Without one, the flag decides whether the line says
    // nothing was tried or nothing better was found, and no new title is written.
    if (Changed) {
        WritePlanTitle(Sink, PlanOptimizedJoinOrdering);
        Sink(NewDescription);
    } else {
        Sink(NoJoinOptimize ? PlanNotAttempted : PlanAlreadyOptimal);
    }
    Blank(Sink);
}

void WriteSubQueryExecution(const TPlanSink &Sink, std::string_view Text, TOptimizeLevel Level, bool Rewritten,
                            std::int64_t Cost) {
    WritePlanTitle(Sink, PlanSubQueryExecution);
    Sink(PlanTheExpression);
    Blank(Sink);
    Sink(Text);
    Blank(Sink);
    Sink(Cat({Rewritten ? PlanRewrittenIs : PlanIs, OptimizeLevelToStr(Level), PlanEstimatedCost, std::to_string(Cost),
              PlanBytesPerRow}));
    Blank(Sink);
}

// Takes no level or cost, because the verdict is the same fixed text for every expression.
void WriteScanExpression(const TPlanSink &Sink, std::string_view Text) {
    WritePlanTitle(Sink, PlanScanExecution);
    Sink(PlanTheExpression);
    Blank(Sink);
    Sink(Text);
    Blank(Sink);
    Sink(PlanScanVerdict);
    Blank(Sink);
}

void WriteJoinExecution(const TPlanSink &Sink, bool JoinOptimizeCosts) {
    WritePlanTitle(Sink, PlanJoinExecution);
    // The same flag picks the statement and its hint, so the two lines cannot disagree.
    Sink(JoinOptimizeCosts ? PlanCostsUsed : PlanCostsNotUsed);
    Sink(JoinOptimizeCosts ? PlanCostsUsedHint : PlanCostsNotUsedHint);
    Blank(Sink);
}

// Does nothing unless a plan was asked for, which saves the wrapping but not the caller's work in
// building the text. A wrapped entry stays one element of the plan with line breaks inside it;
// ExecuteStatement later ends each element with a line break, which turns an empty entry into a
// blank line.
void TDataQuery::AddPlanLine(std::string_view Text) {
    if (!FQueryStatement.GeneratePlan())
        return;
    FQueryStatement.Plan().push_back(rtl::WrapText(Text, "\r\n", rtl::PlanBreakChars, PlanWidth));
}

} // namespace engine
