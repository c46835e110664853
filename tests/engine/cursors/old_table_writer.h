// Tables of the older formats (versions 0 to 5) written byte by byte from
// their layouts, without the engine: the input of the upgrade's tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine::testing {

struct OldField {
    std::string Name;
    uint8_t Type = 0;
    uint8_t SubType = 0;
    uint8_t Length = 0;
    uint8_t Decimals = 0;
    std::string Minimum{};
    std::string Maximum{};
    std::string Default{};
};

struct OldIndex {
    std::string Name;
    bool Unique = false;
    std::vector<uint16_t> Fields; // numbers from 1
};

// One slot: each field's stored value bytes (without the presence byte),
// none for NULL; a BLOB field holds the BLOB's contents.
struct OldRecord {
    bool Deleted = false;
    int32_t ID = 0;
    std::vector<std::optional<std::vector<uint8_t>>> Values;
};

struct OldTable {
    uint8_t Version = 3;
    std::vector<OldField> Fields;
    // The primary index first (unless NoPrimaryKey), then the others; none:
    // no index file.
    std::vector<OldIndex> Indexes;
    std::vector<OldRecord> Records;
    int32_t BlockSize = 64;
    uint16_t LanguageID = 0;
    uint16_t SortID = 0;
    bool NoPrimaryKey = false;
    std::string Description{};
};

// The bytes of a field's value as a record stores it.
std::vector<uint8_t> Int32Bytes(int32_t Value);
std::vector<uint8_t> Int64Bytes(int64_t Value);
std::vector<uint8_t> DoubleBytes(double Value);
std::vector<uint8_t> TextBytes(const std::string &Text, size_t Room);

// Writes Base + ".dat", ".idx" (with indexes) and ".blb" (with BLOB
// fields). The field offsets in the old record and the BLOB offsets are
// laid out here: BLOB values in slot order, each in its own chain.
void WriteOldTable(const std::string &Base, const OldTable &Table);

// The size a field takes in an old record of Version, presence byte
// included.
size_t OldFieldSize(const OldField &Field, uint8_t Version);

} // namespace engine::testing
