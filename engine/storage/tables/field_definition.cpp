/*
 * Translates a field definition between its 768-byte stored image and TFieldDefinition, and
 * derives from a field's type the room its value takes in a record and in an index key. Decoding
 * and encoding share one table of byte offsets, so a change of layout has to reach the table and
 * both functions together. SetFieldDataSize fills the DataSize that GetFieldKeySize returns, so it
 * comes first for a definition built in memory. The rest judges default, minimum and maximum texts
 * and builds the definitions of the two fields kept in the record header.
 */
#include "engine/storage/tables/field_definition.h"

#include <algorithm>

#include "engine/storage/tables/byte_image.h"
#include "engine/storage/tables/record.h"
#include "engine/storage/values/numeric.h"
#include "platform/rtl/case_map.h"

namespace engine {

namespace {

// Offsets of the stored definition.
namespace at {
constexpr size_t FieldNum = 0;
constexpr size_t FieldName = 2;
constexpr size_t Description = 63;
constexpr size_t DataType = 164;
constexpr size_t SubType = 165;
constexpr size_t Length = 166;
constexpr size_t Decimals = 168;
constexpr size_t DataSize = 169;
constexpr size_t DataDecimals = 171;
constexpr size_t Offset = 172;
constexpr size_t Required = 174;
constexpr size_t CharCase = 175;
constexpr size_t Minimum = 176;
constexpr size_t Maximum = 277;
constexpr size_t Default = 378;
constexpr size_t Compression = 479;
constexpr size_t ExpressionField = 480;
constexpr size_t ExpressionTokens = 481;
constexpr size_t Hidden = 485;
constexpr size_t FieldOrigin = 486;
constexpr size_t OriginFieldNum = 587;
constexpr size_t FieldPos = 589;
constexpr size_t FieldDatabaseOrigin = 591;
constexpr size_t EmptySpace = 692;
} // namespace at

// One length byte plus the characters: 101 bytes for a text of up to 100.
constexpr size_t TextRoom = MaxFieldTextLength + 1;
// The asserts tie the offset and room of a text to the offset that follows it, so a changed limit
// stops the build rather than letting two members overlap. For the name: 2 + 60 + 1 = 63, where
// the description starts.
static_assert(at::FieldName + MaxFieldNameLength + 1 == at::Description);
static_assert(at::Description + TextRoom == at::DataType);
static_assert(at::Minimum + TextRoom == at::Maximum && at::Maximum + TextRoom == at::Default);
static_assert(at::Default + TextRoom == at::Compression);
static_assert(at::ExpressionTokens + 4 == at::Hidden && at::Hidden + 1 == at::FieldOrigin);
static_assert(at::FieldOrigin + TextRoom == at::OriginFieldNum);
static_assert(at::FieldDatabaseOrigin + TextRoom == at::EmptySpace);
// 692 + 76 = 768: the unused tail ends exactly where the record does.
static_assert(at::EmptySpace + 76 == FieldDefinitionSize);

// Sizes are worked out in 32 bits but stored in 16. Clamping holds an oversized result at the
// maximum where a bare cast would wrap it: 80001 becomes 65535, not 14465.
uint16_t ClampToWord(int32_t Value) {
    return static_cast<uint16_t>(std::clamp(Value, 0, 65535));
}

bool IsKeyword(std::string_view Text, std::initializer_list<std::string_view> Keywords) {
    for (std::string_view keyword : Keywords)
        if (rtl::SameTextCp1252(Text, keyword))
            return true;
    return false;
}

} // namespace

void DecodeFieldDefinition(const uint8_t *Image, TFieldDefinition &Definition) {
    TImageReader in(Image, FieldDefinitionSize);
    // Filled apart and moved over at the end, so a read that throws leaves the caller's definition
    // as it was. The move also replaces what has no stored form: ExpressionTokens comes out null.
    TFieldDefinition d;
    d.FieldNum = in.U16(at::FieldNum);
    d.FieldName = in.CountedText(at::FieldName, MaxFieldNameLength);
    d.Description = in.CountedText(at::Description, MaxFieldTextLength);
    d.DataType = in.U8(at::DataType);
    d.SubType = in.U8(at::SubType);
    d.Length = in.U16(at::Length);
    d.Decimals = in.U8(at::Decimals);
    d.DataSize = in.U16(at::DataSize);
    d.DataDecimals = in.U8(at::DataDecimals);
    d.Offset = in.U16(at::Offset);
    d.Required = in.Bool(at::Required);
    d.CharCase = in.U8(at::CharCase);
    d.Minimum = in.CountedText(at::Minimum, MaxFieldTextLength);
    d.Maximum = in.CountedText(at::Maximum, MaxFieldTextLength);
    d.Default = in.CountedText(at::Default, MaxFieldTextLength);
    d.Compression = in.U8(at::Compression);
    d.ExpressionField = in.Bool(at::ExpressionField);
    in.Bytes(at::ExpressionTokens, d.ExpressionTokensImage.data(), d.ExpressionTokensImage.size());
    d.Hidden = in.Bool(at::Hidden);
    d.FieldOrigin = in.CountedText(at::FieldOrigin, MaxFieldTextLength);
    d.OriginFieldNum = in.U16(at::OriginFieldNum);
    d.FieldPos = in.U16(at::FieldPos);
    d.FieldDatabaseOrigin = in.CountedText(at::FieldDatabaseOrigin, MaxFieldTextLength);
    Definition = std::move(d);
}

// Mirrors DecodeFieldDefinition member by member. The ExpressionTokens pointer is not written; the
// four bytes of ExpressionTokensImage take that place in the record.
void EncodeFieldDefinition(const TFieldDefinition &Definition, uint8_t *Image) {
    TImageWriter out(Image, FieldDefinitionSize);
    const TFieldDefinition &d = Definition;
    out.U16(at::FieldNum, d.FieldNum);
    out.CountedText(at::FieldName, MaxFieldNameLength, d.FieldName);
    out.CountedText(at::Description, MaxFieldTextLength, d.Description);
    out.U8(at::DataType, d.DataType);
    out.U8(at::SubType, d.SubType);
    out.U16(at::Length, d.Length);
    out.U8(at::Decimals, d.Decimals);
    out.U16(at::DataSize, d.DataSize);
    out.U8(at::DataDecimals, d.DataDecimals);
    out.U16(at::Offset, d.Offset);
    out.Bool(at::Required, d.Required);
    out.U8(at::CharCase, d.CharCase);
    out.CountedText(at::Minimum, MaxFieldTextLength, d.Minimum);
    out.CountedText(at::Maximum, MaxFieldTextLength, d.Maximum);
    out.CountedText(at::Default, MaxFieldTextLength, d.Default);
    out.U8(at::Compression, d.Compression);
    out.Bool(at::ExpressionField, d.ExpressionField);
    out.Bytes(at::ExpressionTokens, d.ExpressionTokensImage.data(), d.ExpressionTokensImage.size());
    out.Bool(at::Hidden, d.Hidden);
    out.CountedText(at::FieldOrigin, MaxFieldTextLength, d.FieldOrigin);
    out.U16(at::OriginFieldNum, d.OriginFieldNum);
    out.U16(at::FieldPos, d.FieldPos);
    out.CountedText(at::FieldDatabaseOrigin, MaxFieldTextLength, d.FieldDatabaseOrigin);
    // Zeroed so that the tail of the record does not carry over whatever the caller's buffer held.
    out.Zero(at::EmptySpace, FieldDefinitionSize - at::EmptySpace);
}

// Reads DataType, SubType and Length, so it has to run again when one of them changes. The
// presence byte ahead of the value is not counted.
void SetFieldDataSize(TFieldDefinition &Definition) {
    int32_t length = Definition.Length;
    int32_t size = 0;
    switch (Definition.DataType) {
    case dtString:
        // One byte more than the characters need: Length 20 gives 21, or 41 at two bytes a
        // character. The sum is done in int32_t, so Length 65535 reaches 65536 and is clamped
        // below instead of wrapping to 0.
        size = Definition.SubType == sdtWideChar ? 2 * length + 1 : length + 1;
        break;
    case dtDate:
    case dtInteger:
    case dtTime:
        size = 4;
        break;
    case dtBlob:
        size = BlobReferenceSize;
        break;
    case dtFloat:
    case dtTimestamp:
    case dtLargeInt:
        size = 8;
        break;
    case dtBoolean:
    case dtSmallInt:
    case dtWord:
        size = 2;
        break;
    case dtBCD:
        size = BcdSize;
        break;
    default:
        // dtBytes and dtVarBytes land here with their length in bytes, as does a type not listed
        // above.
        size = length;
        break;
    }
    Definition.DataSize = ClampToWord(size);
}

void SetFieldDataDecimals(TFieldDefinition &Definition) {
    Definition.DataDecimals = Definition.Decimals;
}

// With no Length to go by, the variable-length types get a fixed room. A blob counts 513 here,
// while SetFieldDataSize gives a blob column only BlobReferenceSize.
int32_t GetDataTypeSize(uint8_t DataType, uint8_t SubType) {
    switch (DataType) {
    case dtString:
        if (SubType == sdtWideChar)
            return 256;
        if (SubType == sdtGUID)
            return GuidStringSize;
        return 513;
    case dtBlob:
    case dtBytes:
    case dtVarBytes:
        return 513;
    case dtDate:
    case dtInteger:
    case dtTime:
        return 4;
    case dtBoolean:
    case dtSmallInt:
    case dtWord:
        return 2;
    case dtFloat:
    case dtTimestamp:
    case dtLargeInt:
        return 8;
    case dtBCD:
        return BcdSize;
    default:
        return 0;
    }
}

int32_t GetFieldKeySize(const TFieldDefinition &Definition) {
    // DataSize has to be filled already, from the file or by SetFieldDataSize; only BCD ignores
    // it.
    return Definition.DataType == dtBCD ? 8 : Definition.DataSize;
}

bool IsValidDefaultValue(std::string_view Text, uint8_t DataType) {
    switch (DataType) {
    case dtString:
    case dtBytes:
    case dtVarBytes:
        return true;
    default:
        break;
    }
    // An empty text passes for the remaining types too. This has to come before the second switch,
    // where dtBlob refuses whatever reaches it.
    if (Text.empty())
        return true;
    switch (DataType) {
    case dtBlob:
        return false;
    case dtDate:
        return IsKeyword(Text, {"CURRENT_DATE"}) || IsValidSQLDate(Text);
    case dtTime:
        return IsKeyword(Text, {"CURRENT_TIME"}) || IsValidSQLTime(Text);
    case dtTimestamp:
        // A timestamp also takes a date or a time alone, as a literal or as a keyword.
        return IsKeyword(Text, {"CURRENT_TIMESTAMP", "CURRENT_DATE", "CURRENT_TIME"}) || IsValidSQLDate(Text) ||
               IsValidSQLDateTime(Text) || IsValidSQLTime(Text);
    case dtBoolean:
        return IsKeyword(Text, {"TRUE", "FALSE"});
    case dtSmallInt:
        return IsValidSmallInt(Text);
    case dtInteger:
        return IsValidInteger(Text);
    case dtWord:
        return IsValidWord(Text);
    case dtLargeInt:
        return IsValidLargeInt(Text);
    case dtFloat:
        return IsValidFloat(Text);
    case dtBCD:
        return IsValidCurrency(Text);
    default:
        // A type without a rule here is not judged, so its text is accepted.
        return true;
    }
}

namespace {

// DataSize is passed in rather than derived. For both callers it agrees with what SetFieldDataSize
// would give: 4 for dtInteger, and 16 for dtBytes with Length 16. Members not passed keep their
// struct defaults.
TFieldDefinition HiddenDefinition(uint16_t FieldNum, const char *Name, uint8_t DataType, uint8_t SubType,
                                  uint16_t Length, uint16_t DataSize, size_t Offset) {
    TFieldDefinition d;
    d.FieldNum = FieldNum;
    d.FieldName = Name;
    d.DataType = DataType;
    d.SubType = SubType;
    d.Length = Length;
    d.DataSize = DataSize;
    d.Offset = static_cast<uint16_t>(Offset);
    return d;
}

} // namespace

TFieldDefinition MakeRecordIDDefinition() {
    return HiddenDefinition(RecordIDFieldNum, "RecordID", dtInteger, 0, 0, 4, RecordIDOffset);
}

TFieldDefinition MakeRecordHashDefinition() {
    return HiddenDefinition(RecordHashFieldNum, "RecordHash", dtBytes, RecordHashSubType, 16, 16, RecordHashOffset);
}

} // namespace engine
