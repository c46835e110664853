// The newest log records of a server, as its hosting program keeps them in
// memory for administrators (the log-count and log-record callbacks): a
// ring of a fixed number of 416-byte records, the oldest going first, so
// that no flood of records grows the server. Whatever prints or files the
// records keeps every one.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/remote/log_record.h"

namespace engine {

// The records a server program keeps in memory.
inline constexpr size_t KeptLogRecords = 4096;

class TLogRing {
public:
    explicit TLogRing(size_t Capacity = KeptLogRecords) : FCapacity(Capacity) {}

    // Keeps the record; its number in the order of all records added, from 1.
    uint64_t Add(const uint8_t *Image);
    // The records kept now, at most the capacity.
    int32_t Count() const;
    // The kept record Number, 1 being the oldest kept; false, Image left as
    // it is, for a number outside 1 to Count.
    bool Get(int32_t Number, uint8_t *Image) const;

private:
    const size_t FCapacity;
    mutable std::mutex FSection;
    std::vector<std::array<uint8_t, LogRecordSize>> FRecords;
    uint64_t FAdded = 0;
};

} // namespace engine
