/*
 * Open-addressing hash table whose 32-bit slots point into chunks of fixed-size payloads. The
 * caller hashes a key once and passes that hash to Find, then to Add when Find gives nullptr. Keys
 * are not stored: comparing or rehashing rebuilds them from a payload in shared scratch buffers,
 * so even the const lookups write state and must not run concurrently. Slots and FGroupMask change
 * together, while payload addresses hold until Clear.
 */
#include "engine/sql/group_table.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/tables/field_definition.h"
#include "engine/storage/text/collation_tables.h"
#include "engine/storage/text/locale_text.h"
#include "platform/rtl/assert.h"

namespace engine {

namespace {

// Groups are stored in chunks of about this many bytes, which never move.
constexpr std::size_t ChunkBytes = 64 * 1024;
// A power of two, as positions are taken with size - 1 as a mask; doubling keeps it so.
constexpr std::size_t FirstSlots = 16;

std::uint64_t Mix(std::uint64_t Hash, std::uint64_t Value) {
    Hash ^= Value + 0x9e3779b97f4a7c15ULL + (Hash << 6) + (Hash >> 2);
    return Hash * 0xff51afd7ed558ccdULL;
}

// Folds the upper bits into the lower ones: the low bits choose the slot and the upper half gives
// the tag.
std::uint64_t Finish(std::uint64_t Hash) {
    Hash ^= Hash >> 33;
    Hash *= 0xc4ceb9fe1a85ec53ULL;
    return Hash ^ (Hash >> 33);
}

std::uint64_t MixBytes(std::uint64_t Hash, const std::uint8_t *Bytes, std::size_t Count) {
    while (Count >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, Bytes, 8);
        Hash = Mix(Hash, word);
        Bytes += 8;
        Count -= 8;
    }
    // Starting from the count keeps tails of different lengths apart: bytes 00 05 give 0x20005, a
    // lone 05 gives 0x105. At most seven bytes follow, so the count is not shifted out.
    std::uint64_t tail = Count;
    for (std::size_t i = 0; i < Count; ++i)
        tail = tail << 8 | Bytes[i];
    return Mix(Hash, tail);
}

// The collation units of a text as the linguistic comparison reads them:
// the primary weight and case of each byte, and of its expansion.
std::uint64_t MixUnits(std::uint64_t Hash, const TCollationWeights *Table, const std::uint8_t *Text, std::size_t Room) {
    for (std::size_t i = 0; i < Room && Text[i] != 0; ++i) {
        const TCollationWeights &weights = Table[Text[i]];
        Hash = Mix(Hash, std::uint64_t{weights.Primary} << 8 | weights.Case);
        if (weights.Expansion != 0)
            Hash = Mix(Hash, std::uint64_t{weights.Expansion} << 8 | weights.Case);
    }
    return Hash;
}

} // namespace

// An entry takes at least one byte and a chunk holds at least one entry, so neither division meets
// zero, and a payload above ChunkBytes gets a chunk to itself.
TGroupTable::TGroupTable(const TKeyLayout &Layout, std::size_t PayloadOffset, std::size_t PayloadSize)
    : FLayout(Layout), FKeyBytes(static_cast<std::size_t>(Layout.FieldsSize())), FPayloadOffset(PayloadOffset),
      FPayloadSize(PayloadSize), FEntrySize(std::max<std::size_t>(1, PayloadSize)),
      FEntriesPerChunk(std::max<std::size_t>(1, ChunkBytes / FEntrySize)), FScratchRecord(PayloadOffset + PayloadSize),
      FScratchKey(static_cast<std::size_t>(Layout.KeySize())) {
    for (std::int32_t i = 0; i < Layout.KeyFieldCount(); ++i) {
        FLinguistic.push_back(Layout.LocaleID() != 0 && Layout.KeyFieldDefinition(i)->DataType == dtString);
        FAnyLinguistic = FAnyLinguistic || FLinguistic.back();
    }
}

std::uint64_t TGroupTable::Hash(const std::uint8_t *Key) const {
    // The fields follow each other from the key's start: keys the layout
    // holds equal have equal bytes.
    if (!FAnyLinguistic)
        return Finish(MixBytes(0, Key, FKeyBytes));
    std::uint64_t hash = 0;
    const TCollationWeights *table = nullptr;
    for (std::int32_t i = 0; i < FLayout.KeyFieldCount(); ++i) {
        const std::size_t at = static_cast<std::size_t>(FLayout.KeyFieldOffset(i));
        const auto room = static_cast<std::size_t>(GetFieldKeySize(*FLayout.KeyFieldDefinition(i)));
        if (!FLinguistic[static_cast<std::size_t>(i)]) {
            // One byte more than the value's room, for the null flag in front of it.
            hash = MixBytes(hash, Key + at, room + 1);
            continue;
        }
        // A null field adds its flag alone; whatever follows the flag is not read.
        hash = Mix(hash, Key[at]);
        if (Key[at] == 0)
            continue;
        if (table == nullptr)
            table = CollationOf(FLayout.LocaleID());
        hash = MixUnits(hash, table, Key + at + 1, room);
    }
    return Finish(hash);
}

std::uint8_t *TGroupTable::Entry(std::size_t Index) const {
    // With 100-byte entries a chunk holds 655, so index 700 is entry 45 of chunk 1, at byte 4500.
    return FChunks[Index / FEntriesPerChunk].get() + (Index % FEntriesPerChunk) * FEntrySize;
}

std::uint8_t *TGroupTable::Payload(std::size_t Index) const {
    return Entry(Index);
}

// The result points into FScratchKey and lasts only until the next call.
const std::uint8_t *TGroupTable::KeyOf(std::size_t Index) const {
    std::memcpy(FScratchRecord.data() + FPayloadOffset, Entry(Index), FPayloadSize);
    FLayout.GetKeyValues(FScratchRecord.data(), FScratchKey.data());
    return FScratchKey.data();
}

std::uint8_t *TGroupTable::Find(const std::uint8_t *Key, std::uint64_t Hash) const {
    if (FSlots.empty())
        return nullptr;
    const std::size_t mask = FSlots.size() - 1;
    const std::uint32_t tag = TagOf(Hash);
    const auto length = static_cast<std::int32_t>(FKeyBytes);
    // Linear probing that wraps at the end: from slot 15 of 16 it goes on to slot 0. It ends
    // because Add leaves at least a quarter of the slots empty.
    for (std::size_t at = Hash & mask;; at = (at + 1) & mask) {
        const std::uint32_t slot = FSlots[at];
        if (GroupOf(slot) == 0)
            return nullptr;
        // A different tag rules the key out; an equal one only makes the full comparison
        // worthwhile.
        if ((slot & ~FGroupMask) != tag)
            continue;
        if (FLayout.CompareKeys(KeyOf(GroupOf(slot) - 1), Key, length) == 0)
            return Entry(GroupOf(slot) - 1);
    }
}

std::uint8_t *TGroupTable::Add(const std::uint8_t *Key, std::uint64_t Hash, const std::uint8_t *Payload) {
    // At most three quarters full: with 16 slots the 12th group still fits (48 > 48 fails), the
    // 13th doubles them to 32. The first group finds no slots and creates them.
    if ((FCount + 1) * 4 > FSlots.size() * 3)
        Grow();
    if (FCount % FEntriesPerChunk == 0)
        FChunks.push_back(std::make_unique<std::uint8_t[]>(FEntriesPerChunk * FEntrySize));
    std::uint8_t *entry = Entry(FCount);
    std::memcpy(entry, Payload, FPayloadSize);
    // The key is found from the payload again as the caller built it.
    QV_ASSERT(FLayout.CompareKeys(KeyOf(FCount), Key, static_cast<std::int32_t>(FKeyBytes)) == 0);
    // Taken after Grow, which may have changed the slot count.
    const std::size_t mask = FSlots.size() - 1;
    std::size_t at = Hash & mask;
    while (GroupOf(FSlots[at]) != 0)
        at = (at + 1) & mask;
    FSlots[at] = TagOf(Hash) | static_cast<std::uint32_t>(++FCount);
    return entry;
}

void TGroupTable::Grow() {
    TMappedArray<std::uint32_t> slots(std::max(FirstSlots, FSlots.size() * 2));
    const std::size_t mask = slots.size() - 1;
    // A group's number is below the slots' count, a power of two.
    const auto groupMask = static_cast<std::uint32_t>(mask);
    // The slots keep too few bits of the hash for the new positions: each
    // key is hashed again, read in the order the groups are stored.
    for (std::size_t group = 1; group <= FCount; ++group) {
        const std::uint64_t hash = Hash(KeyOf(group - 1));
        std::size_t at = hash & mask;
        while ((slots[at] & groupMask) != 0)
            at = (at + 1) & mask;
        // TagOf would still use the old FGroupMask here, so the tag is cut with the new mask.
        slots[at] = (static_cast<std::uint32_t>(hash >> 32) & ~groupMask) | static_cast<std::uint32_t>(group);
    }
    FSlots = std::move(slots);
    FGroupMask = groupMask;
}

std::size_t TGroupTable::BytesHeld() const {
    return FCount * FEntrySize + FSlots.size() * sizeof(std::uint32_t);
}

std::size_t TGroupTable::BytesToAddOne() const {
    std::size_t slots = FSlots.size() * sizeof(std::uint32_t);
    // The same test as in Add, and must stay so. For a 13th group of 100 bytes with 16 slots: 1300
    // + 64 + 128 = 1492.
    if ((FCount + 1) * 4 > FSlots.size() * 3)
        slots += std::max(FirstSlots, FSlots.size() * 2) * sizeof(std::uint32_t);
    return (FCount + 1) * FEntrySize + slots;
}

void TGroupTable::ReleaseSlots() {
    FSlots.Release();
    FGroupMask = 0;
}

void TGroupTable::Clear() {
    FChunks.clear();
    FChunks.shrink_to_fit();
    ReleaseSlots();
    // Back to zero, so the next Add allocates a first chunk and new slots.
    FCount = 0;
}

} // namespace engine
