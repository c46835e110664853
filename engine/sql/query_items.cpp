/*
 * Applies the length limit to stored texts; SetFieldName cuts first, so a derived result name is
 * cut too.
 */
#include "engine/sql/query_items.h"

namespace engine {

std::string CutLiteral(std::string_view Text) {
    return std::string(Text.substr(0, MaxLiteralLength));
}

void TResultField::SetFieldName(std::string_view Value) {
    FFieldName = CutLiteral(Value);
    if (FResultName.empty() && Value != "*")
        FResultName = FFieldName;
}

} // namespace engine
