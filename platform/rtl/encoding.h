// Text at the edges: the engine and the application keep 8-bit Windows-1252
// text, the NF-e layer and the operating system speak UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace rtl {

// Windows-1252 bytes to UTF-8. The five bytes that the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of the same
// value, so that every byte string survives a round trip.
std::string Cp1252ToUtf8(std::string_view text);

// UTF-8 to Windows-1252. A character that the code page cannot hold, and any
// malformed sequence, becomes `replacement`.
std::string Utf8ToCp1252(std::string_view text, char replacement = '?');

// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string &out, char32_t code);

// Decodes the UTF-8 sequence that starts at text[pos]: its length, or 0 when
// it is malformed (overlong, surrogate, truncated or beyond U+10FFFF) or pos
// is past the end of the text.
size_t DecodeUtf8(std::string_view text, size_t pos, char32_t &code);

// True when every UTF-8 sequence of `text` is well formed (see DecodeUtf8).
bool IsValidUtf8(std::string_view text);

// How the bytes of a text file are encoded: a byte-order mark decides; a
// file without one is UTF-8 when every sequence is well formed, else
// Windows-1252.
enum class TTextEncoding { Utf8, Utf8WithMark, Utf16LE, Utf16BE, Cp1252 };
TTextEncoding SniffTextEncoding(std::string_view bytes);

// The text of a file's bytes in UTF-8, by SniffTextEncoding, without the
// byte-order mark. A UTF-16 surrogate without its pair becomes U+FFFD; an odd
// last byte is dropped. UTF-8 bytes given by move are returned without a copy.
std::string DecodeTextFile(std::string bytes);

// The Unicode code point of one Windows-1252 byte.
char32_t Cp1252ToCodePoint(unsigned char byte);

// The Windows-1252 byte of a code point, or -1 when the code page lacks it.
int CodePointToCp1252(char32_t code);

} // namespace rtl
