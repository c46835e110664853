/*
 * Answers what a locale id or name means: its formats, collation weights, character order, and
 * whether it is supported. Ids are looked up first in the fixed table here and then in the
 * generated one, and the German phone-book sort is handled apart because it borrows the formats of
 * German (Germany). TLocaleList turns both tables into a named list that must be filled by
 * PopulateLocales before names or character maps can be looked up, while the free functions read
 * the tables directly and need no such step. Table texts are UTF-8, and names and currency texts
 * are converted to the code page on their way out. The last functions move a settings record to
 * and from the platform's format settings.
 */
#include "engine/storage/text/locales.h"

#include <algorithm>
#include <numeric>

#include "engine/storage/errors/engine_error.h"
#include "engine/storage/os/os_layer.h"
#include "engine/storage/text/locale_tables.h"
#include "engine/storage/text/locale_text.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/format_settings.h"

namespace engine {
namespace {

// Shared by four entries of the table below, and also by locale 0 and the neutral defaults in
// GetDefaultLocaleSettings, so an edit here reaches all of them.
const TLanguageNames English = {
    {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
    {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November",
     "December"},
    {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
    {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
};
const TLanguageNames Portuguese = {
    {"jan", "fev", "mar", "abr", "mai", "jun", "jul", "ago", "set", "out", "nov", "dez"},
    {"janeiro", "fevereiro", "março", "abril", "maio", "junho", "julho", "agosto", "setembro", "outubro", "novembro",
     "dezembro"},
    {"dom", "seg", "ter", "qua", "qui", "sex", "sáb"},
    {"domingo", "segunda-feira", "terça-feira", "quarta-feira", "quinta-feira", "sexta-feira", "sábado"},
};
// Used by the German, Austrian and Swiss entries, and by the phone-book sort, which takes its
// formats from 1031.
const TLanguageNames German = {
    {"Jan", "Feb", "Mrz", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"},
    {"Januar", "Februar", "März", "April", "Mai", "Juni", "Juli", "August", "September", "Oktober", "November",
     "Dezember"},
    {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"},
    {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"},
};
// Abbreviations differ in length and some carry their own period, so they cannot be derived by
// cutting the long names.
const TLanguageNames French = {
    {"janv.", "févr.", "mars", "avr.", "mai", "juin", "juil.", "août", "sept.", "oct.", "nov.", "déc."},
    {"janvier", "février", "mars", "avril", "mai", "juin", "juillet", "août", "septembre", "octobre", "novembre",
     "décembre"},
    {"dim.", "lun.", "mar.", "mer.", "jeu.", "ven.", "sam."},
    {"dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"},
};
const TLanguageNames Spanish = {
    {"ene", "feb", "mar", "abr", "may", "jun", "jul", "ago", "sep", "oct", "nov", "dic"},
    {"enero", "febrero", "marzo", "abril", "mayo", "junio", "julio", "agosto", "septiembre", "octubre", "noviembre",
     "diciembre"},
    {"dom", "lun", "mar", "mié", "jue", "vie", "sáb"},
    {"domingo", "lunes", "martes", "miércoles", "jueves", "viernes", "sábado"},
};
const TLanguageNames Italian = {
    {"gen", "feb", "mar", "apr", "mag", "giu", "lug", "ago", "set", "ott", "nov", "dic"},
    {"gennaio", "febbraio", "marzo", "aprile", "maggio", "giugno", "luglio", "agosto", "settembre", "ottobre",
     "novembre", "dicembre"},
    {"dom", "lun", "mar", "mer", "gio", "ven", "sab"},
    {"domenica", "lunedì", "martedì", "mercoledì", "giovedì", "venerdì", "sabato"},
};
const TLanguageNames Dutch = {
    {"jan", "feb", "mrt", "apr", "mei", "jun", "jul", "aug", "sep", "okt", "nov", "dec"},
    {"januari", "februari", "maart", "april", "mei", "juni", "juli", "augustus", "september", "oktober", "november",
     "december"},
    {"zo", "ma", "di", "wo", "do", "vr", "za"},
    {"zondag", "maandag", "dinsdag", "woensdag", "donderdag", "vrijdag", "zaterdag"},
};

// The sixteen locales the engine has always had: their names, formats and
// order stay as they are, whatever ICU says of them (stored indexes are
// ordered by them). Code page 1252 for all.
const TSystemLocale SystemLocales[] = {
    {1033, "English (United States)", "ENU", &English, "$", 0, 0, ',', '.', 2, '/', "M/d/yyyy", "dddd, MMMM dd, yyyy",
     false, false, ':', "AM", "PM", GeneralCollation},
    {2057, "English (United Kingdom)", "ENG", &English, "£", 0, 1, ',', '.', 2, '/', "dd/MM/yyyy", "dd MMMM yyyy", true,
     true, ':', "AM", "PM", GeneralCollation},
    {3081, "English (Australia)", "ENA", &English, "$", 0, 1, ',', '.', 2, '/', "d/MM/yyyy", "dddd, d MMMM yyyy", false,
     false, ':', "AM", "PM", GeneralCollation},
    {4105, "English (Canada)", "ENC", &English, "$", 0, 1, ',', '.', 2, '/', "dd/MM/yyyy", "MMMM d, yyyy", false, false,
     ':', "AM", "PM", GeneralCollation},
    {1046, "Portuguese (Brazil)", "PTB", &Portuguese, "R$", 2, 9, '.', ',', 2, '/', "dd/MM/yyyy",
     "dddd, d' de 'MMMM' de 'yyyy", true, true, ':', "AM", "PM", GeneralCollation},
    {2070, "Portuguese (Portugal)", "PTG", &Portuguese, "€", 3, 8, '.', ',', 2, '-', "dd-MM-yyyy",
     "dddd, d' de 'MMMM' de 'yyyy", true, true, ':', "AM", "PM", GeneralCollation},
    {1031, "German (Germany)", "DEU", &German, "€", 3, 8, '.', ',', 2, '.', "dd.MM.yyyy", "dddd, d. MMMM yyyy", true,
     true, ':', "AM", "PM", GeneralCollation},
    {3079, "German (Austria)", "DEA", &German, "€", 2, 9, '.', ',', 2, '.', "dd.MM.yyyy", "dddd, dd. MMMM yyyy", true,
     true, ':', "AM", "PM", GeneralCollation},
    {2055, "German (Switzerland)", "DES", &German, "SFr.", 2, 2, '\'', '.', 2, '.', "dd.MM.yyyy", "dddd, d. MMMM yyyy",
     true, true, ':', "AM", "PM", GeneralCollation},
    {1036, "French (France)", "FRA", &French, "€", 3, 8, '\xA0', ',', 2, '/', "dd/MM/yyyy", "dddd d MMMM yyyy", true,
     true, ':', "AM", "PM", GeneralCollation},
    {3084, "French (Canada)", "FRC", &French, "$", 3, 15, '\xA0', ',', 2, '-', "yyyy-MM-dd", "d MMMM yyyy", true, true,
     ':', "AM", "PM", GeneralCollation},
    {3082, "Spanish (Spain)", "ESN", &Spanish, "€", 3, 8, '.', ',', 2, '/', "dd/MM/yyyy", "dddd, d' de 'MMMM' de 'yyyy",
     false, true, ':', "AM", "PM", GeneralCollation},
    {2058, "Spanish (Mexico)", "ESM", &Spanish, "$", 0, 1, ',', '.', 2, '/', "dd/MM/yyyy",
     "dddd, dd' de 'MMMM' de 'yyyy", false, false, ':', "AM", "PM", GeneralCollation},
    {11274, "Spanish (Argentina)", "ESS", &Spanish, "$", 2, 9, '.', ',', 2, '/', "dd/MM/yyyy",
     "dddd, dd' de 'MMMM' de 'yyyy", true, true, ':', "AM", "PM", GeneralCollation},
    {1040, "Italian (Italy)", "ITA", &Italian, "€", 2, 9, '.', ',', 2, '/', "dd/MM/yyyy", "dddd d MMMM yyyy", true,
     true, ':', "AM", "PM", GeneralCollation},
    {1043, "Dutch (Netherlands)", "NLD", &Dutch, "€", 2, 12, '.', ',', 2, '-', "d-M-yyyy", "dddd d MMMM yyyy", false,
     true, ':', "AM", "PM", GeneralCollation},
};

// Scans the fixed table first, so its entry wins over the generated table for the same id. The
// result points into static data and is null for an id in neither table.
const TSystemLocale *FindSystemLocale(int32_t LocaleID) {
    for (const TSystemLocale &L : SystemLocales)
        if (L.ID == LocaleID)
            return &L;
    return FindLanguageLocale(LocaleID);
}

// 1031 is 0x0407, which is language 7 with sublanguage 1. Austria's 3079 is 0x0C07, with
// sublanguage 3, and fails the test. The high half must be zero, so an id that carries a sort
// variant fails too.
bool IsGermanGermany(int32_t LocaleID) {
    const uint16_t Language = static_cast<uint16_t>(LocaleID & 0xFFFF);
    return (LocaleID >> 16) == 0 && PrimaryLangID(Language) == 7 && SubLangID(Language) == 1;
}

// The system locale whose formats a locale uses: a sort variant takes those
// of its language.
const TSystemLocale *FormatsOf(int32_t LocaleID) {
    // Clearing the high half removes the sort part and leaves the plain language id. Other ids
    // with high bits set are looked up as they are.
    if (LocaleID == GermanPhoneBookLocaleID)
        LocaleID &= 0xFFFF;
    return FindSystemLocale(LocaleID);
}

// The map for ids the list does not hold: each position contains its own byte value. It is built
// once, on first use, and lives until the program ends, so a reference to it stays valid.
const TLocaleCharMap &IdentityCharMap() {
    static const TLocaleCharMap Map = [] {
        TLocaleCharMap M;
        std::iota(M.begin(), M.end(), 0);
        return M;
    }();
    return Map;
}

// N is deduced from both arrays, so copying the twelve months into an array for the seven days
// does not compile. Conversion can shorten a name: "março" takes six bytes in UTF-8 and five in
// the code page.
template <size_t N> void CopyNames(std::array<std::string, N> &To, const char *const (&From)[N]) {
    for (size_t I = 0; I < N; ++I)
        To[I] = rtl::Utf8ToCp1252(From[I]);
}

} // namespace

const TSystemLocale *FindLanguageLocale(int32_t LocaleID) {
    const TSystemLocale *End = LanguageLocales + LanguageLocaleCount;
    // The binary search relies on the table being sorted by id. It yields the first entry whose id
    // is not below LocaleID, which may be a different locale or the end, hence both tests before
    // it is returned.
    const TSystemLocale *At =
        std::lower_bound(LanguageLocales, End, LocaleID, [](const TSystemLocale &L, int32_t ID) { return L.ID < ID; });
    return At != End && At->ID == LocaleID ? At : nullptr;
}

const TCollationWeights *CollationOf(int32_t LocaleID) {
    // Every comparison asks; a thread mostly asks for one locale in a row.
    thread_local int32_t LastID = 0;
    // LastID and Last must always describe the same locale; the starting pair already does, as
    // locale 0 maps to the general order. Being per thread, the pair needs no lock.
    thread_local const TCollationWeights *Last = GeneralCollation;
    if (LocaleID == LastID)
        return Last;
    const TSystemLocale *L = FindLanguageLocale(LocaleID);
    // Only the generated table is asked, so an id of the fixed table such as 1033 reaches
    // GeneralCollation through the fallback, in agreement with its entry. An unknown id ends there
    // too, so the result is never taken from a missing entry.
    Last = LocaleID == GermanPhoneBookLocaleID ? PhoneBookCollation : (L != nullptr ? L->Collation : GeneralCollation);
    LastID = LocaleID;
    return Last;
}

// TDataLocale ------------------------------------------------------------------------

TDataLocale::TDataLocale(int32_t ID, std::string Name, std::string ShortName)
    : FID(ID), FName(std::move(Name)), FShortName(std::move(ShortName)) {}

// Built on the first call and kept. call_once makes other threads that ask at the same time wait
// until the map is complete. The map goes from place to character: the entry at a position is the
// byte that sorts there, not the rank of that byte.
const TLocaleCharMap &TDataLocale::GetCharMap() const {
    std::call_once(FCharMapBuilt, [this] {
        // Start from byte order; for locale 0 this is already the answer. For the others,
        // positions 0 to 30 are left alone and sorting begins at 31.
        std::iota(FCharMap.begin(), FCharMap.end(), 0);
        if (FID == 0)
            return;
        // A stable sort from byte order keeps characters that compare equal
        // in byte order, so the map is the same on every run.
        std::stable_sort(FCharMap.begin() + 31, FCharMap.end(), [this](unsigned char A, unsigned char B) {
            // Case counts in this comparison, so under the general order "a" is placed before "A",
            // although its byte value is higher.
            return LocaleCompareChar(FID, static_cast<char>(A), static_cast<char>(B)) < 0;
        });
    });
    return FCharMap;
}

// TLocaleList -------------------------------------------------------------------------

void TLocaleList::PopulateLocales() {
    // Destroys the earlier TDataLocale objects, so pointers from Find and character maps taken
    // from them end here.
    FItems.clear();
    std::vector<int32_t> Installed;
    auto Add = [&](const TSystemLocale &L) {
        FItems.push_back(std::make_unique<TDataLocale>(L.ID, rtl::Utf8ToCp1252(L.Name), L.ShortName));
        Installed.push_back(L.ID);
        // The phone-book sort has no table entry of its own here; it is added right behind German
        // (Germany), in the list and among the installed ids alike.
        if (IsGermanGermany(L.ID)) {
            FItems.push_back(
                std::make_unique<TDataLocale>(GermanPhoneBookLocaleID, "German (German Phone Book)", "DEP"));
            Installed.push_back(GermanPhoneBookLocaleID);
        }
    };
    for (const TSystemLocale &L : SystemLocales)
        Add(L);
    for (size_t I = 0; I < LanguageLocaleCount; ++I)
        Add(LanguageLocales[I]);
    // Names are already in the code page here, as the comparison expects single bytes. They are
    // ordered under the user's default locale, with case deciding between names that are otherwise
    // equal.
    std::stable_sort(FItems.begin(), FItems.end(), [](const auto &A, const auto &B) {
        return LocaleCompareStr(UserDefaultLocaleID, A->Name(), B->Name(), false) < 0;
    });
    // Inserted after the sort so that it stays first whatever its name. Its id, 0, is not among
    // the installed ids passed on below.
    FItems.insert(FItems.begin(), std::make_unique<TDataLocale>(0, "ANSI Standard", "ANSI"));
    OsSetInstalledLocales(std::move(Installed));
}

void TLocaleList::FreeLocales() {
    FItems.clear();
}

// The list keeps ownership: the pointer holds only until the next PopulateLocales or FreeLocales.
// Null when the id is not listed.
const TDataLocale *TLocaleList::Find(int32_t LocaleID) const {
    for (const auto &L : FItems)
        if (L->ID() == LocaleID)
            return L.get();
    return nullptr;
}

// Asks the tables rather than the list, so it gives the same answer before PopulateLocales has
// run.
bool TLocaleList::IsValidLocale(int32_t LocaleID) const {
    return LocaleID == 0 || IsInstalledLocale(LocaleID);
}

// Searches the list, so nothing is valid while it is empty. Case is ignored: "english (united
// states)" is accepted.
bool TLocaleList::IsValidLocaleConstant(std::string_view LocaleConstant) const {
    for (const auto &L : FItems)
        if (LocaleCompareStr(UserDefaultLocaleID, L->Name(), LocaleConstant, true) == 0)
            return true;
    return false;
}

// 0 is the answer both for "ANSI Standard" and for an unknown name; IsValidLocaleConstant tells
// the two apart.
int32_t TLocaleList::ConvertLocaleConstantToID(std::string_view LocaleConstant) const {
    for (const auto &L : FItems)
        if (LocaleCompareStr(UserDefaultLocaleID, L->Name(), LocaleConstant, true) == 0)
            return L->ID();
    return 0;
}

std::string TLocaleList::ConvertIDToLocaleConstant(int32_t LocaleID) const {
    const TDataLocale *L = Find(LocaleID);
    return L ? L->Name() : std::string();
}

// An unlisted id gets the identity map instead of an error. A listed one gets a reference into its
// list entry, valid only as long as that entry.
const TLocaleCharMap &TLocaleList::GetLocaleCharMap(int32_t LocaleID) const {
    const TDataLocale *L = Find(LocaleID);
    return L ? L->GetCharMap() : IdentityCharMap();
}

// Names come in list order, which after PopulateLocales means ANSI first and the rest sorted by
// name.
void TLocaleList::GetLocaleNames(std::vector<TLocaleName> &List) const {
    List.clear();
    for (const auto &L : FItems)
        List.push_back({L->Name(), L->ID()});
}

// Installed locales and settings ----------------------------------------------------

bool IsInstalledLocale(int32_t LocaleID) {
    if (FindSystemLocale(LocaleID) != nullptr)
        return true;
    // The phone-book sort counts as installed only when the locale in its low 16 bits is.
    return LocaleID == GermanPhoneBookLocaleID && FindSystemLocale(LocaleID & 0xFFFF) != nullptr;
}

// An empty result means the locale is accepted. Otherwise the text tells a known locale whose
// letters do not fit from an id that is in no table.
std::string LocaleRefusal(int32_t LocaleID) {
    if (LocaleID == 0 || IsInstalledLocale(LocaleID))
        return {};
    for (size_t I = 0; I < RefusedLocaleCount; ++I)
        if (RefusedLocales[I].ID == LocaleID)
            return "Locale " + std::to_string(LocaleID) + ", " + rtl::Utf8ToCp1252(RefusedLocales[I].Name) +
                   ", is not supported: its letters do not fit the Windows-1252 code page";
    return "Locale " + std::to_string(LocaleID) + " is not supported: no locale has this code";
}

// The name is converted before the comparison, because LocaleConstant is taken as code-page text.
// 0 means the name is not among the refused ones.
int32_t RefusedLocaleID(std::string_view LocaleConstant) {
    for (size_t I = 0; I < RefusedLocaleCount; ++I)
        if (CompareShortText(rtl::Utf8ToCp1252(RefusedLocales[I].Name), LocaleConstant) == 0)
            return RefusedLocales[I].ID;
    return 0;
}

// Returns quietly for locale 0 and installed ids; for any other it raises an engine error that
// carries the table's name.
void CheckLocaleInstalled(int32_t LocaleID, std::string_view TableName) {
    if (LocaleID == 0 || IsInstalledLocale(LocaleID))
        return;
    RaiseEngineError(DUVUZO_CANNOTLOADLDDRV, {.TableName = std::string(TableName)});
}

void GetDefaultLocaleSettings(int32_t LocaleID, TLocaleSettings &S) {
    // Start from a fresh record, so nothing of the caller's earlier settings survives in a field
    // not assigned below.
    S = TLocaleSettings();
    if (LocaleID == 0) {
        S.CurrencyString.clear();
        S.CurrencyFormat = 0;
        S.NegCurrFormat = 0;
        S.ThousandSeparator = ',';
        S.DecimalSeparator = '.';
        S.CurrencyDecimals = 2;
        S.DateSeparator = '-';
        S.ShortDateFormat = "yyyy-mm-dd";
        S.LongDateFormat = "dddd, mmmm dd, yyyy";
        S.TimeSeparator = ':';
        S.TimeAMString = "AM";
        S.TimePMString = "PM";
        S.ShortTimeFormat = "hh:mm";
        S.LongTimeFormat = "hh:mm:ss";
        CopyNames(S.ShortMonthNames, English.ShortMonths);
        CopyNames(S.LongMonthNames, English.LongMonths);
        CopyNames(S.ShortDayNames, English.ShortDays);
        CopyNames(S.LongDayNames, English.LongDays);
        return;
    }
    // What the system gives for an installed locale, the neutral defaults
    // for anything else.
    static const TSystemLocale Neutral = {
        0,   "",   "",   &English,        "$", 0, 0, ',', '.', 2, '/', "M/d/yyyy", "dddd, MMMM dd, yyyy", false, false,
        ':', "AM", "PM", GeneralCollation};
    // The phone-book sort resolves to the entry of 1031 here, so its formats are those of German
    // (Germany).
    const TSystemLocale *L = FormatsOf(LocaleID);
    // An unknown id gets usable settings, not an error; callers that must refuse it have to check
    // beforehand.
    if (L == nullptr)
        L = &Neutral;
    // Currency and AM/PM texts are converted, so the three UTF-8 bytes of "€" become one. The
    // separators are single code-page bytes already, such as 0xA0 for 1036, and are copied as they
    // are.
    S.CurrencyString = rtl::Utf8ToCp1252(L->CurrencyString);
    S.CurrencyFormat = L->CurrencyFormat;
    S.NegCurrFormat = L->NegCurrFormat;
    S.ThousandSeparator = L->ThousandSeparator;
    S.DecimalSeparator = L->DecimalSeparator;
    S.CurrencyDecimals = L->CurrencyDecimals;
    S.DateSeparator = L->DateSeparator;
    S.ShortDateFormat = L->ShortDateFormat;
    S.LongDateFormat = L->LongDateFormat;
    S.TimeSeparator = L->TimeSeparator;
    S.TimeAMString = rtl::Utf8ToCp1252(L->TimeAMString);
    S.TimePMString = rtl::Utf8ToCp1252(L->TimePMString);
    // The two flags are independent. 1033 has neither and gives "h:mm AMPM"; 1046 has both and
    // gives "hh:mm"; 3082 has only the 24-hour clock and gives "h:mm".
    const std::string Hour = L->HourLeadingZero ? "hh" : "h";
    const std::string Suffix = L->Clock24 ? "" : " AMPM";
    S.ShortTimeFormat = Hour + ":mm" + Suffix;
    S.LongTimeFormat = Hour + ":mm:ss" + Suffix;
    CopyNames(S.ShortMonthNames, L->Names->ShortMonths);
    CopyNames(S.LongMonthNames, L->Names->LongMonths);
    CopyNames(S.ShortDayNames, L->Names->ShortDays);
    CopyNames(S.LongDayNames, L->Names->LongDays);
}

// Takes a copy of the platform's current settings; later changes to them do not reach S. No text
// is converted.
void GetLocaleSettings(TLocaleSettings &S) {
    const rtl::TFormatSettings &F = rtl::FormatSettings();
    S.CurrencyString = F.CurrencyString;
    S.CurrencyFormat = F.CurrencyFormat;
    S.NegCurrFormat = F.NegCurrFormat;
    S.CurrencyDecimals = F.CurrencyDecimals;
    S.ThousandSeparator = F.ThousandSeparator;
    S.DecimalSeparator = F.DecimalSeparator;
    S.DateSeparator = F.DateSeparator;
    S.ShortDateFormat = F.ShortDateFormat;
    S.LongDateFormat = F.LongDateFormat;
    S.TimeSeparator = F.TimeSeparator;
    S.TimeAMString = F.TimeAMString;
    S.TimePMString = F.TimePMString;
    S.ShortTimeFormat = F.ShortTimeFormat;
    S.LongTimeFormat = F.LongTimeFormat;
    S.ShortMonthNames = F.ShortMonthNames;
    S.LongMonthNames = F.LongMonthNames;
    S.ShortDayNames = F.ShortDayNames;
    S.LongDayNames = F.LongDayNames;
}

// The mirror of GetLocaleSettings, field for field. A field added to the record has to be added in
// both, and in both branches of GetDefaultLocaleSettings, or it is lost on the way.
void ApplyLocaleSettings(const TLocaleSettings &S, rtl::TFormatSettings &F) {
    F.CurrencyString = S.CurrencyString;
    F.CurrencyFormat = S.CurrencyFormat;
    F.NegCurrFormat = S.NegCurrFormat;
    F.CurrencyDecimals = S.CurrencyDecimals;
    F.ThousandSeparator = S.ThousandSeparator;
    F.DecimalSeparator = S.DecimalSeparator;
    F.DateSeparator = S.DateSeparator;
    F.ShortDateFormat = S.ShortDateFormat;
    F.LongDateFormat = S.LongDateFormat;
    F.TimeSeparator = S.TimeSeparator;
    F.TimeAMString = S.TimeAMString;
    F.TimePMString = S.TimePMString;
    F.ShortTimeFormat = S.ShortTimeFormat;
    F.LongTimeFormat = S.LongTimeFormat;
    F.ShortMonthNames = S.ShortMonthNames;
    F.LongMonthNames = S.LongMonthNames;
    F.ShortDayNames = S.ShortDayNames;
    F.LongDayNames = S.LongDayNames;
}

// Writes into the platform's live settings. To change them for a while, save them first with
// GetLocaleSettings and pass the saved record back here.
void SetLocaleSettings(const TLocaleSettings &S) {
    ApplyLocaleSettings(S, rtl::FormatSettings());
}

} // namespace engine
