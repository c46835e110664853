// The rules a table's description must keep before its files are made: the
// limits on fields, indexes, page and block sizes, names, lengths and keys,
// and the normalised form they leave in the definitions (trimmed and cut
// names, data sizes, record offsets, key sizes, the automatic primary index,
// the full-text index). The structure change and the field mapping of result
// sets use the same checks; the comparisons tell a structure change which
// fields and indexes changed.
//
// Nothing here needs a table: every check works on the definitions it is
// given and raises its error with the names the caller supplies.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/storage/tables/field_definition.h"
#include "engine/storage/tables/index_header.h"
#include "engine/storage/tables/index_page.h"
#include "engine/storage/tables/record.h"

namespace engine {

using TIndexDefinitions = std::array<TIndexDefinition, IndexPositions>;

// The names an error of the definitions carries: the database, the table as
// errors show it, and the table's own name (which the key errors show).
struct TDefinitionNames {
    std::string DatabaseName{};
    std::string ProperTableName{};
    std::string TableName{};
};

// Field and index names match without regard to case, folded by the
// engine's case map.
bool SameDefinitionName(std::string_view A, std::string_view B);

// The first field of a record follows its header.
inline constexpr int32_t FirstFieldOffset = static_cast<int32_t>(RecordHeaderSize);
// The largest key a page of that size takes: three keys fit its room.
constexpr int32_t MaxKeySizeForPage(int32_t IndexPageSize) {
    return (IndexPageSize - static_cast<int32_t>(PageHeaderSize)) / 3;
}

// The table's header values, then the fields, then the indexes (position 0
// the primary index, 1..SecondaryIndexCount the secondary ones, 31 the
// full-text index), in the order of their rules; the first rule broken
// raises. Fields and indexes come back normalised, also when a later rule
// fails. A record past the largest slot (9477) and more BLOB fields than a
// table takes (9498) are refused here too, before any file exists.
void CheckTableDefinitions(const TDefinitionNames &Names, bool Encrypted, std::string_view Password, int32_t LocaleID,
                           int32_t IndexPageSize, int32_t BlobBlockSize, std::span<TFieldDefinition> Fields,
                           uint8_t SecondaryIndexCount, TIndexDefinitions &Indexes);

// Each field in array order: name, number, type, length, texts, compression,
// data size and (with AssignOffsets) its offset in the record. Expression
// fields take no room in the record and are refused unless allowed.
void CheckFieldDefinitions(const TDefinitionNames &Names, bool AssignOffsets, bool AllowExpressionFields,
                           std::span<TFieldDefinition> Fields);

// How key errors name the primary index, which has no name.
inline constexpr const char *PrimaryIndexShownName = "Primary";

// Walks the key fields of Definition up to the first 0, adding up its key
// size: a gap in the list or a field not among Fields raises 10023, a BLOB
// field 12292, a size of 0, above 4106 or above a third of a page's room
// 10026, each naming the index by ShownName. Sets the key field count and
// the key size (with the record-ID suffix of a non-unique index).
void CheckKeyFields(const TDefinitionNames &Names, TIndexDefinition &Definition, std::string_view ShownName,
                    int32_t IndexPageSize, std::span<const TFieldDefinition> Fields);

// The primary index, then each secondary one: names, key fields, key sizes;
// then the full-text index definition.
void CheckIndexDefinitions(const TDefinitionNames &Names, int32_t IndexPageSize, TIndexDefinitions &Indexes,
                           uint8_t SecondaryIndexCount, std::span<const TFieldDefinition> Fields);

// 4096, 8192 or 16384: the page size the largest key of the indexes needs.
int32_t GetMaxPageSize(std::span<const TFieldDefinition> Fields, uint8_t SecondaryIndexCount,
                       const TIndexDefinitions &Indexes);

// Whether a field's stored values or rules differ between two structures.
bool FieldDefinitionChanged(const TFieldDefinition &Old, const TFieldDefinition &New);

// Whether an index must be rebuilt: its layout differs, or a key field is
// another field, runs the other way or changed. Old key fields are positions
// in OldFields, new ones numbers of NewFields; a number found in neither
// raises 9985 naming it.
bool IndexDefinitionChanged(const TDefinitionNames &Names, const TIndexDefinition &Old, const TIndexDefinition &New,
                            std::span<const TFieldDefinition> OldFields, std::span<const TFieldDefinition> NewFields);

// Each key field number becomes the position of the field with that number
// (the hidden record ID and hash stay); a number no field has raises 9985.
void MapKeyFieldsToPositions(const TDefinitionNames &Names, TIndexDefinition &Definition,
                             std::span<const TFieldDefinition> Fields);

} // namespace engine
