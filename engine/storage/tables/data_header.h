// The 512-byte header at the start of a table's data file. It is never
// encrypted: other processes read its update stamp to see that the table
// changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/storage/md5.h"

namespace engine {

inline constexpr size_t DataHeaderSize = 512;
// Where the header's update stamp lies: its first four bytes.
inline constexpr size_t DataHeaderStampOffset = 0;
// The table format this engine reads and writes ("4.00").
inline constexpr uint8_t CurrentTableVersion = 6;
inline constexpr size_t MaxDescriptionLength = 100;
// Stored date-times are days since 1899-12-30 less this many days.
inline constexpr double StoredDateTimeBias = 693594.0;

// Sizes the header gives the table's files: each a multiple of 8 within
// bounds.
inline constexpr int32_t MinIndexPageSize = 1024;
inline constexpr int32_t MaxIndexPageSize = 16384;
inline constexpr int32_t MinBlobBlockSize = 64;
inline constexpr int32_t MaxBlobBlockSize = 65536;
constexpr bool IsValidIndexPageSize(int32_t Size) {
    return Size % 8 == 0 && Size >= MinIndexPageSize && Size <= MaxIndexPageSize;
}
constexpr bool IsValidBlobBlockSize(int32_t Size) {
    return Size % 8 == 0 && Size >= MinBlobBlockSize && Size <= MaxBlobBlockSize;
}

// Stored counters (the update stamp above all) wrap past the 32-bit range
// instead of overflowing.
constexpr int32_t AddWrapping(int32_t Value, int32_t Delta) {
    return static_cast<int32_t>(static_cast<uint32_t>(Value) + static_cast<uint32_t>(Delta));
}

struct TDataHeader {
    int32_t UpdateStamp = 0;
    uint8_t VersionNum = 0;
    TMD5Digest FileSignature{};
    // First slot of the free-record chain, 0 when it is empty.
    int32_t NextFreeRecord = 0;
    // Record slots in the file + 1.
    int32_t NextEndingRecord = 0;
    int32_t LastRecordID = 0;
    int32_t LastAutoIncID = 0;
    int32_t RecordCount = 0;
    uint16_t RecordLength = 0;
    uint16_t FieldCount = 0;
    uint16_t BlobFieldCount = 0;
    int32_t BlobBlockSize = 0;
    int32_t LastBlobSignature = 0;
    int32_t IndexPageSize = 0;
    // As stored: the local date-time of the last header write less
    // StoredDateTimeBias.
    double LastUpdated = 0;
    std::string Description{};
    bool Encrypted = false;
    // The password check value of an encrypted table, zero otherwise.
    TMD5Digest Digest{};
    int32_t LocaleID = 0;
    uint16_t UserMajorVersion = 0;
    uint16_t UserMinorVersion = 0;
    // In memory: changes not yet written. Stored as it stands at the write
    // and ignored when read.
    bool IsDirty = false;
};

void DecodeDataHeader(const uint8_t *Image, TDataHeader &Header);

// The shorter header of the format versions 0 to 5, which began the data
// file with these bytes. Its description and password were scrambled when
// the table was encrypted.
inline constexpr size_t OlderDataHeaderSize = 127;
// A current header made from the older one: counters, sizes and texts
// copied, the record count 0 (the older format kept none), the index page
// size 4096, both the last record ID and the last auto-increment value the
// old last record ID, the locale made from the language (low half) and
// sort (high half) identifiers, and no signature or digest: the caller
// gives the signature.
void DecodeOlderDataHeader(const uint8_t *Image, TDataHeader &Header);
void EncodeDataHeader(const TDataHeader &Header, uint8_t *Image);

} // namespace engine
