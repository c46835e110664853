// The locales a table may name in its header, their character maps, and the
// format settings of each locale.
//
// The system's locale enumeration is fixed data of our own (locale_tables.h):
// ids, English names and short names that never vary by machine, so that SQL
// locale constants and stored locale ids mean the same everywhere. They are
// the sixteen locales the engine has always had and the locales of the
// languages ICU knows whose text fits the Windows-1252 code page. Locale 0,
// "ANSI Standard", is the engine's byte-order locale.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/format_settings.h"

namespace engine {

// Characters 0 to 30 in place, then 31 to 255 in the locale's collation
// order: entry 0 and entry 255 are the lowest and highest characters of a key.
using TLocaleCharMap = std::array<unsigned char, 256>;

// The German phone-book sort: sort identifier 1 over German (Germany).
inline constexpr int32_t GermanPhoneBookLocaleID = 66567;

class TDataLocale {
public:
    TDataLocale(int32_t ID, std::string Name, std::string ShortName);
    TDataLocale(const TDataLocale &) = delete;
    TDataLocale &operator=(const TDataLocale &) = delete;

    int32_t ID() const { return FID; }
    // The locale's constant in SQL and component properties.
    const std::string &Name() const { return FName; }
    const std::string &ShortName() const { return FShortName; }

    // Built once on first use; any thread may ask.
    const TLocaleCharMap &GetCharMap() const;

private:
    int32_t FID;
    std::string FName;
    std::string FShortName;
    mutable std::once_flag FCharMapBuilt;
    mutable TLocaleCharMap FCharMap{};
};

struct TLocaleName {
    std::string Name;
    int32_t ID = 0;
};

// The engine's locale list: locale 0 first, then the others sorted by name.
// Filled once before any session exists and read-only afterwards.
class TLocaleList {
public:
    // Builds the list from the fixed locale table (a second call rebuilds it)
    // and declares the installed ids to the operating-system layer.
    void PopulateLocales();
    void FreeLocales();

    size_t Count() const { return FItems.size(); }
    const TDataLocale &Items(size_t Index) const { return *FItems.at(Index); }

    // 0 or an installed locale.
    bool IsValidLocale(int32_t LocaleID) const;
    // A list entry has this name (case-insensitive).
    bool IsValidLocaleConstant(std::string_view LocaleConstant) const;
    // The id of the first entry with the name (case-insensitive), 0 when none.
    int32_t ConvertLocaleConstantToID(std::string_view LocaleConstant) const;
    // The name of the first entry with the id, empty when none.
    std::string ConvertIDToLocaleConstant(int32_t LocaleID) const;
    // The map of the entry with the id; locale 0's (the identity) when none.
    const TLocaleCharMap &GetLocaleCharMap(int32_t LocaleID) const;
    // Every entry's name and id, in list order.
    void GetLocaleNames(std::vector<TLocaleName> &List) const;

private:
    const TDataLocale *Find(int32_t LocaleID) const;

    std::vector<std::unique_ptr<TDataLocale>> FItems;
};

// True for an id of the fixed locale table (and the phone-book sort of an
// installed German locale); locale 0 is the engine's, not the system's.
bool IsInstalledLocale(int32_t LocaleID);

// Why a table may not name a locale, for a message: empty for 0 and the
// installed ids; else the id, the name ICU gives it when it knows one, and
// the reason ("... is not supported: its letters do not fit the Windows-1252
// code page", "... no locale has this code").
std::string LocaleRefusal(int32_t LocaleID);
// The id of a locale ICU knows under this name (case-insensitive) whose
// letters do not fit the code page; 0 when none.
int32_t RefusedLocaleID(std::string_view LocaleConstant);

// Raises "locale not installed" (DUVUZO_CANNOTLOADLDDRV) for a table whose
// locale is neither 0 nor installed.
void CheckLocaleInstalled(int32_t LocaleID, std::string_view TableName);

// The formats of a locale, as the table upgrade installs them for a while.
// Date and time patterns use the platform's pattern language.
struct TLocaleSettings {
    std::string CurrencyString;
    int32_t CurrencyFormat = 0;
    int32_t NegCurrFormat = 0;
    char ThousandSeparator = ',';
    char DecimalSeparator = '.';
    int32_t CurrencyDecimals = 2;
    char DateSeparator = '/';
    std::string ShortDateFormat;
    std::string LongDateFormat;
    char TimeSeparator = ':';
    std::string TimeAMString;
    std::string TimePMString;
    std::string ShortTimeFormat;
    std::string LongTimeFormat;
    std::array<std::string, 12> ShortMonthNames; // January first
    std::array<std::string, 12> LongMonthNames;
    std::array<std::string, 7> ShortDayNames; // Sunday first
    std::array<std::string, 7> LongDayNames;

    bool operator==(const TLocaleSettings &) const = default;
};

// The fixed settings of locale 0, or the table's settings of an installed
// locale; an unknown id gets the neutral defaults ("$", "M/d/yyyy", English
// names).
void GetDefaultLocaleSettings(int32_t LocaleID, TLocaleSettings &Settings);
// Copy the process's current format settings out and in. Callers that
// install a locale's settings hold the engine's locale lock meanwhile.
void GetLocaleSettings(TLocaleSettings &Settings);
void SetLocaleSettings(const TLocaleSettings &Settings);
// Settings written over a set of format settings of one's own, for parsing
// in a locale without touching the process's settings.
void ApplyLocaleSettings(const TLocaleSettings &Settings, rtl::TFormatSettings &Format);

} // namespace engine
