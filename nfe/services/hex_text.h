// Bytes as upper-case hexadecimal, two digits each: the form of serials,
// thumbprints and hexadecimal digests.
#pragma once

#include <string>
#include <string_view>

namespace nfe {

inline std::string HexaMaiusculo(std::string_view bytes) {
    static const char digitos[] = "0123456789ABCDEF";
    std::string texto;
    texto.reserve(bytes.size() * 2);
    for (const unsigned char c : bytes) {
        texto += digitos[c >> 4];
        texto += digitos[c & 0x0F];
    }
    return texto;
}

} // namespace nfe
