/*
 * Folds single Windows-1252 bytes to upper case and compares names byte by byte through that fold,
 * without consulting a locale.
 */
#include "engine/expressions/text_case.h"

namespace engine {

unsigned char UpperCaseCp1252(unsigned char c) {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
    // à..þ fold onto À..Þ, except the division sign ÷ (0xF7).
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
    // The capitals of these four do not lie 32 below, so each is mapped by hand: 0xFF minus 32
    // would give 0xDF, which is ß.
    switch (c) {
    case 0x9A: return 0x8A;  // š
    case 0x9C: return 0x8C;  // œ
    case 0x9E: return 0x8E;  // ž
    case 0xFF: return 0x9F;  // ÿ
    default: return c;
    }
}

bool SameTextCp1252(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (UpperCaseCp1252(static_cast<unsigned char>(a[i])) != UpperCaseCp1252(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace engine
