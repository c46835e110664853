// The byte ranges a process has locked in one file, none overlapping. A
// transaction may hold a lock on every record it wrote, one byte each, at
// positions as scattered as the records: single bytes are kept as bits of
// 64-byte words in an open-addressed table, so that a lock or an unlock is
// a probe or two rather than a walk down a tree and an allocation, and a
// million neighbouring record locks take some 16,000 words. Longer ranges
// are kept one entry each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace engine {

// One in-process byte-range lock: [Start, End], End = Start + Length - 1.
struct TFileLockEntry {
    int64_t Start = 0;
    int64_t End = 0;
    int64_t Length = 0;
};

class TByteRangeLocks {
public:
    // False, nothing held, for a range that is empty, negative, past the
    // 64-bit range or overlapping one held.
    bool Add(int64_t Offset, int64_t Length);
    // Releases the lock that starts at Offset and hands it back; false when
    // none does.
    bool Remove(int64_t Offset, TFileLockEntry &Removed);
    void clear();
    // The held stretches that meet [From, To], first and last bytes in
    // order, cut to [From, To]; neighbouring single bytes are one stretch.
    std::vector<std::pair<int64_t, int64_t>> HeldWithin(int64_t From, int64_t To) const;
    // Locks held, each single byte counted as one.
    size_t size() const { return FCount; }
    bool empty() const { return FCount == 0; }

private:
    // A word of locked single bytes: bit b stands for byte Word * 64 + b.
    // Word -1 marks a free slot; a word with no bit left is taken out.
    struct TWordSlot {
        int64_t Word = -1;
        uint64_t Bits = 0;
    };
    static constexpr size_t NoSlot = SIZE_MAX;
    // Slots an empty table keeps (16 KiB); a larger one gives its memory
    // back.
    static constexpr size_t KeptSlots = 1024;

    size_t Home(int64_t Word) const;
    size_t FindWord(int64_t Word) const;
    // The word's slot, taken when it has none (the table grows first).
    TWordSlot &TakeWord(int64_t Word);
    void FreeSlot(size_t Slot);
    void Grow();
    // Calls Visit(Word, Bits) for each word of the table that holds a byte
    // of [From, To], its bits cut to the bytes of [From, To], in no order.
    template <typename Visit> void WordsWithin(int64_t From, int64_t To, Visit visit) const;

    // Ranges longer than a byte, by their first byte.
    std::map<int64_t, TFileLockEntry> FRanges;
    // A power of two in size (or empty), at most half in use.
    std::vector<TWordSlot> FSlots;
    size_t FSlotsUsed = 0;
    size_t FCount = 0;
};

} // namespace engine
