// The built-in functions of SQL and filters: text, conversion, calendar,
// numeric, full-text and clock functions. The tree walk (evaluator.h)
// evaluates a function node's arguments and then hands the node here; the
// functions that choose which arguments to evaluate (IF, IFNULL, COALESCE,
// CASE) and custom functions are the walk's own.
//
// Text positions and lengths count bytes. Text results that come out empty
// are NULL. Floating-point errors of ACOS, ASIN, COT, EXP, LOG and LOG10 give
// NULL; those of the other numeric functions raise the arithmetic error.
#pragma once

#include <cstdint>

#include "engine/expressions/expression_token.h"

namespace engine {

// The 32-bit integer of an integer value (a LARGEINT's low 32 bits); 0 for
// any other type. Counts, start positions, places and RAND's range.
std::int32_t GetIntegerValue(std::uint8_t DataType, const std::uint8_t *Value);
// The value of a number (a BCD as its Currency / 10,000); 0 for any other
// type.
long double GetFloatValue(std::uint8_t DataType, const std::uint8_t *Value);

// EXTRACT of a date, time or timestamp into Token (a 32-bit integer): a
// part that the operand's type does not hold is 0, a NULL operand NULL.
void EvaluateExtract(const TExpToken &Source, TExpToken &Token);

// Computes a built-in function node from its evaluated arguments.
void EvaluateBuiltInFunction(TExpToken &Node, std::int32_t LocaleID);

} // namespace engine
