/*
 * Builds the Brazilian settings and holds the one process-wide instance, which starts as a copy of
 * them.
 */
#include "platform/rtl/format_settings.h"

namespace rtl {

TFormatSettings TFormatSettings::Brazilian() {
    // Starts from the defaults in the struct, so fields not set below, such as the AM/PM texts and
    // the two-digit-year window, keep those values.
    TFormatSettings s;
    s.CurrencyString = "R$";
    s.CurrencyFormat = 2; // "R$ 1"
    s.NegCurrFormat = 9;  // "-R$ 1"
    s.CurrencyDecimals = 2;
    s.DecimalSeparator = ',';
    s.ThousandSeparator = '.';
    s.DateSeparator = '/';
    s.TimeSeparator = ':';
    s.ShortDateFormat = "dd/mm/yyyy";
    // The quotes keep "de" literal; its d would otherwise be read as a day.
    s.LongDateFormat = "dddd, d' de 'mmmm' de 'yyyy";
    s.ShortTimeFormat = "hh:nn";
    s.LongTimeFormat = "hh:nn:ss";
    s.ShortMonthNames = {"jan", "fev", "mar", "abr", "mai", "jun", "jul", "ago", "set", "out", "nov", "dez"};
    s.LongMonthNames = {"janeiro",
                        "fevereiro",
                        "mar\xE7"
                        "o",
                        "abril",
                        "maio",
                        "junho",
                        "julho",
                        "agosto",
                        "setembro",
                        "outubro",
                        "novembro",
                        "dezembro"};
    // Literals are split after a hex escape because a following "b" or "a" would be read as
    // another hex digit.
    s.ShortDayNames = {"dom",
                       "seg",
                       "ter",
                       "qua",
                       "qui",
                       "sex",
                       "s\xE1"
                       "b"};
    s.LongDayNames = {"domingo",
                      "segunda-feira",
                      "ter\xE7"
                      "a-feira",
                      "quarta-feira",
                      "quinta-feira",
                      "sexta-feira",
                      "s\xE1"
                      "bado"};
    return s;
}

TFormatSettings &FormatSettings() {
    // Built on the first call; callers share this object by reference, so a change shows in later
    // default arguments.
    static TFormatSettings settings = TFormatSettings::Brazilian();
    return settings;
}

} // namespace rtl
