/*
 * Converts numbers, amounts and date-times to and from text with separators set by each function,
 * beside a few plain string helpers. Writers change the separators in a local copy of the format
 * settings, so the process-wide ones stay untouched. Number readers trim with SemBrancos and let
 * LerNumero reduce the text to one "." before parsing. TextoParaValorDef first tries to build the
 * amount from the digits in integers and turns to LerNumero when the text has another form.
 */
#include "platform/rtl/text_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/rtl/date_format.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/number_format.h"

namespace rtl {

// Signs and separators go too: "-12.3" gives "123".
std::string SomenteDigitos(std::string_view text) {
    std::string digits;
    digits.reserve(text.size());
    for (char c : text)
        if (c >= '0' && c <= '9')
            digits += c;
    return digits;
}

std::string PreencherEsquerda(std::string_view text, std::size_t length, char fill) {
    // This test also guards the subtraction below, which is unsigned and would wrap for a longer
    // text. "12345" cut to 3 gives "123".
    if (text.size() >= length)
        return std::string(text.substr(0, length));
    std::string padded(length - text.size(), fill);
    padded += text;
    return padded;
}

std::string ZerosEsquerda(std::string_view text, std::size_t length) {
    return PreencherEsquerda(text, length, '0');
}

std::string ZerosEsquerda(std::int64_t value, std::size_t length) {
    return PreencherEsquerda(std::to_string(value), length, '0');
}

std::string TextoEntre(std::string_view text, std::string_view inicio, std::string_view fim) {
    if (inicio.empty())
        return {};
    std::size_t start = text.find(inicio);
    if (start == std::string_view::npos)
        return {};
    start += inicio.size();
    // The search starts after the opening marker, so both markers may be the same: "|a|b|" between
    // "|" and "|" gives "a". An empty fim matches at once and gives an empty text.
    std::size_t end = text.find(fim, start);
    if (end == std::string_view::npos)
        return {};
    return std::string(text.substr(start, end - start));
}

namespace {

TFormatSettings Brasil() {
    TFormatSettings brasil = FormatSettings();
    brasil.DecimalSeparator = ',';
    brasil.ThousandSeparator = '.';
    return brasil;
}

std::string_view PadraoBR(std::string_view mascara) {
    return mascara.empty() ? std::string_view(",0.00") : mascara;
}

} // namespace

std::string FormatarNumeroBR(Extended valor, std::string_view mascara) {
    return FormatFloat(PadraoBR(mascara), valor, Brasil());
}

std::string FormatarNumeroBR(Currency valor, std::string_view mascara) {
    return FormatCurr(PadraoBR(mascara), valor, Brasil());
}

std::string MascaraCasasDecimais(int casas, bool separadorMilhar) {
    if (casas < 1)
        return "0";
    return std::string(separadorMilhar ? ",0." : "0.") + std::string(static_cast<std::size_t>(casas), '0');
}

std::string NumeroParaTexto(Extended valor, char separadorDecimal, std::string_view mascara) {
    TFormatSettings settings = FormatSettings();
    settings.DecimalSeparator = separadorDecimal;
    // The thousands separator is kept different from the decimal one, whichever the caller picked.
    settings.ThousandSeparator = separadorDecimal == '.' ? ',' : '.';
    if (mascara.empty())
        return FloatToStr(valor, settings);
    // No grouping: the pattern's "," (outside quoted literals) are dropped.
    std::string semGrupos;
    // Holds the quote character that opened the current literal, or '\0' outside one. Only the
    // same character closes it, so the other kind of quote inside a literal is plain text and a
    // comma there is kept.
    char aspas = '\0';
    for (char c : mascara) {
        if (aspas != '\0') {
            if (c == aspas)
                aspas = '\0';
        } else if (c == '\'' || c == '"') {
            aspas = c;
        } else if (c == ',') {
            continue;
        }
        semGrupos += c;
    }
    return FormatFloat(semGrupos, valor, settings);
}

namespace {

// The text without the blanks and control characters around it.
std::string_view SemBrancos(std::string_view texto) {
    std::size_t first = 0, last = texto.size();
    while (first < last && static_cast<unsigned char>(texto[first]) <= 32)
        ++first;
    while (last > first && static_cast<unsigned char>(texto[last - 1]) <= 32)
        --last;
    return texto.substr(first, last - first);
}

// The last mark counts as the decimal one even when it is alone: "1,234.5" becomes "1234.5", but
// "1.234" reads as 1.234 and not as a thousand. Without a mark, decimal is npos and matches no
// index. Text with nothing left after trimming returns false.
bool LerNumero(std::string_view texto, Extended &valor) {
    const std::string_view limpo = SemBrancos(texto);

    const std::size_t decimal = limpo.find_last_of(".,");
    std::string normal;
    normal.reserve(limpo.size());
    for (std::size_t i = 0; i < limpo.size(); ++i) {
        if (i == decimal)
            normal += '.';
        else if (limpo[i] != '.' && limpo[i] != ',')
            normal += limpo[i];
    }
    TFormatSettings settings = TFormatSettings::Invariant();
    settings.DecimalSeparator = '.';
    return !normal.empty() && TryStrToFloat(normal, valor, settings);
}

} // namespace

Extended TextoParaNumero(std::string_view texto) {
    Extended valor = 0;
    if (!LerNumero(texto, valor))
        throw EConvertError("'" + std::string(texto) + "' is not a valid floating point value");
    return valor;
}

Extended TextoParaNumeroDef(std::string_view texto, Extended padrao) {
    Extended valor = 0;
    return LerNumero(texto, valor) ? valor : padrao;
}

namespace {

[[noreturn]] void NaoCabe(std::string_view texto) {
    throw EConvertError("'" + std::string(texto) + "' is not a valid floating point value");
}

// Whether a text that does not read as a number is one all the same, in the
// form LerNumero takes (sign, digits, decimal marks, an exponent): such a
// text failed only because it does not fit.
bool FormaDeNumero(std::string_view limpo) {
    const auto IsDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = !limpo.empty() && (limpo[0] == '-' || limpo[0] == '+') ? 1 : 0;
    bool digito = false;
    for (; i < limpo.size() && (IsDigit(limpo[i]) || limpo[i] == '.' || limpo[i] == ','); ++i)
        digito = digito || IsDigit(limpo[i]);
    if (!digito || i == limpo.size() || (limpo[i] != 'e' && limpo[i] != 'E'))
        return false;
    if (++i < limpo.size() && (limpo[i] == '-' || limpo[i] == '+'))
        ++i;
    const std::size_t expoente = i;
    while (i < limpo.size() && IsDigit(limpo[i]))
        ++i;
    return i > expoente && i == limpo.size();
}

} // namespace

Currency TextoParaValorDef(std::string_view texto, Currency padrao) {
    const std::string_view limpo = SemBrancos(texto);
    const std::size_t decimal = limpo.find_last_of(".,");
    std::size_t i = 0;
    const bool negativo = !limpo.empty() && limpo[0] == '-';
    if (!limpo.empty() && (limpo[0] == '-' || limpo[0] == '+'))
        ++i;
    // Ten-thousandths as a magnitude, then the first dropped digit for
    // rounding; the most negative amount has one more unit than the most
    // positive.
    const std::uint64_t limite = static_cast<std::uint64_t>(INT64_MAX) + (negativo ? 1 : 0);
    std::uint64_t bruto = 0;
    // -1 until the decimal mark, then the number of decimals kept, up to 4; 5 means the rounding
    // digit has been seen and later digits are ignored.
    int casas = -1;
    int digitos = 0;
    bool arredondar = false;
    bool grande = false; // more digits than the type holds
    // Stays true while the text is digits and marks after an optional sign; an empty text or a
    // lone sign starts as false.
    bool exato = i < limpo.size();
    for (; exato && i < limpo.size(); ++i) {
        const char c = limpo[i];
        if (i == decimal) {
            casas = 0;
        } else if (c == '.' || c == ',') {
            continue;
        } else if (c < '0' || c > '9') {
            exato = false;
        } else if (casas >= 4) {
            // The fifth decimal alone decides the rounding: "1.23445" collects 12344, sees the 5
            // and ends as 12345 ten-thousandths, or 1.2345.
            if (casas == 4)
                arredondar = c >= '5';
            casas = 5;
        } else {
            const auto d = static_cast<std::uint64_t>(c - '0');
            // Tests before multiplying that bruto * 10 + d stays within limite, so the unsigned
            // value cannot wrap. The scan goes on after that, because a later character may still
            // show another form: "99999999999999999999E-5" goes to floating point instead of being
            // refused here.
            grande = grande || bruto > (limite - d) / 10;
            if (grande)
                continue;
            bruto = bruto * 10 + d;
            ++digitos;
            if (casas >= 0)
                ++casas;
        }
    }
    // Only a text that is a number all through is too large; any other is
    // no number.
    if (exato && grande)
        NaoCabe(texto);
    if (exato && digitos > 0) {
        // Scales up to four decimals: "12,5" has bruto 125 and casas 1, so three rounds give
        // 125000.
        for (int c = casas < 0 ? 0 : std::min(casas, 4); c < 4; ++c) {
            if (bruto > limite / 10)
                NaoCabe(texto);
            bruto *= 10;
        }
        // The increment happens only when rounding up; the comparison sees the value before it, so
        // an amount already at the limit is refused.
        if (arredondar && bruto++ == limite)
            NaoCabe(texto);
        // Negating as unsigned lets the most negative amount through, whose magnitude does not fit
        // a positive int64_t.
        return Currency::FromRaw(negativo ? static_cast<std::int64_t>(0 - bruto) : static_cast<std::int64_t>(bruto));
    }
    Extended valor = 0;
    if (!LerNumero(texto, valor)) {
        if (FormaDeNumero(limpo))
            NaoCabe(texto);
        return padrao;
    }
    // An amount out of range is reported as EConvertError here too, so callers have one exception
    // type to handle for both paths.
    try {
        return Currency::FromExtended(valor);
    } catch (const EOverflow &) {
        NaoCabe(texto);
    }
}

TDateTime TextoParaDataHora(std::string_view texto) {
    std::string limpo(texto);
    std::size_t first = 0, last = limpo.size();
    while (first < last && (limpo[first] == ' ' || limpo[first] == '\t'))
        ++first;
    while (last > first && (limpo[last - 1] == ' ' || limpo[last - 1] == '\t'))
        --last;
    limpo = limpo.substr(first, last - first);
    if (limpo.empty() || limpo == "0")
        return 0;
    // With every "-" turned into "/", one date separator is enough for the parser.
    for (char &c : limpo) {
        if (c == '-')
            c = '/';
    }
    TFormatSettings formato = TFormatSettings::Invariant();
    formato.ShortDateFormat = "dd/mm/yyyy";
    formato.DateSeparator = '/';
    formato.TimeSeparator = ':';
    return StrToDateTime(limpo, formato);
}

// Works on the magnitude, so negative values mirror positive ones. For 2 places, 2.345 scales to
// about 234.5 and keeps the even 234, giving 2.34, while 2.355 goes from 235 to 236, giving 2.36.
// The tolerance treats a value that binary storage left slightly beside the half as an exact half.
// Negative casas rounds to tens, hundreds and so on. NaN and infinities come back unchanged.
Extended RoundNBR5891(Extended valor, int casas) {
    constexpr Extended tolerancia = 0.00001L;
    if (!std::isfinite(valor))
        return valor;
    const Extended potencia = std::pow(10.0L, casas);
    // A unit too large for the type: every finite value rounds to nothing.
    if (potencia == 0)
        return 0;
    const Extended escalado = std::fabs(valor) * potencia;
    // More places than the type can scale to: nothing is left to round.
    if (!std::isfinite(escalado))
        return valor;
    Extended inteiro = std::floor(escalado);
    const Extended descartado = escalado - inteiro;
    if (descartado > 0.5L + tolerancia) {
        inteiro += 1;
    } else if (descartado >= 0.5L - tolerancia) {
        if (std::fmod(inteiro, 2.0L) != 0)
            inteiro += 1;
    }
    const Extended resultado = inteiro / potencia;
    return valor < 0 ? -resultado : resultado;
}

std::string DataHoraParaTexto(TDateTime valor, std::string_view mascara) {
    TFormatSettings settings = FormatSettings();
    settings.DateSeparator = '/';
    settings.TimeSeparator = ':';
    return FormatDateTime(mascara, valor, settings);
}

// The piece after the last separator is added before returning, so "A|" gives "A" and an empty
// field.
std::vector<std::string> Separar(std::string_view text, char separador) {
    std::vector<std::string> partes;
    std::size_t inicio = 0;
    for (;;) {
        const std::size_t p = text.find(separador, inicio);
        partes.emplace_back(text.substr(inicio, p == std::string_view::npos ? std::string_view::npos : p - inicio));
        if (p == std::string_view::npos)
            return partes;
        inicio = p + 1;
    }
}

} // namespace rtl
