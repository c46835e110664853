// Upper and lower case of Windows-1252 text, byte for byte. Accented letters
// map within the code page (à↔À, ç↔Ç, ÿ↔Ÿ, š↔Š, œ↔Œ, ž↔Ž); letters without a
// single-byte partner (ß, µ) and every non-letter stay as they are.
// Locale collation is not here: these maps only fold case.
#pragma once

#include <string>
#include <string_view>

namespace rtl {

char UpperCharCp1252(char c);
char LowerCharCp1252(char c);
std::string UpperCaseCp1252(std::string_view text);
std::string LowerCaseCp1252(std::string_view text);

// Byte order of the upper-cased texts: < 0, 0 or > 0.
int CompareTextCp1252(std::string_view a, std::string_view b);
bool SameTextCp1252(std::string_view a, std::string_view b);

} // namespace rtl
