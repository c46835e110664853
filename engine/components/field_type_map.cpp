/*
 * Translates the engine's type and sub-type codes into dataset field types and back, with two
 * switches that share no state. The sub-type refines the main type, for example an integer into an
 * auto-increment field. The two directions are not exact inverses: several codes on one side meet
 * in a single value on the other, so a round trip can come back with a different code.
 */
#include "engine/components/field_type_map.h"

#include "engine/storage/values/data_types.h"

namespace engine {

namespace {

// The string sub-types also apply to byte strings.
db::TFieldType ByStringSubType(std::uint8_t SubType, db::TFieldType plain) {
    // A known sub-type overrides the plain type whatever the base was, so bytes marked sdtGUID
    // become ftGuid; otherwise the caller's plain type stands.
    switch (SubType) {
    case sdtFixedChar:
        return db::ftFixedChar;
    case sdtWideChar:
        return db::ftWideString;
    case sdtGUID:
        return db::ftGuid;
    default:
        return plain;
    }
}

// Three sub-types read as memo, but EngineTypeOfField writes ftMemo back as sdtMemo alone.
// Unlisted sub-types stay plain blobs.
db::TFieldType ByBlobSubType(std::uint8_t SubType) {
    switch (SubType) {
    case sdtMemo: // 22
    case 24:
    case 33:
        return db::ftMemo;
    case sdtGraphic: // 26
        return db::ftGraphic;
    default:
        return db::ftBlob;
    }
}

} // namespace

// Length counts only for strings and bytes, Decimals only for dtBCD. A dtBCD field with length 20
// and 4 decimals gives ftBCD with size 4.
TFieldTypeAndSize FieldTypeOfEngine(std::uint8_t DataType, std::uint8_t SubType, int Length, int Decimals) {
    switch (DataType) {
    case dtString:
        return {ByStringSubType(SubType, db::ftString), Length};
    case dtDate:
        return {db::ftDate, 0};
    case dtBlob:
        return {ByBlobSubType(SubType), 0};
    case dtBoolean:
        return {db::ftBoolean, 0};
    case dtSmallInt:
        return {db::ftSmallint, 0};
    case dtInteger:
        return {SubType == sdtAutoInc ? db::ftAutoInc : db::ftInteger, 0};
    case dtFloat:
        return {SubType == sdtMoney ? db::ftCurrency : db::ftFloat, 0};
    case dtBCD:
        return {db::ftBCD, Decimals};
    case dtBytes:
        return {ByStringSubType(SubType, db::ftBytes), Length};
    case dtTime:
        return {db::ftTime, 0};
    case dtTimestamp:
        return {db::ftDateTime, 0};
    case dtWord:
        return {db::ftWord, 0};
    // Read as an ordinary integer; the way back gives dtInteger, not 13. Code 19 below behaves
    // alike with dtLargeInt.
    case 13:
        return {db::ftInteger, 0};
    case dtVarBytes:
        return {ByStringSubType(SubType, db::ftVarBytes), Length};
    case dtLargeInt:
    case 19:
        return {db::ftLargeint, 0};
    case 20:
        return {db::ftADT, 0};
    case 21:
        return {db::ftArray, 0};
    case 22:
        return {db::ftReference, 0};
    case 23:
        return {db::ftDataSet, 0};
    default: // 0, 14, 16, 17, 24 and above
        return {db::ftUnknown, 0};
    }
}

// Returns codes only, so the caller has to carry length and decimals over itself.
TEngineDataType EngineTypeOfField(db::TFieldType DataType) {
    switch (DataType) {
    case db::ftString:
        return {dtString, sdtNone};
    case db::ftFixedChar:
        return {dtString, sdtFixedChar};
    case db::ftWideString:
        return {dtString, sdtWideChar};
    case db::ftGuid:
        return {dtString, sdtGUID};
    case db::ftSmallint:
        return {dtSmallInt, sdtNone};
    case db::ftInteger:
        return {dtInteger, sdtNone};
    case db::ftAutoInc:
        return {dtInteger, sdtAutoInc};
    case db::ftWord:
        return {dtWord, sdtNone};
    case db::ftBoolean:
        return {dtBoolean, sdtNone};
    case db::ftFloat:
        return {dtFloat, sdtNone};
    case db::ftCurrency:
        return {dtFloat, sdtMoney};
    case db::ftBCD:
        return {dtBCD, sdtNone};
    case db::ftDate:
        return {dtDate, sdtNone};
    case db::ftTime:
        return {dtTime, sdtNone};
    case db::ftDateTime:
        return {dtTimestamp, sdtNone};
    case db::ftBytes:
        return {dtBytes, sdtNone};
    case db::ftVarBytes:
        return {dtVarBytes, sdtNone};
    // These types share one engine code, and FieldTypeOfEngine reads it back as ftBlob.
    case db::ftBlob:
    case db::ftParadoxOle:
    case db::ftDBaseOle:
    case db::ftTypedBinary:
    case db::ftOraBlob:
    case db::ftOraClob:
        return {dtBlob, sdtNone};
    case db::ftMemo:
    case db::ftFmtMemo:
        return {dtBlob, sdtMemo};
    case db::ftGraphic:
        return {dtBlob, sdtGraphic};
    case db::ftLargeint:
        return {dtLargeInt, sdtNone};
    // One way only: FieldTypeOfEngine turns 17 into ftUnknown.
    case db::ftCursor:
        return {17, sdtNone};
    case db::ftADT:
        return {20, sdtNone};
    case db::ftArray:
        return {21, sdtNone};
    case db::ftReference:
        return {22, sdtNone};
    case db::ftDataSet:
        return {23, sdtNone};
    default:
        return {dtUnknown, sdtNone};
    }
}

} // namespace engine
