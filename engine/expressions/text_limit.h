// The longest text an expression builds. REPEAT, REPLACE and concatenation
// can make a text far longer than any of their operands (a REPEAT of a
// REPEAT multiplies), so their results are bounded: one longer than
// MaxTextValueLength characters raises an error before any of it is
// allocated, at verification when constants give its size, at evaluation
// otherwise. Values read from columns, and results no longer than an
// operand, are not bounded here: they are already held in memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/expressions/expression_token.h"

namespace engine {

// 4 MiB of 8-bit characters, the terminating zero not counted.
inline constexpr std::int64_t MaxTextValueLength = std::int64_t{4} * 1024 * 1024;

// "REPEAT result length must be less than or equal to 4194304".
std::string TextTooLongMessage(std::string_view What);

// The execution error of a result of What too long for the limit, at Node.
[[noreturn]] void RaiseTextTooLong(const TExpToken &Node, std::string_view What);

// The characters that the concatenation of two texts of these sizes
// (terminators counted) can hold.
constexpr std::int64_t ConcatenatedLength(std::int32_t LeftSize, std::int32_t RightSize) {
    return std::max<std::int64_t>(std::int64_t{LeftSize} + RightSize - 2, 0);
}

} // namespace engine
