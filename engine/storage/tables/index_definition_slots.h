// The index definitions an index file holds in memory, one per position,
// each made the first time it is written to. A table mostly uses two or
// three of the 32 positions, and a full set is some 15 KB of fresh memory
// for every table opened; a position never written reads as an empty
// definition.
//
// The slots count their changes: a reader that keeps what it derived from
// the definitions (an index chosen for a column, a key layout) takes it
// again only when the generation moved. Every way to a writable definition
// moves it, whether the caller writes or not.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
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
        Touch();
        std::unique_ptr<TIndexDefinition> &slot = FSlots[Pos];
        if (slot == nullptr)
            slot = std::make_unique<TIndexDefinition>();
        return *slot;
    }
    const TIndexDefinition &operator[](size_t Pos) const { return FSlots[Pos] != nullptr ? *FSlots[Pos] : Empty(); }

    // Every definition empty again.
    void Clear() {
        Touch();
        for (std::unique_ptr<TIndexDefinition> &slot : FSlots)
            if (slot != nullptr)
                *slot = TIndexDefinition{};
    }
    void Assign(const TAll &All) {
        Touch();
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

    // Unique in the process: slots made anew never repeat a number another
    // set had, so a number kept from one table's slots never matches
    // another's.
    uint64_t Generation() const { return FGeneration; }

private:
    static uint64_t NextGeneration() {
        static std::atomic<uint64_t> last{0};
        return last.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    void Touch() { FGeneration = NextGeneration(); }

    // What a position never written reads as.
    static const TIndexDefinition &Empty() {
        static const TIndexDefinition empty{};
        return empty;
    }

    std::array<std::unique_ptr<TIndexDefinition>, IndexPositions> FSlots{};
    uint64_t FGeneration = NextGeneration();
};

} // namespace engine
