// What the optimiser and the filter walk agree on about one condition: the
// column whose index answers it and the constants that key that index
// exactly. A condition outside these terms is evaluated record by record.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/expressions/expression_token.h"
#include "engine/storage/tables/field_definition.h"

namespace engine {

// The column a comparison (its left operand), IN or BETWEEN (its first
// argument) is about: the column itself, or the column under UPPER or LOWER
// of a case-insensitive node; nullptr for anything else.
const TExpToken *KeyedColumn(const TExpToken &Node);

// Whether Constant keys the field's index as the evaluation compares it: a
// constant that is NULL, or of the field's type and, for a text, no longer
// than the field holds (a longer one would be cut in the key); Partial is a
// prefix length that must fit too.
bool KeyableConstant(const TFieldDefinition &Field, const TExpToken *Constant, int32_t Partial = 0);

// The column of a comparison that the full-text index answers: TEXTSEARCH of
// a constant text in a column, compared = TRUE or <> FALSE (the records that
// match). Words gets the search text. nullptr for any other form, which is
// evaluated record by record.
const TExpToken *TextSearchColumn(const TExpToken &Node, std::string_view &Words);

} // namespace engine
