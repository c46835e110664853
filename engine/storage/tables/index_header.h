// The header area at the start of a table's index file: the 512-byte index
// header with the root page of every index, then 32 index definitions of 768
// bytes each. Position 0 is the primary index, 1..30 the secondary indexes,
// 31 the full-text index; the pages follow the area.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/storage/md5.h"

namespace engine {

inline constexpr size_t IndexHeaderSize = 512;
inline constexpr size_t IndexDefinitionSize = 768;
inline constexpr size_t IndexPositions = 32;
inline constexpr size_t IndexDefinitionAreaSize = IndexPositions * IndexDefinitionSize;
// Header and definitions: where page 1 starts.
inline constexpr int64_t IndexFileHeaderSize = IndexHeaderSize + IndexDefinitionAreaSize;
// Page positions of a table's indexes; 255 and 128 select none.
inline constexpr int32_t PrimaryIndexPos = 0;
inline constexpr int32_t MaxSecondaryIndexes = 30;
inline constexpr int32_t FullTextIndexPos = 31;
inline constexpr int32_t NoIndexPos = 255;
inline constexpr int32_t OpeningIndexPos = 128;
inline constexpr size_t MaxIndexNameLength = 60;
inline constexpr size_t MaxKeyFields = 128;
// The bytes of a key's fields (presence bytes included), without the
// record-ID suffix of a non-unique index.
inline constexpr int32_t MaxKeyLength = 4106;
inline constexpr int32_t RecordIDSuffixSize = 4;
// Key fields standing for the hidden RecordID and RecordHash (-1 and -2),
// and the key room each takes.
inline constexpr uint16_t RecordIDKeyField = 65535;
inline constexpr uint16_t RecordHashKeyField = 65534;
inline constexpr int32_t RecordIDKeyRoom = 5;
inline constexpr int32_t RecordHashKeyRoom = 17;
inline constexpr const char *FullTextIndexName = "Sys Text";
inline constexpr uint16_t FullTextKeySize = 68;

enum TIndexCompression : uint8_t { icNone = 0, icDuplicateByte = 1, icTrailingByte = 2, icFull = 3 };

struct TIndexHeader {
    int32_t UpdateStamp = 0;
    uint8_t VersionNum = 0;
    TMD5Digest FileSignature{};
    // First page of the free-page chain, 0 when it is empty.
    int32_t NextFreePage = 0;
    // Pages in the file + 1.
    int32_t NextEndingPage = 0;
    // Secondary indexes, 0..30.
    uint8_t IndexCount = 0;
    // The root page of each position's tree, 0 for an empty index.
    std::array<int32_t, IndexPositions> RootPages{};
    // Position 31: the first page of the full-text parameters; 0 elsewhere.
    std::array<int32_t, IndexPositions> DataRootPages{};
    // In memory: changes not yet written. Stored as it stands at the write.
    bool IsDirty = false;
};

struct TIndexDefinition {
    // Empty for the primary index. Read as the stored length byte gives it,
    // so a name stored longer than 60 characters is seen (and repaired).
    std::string IndexName{};
    // Bytes of one key: the key fields and, for a non-unique index, the
    // record ID after them.
    uint16_t KeySize = 0;
    // Foreign-key attributes: kept, never interpreted here.
    bool KeyForeign = false;
    uint8_t KeyForeignRule = 0;
    std::string KeyForeignTable{};
    bool KeyDescending = false;
    // String keys are upper-cased by the table's locale.
    bool KeyCaseInsensitive = false;
    bool KeyUnique = false;
    uint8_t KeyCompressionType = icNone;
    uint8_t KeyFieldCount = 0;
    std::array<bool, MaxKeyFields> KeyDescendingFields{};
    // Field numbers in key order (RecordIDKeyField, RecordHashKeyField for
    // the hidden ones), 0 after the last.
    std::array<uint16_t, MaxKeyFields> KeyFields{};
    // Node entries carry no lower-key counts.
    bool NoKeyStatistics = false;
    bool IndexChanged = false;
    // Set by the header repair: the index is to be deleted.
    bool RemoveIndex = false;

    bool operator==(const TIndexDefinition &) const = default;
};

void DecodeIndexHeader(const uint8_t *Image, TIndexHeader &Header);
void EncodeIndexHeader(const TIndexHeader &Header, uint8_t *Image);
void DecodeIndexDefinition(const uint8_t *Image, TIndexDefinition &Definition);
void EncodeIndexDefinition(const TIndexDefinition &Definition, uint8_t *Image);

// The primary index of a table that declares none: unique on RecordID.
TIndexDefinition MakeAutoPrimaryIndexDefinition();
// The full-text index as a table has it without any text field: "Sys Text",
// fully compressed keys of 68 bytes, no key statistics.
TIndexDefinition MakeFullTextIndexDefinition();

} // namespace engine
