// The index definitions an index file holds in memory, one per position,
// each made the first time it is written to. A table mostly uses two or
// three of the 32 positions, and a full set is some 15 KB of fresh memory
// for every table opened; a position never written reads as an empty
// definition.
#pragma once

#include <array>
#include <cstddef>
#include <memory>

#include "engine/storage/tables/index_header.h"

namespace engine {

class TIndexDefinitionSlots {
public:
    using TAll = std::array<TIndexDefinition, IndexPositions>;

    TIndexDefinitionSlots() = default;
    TIndexDefinitionSlots(const TIndexDefinitionSlots &) = delete;
    TIndexDefinitionSlots &operator=(const TIndexDefinitionSlots &) = delete;

    // The definition at Pos, made empty first where there is none yet.
    // Once made it stays where it is until the slots go, so that a
    // reference to it outlives a Clear as one into an array would.
    TIndexDefinition &operator[](size_t Pos) {
        std::unique_ptr<TIndexDefinition> &slot = FSlots[Pos];
        if (slot == nullptr)
            slot = std::make_unique<TIndexDefinition>();
        return *slot;
    }
    const TIndexDefinition &operator[](size_t Pos) const { return FSlots[Pos] != nullptr ? *FSlots[Pos] : Empty(); }

    // Every definition empty again.
    void Clear() {
        for (std::unique_ptr<TIndexDefinition> &slot : FSlots)
            if (slot != nullptr)
                *slot = TIndexDefinition{};
    }
    void Assign(const TAll &All) {
        for (size_t p = 0; p < IndexPositions; ++p)
            if (FSlots[p] != nullptr || !(All[p] == Empty()))
                (*this)[p] = All[p];
    }
    TAll All() const {
        TAll all{};
        for (size_t p = 0; p < IndexPositions; ++p)
            if (FSlots[p] != nullptr)
                all[p] = *FSlots[p];
        return all;
    }

private:
    // What a position never written reads as.
    static const TIndexDefinition &Empty() {
        static const TIndexDefinition empty{};
        return empty;
    }

    std::array<std::unique_ptr<TIndexDefinition>, IndexPositions> FSlots{};
};

} // namespace engine
