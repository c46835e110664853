/*
 * Converts between bytes and Base64 text, with both directions driven by the same alphabet so that
 * they agree. Encoding packs three bytes into 24 bits and emits four 6-bit characters, padding the
 * last group. Decoding gathers 6 bits per character and emits a byte whenever eight are ready,
 * skipping white space and raising EConvertError for malformed text.
 */
#include "platform/rtl/base64.h"

#include <array>
#include <cstdint>

#include "platform/rtl/exceptions.h"

namespace rtl {

namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> MakeDecodeTable() {
    std::array<std::int8_t, 256> table{};
    // Unlisted bytes need -1 because 0 is the value of 'A'.
    for (auto &v : table)
        v = -1;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(Alphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}
constexpr auto Decode = MakeDecodeTable();

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

std::string EncodeBase64(std::string_view data) {
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        std::uint32_t v = static_cast<unsigned char>(data[i]) << 16 | static_cast<unsigned char>(data[i + 1]) << 8 |
                          static_cast<unsigned char>(data[i + 2]);
        out += Alphabet[v >> 18 & 63];
        out += Alphabet[v >> 12 & 63];
        out += Alphabet[v >> 6 & 63];
        out += Alphabet[v & 63];
    }
    const std::size_t rest = data.size() - i;
    if (rest > 0) {
        // The absent bytes stay zero, filling the unused low bits: the single byte "M" (0x4D)
        // splits into 19 and 16, giving "TQ==".
        std::uint32_t v = static_cast<unsigned char>(data[i]) << 16;
        if (rest == 2)
            v |= static_cast<unsigned char>(data[i + 1]) << 8;
        out += Alphabet[v >> 18 & 63];
        out += Alphabet[v >> 12 & 63];
        out += rest == 2 ? Alphabet[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

std::string DecodeBase64(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t acc = 0;
    int bits = 0;
    int count = 0; // significant characters read
    int padding = 0;
    for (char c : text) {
        if (IsBlank(c))
            continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        if (padding > 0)
            throw EConvertError("Base64 inválido: dados após o preenchimento");
        const int v = Decode[static_cast<unsigned char>(c)];
        if (v < 0)
            throw EConvertError("Base64 inválido: caractere fora do alfabeto");
        // Old bits may run off the top of the unsigned accumulator without harm, as at most 12 are
        // pending here. For "TQ", 19 and 16 make 1232, and dropping the low 4 bits gives 77, "M"
        // again.
        acc = acc << 6 | static_cast<std::uint32_t>(v);
        bits += 6;
        ++count;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>(acc >> bits & 0xFF);
        }
    }
    // One character left over carries six bits, too few for a byte.
    if (count % 4 == 1)
        throw EConvertError("Base64 inválido: texto truncado");
    // Padding may be left out altogether, but if present it must complete the group: "TQ" and
    // "TQ==" decode alike, while "TQ=" raises.
    if (padding > 2 || (padding > 0 && (count + padding) % 4 != 0))
        throw EConvertError("Base64 inválido: preenchimento incorreto");
    return out;
}

} // namespace rtl
