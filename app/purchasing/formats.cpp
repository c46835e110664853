/*
 * Turns amounts and dates into the desk's texts and back. Writing an amount rounds the number
 * first, then formats it and fits it to a fixed width; reading strips the text to digits, comma
 * and minus before parsing, so the padding of a formatted amount does no harm. The reformata
 * functions join both directions. Parsing and display share one set of Brazilian settings, while
 * shown3 uses invariant ones for its inner trip through text.
 */
#include "app/purchasing/formats.h"

#include "platform/rtl/clock.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/number_format.h"
#include "platform/rtl/text_helpers.h"

namespace app {

namespace {

// The desk's settings, never the process-wide ones a caller may have changed.
const rtl::TFormatSettings &Brazilian() {
    // Built on the first call and kept, so the returned reference stays valid for later calls.
    static const rtl::TFormatSettings settings = rtl::TFormatSettings::Brazilian();
    return settings;
}

constexpr std::size_t AmountWidth = 14;

// With the mask of formata2, 1234.5 gives "1.234,50", 8 characters, and so gets 6 blanks in front.
std::string Aligned(std::string_view mascara, double valor) {
    return alinhadireita(rtl::FormatFloat(mascara, valor, Brazilian()), AmountWidth);
}

std::string TodayShortDate() {
    return rtl::FormatDateTime("dd/mm/yyyy", rtl::CurrentClock().NowLocal(), Brazilian());
}

} // namespace

double shown2(double valor) {
    return static_cast<double>(rtl::RoundNBR5891(valor, 2));
}

double shown3(double valor) {
    const rtl::TFormatSettings invariant = rtl::TFormatSettings::Invariant();
    // The trip through text drops binary noise before the rounding: 0.1 + 0.2 is held as
    // 0.30000000000000004 but reads back as 0.3. Both directions need the same settings, or the
    // decimal separator would not match.
    const double lido = static_cast<double>(rtl::StrToFloat(rtl::FloatToStr(valor, invariant), invariant));
    return static_cast<double>(rtl::StrToFloat(rtl::FormatFloat("0.000", lido, invariant), invariant));
}

std::string formata2(double valor) {
    return Aligned("###,###,##0.00", shown2(valor));
}

std::string formata3(double valor) {
    return Aligned("##,###,##0.000", shown3(valor));
}

std::string formata5(double valor) {
    return Aligned("###,###,##0.00000", static_cast<double>(rtl::RoundNBR5891(valor, 5)));
}

double valornumerico(std::string_view texto) {
    if (texto.empty())
        return 0;
    std::string resto;
    for (char c : texto) {
        if ((c >= '0' && c <= '9') || c == ',' || c == '-')
            resto.push_back(c);
    }
    return static_cast<double>(rtl::StrToFloat(resto, Brazilian()));
}

std::string reformata2(std::string_view texto) {
    return formata2(valornumerico(texto));
}

std::string reformata3(std::string_view texto) {
    return formata3(valornumerico(texto));
}

std::string alinhadireita(std::string_view texto, std::size_t largura) {
    // Padding by the full width first keeps the text at least that long, so the start position
    // below cannot fall under zero.
    std::string texto_alinhado(largura, ' ');
    texto_alinhado.append(texto);
    return texto_alinhado.substr(texto_alinhado.size() - largura);
}

std::string zeros(long long valor, std::size_t largura) {
    std::string texto(largura, '0');
    texto += rtl::IntToStr(valor);
    return texto.substr(texto.size() - largura);
}

std::string primeirodiames() {
    // Position 3 skips the day and its slash: "25/03/2024" leaves "03/2024".
    return "01/" + TodayShortDate().substr(3, 7);
}

std::string ultimodiames() {
    rtl::Word ano, mes, dia;
    rtl::DecodeDate(rtl::CurrentClock().NowLocal(), ano, mes, dia);
    return zeros(rtl::DaysInAMonth(ano, mes), 2) + "/" + TodayShortDate().substr(3, 7);
}

bool datavalida(std::string_view texto) {
    rtl::TDateTime data;
    // Uses the same parser as lerdata, so a text accepted here can also be read there; the date
    // itself is dropped.
    return lerdata(texto, data);
}

std::string datahoje() {
    return TodayShortDate();
}

bool lerdata(std::string_view texto, rtl::TDateTime &data) {
    return rtl::TryStrToDate(texto, data, Brazilian());
}

std::string textodata(rtl::TDateTime data) {
    return rtl::FormatDateTime("dd/mm/yyyy", data, Brazilian());
}

rtl::TDateTime lerdata(std::string_view texto) {
    return rtl::StrToDate(texto, Brazilian());
}

bool horavalida(std::string_view texto) {
    rtl::TDateTime hora;
    return rtl::TryStrToTime(texto, hora, Brazilian());
}

} // namespace app
