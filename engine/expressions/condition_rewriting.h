// Condition rewriting for index use. Before a filter or a WHERE or join
// condition is applied, a rewritten copy is made for the index optimiser:
// every sub-expression without a column is evaluated once and becomes a
// constant, of the compared column's type where its value is one of that
// type; text equality with a trailing "*" (filters) and LIKE with a trailing
// "%" become comparisons of the leading characters; comparisons under UPPER
// or LOWER are flagged case-insensitive. The copy selects exactly the rows
// the condition selects, for the current values of everything that is not a
// column (a case-insensitive filter and the filters' "*" excepted, which
// mean what they say). The small operations the optimiser uses to turn and
// reorder comparisons are here too.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/expressions/evaluator.h"
#include "engine/expressions/expression_token.h"
#include "engine/expressions/expression_tree.h"

namespace engine {

// The rewritten copy of Token; the tree given is left as it is. NoPartialMatch
// keeps a filter's "*" literal; CaseInsensitive makes every text equality
// with a constant ignore case. The SQL engine passes NoPartialMatch and not
// CaseInsensitive, so that only LIKE compares leading characters there.
TExpTree BuildOptimizedExpression(const TExpToken *Token, std::uintptr_t ClientData,
                                  const pEvaluateFieldCallback &FieldCallback, bool NoPartialMatch,
                                  bool CaseInsensitive, std::int32_t LocaleID);

// A new constant with the value of ExprToken (evaluated on a copy, so the
// tree is not touched). A value that is exactly one of FieldToken's type
// takes that type; a text, or a value already of that type, stays as it
// is; any other keeps its own type and is flagged FInvalidValue, so that the
// optimiser does not key an index of the column with it.
TExpTree EvaluateConstantToken(const TExpToken &FieldToken, const TExpToken &ExprToken,
                               const std::uint8_t *RecordBuffer, std::int32_t LocaleID,
                               const pEvaluateFieldCallback &FieldCallback, std::uintptr_t ClientData);

// Converts the stored value of FromType to ToType with ToDecimals: a
// fraction is truncated towards zero (a timestamp gives its day), a value
// beyond the type's range becomes its nearest limit and sets Clamped. False
// for a pair of types that has no conversion here (Result untouched).
// Result must hold BcdSize bytes.
bool ConvertOperandValue(std::uint8_t FromType, const std::uint8_t *Value, std::uint8_t ToType, bool &Clamped,
                         std::uint8_t *Result, std::uint8_t ToDecimals);

// Whether Pattern is a literal prefix followed only by Wildcard characters,
// by the positional rules the index optimiser has always used. Escape 0 is
// none.
bool IsLikePrefixPattern(std::string_view Pattern, char Wildcard, char Escape);

// > and <, >= and <= exchanged; = and <> as they are.
void MirrorCompareOperator(TExpToken &Token);
// Exchanges the operands.
TExpToken &SwapOperands(TExpToken &Token);
// Mirror and swap: 5 < x becomes x > 5.
void ReverseComparison(TExpToken &Token);
// A and B exchange their places in their trees (through their parents).
void SwapTokens(TExpToken &A, TExpToken &B);
// Root AND Condition (or Condition alone when Root is nullptr).
void AddAndCondition(TExpToken *&Root, TExpToken *Condition);

} // namespace engine
