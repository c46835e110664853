// The little UTF-8 handling the validator needs: character steps, trimming of
// control characters and upper case for ASCII and Latin-1 letters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lookups {

// Bytes of the character starting at `pos`; a malformed byte counts alone.
std::size_t CharSize(std::string_view text, std::size_t pos);

// Number of characters, malformed bytes counted one each.
std::size_t CharCount(std::string_view text);

// ASCII letters and the Latin-1 small letters (à to þ) in capitals; every
// other character unchanged.
std::string UpperLatin1(std::string_view text);
void UpperLatin1InPlace(std::string &text);

bool IsAsciiDigit(char c);
bool IsAsciiLetter(char c);
// Not empty and made only of "0" to "9".
bool OnlyDigits(std::string_view text);

} // namespace lookups
