// What a table rewrite or copy carries over: the new table's definitions
// and, for each new field, the source cursor's field it is read from.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/cursors/data_cursor.h"

namespace engine {

struct TDataCursor::TCopyLayout {
    std::vector<TFieldDefinition> Fields;
    std::vector<uint16_t> SourceFields;
    uint8_t IndexCount = 0;
    TIndexDefinitions Indexes{};
};

} // namespace engine
