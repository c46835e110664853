// The new values of a kept WHERE filter taken straight from the statement's
// condition. Rewriting a condition for the optimiser copies its whole tree
// and folds every constant, which costs more than the rest of a one-row
// look-up; when the rewritten tree is the condition itself (comparisons of
// a bare column with a bare constant, ANDed, or BETWEEN) and each new value
// is one the rewrite would leave as it stands, the filter's constants take
// the values as they are. Anything else (a NULL, a value of another type
// than its column, a text that a longer kept one does not cover) goes
// through the rewrite as before.
#pragma once

#include <vector>

#include "engine/expressions/expression_token.h"

namespace engine {

// A constant of the condition, the column it is compared with, and the
// constants at its place in the rewritten tree and in the filter.
struct TDirectValue {
    const TExpToken *Value = nullptr;
    const TExpToken *Column = nullptr;
    const TExpToken *Shape = nullptr;
    TExpToken *Filter = nullptr;
};

// The direct values of Condition when Shape, its rewritten copy, has the same
// nodes with a constant in the same places (Filters: the filter's constants
// in Shape's order); false, Values emptied, when it has not.
bool MapDirectValues(const TExpToken *Condition, const TExpToken *Shape, const std::vector<TExpToken *> &Filters,
                     std::vector<TDirectValue> &Values);

// When every value can go straight into the filter as the rewrite would put
// it there, copies each into its filter constant; false (nothing copied)
// otherwise.
bool TakeDirectValues(const std::vector<TDirectValue> &Values);

} // namespace engine
