// Tables of every type filled at random for the stream's round trips, the
// values a record holds by field name, and streams built byte by byte.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/cursors/data_cursor.h"
#include "engine/storage/md5.h"

namespace engine::testing {

// One record as the source table stores it: its slot's header and, by field
// name, each value's stored bytes (a memo's content), nullopt for NULL.
struct StreamRow {
    int32_t Number = 0;
    int32_t RecordID = 0;
    TMD5Digest Hash{};
    int32_t K = 0;
    int16_t S = 0;
    std::map<std::string, std::optional<std::vector<uint8_t>>> Values;
};

// Count records appended to Cursor (fields "K" unique and not NULL, "S" not
// NULL, the rest random or NULL, memos of 0, 1, 100,000 bytes among them),
// as the table then holds them.
std::vector<StreamRow> FillRandomly(TDataCursor &Cursor, std::mt19937 &Random, int32_t Count);
// Record Number of Cursor (Slot, its slot's copy) holds Row's values.
void ExpectRow(TDataCursor &Cursor, int32_t Number, const std::vector<uint8_t> &Slot, const StreamRow &Row);
// The values of record Number by field name.
std::map<std::string, std::optional<std::vector<uint8_t>>> ValuesOf(TDataCursor &Cursor, int32_t Number,
                                                                    const std::vector<uint8_t> &Slot);
int32_t IntegerOf(TDataCursor &Cursor, const std::vector<uint8_t> &Slot, const std::string &Name);

struct StreamFieldSpec {
    std::string Name;
    uint8_t DataType = 0;
    uint16_t Size = 0;
};
struct StreamRecordSpec {
    int32_t Number = 0;
    int32_t RecordID = 0;
    TMD5Digest Hash{};
    uint8_t Status = 0;
    std::vector<std::optional<std::vector<uint8_t>>> Values;
};
// A stream of version 4.29 with record headers (modes 1 and 2).
std::vector<uint8_t> StreamOf(const std::vector<StreamFieldSpec> &Fields, const std::vector<StreamRecordSpec> &Records);
std::vector<uint8_t> IntValue(int32_t Value);
// Text zero-padded to Size bytes.
std::vector<uint8_t> TextValue(const std::string &Text, size_t Size);

} // namespace engine::testing
