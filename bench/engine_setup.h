// The engine object that the benchmark's engine sides share in a process,
// with its cache sized as SQLite's default page cache.
#pragma once

#include <cstdint>

#include "engine/storage/data_engine.h"
#include "engine/storage/tables/field_definition.h"

namespace bench {

// Made and registered on the first use.
engine::TDataEngine &Engine();
// The budget of one table's cache.
int64_t EngineCacheBytes();

// A field of a table the benchmarks create through a cursor (its number is
// set by the caller).
inline engine::TFieldDefinition Field(const char *Name, uint8_t DataType, uint16_t Length = 0) {
    engine::TFieldDefinition d;
    d.FieldName = Name;
    d.DataType = DataType;
    d.Length = Length;
    return d;
}

} // namespace bench
