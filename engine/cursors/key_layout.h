// The key layout of one index of an open table: which fields make a key, in
// which order and direction, how many bytes each takes, and how two keys of
// the index compare. A key is, per key field, a presence byte (1 value, 0
// NULL) and the field's order-preserving key bytes; a non-unique index adds
// the record ID (4 bytes, sign bit inverted) after the last field, so that
// equal field values sort by record ID, ascending in every direction.
//
// Loading checks the stored definition against the table's fields before
// anything is sized by it: a key field that is no field of the table, more
// than 128 key fields, or fields that do not fill the stored key size
// exactly are a corrupt header (8961).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/storage/tables/field_definition.h"
#include "engine/storage/tables/index_header.h"
#include "engine/storage/text/locales.h"

namespace engine {

class TDataTable;

class TKeyLayout {
public:
    // The layout of the index at IndexPos of Table; NoIndexPos (or 128)
    // clears it.
    void Load(TDataTable &Table, int32_t IndexPos);
    void Clear();

    int32_t IndexPos() const { return FIndexPos; }
    bool IsEmpty() const { return FKeySize == 0; }
    bool IsFullTextIndex() const { return FIndexPos == FullTextIndexPos; }
    const std::string &IndexName() const { return FIndexName; }
    uint16_t KeySize() const { return FKeySize; }
    uint8_t KeyFieldCount() const { return FKeyFieldCount; }
    // Key fields are numbered from 0 here.
    uint16_t KeyField(int32_t Index) const { return FKeyFields[size_t(Index)]; }
    // The table's definition of a key field (the hidden RecordID and
    // RecordHash included).
    const TFieldDefinition *KeyFieldDefinition(int32_t Index) const { return FKeyFieldDefinitions[size_t(Index)]; }
    bool KeyDescendingField(int32_t Index) const { return FKeyDescendingFields[size_t(Index)]; }
    // Where a key field's presence byte sits in the key.
    int32_t KeyFieldOffset(int32_t Index) const { return FKeyFieldOffsets[size_t(Index)]; }
    // Bytes of the key fields: where the record-ID suffix of a non-unique
    // index starts.
    int32_t FieldsSize() const { return FFieldsSize; }
    bool KeyDescending() const { return FKeyDescending; }
    bool KeyUnique() const { return FKeyUnique; }
    bool KeyCaseInsensitive() const { return FKeyCaseInsensitive; }
    uint8_t KeyCompressionType() const { return FKeyCompressionType; }
    bool NoKeyStatistics() const { return FNoKeyStatistics; }
    int32_t LocaleID() const { return FLocaleID; }
    const TLocaleCharMap &CharMap() const { return *FCharMap; }

    // -1, 0 or 1 over the first CompareLength bytes of two keys: field by
    // field, the presence byte and the key bytes together, inverted for a
    // descending field; under a locale a string field compares its
    // presence byte and then its text by the locale; the bytes after the
    // last field (the record-ID suffix) ascending. The full-text index
    // compares its first 3 bytes, then its word by the locale (at most 61
    // characters), then its last 4 bytes. Lengths past KeySize count as
    // KeySize. A layout whose every field compares as its bytes (no locale
    // text, no descending field) compares its keys with one memcmp, here:
    // a walk compares at every step.
    int CompareKeys(const uint8_t *Key1, const uint8_t *Key2, int32_t CompareLength) const {
        const int32_t length = std::min<int32_t>(CompareLength, FKeySize);
        if (length <= 0)
            return 0;
        if (!FBytewise)
            return CompareFields(Key1, Key2, length);
        // A short key (a number's) is compared here, without a call: as
        // one or two big-endian words, the second the last bytes (which
        // overlap the first, equal by then).
        if (length <= ShortKey) {
            if (length >= 8)
                return CompareWords<uint64_t>(Key1, Key2, length);
            if (length >= 4)
                return CompareWords<uint32_t>(Key1, Key2, length);
            for (int32_t i = 0; i < length; ++i)
                if (Key1[i] != Key2[i])
                    return Key1[i] < Key2[i] ? -1 : 1;
            return 0;
        }
        const int result = std::memcmp(Key1, Key2, size_t(length));
        return (result > 0) - (result < 0);
    }

    // CompareKeys(Key1, Key2, CompareLength) == 0, for a step that looks
    // for one key: the short keys of a bytewise layout are alike when one
    // or two of their words are, without the order of the bytes.
    bool SameKeys(const uint8_t *Key1, const uint8_t *Key2, int32_t CompareLength) const {
        const int32_t length = std::min<int32_t>(CompareLength, FKeySize);
        if (length <= 0)
            return true;
        if (!FBytewise)
            return CompareFields(Key1, Key2, length) == 0;
        if (length >= 8 && length <= ShortKey)
            return SameWords<uint64_t>(Key1, Key2, length);
        if (length >= 4 && length < 8)
            return SameWords<uint32_t>(Key1, Key2, length);
        return std::memcmp(Key1, Key2, size_t(length)) == 0;
    }

    // Whether the key of a record buffer (GetKeyValues) is Key, as
    // SameKeys over KeySize bytes finds it: a one-number key is compared as
    // it is built; any other is built in Scratch (KeySize bytes) first.
    bool RecordHasKey(const uint8_t *RecordBuffer, const uint8_t *Key, uint8_t *Scratch) const;

    // The key of a record buffer: KeySize bytes, zero-filled first; string
    // fields upper-cased by the locale for a case-insensitive index; the
    // record ID of the buffer after the fields of a non-unique index.
    void GetKeyValues(const uint8_t *RecordBuffer, uint8_t *Key) const;

    // The bytes that must match for the first FieldCount key fields and
    // PartialLength bytes of the next one's value (its presence byte
    // included); at most KeySize.
    int32_t CompareLength(int32_t FieldCount, int32_t PartialLength = 0) const;

    // Every byte of Key from From on set to the lowest (FillLow) or highest
    // (FillHigh) value in index order of the field it belongs to: presence
    // and value bytes 0 / 255 (255 / 0 for a descending field), a string's
    // value bytes the locale's lowest / highest character, the record-ID
    // suffix 0 / 255. The full-text index fills its word (bytes 3 to 63)
    // with the locale's characters and the rest with 0 / 255.
    void FillLow(uint8_t *Key, int32_t From) const { Fill(Key, From, false); }
    void FillHigh(uint8_t *Key, int32_t From) const { Fill(Key, From, true); }

private:
    // The longest key compared in line.
    static constexpr int32_t ShortKey = 16;
    // Length from sizeof(W) to 2 * sizeof(W) bytes.
    template <class W> static int CompareWords(const uint8_t *Key1, const uint8_t *Key2, int32_t Length) {
        const auto word = [](const uint8_t *At) {
            W value;
            std::memcpy(&value, At, sizeof value);
            if constexpr (std::endian::native == std::endian::little)
                value = ByteSwap(value);
            return value;
        };
        W a = word(Key1), b = word(Key2);
        if (a == b) {
            a = word(Key1 + Length - sizeof(W));
            b = word(Key2 + Length - sizeof(W));
        }
        return a == b ? 0 : (a < b ? -1 : 1);
    }
    // Length from sizeof(W) to 2 * sizeof(W) bytes.
    template <class W> static bool SameWords(const uint8_t *Key1, const uint8_t *Key2, int32_t Length) {
        W a1, b1, a2, b2;
        std::memcpy(&a1, Key1, sizeof a1);
        std::memcpy(&b1, Key2, sizeof b1);
        std::memcpy(&a2, Key1 + Length - sizeof(W), sizeof a2);
        std::memcpy(&b2, Key2 + Length - sizeof(W), sizeof b2);
        return ((a1 ^ b1) | (a2 ^ b2)) == 0;
    }
    static uint64_t ByteSwap(uint64_t Value) { return __builtin_bswap64(Value); }
    static uint32_t ByteSwap(uint32_t Value) { return __builtin_bswap32(Value); }
    void Fill(uint8_t *Key, int32_t From, bool High) const;
    // KeyFieldCount set to Count, the fields from Count on up to the old
    // count zero.
    void ResetTo(int32_t Count);
    // CompareKeys of a layout that is not bytewise, over 1..KeySize bytes.
    int CompareFields(const uint8_t *Key1, const uint8_t *Key2, int32_t Length) const;
    int CompareFullText(const uint8_t *Key1, const uint8_t *Key2, int32_t CompareLength) const;

    int32_t FIndexPos = NoIndexPos;
    std::string FIndexName;
    uint16_t FKeySize = 0;
    uint8_t FKeyFieldCount = 0;
    std::array<uint16_t, MaxKeyFields> FKeyFields{};
    std::array<const TFieldDefinition *, MaxKeyFields> FKeyFieldDefinitions{};
    std::array<bool, MaxKeyFields> FKeyDescendingFields{};
    std::array<int32_t, MaxKeyFields> FKeyFieldOffsets{};
    int32_t FFieldsSize = 0;
    bool FKeyDescending = false;
    bool FKeyUnique = false;
    bool FKeyCaseInsensitive = false;
    uint8_t FKeyCompressionType = 0;
    bool FNoKeyStatistics = false;
    int32_t FLocaleID = 0;
    const TLocaleCharMap *FCharMap = nullptr;
    // Decided at the load: the field-by-field comparison is the order of
    // the bytes themselves.
    bool FBytewise = false;
    // One key field, a 4-byte number (an integer, date or time) of the
    // record's own fields: keys are built without the field walk.
    bool FIntegerKey = false;
    // Several key fields, every one a 4-byte number, the hidden record ID
    // among them perhaps (a canned result's key of a number and the row's
    // ID): keys are built field by field without the general conversion.
    bool FIntegerFields = false;
};

} // namespace engine
