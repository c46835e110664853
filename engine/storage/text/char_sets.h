// Small routines shared across the engine: id counters, 32-bit flag sets,
// 256-bit character sets, the identifier classes of the tokenizer and the
// text index, word splitting, and the self-inverse buffer scrambling of
// configuration files and older table headers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Counters and flags ---------------------------------------------------------------

// The next id of a counter that wraps from the largest 32-bit value to 1.
int32_t IncrementID(int32_t ID);

// Bit Bit mod 32 of a flag set.
bool IsFlagSet(int32_t Flags, int Bit);
void SetFlag(int32_t &Flags, int Bit, bool On);

void ZeroFill(void *P, uint8_t Count);

// Dest becomes a copy of Source's item pointers (the items are shared, not
// copied), with at least Source's capacity.
template <typename T> void CopyList(const std::vector<T *> &Source, std::vector<T *> &Dest) {
    Dest.clear();
    Dest.reserve(Source.capacity());
    Dest.assign(Source.begin(), Source.end());
}

// Character sets --------------------------------------------------------------------

// 256 bits, bit c standing for character c: byte c / 8, bit c mod 8, as the
// 32 bytes are stored.
struct TCharSet {
    std::array<uint8_t, 32> Bits{};

    bool Contains(unsigned char C) const { return (Bits[C >> 3] >> (C & 7)) & 1; }
    void Include(unsigned char C) { Bits[C >> 3] |= static_cast<uint8_t>(1u << (C & 7)); }
    void Exclude(unsigned char C) { Bits[C >> 3] &= static_cast<uint8_t>(~(1u << (C & 7))); }
    bool operator==(const TCharSet &) const = default;
};

// The characters 1 to 255 of the set in ascending order; character 0 never
// appears.
std::string CharSetToString(const TCharSet &Set);
TCharSet StringToCharSet(std::string_view Text);

// Character classes ------------------------------------------------------------------

// "A"-"Z", "a"-"z", "_" and the bytes 128 to 254.
bool IsIdentStartChar(char C);
bool IsDigitChar(char C);
bool IsIdentChar(char C);
// "!", "$" and "@".
bool IsIdentExtraChar(char C);
// The default word separators of a text index besides the codes 1 to 32:
// * + , - . / : ; < = > \ `
bool IsDefaultTextSpaceChar(char C);

// Words ---------------------------------------------------------------------------

// Word takes the part of Text before the first Delimiter and Text keeps the
// part after it; without a Delimiter in Text (or with an empty Delimiter)
// Word takes the whole Text and Text becomes empty.
void ExtractWord(std::string &Text, std::string_view Delimiter, std::string &Word);

// List receives the words of Text: consecutive delimiters give empty words,
// a final delimiter no empty last word, an empty Text no words.
void SplitWords(std::string_view Text, std::string_view Delimiter, std::vector<std::string> &List);

// Scrambling ----------------------------------------------------------------------

// XORs every byte with KeyHigh and KeyLow, KeyLow rising and KeyHigh falling
// by one per byte; applying it twice restores the data. A Length whose low 16
// bits are all zero leaves the buffer as it is, as existing scrambled files
// were written that way.
void ScrambleBuffer(void *Buffer, size_t Length, uint8_t KeyLow, uint8_t KeyHigh);

} // namespace engine
