#include "engine/storage/records_bitmap.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>

namespace engine {

namespace {

constexpr std::int32_t MaxBits = INT32_MAX - 31; // still rounds up to whole words

// The set bits of one word. std::popcount is a library call per word on the
// baseline x86-64 the tree is built for; these few operations stay in
// registers. Callers skip zero words before they get here.
int CountBits(std::uint32_t v) {
    v = v - ((v >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    v = (v + (v >> 4)) & 0x0F0F0F0Fu;
    return static_cast<int>((v * 0x01010101u) >> 24);
}

// The same for two words read as one.
int CountBits(std::uint64_t v) {
    v = v - ((v >> 1) & 0x5555555555555555ull);
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<int>((v * 0x0101010101010101ull) >> 56);
}

#if defined(__x86_64__) || defined(__i386__)
// Whether the processor counts bits in one instruction, which the baseline
// the tree is built for may not have: asked once.
bool PopCountInstruction() {
    static const bool has = __builtin_cpu_supports("popcnt");
    return has;
}

// The set bits of words From..To-1 with that instruction (a view scattered
// over a large table counts thousands of words at every build).
__attribute__((target("popcnt"))) std::int32_t CountWithInstruction(const std::uint32_t *Words, std::int32_t From,
                                                                    std::int32_t To) {
    std::int32_t total = 0;
    std::int32_t w = From;
    for (; w + 1 < To; w += 2) {
        std::uint64_t pair = 0;
        std::memcpy(&pair, Words + w, sizeof pair);
        total += __builtin_popcountll(pair);
    }
    if (w < To)
        total += __builtin_popcount(Words[w]);
    return total;
}
#else
bool PopCountInstruction() {
    return false;
}

std::int32_t CountWithInstruction(const std::uint32_t *, std::int32_t, std::int32_t) {
    return 0;
}
#endif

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
        FFirstWord = FEndWord = 0;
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
    // Clear what lay beyond the new last record, so that growing again finds
    // those records clear (storage is kept, so the bits would otherwise stay).
    if (FNumOfWords < oldWords)
        ClearWords(FNumOfWords, oldWords);
    if (FNumOfWords > 0)
        FBitmap[FNumOfWords - 1] &= EdgeMask(FEdgeBits);
    FEndWord = std::min(FEndWord, FNumOfWords);
    FFirstWord = std::min(FFirstWord, FEndWord);
}

// Zeroes the words of From..To-1 that may hold bits.
void TRecordsBitmap::ClearWords(std::int32_t From, std::int32_t To) {
    From = std::max(From, FFirstWord);
    To = std::min(To, FEndWord);
    if (From < To)
        std::fill(FBitmap.begin() + From, FBitmap.begin() + To, 0u);
}

// Zeroes the words outside From..To-1 that may hold bits.
void TRecordsBitmap::ClearWordsOutside(std::int32_t From, std::int32_t To) {
    if (From >= To) {
        ClearWords(0, FNumOfWords);
        return;
    }
    ClearWords(0, From);
    ClearWords(To, FNumOfWords);
}

void TRecordsBitmap::CheckRecord(std::int32_t Value) const {
    if (Value < 1 || Value > FNumOfBits)
        RaiseOutside(Value);
}

void TRecordsBitmap::RaiseOutside(std::int32_t Value) const {
    throw std::out_of_range("record " + std::to_string(Value) + " is outside the bitmap of " +
                            std::to_string(FNumOfBits) + " records");
}

void TRecordsBitmap::ClearBit(std::int32_t Value) {
    CheckRecord(Value);
    const std::uint32_t r = static_cast<std::uint32_t>(Value - 1);
    FBitmap[r >> 5] &= ~(1u << (r & 31));
}

std::int32_t TRecordsBitmap::GetTotalBitsSet() const {
    if (PopCountInstruction())
        return CountWithInstruction(FBitmap.data(), FFirstWord, FEndWord);
    // Two words at a time: a view of records scattered over the table
    // spans all its words, most of them zero.
    std::int32_t total = 0;
    std::int32_t w = FFirstWord;
    for (; w + 1 < FEndWord; w += 2) {
        std::uint64_t pair = 0;
        std::memcpy(&pair, FBitmap.data() + w, sizeof pair);
        if (pair != 0)
            total += CountBits(pair);
    }
    if (w < FEndWord && FBitmap[w] != 0)
        total += CountBits(FBitmap[w]);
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
    if (word >= FEndWord)
        return false;
    std::uint32_t bits = 0;
    if (word < FFirstWord) {
        word = FFirstWord;
        bits = FBitmap[word];
    } else {
        bits = FBitmap[word] & (~0u << (index & 31));
    }
    for (;;) {
        if (bits != 0) {
            // The next set record needs no count: it is the word's lowest bit.
            const int inWord = NumBits - count == 1 ? 1 : CountBits(bits);
            if (count + inWord >= NumBits) {
                for (std::int64_t skip = NumBits - count - 1; skip > 0; --skip)
                    bits &= bits - 1;
                Value = word * 32 + std::countr_zero(bits) + 1;
                return true;
            }
            count += inWord;
        }
        if (++word >= FEndWord)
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
    if (FFirstWord == FEndWord || word < FFirstWord)
        return false;
    std::uint32_t bits = 0;
    if (word >= FEndWord) {
        word = FEndWord - 1;
        bits = FBitmap[word];
    } else {
        const int top = static_cast<int>(index & 31);
        bits = FBitmap[word] & (top == 31 ? ~0u : (1u << (top + 1)) - 1u);
    }
    for (;;) {
        if (bits != 0) {
            // The previous set record is the word's highest bit.
            const int inWord = NumBits - count == 1 ? 1 : CountBits(bits);
            if (count + inWord >= NumBits) {
                for (std::int64_t skip = NumBits - count - 1; skip > 0; --skip)
                    bits &= ~(1u << (31 - std::countl_zero(bits)));
                Value = word * 32 + (31 - std::countl_zero(bits)) + 1;
                return true;
            }
            count += inWord;
        }
        if (--word < FFirstWord)
            return false;
        bits = FBitmap[word];
    }
}

void TRecordsBitmap::CheckSameSize(const TRecordsBitmap &Source) const {
    if (Source.FNumOfBits != FNumOfBits)
        throw std::invalid_argument("bitmaps of " + std::to_string(FNumOfBits) + " and " +
                                    std::to_string(Source.FNumOfBits) + " records cannot be combined");
}

// The words From..To-1 are combined and become the span that may hold bits
// (the caller has zeroed what lies outside it); then the bits beyond the last
// record are cleared again so that NOT and SET never invent records.
template <typename Op>
void TRecordsBitmap::Combine(const TRecordsBitmap *Source, Op op, std::int32_t From, std::int32_t To) {
    for (std::int32_t w = From; w < To; ++w)
        FBitmap[w] = op(FBitmap[w], Source ? Source->FBitmap[w] : 0u);
    FFirstWord = From < To ? From : 0;
    FEndWord = From < To ? To : 0;
    if (FNumOfWords > 0 && FEndWord == FNumOfWords)
        FBitmap[FNumOfWords - 1] &= EdgeMask(FEdgeBits);
}

// Only words both may hold bits in can stay set.
void TRecordsBitmap::AndBits(const TRecordsBitmap &Source) {
    CheckSameSize(Source);
    const std::int32_t from = std::max(FFirstWord, Source.FFirstWord);
    const std::int32_t to = std::min(FEndWord, Source.FEndWord);
    ClearWordsOutside(from, to);
    Combine(
        &Source, [](std::uint32_t a, std::uint32_t b) { return a & b; }, from, std::max(from, to));
}

// Outside the span of either, both are zero and so is the result.
void TRecordsBitmap::OrBits(const TRecordsBitmap &Source) {
    CheckSameSize(Source);
    Combine(
        &Source, [](std::uint32_t a, std::uint32_t b) { return a | b; }, UnionFirst(Source), UnionEnd(Source));
}

void TRecordsBitmap::XorBits(const TRecordsBitmap &Source) {
    CheckSameSize(Source);
    Combine(
        &Source, [](std::uint32_t a, std::uint32_t b) { return a ^ b; }, UnionFirst(Source), UnionEnd(Source));
}

void TRecordsBitmap::NotBits() {
    Combine(
        nullptr, [](std::uint32_t a, std::uint32_t) { return ~a; }, 0, FNumOfWords);
}

void TRecordsBitmap::SetBits() {
    Combine(
        nullptr, [](std::uint32_t, std::uint32_t) { return ~0u; }, 0, FNumOfWords);
}

void TRecordsBitmap::ClearBits() {
    ClearWords(0, FNumOfWords);
    FFirstWord = FEndWord = 0;
}

void TRecordsBitmap::Assign(const TRecordsBitmap &Source) {
    if (&Source == this)
        return;
    SetNumOfBits(Source.FNumOfBits);
    ClearWordsOutside(Source.FFirstWord, Source.FEndWord);
    if (Source.FFirstWord < Source.FEndWord)
        std::memcpy(FBitmap.data() + Source.FFirstWord, Source.FBitmap.data() + Source.FFirstWord,
                    static_cast<std::size_t>(Source.FEndWord - Source.FFirstWord) * sizeof(std::uint32_t));
    FFirstWord = Source.FFirstWord;
    FEndWord = Source.FEndWord;
}

std::int32_t TRecordsBitmap::UnionFirst(const TRecordsBitmap &Source) const {
    if (Source.FFirstWord == Source.FEndWord)
        return FFirstWord;
    return FFirstWord == FEndWord ? Source.FFirstWord : std::min(FFirstWord, Source.FFirstWord);
}

std::int32_t TRecordsBitmap::UnionEnd(const TRecordsBitmap &Source) const {
    if (Source.FFirstWord == Source.FEndWord)
        return FEndWord;
    return FFirstWord == FEndWord ? Source.FEndWord : std::max(FEndWord, Source.FEndWord);
}

} // namespace engine
