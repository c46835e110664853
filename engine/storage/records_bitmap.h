// A set of record numbers (1-based), one bit per record. Filters and ranges
// flag the records that qualify, navigation steps from set bit to set bit,
// and conditions combine whole bitmaps with AND, OR, XOR and NOT.
//
// The bitmap keeps the span of words that may hold set bits; every word
// outside it is zero. A view of a few records in a large table is then
// counted, stepped through, cleared and combined in its few words, not in
// the whole table's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

class TRecordsBitmap {
public:
    TRecordsBitmap() = default;
    TRecordsBitmap(const TRecordsBitmap &) = delete;
    TRecordsBitmap &operator=(const TRecordsBitmap &) = delete;

    std::int32_t NumOfBits() const { return FNumOfBits; }
    // Resizes to `Value` records; bits of records beyond a smaller size are
    // cleared so that a later growth finds them clear. Storage never shrinks.
    void SetNumOfBits(std::int32_t Value);

    // Record numbers outside 1..NumOfBits read as clear; setting or clearing
    // one raises std::out_of_range. Asked and set once per record of a walk,
    // hence here.
    bool IsBitSet(std::int32_t Value) const {
        if (Value < 1 || Value > FNumOfBits)
            return false;
        const std::uint32_t r = static_cast<std::uint32_t>(Value - 1);
        return (FBitmap[r >> 5] >> (r & 31)) & 1u;
    }
    void SetBit(std::int32_t Value) {
        if (Value < 1 || Value > FNumOfBits)
            RaiseOutside(Value);
        const std::uint32_t r = static_cast<std::uint32_t>(Value - 1);
        const std::int32_t word = static_cast<std::int32_t>(r >> 5);
        FBitmap[static_cast<std::size_t>(word)] |= 1u << (r & 31);
        if (FFirstWord == FEndWord) {
            FFirstWord = word;
            FEndWord = word + 1;
        } else {
            FFirstWord = word < FFirstWord ? word : FFirstWord;
            FEndWord = word + 1 > FEndWord ? word + 1 : FEndWord;
        }
    }
    void ClearBit(std::int32_t Value);

    std::int32_t GetTotalBitsSet() const;

    // Moves Value to the NumBits-th set record after (before) it. False, and
    // Value unchanged, when there are fewer such records or NumBits < 1.
    bool GetNextBitsSet(std::int32_t &Value, std::int32_t NumBits) const;
    bool GetPreviousBitsSet(std::int32_t &Value, std::int32_t NumBits) const;

    // Two-operand operations need a Source of the same NumOfBits; another
    // size raises std::invalid_argument.
    void AndBits(const TRecordsBitmap &Source);
    void OrBits(const TRecordsBitmap &Source);
    void XorBits(const TRecordsBitmap &Source);
    void NotBits();
    void ClearBits();
    void SetBits();
    void Assign(const TRecordsBitmap &Source);

    // Sets the word storage to Size bytes (a multiple of 4): grows keeping
    // the old words and zero-filling the new ones, never shrinks, frees it
    // for 0 (which leaves a bitmap of no records).
    void AllocateBitmap(std::int32_t Size);

    std::int32_t BitmapSize() const { return FBitmapSize; }
    std::int32_t NumOfWords() const { return FNumOfWords; }
    std::int32_t EdgeBits() const { return FEdgeBits; }
    std::int32_t AllocatedBits() const { return FAllocatedBits; }

private:
    template <typename Op> void Combine(const TRecordsBitmap *Source, Op op, std::int32_t From, std::int32_t To);
    void ClearWords(std::int32_t From, std::int32_t To);
    void ClearWordsOutside(std::int32_t From, std::int32_t To);
    // The span of words that may hold bits in this bitmap or in Source.
    std::int32_t UnionFirst(const TRecordsBitmap &Source) const;
    std::int32_t UnionEnd(const TRecordsBitmap &Source) const;
    void CheckSameSize(const TRecordsBitmap &Source) const;
    void CheckRecord(std::int32_t Value) const;
    [[noreturn]] void RaiseOutside(std::int32_t Value) const;

    std::vector<std::uint32_t> FBitmap; // word 0 first; bit 0 = record 1
    std::int32_t FBitmapSize = 0;       // bytes of storage
    std::int32_t FNumOfBits = 0;
    std::int32_t FAllocatedBits = 0;
    std::int32_t FEdgeBits = 0;
    std::int32_t FNumOfWords = 0;
    // Words before FFirstWord and from FEndWord on are zero; empty when equal.
    std::int32_t FFirstWord = 0;
    std::int32_t FEndWord = 0;
};

} // namespace engine
