/*
 * Puts punctuation into document numbers by filling a mask from its right end. Most functions
 * first bring the text to a fixed length or pick a mask by state or by number of digits, then pass
 * both to AplicarMascaraNumerica; MascararPlaca and MascararCEP cut the text at fixed places
 * instead. Where letters may occur, steps are taken by whole characters through CharSize.
 */
#include "lookups/masks.h"

#include <vector>

#include "lookups/latin_text.h"
#include "platform/rtl/ascii_text.h"
#include "platform/rtl/text_helpers.h"

namespace lookups {

namespace {

// `texto` left-padded with "0" to `n` characters, or cut to its first `n`
// characters; counted in characters, so that no letter is cut in two.
std::string ZerosEsquerdaCaracteres(std::string_view texto, std::size_t n) {
    std::size_t fim = 0, contados = 0;
    while (fim < texto.size() && contados < n) {
        fim += CharSize(texto, fim);
        ++contados;
    }
    // The loop stops at `n`, so the subtraction cannot go below zero.
    return std::string(n - contados, '0') + std::string(texto.substr(0, fim));
}

std::string SemZerosEsquerda(std::string_view digitos) {
    const std::size_t primeiro = digitos.find_first_not_of('0');
    // All zeros shrink to a single "0", while empty text stays empty; MascararFone treats both as
    // no number.
    if (primeiro == std::string_view::npos)
        return digitos.empty() ? "" : "0";
    return std::string(digitos.substr(primeiro));
}

} // namespace

// Working from the right keeps the last digits in place when the value is short: "123" in "**.**"
// takes 3 and 2, copies the dot, takes 1 and fills with 0, giving "01.23".
std::string AplicarMascaraNumerica(std::string_view valor, std::string_view mascara) {
    valor = rtl::TrimControls(valor);
    // Where each character of the value starts, so that a slot takes a whole
    // character and a multi-byte letter is never split around a separator.
    std::vector<std::size_t> inicios;
    for (std::size_t pos = 0; pos < valor.size(); pos += CharSize(valor, pos))
        inicios.push_back(pos);
    // End of the character to be taken next; it moves left to that character's start after each
    // one.
    std::size_t fim = valor.size();

    std::string resultado;
    for (std::size_t i = mascara.size(); i-- > 0;) {
        if (mascara[i] != '*') {
            resultado.insert(0, 1, mascara[i]);
        } else if (inicios.empty()) {
            resultado.insert(0, 1, '0');
        } else {
            resultado.insert(0, valor.substr(inicios.back(), fim - inicios.back()));
            fim = inicios.back();
            inicios.pop_back();
        }
    }
    return resultado;
}

// Zeros lost by a number kept as an integer come back: "191" gives "000.000.001-91".
std::string MascararCPF(std::string_view numero) {
    return AplicarMascaraNumerica(rtl::ZerosEsquerda(rtl::SomenteDigitos(numero), 11), "***.***.***-**");
}

std::string MascararCNPJ(std::string_view numero) {
    return AplicarMascaraNumerica(rtl::ZerosEsquerda(rtl::SomenteDigitos(numero), 14), "**.***.***/****-**");
}

std::string MascararCAEPF(std::string_view numero) {
    return AplicarMascaraNumerica(rtl::ZerosEsquerda(rtl::SomenteDigitos(numero), 14), "***.***.***/***-**");
}

std::string MascararCNPJouCPF(std::string_view numero) {
    const std::string digitos = rtl::SomenteDigitos(numero);
    if (digitos.empty())
        return {};
    if (digitos.size() == 14)
        return MascararCNPJ(digitos);
    return MascararCPF(digitos);
}

// "abc1d23" gives "ABC-1D23". Characters after the seventh are dropped, and a short text keeps its
// dash: "AB" gives "AB-".
std::string MascararPlaca(std::string_view placa) {
    const std::string texto = UpperLatin1(rtl::TrimControls(placa));
    // Counted in characters, so that a stray accented letter is never cut in two.
    std::size_t fim3 = 0, fim7 = 0, contados = 0;
    for (std::size_t pos = 0; pos < texto.size() && contados < 7; ++contados) {
        pos += CharSize(texto, pos);
        if (contados < 3)
            fim3 = pos;
        fim7 = pos;
    }
    return texto.substr(0, fim3) + "-" + texto.substr(fim3, fim7 - fim3);
}

std::string MascaraDaIE(std::string_view inscricao, std::string_view uf) {
    const std::size_t n = inscricao.size();
    const std::string u = UpperLatin1(uf);
    if (u == "AC")
        return "**.***.***/***-**";
    if (u == "AL" || u == "AP" || u == "ES" || u == "MA" || u == "PI")
        return "*********";
    if (u == "AM" || u == "GO" || u == "MS" || u == "SE")
        return "**.***.***-*";
    if (u == "BA")
        return "*******-**";
    if (u == "CE" || u == "PB" || u == "RR")
        return "********-*";
    if (u == "DF")
        return "***********-**";
    if (u == "MT")
        return "**********-*";
    if (u == "MG")
        return "***.***.***/****";
    if (u == "PA")
        return "**-******-*";
    if (u == "PR")
        return "***.*****-**";
    // Nine slots for the short form, fourteen for the long one.
    if (u == "PE")
        return n < 10 ? "*******-**" : "**.*.***.*******-*";
    if (u == "RJ")
        return "**.***.**-*";
    if (u == "RN")
        return n < 10 ? "**.***.***-*" : "**.*.***.***-*";
    if (u == "RS")
        return "***/*******";
    if (u == "RO")
        return n < 14 ? "***.*****-*" : "*************-*";
    if (u == "SC")
        return "***.***.***";
    // The length is tested before the first character is read. With a leading P there are 13
    // slots: "P011004243002" gives "P-01100424.3/002".
    if (u == "SP")
        return n >= 2 && inscricao[0] == 'P' ? "*-********.*/***" : "***.***.***.***";
    if (u == "TO")
        return n == 11 ? "**.**.******-*" : "**.***.***-*";
    return std::string(n, '*');
}

std::string MascararIE(std::string_view inscricao, std::string_view uf) {
    // Returned as it came, since the mask would treat the word as a number: with the SP mask it
    // would turn into "000.000.ISE.NTO".
    if (UpperLatin1(rtl::TrimControls(inscricao)) == "ISENTO")
        return std::string(inscricao);
    std::string letrasDigitos;
    for (char c : inscricao)
        if (IsAsciiDigit(c) || IsAsciiLetter(c))
            letrasDigitos += c;
    return AplicarMascaraNumerica(letrasDigitos, MascaraDaIE(inscricao, uf));
}

std::string MascararCheque(std::string_view numero) {
    return AplicarMascaraNumerica(ZerosEsquerdaCaracteres(rtl::TrimControls(numero), 7), "******-*");
}

std::string MascararPIS(std::string_view numero) {
    return AplicarMascaraNumerica(ZerosEsquerdaCaracteres(rtl::TrimControls(numero), 11), "**.*****.***.*");
}

std::string MascararCEP(std::string_view cep) {
    std::string digitos = rtl::SomenteDigitos(cep);
    // Up to five digits are taken as the first part of the code: "1310" becomes 01310 and then
    // "01310-000". Six or seven are taken as a whole code that lost its leading zeros: "1310100"
    // gives "01310-100".
    if (digitos.size() < 5)
        digitos = rtl::ZerosEsquerda(digitos, 5);
    if (digitos.size() == 5)
        digitos += "000";
    else
        digitos = rtl::ZerosEsquerda(digitos, 8);
    return digitos.substr(0, 5) + "-" + digitos.substr(5, 3);
}

std::string MascararCEP(std::int64_t cep) {
    return MascararCEP(std::to_string(cep));
}

std::string MascararSUFRAMA(std::string_view numero) {
    return std::string(numero);
}

std::string MascararFone(std::string_view fone, std::string_view ddd) {
    std::string d = rtl::SomenteDigitos(fone);
    // Noted before the zeros are stripped, because the choice of the ten-digit mask needs it.
    const bool comecaComZero = !d.empty() && d[0] == '0';
    d = SemZerosEsquerda(d);
    if (d.empty() || d == "0")
        return {};

    // Only the digits of the area code count, so that "(11)" gives 11.
    const std::string area = rtl::SomenteDigitos(ddd);
    if (d.size() <= 9 && !area.empty())
        d = area.substr(0, 2) + d;
    // Country code, then the area code without its trunk zero.
    if (d.size() >= 13)
        d = d.substr(0, 2) + SemZerosEsquerda(d.substr(2));

    const char *mascara;
    // Chosen after the zeros are gone, as they change the length: 5501112345678 has 13 digits,
    // loses the 0 after 55 and takes the 12-digit mask, giving "+55(11)1234-5678".
    switch (d.size()) {
    case 9:
        mascara = "*****-****";
        break;
    case 10:
        // 08001234567 arrives here as 8001234567. The mask has eleven slots, so the fill puts the
        // stripped zero back: "0800-123-4567".
        mascara = comecaComZero && d.substr(1, 2) == "00" ? "****-***-****" : "(**)****-****";
        break;
    case 11:
        mascara = "(**)*****-****";
        break;
    case 12:
        mascara = "+**(**)****-****";
        break;
    default:
        // Reached with eight digits or fewer, or with 13 or more. Short numbers are filled with
        // zeros, so 1234567 gives "0123-4567"; beyond 13 the leftmost digits are dropped.
        mascara = d.size() >= 13 ? "+**(**)*****-****" : "****-****";
        break;
    }
    return AplicarMascaraNumerica(d, mascara);
}

} // namespace lookups
