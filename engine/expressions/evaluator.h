// The evaluator: computes a verified tree for one record. Every node keeps
// its own result in its value buffer, so after a call the root holds the
// answer and every inner node its intermediate value; the same tree is
// evaluated again for the next record without allocating, except where a
// text result outgrows its node's buffer and for a custom function's
// argument record. One thread evaluates a tree at a time.
//
// AND and OR read their left operand's stored word and evaluate the right
// one only when it decides; IN stops at its first match and COALESCE at its
// first value. The walk keeps its own stack, so a tree may be as deep as it
// has terms.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/expressions/expression_token.h"

namespace engine {

// Fills a column node's value and null flag from the record. ClientData is
// what the caller handed to EvaluateExpression: the cursor or query that
// owns the tree.
using pEvaluateFieldCallback =
    std::function<void(std::uintptr_t ClientData, const std::uint8_t *RecordBuffer, TExpToken *FieldToken)>;

// Evaluates the tree rooted at Token. LocaleID orders, matches and cases
// text (0: by bytes). A column met without FieldCallback raises engine error
// 11949. Arithmetic errors (rtl::EMathError), and errors of sub-selects and
// full-text searches, reach the caller; a custom function that raises gives NULL.
void EvaluateExpression(TExpToken *Token, const std::uint8_t *RecordBuffer, std::uintptr_t ClientData,
                        std::int32_t LocaleID, const pEvaluateFieldCallback &FieldCallback);

// Copies Source's value into Target, converting it to Target's type, size
// and decimals: what CAST gives. A NULL source, or one that does not
// convert, makes Target NULL with its value zeroed.
void AssignTokenValue(TExpToken &Target, const TExpToken &Source);

// The value that IF, IFNULL, NULLIF, COALESCE and CASE give: as
// AssignTokenValue, except that a text stays whole, Target's size following
// its length, however long it is against the size verified for Target (a
// REPLACE or REPEAT may return more); a value too long for a column is
// refused where it is stored.
void PassTokenValue(TExpToken &Target, const TExpToken &Source);

// Calls the custom function of Token with its arguments, which are already
// evaluated, and takes its result; no host, no declaration, a NULL answer
// or an exception of the function makes Token NULL.
void EvaluateCustomFunction(TExpToken &Token);

} // namespace engine
