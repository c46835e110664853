// The definition of one field of a table, as the data file stores it (one
// 768-byte record per field after the data header), and the room each data
// type takes in a record and in an index key.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/storage/values/data_types.h"

namespace engine {

class TExpToken;

enum TFieldCharCase : uint8_t { fcNoChange = 0, fcLowerCase = 1, fcUpperCase = 2 };

inline constexpr size_t FieldDefinitionSize = 768;
inline constexpr size_t MaxFieldNameLength = 60;
// Description, minimum, maximum, default and origins.
inline constexpr size_t MaxFieldTextLength = 100;
// Field numbers of the two hidden fields every table has.
inline constexpr uint16_t RecordIDFieldNum = 65535;   // -1
inline constexpr uint16_t RecordHashFieldNum = 65534; // -2
inline constexpr uint8_t RecordHashSubType = 100;

struct TFieldDefinition {
    uint16_t FieldNum = 0;
    std::string FieldName{};
    std::string Description{};
    uint8_t DataType = dtUnknown;
    uint8_t SubType = sdtNone;
    // Characters of dtString, bytes of dtBytes and dtVarBytes, 0 otherwise.
    uint16_t Length = 0;
    uint8_t Decimals = 0;
    // Bytes of the value in a record (SetFieldDataSize).
    uint16_t DataSize = 0;
    uint8_t DataDecimals = 0;
    // Where the field's presence byte sits in a record; the value follows it.
    uint16_t Offset = 0;
    bool Required = false;
    uint8_t CharCase = fcNoChange;
    std::string Minimum{};
    std::string Maximum{};
    std::string Default{};
    // BLOB compression level, 0 for none.
    uint8_t Compression = 0;
    // A computed column of a result set: it takes no room in a record.
    bool ExpressionField = false;
    // The stored bytes where the parsed expression was once kept. They mean
    // nothing and are written back as they were read.
    std::array<uint8_t, 4> ExpressionTokensImage{};
    bool Hidden = false;
    std::string FieldOrigin{};
    uint16_t OriginFieldNum = 0;
    // Position in the definition list, filled in by the look-ups.
    uint16_t FieldPos = 0;
    std::string FieldDatabaseOrigin{};
    // The parsed expression of a computed field: in memory only.
    TExpToken *ExpressionTokens = nullptr;
};

// Texts longer than their stored room are cut; a stored length byte larger
// than its room reads as the room.
void DecodeFieldDefinition(const uint8_t *Image, TFieldDefinition &Definition);
void EncodeFieldDefinition(const TFieldDefinition &Definition, uint8_t *Image);

// DataSize from DataType, SubType and Length; DataDecimals from Decimals.
void SetFieldDataSize(TFieldDefinition &Definition);
void SetFieldDataDecimals(TFieldDefinition &Definition);
// The room of a value of a type that has no field definition (a custom
// function's result); 0 for a type without a value.
int32_t GetDataTypeSize(uint8_t DataType, uint8_t SubType);
// Bytes of the field inside an index key: BCD is keyed as a scaled 64-bit
// integer.
int32_t GetFieldKeySize(const TFieldDefinition &Definition);
// Whether a default, minimum or maximum text suits the data type.
bool IsValidDefaultValue(std::string_view Text, uint8_t DataType);

// The hidden definitions "RecordID" (offset 5) and "RecordHash" (offset 9):
// they live in the record header, have no presence byte, and are never NULL.
TFieldDefinition MakeRecordIDDefinition();
TFieldDefinition MakeRecordHashDefinition();

} // namespace engine
