// The locale list against ICU, whose data it was written from: the
// languages that fit the code page are there with ICU's names, formats and
// collation; the others are refused with their names; and the locales the
// engine had before keep their character maps byte for byte.
#include "engine/storage/text/locale_tables.h"

#include <gtest/gtest.h>

#include <unicode/coll.h>
#include <unicode/dcfmtsym.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/tblcoll.h>
#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ulocdata.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>
#include <unicode/usetiter.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/storage/text/locale_text.h"
#include "engine/storage/text/locales.h"
#include "platform/rtl/encoding.h"
#include "test_data.h"

namespace engine {
namespace {

using icu::UnicodeString;

UnicodeString FromCp1252(const std::string &Text) {
    return UnicodeString::fromUTF8(rtl::Cp1252ToUtf8(Text));
}

std::string ToCp1252(const UnicodeString &Text) {
    std::string utf8;
    Text.toUTF8String(utf8);
    return rtl::Utf8ToCp1252(utf8);
}

std::string IcuLocaleOf(int32_t LocaleID) {
    char name[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    uloc_getLocaleForLCID(static_cast<uint32_t>(LocaleID), name, sizeof name, &status);
    EXPECT_TRUE(U_SUCCESS(status)) << LocaleID;
    return name;
}

// ICU's collator for a locale as the engine compares: punctuation counts,
// accents do not, case breaks ties the language's way.
std::unique_ptr<icu::Collator> IcuCollator(const std::string &Locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale(Locale.c_str()), status));
    collator->setAttribute(UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, status);
    collator->setStrength(icu::Collator::PRIMARY);
    collator->setAttribute(UCOL_CASE_LEVEL, UCOL_ON, status);
    EXPECT_TRUE(U_SUCCESS(status)) << Locale;
    return collator;
}

int IcuCompare(icu::Collator &Collator, const std::string &A, const std::string &B) {
    UErrorCode status = U_ZERO_ERROR;
    return Collator.compare(FromCp1252(A), FromCp1252(B), status);
}

// Bytes whose place is ours, not ICU's: what ICU ignores (controls, the
// soft hyphen), ™ (which it reads as "TM"), and what it reads as three
// characters (½, ¼, ¾ and …).
bool KeptApart(icu::Collator &Collator, unsigned char Byte) {
    return IcuCompare(Collator, std::string(1, char(Byte)), "") == 0 || Byte == 0x99 || Byte == 0xBC || Byte == 0xBD ||
           Byte == 0xBE || Byte == 0x85;
}

// The characters of the code page.
const icu::UnicodeSet &CodePage() {
    static const icu::UnicodeSet set = [] {
        icu::UnicodeSet s;
        for (int b = 1; b < 256; ++b)
            s.addAll(FromCp1252(std::string(1, char(b))));
        return s;
    }();
    return set;
}

// Letter pairs the language reads as one letter (Danish "aa"): the engine
// reads their letters one by one.
icu::UnicodeSet LetterPairs(icu::Collator &Collator) {
    icu::UnicodeSet contractions;
    UErrorCode status = U_ZERO_ERROR;
    ucol_getContractionsAndExpansions(dynamic_cast<icu::RuleBasedCollator &>(Collator).toUCollator(),
                                      contractions.toUSet(), nullptr, false, &status);
    icu::UnicodeSet ofTheCodePage;
    icu::UnicodeSetIterator it(contractions);
    while (it.next())
        if (it.isString() && CodePage().containsAll(it.getString()))
            ofTheCodePage.add(it.getString());
    return ofTheCodePage;
}

bool HoldsLetterPair(const icu::UnicodeSet &Pairs, const std::string &Text) {
    const UnicodeString text = FromCp1252(Text);
    icu::UnicodeSetIterator it(Pairs);
    while (it.next())
        if (it.isString() && text.indexOf(it.getString()) >= 0)
            return true;
    return false;
}

TEST(LanguageLocales, EveryPairOfCharactersAndTextsInIcusOrder) {
    TLocaleList list;
    list.PopulateLocales();
    std::mt19937 random(20240611);
    // Locales of one weight table whose ICU collations are the same rules
    // give the same answers: each such group is compared once.
    std::set<std::pair<const TCollationWeights *, std::u16string>> compared;
    for (size_t i = 0; i < LanguageLocaleCount; ++i) {
        const TSystemLocale &L = LanguageLocales[i];
        const std::string icuLocale = IcuLocaleOf(L.ID);
        SCOPED_TRACE(std::to_string(L.ID) + " " + icuLocale);
        auto collator = IcuCollator(icuLocale);
        const UnicodeString &rules = dynamic_cast<icu::RuleBasedCollator &>(*collator).getRules();
        if (!compared.insert({L.Collation, std::u16string(rules.getBuffer(), size_t(rules.length()))}).second)
            continue;
        int wrong = 0;
        auto report = [&](const std::string &A, const std::string &B, int Ours, int Icu) {
            if (Ours != Icu && ++wrong <= 5)
                ADD_FAILURE() << "'" << rtl::Cp1252ToUtf8(A) << "' against '" << rtl::Cp1252ToUtf8(B) << "': ours "
                              << Ours << ", ICU " << Icu;
        };
        // Single characters through ICU's sort keys, made once per byte.
        std::vector<unsigned char> bytes;
        std::array<std::vector<uint8_t>, 256> keys;
        for (int b = 1; b < 256; ++b) {
            if (KeptApart(*collator, static_cast<unsigned char>(b)))
                continue;
            bytes.push_back(static_cast<unsigned char>(b));
            const UnicodeString u = FromCp1252(std::string(1, char(b)));
            keys[size_t(b)].resize(size_t(collator->getSortKey(u, nullptr, 0)));
            collator->getSortKey(u, keys[size_t(b)].data(), int32_t(keys[size_t(b)].size()));
        }
        auto icuOrder = [&](unsigned char A, unsigned char B) {
            const auto &x = keys[A], &y = keys[B];
            return x == y ? 0 : (x < y ? -1 : 1);
        };
        for (size_t x = 0; x < bytes.size(); ++x)
            for (size_t y = x; y < bytes.size(); ++y) {
                const char a = char(bytes[x]), b = char(bytes[y]);
                const int ours = LocaleCompareStr(L.ID, std::string_view(&a, 1), std::string_view(&b, 1), false);
                if (ours != icuOrder(bytes[x], bytes[y]))
                    report(std::string(1, a), std::string(1, b), ours, icuOrder(bytes[x], bytes[y]));
            }
        // Texts of a few letters, where expansions and case meet.
        const std::string letters = "aAeEoOuUyYzZ\xE5\xC5\xE4\xC4\xF6\xD6\xF8\xD8\xE6\xC6\xF1\xD1\xE7\xFC\xDF\xFE"
                                    "\x9Ctsnh1 -";
        auto text = [&] {
            std::string t;
            for (size_t n = 1 + random() % 4; n > 0; --n)
                t += letters[random() % letters.size()];
            return t;
        };
        const icu::UnicodeSet pairs = LetterPairs(*collator);
        for (int n = 0; n < 300; ++n) {
            const std::string a = text(), b = text();
            if (!HoldsLetterPair(pairs, a) && !HoldsLetterPair(pairs, b))
                report(a, b, LocaleCompareStr(L.ID, a, b, false), IcuCompare(*collator, a, b));
        }
        // The character map runs in ICU's order, whatever the locale's case order.
        const TLocaleCharMap &map = list.GetLocaleCharMap(L.ID);
        int previous = -1;
        for (size_t at = 31; at < 256; ++at) {
            if (keys[map[at]].empty())
                continue;
            if (previous >= 0) {
                EXPECT_LE(icuOrder(static_cast<unsigned char>(previous), map[at]), 0) << "map entry " << at;
            }
            previous = map[at];
        }
    }
}

TEST(LanguageLocales, NamesAndFormatsAreIcus) {
    UErrorCode status = U_ZERO_ERROR;
    for (size_t i = 0; i < LanguageLocaleCount; ++i) {
        const TSystemLocale &L = LanguageLocales[i];
        const icu::Locale locale(IcuLocaleOf(L.ID).c_str());
        SCOPED_TRACE(std::to_string(L.ID) + " " + locale.getName());
        if (i > 0) {
            EXPECT_LT(LanguageLocales[i - 1].ID, L.ID) << "sorted by id";
        }
        UnicodeString name;
        locale.getDisplayName(icu::Locale::getEnglish(), name);
        EXPECT_EQ(rtl::Utf8ToCp1252(L.Name), ToCp1252(name));
        TLocaleSettings S;
        GetDefaultLocaleSettings(L.ID, S);
        const icu::DecimalFormatSymbols symbols(locale, status);
        EXPECT_EQ(std::string(1, S.DecimalSeparator),
                  ToCp1252(symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol)));
        const icu::DateFormatSymbols dates(locale, status);
        int32_t count = 0;
        const UnicodeString *months =
            dates.getMonths(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE);
        ASSERT_EQ(count, 12);
        for (int m = 0; m < 12; ++m)
            EXPECT_EQ(S.LongMonthNames[size_t(m)], ToCp1252(months[m]));
        ASSERT_TRUE(U_SUCCESS(status));
    }
}

// Whether every letter a locale's text uses (ICU's standard exemplars with
// their case partners; sequences such as Dutch "ij" by their letters, marks
// aside) has a byte in the code page.
bool LettersFit(const icu::Locale &Locale) {
    const icu::UnicodeSet &codePage = CodePage();
    UErrorCode status = U_ZERO_ERROR;
    ULocaleData *data = ulocdata_open(Locale.getName(), &status);
    USet *set = ulocdata_getExemplarSet(data, nullptr, USET_ADD_CASE_MAPPINGS, ULOCDATA_ES_STANDARD, &status);
    ulocdata_close(data);
    EXPECT_TRUE(U_SUCCESS(status));
    const icu::UnicodeSet exemplars = *icu::UnicodeSet::fromUSet(set);
    uset_close(set);
    icu::UnicodeSetIterator it(exemplars);
    while (it.next()) {
        const UnicodeString item = it.getString();
        for (int32_t at = 0; at < item.length(); at = item.moveIndex32(at, 1)) {
            const UChar32 c = item.char32At(at);
            if (u_charType(c) != U_NON_SPACING_MARK && !codePage.contains(c))
                return false;
        }
    }
    return true;
}

TEST(LanguageLocales, RefusedLocalesAreIcusThatDoNotFit) {
    ASSERT_GT(RefusedLocaleCount, 100u);
    for (size_t i = 0; i < RefusedLocaleCount; ++i) {
        const TRefusedLocale &R = RefusedLocales[i];
        const icu::Locale locale(IcuLocaleOf(R.ID).c_str());
        SCOPED_TRACE(std::to_string(R.ID) + " " + locale.getName());
        EXPECT_FALSE(IsInstalledLocale(R.ID));
        EXPECT_FALSE(LettersFit(locale));
    }
    for (size_t i = 0; i < LanguageLocaleCount; ++i)
        EXPECT_TRUE(LettersFit(icu::Locale(IcuLocaleOf(LanguageLocales[i].ID).c_str()))) << LanguageLocales[i].ID;
}

// Codes of languages of the code page are tables' locales; the others are
// refused with a message that names them and says why.
TEST(LanguageLocales, CodesOfTheCodePageAreInstalledAndOthersRefusedWithTheirReason) {
    TLocaleList list;
    list.PopulateLocales();
    struct Case {
        int32_t ID;
        const char *Name; // empty: refused
        const char *Refusal;
    };
    const Case cases[] = {
        {1053, "Swedish (Sweden)", ""},
        {1030, "Danish (Denmark)", ""},
        {1044, "Norwegian Bokm\xE5l (Norway)", ""},
        {1035, "Finnish (Finland)", ""},
        {1027, "Catalan (Spain)", ""},
        {2067, "Dutch (Belgium)", ""},
        {1046, "Portuguese (Brazil)", ""},
        {1045, "", "Locale 1045, Polish (Poland), is not supported: its letters do not fit the Windows-1252 code page"},
        {1049, "",
         "Locale 1049, Russian (Russia), is not supported: its letters do not fit the Windows-1252 code page"},
        {7, "", "Locale 7 is not supported: no locale has this code"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ID);
        EXPECT_EQ(list.ConvertIDToLocaleConstant(c.ID), c.Name);
        EXPECT_EQ(list.IsValidLocale(c.ID), *c.Name != 0);
        EXPECT_EQ(LocaleRefusal(c.ID), c.Refusal);
        if (*c.Name != 0) {
            EXPECT_EQ(list.ConvertLocaleConstantToID(c.Name), c.ID);
        }
    }
    EXPECT_EQ(RefusedLocaleID("polish (POLAND)"), 1045);
    EXPECT_EQ(RefusedLocaleID("Swedish (Sweden)"), 0);
    // Swedish letters after z, in the map too.
    const TLocaleCharMap &swedish = list.GetLocaleCharMap(1053);
    auto place = [&](unsigned char C) { return std::find(swedish.begin(), swedish.end(), C) - swedish.begin(); };
    EXPECT_LT(place('Z'), place(0xE5));  // å
    EXPECT_LT(place(0xE5), place(0xE4)); // ä
    EXPECT_LT(place(0xE4), place(0xD6)); // Ö
    EXPECT_LT(LocaleCompareStr(1053, "zebra", "\xE5sna", false), 0);
    EXPECT_GT(LocaleCompareStr(1046, "zebra", "\xE5sna", false), 0);
}

// The character maps of the locales the engine had before the ICU tables,
// as that engine built them: stored indexes are ordered by them.
TEST(LanguageLocales, EarlierLocalesKeepTheirCharacterMaps) {
    TLocaleList list;
    list.PopulateLocales();
    std::istringstream lines(testsupport::ReadTestData("locales/char_maps.txt"));
    int checked = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        int32_t id = 0;
        std::string hex;
        fields >> id >> hex;
        ASSERT_EQ(hex.size(), 512u) << id;
        const TLocaleCharMap &map = list.GetLocaleCharMap(id);
        for (size_t at = 0; at < 256; ++at)
            ASSERT_EQ(map[at], std::stoi(hex.substr(at * 2, 2), nullptr, 16)) << id << " entry " << at;
        ++checked;
    }
    EXPECT_EQ(checked, 17);
}

} // namespace
} // namespace engine
