// ASCII-only text helpers. Case maps of the letters A to Z and trimming by
// fixed character classes never follow the process locale, so that codes,
// tags and pattern letters read the same on every machine.
#pragma once

#include <string>
#include <string_view>

namespace rtl {

inline char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
inline char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
// A copy with the letters a to z in upper case; every other byte as it is.
std::string UpperAscii(std::string_view text);

// `text` without the leading and trailing characters for which `strip` holds.
template <typename Predicate> std::string_view TrimWhere(std::string_view text, Predicate strip) {
    while (!text.empty() && strip(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && strip(text.back()))
        text.remove_suffix(1);
    return text;
}

// Control characters and the space, bytes 0 to 32: what the platform's Trim
// takes away.
inline bool IsControlOrSpace(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}
inline std::string_view TrimControls(std::string_view text) {
    return TrimWhere(text, IsControlOrSpace);
}

// XML white space: space, tab, CR and LF.
inline bool IsXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
inline std::string_view TrimXmlSpace(std::string_view text) {
    return TrimWhere(text, IsXmlSpace);
}

} // namespace rtl
