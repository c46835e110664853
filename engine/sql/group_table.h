// The groups of a grouped result held in memory while its candidate rows are
// read: per group a fixed number of bytes of its own (the group's
// accumulating record, after the record's header), from which the result
// table's grouping index builds the group's key again when it is needed,
// rather than a copy of the key held beside them. A key is found through a
// hash that agrees with the index's comparison, which alone decides
// equality: a string under a linguistic locale hashes by its collation
// units, so texts the index holds equal (accents never decide) hash
// equally. Groups keep the order in which they were first added, and the
// table counts the bytes it holds so that its user can move the groups
// elsewhere before they pass a bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/cursors/key_layout.h"
#include "engine/sql/mapped_array.h"

namespace engine {

class TGroupTable {
public:
    // Keys are those of Layout, a copy of which the table keeps, built from
    // records whose bytes from PayloadOffset on are a group's PayloadSize
    // bytes.
    TGroupTable(const TKeyLayout &Layout, std::size_t PayloadOffset, std::size_t PayloadSize);

    // The key bytes of a group (the layout's fields, without the record-ID
    // suffix of a non-unique index).
    std::size_t KeyBytes() const { return FKeyBytes; }
    // The hash of Key, equal for keys the layout compares equal.
    std::uint64_t Hash(const std::uint8_t *Key) const;
    // Asks for the memory a Find of Hash reads first, ahead of the Find.
    void Prefetch(std::uint64_t Hash) const {
        if (!FSlots.empty())
            __builtin_prefetch(FSlots.data() + (Hash & (FSlots.size() - 1)));
    }
    // Asks for the group a Find of Hash compares first, once the memory
    // Prefetch asked for has come.
    void PrefetchGroup(std::uint64_t Hash) const {
        if (FSlots.empty())
            return;
        const std::uint32_t group = GroupOf(FSlots[Hash & (FSlots.size() - 1)]);
        if (group != 0)
            __builtin_prefetch(Entry(group - 1));
    }
    // The payload of the group of Key, or nullptr.
    std::uint8_t *Find(const std::uint8_t *Key, std::uint64_t Hash) const;
    // A new group of Key (which no group has) with a copy of Payload, from
    // which Layout builds Key: its payload.
    std::uint8_t *Add(const std::uint8_t *Key, std::uint64_t Hash, const std::uint8_t *Payload);

    std::size_t Count() const { return FCount; }
    // The payload of the group added Index-th (from 0).
    std::uint8_t *Payload(std::size_t Index) const;
    // The bytes held: the groups and the hash slots.
    std::size_t BytesHeld() const;
    // The bytes held at most while one more group is added (a growing slot
    // array is held twice while it is rebuilt).
    std::size_t BytesToAddOne() const;
    // The hash slots let go: the groups stay, in their order, but are found
    // no more.
    void ReleaseSlots();
    // Every group gone, the memory given back.
    void Clear();

private:
    // A slot holds its group's index + 1 (0: an empty slot) in the bits of
    // FGroupMask, which a slot array of 2^n slots needs n of, and the top
    // bits of the hash's upper half in the others: most slots of other keys
    // are passed over without reading their groups.
    std::uint32_t GroupOf(std::uint32_t Slot) const { return Slot & FGroupMask; }
    std::uint32_t TagOf(std::uint64_t Hash) const { return static_cast<std::uint32_t>(Hash >> 32) & ~FGroupMask; }
    std::uint8_t *Entry(std::size_t Index) const;
    // The key of the group added Index-th, built in FScratchKey.
    const std::uint8_t *KeyOf(std::size_t Index) const;
    void Grow();

    TKeyLayout FLayout;
    std::size_t FKeyBytes;
    std::size_t FPayloadOffset;
    std::size_t FPayloadSize;
    std::size_t FEntrySize;
    std::size_t FEntriesPerChunk;
    // A string field under a linguistic locale: its hash reads collation units.
    std::vector<bool> FLinguistic;
    bool FAnyLinguistic = false;
    std::vector<std::unique_ptr<std::uint8_t[]>> FChunks;
    // Mapped when large: the sort of finished groups that follows the fold
    // takes the memory they leave.
    TMappedArray<std::uint32_t> FSlots;
    std::uint32_t FGroupMask = 0;
    std::size_t FCount = 0;
    // A record with a group's payload in place, and the key built from it.
    mutable std::vector<std::uint8_t> FScratchRecord, FScratchKey;
};

} // namespace engine
