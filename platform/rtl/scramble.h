// Light scrambling of settings kept in memory or in settings files. It only
// keeps a password from being read at a glance; it is no encryption.
#pragma once

#include <string>
#include <string_view>

namespace rtl {

// Each byte XORed with the key's byte at the same place (the key repeated
// along the text), except that a byte equal to its key byte stays as it is,
// so the result never holds a zero byte. Applying it again with the same key
// restores any text without zero bytes (a zero byte comes back as its key
// byte). An empty key leaves the text as it is.
std::string CriptografarTexto(std::string_view Texto, std::string_view Chave);

// Each byte XORed with the key repeated along the data: the same call restores
// any bytes, zero bytes included. An empty key leaves the data as it is.
std::string XorWithKey(std::string_view Data, std::string_view Key);

} // namespace rtl
