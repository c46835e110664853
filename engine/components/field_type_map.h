// The one mapping between the engine's type codes and the dataset
// framework's field types, used wherever a component turns an engine field
// into a dataset field or a dataset field, parameter or value into an engine one.
#pragma once

#include <cstdint>

#include "platform/db/field_types.h"

namespace engine {

struct TFieldTypeAndSize {
    db::TFieldType DataType;
    int Size;
};

// The field type and size of an engine field: strings and byte strings are
// sized by Length, decimals by Decimals, the rest 0. Unknown codes give ftUnknown.
TFieldTypeAndSize FieldTypeOfEngine(std::uint8_t DataType, std::uint8_t SubType, int Length, int Decimals);

struct TEngineDataType {
    std::uint8_t DataType;
    std::uint8_t SubType;
};

// The engine type and sub-type of a field type; dtUnknown for types the
// engine does not store.
TEngineDataType EngineTypeOfField(db::TFieldType DataType);

} // namespace engine
