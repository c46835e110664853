// The handles a server session gives its client for the engine objects it
// opened: databases, cursors and statements. A handle is 32 bits: the kind
// (4 bits), a generation (12 bits) and a slot index (16 bits), mixed with a
// key of the session's own so that another session's handles name nothing
// here. A slot keeps the object's never-reused safe-object id, so an object
// the engine freed behind the table (a cursor of a closed database) is seen
// as gone. A forged, stale, freed, foreign or wrong-kind handle finds
// nothing; a slot whose generation ran out is never used again.
//
// One thread at a time uses a table: the thread serving the session.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/storage/safe_object.h"

namespace engine {

enum class THandleKind : uint8_t { Database = 1, Cursor = 2, Statement = 3 };

class THandleTable {
public:
    // Key mixes every handle of this table; 0 picks one at random.
    explicit THandleTable(uint32_t Key = 0);

    // The object's handle: the one it has already, else a new one.
    uint32_t Add(THandleKind Kind, TSafeObject &Object);
    // The live object of that kind the handle names, nullptr otherwise.
    TSafeObject *Find(uint32_t Handle, THandleKind Kind) const;
    // Typed look-up: nullptr as above, or when the object is of another class.
    template <typename T> T *Find(uint32_t Handle, THandleKind Kind) const {
        return dynamic_cast<T *>(Find(Handle, Kind));
    }
    // Frees the handle's slot; an unknown handle does nothing.
    void Remove(uint32_t Handle);
    // Frees the slots of objects that are gone.
    void Sweep();
    // Handles naming a live object.
    size_t Count() const;

private:
    struct TSlot {
        uint64_t ObjectID = 0; // 0: free
        THandleKind Kind = THandleKind::Database;
        uint16_t Generation = 0;
    };
    static constexpr uint32_t IndexBits = 16;
    static constexpr uint32_t GenerationBits = 12;
    static constexpr uint16_t LastGeneration = (1u << GenerationBits) - 1;

    uint32_t Encode(uint32_t Index) const;
    // The slot index a handle names, -1 when it names no used slot.
    int64_t Decode(uint32_t Handle) const;
    void Release(uint32_t Index);

    uint32_t FKey;
    std::vector<TSlot> FSlots;
    std::vector<uint32_t> FFree;
    // The slot of each object that has one.
    std::unordered_map<uint64_t, uint32_t> FSlotOfObject;
};

} // namespace engine
