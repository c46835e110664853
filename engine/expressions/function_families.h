// The families of the built-in function library and what they share. Each
// family computes the operators it knows and answers false for the others.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/expressions/expression_token.h"

namespace engine {

bool EvaluateTextFunction(TExpToken &Node, std::int32_t LocaleID);
bool EvaluateNumericFunction(TExpToken &Node);
bool EvaluateCalendarFunction(TExpToken &Node);

// Argument Index of a function node, evaluated; a tree without it raises.
TExpToken &FunctionArgument(const TExpToken &Node, int Index);
// GetIntegerValue of an argument; a NULL counts as 0.
std::int32_t IntegerArgument(const TExpToken &Argument);
// A text result, no longer than a text an argument holds; an empty one is
// NULL.
void SetTextResult(TExpToken &Node, std::string_view Text);

} // namespace engine
