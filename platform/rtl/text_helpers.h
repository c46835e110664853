// Small text helpers shared by every layer above the platform: digits of a
// text, left padding to a fixed width, the text between two markers, and
// numbers and date-times written and read with fixed separators whatever the
// process-wide settings say. Lengths count bytes; the texts these serve
// (numbers, codes, markers) are ASCII.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace rtl {

// The characters '0' to '9' of `text`, in order.
std::string SomenteDigitos(std::string_view text);

// `text` split at every `separador`, without quoting; empty fields are kept
// ("A||C" gives three, the middle one empty) and an empty text gives one.
std::vector<std::string> Separar(std::string_view text, char separador);

// `text` left-padded with `fill` to `length`; a longer text keeps only its
// first `length` characters.
std::string PreencherEsquerda(std::string_view text, std::size_t length, char fill = ' ');

// `PreencherEsquerda` with '0'.
std::string ZerosEsquerda(std::string_view text, std::size_t length);

// The decimal text of `value`, left-padded with '0' to `length` (or cut to
// its first `length` characters).
std::string ZerosEsquerda(std::int64_t value, std::size_t length);

// The text after the first occurrence of `inicio` up to the next occurrence
// of `fim`, both markers excluded. Empty when either marker is missing (or
// when `inicio` is empty).
std::string TextoEntre(std::string_view text, std::string_view inicio, std::string_view fim);

// `valor` by the number pattern of FormatFloat, always with "," as decimal and
// "." as thousands separator; an empty pattern means ",0.00".
std::string FormatarNumeroBR(Extended valor, std::string_view mascara = "");
// The same for an amount, from its exact value (FormatCurr).
std::string FormatarNumeroBR(Currency valor, std::string_view mascara = "");

// The number pattern for `casas` decimals: "0" below 1, else "0." and that
// many zeros, led by "," (thousands grouping) when `separadorMilhar`.
std::string MascaraCasasDecimais(int casas, bool separadorMilhar = true);

// `valor` with `separadorDecimal` and no grouping: by the number pattern when
// one is given, else in the general form (shortest text, up to 15 digits).
std::string NumeroParaTexto(Extended valor, char separadorDecimal = '.', std::string_view mascara = "");

// Reads a number written with "." or "," as decimal separator: the text is
// trimmed, the last "." or "," is the decimal separator and every earlier one
// is dropped ("1.234,56" reads 1234.56). TextoParaNumero raises
// EConvertError for text that is not a number; TextoParaNumeroDef returns
// `padrao` instead (also for empty text).
Extended TextoParaNumero(std::string_view texto);
Extended TextoParaNumeroDef(std::string_view texto, Extended padrao = 0);

// An amount read like TextoParaNumeroDef, exactly when the text is plain
// digits with one decimal mark (rounded half away from zero to four places);
// other numbers ("1E3") go through floating point; `padrao` when the text is
// no number. A number the type cannot hold raises EConvertError, as text
// that is not a number does for TextoParaNumero: falling back to `padrao`
// would turn it into another amount without a word.
Currency TextoParaValorDef(std::string_view texto, Currency padrao = Currency());

// A date with an optional time, day first: "-" and "/" both separate the
// date's parts and ":" the time's ("31-12-2020 10:20:30"). Empty text or "0"
// is no date (0). Raises EConvertError for any other text that does not
// parse.
TDateTime TextoParaDataHora(std::string_view texto);

// Rounding by ABNT NBR 5891 to `casas` decimals: a discarded part above half
// rounds away from zero, below half toward zero, and one within 0.00001 (of
// a unit of the last kept place) of half rounds to an even last digit.
Extended RoundNBR5891(Extended valor, int casas);

// `valor` by the date-time pattern of FormatDateTime with "/" and ":" as
// separators whatever the settings say.
std::string DataHoraParaTexto(TDateTime valor, std::string_view mascara = "DD/MM/YYYY hh:nn:ss");

} // namespace rtl
