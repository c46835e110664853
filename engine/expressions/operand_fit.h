// How a constant stands among the values of a column's type, judged the way
// the comparison operators compare the two: exactly one of them, between two
// neighbouring ones, beyond them all, or only near one. Folding a constant
// into the column's type must never change which rows a comparison selects,
// so only an exact fit may take the column's type.
#pragma once

#include <array>
#include <cstdint>

#include "engine/storage/values/data_types.h"

namespace engine {

enum class TOperandFit {
    Exact,   // one value of the type, in Low
    Nearest, // converts to Low, but comparisons with it may answer otherwise
    Between, // strictly between the neighbouring values Low and High
    Above,   // above every value; High is the greatest
    Below,   // below every value; Low is the least
    Foreign, // the type has no conversion for it
};

struct TFittedOperand {
    TOperandFit Fit = TOperandFit::Foreign;
    // Stored forms in the target type.
    std::array<std::uint8_t, BcdSize> Low{};
    std::array<std::uint8_t, BcdSize> High{};
    // Below zero: truncating towards zero takes High.
    bool Negative = false;
};

// Value is the stored form of FromType. A BCD target holds only multiples of
// its decimals' smallest step (ToDecimals places).
TFittedOperand FitOperand(std::uint8_t FromType, const std::uint8_t *Value, std::uint8_t ToType,
                          std::uint8_t ToDecimals);

} // namespace engine
