// What the expression parser and evaluator need of the SQL engine, which
// sits above them: the statement that owns a parser, the query being parsed
// and the sub-selects of IN. The SQL engine implements these; filters own
// parsers without either.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace engine {

class TExpDataSource;
class TExpToken;
class TExpressionParser;

// One query of a statement (a SELECT or a sub-select inside IN).
class TExpQuery {
public:
    virtual ~TExpQuery() = default;

    // Takes over a sub-query of this query; the query frees it with itself.
    virtual void AddSubQuery(std::unique_ptr<TExpQuery> NewSubQuery) = 0;
    // Marks the query as a sub-select that wants a live result.
    virtual void MarkAsSubSelect() = 0;
    // Parses one SELECT with Parser from its current token, with CallingQuery
    // as the parent; on return the current token is the first one after the
    // statement. Parse errors are raised through the parser.
    virtual void ParseQuery(TExpressionParser &Parser, TExpQuery *CallingQuery) = 0;
    // The text of the statement from its first token to the end of its last.
    virtual std::string StatementText() const = 0;
    // A new table entry of the query for a table that LASTAUTOINC or
    // IDENT_CURRENT names, kept among the tables the query opens besides its
    // FROM tables; the query owns it. nullptr when the query opens no others.
    virtual TExpDataSource *AddExtraTable(const std::string & /*TableName*/) { return nullptr; }
    // For a sub-select inside IN: leaves a filter on this query's result
    // that keeps the rows whose first column equals the current value of
    // argument 0 of InNode, and answers how many rows the result then holds.
    // Errors propagate to the caller of the evaluation.
    virtual std::int64_t BuildSubSelectFilter(TExpToken &InNode) = 0;
};

// The SQL statement or cursor that owns a parser.
class TExpParserOwner {
public:
    virtual ~TExpParserOwner() = default;

    // Appends a "?" parameter node to the statement's parameters, so that they
    // are numbered in order of appearance. The node stays in its tree.
    virtual void AddConstantParameter(TExpToken *Node) = 0;
    // A new, empty query of the statement; nullptr when the owner cannot hold
    // sub-selects.
    virtual std::unique_ptr<TExpQuery> CreateQuery() = 0;
};

} // namespace engine
