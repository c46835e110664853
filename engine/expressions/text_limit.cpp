/*
 * Words the error for a text result over the limit and raises it at the node's position, with no
 * database or table name.
 */
#include "engine/expressions/text_limit.h"

#include "engine/expressions/expression_errors.h"

namespace engine {

std::string TextTooLongMessage(std::string_view What) {
    return std::string(What) + " result length must be less than or equal to " + std::to_string(MaxTextValueLength);
}

void RaiseTextTooLong(const TExpToken &Node, std::string_view What) {
    RaiseExpressionError(DUVUZO_SQLEXEC, {}, {}, TextTooLongMessage(What), Node.FLine, Node.FColumn);
}

} // namespace engine
