// Tables for the table and query components' tests: made through a cursor
// from a short description, filled through a table component.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/sessions/data_directory.h"

namespace engine::testing {

struct FieldSpec {
    std::string Name;
    std::uint8_t DataType;
    std::uint16_t Length = 0;
};

// Key fields by name; "RecordID" for the hidden record id. Descending
// fields are named with a leading "-".
struct IndexSpec {
    std::string Name;
    std::vector<std::string> Fields;
    bool CaseInsensitive = false;
    bool Unique = false;
};

// The first index is the primary one (its name is ignored).
void CreateTable(TDataDirectory &Database, const std::string &Name, const std::vector<FieldSpec> &Fields,
                 const std::vector<IndexSpec> &Indexes);

} // namespace engine::testing
