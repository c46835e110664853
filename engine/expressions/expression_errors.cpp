/*
 * Turns an expression failure into one of two exceptions: an engine error carrying code, names and
 * position as separate fields, or an rtl::EMathError whose position exists only inside its text.
 */
#include "engine/expressions/expression_errors.h"

#include "platform/rtl/exceptions.h"

namespace engine {

void RaiseExpressionError(std::uint16_t Code, const std::string &DatabaseName, const std::string &TableName,
                          const std::string &Message, std::int32_t Line, std::int32_t Column) {
    // The cut applies to Message alone; a shorter message passes unchanged, and the position
    // survives in its own fields.
    RaiseEngineError(Code, {.DatabaseName = DatabaseName,
                            .TableName = TableName,
                            .Message = Message.substr(0, MaxExpressionMessageLength),
                            .Line = static_cast<std::uint32_t>(Line),
                            .Column = static_cast<std::uint32_t>(Column)});
}

void RaiseArithmeticError(const std::string &Message, std::int32_t Line, std::int32_t Column) {
    throw rtl::EMathError(Message + " at line " + std::to_string(Line) + ", column " + std::to_string(Column));
}

} // namespace engine
