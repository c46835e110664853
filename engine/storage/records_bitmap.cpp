#include "engine/storage/records_bitmap.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>

namespace engine {

namespace {

constexpr std::int32_t MaxBits = INT32_MAX - 31; // still rounds up to whole words

// Mask of the bits in use in the last word; all ones when that word is full.
std::uint32_t EdgeMask(std::int32_t edgeBits) {
    return edgeBits == 0 ? ~0u : (1u << edgeBits) - 1u;
}

} // namespace

void TRecordsBitmap::AllocateBitmap(std::int32_t Size) {
    if (Size < 0 || Size % 4 != 0)
        throw std::invalid_argument("bitmap storage size " + std::to_string(Size) + " is not a whole number of words");
    if (Size == 0) {
        // No words left means no records either: the sizes must not go on
        // pointing into storage that is gone.
        std::vector<std::uint32_t>().swap(FBitmap);
        FBitmapSize = 0;
        FNumOfBits = FAllocatedBits = FEdgeBits = FNumOfWords = 0;
        return;
    }
    if (Size > FBitmapSize) {
        FBitmap.resize(static_cast<std::size_t>(Size / 4), 0u);
        FBitmapSize = Size;
    }
}

void TRecordsBitmap::SetNumOfBits(std::int32_t Value) {
    if (Value == FNumOfBits)
        return;
    if (Value < 0 || Value > MaxBits)
        throw std::invalid_argument("bitmap size " + std::to_string(Value) + " is out of range");
    const std::int32_t oldWords = FNumOfWords;
    FNumOfBits = Value;
    FEdgeBits = Value % 32;
    FAllocatedBits = static_cast<std::int32_t>((static_cast<std::int64_t>(Value) + 31) / 32 * 32);
    AllocateBitmap(FAllocatedBits / 8);
    FNumOfWords = FAllocatedBits / 32;
    if (FNumOfWords == 0)
        return;
    // Clear what lay beyond the new last record, so that growing again finds
    // those records clear (storage is kept, so the bits would otherwise stay).
    FBitmap[FNumOfWords - 1] &= EdgeMask(FEdgeBits);
    for (std::int32_t w = FNumOfWords; w < oldWords; ++w)
        FBitmap[w] = 0;
}

void TRecordsBitmap::CheckRecord(std::int32_t Value) const {
    if (Value < 1 || Value > FNumOfBits)
        throw std::out_of_range("record " + std::to_string(Value) + " is outside the bitmap of " +
                                std::to_string(FNumOfBits) + " records");
}

bool TRecordsBitmap::IsBitSet(std::int32_t Value) const {
    if (Value < 1 || Value > FNumOfBits)
        return false;
    const std::uint32_t r = static_cast<std::uint32_t>(Value - 1);
    return (FBitmap[r >> 5] >> (r & 31)) & 1u;
}

void TRecordsBitmap::SetBit(std::int32_t Value) {
    CheckRecord(Value);
    const std::uint32_t r = static_cast<std::uint32_t>(Value - 1);
    FBitmap[r >> 5] |= 1u << (r & 31);
}

void TRecordsBitmap::ClearBit(std::int32_t Value) {
    CheckRecord(Value);
    const std::uint32_t r = static_cast<std::uint32_t>(Value - 1);
    FBitmap[r >> 5] &= ~(1u << (r & 31));
}

std::int32_t TRecordsBitmap::GetTotalBitsSet() const {
    std::int32_t total = 0;
    for (std::int32_t w = 0; w < FNumOfWords; ++w)
        total += std::popcount(FBitmap[w]);
    return total;
}

// Zero words are skipped and full words counted whole; only the word holding
// the answer is walked bit by bit.
bool TRecordsBitmap::GetNextBitsSet(std::int32_t &Value, std::int32_t NumBits) const {
    if (NumBits < 1)
        return false;
    const std::int64_t candidate = std::max<std::int64_t>(Value, 0) + 1;
    if (candidate > FNumOfBits)
        return false;
    const std::int64_t index = candidate - 1;
    std::int64_t count = 0;
    std::int32_t word = static_cast<std::int32_t>(index >> 5);
    std::uint32_t bits = FBitmap[word] & (~0u << (index & 31));
    for (;;) {
        const int inWord = std::popcount(bits);
        if (count + inWord >= NumBits) {
            for (std::int64_t skip = NumBits - count - 1; skip > 0; --skip)
                bits &= bits - 1;
            Value = word * 32 + std::countr_zero(bits) + 1;
            return true;
        }
        count += inWord;
        if (++word >= FNumOfWords)
            return false;
        bits = FBitmap[word];
    }
}

bool TRecordsBitmap::GetPreviousBitsSet(std::int32_t &Value, std::int32_t NumBits) const {
    if (NumBits < 1 || FNumOfBits == 0)
        return false;
    std::int64_t candidate = static_cast<std::int64_t>(Value) - 1;
    if (candidate <= 0)
        return false;
    candidate = std::min<std::int64_t>(candidate, FNumOfBits);
    const std::int64_t index = candidate - 1;
    std::int64_t count = 0;
    std::int32_t word = static_cast<std::int32_t>(index >> 5);
    const int top = static_cast<int>(index & 31);
    std::uint32_t bits = FBitmap[word] & (top == 31 ? ~0u : (1u << (top + 1)) - 1u);
    for (;;) {
        const int inWord = std::popcount(bits);
        if (count + inWord >= NumBits) {
            for (std::int64_t skip = NumBits - count - 1; skip > 0; --skip)
                bits &= ~(1u << (31 - std::countl_zero(bits)));
            Value = word * 32 + (31 - std::countl_zero(bits)) + 1;
            return true;
        }
        count += inWord;
        if (--word < 0)
            return false;
        bits = FBitmap[word];
    }
}

void TRecordsBitmap::CheckSameSize(const TRecordsBitmap &Source) const {
    if (Source.FNumOfBits != FNumOfBits)
        throw std::invalid_argument("bitmaps of " + std::to_string(FNumOfBits) + " and " +
                                    std::to_string(Source.FNumOfBits) + " records cannot be combined");
}

// Whole words are combined, then the bits beyond the last record are cleared
// again so that NOT and SET never invent records.
template <typename Op> void TRecordsBitmap::Combine(const TRecordsBitmap *Source, Op op) {
    for (std::int32_t w = 0; w < FNumOfWords; ++w)
        FBitmap[w] = op(FBitmap[w], Source ? Source->FBitmap[w] : 0u);
    if (FNumOfWords > 0)
        FBitmap[FNumOfWords - 1] &= EdgeMask(FEdgeBits);
}

void TRecordsBitmap::AndBits(const TRecordsBitmap &Source) {
    CheckSameSize(Source);
    Combine(&Source, [](std::uint32_t a, std::uint32_t b) { return a & b; });
}

void TRecordsBitmap::OrBits(const TRecordsBitmap &Source) {
    CheckSameSize(Source);
    Combine(&Source, [](std::uint32_t a, std::uint32_t b) { return a | b; });
}

void TRecordsBitmap::XorBits(const TRecordsBitmap &Source) {
    CheckSameSize(Source);
    Combine(&Source, [](std::uint32_t a, std::uint32_t b) { return a ^ b; });
}

void TRecordsBitmap::NotBits() {
    Combine(nullptr, [](std::uint32_t a, std::uint32_t) { return ~a; });
}

void TRecordsBitmap::SetBits() {
    Combine(nullptr, [](std::uint32_t, std::uint32_t) { return ~0u; });
}

void TRecordsBitmap::ClearBits() {
    std::fill(FBitmap.begin(), FBitmap.end(), 0u);
}

void TRecordsBitmap::Assign(const TRecordsBitmap &Source) {
    if (&Source == this)
        return;
    SetNumOfBits(Source.FNumOfBits);
    if (FNumOfWords > 0)
        std::memcpy(FBitmap.data(), Source.FBitmap.data(),
                    static_cast<std::size_t>(FNumOfWords) * sizeof(std::uint32_t));
}

} // namespace engine
