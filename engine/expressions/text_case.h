// Case-insensitive comparison of 8-bit Windows-1252 names: keywords, column
// names and table qualifiers. Letters outside ASCII fold too (é equals É).
#pragma once

#include <string_view>

namespace engine {

unsigned char UpperCaseCp1252(unsigned char c);
bool SameTextCp1252(std::string_view a, std::string_view b);

}  // namespace engine
