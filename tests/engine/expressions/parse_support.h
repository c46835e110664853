// Shared helpers of the expression tests: parsing a text the way a filter
// does, and catching the parser's error.
#pragma once

#include <string>
#include <string_view>

#include "engine/expressions/expression_parser.h"
#include "engine/expressions/expression_tree.h"
#include "engine/storage/errors/engine_error.h"

namespace engine::test {

inline TParseOptions AllOptions() {
    return {pmAllowAggregates, pmAllowAllFields,  pmAllowExtPredicates,
            pmAllowParameters, pmAllowSubSelects, pmAllowTableQualifier};
}

inline TParseOptions FilterOptions() {
    return {pmAllowExtPredicates, pmAllowTableQualifier};
}

struct ParseResult {
    TExpTree Tree;
    int NextToken = tkEnd; // the token the parser stopped on
};

// Parses one expression from the first token of Text with Parser (a fresh
// one when nullptr); the error context is "filter".
inline ParseResult ParseText(std::string_view Text, TParseOptions Options = AllOptions(),
                             TExpressionParser *Parser = nullptr) {
    TExpressionParser local;
    TExpressionParser &p = Parser != nullptr ? *Parser : local;
    p.FErrorContext = "filter";
    p.SetExpression(Text, 1, 1);
    p.NextToken();
    ParseResult r;
    r.Tree.reset(p.ParseExpression1(Options));
    r.NextToken = p.Token();
    return r;
}

struct ParseFailure {
    bool Raised = false;
    std::string Message;
    unsigned Line = 0;
    unsigned Column = 0;
    unsigned Code = 0;
};

inline ParseFailure ParseError(std::string_view Text, TParseOptions Options = AllOptions(),
                               TExpressionParser *Parser = nullptr) {
    ParseFailure f;
    try {
        ParseResult r = ParseText(Text, Options, Parser);
        if (r.NextToken != tkEnd)
            return {true, "stopped early", 0, 0, 0};
    } catch (const EDUVUZOEngineError &e) {
        f = {true, e.ErrorMessage(), e.ErrorLine(), e.ErrorColumn(), e.ErrorCode()};
    }
    return f;
}

} // namespace engine::test
