/*
 * Converts text between Windows-1252, UTF-8 and UTF-16, with single code points as the step in
 * between. DecodeUtf8 and AppendUtf8 read and write one character at a time, and the whole-text
 * functions loop over them. For a file, SniffTextEncoding picks the encoding and DecodeTextFile
 * converts accordingly. Malformed input is answered with a return value or a substitute character,
 * not an exception.
 */
#include "platform/rtl/encoding.h"

#include <cstdint>
#include <cstring>

namespace rtl {
namespace {

// Code points of bytes 0x80-0x9F; the rest of the page equals Latin-1.
constexpr char16_t HighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

// The size of the code point picks one to four bytes; the lead byte's high bits tell the length
// and each later byte carries six bits, so U+20AC becomes E2 82 AC. The range is not checked:
// callers must pass a valid code point.
void AppendUtf8(std::string &out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The lead byte gives the length, its first payload bits and the smallest code that needs that
// length. On a return of 0, `code` may hold a partial value and must not be used.
size_t DecodeUtf8(std::string_view text, size_t i, char32_t &code) {
    if (i >= text.size())
        return 0;
    const auto b0 = static_cast<unsigned char>(text[i]);
    size_t len;
    char32_t min;
    if (b0 < 0x80) {
        code = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2, code = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, code = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, code = b0 & 0x07, min = 0x10000;
    } else {
        // A continuation byte (0x80-0xBF) or 0xF8 and above cannot start a sequence.
        return 0;
    }
    // Checked before the loop, which then reads text[i + k] without a bounds test.
    if (i + len > text.size())
        return 0;
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (b & 0x3F);
    }
    // The minimum catches overlong forms: C0 80 decodes to 0, which is below 0x80.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return len;
}

char32_t Cp1252ToCodePoint(unsigned char byte) {
    if (byte >= 0x80 && byte < 0xA0)
        return HighControls[byte - 0x80];
    return byte;
}

int CodePointToCp1252(char32_t code) {
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF))
        return static_cast<int>(code);
    // Reverse search of the table: U+20AC is at index 0 and gives 0x80, while U+0080 is not in it
    // and gives -1.
    for (int i = 0; i < 32; ++i)
        if (HighControls[i] == code)
            return 0x80 + i;
    return -1;
}

std::string Cp1252ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (char ch : text)
        AppendUtf8(out, Cp1252ToCodePoint(static_cast<unsigned char>(ch)));
    return out;
}

std::string Utf8ToCp1252(std::string_view text, char replacement) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t code = 0;
        size_t len = DecodeUtf8(text, i, code);
        if (len == 0) {
            out += replacement;
            // Moves on by one byte only, to find the next good sequence soonest; E2 82 at the end
            // of the text thus gives two replacements.
            ++i;
            continue;
        }
        int byte = CodePointToCp1252(code);
        out += byte < 0 ? replacement : static_cast<char>(byte);
        i += len;
    }
    return out;
}

bool IsValidUtf8(std::string_view text) {
    char32_t code = 0;
    for (size_t i = 0; i < text.size();) {
        // Runs of ASCII, eight bytes at a time.
        std::uint64_t eight;
        // The mask tests the top bit of all eight bytes at once, so byte order does not matter,
        // and memcpy permits an unaligned address. One sequence is decoded below when the run
        // stops, then the fast loop tries again.
        while (i + 8 <= text.size() && (std::memcpy(&eight, text.data() + i, 8), (eight & 0x8080808080808080ULL) == 0))
            i += 8;
        if (i == text.size())
            break;
        const size_t len = DecodeUtf8(text, i, code);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

namespace {

bool StartsWith(std::string_view bytes, std::string_view mark) {
    return bytes.substr(0, mark.size()) == mark;
}

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    std::string out;
    auto unit = [&](size_t i) {
        const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char32_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    };
    // Testing i + 1 drops an odd last byte and also covers empty input.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t c = unit(i);
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size()) {
            const char32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Joins ten bits from each half: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
                // U+1F600. The extra step of 2 then skips the low half.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        // A joined pair is at least 0x10000 and passes by; what is left in this range had no
        // partner.
        if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD; // a lone surrogate
        AppendUtf8(out, c);
    }
    return out;
}

} // namespace

TTextEncoding SniffTextEncoding(std::string_view bytes) {
    // Marks come before the content test: EF BB BF is itself valid UTF-8 and would stay in the
    // text, and FF FE is not, so it would pass for Windows-1252. Empty and pure ASCII input count
    // as UTF-8.
    if (StartsWith(bytes, "\xEF\xBB\xBF"))
        return TTextEncoding::Utf8WithMark;
    if (StartsWith(bytes, "\xFF\xFE"))
        return TTextEncoding::Utf16LE;
    if (StartsWith(bytes, "\xFE\xFF"))
        return TTextEncoding::Utf16BE;
    return IsValidUtf8(bytes) ? TTextEncoding::Utf8 : TTextEncoding::Cp1252;
}

std::string DecodeTextFile(std::string bytes) {
    switch (SniffTextEncoding(bytes)) {
    case TTextEncoding::Utf8WithMark:
        return bytes.erase(0, 3);
    case TTextEncoding::Utf16LE:
        return Utf16ToUtf8(std::string_view(bytes).substr(2), false);
    case TTextEncoding::Utf16BE:
        return Utf16ToUtf8(std::string_view(bytes).substr(2), true);
    case TTextEncoding::Utf8:
        return bytes;
    case TTextEncoding::Cp1252:
        break;
    }
    return Cp1252ToUtf8(bytes);
}

} // namespace rtl
