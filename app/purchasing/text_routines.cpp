/*
 * Digit tests, accent folding and check-digit codes over single-byte text. The folding goes
 * through a 256-entry table, and the code maker builds its 12 digits and leaves their validation
 * to the check-digit routine.
 */
#include "app/purchasing/text_routines.h"

#include <array>

#include "app/purchasing/formats.h"
#include "lookups/gtin.h"
#include "platform/rtl/case_map.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text_helpers.h"

namespace app {

namespace {

// Byte by byte: what each Windows-1252 character becomes in a stored name.
std::array<char, 256> FoldingTable() {
    std::array<char, 256> table{};
    // Every byte first stands for itself, so characters outside the list pass unchanged.
    for (int i = 0; i < 256; ++i)
        table[static_cast<std::size_t>(i)] = static_cast<char>(i);
    // The conversion makes each listed character one byte, so that position i here pairs with
    // position i of `para`; in UTF-8 "à" alone would take two. Both strings must keep the same
    // length.
    const std::string de = rtl::Utf8ToCp1252("àâêôûãõáéíóúçüÀÂÊÔÛÃÕÁÉÍÓÚÇÜ&%+'\"´`");
    const std::string para = "aaeouaoaeioucuAAEOUAOAEIOUCUE      ";
    for (std::size_t i = 0; i < de.size(); ++i)
        table[static_cast<unsigned char>(de[i])] = para[i];
    return table;
}

} // namespace

std::string sonumeros(std::string_view texto) {
    return rtl::SomenteDigitos(texto);
}

bool numerico(std::string_view texto) {
    // For "12a" two digits are left of three characters, so the answer is false.
    return rtl::SomenteDigitos(texto).size() == texto.size();
}

std::string tiraacentos(std::string_view texto) {
    static const std::array<char, 256> table = FoldingTable();
    std::string dobrado(texto);
    // The text keeps its length, and the cast keeps bytes above 127 from becoming negative
    // indexes.
    for (char &c : dobrado)
        c = table[static_cast<unsigned char>(c)];
    return dobrado;
}

bool textobool(std::string_view texto) {
    return rtl::UpperCaseCp1252(texto) == "TRUE";
}

std::string dvean13(std::string_view codigo) {
    if (codigo.size() != 12 || !numerico(codigo))
        throw rtl::EConvertError("'" + std::string(codigo) + "' is not 12 digits for an EAN-13 check digit");
    return lookups::CalcularDigitoGTIN(codigo);
}

std::string CodeWithCheckDigit(std::string_view Prefixo, long long Filial, long long Numero) {
    // Prefix "54", branch 1 and number 123 give "540100000123". The prefix must be two digits, or
    // dvean13 raises because the code is not 12 digits long.
    const std::string code = std::string(Prefixo) + zeros(Filial, 2) + zeros(Numero, 8);
    return code + dvean13(code);
}

} // namespace app
