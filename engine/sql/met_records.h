// The target records an UPDATE or DELETE has met in one execution, so that
// a record the walk reaches again is passed over. Most executions meet a
// few records (a change by key meets one): those are listed on the spot,
// and only past that many does a bit per record number take over, whose
// clearing and allocation would otherwise cost every execution a pass over
// a bit for each record of the table.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

class TMetRecords {
public:
    // Records listed before the bits take over.
    static constexpr std::size_t MostListed = 32;

    // False when Number was met before.
    bool Meet(std::int32_t Number) {
        if (FBits.empty()) {
            const auto end = FListed.begin() + FCount;
            if (std::find(FListed.begin(), end, Number) != end)
                return false;
            if (FCount < MostListed) {
                FListed[FCount++] = Number;
                return true;
            }
            for (std::size_t i = 0; i < FCount; ++i)
                Mark(FListed[i]);
        }
        const auto at = Slot(Number);
        if (at < FBits.size() && FBits[at])
            return false;
        Mark(Number);
        return true;
    }

private:
    static std::size_t Slot(std::int32_t Number) { return static_cast<std::size_t>(std::max(Number, 0)); }

    void Mark(std::int32_t Number) {
        const std::size_t at = Slot(Number);
        if (at >= FBits.size())
            FBits.resize(std::max(at + 1, FBits.size() * 2), false);
        FBits[at] = true;
    }

    std::array<std::int32_t, MostListed> FListed{};
    std::size_t FCount = 0;
    std::vector<bool> FBits;
};

} // namespace engine
