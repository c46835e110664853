// The locales of the system, as data: the sixteen the engine has always
// had (locales.cpp, with the German phone-book sort beside German), and the
// locales of the other languages whose text fits the Windows-1252 code page,
// as ICU describes them (locale_tables.cpp, written by scripts/locale_tables
// and checked in: the order of stored indexes must not follow the machine's
// ICU). Texts are UTF-8 here; the engine takes them in the code page.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/storage/text/collation_tables.h"

namespace engine {

// Month and day names of a language.
struct TLanguageNames {
    const char *ShortMonths[12];
    const char *LongMonths[12];
    const char *ShortDays[7]; // Sunday first
    const char *LongDays[7];
};

// One locale of the system: its name (the SQL constant), abbreviation,
// format defaults and collation weights. Date patterns are in the
// platform's pattern language; the hour is "hh" or "h" by HourLeadingZero,
// with " AMPM" after it on a 12-hour clock.
struct TSystemLocale {
    int32_t ID;
    const char *Name;
    const char *ShortName;
    const TLanguageNames *Names;
    const char *CurrencyString;
    int32_t CurrencyFormat;
    int32_t NegCurrFormat;
    char ThousandSeparator; // the code page's byte
    char DecimalSeparator;
    int32_t CurrencyDecimals;
    char DateSeparator;
    const char *ShortDateFormat;
    const char *LongDateFormat;
    bool HourLeadingZero;
    bool Clock24;
    char TimeSeparator;
    const char *TimeAMString;
    const char *TimePMString;
    const TCollationWeights *Collation;
};

// The locales of ICU's languages that fit the code page, the sixteen aside.
// Sorted by id.
extern const TSystemLocale LanguageLocales[];
extern const size_t LanguageLocaleCount;
// The entry of one of them, nil for any other id.
const TSystemLocale *FindLanguageLocale(int32_t LocaleID);

// A locale ICU knows whose letters do not fit the code page.
struct TRefusedLocale {
    int32_t ID;
    const char *Name;
};
extern const TRefusedLocale RefusedLocales[];
extern const size_t RefusedLocaleCount;

} // namespace engine
