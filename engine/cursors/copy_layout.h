// What a table rewrite or copy carries over: the new table's definitions
// and, for each new field, the source cursor's field it is read from.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/cursors/data_cursor.h"

namespace engine {

struct TDataCursor::TCopyLayout {
    std::vector<TFieldDefinition> Fields;
    std::vector<uint16_t> SourceFields;
    uint8_t IndexCount = 0;
    TIndexDefinitions Indexes{};

    // Field as a plain stored field of the new table, after those before
    // it, read from the cursor's field Source; its new number.
    uint16_t AddPlainField(TFieldDefinition Field, uint16_t Source) {
        Field.ExpressionField = false;
        Field.ExpressionTokens = nullptr;
        Field.ExpressionTokensImage = {};
        Field.FieldNum = static_cast<uint16_t>(Fields.size() + 1);
        Fields.push_back(std::move(Field));
        SourceFields.push_back(Source);
        return Fields.back().FieldNum;
    }
};

} // namespace engine
