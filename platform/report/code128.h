// Code 128 subset C: a start C symbol, one symbol per pair of digits, the
// modulo-103 check symbol and the stop symbol.
#pragma once

#include <string>
#include <vector>

namespace report {

// The widths, in modules, of the alternating bars and spaces of the whole
// symbol (starting with a bar), without quiet zones. Empty when the text
// cannot be encoded: it is empty, has an odd length or holds a non-digit.
std::vector<int> EncodeCode128C(const std::string &digits);

} // namespace report
