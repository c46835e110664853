// How an aggregate folds one more value into its running value, and how AVG
// and STDDEV are finished. Values are in their stored form, as a result
// record holds them. Sums are carried in 64 bits: a sum that leaves its
// column's type is reported, never wrapped.
#pragma once

#include <cstdint>

#include "engine/expressions/expression_token.h"

namespace engine {

// The stored type of an AVG's running sum for a result of DataType: Date,
// Integer and Time are summed as LargeInt, so that an average always fits;
// other types sum in their own type.
std::uint8_t AverageSumType(std::uint8_t DataType);

// Folds Value into Accumulator by Kind. Both hold values of DataType, except
// an AVG's accumulator, which is of AverageSumType. A NULL accumulator reads
// as zero for sums and takes the value for MIN and MAX; COUNT grows by one.
// Size is the room of a string column: a string is stored with every byte
// after its terminator zero. Strings compare in LocaleID's collation. False
// when the sum no longer fits its type; the accumulator is then unchanged.
bool AccumulateValue(TResultCalculation Kind, std::uint8_t DataType, bool AccumulatorIsNull, std::uint8_t *Accumulator,
                     const std::uint8_t *Value, std::uint8_t Decimals, std::int32_t Size, std::int32_t LocaleID);

// Stores in Result (of DataType) the average of Count values whose sum (of
// AverageSumType) is Sum: whole numbers, dates and times truncated, floats
// divided, BCD rounded halves to even to four places and then to Decimals.
// A count of 0 gives 0.
void FinishAverage(std::uint8_t DataType, const std::uint8_t *Sum, std::int64_t Count, std::uint8_t Decimals,
                   std::uint8_t *Result);

// The sample standard deviation of Count values with sum Sum and sum of
// squares SumOfSquares; 0 for one value, never NaN for rounding below zero.
double FinishStdDev(double SumOfSquares, double Sum, std::int64_t Count);

} // namespace engine
