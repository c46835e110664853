// Operations on whole expression trees shared by the parser, the verifier,
// the filters and the SQL engine. A tree may be as deep as it has terms (a
// left-deep OR chain), so every walk here keeps its own stack.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/expressions/expression_token.h"

namespace engine {

// SQL-like text of a tree, for query plans and names of hidden result
// columns. An operand is bracketed exactly where the parser's precedence or
// left-associativity would otherwise read another tree, so parsing the text
// gives an equal tree; elsewhere no bracket is written.
std::string ExpressionToText(const TExpToken *Token);
void ExpressionToText(const TExpToken *Token, std::string &Text);

// SQL name of a type; Size counts a string's terminator.
std::string DataTypeToSQLStr(std::uint8_t DataType, std::uint8_t SubType, std::int32_t Size, std::uint8_t Decimals);

// Deep copy; nullptr gives nullptr.
TExpToken *CopyExpression(const TExpToken *Token);
bool ExpressionsEqual(const TExpToken *A, const TExpToken *B);
// Frees a whole tree and clears the reference; nullptr is allowed.
void FreeExpression(TExpToken *&Token);

TExpToken *FindFirstField(TExpToken *Token);
// The first aggregate call of a tree in reading order; nullptr for none.
TExpToken *FindFirstAggregate(TExpToken *Token);
// The node that stands last in the source text (used to place messages).
TExpToken *FindLastToken(TExpToken *Token);

bool ContainsField(const TExpToken *Token);
bool ContainsFieldOutsideAggregate(const TExpToken *Token);
bool ContainsConstant(const TExpToken *Token);
bool ContainsTextSearch(const TExpToken *Token);
bool ContainsAggregate(const TExpToken *Token);
bool ContainsNotOperator(const TExpToken *Token);
// Whether Accepts holds of every node of the tree, arguments too (true for
// nullptr).
bool EveryNode(const TExpToken *Token, const std::function<bool(const TExpToken &)> &Accepts);

bool IsAggregateOperator(TExpOperator Op);
TExpOperator AggregateNameToOperator(std::string_view Name);

// Owns a tree and frees it with FreeExpression.
struct ExpressionDeleter {
    void operator()(TExpToken *Token) const { FreeExpression(Token); }
};
using TExpTree = std::unique_ptr<TExpToken, ExpressionDeleter>;

} // namespace engine
