// Small text routines of the purchasing desk over Windows-1252 text: digits,
// the folding of accents that names and descriptions get before they are
// stored, flags written as text, and the EAN-13 check digit of the codes the
// desk makes itself.
#pragma once

#include <string>
#include <string_view>

namespace app {

// The characters "0" to "9" of the text, in order.
std::string sonumeros(std::string_view texto);
// True when every character is "0"-"9" (so also for an empty text).
bool numerico(std::string_view texto);

// Each of "àâêôûãõáéíóúçüÀÂÊÔÛÃÕÁÉÍÓÚÇÜ&" becomes the letter at its place in
// "aaeouaoaeioucuAAEOUAOAEIOUCUE" ("&" becomes "E"), and each of "%", "+",
// "'", '"', "´" and "`" a blank; every other character stays. This is part
// of the stored value, not a way of quoting it.
std::string tiraacentos(std::string_view texto);

// True when the text in capitals is "TRUE"; an empty text is false.
bool textobool(std::string_view texto);

template <typename T> T iif(bool condicao, T seVerdadeiro, T seFalso) {
    return condicao ? seVerdadeiro : seFalso;
}

// The EAN-13 check digit of exactly 12 digits, as text. Raises
// rtl::EConvertError for any other text.
std::string dvean13(std::string_view codigo);

// A code the desk makes (a supplier's partner id "54…", an installment's id
// "59…"): the prefix, the branch in 2 digits, a number in 8 (the last digits
// of longer ones), and the EAN-13 check digit of those 12 digits.
std::string CodeWithCheckDigit(std::string_view Prefixo, long long Filial, long long Numero);

} // namespace app
