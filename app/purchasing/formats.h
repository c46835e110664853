// Numbers and dates as the purchasing desk shows them, reads them back from
// an edit and checks them. Texts are Windows-1252; "," is the decimal and "."
// the thousands separator whatever the process locale or the run-time's
// process-wide settings say, and dates are "dd/mm/yyyy".
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/date_time.h"

namespace app {

// A value as a grid shows it: rounded to two decimals by the ABNT rule
// (shown2), or written with 15 significant digits, read back and rounded half
// away from zero to three decimals (shown3). Read a shown value from the
// number through these, never from the display text, which formata2 cuts.
double shown2(double valor);
double shown3(double valor);

// shown2 with "###,###,##0.00", right-aligned in 14 characters; a longer
// text keeps its last 14 (1000000000 shows "000.000.000,00").
std::string formata2(double valor);
// shown3 with "##,###,##0.000", right-aligned in 14 characters.
std::string formata3(double valor);
// ABNT rounding to five decimals with "###,###,##0.00000", right-aligned in 14.
std::string formata5(double valor);

// The number of an amount text: every character other than "0"-"9", ","
// and "-" is dropped (the thousands points go) and "," is the decimal
// separator; an empty text is 0. Raises rtl::EConvertError when what remains
// is no number ("-", "1,,2").
double valornumerico(std::string_view texto);
std::string reformata2(std::string_view texto);
std::string reformata3(std::string_view texto);

// `largura` spaces before `texto`, then its last `largura` characters.
std::string alinhadireita(std::string_view texto, std::size_t largura);
// `largura` zeros before the decimal text of `valor`, then its last
// `largura` characters (7 in 3 gives "007", 12345 in 3 gives "345").
std::string zeros(long long valor, std::size_t largura);

// Today by rtl::CurrentClock, in local time: the month's first day
// ("01/mm/yyyy") and its last ("dd/mm/yyyy").
std::string primeirodiames();
std::string ultimodiames();
// True when the text reads as a date "dd/mm/yyyy" (day and month, with or
// without the year), or as a time.
bool datavalida(std::string_view texto);
// Today by rtl::CurrentClock as "dd/mm/yyyy".
std::string datahoje();
// A date as "dd/mm/yyyy".
std::string textodata(rtl::TDateTime data);
// The date a text that datavalida accepts stands for: false (or, in the
// second form, rtl::EConvertError) for any other text.
bool lerdata(std::string_view texto, rtl::TDateTime &data);
rtl::TDateTime lerdata(std::string_view texto);
bool horavalida(std::string_view texto);

} // namespace app
