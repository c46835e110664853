/*
 * Scrambles a text by XOR with a repeating key: under a two-byte key, the byte at index 2 meets
 * the key's first byte again.
 */
#include "nfe/services/text_scrambling.h"

namespace nfe {

std::string CriptografarTexto(std::string_view texto, std::string_view chave) {
    std::string resultado(texto);
    // Without this return the modulo below would divide by zero.
    if (chave.empty())
        return resultado;
    for (std::size_t i = 0; i < resultado.size(); ++i) {
        const char k = chave[i % chave.size()];
        if (resultado[i] != k)
            resultado[i] = static_cast<char>(resultado[i] ^ k);
    }
    return resultado;
}

} // namespace nfe
