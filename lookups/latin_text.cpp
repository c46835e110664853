/*
 * Steps through UTF-8 text and classifies or capitalises its characters without a locale. CharSize
 * is the base: CharCount and UpperLatin1InPlace advance by its result, which is at least 1, so
 * their loops end on malformed text too.
 */
#include "lookups/latin_text.h"

#include "platform/rtl/ascii_text.h"

namespace lookups {

namespace {
bool IsContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}
} // namespace

// `pos` must lie inside the text. Bytes that cannot start a character, such as a stray
// continuation byte or 0xC0, keep the size of 1.
std::size_t CharSize(std::string_view text, std::size_t pos) {
    const unsigned char lead = static_cast<unsigned char>(text[pos]);
    std::size_t size = 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        size = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        size = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        size = 4;
    // A character cut off by the end of the text counts as a single byte, so no step passes the
    // end.
    if (pos + size > text.size())
        return 1;
    for (std::size_t i = 1; i < size; ++i)
        if (!IsContinuation(static_cast<unsigned char>(text[pos + i])))
            return 1;
    return size;
}

std::size_t CharCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += CharSize(text, pos))
        ++count;
    return count;
}

std::string UpperLatin1(std::string_view text) {
    std::string upper(text);
    UpperLatin1InPlace(upper);
    return upper;
}

void UpperLatin1InPlace(std::string &upper) {
    for (std::size_t pos = 0; pos < upper.size();) {
        char &c = upper[pos];
        if (static_cast<unsigned char>(c) < 0x80) {
            // ASCII needs no character step: it is never part of a longer one.
            if (c >= 'a' && c <= 'z')
                c = rtl::UpperAscii(c);
            ++pos;
            continue;
        }
        const std::size_t size = CharSize(upper, pos);
        // For example é, C3 A9, becomes É, C3 89. The limit 0xBE leaves out ÿ, whose capital is
        // not in Latin-1. The length in bytes does not change.
        if (static_cast<unsigned char>(c) == 0xC3 && size == 2) {
            // U+00E0..U+00FE but the division sign: the capital lies 0x20 below.
            unsigned char &second = reinterpret_cast<unsigned char &>(upper[pos + 1]);
            if (second >= 0xA0 && second <= 0xBE && second != 0xB7)
                second -= 0x20;
        }
        pos += size;
    }
}

bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool OnlyDigits(std::string_view text) {
    if (text.empty())
        return false;
    for (char c : text)
        if (!IsAsciiDigit(c))
            return false;
    return true;
}

} // namespace lookups
