/*
 * Keeps a set of non-overlapping byte locks in two structures: an ordered map for ranges of two
 * bytes or more and a hash table of 64-bit words for single bytes. Add checks a new lock against
 * both before it changes either, so a refused call leaves the set as it was. Remove looks in the
 * map first and then in the table, and HeldWithin reads both and merges the results. The table
 * uses linear probing and stays at most half full, so a search always meets a free slot and ends.
 * No mutex is taken here, so concurrent use needs a lock held by the caller.
 */
#include "engine/storage/byte_range_locks.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <utility>

namespace engine {

namespace {

// The bits of bytes First..Last (0..63) of a word.
uint64_t BitsBetween(int First, int Last) {
    // For First 2 and Last 5 the masks are 0x3F and ...FC, which leaves 0x3C. Both shifts stay
    // within 0..63, as a shift by 64 would be undefined.
    return (~uint64_t{0} >> (63 - Last)) & (~uint64_t{0} << First);
}

} // namespace

size_t TByteRangeLocks::Home(int64_t Word) const {
    // Neighbouring words spread over the table.
    const uint64_t mixed = uint64_t(Word) * 0x9E3779B97F4A7C15u;
    // The low bits of the product depend only on the low bits of Word, so the upper half is used.
    // The mask replaces a modulo because the size is a power of two; the table must not be empty
    // here.
    return size_t(mixed >> 32) & (FSlots.size() - 1);
}

size_t TByteRangeLocks::FindWord(int64_t Word) const {
    if (FSlots.empty())
        return NoSlot;
    const size_t mask = FSlots.size() - 1;
    for (size_t slot = Home(Word);; slot = (slot + 1) & mask) {
        if (FSlots[slot].Word == Word)
            return slot;
        if (FSlots[slot].Word < 0)
            return NoSlot;
    }
}

TByteRangeLocks::TWordSlot &TByteRangeLocks::TakeWord(int64_t Word) {
    // Grows before probing, since growing moves the slots. With 16 slots the ninth word triggers
    // it: (8 + 1) * 2 > 16. The returned reference lasts only until the table next changes.
    if ((FSlotsUsed + 1) * 2 > FSlots.size())
        Grow();
    const size_t mask = FSlots.size() - 1;
    size_t slot = Home(Word);
    while (FSlots[slot].Word >= 0 && FSlots[slot].Word != Word)
        slot = (slot + 1) & mask;
    if (FSlots[slot].Word < 0) {
        FSlots[slot].Word = Word;
        FSlots[slot].Bits = 0;
        ++FSlotsUsed;
    }
    return FSlots[slot];
}

void TByteRangeLocks::Grow() {
    const size_t size = std::max<size_t>(16, FSlots.size() * 2);
    std::vector<TWordSlot> old = std::exchange(FSlots, std::vector<TWordSlot>(size));
    // TakeWord counts each word again as it is put back. It cannot call Grow from this loop,
    // because the old words fill at most a quarter of the new table.
    FSlotsUsed = 0;
    for (const TWordSlot &s : old)
        if (s.Word >= 0)
            TakeWord(s.Word).Bits = s.Bits;
}

void TByteRangeLocks::FreeSlot(size_t Slot) {
    // The words after it in its probe run move back into the hole where
    // their home allows, so that no search stops short of them.
    const size_t mask = FSlots.size() - 1;
    size_t hole = Slot;
    for (size_t next = (hole + 1) & mask; FSlots[next].Word >= 0; next = (next + 1) & mask) {
        const size_t home = Home(FSlots[next].Word);
        // A word stays if its home lies cyclically after the hole and up to its own slot. With 16
        // slots, hole 14 and next 1, home 15 stays, while home 13 moves, as its search would stop
        // at the hole.
        const bool stays = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
        if (!stays) {
            FSlots[hole] = FSlots[next];
            hole = next;
        }
    }
    FSlots[hole] = TWordSlot{};
    // A large transaction's table goes with its last lock; a small one
    // stays, empty, for the next.
    if (--FSlotsUsed == 0 && FSlots.size() > KeptSlots)
        FSlots = std::vector<TWordSlot>();
}

template <typename Visit> void TByteRangeLocks::WordsWithin(int64_t From, int64_t To, Visit visit) const {
    if (FSlotsUsed == 0 || From > To)
        return;
    const int64_t first = From >> 6, last = To >> 6;
    // For From 70 and To 130, word 1 keeps bits 6..63 and word 2 keeps bits 0..2. Free slots have
    // no bits set, so a negative From that matches their -1 yields nothing.
    auto cut = [&](int64_t Word, uint64_t Bits) {
        const int low = Word == first ? int(From & 63) : 0;
        const int high = Word == last ? int(To & 63) : 63;
        return Bits & BitsBetween(low, high);
    };
    // A short stretch is looked up word by word, a long one (the whole
    // record lock area) by going over the table.
    if (uint64_t(last - first) < FSlots.size()) {
        for (int64_t word = first; word <= last; ++word)
            if (const size_t slot = FindWord(word); slot != NoSlot)
                if (const uint64_t bits = cut(word, FSlots[slot].Bits); bits != 0)
                    visit(word, bits);
        return;
    }
    for (const TWordSlot &s : FSlots)
        if (s.Word >= first && s.Word <= last)
            if (const uint64_t bits = cut(s.Word, s.Bits); bits != 0)
                visit(s.Word, bits);
}

bool TByteRangeLocks::Add(int64_t Offset, int64_t Length) {
    // Tested by subtraction, so that the sum in the next statement cannot overflow.
    if (Length < 1 || Offset < 0 || Offset > INT64_MAX - (Length - 1))
        return false;
    const int64_t end = Offset + (Length - 1);
    // Held ranges never overlap, so only the nearest one on each side can meet the new one.
    if (auto next = FRanges.lower_bound(Offset); (next != FRanges.end() && next->first <= end) ||
                                                 (next != FRanges.begin() && std::prev(next)->second.End >= Offset))
        return false;
    if (Length == 1) {
        const size_t slot = FindWord(Offset >> 6);
        const uint64_t bit = uint64_t{1} << (Offset & 63);
        if (slot != NoSlot && (FSlots[slot].Bits & bit) != 0)
            return false;
        // The slot found above is not reused, since TakeWord may grow the table and move the word.
        TakeWord(Offset >> 6).Bits |= bit;
        ++FCount;
        return true;
    }
    bool free = true;
    WordsWithin(Offset, end, [&](int64_t, uint64_t) { free = false; });
    if (!free)
        return false;
    FRanges.emplace(Offset, TFileLockEntry{Offset, end, Length});
    ++FCount;
    return true;
}

bool TByteRangeLocks::Remove(int64_t Offset, TFileLockEntry &Removed) {
    // Ranges and single bytes never overlap, so at most one lock starts at Offset. An offset
    // inside a range but not at its start matches nothing.
    if (auto range = FRanges.find(Offset); range != FRanges.end()) {
        Removed = range->second;
        FRanges.erase(range);
        --FCount;
        return true;
    }
    if (Offset < 0)
        return false;
    const size_t slot = FindWord(Offset >> 6);
    const uint64_t bit = uint64_t{1} << (Offset & 63);
    if (slot == NoSlot || (FSlots[slot].Bits & bit) == 0)
        return false;
    FSlots[slot].Bits &= ~bit;
    if (FSlots[slot].Bits == 0)
        FreeSlot(slot);
    Removed = TFileLockEntry{Offset, Offset, 1};
    --FCount;
    return true;
}

void TByteRangeLocks::clear() {
    FRanges.clear();
    if (FSlots.size() > KeptSlots)
        FSlots = std::vector<TWordSlot>();
    else if (FSlotsUsed > 0)
        std::fill(FSlots.begin(), FSlots.end(), TWordSlot{});
    FSlotsUsed = 0;
    FCount = 0;
}

std::vector<std::pair<int64_t, int64_t>> TByteRangeLocks::HeldWithin(int64_t From, int64_t To) const {
    std::vector<std::pair<int64_t, int64_t>> held;
    if (From > To)
        return held;
    // The range before From that may reach into it, then those starting
    // inside.
    auto range = FRanges.upper_bound(From);
    // upper_bound skips a range that starts exactly at From, so this step back picks that one up
    // too.
    if (range != FRanges.begin() && std::prev(range)->second.End >= From)
        --range;
    for (; range != FRanges.end() && range->first <= To; ++range)
        held.emplace_back(std::max(range->first, From), std::min(range->second.End, To));
    // The words in order, and the runs of bits in them joined across words.
    std::vector<std::pair<int64_t, uint64_t>> words;
    WordsWithin(From, To, [&](int64_t Word, uint64_t Bits) { words.emplace_back(Word, Bits); });
    std::sort(words.begin(), words.end());
    // Marks where the ranges end, so that a run of bits is joined only to another run and never to
    // a range.
    const size_t ranges = held.size();
    for (auto [word, bits] : words) {
        while (bits != 0) {
            // Bits 0b1110 of word 2 give first 1 and count 3, the stretch 129..131. A run ending
            // at byte 63 is extended by one starting at byte 64.
            const int first = std::countr_zero(bits);
            const int count = std::countr_one(bits >> first);
            const int64_t start = word * 64 + first, end = start + (count - 1);
            if (held.size() > ranges && held.back().second == start - 1)
                held.back().second = end;
            else
                held.emplace_back(start, end);
            bits &= count == 64 ? 0 : ~BitsBetween(first, first + count - 1);
        }
    }
    // Both halves are already sorted and share no byte, so one merge puts them in order.
    std::inplace_merge(held.begin(), held.begin() + std::ptrdiff_t(ranges), held.end());
    return held;
}

} // namespace engine
