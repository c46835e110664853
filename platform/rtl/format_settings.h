// The separators, patterns and names that number and date-time text uses.
// Every formatting routine takes one explicitly; the process-wide instance is
// only a default that code may read and tests set. Nothing here looks at the
// machine's locale.
#pragma once

#include <array>
#include <string>

namespace rtl {

struct TFormatSettings {
    // Currency text: symbol, placement of the symbol for positive (0-3) and
    // negative (0-15) amounts, and the number of decimals.
    std::string CurrencyString = "$";
    int CurrencyFormat = 0;
    int NegCurrFormat = 0;
    int CurrencyDecimals = 2;
    char DecimalSeparator = '.';
    char ThousandSeparator = ',';
    char DateSeparator = '/';
    char TimeSeparator = ':';
    std::string ShortDateFormat = "mm/dd/yyyy";
    std::string LongDateFormat = "dddd, mmmm d, yyyy";
    std::string ShortTimeFormat = "hh:nn";
    std::string LongTimeFormat = "hh:nn:ss";
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";
    // Two-digit years are read within this many years before today's year
    // and the rest of the century after it; 0 takes them in the current century.
    int TwoDigitYearCenturyWindow = 50;
    std::array<std::string, 12> ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> LongMonthNames = {"January",   "February", "March",    "April",
                                                  "May",       "June",     "July",     "August",
                                                  "September", "October",  "November", "December"};
    // Sunday first, as DayOfWeek numbers them.
    std::array<std::string, 7> ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::array<std::string, 7> LongDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                               "Thursday", "Friday", "Saturday"};

    // The invariant settings: English names, "." decimal, "," thousands, "/" and ":".
    static TFormatSettings Invariant() { return TFormatSettings{}; }
    // Brazilian Portuguese: "R$", "," decimal, "." thousands, "dd/mm/yyyy";
    // names in Windows-1252, like all 8-bit text of the engine and the application.
    static TFormatSettings Brazilian();
};

// The process-wide settings; they start Brazilian, the users' own. Not
// synchronised: set them at start-up (or in a test) before other threads read them.
TFormatSettings &FormatSettings();

} // namespace rtl
