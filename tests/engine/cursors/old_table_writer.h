// Tables of the older formats (versions 0 to 5) written byte by byte from
// their layouts, without the engine: the input of the upgrade's tests.
#pragma once

#include <array>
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

// A table's full-text parameters as their stream holds them.
struct OldTextParams {
    std::vector<std::string> StopWords;
    std::array<uint8_t, 32> SpaceChars{};
    std::array<uint8_t, 32> IncludeChars{};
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
    // Versions 3 to 5: the fields of the full-text index.
    std::vector<uint16_t> TextFields{};
    // Version 5: the full-text parameters, in a chain of as many pages as
    // they need. The chain starts past two unused pages and runs backwards
    // through the file, so that only its links say where it goes on.
    std::optional<OldTextParams> TextParams{};
};

// The bytes of an old index page, and where its chain's first page number
// and a page's link to the next page are kept.
inline constexpr size_t OldIndexPageSize = 4096;
inline constexpr size_t OldTextParamsPageAt = 3950;
inline constexpr size_t OldPageRightAt = 7;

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
