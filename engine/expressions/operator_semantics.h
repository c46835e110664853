// What the expression operators mean for every pair of operand types the
// verifier admits: NOT and the signs, comparisons, AND, OR and arithmetic,
// and the text equality of nodes prepared for index use. The tree walk calls
// these after it has evaluated the operands; they read the operands' values
// and null flags and write the result node's value and null flag in the
// stored form that the operand types imply.
//
// NULL rules, the same in filters and SQL: = and <> treat two NULLs as equal
// and one NULL as unequal; >, <, >= and <= are false with a NULL, but >= and
// <= hold for two NULLs; a text on the left is compared as stored, a NULL
// text being empty; arithmetic with a NULL is NULL, except text + text;
// AND, OR and NOT read the stored words. Division and MOD by zero give NULL.
// Integer arithmetic wraps in its width; a Currency, float, date or time
// result the engine cannot hold raises the arithmetic error instead.
#pragma once

#include <cstdint>

#include "engine/expressions/expression_token.h"

namespace engine {

// A boolean word: 0 and 1 as they are, anything else 1.
constexpr std::uint16_t NormalizeBoolean(std::uint16_t Word) {
    return Word < 2 ? Word : 1;
}

// =, <>, >, <, >= and <=.
constexpr bool IsComparisonOperator(TExpOperator Operator) {
    return Operator >= eoEQ && Operator <= eoLE;
}

// -1, 0 or 1 by the sign of Value.
constexpr int CompareSign(std::int32_t Value) {
    return (Value > 0) - (Value < 0);
}

// eoNOT, eoMINUS and eoPLUS; other operators leave Result alone.
void EvaluateUnaryOperator(TExpOperator Operator, const TExpToken &Operand, TExpToken &Result);

// Comparisons, eoAND, eoOR, eoADD, eoSUB, eoMUL, eoDIV and eoMOD. LocaleID
// orders text (0: by bytes).
void EvaluateBinaryOperator(TExpOperator Operator, const TExpToken &Left, const TExpToken &Right, std::int32_t LocaleID,
                            TExpToken &Result);

// Makes Result ready for the concatenation of two texts (eoADD of texts,
// CONCAT): its size the sum of theirs, no places. A result that could be
// longer than MaxTextValueLength (text_limit.h) raises before its buffer
// grows.
void PrepareConcatenation(const TExpToken &Left, const TExpToken &Right, TExpToken &Result);

// eoEQ and eoNE of two texts, comparing at most PartialLength leading
// characters of each when it is positive.
void EvaluateStringEquality(TExpOperator Operator, std::int32_t PartialLength, bool CaseInsensitive,
                            std::int32_t LocaleID, TExpToken &Result, const TExpToken &Right, const TExpToken &Left);

} // namespace engine
