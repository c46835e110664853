/*
 * Folds the case of single-byte text through two 256-entry tables that are built once and then
 * only read. The character functions look up one byte, the string functions apply them to a copy,
 * and the comparison reads the upper table directly. Since a byte maps to one byte, lengths do not
 * change.
 */
#include "platform/rtl/case_map.h"

#include <array>

namespace rtl {
namespace {

struct Maps {
    std::array<unsigned char, 256> upper{};
    std::array<unsigned char, 256> lower{};

    Maps() {
        // Each byte first maps to itself, so a byte that no pair names passes through unchanged.
        for (int c = 0; c < 256; ++c)
            upper[c] = lower[c] = static_cast<unsigned char>(c);
        auto pair = [this](int big, int small) {
            upper[small] = static_cast<unsigned char>(big);
            lower[big] = static_cast<unsigned char>(small);
        };
        for (int c = 'A'; c <= 'Z'; ++c)
            pair(c, c + 32);
        // À..Þ and à..þ, except the multiplication and division signs.
        for (int c = 0xC0; c <= 0xDE; ++c)
            if (c != 0xD7)
                pair(c, c + 32);
        pair(0x8A, 0x9A); // Š š
        pair(0x8C, 0x9C); // Œ œ
        pair(0x8E, 0x9E); // Ž ž
        // The distance here is not 32, so this pair cannot come from the loop above.
        pair(0x9F, 0xFF); // Ÿ ÿ
    }
};

const Maps &CaseMaps() {
    static const Maps maps;
    return maps;
}

// A plain char may be signed; without this cast, bytes from 0x80 up could become negative indexes.
unsigned char Byte(char c) {
    return static_cast<unsigned char>(c);
}

} // namespace

char UpperCharCp1252(char c) {
    return static_cast<char>(CaseMaps().upper[Byte(c)]);
}

char LowerCharCp1252(char c) {
    return static_cast<char>(CaseMaps().lower[Byte(c)]);
}

std::string UpperCaseCp1252(std::string_view text) {
    std::string out(text);
    for (char &c : out)
        c = UpperCharCp1252(c);
    return out;
}

std::string LowerCaseCp1252(std::string_view text) {
    std::string out(text);
    for (char &c : out)
        c = LowerCharCp1252(c);
    return out;
}

int CompareTextCp1252(std::string_view a, std::string_view b) {
    const auto &upper = CaseMaps().upper;
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        // Compares unsigned table values, so "a" against "B" gives 65 - 66 = -1 and accented
        // letters sort after Z.
        const int x = upper[Byte(a[i])], y = upper[Byte(b[i])];
        if (x != y)
            return x - y;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool SameTextCp1252(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CompareTextCp1252(a, b) == 0;
}

} // namespace rtl
