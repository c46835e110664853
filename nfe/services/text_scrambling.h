// The light scrambling that keeps a secret from lying in memory or in a
// settings file as plain text. It is no encryption: anyone with the key
// reads it.
#pragma once

#include <string>
#include <string_view>

namespace nfe {

// Each byte of `texto` XORed with the byte of `chave` at its position (the key
// repeated along the text), except that a byte equal to its key byte stays as
// it is, so no zero byte appears. Applying it twice with the same key gives
// the text back. An empty key leaves the text unchanged.
std::string CriptografarTexto(std::string_view texto, std::string_view chave);

} // namespace nfe
