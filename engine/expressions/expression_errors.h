// The one door through which the parser, the verifier and the operators
// raise their errors: engine errors go the engine's one raise path, so the
// registered engine keeps each as the thread's last error; arithmetic
// failures are raised as what they are.
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/errors/engine_error.h"

namespace engine {

// Messages longer than this are cut, as every engine error text is.
inline constexpr std::size_t MaxExpressionMessageLength = 255;

// Raises the engine error Code about the expression of the database and
// table named, at Line and Column, with Message cut to
// MaxExpressionMessageLength characters.
[[noreturn]] void RaiseExpressionError(std::uint16_t Code, const std::string &DatabaseName,
                                       const std::string &TableName, const std::string &Message, std::int32_t Line,
                                       std::int32_t Column);

// A value the engine cannot hold came out of an operator or a function:
// Currency or float overflow, a float that is not a number, a date or time
// beyond 32 bits. Raised as rtl::EMathError, an arithmetic failure rather
// than an engine error (the engine reports such an exception as code
// 11047), with Message and the node's line and column in its text.
[[noreturn]] void RaiseArithmeticError(const std::string &Message, std::int32_t Line, std::int32_t Column);

} // namespace engine
