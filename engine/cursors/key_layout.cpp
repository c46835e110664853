#include "engine/cursors/key_layout.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/sessions/data_table.h"
#include "engine/storage/errors/engine_error.h"
#include "engine/storage/tables/key_encoding.h"
#include "engine/storage/tables/record.h"
#include "engine/storage/text/locale_text.h"
#include "platform/rtl/scope_exit.h"

namespace engine {

namespace {

// The full-text key: a 3-byte prefix, the word (at most 61 characters),
// then 4 bytes.
constexpr int32_t WordStart = 3;
constexpr int32_t WordEnd = 64;
constexpr int32_t WordRoom = WordEnd - WordStart;

int Sign(int Value) {
    return (Value > 0) - (Value < 0);
}

// Unsigned bytes, the first difference deciding.
int CompareBytes(const uint8_t *A, const uint8_t *B, int32_t Count) {
    return Count > 0 ? Sign(std::memcmp(A, B, size_t(Count))) : 0;
}

std::string_view Text(const uint8_t *Bytes, int32_t Count) {
    return {reinterpret_cast<const char *>(Bytes), size_t(std::max(Count, 0))};
}

bool IsHiddenField(uint16_t FieldNum) {
    return FieldNum == RecordIDFieldNum || FieldNum == RecordHashFieldNum;
}

// A 4-byte number field's key bytes: a NULL byte, then the number's bytes,
// zeros for a NULL. A hidden field (the record ID) has no NULL byte of its
// own and is never NULL.
constexpr size_t NumberKeyBytes = 1 + sizeof(int32_t);
inline void NumberFieldKey(const uint8_t *Stored, bool Hidden, uint8_t *KeyField) {
    if (!Hidden && Stored[0] == 0) {
        std::memset(KeyField, 0, NumberKeyBytes);
        return;
    }
    int32_t value = 0;
    std::memcpy(&value, Stored + (Hidden ? 0 : 1), sizeof value);
    KeyField[0] = 1;
    IntegerToKey(value, KeyField + 1);
}

// The record ID's bytes that follow the fields of a non-unique index's key.
inline void RecordIDKey(const uint8_t *RecordBuffer, uint8_t *At) {
    int32_t id = 0;
    std::memcpy(&id, RecordBuffer + RecordIDOffset, sizeof id);
    IntegerToKey(id, At);
}

} // namespace

void TKeyLayout::Clear() {
    ResetTo(0);
    FIndexPos = NoIndexPos;
    // Keeps its room for the next load's name.
    FIndexName.clear();
    FKeySize = 0;
    FFieldsSize = 0;
    FKeyDescending = false;
    FKeyUnique = false;
    FKeyCaseInsensitive = false;
    FKeyCompressionType = 0;
    FNoKeyStatistics = false;
    FLocaleID = 0;
    FCharMap = nullptr;
    FBytewise = false;
    FIntegerKey = false;
    FIntegerFields = false;
}

void TKeyLayout::ResetTo(int32_t Count) {
    const size_t from = size_t(std::max(Count, 0)), to = std::max<size_t>(FKeyFieldCount, from);
    std::fill(FKeyFields.begin() + from, FKeyFields.begin() + to, uint16_t(0));
    std::fill(FKeyFieldDefinitions.begin() + from, FKeyFieldDefinitions.begin() + to, nullptr);
    std::fill(FKeyDescendingFields.begin() + from, FKeyDescendingFields.begin() + to, false);
    std::fill(FKeyFieldOffsets.begin() + from, FKeyFieldOffsets.begin() + to, 0);
    FKeyFieldCount = uint8_t(from);
}

void TKeyLayout::Load(TDataTable &Table, int32_t IndexPos) {
    if (IndexPos == NoIndexPos || IndexPos == OpeningIndexPos) {
        Clear();
        return;
    }
    // A record change switches its cursor to every index and back, loading
    // a layout each time: the layout is loaded in place, touching only the
    // key fields it has and had (a layout is some 2 KiB, mostly room for
    // fields), and the name keeps its room. A load that fails leaves the
    // layout empty.
    bool built = false;
    rtl::TAtExit settle([&] {
        if (!built)
            Clear();
    });
    const TIndexDefinition &d = Table.GetIndexDefinition(IndexPos);
    auto corrupt = [&] {
        RaiseEngineError(DUVUZO_HEADERCORRUPT, {.DatabaseName = Table.ProperDataDirectoryName(),
                                                .TableName = Table.ProperTableName(),
                                                .IndexName = d.IndexName});
    };
    FIndexPos = IndexPos;
    FIndexName = d.IndexName;
    FKeySize = d.KeySize;
    FKeyDescending = d.KeyDescending;
    FKeyUnique = d.KeyUnique;
    FKeyCaseInsensitive = d.KeyCaseInsensitive;
    FKeyCompressionType = d.KeyCompressionType;
    FNoKeyStatistics = d.NoKeyStatistics;
    // The locale's map is looked up in the engine's list only when the
    // locale is not the one the layout had: a load is made at every index
    // switch, and the list is searched one locale at a time.
    if (FCharMap == nullptr || FLocaleID != Table.LocaleID()) {
        FLocaleID = Table.LocaleID();
        FCharMap = &Table.DataEngine().LocaleList().GetLocaleCharMap(FLocaleID);
    }
    if (d.KeyFieldCount > MaxKeyFields)
        corrupt();
    // The fields past the new count, and those a failed load wrote, are
    // left zero.
    ResetTo(d.KeyFieldCount);
    int32_t at = 0;
    bool bytewise = !IsFullTextIndex();
    for (int32_t i = 0; i < d.KeyFieldCount; ++i) {
        const uint16_t number = d.KeyFields[size_t(i)];
        const TFieldDefinition *field = number == 0 ? nullptr : Table.GetFieldDefinitionByNumber(number);
        if (field == nullptr)
            corrupt();
        FKeyFields[size_t(i)] = number;
        FKeyFieldDefinitions[size_t(i)] = field;
        FKeyDescendingFields[size_t(i)] = d.KeyDescendingFields[size_t(i)];
        FKeyFieldOffsets[size_t(i)] = at;
        at += GetFieldKeySize(*field) + 1;
        if (FKeyDescendingFields[size_t(i)] || (FLocaleID != 0 && field->DataType == dtString))
            bytewise = false;
    }
    // The fields lie end to end from the key's first byte, the suffix after
    // them: field-wise byte comparisons are one comparison of the whole.
    FBytewise = bytewise;
    FFieldsSize = at;
    const TFieldDefinition *first = FKeyFieldDefinitions[0];
    FIntegerKey = !IsFullTextIndex() && d.KeyFieldCount == 1 && !IsHiddenField(first->FieldNum) &&
                  (first->DataType == dtInteger || first->DataType == dtDate || first->DataType == dtTime) &&
                  GetFieldKeySize(*first) == sizeof(int32_t);
    FIntegerFields = !IsFullTextIndex() && !FIntegerKey && d.KeyFieldCount > 1;
    for (int32_t i = 0; FIntegerFields && i < d.KeyFieldCount; ++i) {
        const TFieldDefinition &field = *FKeyFieldDefinitions[size_t(i)];
        FIntegerFields = field.FieldNum != RecordHashFieldNum &&
                         (field.DataType == dtInteger || field.DataType == dtDate || field.DataType == dtTime) &&
                         GetFieldKeySize(field) == sizeof(int32_t);
    }
    if (IsFullTextIndex()) {
        // Its keys are words, whatever fields they come from.
        if (d.KeySize != FullTextKeySize)
            corrupt();
        FFieldsSize = d.KeySize;
    } else if (at + (d.KeyUnique ? 0 : RecordIDSuffixSize) != d.KeySize || at == 0) {
        // A key size the fields do not fill would have keys built and
        // compared past their bytes.
        corrupt();
    }
    built = true;
}

int TKeyLayout::CompareFields(const uint8_t *Key1, const uint8_t *Key2, int32_t Length) const {
    if (IsFullTextIndex())
        return CompareFullText(Key1, Key2, Length);
    for (int32_t i = 0; i < FKeyFieldCount; ++i) {
        const int32_t at = FKeyFieldOffsets[size_t(i)];
        if (at >= Length)
            return 0;
        const TFieldDefinition &field = *FKeyFieldDefinitions[size_t(i)];
        const int32_t bytes = std::min<int32_t>(GetFieldKeySize(field) + 1, Length - at);
        int result = 0;
        if (FLocaleID != 0 && field.DataType == dtString) {
            result = CompareBytes(Key1 + at, Key2 + at, 1);
            if (result == 0 && bytes > 1)
                result =
                    LocaleCompareStr(FLocaleID, Text(Key1 + at + 1, bytes - 1), Text(Key2 + at + 1, bytes - 1), false);
        } else {
            result = CompareBytes(Key1 + at, Key2 + at, bytes);
        }
        if (result != 0)
            return FKeyDescendingFields[size_t(i)] ? -result : result;
    }
    // The record-ID suffix, ascending in every direction.
    return Length > FFieldsSize ? CompareBytes(Key1 + FFieldsSize, Key2 + FFieldsSize, Length - FFieldsSize) : 0;
}

int TKeyLayout::CompareFullText(const uint8_t *Key1, const uint8_t *Key2, int32_t CompareLength) const {
    int result = CompareBytes(Key1, Key2, std::min(CompareLength, WordStart));
    if (result != 0 || CompareLength <= WordStart)
        return result;
    const int32_t word = std::min(CompareLength, WordEnd) - WordStart;
    result = LocaleCompareStr(FLocaleID, Text(Key1 + WordStart, word), Text(Key2 + WordStart, word), false, WordRoom);
    if (result != 0 || CompareLength <= WordEnd)
        return result;
    return CompareBytes(Key1 + WordEnd, Key2 + WordEnd, CompareLength - WordEnd);
}

bool TKeyLayout::RecordHasKey(const uint8_t *RecordBuffer, const uint8_t *Key, uint8_t *Scratch) const {
    if (!FIntegerKey) {
        GetKeyValues(RecordBuffer, Scratch);
        return SameKeys(Scratch, Key, FKeySize);
    }
    // Such a key is its field and perhaps the record ID (see Load), equal
    // only when alike in every byte: each part compared as it is built.
    uint8_t bytes[NumberKeyBytes];
    NumberFieldKey(RecordBuffer + FKeyFieldDefinitions[0]->Offset, false, bytes);
    if (std::memcmp(bytes, Key, NumberKeyBytes) != 0)
        return false;
    if (FKeyUnique)
        return true;
    RecordIDKey(RecordBuffer, bytes);
    return std::memcmp(bytes, Key + FFieldsSize, sizeof(int32_t)) == 0;
}

void TKeyLayout::GetKeyValues(const uint8_t *RecordBuffer, uint8_t *Key) const {
    if (FKeySize == 0)
        return;
    if (FIntegerKey) {
        // One 4-byte number, the commonest key: its bytes (and the record
        // ID's) without the general walk.
        NumberFieldKey(RecordBuffer + FKeyFieldDefinitions[0]->Offset, false, Key);
        if (!FKeyUnique)
            RecordIDKey(RecordBuffer, Key + FFieldsSize);
        return;
    }
    if (FIntegerFields) {
        // The fields fill the key end to end.
        for (int32_t i = 0; i < FKeyFieldCount; ++i) {
            const TFieldDefinition &field = *FKeyFieldDefinitions[size_t(i)];
            NumberFieldKey(RecordBuffer + field.Offset, IsHiddenField(field.FieldNum),
                           Key + FKeyFieldOffsets[size_t(i)]);
        }
        if (!FKeyUnique)
            RecordIDKey(RecordBuffer, Key + FFieldsSize);
        return;
    }
    std::memset(Key, 0, FKeySize);
    if (IsFullTextIndex())
        return;
    for (int32_t i = 0; i < FKeyFieldCount; ++i) {
        const TFieldDefinition &field = *FKeyFieldDefinitions[size_t(i)];
        uint8_t *keyField = Key + FKeyFieldOffsets[size_t(i)];
        // The hidden fields live in the record header and are never NULL.
        if (IsHiddenField(field.FieldNum)) {
            keyField[0] = 1;
            FieldValueToKey(field, RecordBuffer + field.Offset, keyField, FLocaleID, false);
            continue;
        }
        if (RecordBuffer[field.Offset] == 0)
            continue;
        keyField[0] = 1;
        FieldValueToKey(field, RecordBuffer + field.Offset + 1, keyField, FLocaleID,
                        FKeyCaseInsensitive && field.DataType == dtString);
    }
    if (!FKeyUnique)
        RecordIDKey(RecordBuffer, Key + FFieldsSize);
}

int32_t TKeyLayout::CompareLength(int32_t FieldCount, int32_t PartialLength) const {
    if (IsFullTextIndex())
        return FKeySize;
    const int32_t fields = std::clamp<int32_t>(FieldCount, 0, FKeyFieldCount);
    int32_t length = fields < FKeyFieldCount ? FKeyFieldOffsets[size_t(fields)] : FFieldsSize;
    if (fields < FKeyFieldCount && PartialLength > 0)
        length += 1 + std::min(PartialLength, GetFieldKeySize(*FKeyFieldDefinitions[size_t(fields)]));
    return std::min<int32_t>(length, FKeySize);
}

void TKeyLayout::Fill(uint8_t *Key, int32_t From, bool High) const {
    const int32_t start = std::max(From, 0);
    const uint8_t lowest = 0, highest = 255;
    if (IsFullTextIndex()) {
        for (int32_t b = start; b < FKeySize; ++b) {
            const bool word = b >= WordStart && b < WordEnd;
            Key[b] = word ? (*FCharMap)[High ? 255 : 0] : (High ? highest : lowest);
        }
        return;
    }
    for (int32_t i = 0; i < FKeyFieldCount; ++i) {
        const TFieldDefinition &field = *FKeyFieldDefinitions[size_t(i)];
        const int32_t at = FKeyFieldOffsets[size_t(i)];
        const int32_t end = at + 1 + GetFieldKeySize(field);
        // Highest in index order: the largest byte ascending, the smallest
        // descending.
        const bool large = High != FKeyDescendingFields[size_t(i)];
        for (int32_t b = std::max(start, at); b < end; ++b) {
            if (b > at && field.DataType == dtString)
                Key[b] = (*FCharMap)[large ? 255 : 0];
            else
                Key[b] = large ? highest : lowest;
        }
    }
    for (int32_t b = std::max(start, FFieldsSize); b < FKeySize; ++b)
        Key[b] = High ? highest : lowest;
}

} // namespace engine
