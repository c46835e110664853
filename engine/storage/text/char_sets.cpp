/*
 * Holds stateless helpers for counters, flags, character sets, word splitting and scrambling.
 * Results depend on the arguments alone, and changes are made in place through references or
 * pointers. Splitting repeatedly cuts the first word off a private copy until nothing is left.
 */
#include "engine/storage/text/char_sets.h"

#include <cstring>
#include <limits>

namespace engine {

int32_t IncrementID(int32_t ID) {
    // Testing for the maximum before adding avoids signed overflow.
    return ID == std::numeric_limits<int32_t>::max() ? 1 : ID + 1;
}

// "& 31" is "mod 32" for every non-negative bit and keeps a negative one in
// range instead of shifting by a negative count.
bool IsFlagSet(int32_t Flags, int Bit) {
    return (static_cast<uint32_t>(Flags) >> (Bit & 31)) & 1u;
}

void SetFlag(int32_t &Flags, int Bit, bool On) {
    // The unsigned mask lets bit 31 be set without a signed shift; bit 33 lands on bit 1.
    const uint32_t Mask = 1u << (Bit & 31);
    const uint32_t Value = static_cast<uint32_t>(Flags);
    Flags = static_cast<int32_t>(On ? Value | Mask : Value & ~Mask);
}

void ZeroFill(void *P, uint8_t Count) {
    // The count is a byte, so at most 255 bytes are cleared, and a caller's 256 would arrive as 0.
    if (P != nullptr && Count != 0)
        std::memset(P, 0, Count);
}

std::string CharSetToString(const TCharSet &Set) {
    std::string Text;
    for (int C = 1; C < 256; ++C)
        if (Set.Contains(static_cast<unsigned char>(C)))
            Text += static_cast<char>(C);
    return Text;
}

TCharSet StringToCharSet(std::string_view Text) {
    TCharSet Set;
    for (char C : Text)
        Set.Include(static_cast<unsigned char>(C));
    return Set;
}

bool IsIdentStartChar(char C) {
    const unsigned char U = static_cast<unsigned char>(C);
    // Compared as unsigned, because bytes from 128 up are negative where char is signed; 255 is
    // left out.
    return (U >= 'A' && U <= 'Z') || (U >= 'a' && U <= 'z') || U == '_' || (U >= 128 && U <= 254);
}

bool IsDigitChar(char C) {
    return C >= '0' && C <= '9';
}

bool IsIdentChar(char C) {
    return IsIdentStartChar(C) || IsDigitChar(C);
}

bool IsIdentExtraChar(char C) {
    return C == '!' || C == '$' || C == '@';
}

bool IsDefaultTextSpaceChar(char C) {
    static constexpr std::string_view Separators = "*+,-./:;<=>\\`";
    return C != '\0' && Separators.find(C) != std::string_view::npos;
}

void ExtractWord(std::string &Text, std::string_view Delimiter, std::string &Word) {
    // An empty delimiter would "occur" at the start and never consume the
    // text, so a split would not end; it counts as absent.
    const size_t At = Delimiter.empty() ? std::string::npos : Text.find(Delimiter);
    if (At == std::string::npos) {
        Word = std::move(Text);
        // A moved-from string has no guaranteed content, and the loop in SplitWords ends only once
        // this is empty.
        Text.clear();
        return;
    }
    Word = Text.substr(0, At);
    Text.erase(0, At + Delimiter.size());
}

void SplitWords(std::string_view Text, std::string_view Delimiter, std::vector<std::string> &List) {
    List.clear();
    std::string Rest(Text), Word;
    // With "," as delimiter, "a,,b," gives "a", "" and "b"; the rest is then empty, so no fourth
    // word follows.
    while (!Rest.empty()) {
        ExtractWord(Rest, Delimiter, Word);
        List.push_back(Word);
    }
}

void ScrambleBuffer(void *Buffer, size_t Length, uint8_t KeyLow, uint8_t KeyHigh) {
    if ((Length & 0xFFFF) == 0 || Buffer == nullptr)
        return;
    auto *Bytes = static_cast<uint8_t *>(Buffer);
    for (size_t I = 0; I < Length; ++I) {
        // Both keys wrap modulo 256. Starting from low 1 and high 5, the first byte is XORed with
        // 4 and the second with 2 ^ 4 = 6.
        Bytes[I] = static_cast<uint8_t>(Bytes[I] ^ KeyHigh ^ KeyLow);
        ++KeyLow;
        --KeyHigh;
    }
}

} // namespace engine
