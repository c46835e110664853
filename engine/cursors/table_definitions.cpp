/*
 * Checks and normalises the definitions of a table in place and compares the definitions of two
 * structures, raising an engine error at the first rule broken. CheckTableDefinitions runs the
 * stages in a fixed order: header values, fields, record limits, indexes. The later stages read
 * the data sizes that the field stage leaves behind. Key fields are lists of field numbers ended
 * by 0, in which two reserved numbers stand for the hidden record ID and record hash.
 * MapKeyFieldsToPositions turns such numbers into 1-based positions, the form
 * IndexDefinitionChanged expects on its old side.
 */
#include "engine/cursors/table_definitions.h"

#include <algorithm>
#include <functional>
#include <string>

#include "engine/storage/errors/engine_error.h"
#include "engine/storage/os/os_layer.h"
#include "engine/storage/tables/data_file.h"
#include "engine/storage/tables/data_header.h"
#include "engine/storage/text/char_sets.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/case_map.h"

namespace engine {

namespace {

constexpr size_t MaxPasswordLength = 128;
constexpr uint16_t MaxStringLength = 512;
constexpr uint16_t MaxWideStringLength = 256;
constexpr uint8_t MaxBlobCompression = 9;

// The checks count on this not returning: after raising for a missing field they go on to use the
// pointer without an else branch.
[[noreturn]] void Raise(const TDefinitionNames &Names, uint16_t Code, std::string_view FieldName = {},
                        std::string_view IndexName = {}) {
    RaiseEngineError(Code, {.DatabaseName = Names.DatabaseName,
                            .TableName = Names.ProperTableName,
                            .FieldName = std::string(FieldName),
                            .IndexName = std::string(IndexName)});
}

// The key errors name the table by its own name.
[[noreturn]] void RaiseKeyError(const TDefinitionNames &Names, uint16_t Code, std::string_view IndexName,
                                std::string_view FieldName = {}) {
    RaiseEngineError(Code, {.DatabaseName = Names.DatabaseName,
                            .TableName = Names.TableName,
                            .FieldName = std::string(FieldName),
                            .IndexName = std::string(IndexName)});
}

// Trims before cutting, so leading characters that get trimmed do not use up the permitted length.
std::string TrimmedName(std::string_view Name, size_t Length) {
    return std::string(rtl::TrimControls(Name).substr(0, Length));
}

bool IsHiddenKeyField(uint16_t FieldNum) {
    return FieldNum == RecordIDKeyField || FieldNum == RecordHashKeyField;
}

// Returns the first match as a pointer into the caller's span, or null. MapKeyFieldsToPositions
// subtracts the start of the span from it, so it must not become a pointer to a copy.
const TFieldDefinition *FieldByNumber(std::span<const TFieldDefinition> Fields, uint16_t FieldNum) {
    auto it = std::find_if(Fields.begin(), Fields.end(),
                           [&](const TFieldDefinition &Field) { return Field.FieldNum == FieldNum; });
    return it == Fields.end() ? nullptr : &*it;
}

bool HasLength(uint8_t DataType) {
    return DataType == dtString || DataType == dtBytes || DataType == dtVarBytes;
}

// Normalises the name at Index, then compares it with the names of all other fields, which makes
// the pass over the fields quadratic.
void CheckFieldName(const TDefinitionNames &Names, std::span<TFieldDefinition> Fields, size_t Index) {
    TFieldDefinition &field = Fields[Index];
    field.FieldName = TrimmedName(field.FieldName, MaxFieldNameLength);
    const std::string &name = field.FieldName;
    // The empty test has to come before name[0] is read. The two names refused here belong to the
    // hidden fields.
    if (name.empty() || SameDefinitionName(name, "RecordID") || SameDefinitionName(name, "RecordHash") ||
        !IsIdentStartChar(name[0]))
        Raise(Names, DUVUZO_INVALIDFIELDNAME, name);
    // Later fields have not been normalised yet, so their names are trimmed and cut into a
    // temporary for the comparison. Two names that differ only past MaxFieldNameLength therefore
    // collide.
    for (size_t other = 0; other < Fields.size(); ++other)
        if (other != Index && SameDefinitionName(name, TrimmedName(Fields[other].FieldName, MaxFieldNameLength)))
            Raise(Names, DUVUZO_INVALIDFIELDNAME, name);
    // Fields carrying a hidden number skip the test for duplicate numbers; every other number must
    // be unique, because key fields are looked up by it.
    if (IsHiddenKeyField(field.FieldNum))
        return;
    for (size_t other = 0; other < Fields.size(); ++other)
        if (other != Index && Fields[other].FieldNum == field.FieldNum)
            Raise(Names, DUVUZO_INVALIDFLDTYPE, name);
}

// Clears the settings that do not apply to the type before the data size and decimals are derived,
// so stale values from the caller cannot influence them.
void CheckFieldType(const TDefinitionNames &Names, TFieldDefinition &Field, bool AllowExpressionFields) {
    if (Field.DataType == dtUnknown || !IsValidDataType(Field.DataType))
        Raise(Names, DUVUZO_INVALIDFLDTYPE, Field.FieldName);
    if (HasLength(Field.DataType)) {
        // A wide string may have a Length of up to 256, any other type with a length up to 512; a
        // Length of 300 passes for a plain string and fails for a wide one.
        const uint16_t longest = Field.SubType == sdtWideChar ? MaxWideStringLength : MaxStringLength;
        if (Field.Length < 1 || Field.Length > longest)
            Raise(Names, DUVUZO_INVALIDFLDTYPE, Field.FieldName);
    } else {
        // A leftover length on a type without one is dropped silently rather than refused.
        Field.Length = 0;
    }
    for (const std::string *text : {&Field.Default, &Field.Minimum, &Field.Maximum})
        if (!IsValidDefaultValue(*text, Field.DataType))
            Raise(Names, DUVUZO_INVALIDVCHKSTRUCT, Field.FieldName);
    // Compression 0 is accepted for every type; 1 to 9 only for a BLOB.
    if (Field.Compression != 0 && (Field.DataType != dtBlob || Field.Compression > MaxBlobCompression))
        Raise(Names, DUVUZO_INVALIDFLDTYPE, Field.FieldName);
    if (Field.ExpressionField && !AllowExpressionFields)
        Raise(Names, DUVUZO_INVALIDFLDTYPE, Field.FieldName);
    if (Field.DataType != dtBCD)
        Field.Decimals = 0;
    SetFieldDataSize(Field);
    SetFieldDataDecimals(Field);
}

// The slot and length of a record of these fields, and its BLOB fields, as
// the data file will count them.
void CheckRecordLimits(const TDefinitionNames &Names, std::span<const TFieldDefinition> Fields) {
    // Summed in 64 bits and read from DataSize, so CheckFieldDefinitions must have run on these
    // fields first.
    int64_t length = FirstFieldOffset;
    size_t blobs = 0;
    for (const TFieldDefinition &field : Fields) {
        // The count goes up only for BLOB fields, since the type test short-circuits the
        // increment.
        if (field.DataType == dtBlob && ++blobs > MaxBlobFieldCount)
            Raise(Names, DUVUZO_BLOBLIMIT);
        if (!field.ExpressionField)
            length += int64_t(field.DataSize) + 1;
    }
    // The slot is the length rounded up to a multiple of 8, and it is the slot that must fit: a
    // length of 101 gives 108 / 8 * 8 = 104, while 104 stays 104.
    if ((length + 7) / 8 * 8 > MaxRecordLength)
        Raise(Names, DUVUZO_RECTOOBIG);
}

// Visits the key fields of Definition up to the first 0 and returns their
// count; a field after that 0 is a gap in the list (10023).
uint8_t ForEachKeyField(const TDefinitionNames &Names, const TIndexDefinition &Definition, std::string_view ShownName,
                        const std::function<void(uint16_t)> &Visit) {
    // Scans the whole list even after a 0, because that is the only way to find a gap: {3, 5, 0,
    // 0} returns 2, while {3, 0, 5} visits 3 and then raises naming 5.
    uint8_t count = 0;
    bool ended = false;
    for (uint16_t number : Definition.KeyFields) {
        if (number == 0) {
            ended = true;
            continue;
        }
        if (ended)
            RaiseKeyError(Names, DUVUZO_INVALIDIDXDESC, ShownName, std::to_string(number));
        Visit(number);
        ++count;
    }
    return count;
}

} // namespace

// Definition is written only after every test has passed, so a raised error leaves its key field
// count and key size as they were.
void CheckKeyFields(const TDefinitionNames &Names, TIndexDefinition &Definition, std::string_view ShownName,
                    int32_t IndexPageSize, std::span<const TFieldDefinition> Fields) {
    int32_t size = 0;
    const uint8_t count = ForEachKeyField(Names, Definition, ShownName, [&](uint16_t number) {
        if (number == RecordIDKeyField) {
            size += RecordIDKeyRoom;
        } else if (number == RecordHashKeyField) {
            size += RecordHashKeyRoom;
        } else {
            const TFieldDefinition *field = FieldByNumber(Fields, number);
            if (field == nullptr)
                RaiseKeyError(Names, DUVUZO_INVALIDIDXDESC, ShownName, std::to_string(number));
            if (field->DataType == dtBlob)
                RaiseKeyError(Names, DUVUZO_SEARCHCOLREQD, ShownName, field->FieldName);
            // Each ordinary key field costs its key size plus one byte, so fields with key sizes 4
            // and 20 add up to 5 + 21 = 26.
            size += GetFieldKeySize(*field) + 1;
        }
    });
    // A size of 0 means the list was empty, as each visited field adds at least something. The
    // page limit depends on IndexPageSize, so a key accepted for a large page can be refused for a
    // smaller one.
    if (size == 0 || size > MaxKeyLength || size > MaxKeySizeForPage(IndexPageSize))
        RaiseKeyError(Names, DUVUZO_INVALIDKEY, ShownName);
    // Added after the limits are tested, so the suffix does not count towards them. GetMaxPageSize
    // does include it in its sum.
    if (!Definition.KeyUnique)
        size += RecordIDSuffixSize;
    Definition.KeyFieldCount = count;
    Definition.KeySize = static_cast<uint16_t>(size);
}

namespace {

// The definition behind a key field: the hidden ones for their numbers.
TFieldDefinition KeyFieldDefinition(const TFieldDefinition *Field, uint16_t Number) {
    if (Number == RecordIDKeyField)
        return MakeRecordIDDefinition();
    if (Number == RecordHashKeyField)
        return MakeRecordHashDefinition();
    return *Field;
}

// Overwrites whatever the caller set, apart from the key field list. The key size is a constant
// here, so neither the page limit nor the empty-key test of CheckKeyFields applies, and an empty
// list gives a count of 0.
void CheckTextIndex(const TDefinitionNames &Names, TIndexDefinition &Definition,
                    std::span<const TFieldDefinition> Fields) {
    Definition.IndexName = FullTextIndexName;
    Definition.KeySize = FullTextKeySize;
    Definition.KeyCompressionType = icFull;
    Definition.NoKeyStatistics = true;
    Definition.KeyUnique = false;
    Definition.KeyDescending = false;
    Definition.KeyCaseInsensitive = false;
    Definition.KeyFieldCount = ForEachKeyField(Names, Definition, FullTextIndexName, [&](uint16_t number) {
        const TFieldDefinition *found = FieldByNumber(Fields, number);
        // Hidden numbers may be missing from Fields; letting them through is sound because
        // KeyFieldDefinition does not touch the null pointer for them. They still face the text
        // test below.
        if (found == nullptr && !IsHiddenKeyField(number))
            RaiseKeyError(Names, DUVUZO_INVALIDIDXDESC, FullTextIndexName, std::to_string(number));
        const TFieldDefinition field = KeyFieldDefinition(found, number);
        // Only strings and memo BLOBs qualify, whereas CheckKeyFields refuses every BLOB.
        const bool text = field.DataType == dtString || (field.DataType == dtBlob && field.SubType == sdtMemo);
        if (!text)
            RaiseKeyError(Names, DUVUZO_SEARCHCOLREQD, FullTextIndexName, field.FieldName);
    });
}

} // namespace

bool SameDefinitionName(std::string_view A, std::string_view B) {
    return rtl::SameTextCp1252(A, B);
}

void CheckTableDefinitions(const TDefinitionNames &Names, bool Encrypted, std::string_view Password, int32_t LocaleID,
                           int32_t IndexPageSize, int32_t BlobBlockSize, std::span<TFieldDefinition> Fields,
                           uint8_t SecondaryIndexCount, TIndexDefinitions &Indexes) {
    if (Encrypted) {
        // The length limit applies to the trimmed password, so one made up only of trimmed
        // characters counts as empty.
        const std::string_view password = rtl::TrimControls(Password);
        if (password.empty() || password.size() > MaxPasswordLength)
            Raise(Names, DUVUZO_INVALIDPASSWORD);
    }
    // Locale 0 is accepted without asking the operating system.
    if (LocaleID != 0 && !OsIsValidLocale(LocaleID))
        Raise(Names, DUVUZO_CANNOTLOADLDDRV);
    if (Fields.empty() || Fields.size() > MaxFieldCount)
        Raise(Names, DUVUZO_FLDLIMIT);
    if (IndexPageSize < MinIndexPageSize || IndexPageSize > MaxIndexPageSize)
        Raise(Names, DUVUZO_INDEXLIMIT);
    if (SecondaryIndexCount > MaxSecondaryIndexes)
        Raise(Names, DUVUZO_INDEXLIMIT);
    if (BlobBlockSize < MinBlobBlockSize || BlobBlockSize > MaxBlobBlockSize)
        Raise(Names, DUVUZO_BLOBLIMIT);
    // Must come before the record and index checks, which read the data sizes and types settled
    // here. Offsets are assigned and expression fields refused.
    CheckFieldDefinitions(Names, true, false, Fields);
    CheckRecordLimits(Names, Fields);
    CheckIndexDefinitions(Names, IndexPageSize, Indexes, SecondaryIndexCount, Fields);
}

void CheckFieldDefinitions(const TDefinitionNames &Names, bool AssignOffsets, bool AllowExpressionFields,
                           std::span<TFieldDefinition> Fields) {
    // The running offset advances by the data size plus one byte per stored field: with data sizes
    // 4 and 10, the second field starts 5 bytes after the first and a third would start 11 bytes
    // after that.
    int32_t offset = FirstFieldOffset;
    for (size_t i = 0; i < Fields.size(); ++i) {
        TFieldDefinition &field = Fields[i];
        CheckFieldName(Names, Fields, i);
        CheckFieldType(Names, field, AllowExpressionFields);
        if (field.ExpressionField)
            continue;
        // Clamped so that the narrowing cannot wrap: 70000 would otherwise be stored as 4464,
        // which looks like a valid offset. The record length itself is judged by
        // CheckRecordLimits.
        if (AssignOffsets)
            field.Offset = static_cast<uint16_t>(std::min(offset, 65535));
        offset += field.DataSize + 1;
    }
}

void CheckIndexDefinitions(const TDefinitionNames &Names, int32_t IndexPageSize, TIndexDefinitions &Indexes,
                           uint8_t SecondaryIndexCount, std::span<const TFieldDefinition> Fields) {
    // Repeated from CheckTableDefinitions because this function can be called directly, and the
    // count bounds the indexing below.
    if (SecondaryIndexCount > MaxSecondaryIndexes)
        Raise(Names, DUVUZO_INDEXLIMIT);
    TIndexDefinition &primary = Indexes[PrimaryIndexPos];
    primary.IndexName.clear();
    primary.KeyUnique = true;
    // An empty first slot means no primary key was given, so the whole definition is replaced, and
    // any numbers after that 0 are discarded instead of being reported as a gap.
    if (primary.KeyFields[0] == 0)
        primary = MakeAutoPrimaryIndexDefinition();
    CheckKeyFields(Names, primary, PrimaryIndexShownName, IndexPageSize, Fields);

    for (int32_t i = 1; i <= SecondaryIndexCount; ++i) {
        TIndexDefinition &index = Indexes[static_cast<size_t>(i)];
        index.IndexName = TrimmedName(index.IndexName, MaxIndexNameLength);
        const std::string &name = index.IndexName;
        if (name.empty() || !IsIdentStartChar(name[0]))
            Raise(Names, DUVUZO_INVALIDINDEXNAME, {}, name);
        // Other names are normalised into temporaries, as those after i still hold the caller's
        // text. The loop starts at 1, leaving the unnamed primary index out.
        for (int32_t other = 1; other <= SecondaryIndexCount; ++other)
            if (other != i && SameDefinitionName(
                                  name, TrimmedName(Indexes[static_cast<size_t>(other)].IndexName, MaxIndexNameLength)))
                Raise(Names, DUVUZO_INDEXEXISTS, {}, name);
        CheckKeyFields(Names, index, name, IndexPageSize, Fields);
    }
    CheckTextIndex(Names, Indexes[FullTextIndexPos], Fields);
}

int32_t GetMaxPageSize(std::span<const TFieldDefinition> Fields, uint8_t SecondaryIndexCount,
                       const TIndexDefinitions &Indexes) {
    // The clamp keeps the loop within the primary and secondary positions even for a count that no
    // check has seen.
    const int32_t last = std::min<int32_t>(SecondaryIndexCount, MaxSecondaryIndexes);
    int32_t largest = 0;
    for (int32_t i = 0; i <= last; ++i) {
        // Works on copies, since the caller's definitions are const and may not be normalised yet;
        // the automatic primary key and the data sizes are worked out here for that reason.
        TIndexDefinition index = Indexes[static_cast<size_t>(i)];
        if (i == PrimaryIndexPos && index.KeyFields[0] == 0)
            index = MakeAutoPrimaryIndexDefinition();
        int32_t size = 0;
        for (uint16_t number : index.KeyFields) {
            if (number == 0)
                break;
            if (number == RecordIDKeyField) {
                size += RecordIDKeyRoom;
            } else if (number == RecordHashKeyField) {
                size += RecordHashKeyRoom;
            } else if (const TFieldDefinition *found = FieldByNumber(Fields, number)) {
                // A number that no field has adds nothing; this estimate raises no errors and
                // leaves that to CheckKeyFields.
                TFieldDefinition field = *found;
                SetFieldDataSize(field);
                size += GetFieldKeySize(field) + 1;
            }
        }
        // The primary index is exempt whatever its flag says, because CheckIndexDefinitions makes
        // it unique.
        if (i != PrimaryIndexPos && !index.KeyUnique)
            size += RecordIDSuffixSize;
        largest = std::max(largest, size);
    }
    // A largest key of 256 still gets 4096, 257 to 512 gets 8192 and anything above 16384.
    if (largest <= 256)
        return 4096;
    return largest <= 512 ? 8192 : 16384;
}

bool FieldDefinitionChanged(const TFieldDefinition &Old, const TFieldDefinition &New) {
    // Length is not compared directly; a new length shows up here only through the data size.
    if (Old.FieldNum != New.FieldNum || Old.DataType != New.DataType || Old.DataSize != New.DataSize ||
        Old.DataDecimals != New.DataDecimals || Old.Required != New.Required || Old.CharCase != New.CharCase ||
        Old.Compression != New.Compression)
        return true;
    // Of the subtype changes, only going from none to auto-increment counts as a change.
    if (New.SubType == sdtAutoInc && Old.SubType == sdtNone)
        return true;
    // The texts are compared without regard to case, so a default that changes from abc to ABC
    // leaves the field unchanged.
    return !SameDefinitionName(Old.Default, New.Default) || !SameDefinitionName(Old.Minimum, New.Minimum) ||
           !SameDefinitionName(Old.Maximum, New.Maximum);
}

bool IndexDefinitionChanged(const TDefinitionNames &Names, const TIndexDefinition &Old, const TIndexDefinition &New,
                            std::span<const TFieldDefinition> OldFields, std::span<const TFieldDefinition> NewFields) {
    // Equal field counts from here on let the loop below use one count for both lists. An early
    // return also means that bad key numbers are not looked for.
    if (Old.KeySize != New.KeySize || Old.KeyFieldCount != New.KeyFieldCount ||
        Old.KeyCaseInsensitive != New.KeyCaseInsensitive || Old.KeyUnique != New.KeyUnique ||
        Old.KeyCompressionType != New.KeyCompressionType || Old.NoKeyStatistics != New.NoKeyStatistics)
        return true;
    const size_t count = std::min<size_t>(New.KeyFieldCount, MaxKeyFields);
    for (size_t p = 0; p < count; ++p) {
        const uint16_t oldNumber = Old.KeyFields[p];
        const uint16_t newNumber = New.KeyFields[p];
        const TFieldDefinition *oldField = nullptr;
        if (!IsHiddenKeyField(oldNumber)) {
            // Positions are 1-based, so 0 is refused before the subtraction: position 3 reads
            // OldFields[2].
            if (oldNumber == 0 || oldNumber > OldFields.size())
                Raise(Names, DUVUZO_OUTOFRANGE, std::to_string(oldNumber));
            oldField = &OldFields[oldNumber - 1u];
        }
        const TFieldDefinition *newField = nullptr;
        if (!IsHiddenKeyField(newNumber)) {
            newField = FieldByNumber(NewFields, newNumber);
            if (newField == nullptr)
                Raise(Names, DUVUZO_OUTOFRANGE, std::to_string(newNumber));
        }
        const TFieldDefinition before = KeyFieldDefinition(oldField, oldNumber);
        const TFieldDefinition after = KeyFieldDefinition(newField, newNumber);
        // Fields are matched by number, not by place: if old position 2 holds field 7 and the new
        // key names 7, the field counts as the same one even when it has moved in the table.
        if (before.FieldNum != after.FieldNum || Old.KeyDescendingFields[p] != New.KeyDescendingFields[p] ||
            FieldDefinitionChanged(before, after))
            return true;
    }
    return false;
}

void MapKeyFieldsToPositions(const TDefinitionNames &Names, TIndexDefinition &Definition,
                             std::span<const TFieldDefinition> Fields) {
    // Replaces the numbers in place, so it must run only once per definition: a second pass would
    // treat positions as field numbers.
    for (uint16_t &number : Definition.KeyFields) {
        if (number == 0)
            break;
        if (IsHiddenKeyField(number))
            continue;
        const TFieldDefinition *field = FieldByNumber(Fields, number);
        if (field == nullptr)
            Raise(Names, DUVUZO_OUTOFRANGE, std::to_string(number));
        // With fields numbered 5, 9 and 7 in that order, key number 7 becomes 3.
        number = static_cast<uint16_t>(field - Fields.data() + 1);
    }
}

} // namespace engine
