// Small text helpers shared by every layer above the platform: digits of a
// text, left padding to a fixed width and the text between two markers.
// Lengths count bytes; the texts these serve (numbers, codes, markers) are
// ASCII.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rtl {

// The characters '0' to '9' of `text`, in order.
std::string SomenteDigitos(std::string_view text);

// `text` left-padded with `fill` to `length`; a longer text keeps only its
// first `length` characters.
std::string PreencherEsquerda(std::string_view text, std::size_t length, char fill = ' ');

// `PreencherEsquerda` with '0'.
std::string ZerosEsquerda(std::string_view text, std::size_t length);

// The decimal text of `value`, left-padded with '0' to `length` (or cut to
// its first `length` characters).
std::string ZerosEsquerda(std::int64_t value, std::size_t length);

// The text after the first occurrence of `inicio` up to the next occurrence
// of `fim`, both markers excluded. Empty when either marker is missing (or
// when `inicio` is empty).
std::string TextoEntre(std::string_view text, std::string_view inicio, std::string_view fim);

}  // namespace rtl
