/*
 * Copies log records into a vector that grows to the capacity and is then overwritten in a circle,
 * with one mutex held during each call.
 */
#include "engine/server/log_ring.h"

#include <cstring>

namespace engine {

uint64_t TLogRing::Add(const uint8_t *Image) {
    std::lock_guard guard(FSection);
    if (FCapacity == 0)
        return ++FAdded;
    if (FRecords.size() < FCapacity)
        FRecords.emplace_back();
    std::memcpy(FRecords[FAdded % FCapacity].data(), Image, LogRecordSize);
    return ++FAdded;
}

int32_t TLogRing::Count() const {
    std::lock_guard guard(FSection);
    return static_cast<int32_t>(FRecords.size());
}

bool TLogRing::Get(int32_t Number, uint8_t *Image) const {
    std::lock_guard guard(FSection);
    if (Number < 1 || static_cast<size_t>(Number) > FRecords.size())
        return false;
    // The oldest kept is the one the next record replaces.
    const size_t oldest = FRecords.size() < FCapacity ? 0 : FAdded % FCapacity;
    // With capacity 4 and 6 records added, oldest is 2: Number 1 reads index 2, the third record,
    // and Number 4 reads index 1, the sixth.
    std::memcpy(Image, FRecords[(oldest + static_cast<size_t>(Number) - 1) % FCapacity].data(), LogRecordSize);
    return true;
}

} // namespace engine
