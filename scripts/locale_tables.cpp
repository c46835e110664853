// Writes engine/storage/text/locale_tables.cpp: the locales of the languages
// whose text fits the Windows-1252 code page, as ICU describes them, each
// with its name, short name, format settings and collation weights, and the
// locales ICU knows that do not fit, for the message that refuses them.
// Built and run by scripts/locale_tables; the output is checked in, so that
// the order of stored indexes never follows the machine's ICU.
//
// A locale is one of ICU's with a Windows locale identifier and a region,
// no variant; it fits when every character of its standard exemplar set and
// their case partners (sequences such as Dutch "ij" taken apart) are
// characters of the code page. The sixteen locales the engine had before
// these tables keep their own entries (locales.cpp) and are left out here.
//
// Collation: each byte's ICU collation elements (punctuation not
// ignorable) give its primary weights; a byte of one primary weight takes
// that weight's rank, a byte of two takes both (an expansion, "æ" as "a e").
// Bytes that ICU ignores or expands to three or more weights, and the few
// the general order keeps apart on purpose (™, ½, ¼, ¾), take a weight of
// their own right after the byte that precedes them in the general order.
// Case breaks ties: lower case first, or upper case first where the
// language's collation says so. A locale whose weights order every pair of
// bytes as the general order does uses the general table.
#include <unicode/coleitr.h>
#include <unicode/coll.h>
#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/smpdtfmt.h>
#include <unicode/tblcoll.h>
#include <unicode/ucnv.h>
#include <unicode/ucurr.h>
#include <unicode/uloc.h>
#include <unicode/ulocdata.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>
#include <unicode/usetiter.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/text/collation_tables.h"

namespace {

using icu::UnicodeString;
using Table = std::array<engine::TCollationWeights, 256>;

// The locales the engine had before these tables, with the German phone-book sort.
const std::set<uint32_t> FixedLocales = {1033, 2057, 3081, 4105, 1046,  2070, 1031, 3079, 2055,
                                         1036, 3084, 3082, 2058, 11274, 1040, 1043, 66567};

[[noreturn]] void Fail(const std::string &What) {
    std::fprintf(stderr, "locale_tables: %s\n", What.c_str());
    std::exit(1);
}

void Check(UErrorCode Status, const char *What) {
    if (U_FAILURE(Status))
        Fail(std::string(What) + ": " + u_errorName(Status));
}

UConverter *Cp1252() {
    static UConverter *converter = [] {
        UErrorCode status = U_ZERO_ERROR;
        UConverter *c = ucnv_open("windows-1252", &status);
        Check(status, "windows-1252 converter");
        return c;
    }();
    return converter;
}

// The character of one byte of the code page; undefined bytes stand for
// the C1 control of the same value, as in the general table.
UnicodeString ByteChar(int Byte) {
    const char byte = static_cast<char>(Byte);
    UChar text[4];
    UErrorCode status = U_ZERO_ERROR;
    ucnv_reset(Cp1252());
    const int32_t length = ucnv_toUChars(Cp1252(), text, 4, &byte, 1, &status);
    if (U_FAILURE(status) || length != 1 || text[0] == 0xFFFD || text[0] == 0x1A)
        return UnicodeString(static_cast<UChar>(Byte));
    return UnicodeString(text, length);
}

const icu::UnicodeSet &CodePage() {
    static const icu::UnicodeSet set = [] {
        icu::UnicodeSet s;
        for (int b = 1; b < 256; ++b)
            s.add(ByteChar(b).char32At(0));
        s.freeze();
        return s;
    }();
    return set;
}

bool Fits(const UnicodeString &Text) {
    return CodePage().containsAll(Text);
}

std::string Utf8(const UnicodeString &Text) {
    std::string out;
    Text.toUTF8String(out);
    return out;
}

// A C string literal of UTF-8 text.
std::string Literal(const std::string &Text) {
    std::string out = "\"";
    for (unsigned char c : Text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += static_cast<char>(c);
    }
    return out + "\"";
}

// ---- which locales ----

struct Candidate {
    uint32_t ID;
    std::string Locale; // ICU's identifier
};

std::vector<Candidate> Candidates() {
    std::set<uint32_t> ids;
    for (int32_t i = 0; i < uloc_countAvailable(); ++i)
        if (uint32_t id = uloc_getLCID(uloc_getAvailable(i)); id != 0)
            ids.insert(id);
    std::vector<Candidate> out;
    for (uint32_t id : ids) {
        char name[ULOC_FULLNAME_CAPACITY];
        UErrorCode status = U_ZERO_ERROR;
        uloc_getLocaleForLCID(id, name, sizeof name, &status);
        if (U_FAILURE(status))
            continue;
        const icu::Locale locale(name);
        // A language alone, a variant or a sort of its own is no locale of
        // the system's list (the phone-book sort is one of the fixed ones).
        if (*locale.getCountry() == 0 || *locale.getVariant() != 0 || std::string(name).find('@') != std::string::npos)
            continue;
        out.push_back({id, name});
    }
    return out;
}

bool TextFits(const Candidate &C) {
    UErrorCode status = U_ZERO_ERROR;
    ULocaleData *data = ulocdata_open(C.Locale.c_str(), &status);
    Check(status, "locale data");
    USet *set = ulocdata_getExemplarSet(data, nullptr, USET_ADD_CASE_MAPPINGS, ULOCDATA_ES_STANDARD, &status);
    ulocdata_close(data);
    Check(status, "exemplar set");
    icu::UnicodeSet characters = *icu::UnicodeSet::fromUSet(set);
    uset_close(set);
    icu::UnicodeSet letters;
    for (int32_t i = 0; i < characters.getRangeCount(); ++i)
        letters.add(characters.getRangeStart(i), characters.getRangeEnd(i));
    // A sequence counts by its characters, a combining mark inside one aside.
    icu::UnicodeSetIterator it(characters);
    while (it.next())
        if (it.isString())
            for (int32_t i = 0; i < it.getString().length();) {
                const UChar32 c = it.getString().char32At(i);
                if (u_getCombiningClass(c) == 0 && u_charType(c) != U_NON_SPACING_MARK)
                    letters.add(c);
                i += U16_LENGTH(c);
            }
    return CodePage().containsAll(letters);
}

// ICU's English name; a locale that is refused anyway may lose the accents
// the code page lacks ("Maori (New Zealand)").
std::string EnglishName(const icu::Locale &Locale, bool Refused = false) {
    UnicodeString name;
    Locale.getDisplayName(icu::Locale::getEnglish(), name);
    if (Refused && !Fits(name)) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
        const icu::Normalizer2 *nfc = icu::Normalizer2::getNFCInstance(status);
        UnicodeString plain;
        const UnicodeString decomposed = nfd->normalize(name, status);
        for (int32_t i = 0; i < decomposed.length(); ++i)
            if (u_charType(decomposed[i]) != U_NON_SPACING_MARK)
                plain += decomposed[i];
        name = nfc->normalize(plain, status);
        Check(status, "normalisation");
    }
    if (!Fits(name))
        Fail("the name of " + std::string(Locale.getName()) + " does not fit the code page");
    return Utf8(name);
}

// ---- collation ----

// The primary weights of a text, 32 bits each.
std::vector<uint32_t> Primaries(icu::RuleBasedCollator &Collator, const UnicodeString &Text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::CollationElementIterator> it(Collator.createCollationElementIterator(Text));
    std::vector<uint32_t> out;
    for (int32_t ce; (ce = it->next(status)) != icu::CollationElementIterator::NULLORDER;) {
        const uint32_t primary = icu::CollationElementIterator::primaryOrder(ce);
        if ((ce & 0xC0) == 0xC0) { // the low half of a long primary
            if (!out.empty())
                out.back() |= primary;
            continue;
        }
        if (primary != 0)
            out.push_back(primary << 16);
    }
    Check(status, "collation elements");
    return out;
}

bool IsUpper(int Byte) {
    const UChar32 c = ByteChar(Byte).char32At(0);
    return u_isupper(c) && u_tolower(c) != c;
}

// Single characters compared as the engine compares them: the units, then case.
int Compare(const Table &T, int A, int B) {
    auto units = [&](int X) {
        std::vector<int> u{T[X].Primary};
        if (T[X].Expansion != 0)
            u.push_back(T[X].Expansion);
        return u;
    };
    if (units(A) != units(B))
        return units(A) < units(B) ? -1 : 1;
    return T[A].Case == T[B].Case ? 0 : (T[A].Case < T[B].Case ? -1 : 1);
}

Table General() {
    Table t;
    std::copy(std::begin(engine::GeneralCollation), std::end(engine::GeneralCollation), t.begin());
    return t;
}

// The bytes the general order keeps apart on purpose: controls and the
// soft hyphen, which ICU ignores, ™, which it reads as "TM", and the
// fractions, which it reads as three characters.
bool KeptApart(int Byte) {
    return (Byte < 0x20 && (Byte < 9 || Byte > 13)) || Byte == 0x7F || Byte == 0x81 || Byte == 0x8D || Byte == 0x8F ||
           Byte == 0x90 || Byte == 0x9D || Byte == 0xAD || Byte == 0x99 || Byte == 0xBC || Byte == 0xBD || Byte == 0xBE;
}

Table Weights(const icu::Locale &Locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> base(icu::Collator::createInstance(Locale, status));
    Check(status, "collator");
    auto *collator = dynamic_cast<icu::RuleBasedCollator *>(base.get());
    if (collator == nullptr)
        Fail("no rule-based collator for " + std::string(Locale.getName()));
    collator->setAttribute(UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, status);
    const bool upperFirst = collator->getAttribute(UCOL_CASE_FIRST, status) == UCOL_UPPER_FIRST;
    Check(status, "collator attributes");

    // A unit is an ICU primary, or a weight of our own after one: (primary, n).
    using Unit = std::pair<uint32_t, int>;
    std::array<std::vector<Unit>, 256> units;
    std::array<bool, 256> apart{};
    for (int b = 1; b < 256; ++b) {
        const std::vector<uint32_t> primaries = Primaries(*collator, ByteChar(b));
        apart[size_t(b)] = KeptApart(b) || primaries.empty() || primaries.size() > 2;
        if (!apart[size_t(b)])
            for (uint32_t p : primaries)
                units[size_t(b)].push_back({p, 0});
    }
    // Bytes kept apart follow the byte before them in the general order.
    const Table general = General();
    std::vector<int> order;
    for (int b = 1; b < 256; ++b)
        order.push_back(b);
    std::stable_sort(order.begin(), order.end(), [&](int A, int B) { return Compare(general, A, B) < 0; });
    std::map<uint32_t, int> taken;
    uint32_t after = 0;
    for (int b : order) {
        if (!apart[size_t(b)])
            after = units[size_t(b)][0].first;
        else
            units[size_t(b)] = {{after, ++taken[after]}};
    }
    std::map<Unit, uint16_t> rank;
    for (int b = 1; b < 256; ++b)
        for (const Unit &u : units[size_t(b)])
            rank[u] = 0;
    uint16_t next = 0;
    for (auto &[unit, r] : rank)
        r = ++next;

    Table t{};
    for (int b = 1; b < 256; ++b) {
        t[size_t(b)].Primary = rank[units[size_t(b)][0]];
        t[size_t(b)].Expansion = units[size_t(b)].size() > 1 ? rank[units[size_t(b)][1]] : 0;
        t[size_t(b)].Case = IsUpper(b) != upperFirst ? 1 : 0;
    }
    // Accent: the place among the bytes of the same units and case, in ICU's full order.
    collator->setStrength(icu::Collator::TERTIARY);
    for (int b = 1; b < 256; ++b) {
        uint8_t accent = 0;
        for (int o = 1; o < 256; ++o)
            if (o != b && t[size_t(o)].Primary == t[size_t(b)].Primary &&
                t[size_t(o)].Expansion == t[size_t(b)].Expansion &&
                collator->compare(ByteChar(o), ByteChar(b), status) == UCOL_LESS &&
                t[size_t(o)].Case == t[size_t(b)].Case)
                ++accent;
        t[size_t(b)].Accent = accent;
    }
    return t;
}

bool SameWeights(const Table &A, const Table &B) {
    for (size_t b = 0; b < 256; ++b)
        if (A[b].Primary != B[b].Primary || A[b].Expansion != B[b].Expansion || A[b].Accent != B[b].Accent ||
            A[b].Case != B[b].Case)
            return false;
    return true;
}

bool SameOrder(const Table &A, const Table &B) {
    for (int x = 1; x < 256; ++x)
        for (int y = x + 1; y < 256; ++y)
            if (Compare(A, x, y) != Compare(B, x, y))
                return false;
    return true;
}

// ---- format settings ----

std::optional<std::string> Cp1252Text(const UnicodeString &Text) {
    UnicodeString text = Text;
    // Narrow and plain no-break spaces are the code page's no-break space.
    text.findAndReplace(UnicodeString(static_cast<UChar>(0x202F)), UnicodeString(static_cast<UChar>(0xA0)));
    if (!Fits(text))
        return std::nullopt;
    return Utf8(text);
}

// One character of the code page for a separator, else Fallback.
std::string Separator(const UnicodeString &Text, const std::string &Fallback) {
    std::optional<std::string> text = Cp1252Text(Text);
    if (!text || UnicodeString::fromUTF8(*text).length() != 1)
        return Fallback;
    return *text;
}

// An ICU date pattern in the platform's pattern language: the year in four
// digits unless two are asked (and FullYear is off), weekdays as "ddd"/"dddd"; fields the platform
// has no letter for (era, quarter, week) go.
std::string DatePattern(const UnicodeString &Pattern, bool FullYear) {
    std::string out;
    for (int32_t i = 0; i < Pattern.length();) {
        const UChar c = Pattern[i];
        if (c == '\'') {
            int32_t end = Pattern.indexOf(u'\'', i + 1);
            if (end < 0)
                end = Pattern.length() - 1;
            out += Utf8(Pattern.tempSubString(i, end - i + 1));
            i = end + 1;
            continue;
        }
        int32_t run = 1;
        while (i + run < Pattern.length() && Pattern[i + run] == c)
            ++run;
        switch (c) {
        case 'y':
            out += run == 2 && !FullYear ? "yy" : "yyyy";
            break;
        case 'M':
        case 'L':
            out += std::string(size_t(std::min(run, 4)), 'M');
            break;
        case 'd':
            out += std::string(size_t(std::min(run, 2)), 'd');
            break;
        case 'E':
        case 'c':
            out += run >= 4 ? "dddd" : "ddd";
            break;
        default:
            if (u_isalpha(c))
                break;
            out += Utf8(Pattern.tempSubString(i, run));
        }
        i += run;
    }
    // Separators left at the ends by a dropped field go.
    while (!out.empty() && (out.back() == ' ' || out.back() == ','))
        out.pop_back();
    while (!out.empty() && (out.front() == ' ' || out.front() == ','))
        out.erase(out.begin());
    return out;
}

UnicodeString Pattern(icu::DateFormat *Format) {
    UnicodeString pattern;
    if (auto *simple = dynamic_cast<icu::SimpleDateFormat *>(Format))
        simple->toPattern(pattern);
    delete Format;
    return pattern;
}

// The shapes of the platform's currency formats, "$" the symbol and "1" the amount.
const char *const PositiveShapes[] = {"$1", "1$", "$ 1", "1 $"};
const char *const NegativeShapes[] = {"($1)", "-$1",  "$-1",  "$1-",  "(1$)", "-1$",  "1-$",   "1$-",
                                      "-1 $", "-$ 1", "1 $-", "$ 1-", "$ -1", "1- $", "($ 1)", "(1 $)"};

std::string Shape(const UnicodeString &Pattern) {
    std::string out;
    bool number = false;
    for (int32_t i = 0; i < Pattern.length(); ++i) {
        const UChar c = Pattern[i];
        if (c == 0xA4) {
            out += '$';
        } else if (c == '#' || c == '0' || c == ',' || c == '.') {
            if (!number)
                out += '1';
            number = true;
            continue;
        } else if (c == ' ' || c == 0xA0 || c == 0x202F) {
            out += ' ';
        } else if (c == '-' || c == '(' || c == ')') {
            out += static_cast<char>(c);
        }
        number = false;
    }
    return out;
}

int ShapeIndex(const std::string &Shape, const char *const *Shapes, size_t Count, const std::string &Locale) {
    for (size_t i = 0; i < Count; ++i)
        if (Shape == Shapes[i])
            return static_cast<int>(i);
    Fail("currency pattern of " + Locale + " has no platform format: " + Shape);
}

struct NameSet {
    std::array<std::string, 12> ShortMonths, LongMonths;
    std::array<std::string, 7> ShortDays, LongDays;
    bool operator<(const NameSet &O) const {
        return std::tie(ShortMonths, LongMonths, ShortDays, LongDays) <
               std::tie(O.ShortMonths, O.LongMonths, O.ShortDays, O.LongDays);
    }
};

struct Settings {
    std::string Currency;
    int CurrencyFormat = 0, NegCurrFormat = 0;
    std::string Thousand, Decimal;
    int CurrencyDecimals = 2;
    std::string DateSeparator, ShortDate, LongDate, TimeSeparator, AM, PM;
    bool HourLeadingZero = false, Clock24 = false;
    NameSet Names;
};

Settings FormatsOf(const icu::Locale &Locale) {
    const std::string name = Locale.getName();
    Settings s;
    UErrorCode status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols symbols(Locale, status);
    Check(status, "number symbols");
    UnicodeString iso = symbols.getSymbol(icu::DecimalFormatSymbols::kIntlCurrencySymbol);
    s.Currency = Cp1252Text(symbols.getSymbol(icu::DecimalFormatSymbols::kCurrencySymbol)).value_or(Utf8(iso));
    s.Thousand = Separator(symbols.getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol), "\xC2\xA0");
    s.Decimal = Separator(symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol), ".");
    s.CurrencyDecimals = ucurr_getDefaultFractionDigits(iso.getTerminatedBuffer(), &status);
    Check(status, "currency digits");

    std::unique_ptr<icu::NumberFormat> currency(icu::NumberFormat::createCurrencyInstance(Locale, status));
    Check(status, "currency format");
    UnicodeString pattern;
    dynamic_cast<icu::DecimalFormat &>(*currency).toPattern(pattern);
    UnicodeString positive = pattern, negative;
    if (int32_t semicolon = pattern.indexOf(u';'); semicolon >= 0) {
        positive = pattern.tempSubString(0, semicolon);
        negative = pattern.tempSubString(semicolon + 1);
    } else {
        negative = UnicodeString(u"-") + positive;
    }
    s.CurrencyFormat = ShapeIndex(Shape(positive), PositiveShapes, std::size(PositiveShapes), name);
    s.NegCurrFormat = ShapeIndex(Shape(negative), NegativeShapes, std::size(NegativeShapes), name);

    const UnicodeString shortDate = Pattern(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, Locale));
    const UnicodeString longDate = Pattern(icu::DateFormat::createDateInstance(icu::DateFormat::kFull, Locale));
    const UnicodeString shortTime = Pattern(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, Locale));
    s.ShortDate = DatePattern(shortDate, true);
    s.LongDate = DatePattern(longDate, false);
    s.DateSeparator = "/";
    for (int32_t i = 0; i < shortDate.length(); ++i)
        if (!u_isalpha(shortDate[i]) && shortDate[i] != '\'') {
            s.DateSeparator = Separator(UnicodeString(shortDate[i]), "/");
            break;
        }
    const int32_t hour = shortTime.indexOf(u'H') >= 0 ? shortTime.indexOf(u'H') : shortTime.indexOf(u'h');
    s.Clock24 = shortTime.indexOf(u'H') >= 0 || shortTime.indexOf(u'k') >= 0;
    s.HourLeadingZero = hour >= 0 && hour + 1 < shortTime.length() && shortTime[hour + 1] == shortTime[hour];
    s.TimeSeparator = ":";
    if (const int32_t minute = shortTime.indexOf(u'm'); minute > 0)
        s.TimeSeparator = Separator(UnicodeString(shortTime[minute - 1]), ":");

    icu::DateFormatSymbols dates(Locale, status);
    Check(status, "date symbols");
    int32_t count = 0;
    const UnicodeString *ampm = dates.getAmPmStrings(count);
    s.AM = count == 2 ? Cp1252Text(ampm[0]).value_or("AM") : "AM";
    s.PM = count == 2 ? Cp1252Text(ampm[1]).value_or("PM") : "PM";
    icu::DateFormatSymbols english(icu::Locale::getEnglish(), status);
    auto names = [&](auto &To, bool Months, icu::DateFormatSymbols::DtWidthType Width) {
        int32_t n = 0, e = 0;
        const UnicodeString *own = Months ? dates.getMonths(n, icu::DateFormatSymbols::FORMAT, Width)
                                          : dates.getWeekdays(n, icu::DateFormatSymbols::FORMAT, Width);
        const UnicodeString *fallback = Months ? english.getMonths(e, icu::DateFormatSymbols::FORMAT, Width)
                                               : english.getWeekdays(e, icu::DateFormatSymbols::FORMAT, Width);
        // Weekdays start at index 1 (Sunday).
        const int32_t first = Months ? 0 : 1;
        for (size_t i = 0; i < To.size(); ++i)
            To[i] = Cp1252Text(own[first + int32_t(i)]).value_or(Utf8(fallback[first + int32_t(i)]));
    };
    names(s.Names.ShortMonths, true, icu::DateFormatSymbols::ABBREVIATED);
    names(s.Names.LongMonths, true, icu::DateFormatSymbols::WIDE);
    names(s.Names.ShortDays, false, icu::DateFormatSymbols::ABBREVIATED);
    names(s.Names.LongDays, false, icu::DateFormatSymbols::WIDE);
    return s;
}

// ---- output ----

// A char literal of the code-page byte of one character (UTF-8).
std::string CharLiteral(const std::string &Utf8Char) {
    char byte = 0;
    UErrorCode status = U_ZERO_ERROR;
    const UnicodeString text = UnicodeString::fromUTF8(Utf8Char);
    ucnv_reset(Cp1252());
    if (ucnv_fromUChars(Cp1252(), &byte, 1, text.getBuffer(), text.length(), &status) != 1)
        Fail("no single byte for a separator");
    const auto b = static_cast<unsigned char>(byte);
    char out[16];
    if (b >= 0x80 || b < 0x20)
        std::snprintf(out, sizeof out, "'\\x%02X'", b);
    else if (b == '\'' || b == '\\')
        std::snprintf(out, sizeof out, "'\\%c'", b);
    else
        std::snprintf(out, sizeof out, "'%c'", b);
    return out;
}

std::string ShortName(const icu::Locale &Locale) {
    UErrorCode status = U_ZERO_ERROR;
    char tag[ULOC_FULLNAME_CAPACITY];
    uloc_toLanguageTag(Locale.getName(), tag, sizeof tag, true, &status);
    Check(status, "language tag");
    return tag;
}

void Emit() {
    struct Entry {
        uint32_t ID;
        std::string Name, ShortName;
        Settings Formats;
        int Collation; // -1: the general table
    };
    std::vector<Entry> entries;
    std::vector<std::pair<uint32_t, std::string>> refused;
    std::vector<std::pair<std::string, Table>> tables; // first locale using it, weights
    const Table general = General();
    for (const Candidate &c : Candidates()) {
        const icu::Locale locale(c.Locale.c_str());
        if (!TextFits(c)) {
            refused.push_back({c.ID, EnglishName(locale, true)});
            continue;
        }
        if (FixedLocales.count(c.ID))
            continue;
        const Table weights = Weights(locale);
        int collation = -1;
        if (!SameOrder(weights, general)) {
            for (size_t i = 0; i < tables.size() && collation < 0; ++i)
                if (SameWeights(tables[i].second, weights))
                    collation = static_cast<int>(i);
            if (collation < 0) {
                tables.push_back({c.Locale, weights});
                collation = static_cast<int>(tables.size() - 1);
            }
        }
        entries.push_back({c.ID, EnglishName(locale), ShortName(locale), FormatsOf(locale), collation});
    }
    std::map<NameSet, int> nameSets;
    for (const Entry &e : entries)
        nameSets.emplace(e.Formats.Names, 0);
    int next = 0;
    for (auto &[names, index] : nameSets)
        index = next++;

    std::printf("// Written by scripts/locale_tables from ICU %s; edit the generator, not this file.\n", U_ICU_VERSION);
    std::printf("#include \"engine/storage/text/locale_tables.h\"\n\n#include <iterator>\n\nnamespace engine "
                "{\nnamespace {\n\n");
    for (size_t i = 0; i < tables.size(); ++i) {
        std::printf("// The order of %s and the locales that share it. Columns: primary, expansion primary, "
                    "accent, case.\n",
                    tables[i].first.c_str());
        std::printf("const TCollationWeights Collation%zu[256] = {\n", i);
        for (int b = 0; b < 256; ++b) {
            const auto &w = tables[i].second[size_t(b)];
            std::printf("    {%d, %d, %d, %d}, // 0x%02X\n", w.Primary, w.Expansion, w.Accent, w.Case, b);
        }
        std::printf("};\n\n");
    }
    auto list = [](const auto &Texts) {
        std::string out = "{";
        for (const std::string &t : Texts)
            out += Literal(t) + ", ";
        return out + "}";
    };
    for (const auto &[names, index] : nameSets)
        std::printf("const TLanguageNames Names%d = {%s, %s, %s, %s};\n", index, list(names.ShortMonths).c_str(),
                    list(names.LongMonths).c_str(), list(names.ShortDays).c_str(), list(names.LongDays).c_str());
    std::printf("\n} // namespace\n\nconst TSystemLocale LanguageLocales[] = {\n");
    for (const Entry &e : entries) {
        const Settings &f = e.Formats;
        std::printf("    {%u, %s, %s, &Names%d, %s, %d, %d, %s, %s, %d, %s, %s, %s, %s, %s, %s, %s, %s, %s},\n", e.ID,
                    Literal(e.Name).c_str(), Literal(e.ShortName).c_str(), nameSets[f.Names],
                    Literal(f.Currency).c_str(), f.CurrencyFormat, f.NegCurrFormat, CharLiteral(f.Thousand).c_str(),
                    CharLiteral(f.Decimal).c_str(), f.CurrencyDecimals, CharLiteral(f.DateSeparator).c_str(),
                    Literal(f.ShortDate).c_str(), Literal(f.LongDate).c_str(), f.HourLeadingZero ? "true" : "false",
                    f.Clock24 ? "true" : "false", CharLiteral(f.TimeSeparator).c_str(), Literal(f.AM).c_str(),
                    Literal(f.PM).c_str(),
                    e.Collation < 0 ? "GeneralCollation" : ("Collation" + std::to_string(e.Collation)).c_str());
    }
    std::printf("};\n\nconst size_t LanguageLocaleCount = std::size(LanguageLocales);\n\n");
    std::printf("const TRefusedLocale RefusedLocales[] = {\n");
    for (const auto &[id, name] : refused)
        std::printf("    {%u, %s},\n", id, Literal(name).c_str());
    std::printf("};\n\nconst size_t RefusedLocaleCount = std::size(RefusedLocales);\n\n} // namespace engine\n");
}

} // namespace

int main() {
    Emit();
    return 0;
}
