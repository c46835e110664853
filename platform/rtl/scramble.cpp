/*
 * Masks a copy of the text by XOR with a repeating key, leaving the input untouched.
 */
#include "platform/rtl/scramble.h"

namespace rtl {

std::string CriptografarTexto(std::string_view Texto, std::string_view Chave) {
    std::string out(Texto);
    if (Chave.empty())
        return out;
    for (size_t i = 0; i < out.size(); ++i) {
        char k = Chave[i % Chave.size()];
        // XOR gives zero only for equal bytes, so 0x41 under key byte 0x41 stays 0x41.
        if (out[i] != k)
            out[i] = static_cast<char>(out[i] ^ k);
    }
    return out;
}

std::string XorWithKey(std::string_view Data, std::string_view Key) {
    std::string out(Data);
    if (Key.empty())
        return out;
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>(out[i] ^ Key[i % Key.size()]);
    return out;
}

} // namespace rtl
