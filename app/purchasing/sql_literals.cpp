/*
 * Turns values into literals for statements and filters. Both text functions share Quoted and
 * differ only in the cut, while numbers and dates are formatted with fixed separators. sqlCode is
 * the one that can answer with nothing, and numerosql the one that raises an error of its own.
 */
#include "app/purchasing/sql_literals.h"

#include <cmath>

#include "app/purchasing/text_routines.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/number_format.h"
#include "platform/rtl/text_helpers.h"

namespace app {

namespace {

// Quotes one line of text, each "'" doubled.
std::string Quoted(std::string_view texto) {
    std::string literal = "'";
    for (char c : texto) {
        if (c == '\r' || c == '\n')
            c = ' ';
        literal.push_back(c);
        // D'AVILA comes out as 'D''AVILA'.
        if (c == '\'')
            literal.push_back('\'');
    }
    literal.push_back('\'');
    return literal;
}

} // namespace

std::string sqlString(std::string_view texto, std::size_t size) {
    // Cut before quoting, so size counts stored characters and a doubled quote is never split:
    // D'AVILA cut to 3 gives 'D''A'.
    return Quoted(texto.substr(0, size));
}

std::string filterString(std::string_view texto) {
    return Quoted(texto);
}

std::string numerosql(double valor) {
    // "NAN" or "INF" would read as a name, not a number.
    if (!std::isfinite(valor))
        throw rtl::EConvertError("A value that is not a finite number cannot enter a statement");
    // 0.1234567 gives 0.12346.
    return rtl::NumeroParaTexto(rtl::RoundNBR5891(valor, 5), '.', "0.00000");
}

std::string sqlDate(rtl::TDateTime valor) {
    // Invariant settings keep the text independent of the workstation's regional format.
    return "'" + rtl::FormatDateTime("yyyy-mm-dd", valor, rtl::TFormatSettings::Invariant()) + "'";
}

std::string sqlTime(rtl::TDateTime valor) {
    return "'" + rtl::FormatDateTime("hh:nn:ss", valor, rtl::TFormatSettings::Invariant()) + "'";
}

std::optional<std::string> sqlCode(std::string_view texto) {
    const std::size_t inicio = texto.find_first_not_of(' ');
    const std::size_t fim = texto.find_last_not_of(' ');
    // Empty or all blank; this must come before the substr and front() below, which need a
    // character.
    if (inicio == std::string_view::npos)
        return std::nullopt;
    const std::string_view numero = texto.substr(inicio, fim - inicio + 1);
    const std::string_view digitos = numero.substr(numero.front() == '-' ? 1 : 0);
    // Decimal digits only: no hexadecimal, exponent or grouping slips through.
    std::int64_t codigo = 0;
    // A lone "-" leaves no digits and is refused, as is a number too large for 64 bits.
    if (digitos.empty() || !numerico(digitos) || !rtl::TryStrToInt64(numero, codigo))
        return std::nullopt;
    // Written back from the integer, so " 007 " gives "7".
    return rtl::IntToStr(codigo);
}

} // namespace app
