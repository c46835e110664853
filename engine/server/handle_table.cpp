/*
 * Turns engine objects into numbers a client can send back, and those numbers into objects again.
 * Add gives an object a slot and Encode packs that slot into a handle; Find runs Decode, then asks
 * TSafeObject whether the stored id still names a live object. Remove and Sweep both end in
 * Release, which empties the slot and queues it for reuse while generations remain. The slots,
 * free list and object map change together, without a lock.
 */
#include "engine/server/handle_table.h"

#include <random>
#include <stdexcept>

namespace engine {

THandleTable::THandleTable(uint32_t Key) : FKey(Key) {
    if (FKey == 0) {
        std::random_device random;
        while (FKey == 0)
            FKey = random();
    }
}

uint32_t THandleTable::Encode(uint32_t Index) const {
    const TSlot &slot = FSlots[Index];
    // For kind 2, generation 1 and index 5 the raw value is 0x20010005, before the key is mixed
    // in.
    uint32_t raw = uint32_t(slot.Kind) << (IndexBits + GenerationBits) | uint32_t(slot.Generation) << IndexBits | Index;
    return raw ^ FKey;
}

int64_t THandleTable::Decode(uint32_t Handle) const {
    uint32_t raw = Handle ^ FKey;
    uint32_t index = raw & ((1u << IndexBits) - 1);
    uint32_t generation = (raw >> IndexBits) & LastGeneration;
    uint32_t kind = raw >> (IndexBits + GenerationBits);
    if (Handle == 0 || index >= FSlots.size())
        return -1;
    const TSlot &slot = FSlots[index];
    // The generation test refuses an old handle once its slot holds a new object, since reusing a
    // slot raises the number.
    if (slot.ObjectID == 0 || slot.Generation != generation || uint32_t(slot.Kind) != kind)
        return -1;
    return index;
}

uint32_t THandleTable::Add(THandleKind Kind, TSafeObject &Object) {
    auto known = FSlotOfObject.find(Object.Handle());
    if (known != FSlotOfObject.end() && FSlots[known->second].Kind == Kind)
        return Encode(known->second);
    // Sweep walks the whole table, so it waits until all 65536 slots exist and none is free.
    if (FFree.empty() && FSlots.size() >= (size_t(1) << IndexBits))
        Sweep();
    uint32_t index;
    if (!FFree.empty()) {
        index = FFree.back();
        FFree.pop_back();
    } else if (FSlots.size() < (size_t(1) << IndexBits)) {
        index = static_cast<uint32_t>(FSlots.size());
        FSlots.emplace_back();
    } else {
        throw std::length_error("too many open objects in one session");
    }
    TSlot &slot = FSlots[index];
    slot.ObjectID = Object.Handle();
    FSlotOfObject[slot.ObjectID] = index;
    slot.Kind = Kind;
    // A fresh slot starts at 0, so its first handle carries generation 1, or 2 if 1 would encode
    // to 0.
    ++slot.Generation;
    // Handle 0 means none on the wire.
    if (Encode(index) == 0)
        ++slot.Generation;
    return Encode(index);
}

TSafeObject *THandleTable::Find(uint32_t Handle, THandleKind Kind) const {
    int64_t index = Decode(Handle);
    if (index < 0 || FSlots[size_t(index)].Kind != Kind)
        return nullptr;
    return TSafeObject::FromHandle(FSlots[size_t(index)].ObjectID);
}

void THandleTable::Release(uint32_t Index) {
    TSlot &slot = FSlots[Index];
    FSlotOfObject.erase(slot.ObjectID);
    slot.ObjectID = 0;
    // Two steps of room: Add may skip one generation to avoid handle 0.
    if (slot.Generation + 2 <= LastGeneration)
        FFree.push_back(Index);
}

void THandleTable::Remove(uint32_t Handle) {
    int64_t index = Decode(Handle);
    if (index >= 0)
        Release(static_cast<uint32_t>(index));
}

void THandleTable::Sweep() {
    for (uint32_t i = 0; i < FSlots.size(); ++i)
        if (FSlots[i].ObjectID != 0 && TSafeObject::FromHandle(FSlots[i].ObjectID) == nullptr)
            Release(i);
}

size_t THandleTable::Count() const {
    size_t count = 0;
    for (const TSlot &slot : FSlots)
        if (slot.ObjectID != 0 && TSafeObject::FromHandle(slot.ObjectID) != nullptr)
            ++count;
    return count;
}

} // namespace engine
