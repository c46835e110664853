// The field parameter block of an add or update block: the values a client
// sends for a record, one entry per field of the cursor in field order. A
// BLOB field's entry is a flag byte, the value's size (32 bits) and where
// its bytes are in this process; any other field's entry is a flag byte,
// non-zero when a value follows, and the field's DataSize bytes (zeros for
// NULL). On the wire a BLOB entry keeps the flag and the size in 9 bytes
// with 0 for the address, and the bytes travel apart; the block as the
// cursor reads it always carries a pointer, never a 32-bit address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/storage/tables/field_definition.h"

namespace engine {

inline constexpr size_t BlobParamEntrySize = 1 + sizeof(int32_t) + sizeof(const uint8_t *);
// The BLOB entry as a request carries it.
inline constexpr size_t WireBlobParamEntrySize = 9;

// The bytes an entry of Field takes in the block.
size_t FieldParamSize(const TFieldDefinition &Field);

// Appends Field's entry: Value (DataSize bytes in the engine's field
// format) or NULL for nullptr.
void AppendFieldParam(std::vector<uint8_t> &Block, const TFieldDefinition &Field, const void *Value);
// Appends a BLOB entry naming Contents, which must outlive the block's use.
void AppendBlobParam(std::vector<uint8_t> &Block, std::span<const uint8_t> Contents, uint8_t Flag = 1);

// One entry as read: for a BLOB its contents, else the value (empty for
// NULL).
struct TFieldParam {
    uint8_t Flag = 0;
    bool IsNull = true;
    std::span<const uint8_t> Bytes{};
};

// Reads Field's entry at Pos and moves Pos past it. False when the block
// ends before the entry does, or a BLOB entry gives a negative size or a
// size without an address.
bool ReadFieldParam(std::span<const uint8_t> Block, size_t &Pos, const TFieldDefinition &Field, TFieldParam &Param);

} // namespace engine
